-- Functions without arguments made in a loop, each closing over two
-- factors: the maker keeps their product in a local, and each new function
-- keeps a value in a local of its own; each one made is called twice, five
-- hundred thousand times.
local function make_pair(a, b)
    local p = a * b
    return function()
        local y = p + a
        return y * 2 - b
    end
end

local total = 0
for i = 1, 500000 do
    local g = make_pair(i % 10, i % 7)
    total = total + g() + g()
end
print(total)
