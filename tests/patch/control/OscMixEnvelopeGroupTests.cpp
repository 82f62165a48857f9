// The oscillator mix envelope group (items 135 to 140): the two segments of curveramp_01, stored
// in its list trigger for the next note-on.

#include "patch/control/LateGroupFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Runtime;
using namespace VeltroTest;

namespace
{

// [note-on value, pack inputs 1 to 5] after a list of six items u.
std::vector<double> expectedInputs (double u)
{
    return { stageAt (u, -0.1, 1.06, 1.3), stageAt (u, 1.0, 10.0, 1.0),   stageAt (u, -0.79, 0.79, 1.0),
             stageAt (u, 0.0, 1.0, 0.4),   stageAt (u, 46.0, 371.0, 1.0), stageAt (u, -0.79, 0.7, 1.0) };
}

class OscMixEnvelopeGroupTest : public LateGroupTest
{
protected:
    void receive (const listbase<double>& list) { patch->allparams_group135_receive (list); }
    Named snapshot() const { return triggerSnapshot (patch->trigger_curveramp_01); }
};

} // namespace

TEST_F (OscMixEnvelopeGroupTest, GoldenListsAfterStartUp)
{
    for (double u : { 0.0, 0.5, 1.0 })
    {
        startUp();
        receive (uniformList (6, u));
        const std::string context = "all items " + std::to_string (u);
        expectNamed (snapshot(), triggerExpected (expectedInputs (u)), context);
        EXPECT_TRUE (engine.calls.empty()) << context;
    }
}

TEST_F (OscMixEnvelopeGroupTest, WorkedValues)
{
    freshPatch();
    expectNamed (snapshot(), triggerExpected ({ 0.0, 10.0, 1.0, 0.0, 20.0, 2.0 }), "before the first list");

    receive (uniformList (6, 0.0));
    expectNamed (snapshot(), triggerExpected ({ -0.1, 1, -0.79, 0, 46, -0.79 }), "all 0");
    receive (uniformList (6, 1.0));
    expectNamed (snapshot(), triggerExpected ({ 1.06, 10, 0.79, 1, 371, 0.7 }), "all 1");

    listbase<double> list = uniformList (6, 0.5);
    receive (list);
    EXPECT_NEAR (patch->trigger_curveramp_01.packInputs[3], 0.757858283255199, 1e-15);
    EXPECT_NEAR (patch->trigger_curveramp_01.noteOnValue, 0.3711063898866166, 1e-15);
}

TEST_F (OscMixEnvelopeGroupTest, CouplingWithTheOtherPaths)
{
    // No chain of the group takes a value from another path: every writer leaves the stored inputs
    // as they are, and the next list gives the same values as before.
    for (const CrossWriter& writer : crossWriters())
    {
        startUp();
        receive (uniformList (6, 0.5));
        apply (writer);
        expectNamed (snapshot(), triggerExpected (expectedInputs (0.5)), std::string (writer.name) + ", at once");
        receive (uniformList (6, 0.5));
        expectNamed (snapshot(), triggerExpected (expectedInputs (0.5)), std::string (writer.name) + ", next list");
    }
}

TEST_F (OscMixEnvelopeGroupTest, ShortAndLongLists)
{
    startUp();
    receive (uniformList (6, 0.0));
    // Three items write items 137, 136 and 135 only.
    receive (uniformList (3, 1.0));
    const std::vector<double> one = expectedInputs (1.0);
    expectNamed (snapshot(), triggerExpected (overwritten (expectedInputs (0.0), one, { 0, 1, 2 })), "three items");
    receive (uniformList (9, 1.0));
    expectNamed (snapshot(), triggerExpected (one), "nine items");
    receive (listbase<double>());
    expectNamed (snapshot(), triggerExpected (one), "no items");
}
