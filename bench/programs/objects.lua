-- Objects: 100 000 objects of five fields, each updated twenty times in a
-- loop over all of them; prints two sums of their fields.
local objs = {}
for i = 1, 100000 do
    objs[i] = {id = i, total = 0, step = i % 7, count = 0, last = 0}
end
for _ = 1, 20 do
    for _, o in ipairs(objs) do
        o.total = o.total + o.step
        o.count = o.count + 1
        o.last = o.id
    end
end
local total, count = 0, 0
for _, o in ipairs(objs) do
    total = total + o.total
    count = count + o.count + o.last % 1000
end
print(string.format("%d %d", total, count))
