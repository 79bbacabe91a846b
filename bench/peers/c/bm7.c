/* Rugg/Feldman benchmark 7: real arithmetic, a subroutine call and a loop
   storing into an array, LIMIT times; prints int(k + m(5)). */
#include <stdio.h>
#include <stdlib.h>

/* The subroutine: kept as a real call. */
__attribute__((noinline)) static void sub(void) {
    __asm__ volatile("");
}

int main(int argc, char** argv) {
    double n = argc > 1 ? atof(argv[1]) : 1;
    double k = 0, a;
    static double m[6];
    do {
        k = k + 1;
        a = k / 2 * 3 + 4 - 5;
        sub();
        for (long l = 1; l <= 5; l++) m[l] = a;
        __asm__ volatile("" : : "r"(m) : "memory");
    } while (!(k >= n));
    printf("%ld\n", (long)(k + m[5]));
    return 0;
}
