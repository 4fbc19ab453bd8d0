-- The work of foreach-append written another way: a table of a thousand
-- integers is walked three thousand times by a collector that hands a keep
-- function to its body; every other round goes by index with insert at
-- the end instead.
local function collect(body)
    local out = {}
    body(function(v) out[#out + 1] = v end)
    return out
end

local src = {}
for i = 1, 1000 do
    src[#src + 1] = i
end
local total = 0
local out
for _ = 1, 1500 do
    out = collect(function(keep)
        for _, v in ipairs(src) do
            keep(v + 1)
        end
    end)
    total = total + #out
    out = {}
    for i = 1, #src do
        table.insert(out, #out + 1, src[i] + 1)
    end
    total = total + #out
end
print(total .. " " .. out[#out])
