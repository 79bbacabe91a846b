// Compares two PNG files pixel by pixel, as zinrun's renderer wrote them:
//   png_compare EXPECTED ACTUAL
// Exit status 0 when both have the same size and pixels; 1 with the first
// differing pixel and the count of differing ones on standard output; 2 when
// a file cannot be read.
#include <cstdio>
#include <string>

#include "host/renderer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_compare EXPECTED ACTUAL\n");
        return 2;
    }
    zin::host::Frame expected;
    zin::host::Frame actual;
    std::string error;
    if (!zin::host::read_png(argv[1], expected, error) ||
        !zin::host::read_png(argv[2], actual, error)) {
        std::fprintf(stderr, "png_compare: %s\n", error.c_str());
        return 2;
    }
    if (expected.width != actual.width || expected.height != actual.height) {
        std::printf("size %dx%d, expected %dx%d\n", actual.width, actual.height, expected.width,
                    expected.height);
        return 1;
    }
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        if (expected.pixels[i] == actual.pixels[i]) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0) return 0;
    const int x = static_cast<int>(first % static_cast<size_t>(expected.width));
    const int y = static_cast<int>(first / static_cast<size_t>(expected.width));
    std::printf("%zu pixels differ; the first at (%d, %d): %06X, expected %06X\n", differing, x, y,
                actual.pixels[first], expected.pixels[first]);
    return 1;
}
