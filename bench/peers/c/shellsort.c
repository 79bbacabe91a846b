/* Shell sort of an ELEMS-element real array, ROUNDS times, with the gap
   sequence and exchanges of the run time's sort opcode: gap (n - 1) / 2,
   halved until 0; each element moves down by exchanges while it is smaller
   than the one a gap below. The array is filled from x = (x * 75 + 74) mod
   65537 before each round. Prints the sum over all rounds of the first,
   middle and last elements plus the number of elements out of order. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    long rounds = argc > 1 ? atol(argv[1]) : 1;
    long n = argc > 2 ? atol(argv[2]) : 2;
    double* a = malloc(sizeof(double) * (size_t)n);
    long x = 1;
    double chk = 0;
    for (long r = 1; r <= rounds; r++) {
        for (long i = 0; i <= n - 1; i++) {
            x = (x * 75 + 74) % 65537;
            a[i] = (double)x;
        }
        long g = (n - 1) / 2;
        if (g == 0) g = 1;
        while (g != 0) {
            for (long i = g; i <= n - 1; i++) {
                long j = i - g;
                for (;;) {
                    if (j < 0) break;
                    if (a[j] <= a[j + g]) break;
                    double t = a[j];
                    a[j] = a[j + g];
                    a[j + g] = t;
                    j = j - g;
                }
            }
            g = g / 2;
        }
        long bad = 0;
        for (long i = 1; i <= n - 1; i++)
            if (a[i - 1] > a[i]) bad = bad + 1;
        chk = chk + a[0] + a[n / 2] + a[n - 1] + (double)bad;
    }
    printf("%ld\n", (long)chk);
    free(a);
    return 0;
}
