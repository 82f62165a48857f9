// The stateless signal operations: hand-computed values, the NaN and infinity rules, and the
// in-place invariant (an output that is one of the inputs gives the same bits).

#include "patch/signal/BlockMath.h"
#include "patch/signal/SignalArithmetic.h"
#include "patch/signal/SignalArithmeticElements.h"
#include "support/Bits.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Runtime;

namespace
{
// Only the atan rows use this constant. They are compared with EXPECT_DOUBLE_EQ, so pi / 4 and pi
// / 2 need only be within a few ulps of what atan_signal gives.
const double pi = 3.14159265358979323846;

// Equal values, or both NaN; with exact set, also the same bits (so -0 differs from +0).
::testing::AssertionResult sameValue (double actual, double expected, bool exact)
{
    // NaN never compares equal to itself, so an expected NaN is tested on its own and met by any
    // NaN in actual, whatever its sign or payload, even with exact set. Without exact, == lets -0
    // stand for +0.
    if (std::isnan (expected) ? std::isnan (actual)
                              : (exact ? bitsOf (actual) == bitsOf (expected) : actual == expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual << ", expected " << expected;
}

using Unary = void (*) (const double*, double*, uint64_t);
using Binary = void (*) (const double*, const double*, double*, uint64_t);
using Ternary = void (*) (const double*, const double*, const double*, double*, uint64_t);

// An operation of one, two or three input arrays as one that takes them from a list of arrays,
// for the tables that run every operation alike.
using Arrays = std::vector<std::vector<double>>;
using OnArrays = std::function<void (const Arrays&, double* out, uint64_t n)>;

// The returned callable holds its own copy of the function pointer and reads only x[0], so the
// list may carry further arrays that go unused. That lets one set of three inputs serve operations
// of one, two and three arrays.
OnArrays one (Unary f)
{
    // The list comes in as const, but out may still point into one of its arrays: the in-place
    // test passes such a pointer on purpose. Nothing here copies the input first, so the operation
    // itself meets the overlap.
    return [f] (const Arrays& x, double* out, uint64_t n) { f (x[0].data(), out, n); };
}

// The arrays go to f in list order, which matters for operations such as subtraction and the
// triangle (phase first, then peak). The list must hold at least two arrays, each of n samples or
// more.
OnArrays two (Binary f)
{
    return [f] (const Arrays& x, double* out, uint64_t n) { f (x[0].data(), x[1].data(), out, n); };
}

// Takes x[0], x[1] and x[2] in that order, so the list must hold at least three arrays. What each
// slot means is up to the operation: mix_signals has its t last, scale01_to_range_signal has it
// first.
OnArrays three (Ternary f)
{
    return [f] (const Arrays& x, double* out, uint64_t n) { f (x[0].data(), x[1].data(), x[2].data(), out, n); };
}

// Runs an operation out of place over all of x and returns a result of the same length. The
// caller's table row is left as it was, because x is taken by value and the output is a separate
// array.
std::vector<double> runUnary (Unary operation, std::vector<double> x)
{
    // The fill is a value that no row expects, so a sample that the operation fails to write shows
    // up as a mismatch instead of passing by chance as 0.
    std::vector<double> out (x.size(), -12345.0);
    operation (x.data(), out.data(), x.size());
    return out;
}

// One row of the table of single-input operations. x and expected run in parallel: the loop goes
// over the length of x and indexes expected with the same i, so expected must be at least as long.
struct UnaryCase
{
    const char* name;
    Unary operation;
    std::vector<double> x;
    std::vector<double> expected;
    bool exact; // bit-exact; otherwise within 1 ulp-ish (EXPECT_DOUBLE_EQ)
};
} // namespace

TEST (SignalArithmetic, OneInputOperationsByHand)
{
    // Some rows pin choices that plain arithmetic would not give. reciprocal maps both zeros to
    // +0, not to an infinity. clear_nonfinite also drops large finite values: 2^1023, about
    // 8.988e307, becomes 0, while the double just below it and 8.9e307 pass. The clips let NaN
    // through, and clip_0_1 keeps the sign of -0. Rows whose constants or results are rounded,
    // such as 0.35, are not marked exact.
    const std::vector<UnaryCase> cases = {
        { "copy", copy_signal, { -1.5, 0.0, notANumber, infinity }, { -1.5, 0.0, notANumber, infinity }, true },
        { "times_0p01", times_0p01_signal, { 100.0, -250.0, 0.0 }, { 1.0, -2.5, 0.0 }, false },
        { "times_0p33", times_0p33_signal, { 100.0, 3.0 }, { 33.0, 0.99 }, false },
        { "times_0p35", times_0p35_signal, { 100.0, 2.0 }, { 35.0, 0.7 }, false },
        { "times_0p5", times_0p5_signal, { 3.0, -1.0 }, { 1.5, -0.5 }, true },
        { "times_0p6", times_0p6_signal, { 10.0, 5.0 }, { 6.0, 3.0 }, false },
        { "times_0p75", times_0p75_signal, { 4.0, -8.0 }, { 3.0, -6.0 }, true },
        { "times_0p9", times_0p9_signal, { 10.0, 100.0 }, { 9.0, 90.0 }, false },
        { "times_1p03", times_1p03_signal, { 100.0, 1.0 }, { 103.0, 1.03 }, false },
        { "times_1p08", times_1p08_signal, { 100.0, 0.5 }, { 108.0, 0.54 }, false },
        { "times_3p5", times_3p5_signal, { 2.0, -4.0 }, { 7.0, -14.0 }, true },
        { "times_4", times_4_signal, { 0.25, -3.0 }, { 1.0, -12.0 }, true },
        { "negate", negate_signal, { 2.0, -0.5, 0.0 }, { -2.0, 0.5, -0.0 }, true },
        { "plus_0p7", plus_0p7_signal, { 0.3, -0.7 }, { 1.0, 0.0 }, false },
        { "plus_1", plus_1_signal, { -1.0, 2.5 }, { 0.0, 3.5 }, true },
        { "one_minus", one_minus_signal, { 0.25, 1.0, 3.0 }, { 0.75, 0.0, -2.0 }, true },
        { "abs", abs_signal, { -3.0, 3.0, -0.0, -infinity }, { 3.0, 3.0, 0.0, infinity }, true },
        { "atan",
          atan_signal,
          { 0.0, 1.0, -1.0, infinity, -infinity },
          { 0.0, pi / 4, -pi / 4, pi / 2, -pi / 2 },
          false },
        { "reciprocal",
          reciprocal_signal,
          { 4.0, -0.5, 0.0, -0.0, notANumber, infinity },
          { 0.25, -2.0, 0.0, 0.0, notANumber, 0.0 },
          true },
        { "clear_nonfinite",
          clear_nonfinite_signal,
          { 8.9e307, -8.9e307, 9.0e307, -9.0e307, infinity, -infinity, notANumber, -0.0, 1.0, std::ldexp (1.0, 1023),
            std::nextafter (std::ldexp (1.0, 1023), 0.0) },
          { 8.9e307, -8.9e307, 0.0, 0.0, 0.0, 0.0, 0.0, -0.0, 1.0, 0.0, std::nextafter (std::ldexp (1.0, 1023), 0.0) },
          true },
        { "clip_0_1",
          clip_0_1_signal,
          { -0.5, 0.25, 7.0, notANumber, -0.0 },
          { 0.0, 0.25, 1.0, notANumber, -0.0 },
          true },
        { "clip_0_0p99", clip_0_0p99_signal, { -1.0, 0.5, 1.0 }, { 0.0, 0.5, 0.99 }, true },
        { "clip_0_1p13", clip_0_1p13_signal, { -1.0, 1.0, 2.0 }, { 0.0, 1.0, 1.13 }, true },
        { "clip_0_2", clip_0_2_signal, { -1.0, 1.5, 2.5, infinity }, { 0.0, 1.5, 2.0, 2.0 }, true },
        { "clip_0p001_20000",
          clip_0p001_20000_signal,
          { 0.0, 440.0, 1e6, -infinity },
          { 0.001, 440.0, 20000.0, 0.001 },
          true },
        { "clip_0p01_19", clip_0p01_19_signal, { 0.0, 5.0, 20.0 }, { 0.01, 5.0, 19.0 }, true },
        { "clip_0p1_1", clip_0p1_1_signal, { 0.0, 0.5, 1.5 }, { 0.1, 0.5, 1.0 }, true },
        { "clip_0p2_3500", clip_0p2_3500_signal, { 0.1, 100.0, 4000.0 }, { 0.2, 100.0, 3500.0 }, true },
        { "clip_1_20000", clip_1_20000_signal, { 0.5, 1000.0, 30000.0 }, { 1.0, 1000.0, 20000.0 }, true },
        { "clip_20_13000",
          clip_20_13000_signal,
          { 10.0, 440.0, 15000.0, notANumber },
          { 20.0, 440.0, 13000.0, notANumber },
          true },
        { "clip_20_20000", clip_20_20000_signal, { -5.0, 20.0, 20001.0 }, { 20.0, 20.0, 20000.0 }, true },
    };
    for (const auto& c : cases)
    {
        // The whole row goes through in one call, so a special value sits next to ordinary ones in
        // the same block and must not disturb its neighbours.
        const std::vector<double> out = runUnary (c.operation, c.x);
        for (size_t i = 0; i < c.x.size(); ++i)
        {
            // EXPECT_DOUBLE_EQ fails for NaN against NaN and accepts the largest finite double for
            // infinity, since it allows 4 ulps. Expected values of those two kinds therefore go to
            // sameValue even in a row that is not exact.
            if (c.exact || std::isnan (c.expected[i]) || std::isinf (c.expected[i]))
                EXPECT_TRUE (sameValue (out[i], c.expected[i], c.exact)) << c.name << " of " << c.x[i];
            else
                EXPECT_DOUBLE_EQ (out[i], c.expected[i]) << c.name << " of " << c.x[i];
        }
    }
}

TEST (SignalArithmetic, TwoAndThreeInputOperationsByHand)
{
    // The arithmetic calls below pass n = 3 and so stop before the NaN entries; only the max call
    // runs over all five. The last two entries of c just keep the lengths equal.
    const std::vector<double> a = { 1.0, -2.0, 0.5, notANumber, 3.0 };
    const std::vector<double> b = { 2.0, 5.0, -0.5, 1.0, notANumber };
    const std::vector<double> c = { 4.0, 1.0, 0.25, 0.0, 0.0 };
    std::vector<double> out (5);

    // The values are small sums of powers of two, so each result is exact and can be compared with
    // EXPECT_EQ. The first sample is 1 + 2 = 3 and the third 0.5 - 0.5 = 0.
    add_signals (a.data(), b.data(), out.data(), 3);
    EXPECT_EQ (out[0], 3.0);
    EXPECT_EQ (out[1], 3.0);
    EXPECT_EQ (out[2], 0.0);

    add3_signals (a.data(), b.data(), c.data(), out.data(), 3);
    EXPECT_EQ (out[0], 7.0);
    EXPECT_EQ (out[1], 4.0);
    EXPECT_EQ (out[2], 0.25);
    // (a + b) + c, not a + (b + c): 1e16 + 1 is absorbed first, so the sum stays 1e16 - 1e16 = 0.
    const double big[] = { 1e16 }, one[] = { 1.0 }, minusBig[] = { -1e16 };
    add3_signals (big, one, minusBig, out.data(), 1);
    EXPECT_EQ (out[0], 0.0);

    // The second input is taken from the first: 1 - 2 = -1 and -2 - 5 = -7. Swapped inputs would
    // flip every sign here.
    subtract_signals (a.data(), b.data(), out.data(), 3);
    EXPECT_EQ (out[0], -1.0);
    EXPECT_EQ (out[1], -7.0);
    EXPECT_EQ (out[2], 1.0);

    multiply_signals (a.data(), b.data(), out.data(), 3);
    EXPECT_EQ (out[0], 2.0);
    EXPECT_EQ (out[1], -10.0);
    EXPECT_EQ (out[2], -0.25);

    // The two NaN rules fit the form b > a ? b : a: a comparison with NaN is false, so a is what
    // remains, be it the NaN itself (sample 3) or the number 3 (sample 4). Swapping the inputs
    // would therefore change the result, unlike for a mathematical maximum.
    max_signals (a.data(), b.data(), out.data(), 5);
    EXPECT_EQ (out[0], 2.0);
    EXPECT_EQ (out[1], 5.0);
    EXPECT_EQ (out[2], 0.5);
    EXPECT_TRUE (std::isnan (out[3])); // a NaN in a passes
    EXPECT_EQ (out[4], 3.0);           // a NaN in b gives a
}

TEST (SignalArithmetic, CrossfadesAndRanges)
{
    // The three arrays are read in different roles by the calls below. t holds both ends of the
    // range, its middle and one value beyond it, and the products are all exact, so whole vectors
    // can be compared with ==.
    const std::vector<double> a = { 0.0, 10.0, 0.0, 2.0 };
    const std::vector<double> b = { 1.0, 20.0, 1.0, 4.0 };
    const std::vector<double> t = { 2.0, 0.5, 0.0, 1.0 };
    std::vector<double> out (4);

    mix_signals (a.data(), b.data(), t.data(), out.data(), 4);
    EXPECT_EQ (out, (std::vector<double>{ 2.0, 15.0, 0.0, 4.0 })); // t = 2 extrapolates

    // The fixed start value replaces the first array. Sample 0 is (0 - 10) x 2 + 10 = -10, beyond
    // the start on the far side from a; sample 1 stays at 10 for any finite t because a equals the
    // start value.
    mix_toward_signal (10.0, a.data(), t.data(), out.data(), 4); // (a - 10) t + 10
    EXPECT_EQ (out, (std::vector<double>{ -10.0, 10.0, 10.0, 2.0 }));

    // Nothing clamps t: t = 2 gives 80 x 2 + 20 = 180, well above the upper end of 100. A caller
    // that needs the range kept has to clip t beforehand.
    map01_signal (20.0, 100.0, t.data(), out.data(), 4); // 80 t + 20
    EXPECT_EQ (out, (std::vector<double>{ 180.0, 60.0, 20.0, 100.0 }));

    // The formula is that of mix_signals, hence the same expected values, but t comes first in the
    // argument list instead of last. Mixing up the two orders would still compile.
    scale01_to_range_signal (t.data(), a.data(), b.data(), out.data(), 4); // (b - a) t + a
    EXPECT_EQ (out, (std::vector<double>{ 2.0, 15.0, 0.0, 4.0 }));

    gain_signal (b.data(), -0.5, out.data(), 4);
    EXPECT_EQ (out, (std::vector<double>{ -0.5, -10.0, -0.5, -2.0 }));
}

TEST (SignalArithmetic, RateConversions)
{
    // The fourth entry, -0.0, matters only to samplerate_over_signal; the first call stops at n =
    // 3.
    const std::vector<double> x = { 10.0, 0.0, 100.0, -0.0 };
    std::vector<double> out (4);

    // 10 ms at 48000 Hz is 10 x 48000 x 0.001 = 480. The factor 0.001 has no exact double, so the
    // nonzero results are allowed a few ulps.
    ms_to_samples_signal (x.data(), 48000.0, out.data(), 3);
    EXPECT_DOUBLE_EQ (out[0], 480.0);
    EXPECT_EQ (out[1], 0.0);
    EXPECT_DOUBLE_EQ (out[2], 4800.0);

    // 17 ms at 44100 Hz: (17 x 44100) x 0.001 = 749700 x 0.001.
    ms_to_samples_fill (17.0, 44100.0, out.data(), 4);
    // Equality can be demanded because 17 x 44100 is an exact integer, which leaves a single
    // rounding, in the product with 0.001. Multiplying by 0.001 earlier would round twice and
    // could differ in the last bit. All four samples are checked, since the time is one number and
    // the call must fill the block with it.
    for (double v : out)
        EXPECT_EQ (v, 749700.0 * 0.001);

    // Each sample is rate / x: 48000 / 10 = 4800. A zero gives an infinity with the sign of that
    // zero, where reciprocal_signal gives 0, so x has to be kept away from 0 by the caller if a
    // finite result is needed.
    samplerate_over_signal (x.data(), 48000.0, out.data(), 4);
    EXPECT_EQ (out[0], 4800.0);
    EXPECT_EQ (out[1], infinity); // no guard
    EXPECT_EQ (out[2], 480.0);
    EXPECT_EQ (out[3], -infinity);
}

TEST (SignalArithmetic, TriangleWrapsThePhaseAndClipsThePeak)
{
    // The phase is first brought into [0, 1) and the peak clipped to [0, 1]. Below the peak w the
    // value is p / w, from there on 1 - (p - w) / (1 - w). The last row: 3.5 wraps to 0.5, and 1 -
    // 0.25 / 0.75 = 2 / 3.
    const struct
    {
        double phase, peak, expected;
    } cases[] = {
        { 0.25, 0.5, 0.5 },   // rising side
        { -0.25, 0.5, 0.5 },  // wrapped to 0.75, falling side
        { 0.0, 0.0, 1.0 },    // peak at 0: a falling ramp that starts at 1
        { 0.5, 0.0, 0.5 },    //
        { 0.3, 1.0, 0.3 },    // peak at 1: a rising ramp
        { 0.3, 2.0, 0.3 },    // peak clipped to 1
        { 0.75, -1.0, 0.25 }, // peak clipped to 0
        { 0.5, 0.5, 1.0 },    // the peak itself
        { 0.1, 0.4, 0.25 },   //
        { 0.7, 0.4, 0.5 },    // 1 - 0.3 / 0.6
        { 1.25, 0.5, 0.5 },   // wrapped to 0.25
        { 1.0, 0.5, 0.0 },    // wrapped to 0
        { -1.0, 0.5, 0.0 },   // whole part -2: 1.0, then one more wrap to 0
        { 3.5, 0.25, 2.0 / 3.0 },
    };
    for (const auto& c : cases)
    {
        // The start value lies outside the range 0 to 1 of the expected results, so a call that
        // writes nothing fails every row.
        double out = -1.0;
        triangle_signal (&c.phase, &c.peak, &out, 1);
        EXPECT_DOUBLE_EQ (out, c.expected) << "phase " << c.phase << ", peak " << c.peak;
    }

    // A NaN in either input must reach the output. It compares false with everything, so neither
    // the wrap nor the choice of side may turn it into an ordinary number.
    const double nanPhase = notANumber, peak = 0.5, nanPeak = notANumber, phase = 0.25;
    double out = 0.0;
    triangle_signal (&nanPhase, &peak, &out, 1);
    EXPECT_TRUE (std::isnan (out));
    triangle_signal (&phase, &nanPeak, &out, 1);
    EXPECT_TRUE (std::isnan (out));

    // Far outside the 32-bit range the whole part saturates instead of being undefined: the
    // result is no triangle value any more, but it is finite.
    const double far = 1e12;
    // With a 32-bit whole part the wrap can take only about 2^31 off 1e12, so p stays close to
    // 1e12 and the falling side gives roughly -2e12. Finite is all that can be asked of it.
    triangle_signal (&far, &peak, &out, 1);
    EXPECT_TRUE (std::isfinite (out));
}

// The triangle's block form selects among parts it computes for every sample; this is the form
// that branches to one part, as the triangle was first written. Both give the same bits, on both
// paths, over phases in and far out of [0, 1) and peaks in and out of [0, 1].
namespace
{
// Reference for a single sample, in three steps: wrap the phase, clip the peak, return from one
// side. The block form must match it to the bit, so the order of its operations counts as much as
// its value; an algebraically equal rewrite could round differently.
double branchingTriangle (double phase, double peak)
{
    double p = phase;
    if (p < 0.0 || p >= 1.0)
    {
        // Truncation goes toward zero, so a negative phase needs one more taken off to act as a
        // floor: -0.25 truncates to 0, whole becomes -1 and p becomes 0.75. The subtraction is
        // done in 64 bits because the lowest 32-bit value minus 1 would overflow an int.
        const int64_t whole = int64_t (Element::truncateToInt32 (p)) - (p < 0.0 ? 1 : 0);
        p -= double (whole);
        // Negative phases can land on exactly 1 after the step above. -1.0 has whole = -2 and
        // gives 1.0, and -1e-300 + 1 rounds to 1.0; both must end at 0 to stay inside [0, 1).
        if (p >= 1.0)
            p -= 1.0;
    }
    // After the clip a wrapped phase p in [0, 1) makes the first division harmless: w > p means w
    // > 0. A peak of 0 never takes that side then, and the triangle is a pure fall from 1.
    const double w = Element::clip (peak, 0.0, 1.0);
    if (w > p)
        return p / w;
    // For p in [0, 1) a peak of 1 has already returned p / 1 above. This line is reached when p is
    // NaN or still 1 or more after a wrap that could not remove all of the phase, and it keeps the
    // last line from dividing by 1 - w = 0.
    if (w == 1.0)
        return p;
    // At p = w this gives exactly 1, the peak. A NaN peak fails both comparisons above and comes
    // out here as NaN.
    return 1.0 - (p - w) / (1.0 - w);
}
} // namespace

TEST (SignalArithmetic, TriangleGivesTheBitsOfItsBranchingForm)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The values sit on the borders of the wrap. 2147483647.5 still truncates to the largest
    // 32-bit integer, 2147483648.0 is the first value past it, and -2147483648.5 does the same
    // check at the lower end. 7.75 and -7.75 are ordinary wraps, to 0.75 and 0.25.
    const std::vector<double> phases = { 0.0,           -0.0,       0.25, 0.5,     0.999999999999, 1.0,
                                         1.25,          -0.25,      -1.0, -1e-300, 2147483647.5,   2147483648.0,
                                         -2147483648.5, 3e9,        -3e9, 1e300,   -1e300,         inf,
                                         -inf,          notANumber, 7.75, -7.75,   1e-320 };
    const std::vector<double> peaks = { 0.0, -0.0, 0.25, 0.5, 0.999, 1.0, 1.5, -0.5, inf, -inf, notANumber };
    // Filled in step, one phase and one peak per sample. The loops below pair each phase with each
    // peak, 23 x 11 = 253 samples, so that edge cases of both inputs meet, and the spread then
    // adds 2000 more.
    std::vector<double> phase, peak;
    for (double p : phases)
        for (double w : peaks)
        {
            phase.push_back (p);
            peak.push_back (w);
        }
    // The products modulo 4001 and 1201 scatter the values in a fixed order, so a failure repeats.
    // Phases run within about -5.04 to 5.04 and peaks from -0.1 to 1.1. The remainder is cast to
    // int64_t before the offset comes off, because in size_t a small remainder minus 2000 would
    // wrap to a huge number.
    for (size_t k = 0; k < 2000; ++k)
    {
        // A spread of ordinary values too: phases over a few periods either side, peaks around [0, 1].
        phase.push_back (double (int64_t (k * 7919 % 4001) - 2000) / 397.0);
        peak.push_back (double (int64_t (k * 104729 % 1201) - 100) / 1000.0);
    }
    for (const auto path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
    {
        // A named object, so that the chosen path holds through the call of triangle_signal below.
        // A temporary would be destroyed at the end of its own statement, before the call.
        const BlockMath::ScopedPath scopedPath (path);
        std::vector<double> out (phase.size());
        // All pairs go through in one block, so edge values share vector lanes with ordinary ones.
        // A selection that leaks from one lane into another would show.
        triangle_signal (phase.data(), peak.data(), out.data(), out.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (valueBits (out[i]), valueBits (branchingTriangle (phase[i], peak[i])))
                << "phase " << phase[i] << ", peak " << peak[i] << ", path " << int (path);
    }
}

// Every operation, once with a separate output and once with each input array as the output:
// the same bits. The inputs mix ordinary values with zeros of both signs, NaN and infinities.
TEST (SignalArithmetic, InPlaceGivesTheSameBitsAsSeparateOutput)
{
    // Each entry applies an operation to arrays[0 .. k - 1] and writes `out`.
    struct Operation
    {
        const char* name;
        // How many arrays run reads, counted from x[0]. It also bounds the slots that are tried as
        // the output, so a number too small would leave an overlap untested.
        int inputs;
        OnArrays run;
    };

    // Operations with scalar parameters are wrapped in lambdas that fix those values, which leaves
    // only arrays to vary. ms_to_samples_fill is absent because it takes a single number and has
    // no input array to write over.
    const std::vector<Operation> operations = {
        { "copy", 1, one (copy_signal) },
        { "add", 2, two (add_signals) },
        { "add3", 3, three (add3_signals) },
        { "subtract", 2, two (subtract_signals) },
        { "multiply", 2, two (multiply_signals) },
        { "max", 2, two (max_signals) },
        { "mix", 3, three (mix_signals) },
        { "mix_toward", 2,
          [] (const Arrays& x, double* out, uint64_t n)
          { mix_toward_signal (0.3, x[0].data(), x[1].data(), out, n); } },
        { "map01", 1,
          [] (const Arrays& x, double* out, uint64_t n) { map01_signal (-2.0, 7.0, x[0].data(), out, n); } },
        { "scale01_to_range", 3, three (scale01_to_range_signal) },
        { "gain", 1, [] (const Arrays& x, double* out, uint64_t n) { gain_signal (x[0].data(), 1.7, out, n); } },
        { "times_0p01", 1, one (times_0p01_signal) },
        { "times_0p33", 1, one (times_0p33_signal) },
        { "times_0p35", 1, one (times_0p35_signal) },
        { "times_0p5", 1, one (times_0p5_signal) },
        { "times_0p6", 1, one (times_0p6_signal) },
        { "times_0p75", 1, one (times_0p75_signal) },
        { "times_0p9", 1, one (times_0p9_signal) },
        { "times_1p03", 1, one (times_1p03_signal) },
        { "times_1p08", 1, one (times_1p08_signal) },
        { "times_3p5", 1, one (times_3p5_signal) },
        { "times_4", 1, one (times_4_signal) },
        { "negate", 1, one (negate_signal) },
        { "plus_0p7", 1, one (plus_0p7_signal) },
        { "plus_1", 1, one (plus_1_signal) },
        { "one_minus", 1, one (one_minus_signal) },
        { "abs", 1, one (abs_signal) },
        { "atan", 1, one (atan_signal) },
        { "reciprocal", 1, one (reciprocal_signal) },
        { "samplerate_over", 1,
          [] (const Arrays& x, double* out, uint64_t n) { samplerate_over_signal (x[0].data(), 44100.0, out, n); } },
        { "ms_to_samples", 1,
          [] (const Arrays& x, double* out, uint64_t n) { ms_to_samples_signal (x[0].data(), 44100.0, out, n); } },
        { "clear_nonfinite", 1, one (clear_nonfinite_signal) },
        { "clip_0_1", 1, one (clip_0_1_signal) },
        { "clip_0_0p99", 1, one (clip_0_0p99_signal) },
        { "clip_0_1p13", 1, one (clip_0_1p13_signal) },
        { "clip_0_2", 1, one (clip_0_2_signal) },
        { "clip_0p001_20000", 1, one (clip_0p001_20000_signal) },
        { "clip_0p01_19", 1, one (clip_0p01_19_signal) },
        { "clip_0p1_1", 1, one (clip_0p1_1_signal) },
        { "clip_0p2_3500", 1, one (clip_0p2_3500_signal) },
        { "clip_1_20000", 1, one (clip_1_20000_signal) },
        { "clip_20_13000", 1, one (clip_20_13000_signal) },
        { "clip_20_20000", 1, one (clip_20_20000_signal) },
        { "triangle", 2, two (triangle_signal) },
    };

    // 37 samples: an odd length, so vectorised loops also run their scalar tail.
    const uint64_t n = 37;
    Arrays inputs (3, std::vector<double> (n));
    const double specials[] = { 0.0, -0.0, notANumber, infinity, -infinity, 1e308, -3.75, 0.5 };
    // The steps 5, 7 and 3 and the offsets 0, 3 and 5 put special values at different places in
    // the three arrays, so they meet ordinary values as well as each other. At i = 0 all three are
    // special: 0.0, infinity and 1e308. At i = 15 the first is infinity, the third NaN and the
    // second an ordinary cosine.
    for (uint64_t i = 0; i < n; ++i)
    {
        inputs[0][i] = i % 5 == 0 ? specials[(i / 5) % 8] : std::sin (double (i) * 1.3) * 900.0;
        inputs[1][i] = i % 7 == 0 ? specials[(i / 7 + 3) % 8] : std::cos (double (i) * 0.7) * 2.0;
        inputs[2][i] = i % 3 == 0 ? specials[(i / 3 + 5) % 8] : double (i) / 10.0 - 1.5;
    }

    for (const auto& operation : operations)
    {
        // The reference result, made once per operation from inputs that stay unchanged. Each
        // overlapping run below is compared with it.
        std::vector<double> separate (n, 99.0);
        operation.run (inputs, separate.data(), n);
        for (int slot = 0; slot < operation.inputs; ++slot)
        {
            // A fresh copy for each slot, because the run overwrites one of its own inputs and
            // would spoil the next round. The output starts exactly at the input's first sample;
            // outputs shifted against an input are not covered.
            Arrays aliased = inputs;
            operation.run (aliased, aliased[size_t (slot)].data(), n);
            for (uint64_t i = 0; i < n; ++i)
                ASSERT_EQ (bitsOf (aliased[size_t (slot)][i]), bitsOf (separate[i]))
                    << operation.name << ", output over input " << slot << ", sample " << i;
        }

        // n = 0 writes nothing.
        std::vector<double> untouched (n, 99.0);
        // The data pointers are valid here, so this checks only the count: a loop that handles its
        // first sample or vector before testing n would change the 99s.
        operation.run (inputs, untouched.data(), 0);
        EXPECT_EQ (untouched, std::vector<double> (n, 99.0)) << operation.name;
    }
}

// Where every input holds one value over the block, the step sequence runs the operation once
// and fills the block with it: every operation's block form over held inputs must give that
// value's bits in every sample, on both paths, for ordinary and edge values.
TEST (SignalArithmetic, HeldInputsGiveTheElementFormsBits)
{
    // Pairs the block form of an operation with its form for one sample. Both must carry the same
    // fixed parameters, since the test takes the result of element as the truth for run.
    struct Operation
    {
        const char* name;
        int inputs;
        OnArrays run;
        // Takes three values whatever the operation uses, so that one loop can call them all; the
        // surplus ones are ignored.
        std::function<double (double, double, double)> element;
    };
    using Element1 = double (*) (double);
    // Pads a function of one value to the common three-argument shape. The typed pointer parameter
    // fixes the expected signature, and the inner lambda keeps its own copy of the pointer.
    auto e1 = [] (Element1 f) { return [f] (double u, double, double) { return f (u); }; };
    using Element2 = double (*) (double, double);
    auto e2 = [] (Element2 f) { return [f] (double u, double v, double) { return f (u, v); }; };
    using Element3 = double (*) (double, double, double);
    auto e3 = [] (Element3 f) { return [f] (double u, double v, double w) { return f (u, v, w); }; };

    // Every fixed number appears twice in a row, as in 0.3 for mix_toward or 44100.0 for the rate
    // conversions, and both places have to change together. ms_to_samples_fill can join this table
    // because held inputs make x[0][0] stand for the whole array; its partner is the element form
    // of ms_to_samples_signal.
    const std::vector<Operation> operations = {
        { "copy", 1, one (copy_signal), e1 (Element::copy_signal) },
        { "add", 2, two (add_signals), e2 (Element::add_signals) },
        { "add3", 3, three (add3_signals), e3 (Element::add3_signals) },
        { "subtract", 2, two (subtract_signals), e2 (Element::subtract_signals) },
        { "multiply", 2, two (multiply_signals), e2 (Element::multiply_signals) },
        { "max", 2, two (max_signals), e2 (Element::max_signals) },
        { "mix", 3, three (mix_signals), e3 (Element::mix_signals) },
        { "mix_toward", 2,
          [] (const Arrays& x, double* out, uint64_t n) { mix_toward_signal (0.3, x[0].data(), x[1].data(), out, n); },
          [] (double u, double v, double) { return Element::mix_toward_signal (0.3, u, v); } },
        { "map01", 1, [] (const Arrays& x, double* out, uint64_t n) { map01_signal (-2.0, 7.0, x[0].data(), out, n); },
          [] (double u, double, double) { return Element::map01_signal (-2.0, 7.0, u); } },
        { "scale01_to_range", 3, three (scale01_to_range_signal), e3 (Element::scale01_to_range_signal) },
        { "gain", 1, [] (const Arrays& x, double* out, uint64_t n) { gain_signal (x[0].data(), 1.7, out, n); },
          [] (double u, double, double) { return Element::gain_signal (u, 1.7); } },
        { "times_0p01", 1, one (times_0p01_signal), e1 (Element::times_0p01_signal) },
        { "times_0p33", 1, one (times_0p33_signal), e1 (Element::times_0p33_signal) },
        { "times_0p35", 1, one (times_0p35_signal), e1 (Element::times_0p35_signal) },
        { "times_0p5", 1, one (times_0p5_signal), e1 (Element::times_0p5_signal) },
        { "times_0p6", 1, one (times_0p6_signal), e1 (Element::times_0p6_signal) },
        { "times_0p75", 1, one (times_0p75_signal), e1 (Element::times_0p75_signal) },
        { "times_0p9", 1, one (times_0p9_signal), e1 (Element::times_0p9_signal) },
        { "times_1p03", 1, one (times_1p03_signal), e1 (Element::times_1p03_signal) },
        { "times_1p08", 1, one (times_1p08_signal), e1 (Element::times_1p08_signal) },
        { "times_3p5", 1, one (times_3p5_signal), e1 (Element::times_3p5_signal) },
        { "times_4", 1, one (times_4_signal), e1 (Element::times_4_signal) },
        { "negate", 1, one (negate_signal), e1 (Element::negate_signal) },
        { "plus_0p7", 1, one (plus_0p7_signal), e1 (Element::plus_0p7_signal) },
        { "plus_1", 1, one (plus_1_signal), e1 (Element::plus_1_signal) },
        { "one_minus", 1, one (one_minus_signal), e1 (Element::one_minus_signal) },
        { "abs", 1, one (abs_signal), e1 (Element::abs_signal) },
        { "atan", 1, one (atan_signal), e1 (Element::atan_signal) },
        { "reciprocal", 1, one (reciprocal_signal), e1 (Element::reciprocal_signal) },
        { "samplerate_over", 1,
          [] (const Arrays& x, double* out, uint64_t n) { samplerate_over_signal (x[0].data(), 44100.0, out, n); },
          [] (double u, double, double) { return Element::samplerate_over_signal (u, 44100.0); } },
        { "ms_to_samples", 1,
          [] (const Arrays& x, double* out, uint64_t n) { ms_to_samples_signal (x[0].data(), 44100.0, out, n); },
          [] (double u, double, double) { return Element::ms_to_samples_signal (u, 44100.0); } },
        { "ms_to_samples_fill", 1,
          [] (const Arrays& x, double* out, uint64_t n) { ms_to_samples_fill (x[0][0], 44100.0, out, n); },
          [] (double u, double, double) { return Element::ms_to_samples_signal (u, 44100.0); } },
        { "clear_nonfinite", 1, one (clear_nonfinite_signal), e1 (Element::clear_nonfinite_signal) },
        { "clip_0_1", 1, one (clip_0_1_signal), e1 (Element::clip_0_1_signal) },
        { "clip_0_0p99", 1, one (clip_0_0p99_signal), e1 (Element::clip_0_0p99_signal) },
        { "clip_0_1p13", 1, one (clip_0_1p13_signal), e1 (Element::clip_0_1p13_signal) },
        { "clip_0_2", 1, one (clip_0_2_signal), e1 (Element::clip_0_2_signal) },
        { "clip_0p001_20000", 1, one (clip_0p001_20000_signal), e1 (Element::clip_0p001_20000_signal) },
        { "clip_0p01_19", 1, one (clip_0p01_19_signal), e1 (Element::clip_0p01_19_signal) },
        { "clip_0p1_1", 1, one (clip_0p1_1_signal), e1 (Element::clip_0p1_1_signal) },
        { "clip_0p2_3500", 1, one (clip_0p2_3500_signal), e1 (Element::clip_0p2_3500_signal) },
        { "clip_1_20000", 1, one (clip_1_20000_signal), e1 (Element::clip_1_20000_signal) },
        { "clip_20_13000", 1, one (clip_20_13000_signal), e1 (Element::clip_20_13000_signal) },
        { "clip_20_20000", 1, one (clip_20_20000_signal), e1 (Element::clip_20_20000_signal) },
        { "triangle", 2, two (triangle_signal), e2 (Element::triangle_signal) },
    };

    // The first entry has a second role: inputs that an operation does not take are held at
    // values[0] by the test in the inner loop.
    const double values[] = { 0.0, -0.0, notANumber, infinity, -infinity, 1e308, -3.75,
                              0.5, 0.25, 1.0,        1.2,      -0.7,      5e4,   1e-310 };
    // 37 samples: an odd length, so vectorised loops also run their scalar tail.
    const uint64_t n = 37;
    for (const auto path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
    {
        const BlockMath::ScopedPath scopedPath (path);
        // Three-input operations run for all 14 x 14 x 14 = 2744 combinations. For fewer inputs
        // the surplus loops are cut down to values equal to 0.0; -0.0 compares equal too, so each
        // combination is repeated with that zero, which changes nothing as the operation does not
        // read it.
        for (const auto& operation : operations)
            for (double u : values)
                for (double v : values)
                    for (double w : values)
                    {
                        // Only the inputs the operation takes vary.
                        if ((operation.inputs < 2 && v != values[0]) || (operation.inputs < 3 && w != values[0]))
                            continue;
                        // All three arrays are built even for operations that read fewer, so that
                        // run can index the list in the same way for each row.
                        const Arrays held = { std::vector<double> (n, u), std::vector<double> (n, v),
                                              std::vector<double> (n, w) };
                        std::vector<double> out (n, 99.0);
                        operation.run (held, out.data(), n);
                        // One result stands for the whole block. Comparing each sample with it
                        // covers the vector body and the scalar tail alike, so a tail that rounds
                        // differently or treats NaN or -0 in another way fails at its sample
                        // number.
                        const double expected = operation.element (u, v, w);
                        for (uint64_t i = 0; i < n; ++i)
                            ASSERT_EQ (bitsOf (out[i]), bitsOf (expected))
                                << operation.name << " (" << u << ", " << v << ", " << w << "), sample " << i
                                << ", path " << int (path);
                    }
    }
}
