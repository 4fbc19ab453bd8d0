-- Filter: 100 000 records made as tables of four fields drawn from a
-- generator; ten passes count the records that pass tests of several
-- conditions written with and and or, and sum the scores of some of them;
-- prints the two counts and the sum.
local recs = {}
local x = 1
for i = 1, 100000 do
    x = (x * 75 + 74) % 65537
    recs[i] = {id = i, age = x % 90, score = x % 101, kind = x % 7}
end
local kept, picked, total = 0, 0, 0
for _ = 1, 10 do
    for _, r in ipairs(recs) do
        if r.age >= 18 and r.score > 50 and r.kind ~= 3 then
            kept = kept + 1
            total = total + r.score
        end
        if r.kind == 0 or r.age < 10 or (r.score > 95 and r.age > 80) then picked = picked + 1 end
    end
end
print(string.format("%d %d %d", kept, picked, total))
