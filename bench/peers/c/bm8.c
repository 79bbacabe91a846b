/* Rugg/Feldman benchmark 8: a power, a logarithm and a sine for k = 1 to
   LIMIT; prints int(sum of log(k) + sin(k)). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    double n = argc > 1 ? atof(argv[1]) : 1;
    double k = 0, s = 0, b, c;
    volatile double a;
    do {
        k = k + 1;
        a = pow(k, 2);
        b = log(k);
        c = sin(k);
        s = s + b + c;
    } while (!(k >= n));
    (void)a;
    printf("%ld\n", (long)s);
    return 0;
}
