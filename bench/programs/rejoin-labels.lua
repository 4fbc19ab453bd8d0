-- Labels joined from records: 300 000 texts made inside a function from a
-- record's fields, a local, a character, a count and a sum, and 100 000
-- lists made from a list and two fields; the lengths summed and every
-- 100 000th label printed.
local records = {{"alpha", 3}, {"beta", 14}, {"gamma", 159}, {"delta", 2653}}

local function label(rec, n)
  local name = rec[1]
  return name .. "_" .. rec[2] .. "." .. n .. ":" .. (n + rec[2])
end

local total = 0
local cells = 0
for i = 1, 300000 do
  local s = label(records[i % 4 + 1], i)
  total = total + #s
  if 0 == i % 3 then
    local row = {"row"}
    row[#row + 1] = i
    row[#row + 1] = s
    cells = cells + #row
  end
  if 0 == i % 100000 then print(s) end
end
print(total .. " " .. cells)
