// The FM parameters group (items 126 to 134): glide times, Fluid-scaled time factors with their
// number boxes, two ramp levels and the ratio lists of the three FM subpatchers.

#include "patch/control/LateGroupFixture.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Runtime;
using namespace VeltroTest;

namespace
{

// The ratio pair for x: n = whole part, f = fraction; n even gives [n, n + 1, f], odd [n + 1, n, 1 - f].
std::vector<double> ratioList (double x)
{
    // Truncation equals the whole part for x of 0 or more, which covers the ratios used here:
    // clipped to at least 1 and then scaled by a velocity factor, or given directly.
    const double n = std::trunc (x);
    const double f = x - n;
    // Parity decides which slot holds the lower multiplier, so a multiplier keeps its slot when x
    // crosses a whole number. For 2.9 the result is [2, 3, 0.9]; at 3.0 it is [4, 3, 1], with 3
    // still second and at full crossfade while the first slot goes from 2 to 4.
    if (std::fmod (n, 2.0) == 0.0)
        return { n, n + 1.0, f };
    return { n + 1.0, n, 1.0 - f };
}

// Flattens a ratio list into one entry per element, "name[0]", "name[1]" and so on, so that a
// wrong element or a wrong length shows up in the comparison of the two Named lists.
void addRatio (Named& named, const char* name, const std::vector<double>& list)
{
    for (size_t i = 0; i < list.size(); ++i)
        named.emplace_back (std::string (name) + "[" + std::to_string (i) + "]", list[i]);
}

// Reads the group's destinations from the patch. The entries must stay in the same order and under
// the same names as in expectedAfterList, because two tests below copy single entries between such
// lists by index and select them by parts of their names.
Named snapshot (const VeltroPatch& p)
{
    Named named = {
        { "smoother_07 fall (scalar_08)", p.scalar_08 },
        { "smoother_08 rise (scalar_14)", p.scalar_14 },
        { "curveramp_11 factor", p.trigger_curveramp_11.timeFactor },
        { "number_obj-409", p.number_obj_409.value },
        { "lineramp_34", p.lineramp_34.currentValue },
        { "lineramp_34 pending", double (p.lineramp_34.segments.length) },
        { "curveramp_08 factor", p.trigger_curveramp_08.timeFactor },
        { "number_obj-407", p.number_obj_407.value },
        { "curveramp_03 factor", p.trigger_curveramp_03.timeFactor },
        { "number_obj-408", p.number_obj_408.value },
        { "lineramp_31", p.lineramp_31.currentValue },
        { "lineramp_31 pending", double (p.lineramp_31.segments.length) },
    };
    // Records the list the subpatcher received as well as the three values it unpacked from it, so
    // a list that arrives but is not taken over still shows as a difference.
    auto subpatcher = [&named] (const char* name, const AudioSubpatcher& s)
    {
        std::vector<double> list;
        // Goes by the list's own length, not by a fixed three, so an empty list adds no element
        // entries and is not read past its end.
        for (uint64_t i = 0; i < s.inletList.length; ++i)
            list.push_back (s.inletList.items[i]);
        addRatio (named, name, list);
        named.emplace_back (std::string (name) + " ratio P", s.ratioP);
        named.emplace_back (std::string (name) + " ratio Q", s.ratioQ);
        named.emplace_back (std::string (name) + " crossfade", s.crossfadeTarget);
    };
    subpatcher ("patcher_obj-521", *p.patcher_obj_521);
    subpatcher ("patcher_obj-511", *p.patcher_obj_511);
    subpatcher ("patcher_obj-163", *p.patcher_obj_163);
    return named;
}

// Every destination after a list of nine items u, from the stage formulas
// y = outLow + (outHigh - outLow) u^power and the operators behind them.
Named expectedAfterList (double u, const CrossState& s)
{
    const double fluid = clipTo (s.fluid, 0.13, 7.0);
    // At u = 0.5 and Fluid 1 the three factors are 0.975, 1.0 and 0.92. Each one is expected twice
    // below, as the time factor of the envelope trigger and as the value of its number box.
    const double factor11 = (0.35 + 1.25 * u) * fluid;
    const double factor08 = (0.4 + 1.2 * u) * fluid;
    const double factor03 = (0.54 + 0.76 * u) * fluid;
    // The clips take effect at the ends of the item range: the fall time is -1000 at u = 0 and
    // becomes 0, and 3330 at u = 1 and becomes 3000. Zero pending segments means that the ramps
    // have taken their values at once and are not still moving.
    Named named = {
        { "smoother_07 fall (scalar_08)", clipTo (-1000.0 + 4330.0 * std::pow (u, 1.89), 0.0, 3000.0) },
        { "smoother_08 rise (scalar_14)", clipTo (-1000.0 + 3000.0 * std::pow (u, 1.5), 20.0, 2000.0) },
        { "curveramp_11 factor", factor11 },
        { "number_obj-409", factor11 },
        { "lineramp_34", clipTo (-0.7 + 1.6 * u, 0.0, 1.0) },
        { "lineramp_34 pending", 0.0 },
        { "curveramp_08 factor", factor08 },
        { "number_obj-407", factor08 },
        { "curveramp_03 factor", factor03 },
        { "number_obj-408", factor03 },
        { "lineramp_31", clipTo (-0.74 + 1.94 * u, 0.002, 1.0) },
        { "lineramp_31 pending", 0.0 },
    };
    auto subpatcher = [&named] (const char* name, double x)
    {
        const std::vector<double> list = ratioList (x);
        addRatio (named, name, list);
        named.emplace_back (std::string (name) + " ratio P", list[0]);
        named.emplace_back (std::string (name) + " ratio Q", list[1]);
        named.emplace_back (std::string (name) + " crossfade", list[2]);
    };
    // The velocity factor multiplies after the clip to [1, 33], so the final ratio can fall below
    // 1: u = 0 with factor 0.4 gives 0.4 and the list [0, 1, 0.4]. The third subpatcher has no
    // velocity factor.
    subpatcher ("patcher_obj-521", clipTo (1.0 + 29.0 * std::pow (u, 2.5), 1.0, 33.0) * s.velocityB());
    subpatcher ("patcher_obj-511", clipTo (1.0 + 23.0 * std::pow (u, 2.2), 1.0, 33.0) * s.velocityA());
    subpatcher ("patcher_obj-163", clipTo (1.0 + 9.0 * std::pow (u, 2.0), 1.0, 33.0));
    return named;
}

// The Fluid products in the order the chains report them: items 132, 131, 130.
Named expectedReports (double u, const CrossState& s)
{
    // Uses the same clipped Fluid as expectedAfterList, so each report must equal the value its
    // number box holds. The order follows from the handler working from the last item down to the
    // first.
    const double fluid = clipTo (s.fluid, 0.13, 7.0);
    return { { "number_obj-409", (0.35 + 1.25 * u) * fluid },
             { "number_obj-407", (0.4 + 1.2 * u) * fluid },
             { "number_obj-408", (0.54 + 0.76 * u) * fluid } };
}

// Hands lists straight to the group's own handler, so list index 0 is item 126 and index 8 is item
// 134.
class FmParametersGroupTest : public LateGroupTest
{
protected:
    void receive (const listbase<double>& list) { patch->allparams_group126_receive (list); }
};

} // namespace

