// The fixed constant tables of the math functions: the coefficients of the
// rational approximations and the reduction constants (80-bit values, given
// by their stored bits), the powers of ten, and the sine table in degrees.
// Polynomials are in z = the square of the reduced argument, coefficients in
// ascending powers of z; a monic polynomial's leading 1 is not stored.
#pragma once

#include <cstdint>

#include "math/detail/extended_constant.h"

namespace zin::math::detail {

// Sine: P(z) = c1 + c2 z + ... + c7 z^6.
inline constexpr SplitConstant kSineP[] = {
    split(0xBFFC, 0xAAAAAAAAAAA2C51E),  // c1 -0.166666666666659653008
    split(0x3FF8, 0x88888888847E4AAD),  // c2 0.00833333333327592138974
    split(0xBFF2, 0xD00D00CCE039366B),  // c3 -0.000198412698232225067985
    split(0x3FEC, 0xB8EF1BEF28179BCC),  // c4 0.00000275573164212926456994
    split(0xBFE5, 0xD731A58C05FED4C2),  // c5 -2.50518708834705759998e-8
    split(0x3FDE, 0xB072AABCAE969EBD),  // c6 1.60478446323816900009e-10
    split(0xBFD6, 0xCF7738FC8D977AE5),  // c7 -7.37066277507114173995e-13
};

// Exponential: e^r = 2 (1/2 + r P / (Q - r P)), P and Q in z = r^2.
inline constexpr SplitConstant kExpP[] = {
    split(0x3FFC, 0xFFFFFFFFFFFFFDFB),  // p0 0.249999999999999992993
    split(0x3FF7, 0xE387237D9FB6FC77),  // p1 0.00694360001511792851977
    split(0x3FEF, 0x8A95237AC6E0E189),  // p2 0.0000165203300268279130001
};
inline constexpr SplitConstant kExpQ[] = {
    split(0x3FFE, 0x8000000000000000),  // q0 0.5
    split(0x3FFA, 0xE38C738A128D951D),  // q1 0.0555538666969001187987
    split(0x3FF4, 0x81FCCB7EF1C04AAA),  // q2 0.000495862884905441293955
};

// Arcsine: a + a z P(z) / Q(z), Q monic of degree 5.
inline constexpr SplitConstant kAsinP[] = {
    split(0xC003, 0xDAF2AD41D05311C1),  // p0 -27.3684945241642559894
    split(0x4004, 0xE4D539B056A451AB),  // p1 57.2082278778917313992
    split(0xC004, 0x9EC1654D36D4F81D),  // p2 -39.6888629975048773287
    split(0x4002, 0xA270BB2761C93957),  // p3 10.1525222338064636451
    split(0xBFFE, 0xB25DEDAF30F3242B),  // p4 -0.696745734473506464046
};
inline constexpr SplitConstant kAsinQ[] = {
    split(0xC006, 0xA43601F15C3E6196),  // q0 -164.210967144985607952
    split(0x4007, 0xD0927880F5C21709),  // q1 417.144302482604125509
    split(0xC007, 0xBEEE77E2B5423CF1),  // q2 -381.863033617501492795
    split(0x4006, 0x96F3E4B2C8E37CBC),  // q3 150.952708410306047193
    split(0xC003, 0xBE974377CC30F9E6),  // q4 -23.8238591536702388300
};

// Hyperbolic sine: a + a z P(z) / Q(z), Q monic of degree 3.
inline constexpr SplitConstant kSinhP[] = {
    split(0xC011, 0xABC89AB299A0C6A5),  // p0 -351812.834301771178758
    split(0xC00C, 0xB4AE15B4A0A47DD3),  // p1 -11563.5211968517682690
    split(0xC006, 0xA3C20B1C2DF25344),  // p2 -163.757982026307513712
    split(0xBFFE, 0xCA273DC37E40D68A),  // p3 -0.789661274173570994759
};
inline constexpr SplitConstant kSinhQ[] = {
    split(0xC014, 0x80D67405F33895DE),  // q0 -2110877.00581062712399
    split(0x400E, 0x8D42B91DB2F63791),  // q1 36162.7231094218364582
    split(0xC007, 0x8ADE1C0E4BFF901F),  // q2 -277.735231196507016599
};

// Hyperbolic tangent: a + a z P(z) / Q(z), Q monic of degree 3.
inline constexpr SplitConstant kTanhP[] = {
    split(0xC009, 0xC9AD2E4DF0F0C38E),  // p0 -1613.41190239962280528
    split(0xC005, 0xC673AD0DD2E66362),  // p1 -99.2259296722360833037
    split(0xBFFE, 0xF6E14677DD3BF406),  // p2 -0.964374927772254697859
};
inline constexpr SplitConstant kTanhQ[] = {
    split(0x400B, 0x9741E2BA74B496A3),  // q0 4840.23570719886886726
    split(0x400A, 0x8B9C5A680F8795EE),  // q1 2233.77207189623129180
    split(0x4005, 0xE17D4F0F5FBFD3EF),  // q2 112.744743805349493353
};

// Reduction constants.
inline constexpr SplitConstant kSineInversePi = split(0x3FFD, 0xA2F9836E4E441529);  // 1/pi
inline constexpr SplitConstant kSinePi = split(0x4000, 0xC90FDAA22168C233);         // pi
// A truncated 2/pi, 0.636619772.
inline constexpr SplitConstant kTangentMultiplier = split(0x3FFE, 0xA2F9836CBA1B21F8);
inline constexpr SplitConstant kQuarterPi = split(0x3FFE, 0xC90FDAA22168C234);
inline constexpr SplitConstant kHalfPi = split(0x3FFF, 0xC90FDAA22168C234);
inline constexpr SplitConstant kSqrt3 = split(0x3FFF, 0xDDB3D742C265539E);
inline constexpr SplitConstant kLog2E = split(0x3FFF, 0xB8AA3B295C17F0BC);
// The coprocessor's built-in ln 2, rounded to nearest.
inline constexpr SplitConstant kLn2 = split(0x3FFE, 0xB17217F7D1CF79AC);
// pi/6 and pi/3 of the arctangent, pi/180 and 180/pi of the angle
// conversions, rounded to nearest.
inline constexpr SplitConstant kSixthPi = split(0x3FFE, 0x860A91C16B9B2C23);
inline constexpr SplitConstant kThirdPi = split(0x3FFF, 0x860A91C16B9B2C23);
inline constexpr SplitConstant kPiOver180 = split(0x3FF9, 0x8EFA351294E9C8AE);
inline constexpr SplitConstant k180OverPi = split(0x4004, 0xE52EE0D31E0FBDC3);

// 10^0 to 10^19, all exact doubles.
inline constexpr double kPowersOfTen[20] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
};

