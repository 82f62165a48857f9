// The VariousMaster group (items 156 to 175): glide crossfades, the output-section mapping bounds,
// frequency factors, crossfade ends in event signals, triangle peaks and the range of stage MW3.

#include "patch/control/LateGroupFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace Runtime;
using namespace VeltroTest;

namespace
{

// One written place and how to read it back as a double, whether it is a plain scalar, a ramp's
// current value, a holder's value or a bound of a stage.
struct Destination
{
    // Doubles as the lookup key in WorkedValues, so a case there must repeat this text exactly.
    const char* name;
    std::function<double (const VeltroPatch&)> read;
};

// The order matters: entry i belongs to item 175 - i, so a group index k (item 156 + k) sits at
// entry 19 - k. expectedMasterValues and the indices passed to overwritten both rely on this. Item
// 158, for example, is k = 2 and entry 17.
const std::vector<Destination>& destinations()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<Destination> all = {
        { "stage MW3 outHigh (175)", [] (const VeltroPatch& p) { return p.stageMW3.outHigh; } },
        { "stage MW3 outLow (174)", [] (const VeltroPatch& p) { return p.stageMW3.outLow; } },
        { "eventsig_27 (173)", [] (const VeltroPatch& p) { return p.eventsig_27.holdValue; } },
        { "eventsig_26 (172)", [] (const VeltroPatch& p) { return p.eventsig_26.holdValue; } },
        { "lineramp_23 (171)", [] (const VeltroPatch& p) { return p.lineramp_23.currentValue; } },
        { "lineramp_20 (170)", [] (const VeltroPatch& p) { return p.lineramp_20.currentValue; } },
        { "eventsig_21 (169)", [] (const VeltroPatch& p) { return p.eventsig_21.holdValue; } },
        { "eventsig_20 (168)", [] (const VeltroPatch& p) { return p.eventsig_20.holdValue; } },
        { "lineramp_29 (167)", [] (const VeltroPatch& p) { return p.lineramp_29.currentValue; } },
        { "lineramp_22 (166)", [] (const VeltroPatch& p) { return p.lineramp_22.currentValue; } },
        { "scalar_20 (165)", [] (const VeltroPatch& p) { return p.scalar_20; } },
        { "eventsig_30 (164)", [] (const VeltroPatch& p) { return p.eventsig_30.holdValue; } },
        { "eventsig_28 (163)", [] (const VeltroPatch& p) { return p.eventsig_28.holdValue; } },
        { "scalar_18 (162)", [] (const VeltroPatch& p) { return p.scalar_18; } },
        { "scalar_17 (161)", [] (const VeltroPatch& p) { return p.scalar_17; } },
        { "scalar_11 (160)", [] (const VeltroPatch& p) { return p.scalar_11; } },
        { "scalar_10 (159)", [] (const VeltroPatch& p) { return p.scalar_10; } },
        { "lineramp_43 (158)", [] (const VeltroPatch& p) { return p.lineramp_43.currentValue; } },
        { "lineramp_41 (157)", [] (const VeltroPatch& p) { return p.lineramp_41.currentValue; } },
        { "lineramp_42 (156)", [] (const VeltroPatch& p) { return p.lineramp_42.currentValue; } },
    };
    return all;
}

// Reads the patch in the order of destinations(), which lines each entry up with the one
// namedMasterValues makes for the same index.
Named snapshot (const VeltroPatch& p)
{
    Named named;
    for (const Destination& d : destinations())
        named.emplace_back (d.name, d.read (p));
    return named;
}

// Labels values purely by position. There may be no more values than destinations, because the
// index is not range-checked.
Named namedMasterValues (const std::vector<double>& values)
{
    Named result;
    for (size_t i = 0; i < values.size(); ++i)
        result.emplace_back (destinations()[i].name, values[i]);
    return result;
}

