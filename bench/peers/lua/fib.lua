-- Recursive Fibonacci through a function with a real value parameter; prints fib(N).
local n = tonumber(arg[1]) or 1
local function fib(x)
  if x < 2 then return x end
  return fib(x - 1) + fib(x - 2)
end
print(string.format("%d", math.floor(fib(n + 0.0))))
