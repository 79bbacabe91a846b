-- Rugg/Feldman benchmark 8: a power, a logarithm and a sine for k = 1 to
-- LIMIT; prints int(sum of log(k) + sin(k)).
local n = tonumber(arg[1]) or 1
local log, sin = math.log, math.sin
local k, s, a, b, c = 0.0, 0.0, 0.0, 0.0, 0.0
repeat
  k = k + 1
  a = k ^ 2
  b = log(k)
  c = sin(k)
  s = s + b + c
until k >= n
print(string.format("%d", math.floor(s)))
