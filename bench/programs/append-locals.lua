-- The work of foreach-append written another way: inside a function whose
-- arguments are the count and a step, a table is filled by a counted loop,
-- each turn's number times the step appended; a second one is filled at
-- its end, each turn's number plus the step. A thousand values each,
-- fifteen hundred times.
local function fill(n, k)
    local out = {}
    for i = 1, n do
        out[#out + 1] = i * k
    end
    local kept = {}
    for i = 1, n do
        kept[#kept + 1] = i + k
    end
    return #out + out[#out] + #kept + kept[#kept]
end
local total = 0
for _ = 1, 1500 do
    total = total + fill(1000, 2)
end
print(total)
