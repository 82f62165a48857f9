// The GainOsc group handler: path gains, two delay times in samples, the gain on curveramp_02's
// output and the velocity-following drive of lineramp_14.

#include "patch/control/GroupDestinationTable.h"

using namespace Runtime;
using namespace VeltroTest;

namespace
{
// The rate assumed by the table's formulas, giving 48 samples per millisecond. Cases at 44100 Hz
// carry their own expected figures and do not use it.
constexpr double fs = 48000.0;

// Ties each destination to the list item that drives it, a way to read it from the patch and the
// formula for its value. The tests below look rows up by name, so a renamed row must be renamed
// there too. Every line ramp also has a queue row; scalar_02 is a plain value and has none.
std::vector<Destination> gainOscDestinations()
{
    return {
        lineRamp ("lineramp_19", 0, &VeltroPatch::lineramp_19,
                  [] (const Items& u, const CrossValues&) { return clipTo (4.0 * std::pow (u[0], 1.4), 0.0, 4.3); }),
        lineRamp ("lineramp_21", 1, &VeltroPatch::lineramp_21,
                  [] (const Items& u, const CrossValues&) { return clipTo (4.0 * std::pow (u[1], 2.0), 0.0, 4.3); }),
        lineRamp ("lineramp_25", 2, &VeltroPatch::lineramp_25,
                  [] (const Items& u, const CrossValues&) { return clipTo (4.0 * std::pow (u[2], 2.6), 0.0, 4.3); }),
        lineRamp ("lineramp_27", 3, &VeltroPatch::lineramp_27,
                  [] (const Items& u, const CrossValues&)
                  { return clipTo (-0.5 + 1.9 * std::pow (u[3], 2.6), 0.0, 4.3); }),
        // Milliseconds to samples at the rate current when the list arrives.
        lineRamp ("lineramp_33", 4, &VeltroPatch::lineramp_33,
                  [] (const Items& u, const CrossValues&)
                  { return clipTo (-18.0 + 32.0 * u[4], 0.0, 14.0) * (fs * 0.001); }),
        lineRamp ("lineramp_18", 5, &VeltroPatch::lineramp_18,
                  [] (const Items& u, const CrossValues&)
                  { return clipTo (-19.0 + 38.0 * u[5], 0.0, 18.0) * (fs * 0.001); }),
        { "scalar_02", 6, [] (VeltroPatch& p) { return p.scalar_02; },
          [] (const Items& u, const CrossValues&) { return clipTo (u[6], 0.0, 1.0) + 0.8; } },
        lineRamp ("lineramp_14", 7, &VeltroPatch::lineramp_14,
                  [] (const Items& u, const CrossValues& c) { return u[7] * 4.0 * c.vAmp; }),
        lineRampQueue ("lineramp_19 queue", 0, &VeltroPatch::lineramp_19),
        lineRampQueue ("lineramp_21 queue", 1, &VeltroPatch::lineramp_21),
        lineRampQueue ("lineramp_25 queue", 2, &VeltroPatch::lineramp_25),
        lineRampQueue ("lineramp_27 queue", 3, &VeltroPatch::lineramp_27),
        lineRampQueue ("lineramp_33 queue", 4, &VeltroPatch::lineramp_33),
        lineRampQueue ("lineramp_18 queue", 5, &VeltroPatch::lineramp_18),
        lineRampQueue ("lineramp_14 queue", 7, &VeltroPatch::lineramp_14),
    };
}

// The 8 is the length of the group's list and must match the table, whose item indices run from 0
// to 7.
class GainOscGroupTest : public GroupTableTest<&VeltroPatch::allparams_group008_receive, 8, &gainOscDestinations>
{
};
} // namespace

TEST_F (GainOscGroupTest, DestinationsHoldTheirStartValuesUntilTheFirstList)
{
    // Several start values differ from anything a list in the normal range would write, so they
    // show that no list has run: scalar_02 is 0 although the group writes at least 0.8, and
    // lineramp_27 is 3 although its item gives at most 1.4 at u = 1.
    const std::pair<const char*, double> start[] = {
        { "lineramp_19", 3.0 }, { "lineramp_21", 3.0 }, { "lineramp_25", 3.0 }, { "lineramp_27", 3.0 },
        { "lineramp_33", 4.0 }, { "lineramp_18", 5.0 }, { "scalar_02", 0.0 },   { "lineramp_14", 16.0 },
    };
    expectStartValues (start);
}

TEST_F (GainOscGroupTest, ListsOfOneValueGiveTheFormulaValuesAfterStartUp)
{
    const CrossValues c = startUpAndNoteOn (*patch);
    // Pins the factor itself, because the expected drive is computed from it: with item 7 at 0.5
    // the drive is 0.5 x 4 x 1.1 = 2.2.
    EXPECT_EQ (c.vAmp, 1.1) << "velocity 64 with the dB stage at 0 everywhere";
    expectOneValueLists (c);
}

