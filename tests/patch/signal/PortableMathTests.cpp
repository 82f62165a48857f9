// log, pow, cos and the decibel amplitude of our own: close to the exact value (the 80-bit long
// double functions of the C library), the C library's special values, and fixed bits for fixed
// arguments, which the Windows build's run of these tests checks on its own C library.

#include "patch/signal/PortableMath.h"
#include "support/Bits.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace Runtime;

namespace
{
// |got - exact| in units of the spacing of doubles at the rounded exact value.
double ulpsFromExact (double got, long double exact)
{
    const double rounded = double (exact);
    const double magnitude = std::fabs (rounded);
    const double spacing = magnitude < std::numeric_limits<double>::min()
                               ? std::numeric_limits<double>::denorm_min()
                               : std::nextafter (magnitude, infinity) - magnitude;
    return double (std::fabs ((long double) got - exact) / spacing);
}
} // namespace

TEST (PortableMath, CloseToTheExactValueOverTheRangesThePatchUses)
{
#if defined(_WIN32)
    // The functions give the same bits here as on Linux (TheSameBitsOnEveryPlatform), but
    // MinGW-w64's long double functions are no oracle: its x87 cos is off by 2e8 ulps near the
    // zeros of cos.
    GTEST_SKIP() << "no exact reference on this platform";
#endif
    std::mt19937_64 random (41);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    double worstLog = 0.0, worstCos = 0.0, worstDb = 0.0, worstPowExcess = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        // Every binade of the positive doubles, the subnormals included.
        const double x = std::ldexp (0.5 + unit (random), int (unit (random) * 2100.0) - 1074);
        worstLog = std::max (worstLog, ulpsFromExact (PortableMath::log (x), std::log ((long double) x)));

        // Phases and angular frequencies, and the arguments near the quadrant boundaries.
        const double angle = (unit (random) - 0.5) * 200.0;
        worstCos = std::max (worstCos, ulpsFromExact (PortableMath::cos (angle), std::cos ((long double) angle)));
        const double nearBoundary = std::floor (angle) * halfPi + (unit (random) - 0.5) * 1.0e-6;
        worstCos = std::max (worstCos,
                             ulpsFromExact (PortableMath::cos (nearBoundary), std::cos ((long double) nearBoundary)));

        const double dB = (unit (random) - 0.5) * 200.0;
        worstDb = std::max (
            worstDb, ulpsFromExact (PortableMath::dbToAmplitude (dB), std::pow (10.0L, (long double) dB / 20.0L)));

        // The list stages' curves: normalised values to the powers of their tables. e^(y log x)
        // carries the product's rounding, up to about 2 ulps of |y log x| (4 ulps of the result
        // per unit of it, the spacing of doubles counted), into the result: allowed above 2.
        const double base = unit (random) * 2.0, power = 0.4 + 4.0 * unit (random);
        const double excess =
            ulpsFromExact (PortableMath::pow (base, power), std::pow ((long double) base, (long double) power)) -
            4.0 * std::fabs (power * std::log (base));
        if (base > 0.0)
            worstPowExcess = std::max (worstPowExcess, excess);
    }
    EXPECT_LE (worstLog, 2.0);
    EXPECT_LE (worstCos, 2.0);
    EXPECT_LE (worstDb, 2.0);
    EXPECT_LE (worstPowExcess, 2.0);
}

