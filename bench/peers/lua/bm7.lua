-- Rugg/Feldman benchmark 7: real arithmetic, a subroutine call and a loop
-- storing into an array, LIMIT times; prints int(k + m(5)).
local n = tonumber(arg[1]) or 1
local function sub() end
local k, a = 0.0, 0.0
local m = {0.0, 0.0, 0.0, 0.0, 0.0}
repeat
  k = k + 1
  a = k / 2 * 3 + 4 - 5
  sub()
  for l = 1, 5 do m[l] = a end
until k >= n
print(string.format("%d", math.floor(k + m[5])))
