-- Map pairs walked: a table of a thousand integer keys is walked a
-- thousand times over its keys and values, summing the values.
local m = {}
for i = 1, 1000 do m[i] = i * 2 end
local total = 0
for _ = 1, 1000 do
  for k, v in pairs(m) do total = total + v end
end
print(total)
