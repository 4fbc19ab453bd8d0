-- parse-pairs: text parsing written with one scan over the whole text
-- instead of one per line: records of key=value pairs, each key a
-- lowercase k and digits, each value capital letters (K among them, which
-- a case-sensitive search for k passes over). The scan finds each k,
-- takes the digits after it, the first letter of the value and the rest
-- up to the next ";". Prints the pairs, the key digits, the value
-- characters and the values that start with Q.
local letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
local x = 1
local parts = {}
for i = 1, 2000 do
    for _ = 1, 1 + i % 4 do
        x = (x * 75 + 74) % 65537
        parts[#parts + 1] = "k" .. x .. "="
        for _ = 1, 1 + x % 12 do
            x = (x * 75 + 74) % 65537
            local at = 1 + x % 26
            parts[#parts + 1] = string.sub(letters, at, at)
        end
        parts[#parts + 1] = ";"
    end
    parts[#parts + 1] = "\n"
end
local text = string.rep(table.concat(parts), 40)

local pairs_, keys, chars, qs = 0, 0, 0, 0
local p = 1
while true do
    local at = string.find(text, "k", p, true)
    if not at then break end
    local s = at + 1
    local e = s
    while true do
        local b = string.byte(text, e)
        if not b or b < 48 or b > 57 then break end
        e = e + 1
    end
    local k = string.sub(text, s, e - 1)
    p = e + 1
    local c = string.sub(text, p, p)
    p = p + 1
    local semi = string.find(text, ";", p, true)
    local v = string.sub(text, p, semi - 1)
    p = semi + 1
    pairs_ = pairs_ + 1
    keys = keys + #k
    chars = chars + 1 + #v
    if c == "Q" then qs = qs + 1 end
end
print(pairs_ .. " " .. keys .. " " .. chars .. " " .. qs)
