-- Word count with keys appended from reduced parts: 300 000 keys made by
-- concatenating a prefix and a table made from a generator's numbers
-- (remainders, a sum, a comparison), over 600 distinct values, counted in
-- a table; prints the distinct keys, the largest count and the count of
-- one key.
local counts = {}
local distinct = 0
local x = 1
for _ = 1, 300000 do
    x = (x * 75 + 74) % 65537
    local parts = {tostring(x % 60), "-", tostring(1 + x % 50), tostring(x < 30000)}
    local k = "key-" .. table.concat(parts)
    local n = counts[k]
    if n == nil then distinct = distinct + 1 end
    counts[k] = 1 + (n or 0)
end
local biggest = 0
for _, n in pairs(counts) do if n > biggest then biggest = n end end
print(distinct .. " " .. biggest .. " " .. counts["key-17-18true"])
