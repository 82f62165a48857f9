// The five parameter setters as the control graph sees them: what each drives (time factors,
// number boxes, lineramp_16, the Spike level, the bend range), the report and preset mark, and
// values that are not finite.

#include "patch/PatchFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::hashOf;
using VeltroTest::PatchTest;

namespace
{
// The value of the last "valout" of a number box, NaN when it reported nothing.
double lastReport (const VeltroTest::FakeEngine& engine, const char* id)
{
    // NaN equals nothing, so a missing report fails the caller's comparison instead of passing on
    // a plausible default such as 0.
    double value = std::numeric_limits<double>::quiet_NaN();
    for (const auto& call : engine.callsOf (EngineCall::number))
        if (call.tag == hashOf ("valout") && call.objectId == hashOf (id))
            value = call.value;
    return value;
}
} // namespace

TEST_F (PatchTest, FluidReportsItsProductAndClampsFirst)
{
    initializeAndPrepare();
    const struct
    {
        // The number box gets the stored value times 0.01, so 800 must report 5.0 and not 8.0, and
        // -3 must report 0.0.
        double value, stored, f;
    } cases[] = { { 100, 100, 1.0 }, { 800, 500, 5.0 }, { -3, 0, 0.0 }, { 250, 250, 2.5 } };
    for (const auto& c : cases)
    {
        // Without this, a report left from the previous case could satisfy the check when the
        // setter sends none.
        engine.clear();
        patch->setParameterValue (fluidParameter, c.value, 0.0);
        EXPECT_EQ (patch->getParameterValue (fluidParameter), c.stored);
        EXPECT_DOUBLE_EQ (lastReport (engine, "number_obj-343"), c.f) << c.value;
    }
}

TEST_F (PatchTest, StressSetsTheTimeFactorsOfCurveRamps07_01_06)
{
    initializeAndPrepare();
    // Stress 0 leaves factors of 0.5, 0 and 0.35 for curve ramps 07, 01 and 06, so only 01 loses
    // its whole duration. At 37.5, s is 1.05 and the factors are 1.025, 1.05 and 1.085.
    const double stresses[] = { 100, 0, 500, 37.5 };
    for (double stress : stresses)
    {
        engine.clear();
        patch->setParameterValue (stressParameter, stress, 0.0);
        const double s = stress * 0.028;
        EXPECT_DOUBLE_EQ (patch->trigger_curveramp_07.timeFactor, s * 0.5 + 0.5) << stress;
        EXPECT_DOUBLE_EQ (patch->trigger_curveramp_01.timeFactor, s) << stress;
        EXPECT_DOUBLE_EQ (patch->trigger_curveramp_06.timeFactor, s * 0.7 + 0.35) << stress;
        EXPECT_DOUBLE_EQ (lastReport (engine, "number_obj-342"), s) << stress;
    }
    // Stress 100: 1.9, 2.8 and 2.31 as worked out.
    patch->setParameterValue (stressParameter, 100, 0.0);
    // The loop ended on 37.5, hence the renewed setting of 100. These literals check the formulas
    // above independently: 2.8 * 0.5 + 0.5 and 2.8 * 0.7 + 0.35.
    EXPECT_NEAR (patch->trigger_curveramp_07.timeFactor, 1.9, 1e-12);
    EXPECT_NEAR (patch->trigger_curveramp_06.timeFactor, 2.31, 1e-12);

    // The next restart of curve ramp 01 uses it: [1, 2.8, 0, 0, 61.6, 0].
    patch->curveramp_01_trigger();
    // The setter only stores the factor; it reaches the ramp when the trigger sends its list. The
    // times at indexes 1 and 4 are scaled, 1 to 2.8 and 22 to 61.6, while levels and curves stay
    // as they are.
    const listbase<double>& started = patch->curveramp_01.inletList;
    ASSERT_EQ (started.length, 6u);
    EXPECT_NEAR (started.items[1], 2.8, 1e-12);
    EXPECT_NEAR (started.items[4], 61.6, 1e-12);
}

