// An "allParams" list of 186 items reaches the handlers of items 126 to 181 through the unpacker:
// the first and the last item of each group land in their own destinations.

#include "patch/control/LateGroupFixture.h"
#include "patch/subpatchers/Subpatcher_10.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Runtime;
using namespace VeltroTest;

TEST_F (LateGroupTest, AllParamsListReachesEachGroupsFirstAndLastItem)
{
    startUp();
    // Item i carries (i - 100) / 100 from item 100 on: 0.26 at item 126, 0.81 at item 181.
    listbase<double> list;
    for (int i = 0; i < 186; ++i)
        list.push (i < 100 ? 0.5 : (i - 100) / 100.0);
    patch->processListMessage (hashOf ("allParams"), 0, 0.0, list);
    auto u = [] (int item) { return (item - 100) / 100.0; };

    struct Case
    {
        int item;
        double actual;
        double expected;
    };
    const VeltroPatch& p = *patch;
    const std::vector<Case> cases = {
        { 134, p.scalar_08, clipTo (stageAt (u (134), -1000.0, 3330.0, 1.89), 0.0, 3000.0) },
        { 135, p.trigger_curveramp_01.noteOnValue, stageAt (u (135), -0.1, 1.06, 1.3) },
        { 140, p.trigger_curveramp_01.packInputs[5], stageAt (u (140), -0.79, 0.7, 1.0) },
        { 141, p.curveramp_04_pack.noteOnValue, stageAt (u (141), 0.9, 1.0, 1.0) },
        { 149, p.eventsig_33.holdValue, stageAt (u (149), -12.0, 24.0, 1.0) },
        { 150, p.trigger_curveramp_07.noteOnValue, stageAt (u (150), -0.3, 1.3, 1.0) },
        { 155, p.trigger_curveramp_07.packInputs[5], stageAt (u (155), -0.69, 0.71, 1.0) },
        { 156, p.lineramp_42.currentValue, std::pow (clipTo (stageAt (u (156), -0.9, 0.6, 1.2), 0.0, 0.6), 2.0) },
        { 175, p.stageMW3.outHigh, stageAt (u (175), 0.6, 1.3, 1.0) },
        { 176, p.trigger_curveramp_06.noteOnValue, stageAt (u (176), -0.3, 1.3, 1.0) },
        { 181, p.trigger_curveramp_06.packInputs[5], stageAt (u (181), -0.69, 0.71, 1.0) },
    };
    // Item 126: 1 + 9 u^2 = 1.6084, whole part 1 (odd): first multiplier 2.
    EXPECT_EQ (p.patcher_obj_163->ratioP, 2.0);
    EXPECT_NEAR (p.patcher_obj_163->crossfadeTarget, 1.0 - (stageAt (u (126), 1.0, 10.0, 2.0) - 1.0), 1e-12);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_NEAR (cases[i].actual, cases[i].expected, std::fabs (cases[i].expected) * 1e-12) << cases[i].item;
}
