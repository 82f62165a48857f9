// The OnePoles group handler: six cutoff ramps and the velocity-1 ends of two velocity stages.

#include "patch/control/GroupDestinationTable.h"

using namespace Runtime;
using namespace VeltroTest;

namespace
{
double cutoffSquare (double u)
{
    // With u = 0.5 this is 10 + 17990 * 0.25 = 4507.5. The upper clip takes over from about u =
    // 1.03, and u = 1 gives 18000, still below it.
    return clipTo (10.0 + 17990.0 * std::pow (u, 2.0), 4.0, 19000.0);
}

std::vector<Destination> onePolesDestinations()
{
    // Each row pairs a destination's name with the list item that drives it, a way to read it and
    // the value expected for it. The ramps follow item order, not their own numbers: item 1 drives
    // lineramp_37 and item 2 lineramp_36. Other tests look rows up by these names, so a rename
    // here must be repeated there. Only lineramp_30 depends on a value from outside the list, and
    // w3 multiplies after the clip, so its result may exceed 19000.
    return {
        lineRamp ("lineramp_35", 0, &VeltroPatch::lineramp_35,
                  [] (const Items& u, const CrossValues&) { return cutoffSquare (u[0]); }),
        lineRamp ("lineramp_37", 1, &VeltroPatch::lineramp_37,
                  [] (const Items& u, const CrossValues&) { return cutoffSquare (u[1]); }),
        lineRamp ("lineramp_36", 2, &VeltroPatch::lineramp_36,
                  [] (const Items& u, const CrossValues&) { return cutoffSquare (u[2]); }),
        lineRamp ("lineramp_28", 3, &VeltroPatch::lineramp_28,
                  [] (const Items& u, const CrossValues&)
                  { return clipTo (70.0 + 17930.0 * std::pow (u[3], 0.74), 4.0, 19000.0); }),
        lineRamp ("lineramp_30", 4, &VeltroPatch::lineramp_30,
                  [] (const Items& u, const CrossValues& c)
                  { return clipTo (70.0 + 17930.0 * std::pow (u[4], 0.8), 4.0, 19000.0) * c.w3; }),
        lineRamp ("lineramp_10", 5, &VeltroPatch::lineramp_10,
                  [] (const Items& u, const CrossValues&) { return cutoffSquare (u[5]); }),
        { "velocity B low end", 6, [] (VeltroPatch& p) { return p.stageV2.outLow; },
          [] (const Items& u, const CrossValues&) { return clipTo (u[6] + 0.3, 0.2, 1.0); } },
        { "velocity dB low end", 7, [] (VeltroPatch& p) { return p.stageV4.outLow; },
          [] (const Items& u, const CrossValues&) { return clipTo (-24.0 + 24.0 * u[7], -22.0, -6.0) * 0.5; } },
        lineRampQueue ("lineramp_35 queue", 0, &VeltroPatch::lineramp_35),
        lineRampQueue ("lineramp_37 queue", 1, &VeltroPatch::lineramp_37),
        lineRampQueue ("lineramp_36 queue", 2, &VeltroPatch::lineramp_36),
        lineRampQueue ("lineramp_28 queue", 3, &VeltroPatch::lineramp_28),
        lineRampQueue ("lineramp_30 queue", 4, &VeltroPatch::lineramp_30),
        lineRampQueue ("lineramp_10 queue", 5, &VeltroPatch::lineramp_10),
    };
}

// The 8 covers items 0 to 7, the indexes used by the table's rows.
class OnePolesGroupTest : public GroupTableTest<&VeltroPatch::allparams_group000_receive, 8, &onePolesDestinations>
{
};
} // namespace

TEST_F (OnePolesGroupTest, DestinationsHoldTheirStartValuesUntilTheFirstList)
{
    // Several of these lie outside what a list can produce, which shows that no list has run: 3.0
    // is under the cutoff floor of 4, and 0.0 is above the -11 to -3 span of the dB row.
    const std::pair<const char*, double> start[] = {
        { "lineramp_35", 3.0 }, { "lineramp_37", 4.0 },  { "lineramp_36", 5.0 },        { "lineramp_28", 3.0 },
        { "lineramp_30", 5.0 }, { "lineramp_10", 11.0 }, { "velocity B low end", 0.4 }, { "velocity dB low end", 0.0 },
    };
    expectStartValues (start);
}

TEST_F (OnePolesGroupTest, ListsOfOneValueGiveTheFormulaValuesAfterStartUp)
{
    // The formulas need the cross values that hold after start-up, since lineramp_30 is scaled by
    // w3.
    const CrossValues c = startUpAndNoteOn (*patch);
    expectOneValueLists (c);
}

TEST_F (OnePolesGroupTest, WorkedValues)
{
    struct Case
    {
        // The item set to u; w3 is the value sent through the mod wheel first, where 0.0 means
        // that nothing is sent.
        int item;
        double u;
        double w3;
        const char* destination;
        double expected;
    };
    // Item 7 is clipped before it is halved: 1/12 gives -22, then -11, while 0.9 gives -2.4,
    // clipped to -6, then -3. Item 6 reaches its ceiling exactly at 0.7, and 0.8 would be 1.1
    // without the clip.
    const Case cases[] = {
        { 5, 0.0, 0.0, "lineramp_10", 10.0 },
        { 5, 1.0, 0.0, "lineramp_10", 18000.0 },
        { 5, -0.1, 0.0, "lineramp_10", 4.0 }, // -169.9 from the mirrored curve, clipped
        { 7, 0.5, 0.0, "velocity dB low end", -6.0 },
        { 7, 0.9, 0.0, "velocity dB low end", -3.0 },
        { 7, 1.0 / 12.0, 0.0, "velocity dB low end", -11.0 },
        { 7, 0.75, 0.0, "velocity dB low end", -3.0 },
        { 6, 0.0, 0.0, "velocity B low end", 0.3 },
        { 6, 0.8, 0.0, "velocity B low end", 1.0 },
        { 6, 0.7, 0.0, "velocity B low end", 1.0 },
        { 4, 1.0, 0.5, "lineramp_30", 9000.0 },
        { 4, 1.0, 0.0, "lineramp_30", 0.0 },     // the factor before the mod-wheel path has run
        { 4, 2.0, 1.2, "lineramp_30", 22800.0 }, // clipped to 19000 before the factor
    };
    for (const Case& k : cases)
    {
        // A new patch for each case keeps a mod-wheel factor from carrying over into the next one.
        auto own = preparedPatch (engine);
        // The wheel has to move before the list arrives, because the factor is applied when the
        // list is handled.
        if (k.w3 != 0.0)
            own->modWheelAChanged (k.w3);
        own->allparams_group000_receive (listOf (halvesWith (size_t (k.item), k.u)));
        EXPECT_TRUE (closeTo (valueOf (*own, k.destination), k.expected, 1e-12)) << "item " << k.item << " = " << k.u;
    }
}

TEST_F (OnePolesGroupTest, ShortListsSetOnlyTheItemsTheyHave)
{
    // The lengths run from an empty list, which must change nothing, to one item short of the
    // whole group.
    const CrossValues c = startUpAndNoteOn (*patch);
    expectShortLists ({ 0, 1, 3, groupLength - 1 }, c);
}

TEST_F (OnePolesGroupTest, OnlyTheModWheelFactorIsCoupledAndItWaitsForTheNextList)
{
    // The empty set says that moving the wheel changes no destination at once; lineramp_30 follows
    // with the next list.
    checkCouplingTable ({ { "mod wheel", {}, { "lineramp_30" } } });
}
