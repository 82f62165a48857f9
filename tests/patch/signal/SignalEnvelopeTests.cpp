// Line and curve segment envelopes: the segment inputs (queue building at the event's sample),
// the per-block performs (end rule, end notice, state across blocks) and the two together,
// also through the patch's named inputs.

#include "patch/FakeEngine.h"
#include "patch/PatchFixture.h"
#include "patch/signal/PatchObjects.h"
#include "patch/signal/SignalArithmetic.h"
#include "runtime/CountingPlatform.h"
#include "support/Bits.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::FakeEngine;
using VeltroTest::listOf;

namespace
{
constexpr ClockIndex lineClock = 4242;
constexpr ClockIndex curveClock = -77;

std::vector<double> itemsOf (const listbase<double>& list)
{
    return std::vector<double> (list.items, list.items + list.length);
}

// Runs envelopes block by block on a sample counter and a clock of their own, as the patch
// does: the counter and the time advance by each block's length.
class EnvelopeTest : public ::testing::Test
{
protected:
    template <typename Envelope>
    std::vector<double> render (Envelope& envelope, uint64_t n)
    {
        std::vector<double> out (n, -999.0);
        envelope.perform (out.data(), n, sampleCounter, int64_t (n), rate, now, &engine, nullptr);
        sampleCounter += int64_t (n);
        now += double (n) * 1000.0 / rate;
        return out;
    }

    template <typename Envelope>
    std::vector<double> renderInPieces (Envelope& envelope, const std::vector<uint64_t>& pieces)
    {
        std::vector<double> all;
        for (uint64_t n : pieces)
        {
            const std::vector<double> block = render (envelope, n);
            all.insert (all.end(), block.begin(), block.end());
        }
        return all;
    }

    std::vector<EngineCall> notices() const { return engine.callsOf (EngineCall::clockWithValue); }

    RuntimeTest::ScopedCountingPlatform platform;
    FakeEngine engine;
    double rate = 48000.0;
    int64_t sampleCounter = 0;
    TimeMs now = 0.0;
};

LineRamp makeLine (double initial)
{
    LineRamp ramp{ lineClock, initial };
    ramp.assignDefaults();
    return ramp;
}

CurveRamp makeCurve()
{
    CurveRamp ramp{ curveClock };
    ramp.assignDefaults();
    return ramp;
}
} // namespace

// ---- line envelope: perform ----

TEST_F (EnvelopeTest, LineWithNothingPendingHoldsAndSchedulesNothing)
{
    LineRamp ramp = makeLine (8.0);
    EXPECT_EQ (render (ramp, 5), std::vector<double> (5, 8.0));
    EXPECT_EQ (ramp.currentValue, 8.0);
    EXPECT_TRUE (notices().empty());
}

TEST_F (EnvelopeTest, LineSegmentFromTheBlocksFirstSample)
{
    // Current value 8, block at sample 1000, one segment [10, 0.5, end] pending.
    const struct
    {
        double endSample;
        std::vector<double> expected;
    } cases[] = {
        { 1004.0, { 8.0, 8.5, 9.0, 9.5, 10.0, 10.0, 10.0, 10.0 } },
        { 1002.5, { 8.0, 8.5, 9.0, 10.0, 10.0, 10.0, 10.0, 10.0 } }, // 2.5 samples cover three
        { 1000.0, std::vector<double> (8, 10.0) },                   // already over: only its target
        { 990.0, std::vector<double> (8, 10.0) },
        { notANumber, std::vector<double> (8, 10.0) }, // an end that is never reached counts as reached
    };
    for (const auto& c : cases)
    {
        engine.clear();
        sampleCounter = 1000;
        now = 250.0;
        LineRamp ramp = makeLine (8.0);
        ramp.segments = listOf ({ 10.0, 0.5, c.endSample });
        EXPECT_EQ (render (ramp, 8), c.expected) << c.endSample;
        EXPECT_EQ (ramp.segments.length, 0u);
        EXPECT_EQ (ramp.currentValue, 10.0);
        ASSERT_EQ (notices().size(), 1u) << c.endSample;
        EXPECT_EQ (notices()[0].index, lineClock);
        EXPECT_EQ (notices()[0].value, 0.0);
        EXPECT_DOUBLE_EQ (notices()[0].time, 250.0 + 8.0 * 1000.0 / 48000.0); // the next block's start
    }
}

