-- Functions made in a loop from one body, each called five times: a body
-- with a local and a branch, made a hundred thousand times.
local total = 0
for i = 1, 100000 do
    local f = function(x)
        local y = x * 3
        if y > 10 then return y - 1 else return y + 1 end
    end
    total = total + f(1) + f(2) + f(3) + f(4) + f(i % 7)
end
print(total)
