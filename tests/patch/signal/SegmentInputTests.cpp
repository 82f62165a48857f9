// Segment inputs of the line and curve ramps as the control graph drives them: queue contents
// at a known block start and offset, default time and curve, the curve shape over the whole
// range of curves, lists that are not finite, and scaleSegmentTimes. The shape is checked
// against its closed form (exp(k / (m d)) - 1) / (exp(1 / m) - 1) with
// m = sign x 5 (exp((1 - |c|) 100/23) - 1) / (exp(100/23) - 1), computed here.

#include "patch/FakeEngine.h"
#include "patch/signal/PatchObjects.h"
#include "runtime/CountingPlatform.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Runtime;
using VeltroTest::listOf;

namespace
{

double shapeNumber (double curve)
{
    const double sign = curve >= 0.0 ? 1.0 : -1.0;
    return sign * 5.0 * std::expm1 ((1.0 - std::fabs (curve)) * 100.0 / 23.0) / std::expm1 (100.0 / 23.0);
}

using VeltroTest::items;

class SegmentInputTest : public ::testing::Test
{
protected:
    // n samples of a ramp from sample `counter` on, in blocks of 64.
    std::vector<double> render (CurveRamp& ramp, int64_t n)
    {
        std::vector<double> out (size_t (n), 0.0);
        for (int64_t done = 0; done < n; done += 64)
        {
            const int64_t block = std::min<int64_t> (64, n - done);
            ramp.perform (out.data() + done, uint64_t (block), counter, 64, rate, 0.0, nullptr, nullptr);
            counter += block;
        }
        return out;
    }

    RuntimeTest::ScopedCountingPlatform platform;
    double rate = 48000.0;
    int64_t counter = 0;
};
} // namespace

TEST_F (SegmentInputTest, CurveQueueAtAKnownBlockStartAndOffset)
{
    const double u = 1.0 / std::expm1 (0.2); // m = 5 for curve 0
    const struct
    {
        const char* name;
        int64_t blockStart, offset;
        std::vector<double> values;
        std::vector<double> expected;
    } cases[] = {
        { "offset 100: a hold up to the event", 4800, 100, { 1, 10, 0 }, { 0, 4900, 0, 0, 1, 5380, u, 1.0 / 2400 } },
        { "offset 0: no hold", 4800, 0, { 1, 10, 0 }, { 1, 5280, u, 1.0 / 2400 } },
        { "time 0 and negative times are one sample", 0, 0, { 1, 0, 0, 2, -5, 0 }, { 1, 1, u, 0.2, 2, 2, u, 0.2 } },
    };
    for (const auto& c : cases)
    {
        CurveRamp ramp (1);
        ramp.assignDefaults();
        listbase<double> values;
        for (double v : c.values)
            values.push (v);
        ramp.setSegments (values, c.blockStart, c.offset, rate);
        const std::vector<double> queue = items (ramp.segments);
        ASSERT_EQ (queue.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < queue.size(); ++i)
            EXPECT_NEAR (queue[i], c.expected[i], 1e-12 * std::fabs (c.expected[i]) + 1e-15) << c.name << " " << i;
    }
}

TEST_F (SegmentInputTest, MissingTimesAndCurvesTakeTheDefaults)
{
    // Default time 10 ms: one value is a segment, not a jump; default curve 0.5 and 0.9.
    const struct
    {
        std::vector<double> values;
        double defaultTime, defaultCurve;
        double m;
    } cases[] = {
        { { 1 }, 10, 0.5, shapeNumber (0.5) },
        { { 1, 10 }, 0, 0.9, shapeNumber (0.9) },
        { { 1, 10 }, 0, -0.5, shapeNumber (-0.5) },
    };
    for (const auto& c : cases)
    {
        CurveRamp ramp (1);
        ramp.assignDefaults();
        ramp.defaultTime = c.defaultTime;
        ramp.defaultCurve = c.defaultCurve;
        listbase<double> values;
        for (double v : c.values)
            values.push (v);
        ramp.setSegments (values, 0, 0, rate);
        ASSERT_EQ (ramp.segments.length, 4u);
        EXPECT_EQ (ramp.segments.items[1], 480.0);
        EXPECT_NEAR (1.0 / (ramp.segments.items[3] * 480.0), c.m, 1e-12);
        EXPECT_NEAR (ramp.segments.items[2], 1.0 / std::expm1 (1.0 / c.m), 1e-9);
    }
    EXPECT_NEAR (shapeNumber (0.5), 0.5106, 1e-4);
    EXPECT_NEAR (shapeNumber (0.9), 0.0357, 1e-4);

    // The line input: with a default time one value is a segment too.
    LineRamp line (1, 0.0);
    line.assignDefaults();
    line.defaultTime = 10.0;
    line.setSegments (listOf ({ 0.5 }), 0, 0, rate);
    EXPECT_EQ (items (line.segments), (std::vector<double>{ 0.5, 0.5 / 480.0, 480.0 }));
    EXPECT_EQ (line.currentValue, 0.0);
}