// Every destination after a list of twenty items u, from the stage formulas and the operators
// behind them, in the order of destinations(): items 175 down to 156.
std::vector<double> expectedMasterValues (double u)
{
    // Items 156 to 158 are clipped first and squared afterwards, so their clip bounds apply to the
    // unsquared value: an upper bound of 0.6 ends up as 0.36.
    auto square = [] (double c) { return c * c; };
    // Item 158's stage has its input range reversed: v = (u - 1) / (0 - 1) = 1 - u.
    const double v158 = 1.0 - u;
    // The power is mirrored for negative v158, since std::pow of a negative base with a fractional
    // exponent is NaN. The result falls from 78 at u = 0 to -0.7 at u = 1, far beyond the clip
    // range 0.05 to 0.6 at both ends.
    const double y158 = (v158 > 0.0 ? std::pow (v158, 1.25) : -std::pow (-v158, 1.25)) * (78.0 + 0.7) - 0.7;
    // Some items share a curve and differ only in what follows it: 173 is 164 times 0.00891, and
    // 172 is 163 times 0.001. Item 168 at u = 0.5 shows the stage formula: 40 + 11960 x 0.5^3 =
    // 1535, which its clip leaves alone.
    return {
        stageAt (u, 0.6, 1.3, 1.0),
        stageAt (u, 0.2, 0.6, 1.0),
        clipTo (stageAt (u, -8.0, 28.0, 1.33), 2.0, 24.0) * 0.00891,
        clipTo (stageAt (u, -10.0, 39.0, 1.55), 1.0, 44.0) * 0.001,
        stageAt (u, 0.1, 0.8, 1.0),
        stageAt (u, 0.1, 0.8, 1.0),
        clipTo (stageAt (u, 30.0, 7000.0, 3.0), 20.0, 14000.0),
        clipTo (stageAt (u, 40.0, 12000.0, 3.0), 20.0, 14000.0),
        clipTo (stageAt (u, 0.2, 1.66, 1.0), 0.5, 1.0),
        clipTo (stageAt (u, 0.3, 1.56, 1.0), 0.5, 1.0),
        clipTo (stageAt (u, 0.125, 16.0, 2.2), 0.1, 16.0),
        clipTo (stageAt (u, -8.0, 28.0, 1.33), 2.0, 24.0),
        clipTo (stageAt (u, -10.0, 39.0, 1.55), 1.0, 44.0),
        clipTo (stageAt (u, -10.0, 60.0, 1.0), 1.0, 60.0),
        clipTo (stageAt (u, -10.0, 60.0, 1.0), 2.0, 68.0),
        u * 0.8,
        u,
        square (clipTo (y158, 0.05, 0.6)),
        square (clipTo (u - 0.5, 0.05, 1.0)),
        square (clipTo (stageAt (u, -0.9, 0.6, 1.2), 0.0, 0.6)),
    };
}

class VariousMasterGroupTest : public LateGroupTest
{
protected:
    void receive (const listbase<double>& list) { patch->allparams_group156_receive (list); }
    // A full list of 0.5 with item 156 + k at u.
    void receiveWith (size_t k, double u)
    {
        // The nineteen other items are sent as well, so each call rewrites the whole group and
        // nothing carries over from the call before.
        listbase<double> list = uniformList (20, 0.5);
        list.items[k] = u;
        receive (list);
    }
};

} // namespace

// Compares all twenty destinations at both ends and the middle of the item range with the formulas
// above, and expects the list to cause no engine calls.
TEST_F (VariousMasterGroupTest, GoldenListsAfterStartUp)
{
    for (double u : { 0.0, 0.5, 1.0 })
    {
        // Started anew for each u, so a destination the list failed to write cannot pass on a
        // value from the previous round.
        startUp();
        receive (uniformList (20, u));
        const std::string context = "all items " + std::to_string (u);
        expectNamed (snapshot (*patch), namedMasterValues (expectedMasterValues (u)), context);
        EXPECT_TRUE (engine.calls.empty()) << context;
        // The ramps jump: nothing is left pending.
        for (const LineRamp* ramp :
             { &patch->lineramp_20, &patch->lineramp_22, &patch->lineramp_23, &patch->lineramp_29, &patch->lineramp_41,
               &patch->lineramp_42, &patch->lineramp_43 })
            EXPECT_EQ (ramp->segments.length, 0u) << context;
    }
}

