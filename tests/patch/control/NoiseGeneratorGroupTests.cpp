// The NoiseGenerator group ("allParams" items 52 to 67): every destination after lists of all
// 0, all 0.5, all 1 and distinct items, the worked values, the coupling with the velocity path,
// the values before the first list and short lists.

#include "patch/control/GroupChainTestSupport.h"

#include <cmath>

using namespace VeltroTest;
using namespace VeltroTest::GroupChains;
using Runtime::VeltroPatch;

namespace
{
// With the 16 items below, the group covers items 52 to 67. Item i of the full numbering is entry
// i - 52 of the group's own list.
constexpr size_t firstItem = 52;
constexpr size_t numItems = 16;

const Probes& probes()
{
    // The names are the keys that tie a probe to its entry in model and in the worked cases, so a
    // renamed probe must be renamed there as well. The table is built once, and each function
    // reads its field from the patch passed in.
    static const Probes all = {
        { "lineramp_11", [] (const VeltroPatch& p) { return p.lineramp_11.currentValue; } },
        { "map low a (scalar_10)", [] (const VeltroPatch& p) { return p.scalar_10; } },
        { "lineramp_09", [] (const VeltroPatch& p) { return p.lineramp_09.currentValue; } },
        { "lineramp_07", [] (const VeltroPatch& p) { return p.lineramp_07.currentValue; } },
        { "lineramp_08", [] (const VeltroPatch& p) { return p.lineramp_08.currentValue; } },
        { "crossfade end c (scalar_13)", [] (const VeltroPatch& p) { return p.scalar_13; } },
        { "lineramp_05", [] (const VeltroPatch& p) { return p.lineramp_05.currentValue; } },
        { "lineramp_04", [] (const VeltroPatch& p) { return p.lineramp_04.currentValue; } },
        { "lineramp_01", [] (const VeltroPatch& p) { return p.lineramp_01.currentValue; } },
        { "eventsig_29", [] (const VeltroPatch& p) { return p.eventsig_29.holdValue; } },
        { "lineramp_39", [] (const VeltroPatch& p) { return p.lineramp_39.currentValue; } },
        { "lineramp_32", [] (const VeltroPatch& p) { return p.lineramp_32.currentValue; } },
        { "eventsig_31", [] (const VeltroPatch& p) { return p.eventsig_31.holdValue; } },
        { "lineramp_40", [] (const VeltroPatch& p) { return p.lineramp_40.currentValue; } },
        { "lineramp_03", [] (const VeltroPatch& p) { return p.lineramp_03.currentValue; } },
        { "phase reset phasor_02", [] (const VeltroPatch& p) { return p.phaseReset_phasor_02; } },
        { "phase reset phasor_01", [] (const VeltroPatch& p) { return p.phaseReset_phasor_01; } },
    };
    return all;
}

// Every destination from the group's formulas; u(i) is "allParams" item i.
Values model (const ItemValues& u, const CrossPathValues& v)
{
    // Runs from item 67 down to item 52. Item 56 has two destinations, the clipped stage in
    // lineramp_32 and the plain value in eventsig_31, so 16 items give 17 entries. The stage comes
    // first and the clip second: at item 0.5 lineramp_11 has -1 + 2 x 0.5^1.5, about -0.29, which
    // the clip raises to 0. The factor v3 enters for items 60 and 57 alone.
    return {
        { "lineramp_11", clipTo (stageAt (u (67), -1.0, 1.0, 1.5), 0.0, 12.0) },
        { "map low a (scalar_10)", u (66) },
        { "lineramp_09", clipTo (stageAt (u (65), -1.8, 3.0, 1.9), 0.0, 12.0) },
        { "lineramp_07", clipTo (stageAt (u (64), -2.0, 2.0, 1.5), 0.0, 2.0) },
        { "lineramp_08", stageAt (u (63), 0.01, 5.0, 2.5) },
        { "crossfade end c (scalar_13)", stageAt (u (62), 0.01, 6.0, 2.5) },
        { "lineramp_05", stageAt (u (61), 0.01, 130.0, 4.4) },
        { "lineramp_04", stageAt (u (60), 0.01, 30.0, 3.5) * v.v3() },
        { "lineramp_01", stageAt (u (59), 0.2, 823.0, 3.0) },
        { "eventsig_29", u (58) + 0.5 },
        { "lineramp_39", (u (57) + 0.35) * v.v3() },
        { "lineramp_32", clipTo (stageAt (u (56), -0.66, 1.0, 1.0), 0.0, 1.0) },
        { "eventsig_31", u (56) },
        { "lineramp_40", u (55) },
        { "lineramp_03", stageAt (u (54), 0.33, 28.0, 2.0) },
        { "phase reset phasor_02", u (53) },
        { "phase reset phasor_01", u (52) },
    };
}

void feed (VeltroPatch& patch, const ItemValues& items)
{
    // Takes the group's 16 entries out of the item function by their full numbers and hands them
    // over as a single list, the way all the tests here set the group.
    patch.allparams_group052_receive (groupList (items, firstItem, numItems));
}

class NoiseGeneratorGroupTest : public GroupChainTest
{
};
} // namespace

