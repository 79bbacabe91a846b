REM A floating-point Mandelbrot set, SIZE by SIZE points, at most MAXIT
REM iterations each; prints the iterations summed over all points.
SIZE = 1 : REM param
MAXIT = 1 : REM param
DX = 3 / SIZE
DY = 2 / SIZE
SUM = 0
FOR Y = 0 TO SIZE - 1
CI = Y * DY - 1
FOR X = 0 TO SIZE - 1
CR = X * DX - 2
ZR = 0
ZI = 0
ZR2 = 0
ZI2 = 0
I = 0
WHILE I < MAXIT AND ZR2 + ZI2 <= 4
ZI = ZR * ZI * 2 + CI
ZR = ZR2 - ZI2 + CR
ZR2 = ZR * ZR
ZI2 = ZI * ZI
I = I + 1
WEND
SUM = SUM + I
NEXT X
NEXT Y
PRINT SUM
END
