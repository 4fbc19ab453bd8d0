-- Objects of two layouts: 100 000 tables, made alternately with the same
-- five fields set in other orders, updated twenty times in a while loop
-- that picks each by its index; prints two sums of their fields.
local objs = {}
for i = 1, 100000 do
    if i % 2 == 1 then
        objs[i] = {id = i, total = 0, step = i % 7, count = 0, last = 0}
    else
        objs[i] = {last = 0, count = 0, step = i % 7, total = 0, id = i}
    end
end
local n = #objs
for _ = 1, 20 do
    local i = 1
    while i <= n do
        local o = objs[i]
        o.total = o.step + o.total
        o.count = 1 + o.count
        o.last = o.id
        i = i + 1
    end
end
local total, count = 0, 0
for _, o in ipairs(objs) do
    total = total + o.total
    count = count + o.count + o.last % 1000
end
print(string.format("%d %d", total, count))
