-- Map pairs walked another way: a table of 500 text keys is walked 2000
-- times by a function whose loop names are its locals, counting the keys
-- longer than five letters and summing the values of the others.
local function walk(m)
  local long, sum = 0, 0
  for k, v in pairs(m) do
    if 5 < #k then long = long + 1 else sum = sum + v end
  end
  return long, sum
end
local m = {}
for i = 1, 500 do m["key-" .. i] = i end
local a, b
for _ = 1, 2000 do a, b = walk(m) end
print(a .. " " .. b)
