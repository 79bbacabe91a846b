/* The product of two N by N real matrices, ROUNDS times, summed in the
   order of the run time's matrix product: d(i, j) = sum over k of
   a(i, k) * b(k, j), from 0, k ascending. Both matrices are filled once
   from x = (x * 75 + 74) mod 65537, a(i, j) and then b(i, j) taking
   x mod 100, i outer and j inner. Prints the sum over all rounds of
   d(0, 0) + d(N - 1, N - 1), truncated. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    long rounds = argc > 1 ? atol(argv[1]) : 1;
    long n = argc > 2 ? atol(argv[2]) : 2;
    /* Element (i, j) at i + j * n, as the run time stores it. */
    double* a = malloc(sizeof(double) * (size_t)(n * n));
    double* b = malloc(sizeof(double) * (size_t)(n * n));
    volatile double* d = malloc(sizeof(double) * (size_t)(n * n));
    long x = 1;
    for (long i = 0; i < n; i++)
        for (long j = 0; j < n; j++) {
            x = (x * 75 + 74) % 65537;
            a[i + j * n] = (double)(x % 100);
            x = (x * 75 + 74) % 65537;
            b[i + j * n] = (double)(x % 100);
        }
    double chk = 0;
    for (long r = 1; r <= rounds; r++) {
        for (long i = 0; i < n; i++)
            for (long j = 0; j < n; j++) {
                double sum = 0;
                for (long k = 0; k < n; k++) sum = sum + a[i + k * n] * b[k + j * n];
                d[i + j * n] = sum;
            }
        chk = chk + d[0] + d[(n - 1) + (n - 1) * n];
    }
    printf("%ld\n", (long)chk);
    return 0;
}