TEST_F (SegmentInputTest, TheRampClearsItsDefaultTimeWhenItsQueueRunsEmpty)
{
    CurveRamp ramp (1);
    ramp.assignDefaults();
    ramp.defaultTime = 1.0;
    ramp.setSegments (listOf ({ 1.0 }), 0, 0, rate); // 48 samples
    render (ramp, 40);
    EXPECT_EQ (ramp.defaultTime, 1.0);
    render (ramp, 20);
    EXPECT_EQ (ramp.defaultTime, 0.0);
    EXPECT_EQ (ramp.currentValue, 1.0);
}

TEST_F (SegmentInputTest, CurvesFollowTheirShape)
{
    const int64_t d = 480; // 10 ms
    for (double curve : { 0.0, 0.5, -0.5, 0.9, -0.9 })
    {
        counter = 0;
        CurveRamp ramp (1);
        ramp.assignDefaults();
        ramp.setSegments (listOf ({ 1.0, 10.0, curve }), 0, 0, rate);
        const std::vector<double> out = render (ramp, d + 8);
        const double m = shapeNumber (curve);
        for (int64_t k = 0; k < d; k += 37)
            EXPECT_NEAR (out[size_t (k)], std::expm1 (double (k) / (m * double (d))) / std::expm1 (1.0 / m), 1e-9)
                << curve << " at " << k;
        EXPECT_EQ (out[size_t (d)], 1.0) << curve;
    }
}

TEST_F (SegmentInputTest, CurvesAtTheEndsOfTheRangeAreFinite)
{
    // -1: the start value for the first sample, the target from the second (the limit of the
    // shape as the curve goes to -1).
    {
        CurveRamp ramp (1);
        ramp.assignDefaults();
        ramp.currentValue = 0.25;
        ramp.setSegments (listOf ({ 1.0, 10.0, -1.0 }), 0, 0, rate);
        const std::vector<double> out = render (ramp, 500);
        EXPECT_EQ (out[0], 0.25);
        for (size_t k = 1; k < out.size(); ++k)
            ASSERT_EQ (out[k], 1.0) << k;
    }
    // +1 and curves close to it: a rise held back to the segment's end, finite, monotone,
    // reaching the target at the end sample.
    for (double curve : { 1.0, 0.9999, 0.999, 0.996 })
    {
        counter = 0;
        CurveRamp ramp (1);
        ramp.assignDefaults();
        ramp.setSegments (listOf ({ 1.0, 22.0, curve }), 0, 0, rate); // 1056 samples
        const std::vector<double> out = render (ramp, 1100);
        for (size_t k = 0; k < out.size(); ++k)
        {
            ASSERT_TRUE (std::isfinite (out[k])) << curve << " at " << k;
            ASSERT_GE (out[k], 0.0) << curve << " at " << k;
            ASSERT_LE (out[k], 1.0) << curve << " at " << k;
            if (k > 0)
            {
                ASSERT_GE (out[k], out[k - 1]) << curve << " at " << k;
            }
        }
        EXPECT_LT (out[528], 1e-6) << curve << ": still at the start half way";
        EXPECT_EQ (out[1056], 1.0) << curve;
    }
}

// A patch's shared table of curve shapes gives every segment the bits that computing its
// shape gives: for curves it holds, curves whose slots it shares with others (the 2049 curves
// overfill it), the ends of the range, -0 next to 0, and each curve met twice.
TEST_F (SegmentInputTest, RememberedCurveShapesGiveTheBitsOfComputedOnes)
{
    std::vector<double> curves = { 0.0,     -0.0,   1.0,     -1.0,    0.9999,
                                   -0.9999, 1e-300, -1e-300, 0.00132, 0.0079200000000000381 };
    for (int step = -1024; step <= 1024; ++step)
        curves.push_back (step / 1024.0);
    CurveShapeMemo shapes;
    for (int round = 0; round < 2; ++round)
    {
        for (double curve : curves)
        {
            for (double timeMs : { 0.0, 7.5, 900.0 })
            {
                CurveRamp computed (1), remembered (1);
                computed.assignDefaults();
                remembered.assignDefaults();
                const auto values = listOf ({ 0.5, timeMs, curve, 1.0, timeMs * 2.0, -curve });
                computed.setSegments (values, 0, 0, rate);
                remembered.setSegments (values, 0, 0, rate, &shapes);
                const auto expected = items (computed.segments), actual = items (remembered.segments);
                ASSERT_EQ (expected.size(), actual.size());
                for (size_t k = 0; k < expected.size(); ++k)
                    ASSERT_EQ (bitsOfDouble (expected[k]), bitsOfDouble (actual[k]))
                        << "curve " << curve << ", " << timeMs << " ms, item " << k << ", round " << round;
            }
        }
    }
}

