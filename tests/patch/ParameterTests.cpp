// The five parameters: table, info records, normalisation, constraint, setting, reporting and
// the preset-changed mark.

#include "patch/PatchFixture.h"

#include <cmath>
#include <limits>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::PatchTest;

namespace
{
// The comparisons here are exact, so expected values are built as multiples of this constant.
// Dividing by 12 instead could differ in the last bit and fail.
const double twelfth = 0.08333333333333333;
}

TEST_F (PatchTest, ParameterTableAnswersNamesIdsAndValues)
{
    initialize();
    EXPECT_EQ (patch->getNumParameters(), 5u);
    const char* names[] = { "Fluid", "Stress", "Bleed", "Spike", "Bend" };
    const double initial[] = { 100, 100, 100, 100, 7 };
    for (ParamIndex i = 0; i < 5; ++i)
    {
        EXPECT_STREQ (patch->getParameterName (i), names[i]);
        EXPECT_STREQ (patch->getParameterId (i), names[i]);
        EXPECT_EQ (patch->getParameterValue (i), initial[i]);
    }
    // Any index from 5 upwards gets a fixed fallback text instead of a null pointer, and
    // noParameter is handled the same way. The value of such an index reads as 0.
    EXPECT_STREQ (patch->getParameterName (5), "bogus");
    EXPECT_STREQ (patch->getParameterId (1000), "bogus");
    EXPECT_STREQ (patch->getParameterName (noParameter), "bogus");
    EXPECT_EQ (patch->getParameterValue (7), 0.0);
}

TEST_F (PatchTest, ParameterInfoRecords)
{
    initialize();
    // A recognisable pointer to put into the record beforehand, so that the check at the end of
    // the loop can tell "left alone" from "set to null".
    const char* marker[] = { "x" };
    const struct
    {
        ParamIndex index;
        double maximum, initialValue;
        // Bend takes the whole numbers 0 to 12, which makes 13 steps. The other four are
        // continuous and report 0 steps.
        int32_t steps;
    } cases[] = { { 0, 500, 100, 0 }, { 1, 500, 100, 0 }, { 2, 100, 100, 0 }, { 3, 200, 100, 0 }, { 4, 12, 7, 13 } };
    for (const auto& c : cases)
    {
        ParameterInfo info;
        info.enumValues = marker;
        // Filled with a text that must disappear, which proves that the field is written and not
        // merely empty from the start.
        info.displayName = "old";
        patch->getParameterInfo (c.index, &info);
        EXPECT_EQ (info.type, 0);
        EXPECT_EQ (info.ioType, 2);
        EXPECT_EQ (info.minimum, 0.0);
        EXPECT_EQ (info.maximum, c.maximum);
        EXPECT_EQ (info.initialValue, c.initialValue);
        EXPECT_EQ (info.exponent, 1.0);
        EXPECT_EQ (info.steps, c.steps);
        EXPECT_FALSE (info.debug);
        for (bool flag : info.flags)
            EXPECT_TRUE (flag);
        EXPECT_STREQ (info.displayName, "");
        EXPECT_STREQ (info.unit, "");
        EXPECT_EQ (info.signalIndex, -1);
        EXPECT_EQ (info.enumValues, marker); // left as it was
    }

    // An index beyond the table leaves every field untouched.
    ParameterInfo untouched;
    // None of these values appears in a real record, so a partial write of the fields checked
    // below would show.
    untouched.minimum = -3;
    untouched.maximum = 42;
    untouched.steps = 9;
    untouched.exponent = 2.5;
    patch->getParameterInfo (5, &untouched);
    EXPECT_EQ (untouched.minimum, -3);
    EXPECT_EQ (untouched.maximum, 42);
    EXPECT_EQ (untouched.steps, 9);
    EXPECT_EQ (untouched.exponent, 2.5);
}

