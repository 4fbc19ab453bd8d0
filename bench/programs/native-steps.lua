-- Native calls in a loop: a function walks a table of a thousand integers
-- by position three thousand times, each turn asking whether the end is
-- reached, the value there and a string's length, then stepping on, and
-- sums what it read.
local function walk(b, s)
    local n = 0
    local t = 0
    local i = 1
    while not (i > #b) do
        t = t + b[i]
        n = n + string.len(s)
        i = i + 1
    end
    return n + t
end

local src = {}
for i = 1, 1000 do
    src[#src + 1] = i
end
local total = 0
for _ = 1, 3000 do
    total = total + walk(src, "abcdef")
end
print(total)
