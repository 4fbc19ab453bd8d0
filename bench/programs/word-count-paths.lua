-- Word count written another way: a million words drawn from a vocabulary
-- of 5000 by a generator, each read from the table into a local of a
-- function and written back by index; prints the distinct words, the
-- largest count and the count of one word.
local function count_words(words)
  local counts, distinct = {}, 0
  for _, w in ipairs(words) do
    local n = counts[w]
    if n then
      counts[w] = n + 1
    else
      counts[w] = 1
      distinct = distinct + 1
    end
  end
  return counts, distinct
end

local vocab = {}
for i = 1, 5000 do vocab[i] = "w" .. i end
local words = {}
local x = 1
for i = 1, 1000000 do
  x = (x * 75 + 74) % 65537
  words[i] = vocab[x % 5000 + 1]
end
local counts, distinct = count_words(words)
local biggest = 0
for _, n in pairs(counts) do
  if n > biggest then biggest = n end
end
print(distinct .. " " .. biggest .. " " .. counts["w17"])
