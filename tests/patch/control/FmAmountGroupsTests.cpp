// The FM amount groups ("allParams" items 108-116 and 117-125): the envelope packs of curve
// ramps 05 and 09 with their note-on values after lists of all 0, all 0.5, all 1 and distinct
// items; the worked values; the Stress and mod-wheel couplings; the values before the paths
// run; short lists.

#include "patch/control/GroupChainTestSupport.h"

using namespace VeltroTest;
using namespace VeltroTest::GroupChains;
using Runtime::VeltroPatch;

namespace
{
// Lists are addressed by absolute item number; an item's place within its group is its number
// minus the group's first, which ShortLists relies on.
constexpr size_t itemsPerGroup = 9;
// Each shape gives the first item, the item count and the receiving method. The ranges adjoin (108
// + 9 = 117), so a wrong first item would shift values into the neighbouring ramp's chains.
const GroupShape groups[] = {
    { 108, itemsPerGroup, &VeltroPatch::allparams_group108_receive },
    { 117, itemsPerGroup, &VeltroPatch::allparams_group117_receive },
};

// Built once on the first call and then shared, so the returned reference stays valid for the rest
// of the run. The labels are the keys that model() and the expectation tables use, so a label
// changed here must change there too.
const Probes& probes()
{
    static const Probes all = []
    {
        Probes list;
        const std::pair<const char*, VeltroPatch::EnvelopePack VeltroPatch::*> packs[] = {
            { "curveramp_05", &VeltroPatch::curveramp_05_pack },
            { "curveramp_09", &VeltroPatch::curveramp_09_pack },
        };
        for (const auto& [name, pack] : packs)
        {
            // The init-capture copies the member pointer because C++17 lambdas cannot capture a
            // structured binding by name, and the probe outlives both the loop and the packs
            // array.
            for (size_t input = 0; input < 9; ++input)
                list.emplace_back (std::string (name) + " input " + std::to_string (input),
                                   [pack = pack, input] (const VeltroPatch& p) { return (p.*pack).inputs[input]; });
            list.emplace_back (std::string (name) + " note-on value",
                               [pack = pack] (const VeltroPatch& p) { return (p.*pack).noteOnValue; });
        }
        return list;
    }();
    return all;
}

// Computes the expected values independently of the patch. The first item of a group sets the
// note-on value and the other eight set inputs 1 to 8 in order, so item 112 is input 4 of ramp 05.
// No item sets input 0, which stays 1. For item 0.5 a stage from 0.2 to 84 with exponent 2 gives
// 0.2 + 83.8 x 0.25 = 21.15.
Values model (const ItemValues& u, const CrossPathValues& v)
{
    // The Stress factor: 2.8 at Stress 100 and 14 at Stress 500 in the worked cases. It scales the
    // times at inputs 4 and 7 of both ramps.
    const double s = v.s();
    return {
        { "curveramp_05 note-on value", stageAt (u (108), 0.0, 1.0, 2.0) * v.a() },
        { "curveramp_05 input 0", 1.0 },
        { "curveramp_05 input 1", stageAt (u (109), 0.2, 84.0, 2.0) },
        { "curveramp_05 input 2", stageAt (u (110), -0.66, 0.66, 1.0) },
        { "curveramp_05 input 3", stageAt (u (111), 0.0, 1.0, 2.0) * v.a() },
        { "curveramp_05 input 4", stageAt (u (112), 33.0, 422.0, 1.0) * (s * 0.6) },
        { "curveramp_05 input 5", stageAt (u (113), -0.66, 0.66, 1.0) },
        { "curveramp_05 input 6", stageAt (u (114), 0.0, 0.7, 2.0) },
        { "curveramp_05 input 7", stageAt (u (115), 33.0, 632.0, 1.0) * s },
        { "curveramp_05 input 8", stageAt (u (116), -0.69, 0.6, 1.0) },
        { "curveramp_09 note-on value", stageAt (u (117), 0.0, 1.0, 1.66) },
        { "curveramp_09 input 0", 1.0 },
        { "curveramp_09 input 1", stageAt (u (118), 0.2, 84.0, 1.66) },
        { "curveramp_09 input 2", stageAt (u (119), -0.66, 0.66, 1.0) },
        { "curveramp_09 input 3", stageAt (u (120), 0.1, 1.0, 2.0) },
        { "curveramp_09 input 4", stageAt (u (121), 33.0, 1222.0, 2.0) * (s * 0.64 + 0.12) },
        { "curveramp_09 input 5", stageAt (u (122), -0.66, 0.66, 1.0) },
        { "curveramp_09 input 6", stageAt (u (123), 0.0, 0.7, 2.0) },
        { "curveramp_09 input 7", stageAt (u (124), 33.0, 532.0, 1.0) * s },
        { "curveramp_09 input 8", stageAt (u (125), -0.66, 0.66, 1.0) },
    };
}

// Binds the two groups to the feedGroups helper, giving the shared checks a plain function that
// takes a patch and an item source.
void feed (VeltroPatch& patch, const ItemValues& items)
{
    feedGroups (patch, groups, items);
}

// The list the next firing sends: the note-on value in place of input 0.
std::vector<double> firedList (const Values& values, const std::string& pack)
{
    std::vector<double> list{ values.at (pack + " note-on value") };
    for (size_t i = 1; i < 9; ++i)
        list.push_back (values.at (pack + " input " + std::to_string (i)));
    return list;
}

// Adds nothing to the base fixture; the derived type gives these tests their own suite name.
class FmAmountGroupsTest : public GroupChainTest
{
};
} // namespace

