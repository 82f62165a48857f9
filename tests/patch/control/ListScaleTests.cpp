// The list-scale stage and the operators behind it (floatModulo, which the FM ratio converters
// run, among them), and the list-scale stages of the MIDI paths with their start-up parameters. Expected values are the closed form
// y = outLow + (outHigh - outLow) x sign(v) |v|^power, v = (x - inLow) / (inHigh - inLow),
// written out per case.

#include "patch/PatchFixture.h"
#include "patch/control/ListScale.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Runtime;
using VeltroTest::listOf;
using VeltroTest::PatchTest;

namespace
{
} // namespace

TEST (ListScale, WorkedValuesAndEdgeCases)
{
    const struct
    {
        const char* name;
        StageParameters parameters; // inLow, inHigh, outLow, outHigh, power
        double input;
        double expected;
    } cases[] = {
        { "power 1.2", { 0, 1, 76, 750, 1.2 }, 0.5, 76 + 674 * std::pow (0.5, 1.2) },
        { "power 2", { 0, 1, 10, 18000, 2 }, 0.25, 1134.375 },
        { "below the range: mirrored, not clamped", { 0, 1, 10, 18000, 2 }, -0.5, -4487.5 },
        { "negative input, power 0.5", { 0, 1, 10, 18000, 0.5 }, -0.25, 10 - 17990 * 0.5 },
        { "above the range: extrapolated", { 0, 1, 0, 10, 1 }, 1.5, 15 },
        { "reversed input range", { 1, 0, -0.7, 78, 1.25 }, 0.5, -0.7 + 78.7 * std::pow (0.5, 1.25) },
        { "falling output range", { 0, 1, 1.2, 0.3, 1 }, 0.25, 1.2 - 0.9 * 0.25 },
        { "zero-width input range", { 3, 3, 7, 9, 1 }, 100, 7 },
        { "zero-width input range with a power", { 3, 3, 7, 9, 2 }, -100, 7 },
        { "input 0 with power 0.7", { 0, 1, 5, 9, 0.7 }, 0, 5 },
        { "decibel range", { 0, 1, -24, 0, 1 }, 0.5, -12 },
        { "curve result out of range becomes 0", { 0, 1, 5, 9, 2 }, 1e200, 5 },
        { "mirrored curve out of range becomes -0", { 0, 1, 5, 9, 3 }, -1e200, 5 },
        { "NaN with power 2 gives outLow", { 0, 1, 5, 9, 2 }, notANumber, 5 },
        { "NaN power: pow(1, NaN) is 1", { 0, 1, 5, 9, notANumber }, 1, 9 },
        { "NaN power elsewhere gives outLow", { 0, 1, 5, 9, notANumber }, 0.5, 5 },
    };
    for (const auto& c : cases)
    {
        ListScale stage (c.parameters);
        EXPECT_DOUBLE_EQ (stage.receiveValue (c.input), c.expected) << c.name;
        EXPECT_DOUBLE_EQ (stage.receiveValue (c.input), c.expected) << c.name << ", again";
    }

    // Exactly 369.375539830794 and 32.3892739402337 as given for the first and reversed cases.
    EXPECT_NEAR (ListScale ({ 0, 1, 76, 750, 1.2 }).receiveValue (0.5), 369.375539830794, 1e-9);
    EXPECT_NEAR (ListScale ({ 1, 0, -0.7, 78, 1.25 }).receiveValue (0.5), 32.3892739402337, 1e-9);
}

TEST (ListScale, NaNWithPowerOnePassesAndInfinityExtrapolates)
{
    ListScale linear ({ 0, 1, 5, 9, 1 });
    EXPECT_TRUE (std::isnan (linear.receiveValue (notANumber)));
    EXPECT_EQ (linear.receiveValue (infinity), infinity);
    ListScale nanRange ({ 0, notANumber, 5, 9, 1 });
    EXPECT_TRUE (std::isnan (nanRange.receiveValue (0.5))) << "a NaN range width is not 0";
}

TEST (ListScale, ListsPassTheMappingOfTheirFirstItem)
{
    ListScale stage ({ 0, 1, 10, 20, 1 });
    EXPECT_EQ (stage.receive (listOf ({ 0.5, 0.0, 1.0 })), 15.0);
    EXPECT_EQ (stage.receive (listOf ({ 1.0 })), 20.0);

    // An empty list passes 0.0 on.
    EXPECT_EQ (stage.receive (listbase<double>()), 0.0);

    // A new output range applies from the next value.
    stage.outLow = 0.0;
    EXPECT_EQ (stage.receiveValue (0.5), 10.0);
}

// A stage remembers its last curve value; whatever changed between two values, each result has
// the bits of a new stage's with the same parameters.
TEST (ListScale, RepeatedAndChangedInputsGiveTheBitsOfANewStage)
{
    ListScale stage ({ 0, 1, 76, 750, 1.2 });
    const auto same = [&stage] (double x, const char* what)
    {
        const double got = stage.receiveValue (x);
        const double fresh = ListScale (stage.parameters()).scale (x);
        EXPECT_EQ (std::memcmp (&got, &fresh, sizeof got), 0) << what << ": " << got << " against " << fresh;
    };
    // setParameters changes one parameter of the stage's own.
    const auto change = [&stage] (double StageParameters::*parameter, double value)
    {
        StageParameters p = stage.parameters();
        p.*parameter = value;
        stage.setParameters (p);
    };
    same (0.3, "first value");
    same (0.3, "the same value again");
    same (0.7, "a new value");
    same (0.0, "the value the new curve is remembered for");
    change (&StageParameters::inLow, 0.1);
    same (0.7, "inLow changed");
    same (0.1, "the new inLow");
    change (&StageParameters::inHigh, 0.9);
    same (0.7, "inHigh changed");
    change (&StageParameters::power, 2.5);
    same (0.7, "power changed");
    stage.outLow = -3;
    stage.outHigh = 4;
    same (0.7, "output range changed");
    change (&StageParameters::inLow, 0);
    same (-0.0, "minus zero");
    same (0.0, "plus zero after minus zero");
    same (notANumber, "NaN");
    same (notANumber, "NaN again");
    same (-0.5, "a value after NaN");
    change (&StageParameters::power, 1);
    same (-0.5, "power back to 1");
    change (&StageParameters::power, 2.5);
    same (-0.5, "power 2.5 again");
    change (&StageParameters::inLow, notANumber);
    same (notANumber, "NaN input range");
    same (0.5, "a value after a NaN input range");
}

