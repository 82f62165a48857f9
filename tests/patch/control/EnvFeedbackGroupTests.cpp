// The EnvFeedback group handler: the inputs of the note-on pack of the feedback envelopes
// (curveramp_12 and curveramp_14) and the first target that the note-on passes to input 0.

#include "patch/control/GroupDestinationTable.h"

using namespace Runtime;
using namespace VeltroTest;

namespace
{
// Checks which input of the note-on pack each of the group's eight list items reaches, and through
// which formula. The table built here pairs a reader of the live patch with the value expected
// from the items, and the inherited helpers compare the two after full, short and repeated lists.
// Input 0 has no row of its own: its value is held apart as the note-on value, and firedList puts
// it in place for the tests that compare whole lists.
Destination packInput (size_t input, int item, std::function<double (const Items&, const CrossValues&)> expected)
{
    return { "pack input " + std::to_string (input), item,
             [input] (VeltroPatch& p) { return p.trigger_curveramp_12_14.packInputs[input]; }, std::move (expected) };
}

// Item -1 stands for an input that no list item drives. The formula ignores its arguments, so the
// same constant is expected whatever was sent.
Destination fixedInput (size_t input, double value)
{
    return packInput (input, -1, [value] (const Items&, const CrossValues&) { return value; });
}

std::vector<Destination> envFeedbackDestinations()
{
    return {
        { "note-on value", 0, [] (VeltroPatch& p) { return p.trigger_curveramp_12_14.noteOnValue; },
          [] (const Items& u, const CrossValues&) { return u[0]; } },
        fixedInput (1, 2.0),
        fixedInput (2, 1.0),
        fixedInput (3, 1.1),
        packInput (4, 1, [] (const Items& u, const CrossValues&) { return 22.0 + 93.0 * std::pow (u[1], 1.4); }),
        packInput (5, 2, [] (const Items& u, const CrossValues&) { return -0.7 + 1.4 * u[2]; }),
        packInput (6, 3, [] (const Items& u, const CrossValues&) { return 0.4 + 0.58 * u[3]; }),
        packInput (7, 4, [] (const Items& u, const CrossValues&) { return 68.0 + 332.0 * std::pow (u[4], 1.5); }),
        packInput (8, 5, [] (const Items& u, const CrossValues&) { return -0.77 + 1.54 * u[5]; }),
        fixedInput (9, 0.0),
        packInput (10, 6, [] (const Items& u, const CrossValues&) { return 143.0 + 457.0 * std::pow (u[6], 1.4); }),
        packInput (11, 7, [] (const Items& u, const CrossValues&) { return -0.77 + 1.45 * u[7]; }),
    };
}

// The list a note-on builds: input 0 takes the stored first target.
std::vector<double> firedList (const VeltroPatch& patch)
{
    // Works on a copy, so the pack itself keeps its own input 0.
    std::vector<double> list (patch.trigger_curveramp_12_14.packInputs.begin(),
                              patch.trigger_curveramp_12_14.packInputs.end());
    list[0] = patch.trigger_curveramp_12_14.noteOnValue;
    return list;
}

void expectList (const std::vector<double>& actual, const std::vector<double>& expected, const char* context)
{
    // Stops before the loop can index past the shorter list. It leaves this function only; the
    // calling test carries on.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_TRUE (closeTo (actual[i], expected[i])) << context << ", input " << i;
}

class EnvFeedbackGroupTest
    : public GroupTableTest<&VeltroPatch::allparams_group016_receive, 8, &envFeedbackDestinations>
{
};
} // namespace

TEST_F (EnvFeedbackGroupTest, PackHoldsItsStartValuesUntilTheFirstList)
{
    // Several of these differ from what a list of zeros gives: input 4 starts at 1, not 22, so a
    // list that never arrived shows.
    expectList (firedList (*patch), { 0.0, 2.0, 1.0, 1.1, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 }, "start");
    EXPECT_EQ (patch->trigger_curveramp_12_14.timeFactor, 1.1);
    EXPECT_EQ (patch->trigger_curveramp_12_14.secondTimeFactor, 0.5);
}

TEST_F (EnvFeedbackGroupTest, ListsOfOneValueGiveTheFormulaValuesAfterStartUp)
{
    const CrossValues c = startUpAndNoteOn (*patch);
    expectOneValueLists (c);
}

TEST_F (EnvFeedbackGroupTest, WorkedSegmentLists)
{
    send ({ 0.5, 0, 0, 0, 0, 0, 0, 0 });
    expectList (firedList (*patch), { 0.5, 2, 1, 1.1, 22, -0.7, 0.4, 68, -0.77, 0, 143, -0.77 }, "first item 0.5");
    send (itemsOf (groupLength, 1.0));
    // With all items at 1 each formula gives its upper end: 22 + 93 = 115, 0.4 + 0.58 = 0.98, 68 +
    // 332 = 400, 143 + 457 = 600 and -0.77 + 1.45 = 0.68.
    expectList (firedList (*patch), { 1, 2, 1, 1.1, 115, 0.7, 0.98, 400, 0.77, 0, 600, 0.68 }, "all 1");
}

TEST_F (EnvFeedbackGroupTest, ShortListsSetOnlyTheItemsTheyHave)
{
    const CrossValues c = startUpAndNoteOn (*patch);
    // Length 7 leaves out just the last item, the one behind input 11.
    expectShortLists ({ 0, 1, 3, groupLength - 1 }, c);
}

TEST_F (EnvFeedbackGroupTest, OnlyTheLastOfTwoListsReachesThePack)
{
    send (itemsOf (groupLength, 0.2));
    send (itemsOf (groupLength, 0.9));
    expectAll (*patch, envFeedbackDestinations(), itemsOf (groupLength, 0.9), CrossValues{}, "second list");
}

TEST_F (EnvFeedbackGroupTest, NoOtherPathChangesThePack)
{
    // The empty table says that no other writer, such as the mod wheel or Fluid, is expected to
    // move a destination of this group.
    checkCouplingTable ({});
}
