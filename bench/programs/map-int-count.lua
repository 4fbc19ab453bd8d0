-- Counting with integer keys: a million generator numbers folded into 5000
-- values, each counted by a function that reads the table with a default
-- and writes it back; prints the distinct keys, the largest count and the
-- count of one key.
local function count_in(m, n)
  m[n] = (m[n] or 0) + 1
end
local counts = {}
local x = 1
for _ = 1, 1000000 do
  x = (x * 75 + 74) % 65537
  count_in(counts, x % 5000)
end
local biggest, distinct = 0, 0
for k, n in pairs(counts) do
  distinct = distinct + 1
  if n > biggest then biggest = n end
end
print(distinct .. " " .. biggest .. " " .. counts[17])