TEST_F (PatchTest, BleedJumpsLineramp16FromTheBlocksFirstSample)
{
    // At 48000 Hz the 1.0 ms used below falls on sample 48, inside this block of 64.
    initializeAndPrepare (48000.0, 64);
    patch->setParameterValue (bleedParameter, 50, 1.0); // sample 48 of the block
    std::vector<double> out (64);
    // The ramp is rendered directly with the patch's own clock values, so its output is seen
    // before any other processing.
    patch->lineramp_16.perform (out.data(), 64, patch->sampleCounter, 64, patch->sampleRate, patch->currentTime,
                                nullptr, nullptr);
    // Samples 0 to 47 precede the setter's time and must hold 0.7 as well: the level is not
    // delayed to its sample or ramped.
    for (double sample : out)
        EXPECT_DOUBLE_EQ (sample, 0.7);
}

TEST_F (PatchTest, SpikeAndBendSetTheirLevels)
{
    initializeAndPrepare();
    patch->setParameterValue (spikeParameter, 150, 0.0);
    EXPECT_EQ (patch->spikeLevel, 150.0);
    EXPECT_EQ (patch->scalar_01, 150.0);
    const struct
    {
        // The range is a whole number from 0 to 12. Halves go up: 6.5 becomes 7, where rounding to
        // even would give 6.
        double value, range;
    } bends[] = { { 6.5, 7 }, { 6.4, 6 }, { -3, 0 }, { 13, 12 } };
    for (const auto& c : bends)
    {
        patch->setParameterValue (bendParameter, c.value, 0.0);
        EXPECT_EQ (patch->bendRange, c.range) << c.value;
    }
}

TEST_F (PatchTest, SettingTheSameValueReportsAgainWithoutMarkingThePreset)
{
    initializeAndPrepare();
    patch->setParameterValue (stressParameter, 120, 0.0);
    // The first setting is a real change, so its calls are dropped and only the repeated one is
    // counted.
    engine.clear();
    patch->setParameterValue (stressParameter, 120, 0.0);
    EXPECT_EQ (engine.callsOf (EngineCall::parameterReport).size(), 1u);
    EXPECT_TRUE (engine.callsOf (EngineCall::presetChanged).empty());
    EXPECT_DOUBLE_EQ (lastReport (engine, "number_obj-342"), 120 * 0.028);
}

TEST_F (PatchTest, ValuesThatAreNotFiniteAreIgnoredBySetters)
{
    initializeAndPrepare();
    // 3 is whole and within the limits of all five parameters, so each stores it unchanged and one
    // expected value serves them all.
    for (ParamIndex index = 0; index < 5; ++index)
        patch->setParameterValue (index, 3, 0.0);
    // Derived values are kept for comparison, since a setter could leave its parameter alone and
    // still disturb what it drives.
    const double factor07 = patch->trigger_curveramp_07.timeFactor;
    const double bleedLevel = patch->lineramp_16.currentValue;
    engine.clear();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Infinities are tried besides NaN because clamping alone would turn them into a range limit,
    // which the checks for 3.0 would reveal.
    for (double bad : { nan, inf, -inf })
        for (ParamIndex index = 0; index < 5; ++index)
            patch->setParameterValue (index, bad, 0.0);
    EXPECT_TRUE (engine.calls.empty()) << "no report, no mark, no number box";
    for (ParamIndex index = 0; index < 5; ++index)
        EXPECT_EQ (patch->getParameterValue (index), 3.0) << index;
    // Exact equality is intended: an ignored value must not cause even a recalculation with a
    // different result.
    EXPECT_EQ (patch->trigger_curveramp_07.timeFactor, factor07);
    EXPECT_EQ (patch->lineramp_16.currentValue, bleedLevel);
    EXPECT_EQ (patch->spikeLevel, 3.0);
    EXPECT_EQ (patch->bendRange, 3.0);
}