TEST_F (NoiseGeneratorGroupTest, EveryDestinationFollowsItsChain)
{
    startUp();
    checkGoldenLists (*patch, probes(), model, feed, start);
}

TEST_F (NoiseGeneratorGroupTest, WorkedValues)
{
    struct Case
    {
        double item;  // every item of the list
        int velocity; // of the note-on before the list
        const char* destination;
        // Written as numbers and not taken from model, so a mistake shared by model and patch
        // would still show.
        double expected; // hand-computed
    };
    // The stage of lineramp_11 crosses 0 at an item of about 0.63, which 0.6 and 0.64 enclose:
    // 0.64^1.5 = 0.512 gives 2 x 0.512 - 1 = 0.024, while 0.6 still ends at 0. Velocity 64 makes
    // v3 = 0.75 + 0.25 x 63 / 126 = 0.875, so lineramp_04 at item 1 is 30 x 0.875 = 26.25 and
    // lineramp_39 is 1.35 x 0.875 = 1.18125.
    const Case cases[] = {
        { 0.0, 64, "lineramp_11", 0.0 },
        { 0.5, 64, "lineramp_11", 0.0 }, // the stage's -0.29 raised by the clip
        { 0.7, 64, "lineramp_11", 0.1713240371477056 },
        { 1.0, 64, "lineramp_11", 1.0 },
        { 0.6, 64, "lineramp_11", 0.0 },
        { 0.64, 64, "lineramp_11", 0.024 },
        { 0.75, 64, "lineramp_07", 0.598076211353316 },
        { 0.5, 64, "lineramp_08", 0.8921157095302181 },
        { 0.5, 64, "lineramp_05", 6.167124890021457 },
        { 0.5, 64, "lineramp_01", 103.05 },
        { 0.5, 64, "lineramp_32", 0.17 },
        { 0.5, 64, "eventsig_31", 0.5 },
        { 0.5, 64, "lineramp_39", 0.74375 },
        // All items 0 after a note-on of velocity 127.
        { 0.0, 127, "lineramp_09", 0.0 },
        { 0.0, 127, "lineramp_07", 0.0 },
        { 0.0, 127, "lineramp_08", 0.01 },
        { 0.0, 127, "lineramp_05", 0.01 },
        { 0.0, 127, "lineramp_04", 0.01 },
        { 0.0, 127, "lineramp_01", 0.2 },
        { 0.0, 127, "lineramp_39", 0.35 },
        { 0.0, 127, "lineramp_32", 0.0 },
        { 0.0, 127, "lineramp_40", 0.0 },
        { 0.0, 127, "lineramp_03", 0.33 },
        { 0.0, 127, "eventsig_29", 0.5 },
        { 0.0, 127, "eventsig_31", 0.0 },
        { 0.0, 127, "crossfade end c (scalar_13)", 0.01 },
        { 0.0, 127, "map low a (scalar_10)", 0.0 },
        { 0.0, 127, "phase reset phasor_01", 0.0 },
        // All items 1 after a note-on of velocity 64.
        { 1.0, 64, "lineramp_09", 3.0 },
        { 1.0, 64, "lineramp_07", 2.0 },
        { 1.0, 64, "lineramp_08", 5.0 },
        { 1.0, 64, "lineramp_05", 130.0 },
        { 1.0, 64, "lineramp_04", 26.25 },
        { 1.0, 64, "lineramp_01", 823.0 },
        { 1.0, 64, "lineramp_39", 1.18125 },
        { 1.0, 64, "lineramp_32", 1.0 },
        { 1.0, 64, "lineramp_40", 1.0 },
        { 1.0, 64, "lineramp_03", 28.0 },
        { 1.0, 64, "eventsig_29", 1.5 },
        { 1.0, 64, "eventsig_31", 1.0 },
        { 1.0, 64, "crossfade end c (scalar_13)", 6.0 },
        { 1.0, 64, "map low a (scalar_10)", 1.0 },
        { 1.0, 64, "phase reset phasor_01", 1.0 },
        { 1.0, 64, "phase reset phasor_02", 1.0 },
    };
    startUp();
    for (const auto& c : cases)
    {
        CrossPathValues values = start;
        values.velocity = c.velocity;
        // The velocity has to come before the list. lineramp_04 takes up the factor when a list
        // arrives, so in the other order it would still show the previous case's velocity.
        handOverVelocity (*patch, values);
        feed (*patch, allItems (c.item));
        // Looked up with at, so a destination name that no probe has fails the test and does not
        // pass as a default value.
        const double actual = readAll (probes(), *patch).at (c.destination);
        EXPECT_TRUE (closeTo (actual, c.expected))
            << c.destination << " at item " << c.item << ": " << actual << ", expected " << c.expected;
    }
}

