// The multi-purpose envelope groups: items 150 to 155 into curveramp_07's list trigger, items 176
// to 181 into curveramp_06's, each stored for the next note-on.

#include "patch/control/LateGroupFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Runtime;
using namespace VeltroTest;

namespace
{

// [note-on value, pack inputs 1 to 5] after a list of six items u.
std::vector<double> expected150 (double u)
{
    // Each entry is one item's stage, given as low end, high end and power. With u = 0.5 the
    // second is 1 + 109 x 0.25 = 28.25.
    return { stageAt (u, -0.3, 1.3, 1.0), stageAt (u, 1.0, 110.0, 2.0),  stageAt (u, -0.79, 0.79, 1.0),
             stageAt (u, -0.6, 1.6, 1.0), stageAt (u, 66.0, 950.0, 1.5), stageAt (u, -0.69, 0.71, 1.0) };
}

std::vector<double> expected176 (double u)
{
    // Differs from group 150 in the second and fifth entries alone, in both the high end and the
    // power, and in the fifth also in the low end. A mix-up of the two groups shows only there.
    return { stageAt (u, -0.3, 1.3, 1.0), stageAt (u, 1.0, 99.0, 1.4),   stageAt (u, -0.79, 0.79, 1.0),
             stageAt (u, -0.6, 1.6, 1.0), stageAt (u, 76.0, 750.0, 1.2), stageAt (u, -0.69, 0.71, 1.0) };
}

// What both triggers hold after start-up, in the same order as the lists above. None of these
// values has to lie on a stage's curve.
const std::vector<double> beforeAnyList = { 0.0, 10.0, 1.0, 0.0, 20.0, 2.0 };

class MultiPurposeEnvelopeGroupsTest : public LateGroupTest
{
protected:
    Named snapshot07() const { return triggerSnapshot (patch->trigger_curveramp_07); }
    Named snapshot06() const { return triggerSnapshot (patch->trigger_curveramp_06); }
};

} // namespace

TEST_F (MultiPurposeEnvelopeGroupsTest, GoldenListsAfterStartUp)
{
    for (double u : { 0.0, 0.5, 1.0 })
    {
        const std::string context = "all items " + std::to_string (u);
        // Started anew for each u, because the check that group 176 is untouched expects the
        // start-up values, which the previous round's list has overwritten.
        startUp();
        patch->allparams_group150_receive (uniformList (6, u));
        expectNamed (snapshot07(), triggerExpected (expected150 (u)), context + ", group 150");
        // Checked between the two lists: a group that wrote into the other's trigger would be
        // hidden once the second list had replaced the values.
        expectNamed (snapshot06(), triggerExpected (beforeAnyList), context + ", group 176 untouched");
        patch->allparams_group176_receive (uniformList (6, u));
        expectNamed (snapshot06(), triggerExpected (expected176 (u)), context + ", group 176");
        expectNamed (snapshot07(), triggerExpected (expected150 (u)), context + ", group 150 untouched");
        // The lists are stored and nothing more: no report or other call reaches the engine until
        // a note-on uses them.
        EXPECT_TRUE (engine.calls.empty()) << context;
    }
}

TEST_F (MultiPurposeEnvelopeGroupsTest, WorkedValues)
{
    freshPatch();
    patch->allparams_group150_receive (uniformList (6, 0.0));
    patch->allparams_group176_receive (uniformList (6, 0.0));
    // At 0 and 1 a power curve gives its ends whatever the power, so these four lists check the
    // ranges. The powers are tested by the 0.5 lists below.
    expectNamed (snapshot07(), triggerExpected ({ -0.3, 1, -0.79, -0.6, 66, -0.69 }), "150 all 0");
    expectNamed (snapshot06(), triggerExpected ({ -0.3, 1, -0.79, -0.6, 76, -0.69 }), "176 all 0");
    patch->allparams_group150_receive (uniformList (6, 1.0));
    patch->allparams_group176_receive (uniformList (6, 1.0));
    expectNamed (snapshot07(), triggerExpected ({ 1.3, 110, 0.79, 1.6, 950, 0.71 }), "150 all 1");
    expectNamed (snapshot06(), triggerExpected ({ 1.3, 99, 0.79, 1.6, 750, 0.71 }), "176 all 1");

    patch->allparams_group150_receive (uniformList (6, 0.5));
    patch->allparams_group176_receive (uniformList (6, 0.5));
    const CurveTrigger& t07 = patch->trigger_curveramp_07;
    const CurveTrigger& t06 = patch->trigger_curveramp_06;
    EXPECT_NEAR (t07.packInputs[1], 28.25, 1e-12);
    EXPECT_NEAR (t06.packInputs[1], 38.135055879504755, 1e-12);
    // 66 + 884 x 0.5^1.5, where 0.5^1.5 is about 0.35355. The other trigger has 76 + 674 x
    // 0.5^1.2.
    EXPECT_NEAR (t07.packInputs[4], 378.54119728445403, 1e-12);
    EXPECT_NEAR (t06.packInputs[4], 369.37553983079385, 1e-12);
    // The middle of -0.69 to 0.71 is 0.01. The trailing digits are the rounding of that sum in
    // double, which the narrow tolerance of 1e-15 takes into account.
    EXPECT_NEAR (t07.packInputs[5], 0.010000000000000009, 1e-15);
    EXPECT_NEAR (t06.packInputs[5], 0.010000000000000009, 1e-15);
}

TEST_F (MultiPurposeEnvelopeGroupsTest, CouplingWithTheOtherPaths)
{
    // Neither group takes a value from another path (the envelopes' time factors are the Stress
    // path's own): every writer leaves the stored inputs as they are.
    for (const CrossWriter& writer : crossWriters())
    {
        // Each writer gets a newly started patch, so that a failure belongs to the writer named in
        // the context and not to an earlier one.
        startUp();
        patch->allparams_group150_receive (uniformList (6, 0.5));
        patch->allparams_group176_receive (uniformList (6, 0.5));
        // The writer is checked twice. The first pair of checks finds a writer that changes the
        // stored inputs itself; the second, after the same lists again, finds one that leaves a
        // factor behind which comes in only with the next list.
        apply (writer);
        const std::string context = writer.name;
        expectNamed (snapshot07(), triggerExpected (expected150 (0.5)), context + ", at once");
        expectNamed (snapshot06(), triggerExpected (expected176 (0.5)), context + ", at once");
        patch->allparams_group150_receive (uniformList (6, 0.5));
        patch->allparams_group176_receive (uniformList (6, 0.5));
        expectNamed (snapshot07(), triggerExpected (expected150 (0.5)), context + ", next list");
        expectNamed (snapshot06(), triggerExpected (expected176 (0.5)), context + ", next list");
    }
}

TEST_F (MultiPurposeEnvelopeGroupsTest, ShortLists)
{
    startUp();
    patch->allparams_group176_receive (uniformList (6, 0.0));
    patch->allparams_group176_receive (uniformList (2, 1.0));
    // The first two inputs move to their values at 1, 1.3 and 99, while the other four keep -0.79,
    // -0.6, 76 and -0.69 from the longer list. Missing items are not read as 0.
    expectNamed (snapshot06(), triggerExpected (overwritten (expected176 (0.0), expected176 (1.0), { 0, 1 })),
                 "two items");
    expectNamed (snapshot07(), triggerExpected (beforeAnyList), "the other group");
}
