// The flange envelope groups ("allParams" items 68-72, 73-77, 78-83): the note-on list-pack
// inputs of curve ramps 03, 08 and 11 after lists of all 0, all 0.5, all 1 and distinct items,
// the worked values, the mod-wheel coupling, the values before the first list and short lists.

#include "patch/control/GroupChainTestSupport.h"

using namespace VeltroTest;
using namespace VeltroTest::GroupChains;
using Runtime::VeltroPatch;

namespace
{
// Sends item lists to three group handlers and compares the pack inputs of three curve triggers
// with a model written out as formulas. The probes read the live patch, the model computes the
// same named values from the items and the mod-wheel factors, and the shared checks match the two
// by name, so a name must be spelled alike in both. Changing a chain in the patch means changing
// its model entry and the worked figures, which are kept as literal numbers so that they do not
// lean on the model.
const GroupShape groups[] = {
    { 68, 5, &VeltroPatch::allparams_group068_receive },
    { 73, 5, &VeltroPatch::allparams_group073_receive },
    { 78, 6, &VeltroPatch::allparams_group078_receive },
};

// Captures the member pointer and index rather than a patch, so one probe can read whichever patch
// it is handed, at the moment of the call.
Probe packInput (Runtime::CurveTrigger VeltroPatch::*trigger, size_t input)
{
    return [trigger, input] (const VeltroPatch& p) { return (p.*trigger).packInputs[input]; };
}

const Probes& probes()
{
    // Built on the first call and shared by all tests from then on; the probes hold no patch
    // state, so this carries nothing from one test to the next.
    static const Probes all = []
    {
        Probes list;
        const std::pair<const char*, Runtime::CurveTrigger VeltroPatch::*> triggers[] = {
            { "curveramp_03", &VeltroPatch::trigger_curveramp_03 },
            { "curveramp_08", &VeltroPatch::trigger_curveramp_08 },
            { "curveramp_11", &VeltroPatch::trigger_curveramp_11 },
        };
        // Starts at input 1: input 0 takes the first target at note-on, which is read for curve
        // ramp 11 as its note-on value below.
        for (const auto& [name, trigger] : triggers)
            for (size_t input = 1; input <= 5; ++input)
                list.emplace_back (std::string (name) + " input " + std::to_string (input), packInput (trigger, input));
        list.emplace_back ("curveramp_11 note-on value",
                           [] (const VeltroPatch& p) { return p.trigger_curveramp_11.noteOnValue; });
        list.emplace_back ("number_obj-410", [] (const VeltroPatch& p) { return p.number_obj_410.value; });
        return list;
    }();
    return all;
}

Values model (const ItemValues& u, const CrossPathValues& v)
{
    // Item 81 has two destinations, the pack input and the number box, and both must show the same
    // value.
    const double item81 = stageAt (u (81), 0.0, 1.0, 0.88);
    // A stage maps an item as low + (high - low) x item^curve: item 76 at 0.5 gives 66 + 1134 x
    // 0.25 = 349.5 before its mod-wheel factor. The clips at 0.83 lie outside the 0.79 stage ends,
    // so they act only on items outside 0 to 1.
    return {
        { "curveramp_03 input 5", clipTo (stageAt (u (72), -0.79, 0.79, 1.0), -0.83, 0.83) },
        { "curveramp_03 input 4", stageAt (u (71), 66.0, 1888.0, 1.0) },
        { "curveramp_03 input 3", stageAt (u (70), 0.56, 1.0, 1.0) * v.a() },
        { "curveramp_03 input 2", clipTo (stageAt (u (69), -0.79, 0.79, 1.0), -0.83, 0.83) },
        { "curveramp_03 input 1", u (68) * 20.0 + 2.0 },
        { "curveramp_08 input 5", clipTo (stageAt (u (77), -0.79, 0.79, 1.0), -0.83, 0.83) },
        { "curveramp_08 input 4", stageAt (u (76), 66.0, 1200.0, 2.0) * v.b() },
        { "curveramp_08 input 3", 1.0 },
        { "curveramp_08 input 2", clipTo (stageAt (u (74), -0.79, 0.79, 1.0), -0.83, 0.83) },
        { "curveramp_08 input 1", u (73) * 8.0 + 2.0 },
        { "curveramp_11 input 5", stageAt (u (83), -0.79, 0.7, 1.0) },
        { "curveramp_11 input 4", stageAt (u (82), 166.0, 700.0, 1.0) },
        { "curveramp_11 input 3", item81 },
        { "number_obj-410", item81 },
        { "curveramp_11 input 2", stageAt (u (80), -0.829, 0.73, 1.0) },
        { "curveramp_11 input 1", stageAt (u (79), 1.0, 14.0, 1.0) },
        { "curveramp_11 note-on value", stageAt (u (78), 0.0, 1.0, 3.0) },
    };
}

void feed (VeltroPatch& patch, const ItemValues& items)
{
    feedGroups (patch, groups, items);
}

class FlangeEnvelopeGroupsTest : public GroupChainTest
{
};
} // namespace

