REM Shell sort of an ELEMS-element real array, ROUNDS times, with the gap
REM sequence and exchanges of the run time's sort opcode (gap (n - 1) / 2,
REM halved until 0). The array is filled from x = (x * 75 + 74) mod 65537
REM before each round. Prints the sum over all rounds of the first, middle
REM and last elements plus the number of elements out of order.
ROUNDS = 1 : REM param
ELEMS = 2 : REM param
N = ELEMS
DIM A(N - 1)
X = 1
CHK = 0
FOR R = 1 TO ROUNDS
FOR I = 0 TO N - 1
X = (X * 75 + 74) MOD 65537
A(I) = X
NEXT I
G = INT((N - 1) / 2)
IF G = 0 THEN G = 1
WHILE G <> 0
FOR I = G TO N - 1
J = I - G
200 IF J < 0 THEN 300
IF A(J) <= A(J + G) THEN 300
T = A(J)
A(J) = A(J + G)
A(J + G) = T
J = J - G
GOTO 200
300 NEXT I
G = INT(G / 2)
WEND
BAD = 0
FOR I = 1 TO N - 1
IF A(I - 1) > A(I) THEN BAD = BAD + 1
NEXT I
CHK = CHK + A(0) + A(INT(N / 2)) + A(N - 1) + BAD
NEXT R
PRINT INT(CHK)
END
