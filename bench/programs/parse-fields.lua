-- parse-fields: the work of split-fields written with a scan instead of the
-- inner split: the same 200,000 records cut into lines, and each line into
-- its fields by finding each two-character delimiter in turn and then
-- taking the rest of the line; prints the number of lines, of fields and
-- the characters in the fields.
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
local fields, chars = 0, 0
for _, line in ipairs(lines) do
    local p = 1
    while true do
        local q = string.find(line, "; ", p, true)
        if not q then break end
        local f = string.sub(line, p, q - 1)
        fields = fields + 1
        chars = chars + #f
        p = q + 2
    end
    local f = string.sub(line, p)
    fields = fields + 1
    chars = chars + #f
end
print(string.format("%d %d %d", #lines, fields, chars))
