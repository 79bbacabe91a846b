#include "data/real_formats.h"

#include <bit>

namespace zin::data {

namespace {

constexpr uint64_t kDoubleSign = uint64_t{1} << 63;
constexpr uint64_t kDoubleMantissa = (uint64_t{1} << 52) - 1;
constexpr int kDoubleBias = 1023;

constexpr uint32_t kSingleSign = uint32_t{1} << 31;
constexpr uint32_t kSingleMantissa = (uint32_t{1} << 23) - 1;
constexpr int kSingleBias = 127;
constexpr int kSingleMaxExponent = 255;
// Mantissa bits a double has beyond a single's.
constexpr int kSingleDroppedBits = 52 - 23;

// The older format: exponent byte with bias 129, the sign in bit 55, the
// mantissa in bits 0 to 54 (the IEEE mantissa shifted left by 3).
constexpr int kOlderExponentShift = 56;
constexpr uint64_t kOlderSign = uint64_t{1} << 55;
constexpr int kOlderMantissaShift = 3;
constexpr uint64_t kOlderMantissa = (uint64_t{1} << 55) - 1;
// IEEE exponent minus this is the older exponent (1023 - 129).
constexpr int kOlderExponentDelta = 894;
constexpr int kOlderMaxExponent = 255;

}  // namespace

uint32_t real_to_single(interp::Machine& m, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint32_t sign = (bits & kDoubleSign) ? kSingleSign : 0;
    int exponent = static_cast<int>((bits >> 52) & 0x7FF) - kDoubleBias + kSingleBias;
    uint32_t mantissa = static_cast<uint32_t>((bits & kDoubleMantissa) >> kSingleDroppedBits);
    // Round up on the highest dropped bit; a mantissa that overflows carries
    // into the exponent.
    if ((bits >> (kSingleDroppedBits - 1)) & 1) {
        ++mantissa;
        if (mantissa > kSingleMantissa) {
            mantissa = 0;
            ++exponent;
        }
    }
    if (exponent >= kSingleMaxExponent) interp::raise_error(m, interp::kErrorSingleRange);
    if (exponent <= 0) return 0;
    return sign | (static_cast<uint32_t>(exponent) << 23) | mantissa;
}

double single_to_real(uint32_t bits) {
    if ((bits & ~kSingleSign) >> 16 == 0) return 0.0;
    const uint64_t sign = (bits & kSingleSign) ? kDoubleSign : 0;
    const auto exponent =
        static_cast<uint64_t>(static_cast<int>((bits >> 23) & 0xFF) - kSingleBias + kDoubleBias);
    const uint64_t mantissa = uint64_t{bits & kSingleMantissa} << kSingleDroppedBits;
    return std::bit_cast<double>(sign | (exponent << 52) | mantissa);
}

uint64_t real_to_older(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint64_t sign = (bits & kDoubleSign) ? kOlderSign : 0;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - kOlderExponentDelta;
    if (exponent < 0) return 0;
    // Too large for the exponent byte (infinities and NaNs included): the
    // largest magnitude, keeping the sign.
    if (exponent > kOlderMaxExponent)
        return (uint64_t{kOlderMaxExponent} << kOlderExponentShift) | sign | kOlderMantissa;
    return (static_cast<uint64_t>(exponent) << kOlderExponentShift) | sign |
           ((bits & kDoubleMantissa) << kOlderMantissaShift);
}

double older_to_real(uint64_t bits) {
    const uint64_t sign = (bits & kOlderSign) ? kDoubleSign : 0;
    // Every exponent byte, 0 included, maps into the normal double range.
    const uint64_t exponent = (bits >> kOlderExponentShift) + kOlderExponentDelta;
    const uint64_t mantissa = (bits & kOlderMantissa) >> kOlderMantissaShift;
    return std::bit_cast<double>(sign | (exponent << 52) | mantissa);
}

}  // namespace zin::data