TEST_F (PatchTest, NormalisationAndConstraint)
{
    initialize();
    // Values are held to the parameter's range before scaling: 600 becomes 500 and gives 1.0, and
    // 50 of 200 gives 0.25. Bend is also rounded first, so 7.4 gives seven twelfths and 7.5 gives
    // eight. An unknown index returns its value unchanged, as 3.5 shows.
    const struct
    {
        ParamIndex index;
        double value, expected;
    } toNormalized[] = {
        { 0, 600, 1.0 },         { 2, -5, 0.0 },          { 3, 50, 0.25 }, { 1, 250, 0.5 }, { 4, 7.4, 7 * twelfth },
        { 4, 7.5, 8 * twelfth }, { 4, 13, 12 * twelfth }, { 4, -1, 0.0 },  { 9, 3.5, 3.5 },
    };
    for (const auto& c : toNormalized)
        EXPECT_EQ (patch->convertToNormalizedParameterValue (c.index, c.value), c.expected)
            << c.index << " " << c.value;

    // Here the input is held to 0..1 first, even for an unknown index, where 1.5 gives 1.0. Bend
    // is not rounded on the way back: 7/12 gives 6.999999999999999, and it is left to the setter
    // to make that a 7.
    const struct
    {
        ParamIndex index;
        double normalized, expected;
    } fromNormalized[] = {
        { 1, 0.5, 250 }, { 0, 1.5, 500 }, { 2, -1, 0 },      { 4, 0.5, 6.0 }, { 4, 7.0 / 12.0, 6.999999999999999 },
        { 9, 1.5, 1.0 }, { 9, -2, 0.0 },  { 9, 0.25, 0.25 },
    };
    for (const auto& c : fromNormalized)
        EXPECT_EQ (patch->convertFromNormalizedParameterValue (c.index, c.normalized), c.expected)
            << c.index << " " << c.normalized;

    // Constraining uses real units and does round Bend, so 7.5 gives 8 and 6.4 gives 6, while an
    // unknown index passes -3 through.
    const struct
    {
        ParamIndex index;
        double value, expected;
    } constrained[] = { { 4, 7.5, 8 }, { 4, -3, 0 }, { 2, 150, 100 }, { 0, -1, 0 }, { 9, -3, -3 }, { 4, 6.4, 6 } };
    for (const auto& c : constrained)
        EXPECT_EQ (patch->constrainParameterValue (c.index, c.value), c.expected) << c.index << " " << c.value;

    // The normalised get never leaves [0, 1], whatever is stored.
    for (ParamIndex i = 0; i < 5; ++i)
    {
        // Bleed starts at its maximum, 100 of 100, so the upper bound is met exactly and has to be
        // allowed.
        const double n = patch->getNormalizedParameterValue (i);
        EXPECT_GE (n, 0.0);
        EXPECT_LE (n, 1.0);
    }
}

TEST_F (PatchTest, SettingClampsReportsEveryTimeAndMarksOnlyChanges)
{
    initialize();
    // Calls made during initialisation must not enter the counts below.
    engine.clear();

    patch->setParameterValue (0, 600, 0.0);
    EXPECT_EQ (patch->getParameterValue (0), 500.0);
    // The second call clamps to the 500 already stored. It is still reported, so a listener hears
    // about each set, but the preset mark is made once because nothing changed.
    patch->setParameterValue (0, 600, 0.0);

    const auto reportsMade = engine.callsOf (EngineCall::parameterReport);
    ASSERT_EQ (reportsMade.size(), 2u);
    for (const auto& report : reportsMade)
    {
        EXPECT_EQ (report.index, 0);
        EXPECT_EQ (report.value, 500.0);
        EXPECT_FALSE (report.flag);
    }
    EXPECT_EQ (engine.callsOf (EngineCall::presetChanged).size(), 1u);
}