TEST (ControlOps, ClipAndDecibels)
{
    const struct
    {
        double value, low, high, expected;
    } clips[] = { { 5, 0, 1, 1 }, { -5, 0, 1, 0 }, { 0.5, 0, 1, 0.5 }, { 0.5, 1, 0, 0 }, { 2, 1, 0, 0 } };
    for (const auto& c : clips)
        EXPECT_EQ (ControlOps::clip (c.value, c.low, c.high), c.expected) << c.value;
    EXPECT_TRUE (std::isnan (ControlOps::clip (notANumber, 0, 1)));

    EXPECT_DOUBLE_EQ (ControlOps::dbToAmplitude (0), 1.0);
    EXPECT_DOUBLE_EQ (ControlOps::dbToAmplitude (-20), 0.1);
    EXPECT_DOUBLE_EQ (ControlOps::dbToAmplitude (6), std::pow (10.0, 0.3));
}

// The MIDI paths' stages after initialisation, by the factors the paths give for a value: the
// velocity factor A = 0.75 + 0.25 (v - 1) / 126, velocity factor B from 0.4 to 1, the
// mod-wheel factors A (0.7 to 1.2), B = 0.778 + 0.322 m / 127, C = 1.2 - 0.9 m / 127 before its
// clip, MW1 = 0.1 + 1.1 (m / 127)^2, the note factor 1 to 0.55 over notes 20 to 88, the bend
// factor 1.5 to 0.5 over -1 to 1 semitones.
TEST_F (PatchTest, MidiPathStagesStartWithTheirParameters)
{
    initialize();
    Runtime::VeltroPatch& p = *patch;
    const struct
    {
        const char* name;
        ListScale& stage;
        double input;
        double expected;
    } cases[] = {
        { "V1 at 1", p.stageV1, 1, 0.2 },
        { "V1 at 127", p.stageV1, 127, 1.3 },
        { "V2 at 64", p.stageV2, 64, 0.4 + 0.6 * 63.0 / 126.0 },
        { "V3 at 64", p.stageV3, 64, 0.875 },
        { "V3 at 1", p.stageV3, 1, 0.75 },
        { "V4 at 100", p.stageV4, 100, 0.0 },
        { "N at 20", p.stageN, 20, 1.0 },
        { "N at 88", p.stageN, 88, 0.55 },
        { "N at 60", p.stageN, 60, 1.0 - 0.45 * 40.0 / 68.0 },
        { "B centred", p.stageB, 0, 1.0 },
        { "B at 7 semitones", p.stageB, 7, 1.5 - 8.0 / 2.0 },
        { "MW1 at 64", p.stageMW1, 64, 0.1 + 1.1 * std::pow (64.0 / 127.0, 2.0) },
        { "MW2 at 127", p.stageMW2, 127, 0.3 },
        { "MW2 at 0", p.stageMW2, 0, 1.2 },
        { "MW3 at 127", p.stageMW3, 127, 1.2 },
        { "MW4 at 64", p.stageMW4, 64, 0.778 + 0.322 * 64.0 / 127.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.stage.receiveValue (c.input), c.expected, 1e-12) << c.name;
    for (const ListScale* stage : { &p.stageV1, &p.stageV2, &p.stageV3, &p.stageV4, &p.stageN, &p.stageB, &p.stageMW2,
                                    &p.stageMW3, &p.stageMW4 })
        EXPECT_EQ (stage->parameters().power, 1.0);
}

TEST (FloatModulo, WorkedValuesAndValuesNoIntegerHolds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double a, b, expected;
    } cases[] = {
        { 7, 3, 1 },
        { -7, 3, -1 },
        { 5.5, 2, 1.5 },
        { 3.5, 2, 1.5 },
        { 1.5, 2, 1.5 },
        { -2.5, 2, -0.5 },
        { 4, 0, 0 },
        { 7, -3, 1 },
        { -7, -3, -1 },
        { 1e300, 0, 0 },
        { 0.5, inf, 0.5 },
        { -0.5, inf, -0.5 },
        // Beyond 2^63: (a/m - trunc(a/m)) x m, where a/m has no fraction left.
        { 1e19, 3, 0 },
        { -1e19, 3, 0 },
        { 9.5e18, 1e18, 0.5e18 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (floatModulo (c.a, c.b), c.expected) << c.a << " % " << c.b;
    // Values no 64-bit integer holds take the floating-point path: a NaN, not undefined behaviour.
    EXPECT_TRUE (std::isnan (floatModulo (nan, 3)));
    EXPECT_TRUE (std::isnan (floatModulo (3, nan)));
    EXPECT_TRUE (std::isnan (floatModulo (inf, 3)));
    EXPECT_TRUE (std::isnan (floatModulo (-inf, 3)));
    EXPECT_TRUE (std::isfinite (floatModulo (1e300, 7)));
}
