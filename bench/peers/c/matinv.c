/* The inverse of an N by N real matrix, ROUNDS times, by the run time's
   Gauss-Jordan elimination in place with full pivoting: the free element
   of largest magnitude (first found, rows outer) is the pivot, the other
   rows are reduced by it, its row divided by it, and the rows and columns
   are unscrambled afterwards through the two mark tables. The matrix is
   filled once from x = (x * 75 + 74) mod 65537, a(i, j) = (x mod 100) / 100
   with i outer and j inner, and N added on the diagonal. Prints the sum
   over all rounds of int(10^6 x the trace of the inverse). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long n;
#define AT(m, i, j) (m)[(i) + (j) * n]

static void swap_rows(double* r, long i, long a) {
    for (long j = 0; j < n; j++) {
        double t = AT(r, i, j);
        AT(r, i, j) = AT(r, a, j);
        AT(r, a, j) = t;
    }
}
static void swap_columns(double* r, long i, long a) {
    for (long k = 0; k < n; k++) {
        double t = AT(r, k, i);
        AT(r, k, i) = AT(r, k, a);
        AT(r, k, a) = t;
    }
}

static int invert(double* r, const double* m, unsigned char* row_mark, unsigned char* col_mark) {
    memcpy(r, m, sizeof(double) * (size_t)(n * n));
    memset(row_mark, 0xFF, (size_t)n);
    memset(col_mark, 0xFF, (size_t)n);
    for (long step = 0; step < n; step++) {
        long p = 0, q = 0;
        double v = 0;
        int found = 0;
        for (long i = 0; i < n; i++) {
            if (row_mark[i] != 0xFF) continue;
            for (long j = 0; j < n; j++) {
                if (col_mark[j] != 0xFF) continue;
                if (fabs(AT(r, i, j)) > fabs(v)) {
                    v = AT(r, i, j);
                    p = i;
                    q = j;
                    found = 1;
                }
            }
        }
        if (!found) return 0;
        row_mark[p] = (unsigned char)q;
        col_mark[q] = (unsigned char)p;
        for (long i = 0; i < n; i++) {
            if (i == p) continue;
            double f = AT(r, i, q) / v;
            for (long j = 0; j < n; j++) AT(r, i, j) = AT(r, i, j) - f * AT(r, p, j);
            AT(r, i, q) = -f;
        }
        for (long j = 0; j < n; j++) AT(r, p, j) = AT(r, p, j) / v;
        AT(r, p, q) = 1 / v;
    }
    for (long i = 0; i < n; i++) {
        while (row_mark[i] != i) {
            long a = row_mark[i];
            unsigned char t = row_mark[i];
            row_mark[i] = row_mark[a];
            row_mark[a] = t;
            swap_rows(r, i, a);
        }
        while (col_mark[i] != i) {
            long a = col_mark[i];
            unsigned char t = col_mark[i];
            col_mark[i] = col_mark[a];
            col_mark[a] = t;
            swap_columns(r, i, a);
        }
    }
    return 1;
}

int main(int argc, char** argv) {
    long rounds = argc > 1 ? atol(argv[1]) : 1;
    n = argc > 2 ? atol(argv[2]) : 2;
    double* a = malloc(sizeof(double) * (size_t)(n * n));
    double* d = malloc(sizeof(double) * (size_t)(n * n));
    unsigned char* row_mark = malloc((size_t)n);
    unsigned char* col_mark = malloc((size_t)n);
    long x = 1;
    for (long i = 0; i < n; i++)
        for (long j = 0; j < n; j++) {
            x = (x * 75 + 74) % 65537;
            AT(a, i, j) = (double)(x % 100) / 100;
        }
    for (long i = 0; i < n; i++) AT(a, i, i) = AT(a, i, i) + (double)n;
    double chk = 0;
    for (long r = 1; r <= rounds; r++) {
        if (!invert(d, a, row_mark, col_mark)) return 1;
        double t = 0;
        for (long k = 0; k < n; k++) t = t + AT(d, k, k);
        chk = chk + (double)(long)(t * 1000000);
    }
    printf("%ld\n", (long)chk);
    return 0;
}
