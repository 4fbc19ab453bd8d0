-- Tallies kept through indexing by a variable: 1 000 000 generator numbers
-- counted by position in a table of 1000 integers, then the counts tallied
-- by value in a table with integer keys and every key read back the same
-- way; prints the largest count, the distinct counts and the sum read back.
local tally = {}
for i = 1, 1000 do tally[i] = 0 end
local x = 1
for _ = 1, 1000000 do
    x = (x * 75 + 74) % 65537
    local i = 1 + x % 1000
    tally[i] = tally[i] + 1
end
local seen, distinct, biggest = {}, 0, 0
for _ = 1, 200 do
    for _, n in ipairs(tally) do
        if seen[n] ~= nil then
            seen[n] = seen[n] + 1
        else
            seen[n] = 1
            distinct = distinct + 1
        end
        if n > biggest then biggest = n end
    end
end
local total = 0
for n, _ in pairs(seen) do total = total + seen[n] end
print(biggest .. " " .. distinct .. " " .. total)