TEST_F (NoiseGeneratorGroupTest, OnlyItem57FollowsANewVelocityAtOnce)
{
    // A new velocity moves lineramp_39 at once, because its item is multiplied again. lineramp_04
    // also depends on v3 but changes with the next list.
    checkEveryWriter (probes(), model, feed, { { "velocity", { { "lineramp_39" }, { "lineramp_04" }, {} } } });
}

TEST_F (NoiseGeneratorGroupTest, DestinationsBeforeTheFirstList)
{
    initializeAndPrepare();
    // These are the patch's own starting values and not results of the chains: lineramp_07 starts
    // at 3 although its clip ends at 2, and lineramp_32 at 12 although its clip ends at 1. They
    // hold until the first list arrives.
    const Values expected = {
        { "lineramp_11", 6.0 },           { "map low a (scalar_10)", 0.0 }, { "lineramp_09", 1.0 },
        { "lineramp_07", 3.0 },           { "lineramp_08", 5.0 },           { "crossfade end c (scalar_13)", 0.0 },
        { "lineramp_05", 5.0 },           { "lineramp_04", 5.0 },           { "lineramp_01", 4.0 },
        { "eventsig_29", 0.0 },           { "lineramp_39", 2.0 },           { "lineramp_32", 12.0 },
        { "eventsig_31", 0.0 },           { "lineramp_40", 2.0 },           { "lineramp_03", 4.0 },
        { "phase reset phasor_02", 0.0 }, { "phase reset phasor_01", 0.0 },
    };
    expectValues (readAll (probes(), *patch), expected, "before the first list");

    // Before the first note-on both velocity factors are 0.
    feed (*patch, allItems (1.0));
    // Without the factor these would be 30 and 1.35; times 0 both vanish.
    EXPECT_EQ (patch->lineramp_04.currentValue, 0.0);
    EXPECT_EQ (patch->lineramp_39.currentValue, 0.0);
    CrossPathValues values;
    handOverVelocity (*patch, values);
    // The velocity reaches the item stored from the earlier list, (1 + 0.35) x v3, without a new
    // list. lineramp_04 stays at 0 because its product was formed when the list came and is not
    // formed again.
    EXPECT_TRUE (closeTo (patch->lineramp_39.currentValue, 1.35 * values.v3()));
    EXPECT_EQ (patch->lineramp_04.currentValue, 0.0);
}

