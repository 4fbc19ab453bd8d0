-- Functions made in a loop with a local: each new function keeps a
-- local variable; each one made is called twice, five hundred thousand
-- times.
local function make_adder(k)
    return function(x)
        local y = x + k
        return y * 2
    end
end

local total = 0
for i = 1, 500000 do
    local f = make_adder(i % 10)
    total = total + f(3) + f(4)
end
print(total)
