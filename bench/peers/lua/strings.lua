-- String building and slicing: ROUNDS rounds of a 31220-byte string built
-- from 700 middle parts, then 400 middle parts of 100 bytes compared in
-- pairs; prints the checksum of the lengths, the comparisons and one
-- character per round.
local rounds = tonumber(arg[1]) or 1
local pieces = 700
local sub, byte = string.sub, string.byte
-- mid(s, p, n): at most n bytes of s from position p (from 1)
local function mid(s, p, n) return sub(s, p, p + n - 1) end
local base = ""
for j = 1, 5 do base = base .. "ABCDEFGHIJKLMNOPQRSTUVWXYZ" end
local c = 0
for i = 1, rounds do
  local s = ""
  for j = 1, pieces do
    s = s .. mid(base, 1 + (i * 7 + j * 3) % 26, 1 + j % 90)
  end
  local l = #s
  for j = 1, 200 do
    local t = mid(s, 1 + (j * 131) % (l - 100), 100)
    local u = mid(s, 1 + (j * 197 + i) % (l - 100), 100)
    if t < u then c = c + 1 end
    if t == u then c = c + 3 end
  end
  c = c + l + byte(mid(s, 1 + (i * 37) % l, 1))
end
print(string.format("%d", c))