TEST_F (EnvelopeTest, LineEndNoticeOncePerEmptying)
{
    LineRamp ramp = makeLine (0.0);
    // Two segments ending inside the block; the second ends at the block's last sample + 1, so
    // it writes its last step into the last sample and is removed in this block.
    ramp.segments = listOf ({ 2.0, 1.0, 2.0, 0.0, -0.5, 6.0 });
    EXPECT_EQ (render (ramp, 6), (std::vector<double>{ 0.0, 1.0, 2.0, 1.5, 1.0, 0.5 }));
    EXPECT_EQ (notices().size(), 1u);
    EXPECT_EQ (ramp.segments.length, 0u);
    EXPECT_EQ (render (ramp, 3), std::vector<double> (3, 0.0)); // the next block starts at the target
    EXPECT_EQ (notices().size(), 1u);
}

TEST_F (EnvelopeTest, LineSegmentRunsOnIntoTheNextBlock)
{
    LineRamp ramp = makeLine (0.0);
    ramp.segments = listOf ({ 1.0, 0.125, 8.0 });
    EXPECT_EQ (render (ramp, 3), (std::vector<double>{ 0.0, 0.125, 0.25 }));
    EXPECT_EQ (ramp.currentValue, 0.375); // the next value, not the last one written
    EXPECT_TRUE (notices().empty());
    EXPECT_EQ (render (ramp, 7), (std::vector<double>{ 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 1.0 }));
    EXPECT_EQ (notices().size(), 1u);
}

TEST_F (EnvelopeTest, EmptyBlockChangesNothing)
{
    LineRamp line = makeLine (3.0);
    line.segments = listOf ({ 1.0, -1.0, 2.0 });
    CurveRamp curve = makeCurve();
    curve.segments = listOf ({ 1.0, 0.0, 0.0, 0.0 }); // already over
    render (line, 0);
    render (curve, 0);
    EXPECT_EQ (itemsOf (line.segments), (std::vector<double>{ 1.0, -1.0, 2.0 }));
    EXPECT_EQ (line.currentValue, 3.0);
    EXPECT_EQ (curve.segments.length, 4u);
    EXPECT_EQ (curve.currentValue, 0.0);
    EXPECT_TRUE (notices().empty());
}

TEST_F (EnvelopeTest, FinishedSegmentsAllocateNothing)
{
    LineRamp line = makeLine (0.0);
    CurveRamp curve = makeCurve();
    line.setSegments (listOf ({ 1.0, 0.1, 0.0, 0.1, 2.0, 0.1 }), sampleCounter, 0, rate);
    curve.setSegments (listOf ({ 1.0, 0.1, 0.5, 0.0, 0.1, -0.5 }), sampleCounter, 0, rate);
    const int64_t before = platform->allocations.load();
    render (line, 64);
    render (curve, 64);
    EXPECT_EQ (platform->allocations.load(), before);
    EXPECT_EQ (line.segments.length, 0u);
    EXPECT_EQ (curve.segments.length, 0u);
}

// ---- line envelope: segment input ----

