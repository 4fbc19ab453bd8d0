-- Map pairs walked another way: a table of a thousand integer keys gives
-- its keys and values as one list, which is walked a thousand times two
-- values at a time, summing the values of the even keys.
local m = {}
for i = 1, 1000 do m[i] = i * 2 end
local pairs_ = {}
for k = 1, 1000 do pairs_[#pairs_ + 1] = k; pairs_[#pairs_ + 1] = m[k] end
local total = 0
for _ = 1, 1000 do
  for j = 1, #pairs_, 2 do
    local k, v = pairs_[j], pairs_[j + 1]
    if k % 2 == 0 then total = total + v end
  end
end
print(total)