TEST_F (FlangeEnvelopeGroupsTest, EveryPackInputFollowsItsChain)
{
    startUp();
    // Taken after start-up, which already fills envelope inputs, so the final comparison sees only
    // what the lists did.
    const auto envelopesBefore = envelopeInputs (*patch);
    checkGoldenLists (
        *patch, probes(), model, feed, start, [this] { engine.clear(); },
        [this] (const std::string& name, const ItemValues& items)
        {
            // Item 81 is shown by its number box once per list.
            const auto reports = valoutReports (engine);
            // A failed assertion returns from this lambda alone, which is enough to keep
            // reports[0] from being read when there is no report.
            ASSERT_EQ (reports.size(), 1u) << name;
            EXPECT_EQ (reports[0].first, hashOf ("number_obj-410"));
            EXPECT_TRUE (closeTo (reports[0].second, stageAt (items (81), 0.0, 1.0, 0.88)));
        });
    // Nothing reaches an envelope before its pack is fired.
    EXPECT_EQ (envelopeInputs (*patch), envelopesBefore);
}

TEST_F (FlangeEnvelopeGroupsTest, WorkedValues)
{
    struct Case
    {
        double item;
        double modWheel;
        const char* destination;
        double expected;
    };
    // Middle items give plain midpoints where the curve is 1: (66 + 1888) / 2 = 977, and 0.56 +
    // 0.44 x 0.5 = 0.78 before its factor. With curve 3, 0.5 becomes 0.125. At mod wheel 0 the
    // factor on item 70 is 0.7, so 0.56 x 0.7 = 0.392. Item 2 on a -0.79 to 0.79 stage would reach
    // 2.37, and the clip holds it at 0.83.
    const Case cases[] = {
        { 0.5, 64, "curveramp_03 input 4", 977.0 },
        // 349.5 x factor B at m = 64 (not 328.6305708661417, which is not this product).
        { 0.5, 64, "curveramp_08 input 4", 349.5 * 0.9402677165354331 },
        { 0.5, 64, "curveramp_08 input 4", 328.6235669291339 },
        { 0.5, 64, "curveramp_03 input 3", 0.78 * 0.9519685039370078 },
        { 0.5, 64, "curveramp_11 input 3", 0.543367431263029 },
        { 0.5, 64, "curveramp_11 note-on value", 0.125 },
        { 0.5, 64, "curveramp_11 input 1", 7.5 },
        { 0.5, 64, "curveramp_11 input 4", 433.0 },
        { 0.5, 64, "curveramp_11 input 2", -0.0495 },
        { 0.5, 64, "curveramp_11 input 5", -0.045 },
        { 0.5, 64, "curveramp_03 input 1", 12.0 },
        { 0.5, 64, "curveramp_08 input 1", 6.0 },
        // EnvOneSegmentFlangeA all 0 at mod wheel 0: [0, 2, -0.79, 0.392, 66, -0.79].
        { 0.0, 0, "curveramp_03 input 1", 2.0 },
        { 0.0, 0, "curveramp_03 input 2", -0.79 },
        { 0.0, 0, "curveramp_03 input 3", 0.392 },
        { 0.0, 0, "curveramp_03 input 4", 66.0 },
        { 0.0, 0, "curveramp_03 input 5", -0.79 },
        // All 1 at mod wheel 64.
        { 1.0, 64, "curveramp_03 input 1", 22.0 },
        { 1.0, 64, "curveramp_03 input 2", 0.79 },
        { 1.0, 64, "curveramp_03 input 3", 0.9519685039370078 },
        { 1.0, 64, "curveramp_03 input 4", 1888.0 },
        { 1.0, 64, "curveramp_03 input 5", 0.79 },
        { 1.0, 64, "curveramp_08 input 1", 10.0 },
        { 1.0, 64, "curveramp_08 input 2", 0.79 },
        { 1.0, 64, "curveramp_08 input 3", 1.0 },
        { 1.0, 64, "curveramp_08 input 4", 1128.3212598425196 },
        { 1.0, 64, "curveramp_08 input 5", 0.79 },
        { 1.0, 64, "curveramp_11 note-on value", 1.0 },
        { 1.0, 64, "curveramp_11 input 1", 14.0 },
        { 1.0, 64, "curveramp_11 input 2", 0.73 },
        { 1.0, 64, "curveramp_11 input 3", 1.0 },
        { 1.0, 64, "curveramp_11 input 4", 700.0 },
        { 1.0, 64, "curveramp_11 input 5", 0.7 },
        { 1.0, 64, "number_obj-410", 1.0 },
        // Item 75's stage has equal ends: every finite item gives 1, also out of range.
        { -3.0, 64, "curveramp_08 input 3", 1.0 },
        { 7.0, 64, "curveramp_08 input 3", 1.0 },
        // The curve clips bound extrapolated items.
        { 2.0, 64, "curveramp_03 input 5", 0.83 },
        { -1.0, 64, "curveramp_08 input 2", -0.83 },
    };
    startUp();
    for (const auto& c : cases)
    {
        CrossPathValues values = start;
        values.modWheel = c.modWheel;
        // The cases share one patch, so the wheel is set again each time; the row before may have
        // left it elsewhere.
        handOverModWheel (*patch, values);
        feed (*patch, allItems (c.item));
        // Looking the name up with at() makes a misspelled destination fail instead of reading as
        // a new entry of 0.
        const double actual = readAll (probes(), *patch).at (c.destination);
        EXPECT_TRUE (closeTo (actual, c.expected))
            << c.destination << " at item " << c.item << ": " << actual << ", expected " << c.expected;
    }
}