TEST_F (FmAmountGroupsTest, EveryPackInputFollowsItsChain)
{
    startUp();
    // Taken after start-up, so whatever start-up itself sends to the envelopes belongs to the
    // baseline and only the lists that follow can make a difference.
    const auto envelopesBefore = envelopeInputs (*patch);
    checkGoldenLists (*patch, probes(), model, feed, start);
    // Nothing reaches an envelope before its pack is fired.
    EXPECT_EQ (envelopeInputs (*patch), envelopesBefore);
}

// Checks literal results, so an error shared by model() and the patch would still show.
TEST_F (FmAmountGroupsTest, WorkedValues)
{
    struct Case
    {
        double item;
        double stress;
        const char* pack;
        std::vector<double> fired; // the nine values the next firing sends
    };
    // The first entry of each list is the note-on value. For ramp 05 at item 0.5 and Stress 100,
    // position 4 is the stage 227.5 times 2.8 x 0.6, which is 382.2. Position 8 is -0.045 and not
    // 0 because item 116 runs from -0.69 to 0.6, which is not symmetrical.
    const Case cases[] = {
        { 0.5,
          100,
          "curveramp_05",
          { 0.23799212598425196, 21.15, 0, 0.23799212598425196, 382.20000000000005, 0, 0.175, 931.0000000000001,
            -0.04499999999999993 } },
        { 0.5,
          100,
          "curveramp_09",
          { 0.31643914849257, 26.717600643677365, 0, 0.325, 631.4380000000001, 0, 0.175, 791.0000000000001, 0 } },
        { 0.0, 100, "curveramp_09", { 0, 0.2, -0.66, 0.1, 63.096, -0.66, 0, 92.4, -0.66 } },
        { 1.0,
          100,
          "curveramp_05",
          { 0.9519685039370078, 84, 0.66, 0.9519685039370078, 708.96, 0.66, 0.7, 1769.6, 0.6 } },
    };
    startUp();
    for (const auto& c : cases)
    {
        // Starts from the common values and changes Stress alone, so the mod-wheel factor A
        // remains the one from start-up. Stress is handed over again for each case, so no case
        // inherits the previous one's.
        CrossPathValues values = start;
        values.stress = c.stress;
        handOverStress (*patch, values);
        feed (*patch, allItems (c.item));
        const auto fired = firedList (readAll (probes(), *patch), c.pack);
        for (size_t i = 0; i < 9; ++i)
            EXPECT_TRUE (closeTo (fired[i], c.fired[i])) << c.pack << " position " << i << " at item " << c.item << ": "
                                                         << fired[i] << ", expected " << c.fired[i];
    }

    struct SingleCase
    {
        double item;
        double stress;
        const char* destination;
        double expected;
    };
    // A product without an offset vanishes at Stress 0 whatever its stage: input 7 of ramp 05 has
    // the stage 332.5 at item 0.5 and still gives 0. Input 4 of ramp 09 keeps 33 x 0.12 = 3.96.
    const SingleCase singles[] = {
        { 0.0, 0, "curveramp_09 input 4", 3.96 }, // Stress 0: x 0.12 only
        { 0.5, 0, "curveramp_05 input 7", 0.0 },  { 0.5, 0, "curveramp_05 input 4", 0.0 },
        { 0.5, 0, "curveramp_09 input 7", 0.0 },  { 1.0, 500, "curveramp_09 input 4", 11095.76 }, // s = 14: 1222 x 9.08
    };
    for (const auto& c : singles)
    {
        CrossPathValues values = start;
        values.stress = c.stress;
        handOverStress (*patch, values);
        feed (*patch, allItems (c.item));
        const double actual = readAll (probes(), *patch).at (c.destination);
        EXPECT_TRUE (closeTo (actual, c.expected)) << c.destination << " at item " << c.item << ", Stress " << c.stress
                                                   << ": " << actual << ", expected " << c.expected;
    }
}

