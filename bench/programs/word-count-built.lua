-- Word count with keys built as it goes: 500 000 keys made by joining text
-- and a generator's numbers over 5000 distinct values, each tested on the
-- table and then set; prints the distinct keys, the largest count and the
-- count of one key.
local counts, distinct = {}, 0
local x = 1
for _ = 1, 500000 do
    x = (x * 75 + 74) % 65537
    local k = "Key-" .. (1 + x % 5000)
    if counts[k] ~= nil then
        counts[k] = 1 + counts[k]
    else
        distinct = distinct + 1
        counts[k] = 1
    end
end
local biggest = 0
for _, n in pairs(counts) do if n > biggest then biggest = n end end
print(string.format("%d %d %d", distinct, biggest, counts["Key-17"]))