TEST_F (SegmentInputTest, EveryCurveInTheRangeGivesFiniteValues)
{
    const double lengthsMs[] = { 0.0, 0.01, 1.0, 22.0, 1000.0 };
    for (double timeMs : lengthsMs)
    {
        for (int step = -1024; step <= 1024; ++step)
        {
            const double curve = step / 1024.0;
            counter = 0;
            CurveRamp ramp (1);
            ramp.assignDefaults();
            ramp.currentValue = -2.0;
            ramp.setSegments (listOf ({ 3.0, timeMs, curve }), 0, 0, rate);
            for (double item : items (ramp.segments))
            {
                ASSERT_TRUE (std::isfinite (item)) << curve << ", " << timeMs << " ms";
            }
            const int64_t n = int64_t (timeMs * 48.0) + 4;
            const std::vector<double> out = render (ramp, std::min<int64_t> (n, 4096));
            for (double sample : out)
                ASSERT_TRUE (std::isfinite (sample)) << curve << ", " << timeMs << " ms";
        }
    }
}

TEST_F (SegmentInputTest, ListsWithItemsThatAreNotFiniteChangeNothing)
{
    const std::vector<std::vector<double>> lists = {
        { notANumber },        { 1, notANumber },    { 1, infinity, 0 },
        { 1, 10, notANumber }, { -infinity, 10, 0 }, { 1, 10, 0, 2, 5, infinity },
    };
    for (const auto& list : lists)
    {
        listbase<double> values;
        for (double v : list)
            values.push (v);

        CurveRamp curve (1);
        curve.assignDefaults();
        curve.currentValue = 0.5;
        curve.setSegments (listOf ({ 1.0, 10.0, 0.0 }), 0, 0, rate);
        const std::vector<double> before = items (curve.segments);
        curve.setSegments (values, 0, 100, rate);
        EXPECT_EQ (items (curve.segments), before);
        EXPECT_EQ (curve.currentValue, 0.5);

        LineRamp line (1, 0.5);
        line.assignDefaults();
        line.setSegments (listOf ({ 1.0, 10.0 }), 0, 0, rate);
        const std::vector<double> lineBefore = items (line.segments);
        line.setSegments (values, 0, 100, rate);
        EXPECT_EQ (items (line.segments), lineBefore);
        EXPECT_EQ (line.currentValue, 0.5);
    }
}

TEST_F (SegmentInputTest, ScaleSegmentTimes)
{
    EXPECT_EQ (items (scaleSegmentTimes (listOf ({ 1, 1, 0, 0, 22, 0 }), 1.1)),
               (std::vector<double>{ 1, 1 * 1.1, 0, 0, 22 * 1.1, 0 }));
    EXPECT_EQ (items (scaleSegmentTimes (listOf ({ 1, 2 }), 3)), (std::vector<double>{ 1, 6, 0 }));
    EXPECT_EQ (scaleSegmentTimes (listbase<double>(), 2).length, 0u);

    // Into a working list with room (as the note-on triggers use it, holding an older list):
    // the same items as into a fresh one, whole triples or not.
    for (const auto& values : { std::vector<double>{ 1, 1, 0, 0, 22, 0 }, std::vector<double>{ 0.5, 7.25, -0.3 },
                                std::vector<double>{ 1, 2 }, std::vector<double>{ 1, 2, 3, 4 }, std::vector<double>{} })
    {
        listbase<double> list;
        for (double v : values)
            list.push (v);
        listbase<double> roomy;
        roomy.reserve (32, false);
        for (int i = 0; i < 20; ++i)
            roomy.push (99.0);
        scaleSegmentTimes (list, 1.1, roomy);
        EXPECT_EQ (items (roomy), items (scaleSegmentTimes (list, 1.1))) << values.size() << " items";
    }
}

TEST_F (SegmentInputTest, EndNoticeAtTheNextBlocksStart)
{
    // blockSize x 1000 / rate: at 48000 Hz and 100 samples that is 2.0833333333333335 ms, where
    // (1000 / rate) x 100 would round to 2.083333333333333.
    VeltroTest::FakeEngine engine;
    for (bool curve : { false, true })
    {
        engine.clear();
        std::vector<double> out (100);
        if (curve)
        {
            CurveRamp ramp (7);
            ramp.assignDefaults();
            ramp.setSegments (listOf ({ 1.0, 0.5, 0.0 }), 0, 0, rate);
            ramp.perform (out.data(), 100, 0, 100, rate, 10.0, &engine, nullptr);
        }
        else
        {
            LineRamp ramp (7, 0.0);
            ramp.assignDefaults();
            ramp.setSegments (listOf ({ 1.0, 0.5 }), 0, 0, rate);
            ramp.perform (out.data(), 100, 0, 100, rate, 10.0, &engine, nullptr);
        }
        const auto notices = engine.callsOf (VeltroTest::EngineCall::clockWithValue);
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0].index, 7);
        EXPECT_EQ (notices[0].time, 10.0 + 100.0 * 1000.0 / 48000.0);
    }
}