TEST_F (NoiseGeneratorGroupTest, ShortAndLongLists)
{
    startUp();
    // Lengths below 16 leave the rest of the group alone, length 0 changes nothing, and with 20
    // the entries past the sixteenth must have no effect.
    for (size_t length : { size_t (0), size_t (1), size_t (4), size_t (15), size_t (20) })
    {
        // Sets all 16 items back to 0.5 first, or items set to 1 by the previous length would
        // remain and hide what a short list leaves untouched.
        feed (*patch, allItems (0.5));
        Runtime::listbase<double> list = groupList (allItems (1.0), firstItem, length);
        patch->allparams_group052_receive (list);
        // Length 4 gives 1 for items 52 to 55 and 0.5 from item 56 on. The unsigned difference
        // cannot wrap, since model asks for no item below 52.
        const ItemValues mixed = [length] (size_t item) { return item - firstItem < length ? 1.0 : 0.5; };
        expectValues (readAll (probes(), *patch), model (mixed, start), "length " + std::to_string (length));
    }
}

TEST_F (NoiseGeneratorGroupTest, HoldersTakeTheirValuesFromTheEventsSample)
{
    startUp();
    // The position is set straight on the patch, with no block rendered, so the holders' buffers
    // can be read as the handlers leave them.
    patch->blockSize = 64; // an event at sample 7 of a 64-sample block
    patch->sampleOffset = 7;
    feed (*patch, allItems (0.25));
    // Up to the event's sample the holders keep their earlier values (0 for both here).
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (patch->eventsig_29.buffer[i], 0.0) << i;
        EXPECT_EQ (patch->eventsig_31.buffer[i], 0.0) << i;
    }
    // Samples 0 to 6 are written and the next fill goes on at 7, the event's own sample, which
    // thus gets the new value.
    EXPECT_EQ (patch->eventsig_29.filledCount, 7);
    // Item 58 with its fixed offset, 0.25 + 0.5. The other holder takes item 56 unchanged.
    EXPECT_EQ (patch->eventsig_29.holdValue, 0.75);
    EXPECT_EQ (patch->eventsig_31.holdValue, 0.25);
}

TEST_F (NoiseGeneratorGroupTest, ARunningRampIsCutAndJumps)
{
    startUp();
    using Ramp = Runtime::LineRamp VeltroPatch::*;
    // Holds the line ramps among the probes. The names must match the keys of model, since the
    // expected value of each ramp is looked up by its name below.
    const std::pair<const char*, Ramp> ramps[] = {
        { "lineramp_11", &VeltroPatch::lineramp_11 }, { "lineramp_09", &VeltroPatch::lineramp_09 },
        { "lineramp_07", &VeltroPatch::lineramp_07 }, { "lineramp_08", &VeltroPatch::lineramp_08 },
        { "lineramp_05", &VeltroPatch::lineramp_05 }, { "lineramp_04", &VeltroPatch::lineramp_04 },
        { "lineramp_01", &VeltroPatch::lineramp_01 }, { "lineramp_39", &VeltroPatch::lineramp_39 },
        { "lineramp_32", &VeltroPatch::lineramp_32 }, { "lineramp_40", &VeltroPatch::lineramp_40 },
        { "lineramp_03", &VeltroPatch::lineramp_03 },
    };
    // A 100 ms ramp to 9 is running in every ramp of the group.
    for (const auto& ramp : ramps)
        (patch.get()->*ramp.second).setSegments (listOf ({ 9.0, 100.0 }), patch->sampleCounter, 0, patch->sampleRate);
    // Makes sure that a ramp is really under way in each. With an empty queue the later check for
    // no segments would pass without anything having been cut.
    for (const auto& ramp : ramps)
        ASSERT_GT ((patch.get()->*ramp.second).segments.length, 0u) << ramp.first;

    // The items differ from one another, so a ramp fed from a neighbour's item gives a wrong value
    // here, which a uniform list could not show as well.
    const ItemValues items = distinctItems();
    feed (*patch, items);
    const Values expected = model (items, start);
    for (const auto& [name, ramp] : ramps)
    {
        // An empty queue together with the final value in currentValue means that the list jumps:
        // the old 100 ms ramp neither runs on nor pulls the value back towards 9.
        EXPECT_EQ ((patch.get()->*ramp).segments.length, 0u) << name << " still has segments";
        EXPECT_TRUE (closeTo ((patch.get()->*ramp).currentValue, expected.at (name))) << name;
    }
}

TEST_F (NoiseGeneratorGroupTest, AFullAllParamsListReachesTheGroups)
{
    checkFullAllParamsList (probes(), model);
}
