-- record-pairs: 100,000 lines of key=value pairs at semicolons, each cut
-- into a table of keys and values by string.find and string.sub, the
-- tables kept, two values of each looked up again among the keys; prints
-- the number of records, of pairs, the sum of the sizes and the characters
-- in the names.
local function select_skip(rec, key)
    for k = 1, #rec, 2 do
        if rec[k] == key then return rec[k + 1] end
    end
    return nil
end

local x = 1
local base = {}
local kinds = {"a", "b", "c"}
for i = 1, 2000 do
    x = (x * 75 + 74) % 65537
    base[#base + 1] = "id=" .. i .. ";name=n" .. x .. ";size=" .. (x % 97) .. ";kind=" .. kinds[x % 3 + 1]
end
local lines = {}
for _ = 1, 50 do
    for _, l in ipairs(base) do lines[#lines + 1] = l end
end

local records = {}
local pairs_n, sizes, chars = 0, 0, 0
for _, line in ipairs(lines) do
    local rec = {}
    local start = 1
    while true do
        local pos = string.find(line, "=", start, true)
        rec[#rec + 1] = string.sub(line, start, pos - 1)
        local rest = string.find(line, ";", pos, true)
        if not rest then
            rec[#rec + 1] = string.sub(line, pos + 1)
            break
        end
        rec[#rec + 1] = string.sub(line, pos + 1, rest - 1)
        start = rest + 1
    end
    records[#records + 1] = rec
    pairs_n = pairs_n + #rec // 2
    sizes = sizes + tonumber(select_skip(rec, "size"))
    chars = chars + #select_skip(rec, "name")
end
print(#records .. " " .. pairs_n .. " " .. sizes .. " " .. chars)
