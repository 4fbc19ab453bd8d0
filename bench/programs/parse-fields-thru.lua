-- parse-fields-thru: the work of parse-fields written another way: the
-- same 200,000 lines, each passed over field by field up to and past the
-- two-character delimiter, the field's length taken from the positions
-- rather than from a copy, and the first character of the last field
-- looked at; prints the number of lines, of delimited fields, their
-- characters and the lines whose last field starts with y.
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
local rows = {}
for i = 1, 2000 do
    x = (x * 75 + 74) % 65537
    rows[#rows + 1] = string.format("id%d; name %d; %d.%d; %s\n", i, x, x % 97, x % 10, x % 2 == 1 and "yes" or "")
end
local text = string.rep(table.concat(rows), 100)

local lines = split(text, "\n")
local fields, chars, yes = 0, 0, 0
for _, line in ipairs(lines) do
    local p = 1
    while true do
        local q = string.find(line, "; ", p, true)
        if not q then break end
        fields = fields + 1
        chars = chars + (q - p)
        p = q + 2
    end
    if string.sub(line, p, p) == "y" then yes = yes + 1 end
end
print(string.format("%d %d %d %d", #lines, fields, chars, yes))
