-- Functions made in a loop with a local: each new function is made from
-- the same code with a step filled in, and chooses between two results;
-- each one made is called twice, five hundred thousand times.
local function make_step(n)
    return function(x)
        local y = x + n
        if y > 5 then return y * 2 else return y - 1 end
    end
end

local total = 0
for i = 1, 500000 do
    local f = make_step(i % 10)
    total = total + f(3) + f(4)
end
print(total)
