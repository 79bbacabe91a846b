-- Shell sort of an ELEMS-element real array, ROUNDS times, with the gap
-- sequence and exchanges of the run time's sort opcode (gap (n - 1) / 2,
-- halved until 0). The array is filled from x = (x * 75 + 74) mod 65537
-- before each round. Prints the sum over all rounds of the first, middle
-- and last elements plus the number of elements out of order.
local rounds = tonumber(arg[1]) or 1
local n = tonumber(arg[2]) or 2
local floor = math.floor
local a = {}
local x = 1
local chk = 0.0
for r = 1, rounds do
  for i = 0, n - 1 do
    x = (x * 75 + 74) % 65537
    a[i] = x + 0.0
  end
  local g = floor((n - 1) / 2)
  if g == 0 then g = 1 end
  while g ~= 0 do
    for i = g, n - 1 do
      local j = i - g
      while true do
        if j < 0 then break end
        if a[j] <= a[j + g] then break end
        a[j], a[j + g] = a[j + g], a[j]
        j = j - g
      end
    end
    g = floor(g / 2)
  end
  local bad = 0
  for i = 1, n - 1 do
    if a[i - 1] > a[i] then bad = bad + 1 end
  end
  chk = chk + a[0] + a[floor(n / 2)] + a[n - 1] + bad
end
print(string.format("%d", floor(chk)))
