/* String building and slicing: ROUNDS rounds of a 31220-byte string built
   from 700 middle parts, then 400 middle parts of 100 bytes compared in
   pairs. Each step makes a new string as the BASIC programs do; prints the
   checksum of the lengths, the comparisons and one character per round. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    char* bytes;
    long len;
} Str;

/* mid(s, p, n): at most n bytes of s from position p (from 1), as a new string. */
static Str mid(Str s, long p, long n) {
    Str r;
    long from = p - 1;
    if (from > s.len) from = s.len;
    if (n > s.len - from) n = s.len - from;
    r.bytes = malloc(n + 1);
    memcpy(r.bytes, s.bytes + from, n);
    r.len = n;
    return r;
}

static Str concat(Str a, Str b) {
    Str r;
    r.bytes = malloc(a.len + b.len + 1);
    memcpy(r.bytes, a.bytes, a.len);
    memcpy(r.bytes + a.len, b.bytes, b.len);
    r.len = a.len + b.len;
    return r;
}

static int compare(Str a, Str b) {
    long n = a.len < b.len ? a.len : b.len;
    int c = memcmp(a.bytes, b.bytes, n);
    if (c != 0) return c;
    return a.len < b.len ? -1 : a.len > b.len;
}

int main(int argc, char** argv) {
    long rounds = argc > 1 ? atol(argv[1]) : 1;
    const long pieces = 700;
    Str letters = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26};
    Str base = {malloc(1), 0};
    for (long j = 1; j <= 5; j++) {
        Str t = concat(base, letters);
        free(base.bytes);
        base = t;
    }
    long c = 0;
    for (long i = 1; i <= rounds; i++) {
        Str s = {malloc(1), 0};
        for (long j = 1; j <= pieces; j++) {
            Str piece = mid(base, 1 + (i * 7 + j * 3) % 26, 1 + j % 90);
            Str t = concat(s, piece);
            free(piece.bytes);
            free(s.bytes);
            s = t;
        }
        long l = s.len;
        for (long j = 1; j <= 200; j++) {
            Str t = mid(s, 1 + (j * 131) % (l - 100), 100);
            Str u = mid(s, 1 + (j * 197 + i) % (l - 100), 100);
            if (compare(t, u) < 0) c = c + 1;
            if (compare(t, u) == 0) c = c + 3;
            free(t.bytes);
            free(u.bytes);
        }
        Str ch = mid(s, 1 + (i * 37) % l, 1);
        c = c + l + (unsigned char)ch.bytes[0];
        free(ch.bytes);
        free(s.bytes);
    }
    printf("%ld\n", c);
    return 0;
}
