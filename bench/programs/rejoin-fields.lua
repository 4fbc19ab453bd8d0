-- Texts built from several values: 300 000 lines joined from a name's
-- text, integers, a character and more text, their lengths summed and
-- every 50 000th line printed.
local total = 0
local name = "item"
local x = 7
for i = 1, 300000 do
  x = (x * 75 + 74) % 65537
  local line = name .. "-" .. i .. ": " .. x .. " of " .. 65537
  total = total + #line
  if 0 == i % 50000 then print(line) end
end
print(total)