// Checks single items against literal numbers, which do not depend on the formulas in
// expectedMasterValues.
TEST_F (VariousMasterGroupTest, WorkedValues)
{
    struct Case
    {
        const char* name;
        size_t k; // group item
        double u;
        const char* destination;
        double expected;
    };
    // Many inputs sit at or next to a clip bound. For item 158 the whole transition lies between
    // 0.962, where the unclipped value is about 0.62 and gives 0.6^2 = 0.36, and 0.976, where it
    // is about 0.04 and gives 0.05^2 = 0.0025. For item 156, 0.653 is still just below zero before
    // the clip.
    const std::vector<Case> cases = {
        { "173 = 0", 17, 0.0, "eventsig_27 (173)", 0.01782 },
        { "173 = 1", 17, 1.0, "eventsig_27 (173)", 0.21383999999999997 },
        { "172 = 0", 16, 0.0, "eventsig_26 (172)", 0.001 },
        { "172 = 1", 16, 1.0, "eventsig_26 (172)", 0.039 },
        { "168 = 0.5", 12, 0.5, "eventsig_20 (168)", 1535.0 },
        { "169 = 0.5", 13, 0.5, "eventsig_21 (169)", 901.25 },
        { "166 = 0", 10, 0.0, "lineramp_22 (166)", 0.5 },
        { "167 = 0", 11, 0.0, "lineramp_29 (167)", 0.5 },
        { "166 = 0.5", 10, 0.5, "lineramp_22 (166)", 0.9299999999999999 },
        { "167 = 0.5", 11, 0.5, "lineramp_29 (167)", 0.9299999999999999 },
        { "167 = 1", 11, 1.0, "lineramp_29 (167)", 1.0 },
        { "165 = 0", 9, 0.0, "scalar_20 (165)", 0.125 },
        { "165 = 0.5", 9, 0.5, "scalar_20 (165)", 3.5799975480814923 },
        { "165 = 1", 9, 1.0, "scalar_20 (165)", 16.0 },
        { "161 = 0", 5, 0.0, "scalar_17 (161)", 2.0 },
        { "162 = 0", 6, 0.0, "scalar_18 (162)", 1.0 },
        { "161 = 0.5", 5, 0.5, "scalar_17 (161)", 25.0 },
        { "162 = 0.5", 6, 0.5, "scalar_18 (162)", 25.0 },
        { "158 = 0", 2, 0.0, "lineramp_43 (158)", 0.36 },
        { "158 = 0.962", 2, 0.962, "lineramp_43 (158)", 0.36 },
        { "158 = 0.976", 2, 0.976, "lineramp_43 (158)", 0.0025 },
        { "158 = 1", 2, 1.0, "lineramp_43 (158)", 0.0025 },
        { "157 = 0", 1, 0.0, "lineramp_41 (157)", 0.0025000000000000005 },
        { "157 = 0.5", 1, 0.5, "lineramp_41 (157)", 0.0025000000000000005 },
        { "157 = 0.75", 1, 0.75, "lineramp_41 (157)", 0.0625 },
        { "157 = 1", 1, 1.0, "lineramp_41 (157)", 0.25 },
        { "156 = 0", 0, 0.0, "lineramp_42 (156)", 0.0 },
        { "156 = 0.653", 0, 0.653, "lineramp_42 (156)", 0.0 },
        { "156 = 1", 0, 1.0, "lineramp_42 (156)", 0.36 },
        { "160 = 0.5", 4, 0.5, "scalar_11 (160)", 0.4 },
        { "175 = 0.5", 19, 0.5, "stage MW3 outHigh (175)", 0.95 },
        { "174 = 0.5", 18, 0.5, "stage MW3 outLow (174)", 0.4 },
    };
    freshPatch();
    for (const Case& c : cases)
    {
        receiveWith (c.k, c.u);
        // Without this flag, a destination name that matches no entry would let the case pass with
        // nothing compared.
        bool found = false;
        for (const auto& [name, value] : snapshot (*patch))
            if (name == c.destination)
            {
                found = true;
                // The tolerance is relative, with a small absolute part so that an expected 0
                // still has some margin.
                EXPECT_NEAR (value, c.expected, std::fabs (c.expected) * 1e-12 + 1e-15) << c.name;
            }
        EXPECT_TRUE (found) << c.name;
    }

    // Items 174 and 175 at 0.5: the next mod-wheel value maps 0 to 127 onto 0.4 to 0.95 (the
    // input range is the MIDI path's own; given here as it sets it).
    StageParameters mw3 = patch->stageMW3.parameters();
    // Only the input range is replaced; the output bounds stay as the last case left them. That
    // case sends 0.5 for every item, so a case added after it with another value for 174 or 175
    // would change the results expected below.
    mw3.inLow = 0.0;
    mw3.inHigh = 127.0;
    patch->stageMW3.setParameters (mw3);
    EXPECT_NEAR (patch->stageMW3.receiveValue (0.0), 0.4, 1e-15);
    EXPECT_NEAR (patch->stageMW3.receiveValue (127.0), 0.95, 1e-15);
}