TEST_F (FmParametersGroupTest, GoldenListsAfterStartUp)
{
    // The ends 0 and 1 drive several stages into their clips, while 0.5 keeps them inside their
    // ranges, where a wrong power or slope shows.
    for (double u : { 0.0, 0.5, 1.0 })
    {
        startUp();
        receive (uniformList (9, u));
        const std::string context = "all items " + std::to_string (u);
        expectNamed (snapshot (*patch), expectedAfterList (u, state), context);
        expectNamed (valouts(), expectedReports (u, state), context);
    }
}

TEST_F (FmParametersGroupTest, WorkedValues)
{
    // One item of the list is set to u and the others stay at 0.5. The expected figures are
    // written out as numbers, so they also guard against a mistake in the formulas of
    // expectedAfterList.
    struct Case
    {
        const char* name;
        size_t item; // group item k
        double u;
        double velocityA, velocityB; // factors handed over first; -1 hands nothing over
        std::vector<double> (*read) (const VeltroPatch&);
        std::vector<double> expected;
    };
    auto list163 = [] (const VeltroPatch& p) -> std::vector<double> {
        return { p.patcher_obj_163->inletList[0], p.patcher_obj_163->inletList[1], p.patcher_obj_163->inletList[2] };
    };
    auto list511 = [] (const VeltroPatch& p) -> std::vector<double> {
        return { p.patcher_obj_511->inletList[0], p.patcher_obj_511->inletList[1], p.patcher_obj_511->inletList[2] };
    };
    auto list521 = [] (const VeltroPatch& p) -> std::vector<double> {
        return { p.patcher_obj_521->inletList[0], p.patcher_obj_521->inletList[1], p.patcher_obj_521->inletList[2] };
    };
    auto fall07 = [] (const VeltroPatch& p) -> std::vector<double> { return { p.scalar_08 }; };
    auto rise08 = [] (const VeltroPatch& p) -> std::vector<double> { return { p.scalar_14 }; };
    // Item 131 feeds two chains, the level of lineramp_34 and the Fluid-scaled time factor with
    // its number box, so one case checks all three: u = 0.5 gives -0.7 + 0.8 = 0.1 and 0.4 + 0.6 =
    // 1.0.
    auto item131 = [] (const VeltroPatch& p) -> std::vector<double> {
        return { p.lineramp_34.currentValue, p.trigger_curveramp_08.timeFactor, p.number_obj_407.value };
    };
    auto ramp31 = [] (const VeltroPatch& p) -> std::vector<double> { return { p.lineramp_31.currentValue }; };
    auto item132 = [] (const VeltroPatch& p) -> std::vector<double> {
        return { p.trigger_curveramp_11.timeFactor, p.number_obj_409.value };
    };

    // Item 126 at 0.5 gives 1 + 9 x 0.25 = 3.25; the whole part 3 is odd, hence [4, 3, 0.75]. Item
    // 127 without a velocity factor gives ratio 0 and so [0, 1, 0], because its multiplier still
    // holds 0 before the first note-on.
    const std::vector<Case> cases = {
        { "126 = 0", 0, 0.0, -1, -1, list163, { 2, 1, 1 } },
        { "126 = 0.5", 0, 0.5, -1, -1, list163, { 4, 3, 0.75 } },
        { "126 = 1", 0, 1.0, -1, -1, list163, { 10, 11, 0 } },
        { "127 = 0.5, velocity factor A 1", 1, 0.5, 1.0, -1, list511, { 6, 7, 0.005665738952712829 } },
        { "127 = 0.5 before the first note-on", 1, 0.5, -1, -1, list511, { 0, 1, 0 } },
        { "128 = 0, velocity factor B 0.4", 2, 0.0, -1, 0.4, list521, { 0, 1, 0.4 } },
        { "134 = 0", 8, 0.0, -1, -1, fall07, { 0.0 } },
        { "134 = 0.5", 8, 0.5, -1, -1, fall07, { 168.2645660160424 } },
        { "134 = 1", 8, 1.0, -1, -1, fall07, { 3000.0 } },
        { "133 = 0", 7, 0.0, -1, -1, rise08, { 20.0 } },
        { "133 = 0.5", 7, 0.5, -1, -1, rise08, { 60.66017177982144 } },
        { "131 = 0.5", 5, 0.5, -1, -1, item131, { 0.10000000000000009, 1.0, 1.0 } },
        { "131 = 0", 5, 0.0, -1, -1, item131, { 0.0, 0.4, 0.4 } },
        { "129 = 0", 3, 0.0, -1, -1, ramp31, { 0.002 } },
        { "132 = 0.5", 6, 0.5, -1, -1, item132, { 0.975, 0.975 } },
    };
    for (const Case& c : cases)
    {
        // Every case needs its own patch: a velocity factor stays stored once handed over and
        // would change the cases that expect none.
        freshPatch();
        // The factors must be handed over ahead of the list, since they are stored and take effect
        // with the next list. The test is >= 0 so that 0 would still count as a real factor.
        if (c.velocityA >= 0.0)
            patch->velocityAChanged (c.velocityA);
        if (c.velocityB >= 0.0)
            patch->velocityBChanged (c.velocityB);
        listbase<double> list = uniformList (9, 0.5);
        list.items[c.item] = c.u;
        receive (list);
        const std::vector<double> actual = c.read (*patch);
        ASSERT_EQ (actual.size(), c.expected.size()) << c.name;
        // The small absolute part keeps the tolerance above zero where the expected value is 0, as
        // a purely relative one would demand an exact match there.
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], c.expected[i], std::fabs (c.expected[i]) * 1e-12 + 1e-15) << c.name << " " << i;
    }
}