TEST_F (PatchTest, BendIsClampedBeforeItIsRounded)
{
    initialize();
    // Halves go up: 6.5 gives 7, where rounding to even would give 6. A value just short of a
    // whole number, such as 6.999999999999999 from the normalised conversion, lands on 7, and 100
    // stops at 12.
    const struct
    {
        double value, stored;
    } cases[] = { { 6.5, 7 }, { -0.5, 0 }, { 12.4, 12 }, { 6.999999999999999, 7 }, { 3.49, 3 }, { 100, 12 } };
    for (const auto& c : cases)
    {
        patch->setParameterValue (4, c.value, 0.0);
        EXPECT_EQ (patch->getParameterValue (4), c.stored) << c.value;
        // The pitch bend code's own copy has to follow the stored parameter on every set.
        EXPECT_EQ (patch->bendRange, c.stored);
    }
}

TEST_F (PatchTest, SettersClampEveryParameterAndSpikeFeedsItsOperand)
{
    initialize();
    // The order of the rows matters. The last Spike value, 12.5, is what the operand checks after
    // the loop expect, and the 500 left in Stress is what the non-finite values must not disturb.
    // The 33.3 shows that parameters other than Bend keep fractions.
    const struct
    {
        ParamIndex index;
        double value, stored;
    } cases[] = {
        { 0, -10, 0 }, { 1, 900, 500 }, { 2, 150, 100 }, { 2, 33.3, 33.3 }, { 3, 250, 200 }, { 3, 12.5, 12.5 }
    };
    for (const auto& c : cases)
    {
        patch->setParameterValue (c.index, c.value, 0.0);
        EXPECT_EQ (patch->getParameterValue (c.index), c.stored) << c.index << " " << c.value;
    }
    EXPECT_EQ (patch->scalar_01, 12.5);
    // The smoother takes the new value as its target, so the stored parameter jumps at once while
    // the smoothed one is given a goal to move to.
    EXPECT_EQ (patch->smoother_05.target, 12.5);

    // A value that is not finite is ignored: the stored value stays.
    for (double v : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        patch->setParameterValue (1, v, 0.0);
        EXPECT_EQ (patch->getParameterValue (1), 500.0);
    }
}

TEST_F (PatchTest, NormalisedSetAndEventsReachTheSetter)
{
    initialize();
    engine.clear();
    // Values away from the initial 100s, so that a setter that stored nothing would show.
    patch->setNormalizedParameterValue (3, 0.75, 0.0);
    // The normalised value is scaled by the parameter's own maximum: 0.75 of 200 is 150, and
    // below, 0.25 of 500 is 125.
    EXPECT_EQ (patch->getParameterValue (3), 150.0);
    patch->processNormalizedParameterEvent (1, 0.25, 0.0);
    EXPECT_EQ (patch->getParameterValue (1), 125.0);
    patch->processParameterEvent (2, 40.0, 0.0);
    EXPECT_EQ (patch->getParameterValue (2), 40.0);
    // The context may be null, and this pair reads and writes the same parameters as the plain
    // calls.
    patch->setParameterValueWithContext (nullptr, 0, 321.0, 0.0);
    EXPECT_EQ (patch->getParameterValueWithContext (nullptr, 0), 321.0);
    // Indexes from 5 upwards do nothing beyond the time update.
    engine.clear();
    // Index 5 is the first one past the table. Neither call may reach the engine, not even with a
    // preset mark.
    patch->setParameterValue (5, 1.0, 0.0);
    patch->setParameterValue (noParameter, 1.0, 0.0);
    EXPECT_TRUE (engine.calls.empty());
}

TEST_F (PatchTest, SendParameterReportsTheValueOrZero)
{
    initialize();
    engine.clear();
    patch->sendParameter (4, false);
    // With the second argument true the report carries 0 in place of the stored 7 and passes the
    // flag on, so a receiver must look at the flag before using the value.
    patch->sendParameter (4, true);
    const auto reportsMade = engine.callsOf (EngineCall::parameterReport);
    ASSERT_EQ (reportsMade.size(), 2u);
    EXPECT_EQ (reportsMade[0].value, 7.0);
    EXPECT_FALSE (reportsMade[0].flag);
    EXPECT_EQ (reportsMade[1].value, 0.0);
    EXPECT_TRUE (reportsMade[1].flag);
}
