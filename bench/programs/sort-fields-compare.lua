-- 100,000 records, each a list of a group and a pseudo-random number,
-- sorted through a compare function reading their fields: by group, then
-- by number in descending order.
-- The generator is x := (x * 1029 + 12345) mod 2^20, the same in every language.
local x = 1
local b = {}
for i = 1, 100000 do
    x = (x * 1029 + 12345) % 1048576
    b[i] = {x % 100, x}
end
table.sort(b, function(p, q)
    if p[1] == q[1] then return p[2] > q[2] end
    return p[1] < q[1]
end)
local function show(r) return "[" .. r[1] .. " " .. r[2] .. "]" end
print(show(b[1]) .. " " .. show(b[50000]) .. " " .. show(b[100000]))
