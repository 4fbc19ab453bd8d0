-- Values joined inside functions, from their arguments: 200 000 file names
-- made from a folder, a base text, a count and an extension, and 200 000
-- rows made from a list of two words and two more values; the lengths
-- summed and every 50 000th name and row printed.
local function make_name(d, base, n)
  return d .. base .. "-" .. n .. ".txt"
end

local function make_row(head, a, b)
  local row = {}
  for k = 1, #head do row[k] = head[k] end
  row[#row + 1] = a
  row[#row + 1] = b * 2
  return row
end

local d = "/tmp/out/"
local total = 0
local rows = 0
for i = 1, 200000 do
  local name = make_name(d, "part", i)
  local row = make_row({"id", "value"}, i, i)
  total = total + #name
  rows = rows + #row
  if 0 == i % 50000 then
    print(name)
    print("[" .. table.concat(row, " ") .. "]")
  end
end
print(total .. " " .. rows)