// No list is sent here, so these are the patch's own initial values. Scalars 17 and 18 start at 8,
// which differs from what a list of zeros gives them (2 and 1).
TEST_F (VariousMasterGroupTest, ValuesBeforeTheFirstList)
{
    freshPatch();
    EXPECT_EQ (patch->scalar_17, 8.0);
    EXPECT_EQ (patch->scalar_18, 8.0);
    EXPECT_EQ (patch->scalar_20, 0.125);
    EXPECT_EQ (patch->scalar_10, 0.0);
    EXPECT_EQ (patch->scalar_11, 0.0);
    for (const EventSignal* holder : { &patch->eventsig_20, &patch->eventsig_21, &patch->eventsig_26,
                                       &patch->eventsig_27, &patch->eventsig_28, &patch->eventsig_30 })
        EXPECT_EQ (holder->holdValue, 0.0);
}

// Two lists arrive in one block, and the holder must keep the first value up to sample 99 and give
// the second from sample 100 on.
TEST_F (VariousMasterGroupTest, HoldersChangeAtTheEventsSample)
{
    freshPatch();
    engine.now = 0.0;
    receive (uniformList (20, 0.0));
    // The time is in milliseconds at 48 samples each, so 100 / 48 ms lands on sample 100.
    patch->updateTime (100.0 / 48.0); // sample 100 of the block
    ASSERT_EQ (patch->sampleOffset, 100);
    receive (uniformList (20, 1.0));
    // Filled with -1, which neither list can produce, so a sample left unwritten fails the
    // comparison.
    std::vector<double> out (512, -1.0);
    patch->eventsig_27.perform (out.data(), out.size());
    // At u = 0 the stage gives -8, clipped to 2; at u = 1 it gives 28, clipped to 24.
    const double before = 2.0 * 0.00891;
    const double after = 24.0 * 0.00891;
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i < 100 ? before : after) << i;
}

TEST_F (VariousMasterGroupTest, CouplingWithTheOtherPaths)
{
    // The group takes no value from another path. It writes the range of stage MW3, which acts
    // from the next mod-wheel value: a mod-wheel writer leaves that range as the list set it.
    for (const CrossWriter& writer : crossWriters())
    {
        // Each writer gets a newly started patch, so effects of one writer cannot add to those of
        // the next.
        startUp();
        receive (uniformList (20, 0.5));
        apply (writer);
        expectNamed (snapshot (*patch), namedMasterValues (expectedMasterValues (0.5)),
                     std::string (writer.name) + ", at once");
        // The second list would reveal a writer that left the destinations alone but changed how
        // later values are mapped.
        receive (uniformList (20, 0.5));
        expectNamed (snapshot (*patch), namedMasterValues (expectedMasterValues (0.5)),
                     std::string (writer.name) + ", next list");
    }
}

// A short list must leave the items it does not reach untouched, and surplus items must not
// disturb the group.
TEST_F (VariousMasterGroupTest, ShortAndLongLists)
{
    startUp();
    receive (uniformList (20, 0.0));
    // Three items run items 158, 157 and 156 only.
    receive (uniformList (3, 1.0));
    const std::vector<double> one = expectedMasterValues (1.0);
    // Entries 17 to 19 are items 158, 157 and 156. Each differs between u = 0 and u = 1 (0.36 to
    // 0.0025, 0.0025 to 0.25, 0 to 0.36), so a missed write would show.
    expectNamed (snapshot (*patch), namedMasterValues (overwritten (expectedMasterValues (0.0), one, { 17, 18, 19 })),
                 "three items");
    // The first twenty items must also move the seventeen destinations still at their u = 0
    // values; the five beyond them have no effect on the group.
    receive (uniformList (25, 1.0));
    expectNamed (snapshot (*patch), namedMasterValues (one), "twenty-five items");
}
