-- A floating-point Mandelbrot set, SIZE by SIZE points, at most MAXIT
-- iterations each; prints the iterations summed over all points.
local size = tonumber(arg[1]) or 1
local maxit = tonumber(arg[2]) or 1
local dx, dy = 3.0 / size, 2.0 / size
local sum = 0
for y = 0, size - 1 do
  local ci = y * dy - 1
  for x = 0, size - 1 do
    local cr = x * dx - 2
    local zr, zi, zr2, zi2 = 0.0, 0.0, 0.0, 0.0
    local i = 0
    while i < maxit and zr2 + zi2 <= 4 do
      zi = zr * zi * 2 + ci
      zr = zr2 - zi2 + cr
      zr2 = zr * zr
      zi2 = zi * zi
      i = i + 1
    end
    sum = sum + i
  end
end
print(string.format("%d", sum))