TEST (PortableMath, SpecialValuesAsTheCLibraryGivesThem)
{
    enum class Op
    {
        log,
        pow,
        cos,
        dB
    };
    const struct
    {
        Op op;
        double x, y, expected;
    } cases[] = {
        { Op::log, 0.0, 0.0, -infinity },
        { Op::log, -0.0, 0.0, -infinity },
        { Op::log, -1.0, 0.0, notANumber },
        { Op::log, infinity, 0.0, infinity },
        { Op::log, notANumber, 0.0, notANumber },
        { Op::log, 1.0, 0.0, 0.0 },
        { Op::log, std::numeric_limits<double>::denorm_min(), 0.0, -744.4400719213812 },
        { Op::pow, 0.0, 2.0, 0.0 },
        { Op::pow, 0.0, -1.0, infinity },
        { Op::pow, infinity, 2.0, infinity },
        { Op::pow, infinity, -2.0, 0.0 },
        { Op::pow, 0.3, 0.0, 1.0 },
        { Op::pow, notANumber, 0.0, 1.0 },
        { Op::pow, 1.0, notANumber, 1.0 },
        { Op::pow, notANumber, 2.0, notANumber },
        { Op::pow, 0.3, notANumber, notANumber },
        { Op::pow, 4.0, 0.5, 2.0 },
        { Op::cos, 0.0, 0.0, 1.0 },
        { Op::cos, -0.0, 0.0, 1.0 },
        { Op::cos, infinity, 0.0, notANumber },
        { Op::cos, -infinity, 0.0, notANumber },
        { Op::cos, notANumber, 0.0, notANumber },
        { Op::dB, 0.0, 0.0, 1.0 },
        { Op::dB, 20.0, 0.0, 10.0 },
        { Op::dB, -infinity, 0.0, 0.0 },
        { Op::dB, infinity, 0.0, infinity },
        { Op::dB, notANumber, 0.0, notANumber },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "op " << int (c.op) << " of " << c.x << ", " << c.y);
        const double got = c.op == Op::log   ? PortableMath::log (c.x)
                           : c.op == Op::pow ? PortableMath::pow (c.x, c.y)
                           : c.op == Op::cos ? PortableMath::cos (c.x)
                                             : PortableMath::dbToAmplitude (c.x);
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (got)) << got;
        else if (std::isinf (c.expected) || c.expected == 0.0 || c.expected == 1.0)
            EXPECT_EQ (bitsOf (got), bitsOf (c.expected)) << got;
        else
            EXPECT_LE (ulpsFromExact (got, c.expected), 1.0) << got;
    }
}

// The bits that the Linux build gives: the same on every platform, whatever its C library.
TEST (PortableMath, TheSameBitsOnEveryPlatform)
{
    enum class Op
    {
        log,
        pow,
        cos,
        dB
    };
    const struct
    {
        Op op;
        double x, y;
        uint64_t bits;
    } cases[] = {
        { Op::log, 1e-300, 0.0, 0xc085963447f87fb5u },
        { Op::log, 0.29999999999999999, 0.0, 0xbff34378fcbda721u },
        { Op::log, 1.12754, 0.0, 0x3fbebad3f5680d96u },
        { Op::log, 2, 0.0, 0x3fe62e42fefa39efu },
        { Op::log, 1234.5678, 0.0, 0x401c7951d51791d7u },
        { Op::pow, 0.25, 1.3999999999999999, 0x3fc2611186bae676u },
        { Op::pow, 0.73099999999999998, 2.2000000000000002, 0x3fe00f93180a56f7u },
        { Op::pow, 1.5, 0.80000000000000004, 0x3ff6216e568cb9a7u },
        { Op::pow, 5.9142899999999996e-06, 4.4000000000000004, 0x3b27fa338572c1ceu },
        { Op::cos, 0.10000000000000001, 0.0, 0x3fefd712f9a817c0u },
        { Op::cos, 1.5707963267948966, 0.0, 0x3c91a62633145c07u },
        { Op::cos, 3, 0.0, 0xbfefae04be85e5d2u },
        { Op::cos, -7.25, 0.0, 0x3fe22c6f50dc3fbfu },
        { Op::cos, 99.211124713943462, 0.0, 0x3fcfc9491b6e8da1u },
        { Op::dB, -11, 0.0, 0x3fd209a37aef4450u },
        { Op::dB, -3.7000000000000002, 0.0, 0x3fe4e6720b747525u },
        { Op::dB, 6, 0.0, 0x3fffec982d5bb8b0u },
        { Op::dB, 34, 0.0, 0x40490f3253c017a1u },
    };
    for (const auto& c : cases)
    {
        const double got = c.op == Op::log   ? PortableMath::log (c.x)
                           : c.op == Op::pow ? PortableMath::pow (c.x, c.y)
                           : c.op == Op::cos ? PortableMath::cos (c.x)
                                             : PortableMath::dbToAmplitude (c.x);
        EXPECT_EQ (bitsOf (got), c.bits) << "op " << int (c.op) << " of " << c.x << ", " << c.y;
    }
}
