-- Functions made in a loop that check the types of their arguments: a
-- maker function answers a new function that closes over a factor; each
-- one made is called three times, four hundred thousand times.
local function make_sum(k)
    -- Sums two values, scaled.
    return function(x, y)
        assert(math.type(x) == "integer" and math.type(y) == "integer")
        return (x + y) * k - 1
    end
end

local total = 0
for i = 1, 400000 do
    local f = make_sum(i % 10)
    total = total + f(1, 2) + f(3, 4) + f(5, 6)
end
print(total)
