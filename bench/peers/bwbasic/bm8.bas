REM Rugg/Feldman benchmark 8: a power, a logarithm and a sine for k = 1 to
REM LIMIT; prints int(sum of log(k) + sin(k)).
LIMIT = 1 : REM param
10 K = 0
20 S = 0
30 K = K + 1
40 A = K ^ 2
50 B = LOG(K)
60 C = SIN(K)
65 S = S + B + C
70 IF K < LIMIT THEN 30
80 PRINT INT(S)
