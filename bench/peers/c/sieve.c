/* The Byte sieve: 8191 flags, ITERS passes; prints the primes summed over all passes. */
#include <stdio.h>
#include <stdlib.h>

static char flags[8191];

int main(int argc, char** argv) {
    long iters = argc > 1 ? atol(argv[1]) : 1;
    long total = 0;
    for (long iter = 1; iter <= iters; iter++) {
        long count = 0;
        for (long i = 0; i <= 8190; i++) flags[i] = 1;
        for (long i = 0; i <= 8190; i++) {
            if (flags[i]) {
                long prime = i + i + 3;
                for (long k = i + prime; k <= 8190; k += prime) flags[k] = 0;
                count++;
            }
        }
        total += count;
    }
    printf("%ld\n", total);
    return 0;
}