TEST_F (GainOscGroupTest, WorkedValues)
{
    struct Case
    {
        int item;
        double u;
        double rate;
        const char* destination;
        double expected;
        double tolerance; // relative, for the rounded figures
    };
    // Item 5 at 1 gives 19 ms, clipped to 18, and 18 x 48 = 864 samples; at 37/38 it meets the
    // limit of 18 ms exactly. Item 4 at 0.5625 gives -18 + 18 = 0. Item 6 is clipped before 0.8 is
    // added, so 1.3 gives 1.8 and -0.2 gives 0.8. Expected zeros have tolerance 0 and must match
    // exactly.
    const Case cases[] = {
        { 5, 0.5, 48000.0, "lineramp_18", 0.0, 0.0 },
        { 5, 1.0, 48000.0, "lineramp_18", 864.0, 1e-12 },
        { 5, 37.0 / 38.0, 44100.0, "lineramp_18", 18.0 * 44.1, 1e-12 },
        { 4, 1.0, 48000.0, "lineramp_33", 672.0, 1e-12 },
        { 4, 1.0, 44100.0, "lineramp_33", 617.4, 1e-12 },
        { 4, 0.5625, 48000.0, "lineramp_33", 0.0, 0.0 },
        { 3, 0.5, 48000.0, "lineramp_27", 0.0, 0.0 }, // -0.187 clipped
        { 3, 1.0, 48000.0, "lineramp_27", 1.4, 1e-12 },
        { 6, 1.3, 48000.0, "scalar_02", 1.8, 1e-12 },
        { 6, -0.2, 48000.0, "scalar_02", 0.8, 1e-12 },
        { 0, 1.0, 48000.0, "lineramp_19", 4.0, 1e-12 },
        { 0, 1.5, 48000.0, "lineramp_19", 4.3, 1e-12 },
    };
    for (const Case& k : cases)
    {
        // A separate patch prepared at the case's rate is needed, since the delay items are turned
        // into samples with the rate in force when the list arrives.
        auto own = preparedPatch (engine, k.rate);
        own->allparams_group008_receive (listOf (halvesWith (size_t (k.item), k.u)));
        EXPECT_TRUE (closeTo (valueOf (*own, k.destination), k.expected, k.tolerance))
            << "item " << k.item << " = " << k.u << " at " << k.rate << " Hz";
    }
}

// The signal side converts lineramp_18 to samples once more, so the delay of delaytilde_04 is
// the time times (fs x 0.001) squared: 18 ms at 44100 Hz are 35006.58 samples.
TEST_F (GainOscGroupTest, DelayItemIsInSamplesBeforeTheSignalSideConvertsItAgain)
{
    auto own = preparedPatch (engine, 44100.0);
    own->allparams_group008_receive (listOf (Items (groupLength, 1.0)));
    // The second conversion is done here in the test: the ramp holds 18 x 44.1 = 793.8, and 793.8
    // x 44.1 = 35006.58.
    EXPECT_TRUE (closeTo (own->lineramp_18.currentValue * (44100.0 * 0.001), 35006.58, 1e-12));
}

TEST_F (GainOscGroupTest, DriveStartsWithVelocityFactorOneAndFollowsEveryNoteOn)
{
    Items items (groupLength, 0.5);
    // Since 0.25 x 4 = 1, the drive equals the velocity factor itself and can be compared with it
    // directly.
    items[7] = 0.25;
    send (items);
    EXPECT_EQ (patch->lineramp_14.currentValue, 1.0) << "factor 1.0 before the first note-on";
    patch->velocityAmplitudeChanged (1.1);
    EXPECT_TRUE (closeTo (patch->lineramp_14.currentValue, 1.1));
    patch->velocityAmplitudeChanged (0.4);
    EXPECT_TRUE (closeTo (patch->lineramp_14.currentValue, 0.4)) << "re-sent without a new list";
}

TEST_F (GainOscGroupTest, NoteOnBeforeAnyListSendsTheStoredZero)
{
    // The ramp starts at 16, so reading 0 proves that the note-on sent a product: the item's
    // stored value is still 0, and 0 x 0.7 is 0.
    patch->velocityAmplitudeChanged (0.7);
    EXPECT_EQ (patch->lineramp_14.currentValue, 0.0);
}

TEST_F (GainOscGroupTest, ShortListsSetOnlyTheItemsTheyHave)
{
    const CrossValues c = startUpAndNoteOn (*patch);
    // Covers an empty list, a single item, a few items and a list that lacks just the last one,
    // the drive.
    expectShortLists ({ 0, 1, 3, groupLength - 1 }, c);
}

TEST_F (GainOscGroupTest, EveryNoteOnResendsTheDriveAndNothingElseIsCoupled)
{
    // Velocity is the one writer listed because lineramp_14 is the only row whose formula reads
    // the cross values.
    checkCouplingTable ({ { "velocity", { "lineramp_14", "lineramp_14 queue" }, {} } });
}
