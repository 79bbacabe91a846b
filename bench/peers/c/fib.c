/* Recursive Fibonacci through a function with a real value parameter; prints fib(N). */
#include <stdio.h>
#include <stdlib.h>

__attribute__((noinline)) static double fib(double n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}

int main(int argc, char** argv) {
    double n = argc > 1 ? atof(argv[1]) : 1;
    printf("%ld\n", (long)fib(n));
    return 0;
}
