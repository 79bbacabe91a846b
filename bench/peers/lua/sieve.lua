-- The Byte sieve: 8191 flags, ITERS passes; prints the primes summed over all passes.
local iters = tonumber(arg[1]) or 1
local flags = {}
local total = 0
for iter = 1, iters do
  local count = 0
  for i = 0, 8190 do flags[i] = 1 end
  for i = 0, 8190 do
    if flags[i] ~= 0 then
      local prime = i + i + 3
      local k = i + prime
      while k <= 8190 do
        flags[k] = 0
        k = k + prime
      end
      count = count + 1
    end
  end
  total = total + count
end
print(string.format("%d", total))