TEST_F (FmParametersGroupTest, RatioPairsSwapTheSilentMultiplierAtWholeNumbers)
{
    struct Case
    {
        double x;
        std::vector<double> expected;
    };
    // Between 2.9 and 3.0 the first slot changes while the crossfade is at or close to 1; between
    // 3.5 and 4.0 the second slot goes from 3 to 5 as the crossfade reaches 0. The last case
    // covers a ratio below 1, whose lower multiplier is 0.
    const std::vector<Case> cases = {
        { 2.9, { 2, 3, 0.8999999999999999 } },
        { 3.0, { 4, 3, 1 } },
        { 3.5, { 4, 3, 0.5 } },
        { 4.0, { 4, 5, 0 } },
        { 1.0, { 2, 1, 1 } },
        { 0.25, { 0, 1, 0.25 } },
    };
    initializeAndPrepare();
    for (const Case& c : cases)
    {
        patch->patcher_obj_163_ratio_set (c.x);
        const AudioSubpatcher& s = *patch->patcher_obj_163;
        // The same patch serves all cases, so a length of 3 also proves that a new ratio replaces
        // the previous list and is not appended to it.
        ASSERT_EQ (s.inletList.length, 3u) << c.x;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (s.inletList.items[i], c.expected[i]) << c.x << " " << i;
        EXPECT_EQ (s.ratioP, c.expected[0]) << c.x;
        EXPECT_EQ (s.ratioQ, c.expected[1]) << c.x;
        EXPECT_EQ (s.crossfadeTarget, c.expected[2]) << c.x;
    }
}

