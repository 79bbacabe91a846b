REM Rugg/Feldman benchmark 7: real arithmetic, a subroutine call and a loop
REM storing into an array, LIMIT times; prints int(k + m(5)).
LIMIT = 1 : REM param
10 K = 0
20 DIM M(5)
30 K = K + 1
40 A = K / 2 * 3 + 4 - 5
50 GOSUB 100
60 FOR L = 1 TO 5
70 M(L) = A
80 NEXT L
90 IF K < LIMIT THEN 30
95 PRINT INT(K + M(5))
96 END
100 RETURN