// sin(k degrees) x 2^31, rounded to nearest, k = 0 to 90; the last entry is
// exactly 2^31, so the entries are unsigned.
inline constexpr uint32_t kSineDegrees[91] = {
    0,          37478757,   74946098,    112390610,  149800887,  187165532,  224473166,  261712422,
    298871959,  335940456,  372906622,   409759197,  446486956,  483078711,  519523315,  555809667,
    591926714,  627863455,  663608942,   699152288,  734482665,  769589312,  804461534,  839088709,
    873460290,  907565806,  941394869,   974937175,  1008182504, 1041120732, 1073741824, 1106035844,
    1137992955, 1169603422, 1200857616,  1231746018, 1262259218, 1292387921, 1322122951, 1351455249,
    1380375881, 1408876037, 1436947036,  1464580326, 1491767492, 1518500250, 1544770459, 1570570115,
    1595891361, 1620726483, 1645067915,  1668908244, 1692240208, 1715056699, 1737350766, 1759115620,
    1780344631, 1801031331, 1821169419,  1840752762, 1859775393, 1878231519, 1896115518, 1913421941,
    1930145517, 1946281153, 1961823932,  1976769121, 1991112166, 2004848700, 2017974537, 2030485680,
    2042378317, 2053648826, 2064293773,  2074309917, 2083694206, 2092443781, 2100555978, 2108028325,
    2114858546, 2121044561, 2126584485,  2131476631, 2135719508, 2139311824, 2142252486, 2144540596,
    2146175459, 2147156576, 2147483648u,
};

}  // namespace zin::math::detail