TEST_F (FmParametersGroupTest, CrossfadeChangesAtTheEventsSampleOffset)
{
    initializeAndPrepare (48000.0, 512);
    // Puts the clock at the block's start, so that the time set below can be read as an offset
    // into this block.
    engine.now = 0.0;
    patch->patcher_obj_163_ratio_set (2.25); // [2, 3, 0.25] from the block's start
    // Times are in milliseconds: 100 / 48 ms at 48 samples per millisecond is sample 100.
    patch->updateTime (100.0 / 48.0);        // sample 100 of the block
    ASSERT_EQ (patch->sampleOffset, 100);
    patch->patcher_obj_163_ratio_set (2.75);

    const AudioSubpatcher& s = *patch->patcher_obj_163;
    EXPECT_EQ (s.sampleOffset, 100);
    // The second ratio keeps the pair [2, 3] and moves the crossfade alone. Samples 0 to 99 must
    // already be filled with the old 0.25, and 0.75 is held from sample 100 on.
    EXPECT_EQ (s.crossfadeHolder.filledCount, 100);
    EXPECT_EQ (s.crossfadeHolder.buffer[99], 0.25);
    EXPECT_EQ (s.crossfadeHolder.holdValue, 0.75);
}

TEST_F (FmParametersGroupTest, CouplingWithTheOtherPaths)
{
    // Fluid re-sends the three time-factor products at once (values and reports); the velocity
    // factors of items 127 and 128 are only stored and act from the next list; nothing else of
    // the group listens to the mod wheel, the bend or Stress.
    for (const CrossWriter& writer : crossWriters())
    {
        startUp();
        receive (uniformList (9, 0.5));
        // A copy is needed because state is read again after the writer has run, as the new
        // values.
        const CrossState before = state;
        // Drops the reports caused by the list, so that valouts() below shows what the writer
        // alone sent.
        engine.clear();
        apply (writer);

        Named atOnce = expectedAfterList (0.5, before);
        if (writer.kind == CrossWriter::fluid)
        {
            // Takes the new values for the time factors and number boxes alone, picked by name;
            // all other entries must still show the values from before the writer.
            const Named fluidSide = expectedAfterList (0.5, state);
            for (size_t i = 0; i < atOnce.size(); ++i)
                if (atOnce[i].first.find ("factor") != std::string::npos ||
                    atOnce[i].first.find ("number_obj") != std::string::npos)
                    atOnce[i].second = fluidSide[i].second;
            expectNamed (valouts(), expectedReports (0.5, state), writer.name);
        }
        else
        {
            // Other groups' number boxes may report; none of this group's does.
            for (const auto& [name, value] : valouts())
                EXPECT_TRUE (name != "number_obj-409" && name != "number_obj-407" && name != "number_obj-408")
                    << writer.name << ": " << name;
        }
        expectNamed (snapshot (*patch), atOnce, std::string (writer.name) + ", at once");

        // Sending the identical list again brings the stored velocity factors into the ratios, so
        // now every destination must match the new state.
        receive (uniformList (9, 0.5));
        expectNamed (snapshot (*patch), expectedAfterList (0.5, state), std::string (writer.name) + ", next list");
    }
}