TEST_F (FmAmountGroupsTest, StressAndModWheelResendAllButTheNoteOnValue)
{
    // The first list names the destinations recomputed as soon as the writer changes. Input 4 of
    // ramp 09 belongs here although its factor also has a constant part.
    const Coupling stress = { { "curveramp_05 input 7", "curveramp_05 input 4", "curveramp_09 input 7",
                                "curveramp_09 input 4" },
                              {},
                              {} };
    // Items 108 and 111 both multiply by A, but only input 3 follows the wheel at once. The
    // note-on value, in the second list, takes the new A when item 108 next arrives.
    const Coupling modWheel = { { "curveramp_05 input 3" }, { "curveramp_05 note-on value" }, {} };
    checkEveryWriter (probes(), model, feed, { { "Stress", stress }, { "mod wheel", modWheel } });
}

TEST_F (FmAmountGroupsTest, ValuesBeforeThePathsRun)
{
    initializeAndPrepare();
    // Before the first list a firing sends [0, 1, 0, 0.5, 11, -0.5, 0, 100, -0.2]; input 0
    // itself holds 1.
    const std::vector<double> firstFiring = { 0, 1, 0, 0.5, 11, -0.5, 0, 100, -0.2 };
    const Values initial = readAll (probes(), *patch);
    for (const char* pack : { "curveramp_05", "curveramp_09" })
    {
        EXPECT_EQ (firedList (initial, pack), firstFiring) << pack;
        EXPECT_EQ (initial.at (std::string (pack) + " input 0"), 1.0) << pack;
    }

    // A list before the paths: the Stress factors hold 1, both copies of A hold 0.
    const double u = 0.5;
    feed (*patch, allItems (u));
    const Values actual = readAll (probes(), *patch);
    // With the factors at 1 the stages appear unscaled: 227.5 and 332.5 for ramp 05, 330.25 and
    // 282.5 for ramp 09. Input 4 of ramp 09 shows that its whole factor is stored as 1; working it
    // out from a zero s would give 0.12 times the stage.
    const Values expected = {
        { "curveramp_05 note-on value", 0.0 },
        { "curveramp_05 input 3", 0.0 },
        { "curveramp_05 input 4", stageAt (u, 33.0, 422.0, 1.0) },
        { "curveramp_05 input 7", stageAt (u, 33.0, 632.0, 1.0) },
        { "curveramp_09 input 4", stageAt (u, 33.0, 1222.0, 2.0) },
        { "curveramp_09 input 7", stageAt (u, 33.0, 532.0, 1.0) },
    };
    for (const auto& [name, value] : expected)
        EXPECT_TRUE (closeTo (actual.at (name), value)) << name << ": " << actual.at (name) << ", expected " << value;
}

TEST_F (FmAmountGroupsTest, ShortLists)
{
    startUp();
    for (size_t length : { size_t (0), size_t (1), size_t (5), size_t (8), size_t (11) })
    {
        // Gives the items that the short list does not reach a known value, so that a length of 0
        // must leave the results of 0.5 in place.
        feed (*patch, allItems (0.5));
        // The raw pointer is needed because the standard smart pointers do not overload the ->*
        // operator.
        for (const auto& group : groups)
            (patch.get()->*group.receive) (groupList (allItems (1.0), group.first, length));
        // The modulo folds both groups onto places 0 to 8, since 117 lies exactly one group after
        // 108. At length 5 items 108-112 and 117-121 count as 1 and the rest as 0.5; at length 11
        // each place counts as 1, so the two surplus items must have no effect.
        const ItemValues mixed = [length] (size_t item) { return (item - 108) % itemsPerGroup < length ? 1.0 : 0.5; };
        expectValues (readAll (probes(), *patch), model (mixed, start), "length " + std::to_string (length));
    }
}

TEST_F (FmAmountGroupsTest, AFullAllParamsListReachesTheGroups)
{
    // Takes no feed function, unlike the checks above: the items are not handed to the group
    // methods through feed().
    checkFullAllParamsList (probes(), model);
}
