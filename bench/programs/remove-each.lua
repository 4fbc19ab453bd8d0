-- remove-each: a table of a million integers filtered in place, the odd
-- ones taken out; prints the length left and its sum.
local b = {}
for i = 1, 1000000 do b[i] = i * 7 % 1000 end
local w = 0
for r = 1, #b do
    local x = b[r]
    if x % 2 == 0 then
        w = w + 1
        b[w] = x
    end
end
for i = #b, w + 1, -1 do b[i] = nil end
local sum = 0
for i = 1, #b do sum = sum + b[i] end
print(string.format("%d %d", #b, sum))
