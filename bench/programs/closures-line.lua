-- Functions made in a loop from two factors: the maker computes values
-- from them that the new function closes over, and the function keeps a
-- value in a local before its result; each one made is called twice, five
-- hundred thousand times.
local function make_line(a, b)
    local a2, b1 = a * 2, b - 1
    return function(x)
        local y = x * a2
        return y + b1
    end
end

local total = 0
for i = 1, 500000 do
    local f = make_line(i % 10, i % 7)
    total = total + f(3) + f(4)
end
print(total)