TEST_F (FmParametersGroupTest, FluidBeforeTheFirstListGivesZeroFactors)
{
    // The multiply operators hold 0 until the group's first list; Fluid then sends 0 x factor.
    initializeAndPrepare();
    // The factor starts at 1.1, so the zeros below prove that Fluid really sent its product and
    // did not merely leave the start value in place.
    EXPECT_EQ (patch->trigger_curveramp_11.timeFactor, 1.1);
    patch->fluidChanged (1.0);
    EXPECT_EQ (patch->trigger_curveramp_11.timeFactor, 0.0);
    EXPECT_EQ (patch->trigger_curveramp_08.timeFactor, 0.0);
    EXPECT_EQ (patch->trigger_curveramp_03.timeFactor, 0.0);
    expectNamed (valouts(), { { "number_obj-409", 0.0 }, { "number_obj-407", 0.0 }, { "number_obj-408", 0.0 } },
                 "Fluid before a list");

    // Fluid is clipped to [0.13, 7] ahead of the products.
    receive (uniformList (9, 1.0));
    // With all items at 1 the unscaled factors are 1.6, 1.6 and 1.3. Fluid 0 is raised to 0.13 and
    // 8 is lowered to 7, while 5 lies inside the range and passes unchanged.
    patch->fluidChanged (0.0);
    EXPECT_DOUBLE_EQ (patch->trigger_curveramp_11.timeFactor, 1.6 * 0.13);
    patch->fluidChanged (5.0);
    EXPECT_DOUBLE_EQ (patch->trigger_curveramp_03.timeFactor, 1.3 * 5.0);
    patch->fluidChanged (8.0);
    EXPECT_DOUBLE_EQ (patch->trigger_curveramp_08.timeFactor, 1.6 * 7.0);
}

TEST_F (FmParametersGroupTest, ShortAndLongLists)
{
    startUp();
    // Gives every destination a known value first, so that those a short list leaves alone can be
    // told from those it sets.
    receive (uniformList (9, 0.0));
    const Named afterZero = snapshot (*patch);

    // Four items run items 129 down to 126 only.
    engine.clear();
    receive (uniformList (4, 1.0));
    Named expected = afterZero;
    const Named allOne = expectedAfterList (1.0, state);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const std::string& name = expected[i].first;
        // Items 126 to 128 set the ratios and item 129 sets lineramp_31, so these entries take the
        // values for 1. The number boxes belong to items 130 to 132, which is why no report may
        // appear.
        if (name.find ("patcher_obj") != std::string::npos || name.find ("lineramp_31") != std::string::npos)
            expected[i].second = allOne[i].second;
    }
    expectNamed (snapshot (*patch), expected, "four items");
    EXPECT_TRUE (valouts().empty());

    // Items past the ninth are ignored; an empty list changes nothing.
    receive (uniformList (12, 1.0));
    expectNamed (snapshot (*patch), allOne, "twelve items");
    receive (listbase<double>());
    expectNamed (snapshot (*patch), allOne, "no items");
}

TEST_F (FmParametersGroupTest, ValuesBeforeTheFirstList)
{
    initializeAndPrepare();
    // No list, Fluid or velocity has been sent here, so these are the patch's own defaults. The 0
    // of scalar_14 lies below 20, the lowest value the group itself can write there.
    EXPECT_EQ (patch->trigger_curveramp_03.timeFactor, 1.1);
    EXPECT_EQ (patch->trigger_curveramp_08.timeFactor, 1.1);
    EXPECT_EQ (patch->trigger_curveramp_11.timeFactor, 1.1);
    EXPECT_EQ (patch->scalar_08, 0.0);
    EXPECT_EQ (patch->scalar_14, 0.0);
}