TEST_F (FlangeEnvelopeGroupsTest, TheModWheelResendsItems70And76)
{
    // The two destinations named here are the ones whose model entries carry a mod-wheel factor:
    // a() on item 70 and b() on item 76. A new factor in the model needs its destination added
    // here.
    checkEveryWriter (probes(), model, feed,
                      { { "mod wheel", { { "curveramp_03 input 3", "curveramp_08 input 4" }, {}, {} } } },
                      { "number_obj-410" });
}

TEST_F (FlangeEnvelopeGroupsTest, PackInputsBeforeTheFirstList)
{
    initializeAndPrepare();
    Values expected;
    for (const char* ramp : { "curveramp_03", "curveramp_08", "curveramp_11" })
    {
        // The array starts with input 1, hence the shifted index: input 1 is 10 and input 5 is 2.
        const double inputs[] = { 10.0, 1.0, 0.0, 20.0, 2.0 };
        for (size_t i = 1; i <= 5; ++i)
            expected[std::string (ramp) + " input " + std::to_string (i)] = inputs[i - 1];
    }
    expected["curveramp_11 note-on value"] = 0.0;
    expected["number_obj-410"] = 0.0;
    expectValues (readAll (probes(), *patch), expected, "before the first list");

    // Until the mod-wheel path first runs both of its factors are 0.
    feed (*patch, allItems (1.0));
    // Item 70 at 1 gives a stage value of 1 and item 76 gives 1200, so a 0 here can come only from
    // the factor.
    EXPECT_EQ (patch->trigger_curveramp_03.packInputs[3], 0.0);
    EXPECT_EQ (patch->trigger_curveramp_08.packInputs[4], 0.0);
}

TEST_F (FlangeEnvelopeGroupsTest, ShortLists)
{
    startUp();
    // 0 must change nothing, and 9 is longer than each group, so it must act like a full list
    // without spilling into a neighbouring group.
    for (size_t length : { size_t (0), size_t (1), size_t (2), size_t (4), size_t (9) })
    {
        // Puts the groups back to 0.5 so that items beyond the short list's end have a known value
        // to keep.
        feed (*patch, allItems (0.5));
        for (const auto& group : groups)
            (patch.get()->*group.receive) (groupList (allItems (1.0), group.first, length));
        // The items as the patch should now hold them. With length 2, item 69 is the second of its
        // group and counts as 1.0, while item 70 keeps 0.5.
        const ItemValues mixed = [length] (size_t item)
        {
            for (const auto& group : groups)
                if (item >= group.first && item < group.first + group.count)
                    return item - group.first < length ? 1.0 : 0.5;
            return 0.5;
        };
        expectValues (readAll (probes(), *patch), model (mixed, start), "length " + std::to_string (length));
    }
}

TEST_F (FlangeEnvelopeGroupsTest, AFullAllParamsListReachesTheGroups)
{
    // No feed function is passed here, unlike in the tests above that call the three handlers
    // directly.
    checkFullAllParamsList (probes(), model);
}
