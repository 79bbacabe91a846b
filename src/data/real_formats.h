// Reals in the other binary formats that strings and record fields hold:
// IEEE single precision and the older 8-byte and 4-byte binary format
// (mantissa least significant byte first with an implicit leading 1, the
// sign in the top bit of byte 7, the exponent with bias 129 in byte 8).
#pragma once

#include <cstdint>

#include "interp/core/machine.h"

namespace zin::data {

// Double to single: rounds on the highest dropped bit; error 5 above the
// single range, 0.0 at or below its bottom.
uint32_t real_to_single(interp::Machine& m, double value);
// Single to double: exact; a value whose upper 16 bits are zero apart from
// the sign gives 0.0.
double single_to_real(uint32_t bits);

// The 8-byte older format, as a 64-bit little-endian value.
uint64_t real_to_older(double value);
double older_to_real(uint64_t bits);

}  // namespace zin::data
