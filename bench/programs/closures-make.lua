-- Functions made in a loop from one template: each new function is made
-- from the same code with a factor filled in; each one made is called
-- twice, five hundred thousand times.
local function make_scaler(k)
    return function(x) return x * k + 1 end
end

local total = 0
for i = 1, 500000 do
    local f = make_scaler(i % 10)
    total = total + f(3) + f(4)
end
print(total)
