-- The work of collect-keep's second half written another way: a table of
-- a thousand integers is copied three thousand times, each value plus one
-- inserted at a position kept at the new table's end; every copy is then
-- walked by index, each value doubled in place, and measured.
local src = {}
for i = 1, 1000 do
    src[#src + 1] = i
end
local total = 0
local out
for _ = 1, 3000 do
    out = {}
    local at = 1
    for _, v in ipairs(src) do
        table.insert(out, at, v + 1)
        at = at + 1
    end
    for i = 1, #out do
        out[i] = 2 * out[i]
    end
    total = total + #out
end
print(total .. " " .. out[1] .. " " .. out[#out])
