/* A floating-point Mandelbrot set, SIZE by SIZE points, at most MAXIT
   iterations each; prints the iterations summed over all points. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    long size = argc > 1 ? atol(argv[1]) : 1;
    long maxit = argc > 2 ? atol(argv[2]) : 1;
    double dx = 3.0 / (double)size, dy = 2.0 / (double)size;
    long sum = 0;
    for (long y = 0; y <= size - 1; y++) {
        double ci = (double)y * dy - 1;
        for (long x = 0; x <= size - 1; x++) {
            double cr = (double)x * dx - 2;
            double zr = 0, zi = 0, zr2 = 0, zi2 = 0;
            long i = 0;
            while (i < maxit && zr2 + zi2 <= 4) {
                zi = zr * zi * 2 + ci;
                zr = zr2 - zi2 + cr;
                zr2 = zr * zr;
                zi2 = zi * zi;
                i = i + 1;
            }
            sum = sum + i;
        }
    }
    printf("%ld\n", sum);
    return 0;
}
