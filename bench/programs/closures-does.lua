-- Functions without arguments made in the loop itself: each new function
-- closes over the loop's factor; each one made is called twice, five
-- hundred thousand times.
local total = 0
for i = 1, 500000 do
    local k = i % 10
    local g = function() return k * 2 + 1 end
    total = total + g() + g()
end
print(total)
