-- split-string: the work of split with its delimiters written as strings
-- of one character instead of chars: about 5 MB of generated text cut into
-- lines, each line into words at single spaces; prints the number of
-- lines, of words and the characters in the words.
local function split(s, sep)
    local out, pos = {}, 1
    while true do
        local at = string.find(s, sep, pos, true)
        if not at then
            out[#out + 1] = string.sub(s, pos)
            return out
        end
        out[#out + 1] = string.sub(s, pos, at - 1)
        pos = at + #sep
    end
end

local x = 1
local parts = {}
for _ = 1, 10000 do
    x = (x * 75 + 74) % 65537
    parts[#parts + 1] = "w" .. (x % 3000)
    x = (x * 75 + 74) % 65537
    if x % 9 == 0 then parts[#parts + 1] = "\n"
    elseif x % 13 == 0 then parts[#parts + 1] = "  "
    else parts[#parts + 1] = " " end
end
local text = string.rep(table.concat(parts), 100)

local lines = split(text, "\n")
local words, chars = 0, 0
for _, line in ipairs(lines) do
    for _, w in ipairs(split(line, " ")) do
        words = words + 1
        chars = chars + #w
    end
end
print(string.format("%d %d %d", #lines, words, chars))