TEST_F (EnvelopeTest, LineInputCutsTheQueueAtTheEventsSample)
{
    // 48000 Hz: 10 ms are 480 samples.
    const struct
    {
        const char* name;
        double current;
        std::vector<double> pending;
        int64_t counter, offset;
        std::vector<double> values;
        std::vector<double> expected;
    } cases[] = {
        { "idle, event inside the block: hold up to it",
          0.0,
          {},
          4800,
          100,
          { 1.0, 10.0 },
          { 0.0, 0.0, 4900.0, 1.0, 1.0 / 480.0, 5380.0 } },
        { "idle, event at the block's start", 0.0, {}, 4800, 0, { 1.0, 10.0 }, { 1.0, 1.0 / 480.0, 5280.0 } },
        { "running segment shortened to the event",
          0.0,
          { 1.0, 0.001, 5000.0, 7.0, 1.0, 6000.0 },
          4800,
          100,
          { 2.0, 10.0 },
          { 0.9, 0.001, 4900.0, 2.0, (2.0 - 0.9) / 480.0, 5380.0 } },
        { "finished segment: hold its target",
          5.0,
          { 3.0, 0.1, 4000.0 },
          4800,
          100,
          { 1.0, 10.0 },
          { 3.0, 0.1, 4000.0, 3.0, 0.0, 4900.0, 1.0, -2.0 / 480.0, 5380.0 } },
        { "time 0 is one sample", 0.0, {}, 0, 0, { 0.5, 0.0 }, { 0.5, 0.5, 1.0 } },
        { "negative and missing times are one sample",
          0.0,
          {},
          0,
          0,
          { 1.0, -5.0, 3.0 },
          { 1.0, 1.0, 1.0, 3.0, 2.0, 2.0 } },
        { "a last value without a time",
          0.0,
          {},
          0,
          0,
          { 1.0, 10.0, 0.0 },
          { 1.0, 1.0 / 480.0, 480.0, 0.0, -1.0, 481.0 } },
    };
    for (const auto& c : cases)
    {
        LineRamp ramp = makeLine (c.current);
        for (double v : c.pending)
            ramp.segments.push (v);
        const listbase<double> values = [&]
        {
            listbase<double> list;
            for (double v : c.values)
                list.push (v);
            return list;
        }();
        ramp.setSegments (values, c.counter, c.offset, rate);
        ASSERT_EQ (ramp.segments.length, c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_DOUBLE_EQ (ramp.segments.items[i], c.expected[i]) << c.name << ", item " << i;
        ASSERT_EQ (ramp.inletList.length, c.values.size()) << c.name;
        EXPECT_EQ (std::memcmp (ramp.inletList.items, c.values.data(), c.values.size() * sizeof (double)), 0)
            << c.name;                                      // the list as given, bit for bit
        EXPECT_EQ (ramp.currentValue, c.current) << c.name; // only a jump writes it
    }
}

TEST_F (EnvelopeTest, LineInputOfOneValueJumpsForTheWholeBlock)
{
    LineRamp ramp = makeLine (0.0);
    ramp.setSegments (listOf ({ 1.0, 10.0 }), 0, 0, rate);
    render (ramp, 16);
    ramp.setSegments (listOf ({ 0.5 }), sampleCounter, 7, rate); // the offset does not matter
    EXPECT_EQ (ramp.segments.length, 0u);
    EXPECT_EQ (render (ramp, 16), std::vector<double> (16, 0.5));
    EXPECT_TRUE (notices().empty());
}

// jump (v) is the one-item list [v] through setSegments: the same segments, value and inlet
// list, bit for bit, whatever the ramp held before.
TEST_F (EnvelopeTest, LineJumpIsTheOneItemList)
{
    const struct
    {
        const char* name;
        double defaultTime;
        std::vector<double> pending;
        double value;
        bool reserved;
    } cases[] = {
        { "idle", 0.0, {}, 0.25, true },
        { "a ramp pending", 0.0, { 1.0, 0.1, 9700.0 }, -3.5, true },
        { "with a default time", 5.0, { 1.0, 0.1, 9700.0 }, 0.75, true },
        { "with a default time, idle", 5.0, {}, 0.75, true },
        { "not finite", 0.0, { 1.0, 0.1, 9700.0 }, notANumber, true },
        { "minus zero", 0.0, {}, -0.0, true },
        { "no storage reserved", 0.0, { 1.0, 0.1, 9700.0 }, 2.0, false },
    };
    for (const auto& c : cases)
    {
        LineRamp jumped{ lineClock, 0.5 }, listed{ lineClock, 0.5 };
        for (LineRamp* ramp : { &jumped, &listed })
        {
            if (c.reserved)
                ramp->assignDefaults();
            ramp->currentValue = 0.5;
            ramp->defaultTime = c.defaultTime;
            for (double v : c.pending)
                ramp->segments.push (v);
            ramp->inletList = listOf ({ 7.0, 8.0 });
        }
        jumped.jump (c.value, 9600, 3, rate);
        listed.setSegments (listOf ({ c.value }), 9600, 3, rate);
        ASSERT_EQ (jumped.segments.length, listed.segments.length) << c.name;
        EXPECT_EQ (std::memcmp (jumped.segments.items, listed.segments.items, listed.segments.length * sizeof (double)),
                   0)
            << c.name;
        ASSERT_EQ (jumped.inletList.length, listed.inletList.length) << c.name;
        EXPECT_EQ (
            std::memcmp (jumped.inletList.items, listed.inletList.items, listed.inletList.length * sizeof (double)), 0)
            << c.name;
        EXPECT_EQ (std::memcmp (&jumped.currentValue, &listed.currentValue, sizeof (double)), 0) << c.name;
    }
}

TEST_F (EnvelopeTest, LineInputOfNoValueKeepsTheQueue)
{
    LineRamp ramp = makeLine (2.0);
    ramp.setSegments (listOf ({ 1.0, 10.0 }), 0, 0, rate);
    const std::vector<double> queue = itemsOf (ramp.segments);
    ramp.setSegments (listbase<double>(), 0, 3, rate);
    EXPECT_EQ (itemsOf (ramp.segments), queue);
    EXPECT_EQ (ramp.inletList.length, 0u);
    EXPECT_EQ (ramp.currentValue, 2.0);
}

TEST_F (EnvelopeTest, LineTurnsAtTheEventsSampleWithoutAStep)
{
    rate = 1000.0; // 1 ms per sample
    LineRamp ramp = makeLine (0.0);
    ramp.setSegments (listOf ({ 1.0, 10.0 }), sampleCounter, 0, rate); // +0.1 per sample
    const std::vector<double> first = render (ramp, 4);
    EXPECT_EQ (first, (std::vector<double>{ 0.0, 0.1, 0.2, 0.1 + 0.1 + 0.1 }));

    // At sample 2 of the next block (absolute 6) the ramp turns to 0 within 2 samples.
    ramp.setSegments (listOf ({ 0.0, 2.0 }), sampleCounter, 2, rate);
    const std::vector<double> second = render (ramp, 8);
    EXPECT_NEAR (second[0], 0.4, 1e-12);
    EXPECT_NEAR (second[1], 0.5, 1e-12);
    EXPECT_NEAR (second[2], 0.6, 1e-12); // the value the old ramp reaches at the event
    EXPECT_NEAR (second[3], 0.3, 1e-12);
    EXPECT_EQ (second[4], 0.0);
    EXPECT_EQ (second[7], 0.0);
    EXPECT_EQ (notices().size(), 1u);
}

// ---- curve envelope ----

TEST_F (EnvelopeTest, CurveBendsAlongItsClosedForm)
{
    rate = 1000.0; // 10 ms are 10 samples
    CurveRamp ramp = makeCurve();
    ramp.setSegments (listOf ({ 1.0, 10.0, 0.0 }), 0, 0, rate);
    const std::vector<double> out = render (ramp, 16);

    // Curve 0: shape number 5, so sample k is (exp(k / 50) - 1) / (exp(0.2) - 1).
    EXPECT_EQ (out[0], 0.0);
    for (int k = 1; k < 10; ++k)
        EXPECT_NEAR (out[size_t (k)], std::expm1 (k / 50.0) / std::expm1 (0.2), 1e-12) << k;
    EXPECT_NEAR (out[1], 0.0912, 5e-5);
    EXPECT_NEAR (out[4], 0.3762, 5e-5);
    EXPECT_NEAR (out[9], 0.8908, 5e-5);
    for (int k = 10; k < 16; ++k)
        EXPECT_EQ (out[size_t (k)], 1.0) << k;
    ASSERT_EQ (notices().size(), 1u);
    EXPECT_EQ (notices()[0].index, curveClock);
    EXPECT_EQ (notices()[0].value, 0.0);
    EXPECT_DOUBLE_EQ (notices()[0].time, 16.0);
    EXPECT_EQ (ramp.segmentSampleIndex, 0.0);
    EXPECT_EQ (ramp.segmentStartValue, 1.0);
}

TEST_F (EnvelopeTest, CurveFlatSegmentHoldsItsStartThenJumps)
{
    CurveRamp ramp = makeCurve();
    ramp.currentValue = 2.0;
    ramp.segmentStartValue = 2.0;
    ramp.segments = listOf ({ 5.0, 4.0, 0.0, 0.0 });
    EXPECT_EQ (render (ramp, 6), (std::vector<double>{ 2.0, 2.0, 2.0, 2.0, 5.0, 5.0 }));
}

TEST_F (EnvelopeTest, CurveSegmentCountsItsSamplesAcrossBlocks)
{
    rate = 1000.0;
    CurveRamp ramp = makeCurve();
    ramp.setSegments (listOf ({ 1.0, 10.0, 0.5 }), 0, 0, rate);
    render (ramp, 4);
    EXPECT_EQ (ramp.segmentSampleIndex, 4.0);
    const std::vector<double> next = render (ramp, 3);
    // Shape number m for curve 0.5; sample k of the segment is (exp(k / (10 m)) - 1) / (exp(1 / m) - 1).
    const double m = 5.0 * std::expm1 (0.5 * 100.0 / 23.0) / std::expm1 (100.0 / 23.0);
    for (int k = 4; k < 7; ++k)
        EXPECT_NEAR (next[size_t (k - 4)], std::expm1 (k / (10.0 * m)) / std::expm1 (1.0 / m), 1e-12) << k;
}

TEST_F (EnvelopeTest, CurveEndNoticeOnceForSeveralSegments)
{
    rate = 1000.0;
    CurveRamp ramp = makeCurve();
    ramp.setSegments (listOf ({ 1.0, 2.0, 0.0, -1.0, 3.0, 0.3, 0.5, 1.0, -0.4, 0.0, 2.0, 0.0 }), 0, 0, rate);
    EXPECT_EQ (ramp.segments.length, 16u);
    const std::vector<double> out = render (ramp, 16);
    EXPECT_EQ (notices().size(), 1u);
    EXPECT_EQ (ramp.segments.length, 0u);
    // Each segment's target first appears as the sample after its last one.
    EXPECT_EQ (out[2], 1.0);
    EXPECT_EQ (out[5], -1.0);
    EXPECT_EQ (out[6], 0.5);
    EXPECT_EQ (out[8], 0.0);
    EXPECT_EQ (out[15], 0.0);
}

TEST_F (EnvelopeTest, CurveInputShapeNumbers)
{
    // 10 ms at 48000 Hz: d = 480 samples. Each quadruple is [target, end, 1 / (exp(1/m) - 1),
    // 1 / (m d)], so m = 1 / (factor x d).
    const struct
    {
        std::vector<double> values;
        double m;
        double tolerance;
    } cases[] = {
        { { 1.0, 10.0, 0.0 }, 5.0, 1e-12 },   { { 1.0, 10.0 }, 5.0, 1e-12 }, // a missing curve is 0
        { { 1.0, 10.0, 0.5 }, 0.5106, 1e-4 }, { { 1.0, 10.0, -0.5 }, -0.5106, 1e-4 },
        { { 1.0, 10.0, 0.9 }, 0.0357, 1e-4 },
    };
    for (const auto& c : cases)
    {
        CurveRamp ramp = makeCurve();
        listbase<double> values;
        for (double v : c.values)
            values.push (v);
        ramp.setSegments (values, 9600, 0, rate);
        ASSERT_EQ (ramp.segments.length, 4u);
        EXPECT_EQ (ramp.segments.items[0], 1.0);
        EXPECT_DOUBLE_EQ (ramp.segments.items[1], 9600.0 + 480.0);
        const double m = 1.0 / (ramp.segments.items[3] * 480.0);
        EXPECT_NEAR (m, c.m, c.tolerance);
        EXPECT_NEAR (ramp.segments.items[2], 1.0 / std::expm1 (1.0 / m), 1e-9);
    }

    // Curve 0: u = 1 / (exp(0.2) - 1), about 4.5167, and w = 1 / 2400.
    CurveRamp ramp = makeCurve();
    ramp.setSegments (listOf ({ 1.0, 10.0, 0.0 }), 0, 0, rate);
    EXPECT_NEAR (ramp.segments.items[2], 4.5167, 5e-5);
    EXPECT_DOUBLE_EQ (ramp.segments.items[3], 1.0 / 2400.0);
}

TEST_F (EnvelopeTest, CurveInputReusesAShapeOnlyForTheSameCurveAndLength)
{
    // A ramp that has seen other lists (so that it keeps shapes) sets up each list's segments as
    // a new ramp does: lists that repeat, change one segment's curve (also to the other zero) or
    // time, or have more segments than are kept.
    const std::vector<std::vector<double>> lists = {
        { 1.0, 10.0, 0.5, 0.0, 22.0, -0.3 },
        { 1.0, 10.0, 0.5, 0.0, 22.0, -0.3 },
        { 1.0, 10.0, 0.5, 0.0, 22.0, 0.3 },
        { 1.0, 10.0, 0.5, 0.0, 23.0, 0.3 },
        { 1.0, 10.0, -0.0, 0.0, 23.0, 0.3 },
        { 1.0, 10.0, 0.0, 0.0, 23.0, 0.3 },
        { 1.0, 10.0, -1.0, 0.5, 1.0, 1.0 },
        { 0.1, 1.0, 0.1, 0.2, 2.0, 0.2, 0.3, 3.0, 0.3, 0.4, 4.0, 0.4, 0.5, 5.0,  0.5,
          0.6, 6.0, 0.6, 0.7, 7.0, 0.7, 0.8, 8.0, 0.8, 0.9, 9.0, 0.9, 1.0, 10.0, 1.0 },
        { 0.1, 1.0, 0.1, 0.2, 2.0, 0.2, 0.3, 3.0, 0.3, 0.4, 4.0, 0.4, 0.5, 5.0,  0.5,
          0.6, 6.0, 0.6, 0.7, 7.0, 0.7, 0.8, 8.0, 0.8, 0.9, 9.5, 0.9, 1.0, 10.0, -1.0 },
        { 1.0, 10.0, 0.5, 0.0, 22.0, -0.3 },
    };
    CurveRamp kept = makeCurve();
    for (const std::vector<double>& list : lists)
    {
        listbase<double> values;
        for (double v : list)
            values.push (v);
        CurveRamp fresh = makeCurve();
        kept.segments.length = 0;
        kept.setSegments (values, 0, 0, rate);
        fresh.setSegments (values, 0, 0, rate);
        ASSERT_EQ (kept.segments.length, fresh.segments.length);
        for (uint64_t i = 0; i < kept.segments.length; ++i)
            ASSERT_EQ (bitsOf (kept.segments.items[i]), bitsOf (fresh.segments.items[i]))
                << "item " << i << " of a list of " << list.size();
    }
}

TEST_F (EnvelopeTest, CurveInputHoldsUpToALateEvent)
{
    CurveRamp ramp = makeCurve();
    ramp.currentValue = 0.25;
    ramp.setSegments (listOf ({ 1.0, 0.0, 0.0 }), 100, 10, rate);
    // A hold of the current value up to the event's sample, then the one-sample segment.
    ASSERT_EQ (ramp.segments.length, 8u);
    const std::vector<double> items = itemsOf (ramp.segments);
    EXPECT_EQ (std::vector<double> (items.begin(), items.begin() + 6),
               (std::vector<double>{ 0.25, 110.0, 0.0, 0.0, 1.0, 111.0 }));
    EXPECT_NEAR (items[6], 1.0 / std::expm1 (0.2), 1e-12);
    EXPECT_NEAR (items[7], 1.0 / 5.0, 1e-15);
}

TEST_F (EnvelopeTest, CurveInputRestartsFromTheValueLastRendered)
{
    rate = 1000.0;
    CurveRamp ramp = makeCurve();
    ramp.setSegments (listOf ({ 1.0, 20.0, 0.0 }), sampleCounter, 0, rate);
    const std::vector<double> first = render (ramp, 8);
    const double reached = ramp.currentValue;
    EXPECT_EQ (reached, first[7]);
    EXPECT_EQ (ramp.segmentSampleIndex, 8.0);

    // At sample 3 of the next block, a new bend down to -1 over 4 samples.
    ramp.setSegments (listOf ({ -1.0, 4.0, 0.0 }), sampleCounter, 3, rate);
    EXPECT_EQ (ramp.segmentStartValue, reached);
    EXPECT_EQ (ramp.segmentSampleIndex, 0.0);
    ASSERT_EQ (ramp.segments.length, 8u);
    EXPECT_EQ (ramp.segments.items[0], reached); // the running segment, now a hold up to the event
    EXPECT_EQ (ramp.segments.items[1], 11.0);

    const std::vector<double> second = render (ramp, 10);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (second[size_t (i)], reached) << i; // held up to and at the event's sample
    for (int k = 1; k < 4; ++k)
        EXPECT_NEAR (second[size_t (3 + k)], reached + (-1.0 - reached) * std::expm1 (k / 20.0) / std::expm1 (0.2),
                     1e-12)
            << k;
    EXPECT_EQ (second[7], -1.0);
}

TEST_F (EnvelopeTest, CurveInputOfOneValueJumpsAndKeepsTheBend)
{
    CurveRamp ramp = makeCurve();
    ramp.segmentStartValue = 0.3;
    ramp.segmentSampleIndex = 12.0;
    ramp.segments = listOf ({ 1.0, 500.0, 0.0, 0.0 });
    ramp.setSegments (listOf ({ 0.75 }), 0, 5, rate);
    EXPECT_EQ (ramp.segments.length, 0u);
    EXPECT_EQ (ramp.currentValue, 0.75);
    EXPECT_EQ (ramp.segmentStartValue, 0.3);
    EXPECT_EQ (ramp.segmentSampleIndex, 12.0);
    EXPECT_EQ (render (ramp, 4), std::vector<double> (4, 0.75));
    EXPECT_TRUE (notices().empty());
}

// ---- both: splitting a block changes no bit ----

TEST_F (EnvelopeTest, SplittingBlocksGivesTheSameBits)
{
    const std::vector<uint64_t> whole = { 300 };
    // { 5, 48, 247 }: blocks that end exactly where the hold before the list and its first segment end.
    const std::vector<std::vector<uint64_t>> pieces = { { 7, 64, 1, 100, 128 },
                                                        { 1, 1, 1, 297 },
                                                        { 150, 150 },
                                                        { 5, 48, 247 } };
    const double fractionalTimes[] = { 1.0, 0.7, 2.0, 0.01 }; // 48, 33.6, 96, 0.48 samples
    auto lineList = [&] {
        return listOf ({ 1.0, fractionalTimes[0], -2.0, fractionalTimes[1], 5.0, fractionalTimes[2] });
    };
    auto curveList = [&] {
        return listOf ({ 1.0, fractionalTimes[0], 0.5, -2.0, fractionalTimes[1], -0.3, 5.0, fractionalTimes[3], 0.0 });
    };

    auto renderLine = [&] (const std::vector<uint64_t>& blocks)
    {
        sampleCounter = 0;
        LineRamp ramp = makeLine (0.0);
        ramp.setSegments (lineList(), 0, 5, rate);
        return renderInPieces (ramp, blocks);
    };
    auto renderCurve = [&] (const std::vector<uint64_t>& blocks)
    {
        sampleCounter = 0;
        CurveRamp ramp = makeCurve();
        ramp.setSegments (curveList(), 0, 5, rate);
        return renderInPieces (ramp, blocks);
    };

    const std::vector<double> line = renderLine (whole);
    const std::vector<double> curve = renderCurve (whole);
    EXPECT_EQ (line.back(), 5.0);
    EXPECT_EQ (curve.back(), 5.0);
    for (const auto& split : pieces)
    {
        EXPECT_EQ (renderLine (split), line);
        EXPECT_EQ (renderCurve (split), curve);
    }
}

// ---- through the patch's named inputs ----

using EnvelopeThroughPatch = VeltroTest::PatchTest;

TEST_F (EnvelopeThroughPatch, NamedLineInputTakesTheEventsSampleOffset)
{
    initializeAndPrepare (48000.0, 64);
    patch->updateTime (10.0 * 1000.0 / 48000.0); // sample 10 of the first block
    ASSERT_EQ (patch->sampleOffset, 10);
    patch->lineramp_17_segments_set (listOf ({ 1.0, 0.0 })); // to 1 within one sample

    std::vector<double> out (64);
    LineRamp& ramp = patch->lineramp_17;
    ramp.perform (out.data(), 64, patch->sampleCounter, patch->blockSize, patch->sampleRate, patch->currentTime,
                  patch->getEngine(), patch.get());
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (out[size_t (i)], 0.0) << i;
    for (int i = 11; i < 64; ++i)
        EXPECT_EQ (out[size_t (i)], 1.0) << i;
    const auto scheduled = engine.callsOf (EngineCall::clockWithValue);
    ASSERT_EQ (scheduled.size(), 1u);
    EXPECT_EQ (scheduled[0].index, -1841075377);
}

TEST_F (EnvelopeThroughPatch, RestartTriggerPlaysItsCurveToTheEnd)
{
    initializeAndPrepare (48000.0, 64);
    // To 1 in 1.1 ms (52.8 samples), then to 0 in 24.2 ms (1161.6 samples), both curve 0.
    patch->curveramp_01_trigger();
    CurveRamp& ramp = patch->curveramp_01;
    std::vector<double> all;
    for (int block = 0; block < 20; ++block)
    {
        std::vector<double> out (64);
        ramp.perform (out.data(), 64, patch->sampleCounter, 64, patch->sampleRate, double (block) * 64.0 / 48.0,
                      patch->getEngine(), patch.get());
        patch->sampleCounter += 64;
        all.insert (all.end(), out.begin(), out.end());
    }
    EXPECT_EQ (all[0], 0.0);
    EXPECT_LT (all[52], 1.0);
    EXPECT_EQ (all[53], 1.0); // first sample after the rise (52.8 samples cover 53)
    EXPECT_GT (all[1214], 0.0);
    EXPECT_EQ (all[1215], 0.0); // 52.8 + 1161.6 = 1214.4
    for (double v : all)
        EXPECT_TRUE (v >= 0.0 && v <= 1.0) << v;
    const auto scheduled = engine.callsOf (EngineCall::clockWithValue);
    ASSERT_EQ (scheduled.size(), 1u);
    EXPECT_EQ (scheduled[0].index, 478825112);
    EXPECT_DOUBLE_EQ (scheduled[0].time, 19.0 * 64.0 / 48.0); // after the block holding sample 1215
}
