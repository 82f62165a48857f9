// The pitch envelope group (items 141 to 149): the three segments of curveramp_04's envelope pack,
// stored for the next note-on, and the depth held by eventsig_33, at once and at the event's sample.

#include "patch/control/LateGroupFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Runtime;
using namespace VeltroTest;

namespace
{

// [note-on value, pack inputs 1 to 8, depth] after a list of nine items u; input 6 (the third
// target) is never written and stays 0.
std::vector<double> expectedPitchValues (double u)
{
    return { stageAt (u, 0.9, 1.0, 1.0),
             stageAt (u, 0.2, 4.0, 2.0),
             stageAt (u, -0.66, 0.66, 1.0),
             stageAt (u, 0.1, 0.7, 1.9),
             stageAt (u, 4.0, 44.0, 1.8),
             stageAt (u, -0.66, 0.66, 1.0),
             0.0,
             stageAt (u, 4.0, 75.0, 1.5),
             stageAt (u, -0.66, 0.66, 1.0),
             stageAt (u, -12.0, 24.0, 1.0) };
}

Named namedPitchValues (const std::vector<double>& values)
{
    Named result = { { "note-on value", values[0] } };
    for (size_t k = 1; k <= 8; ++k)
        result.emplace_back ("pack input " + std::to_string (k), values[k]);
    result.emplace_back ("depth (eventsig_33)", values[9]);
    result.emplace_back ("pack input 0", 1.0); // the pack's own input 0 is not the group's
    return result;
}

class PitchEnvelopeGroupTest : public LateGroupTest
{
protected:
    void receive (const listbase<double>& list) { patch->allparams_group141_receive (list); }
    Named snapshot() const
    {
        std::vector<double> values = { patch->curveramp_04_pack.noteOnValue };
        for (size_t k = 1; k <= 8; ++k)
            values.push_back (patch->curveramp_04_pack.inputs[k]);
        values.push_back (patch->eventsig_33.holdValue);
        Named result = namedPitchValues (values);
        result.back().second = patch->curveramp_04_pack.inputs[0];
        return result;
    }
};

} // namespace

TEST_F (PitchEnvelopeGroupTest, GoldenListsAfterStartUp)
{
    for (double u : { 0.0, 0.5, 1.0 })
    {
        startUp();
        receive (uniformList (9, u));
        const std::string context = "all items " + std::to_string (u);
        expectNamed (snapshot(), namedPitchValues (expectedPitchValues (u)), context);
        EXPECT_TRUE (engine.calls.empty()) << context;
    }
}

TEST_F (PitchEnvelopeGroupTest, WorkedValues)
{
    freshPatch();
    expectNamed (snapshot(), namedPitchValues ({ 0, 1, 0, 0.5, 11, -0.5, 0, 100, -0.2, 0 }), "before the first list");

    receive (uniformList (9, 0.0));
    expectNamed (snapshot(), namedPitchValues ({ 0.9, 0.2, -0.66, 0.1, 4, -0.66, 0, 4, -0.66, -12 }), "all 0");
    receive (uniformList (9, 1.0));
    expectNamed (snapshot(), namedPitchValues ({ 1, 4, 0.66, 0.7, 44, 0.66, 0, 75, 0.66, 24 }), "all 1");
    receive (uniformList (9, 0.5));
    expectNamed (
        snapshot(),
        namedPitchValues ({ 0.95, 1.15, 0, 0.26076601938044397, 15.486983549970349, 0, 0, 29.102290732122437, 0, 6 }),
        "all 0.5");
}

TEST_F (PitchEnvelopeGroupTest, DepthChangesAtTheEventsSample)
{
    freshPatch();
    engine.now = 0.0;
    listbase<double> list = uniformList (9, 0.5); // depth 6 from the block's start
    receive (list);
    patch->updateTime (100.0 / 48.0); // sample 100 of the block
    ASSERT_EQ (patch->sampleOffset, 100);
    list.items[8] = 1.0; // depth 24
    receive (list);

    std::vector<double> out (512, -1.0);
    patch->eventsig_33.perform (out.data(), out.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i < 100 ? 6.0 : 24.0) << i;
}

TEST_F (PitchEnvelopeGroupTest, CouplingWithTheOtherPaths)
{
    // No chain of the group takes a value from another path.
    for (const CrossWriter& writer : crossWriters())
    {
        startUp();
        receive (uniformList (9, 0.5));
        apply (writer);
        expectNamed (snapshot(), namedPitchValues (expectedPitchValues (0.5)), std::string (writer.name) + ", at once");
        receive (uniformList (9, 0.5));
        expectNamed (snapshot(), namedPitchValues (expectedPitchValues (0.5)),
                     std::string (writer.name) + ", next list");
    }
}

TEST_F (PitchEnvelopeGroupTest, ShortAndLongLists)
{
    startUp();
    receive (uniformList (9, 0.0));
    // Two items write items 142 and 141 only.
    receive (uniformList (2, 1.0));
    expectNamed (snapshot(),
                 namedPitchValues (overwritten (expectedPitchValues (0.0), expectedPitchValues (1.0), { 0, 1 })),
                 "two items");
    receive (uniformList (11, 1.0));
    expectNamed (snapshot(), namedPitchValues (expectedPitchValues (1.0)), "eleven items");
}
