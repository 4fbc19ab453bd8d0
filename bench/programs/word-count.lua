-- Word count in a map: a million words drawn from a vocabulary of 5000 by a
-- generator, counted in a table; prints the distinct words, the largest
-- count and the count of one word.
local vocab = {}
for i = 1, 5000 do vocab[i] = "w" .. i end
local words = {}
local x = 1
for i = 1, 1000000 do
    x = (x * 75 + 74) % 65537
    words[i] = vocab[x % 5000 + 1]
end
local counts, distinct = {}, 0
for _, w in ipairs(words) do
    local c = counts[w]
    if c == nil then distinct = distinct + 1; c = 0 end
    counts[w] = c + 1
end
local biggest = 0
for _, n in pairs(counts) do if n > biggest then biggest = n end end
print(string.format("%d %d %d", distinct, biggest, counts["w17"]))
