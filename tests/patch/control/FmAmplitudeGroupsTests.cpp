// The FM oscillator amplitude groups ("allParams" items 84-91, 92-99, 100-107): the envelope
// packs of curve ramps 02, 10 and 13, the three glide times and the number boxes after lists of
// all 0, all 0.5, all 1 and distinct items; the worked values; the Stress and mod-wheel
// couplings; the three named third-time operations; the values before the paths run; short
// lists.

#include "patch/control/GroupChainTestSupport.h"

using namespace VeltroTest;
using namespace VeltroTest::GroupChains;
using Runtime::VeltroPatch;

namespace
{
constexpr size_t itemsPerGroup = 8;
// The first items lie eight apart, so the ranges adjoin without a gap. Within a group, items one
// to five set pack inputs 1 to 5, the sixth and seventh set inputs 7 and 8, and the eighth sets a
// glide time.
const GroupShape groups[] = {
    { 84, itemsPerGroup, &VeltroPatch::allparams_group084_receive },
    { 92, itemsPerGroup, &VeltroPatch::allparams_group092_receive },
    { 100, itemsPerGroup, &VeltroPatch::allparams_group100_receive },
};

// These names serve both as probe labels and, hashed, as the identifiers in the engine's reports,
// so they must keep the exact spelling with the hyphen.
const std::set<std::string> numberBoxes = { "number_obj-345", "number_obj-347", "number_obj-348", "number_obj-349" };

// Built on the first call and kept for the run. Since the tests look values up by label, each
// label has to match its key in model() exactly.
const Probes& probes()
{
    static const Probes all = []
    {
        Probes list;
        const std::pair<const char*, VeltroPatch::EnvelopePack VeltroPatch::*> packs[] = {
            { "curveramp_02", &VeltroPatch::curveramp_02_pack },
            { "curveramp_10", &VeltroPatch::curveramp_10_pack },
            { "curveramp_13", &VeltroPatch::curveramp_13_pack },
        };
        // Both the member pointer and the index are captured by value, because the probes are
        // called long after this loop and its array are gone. The note-on values of these packs
        // are not probed, as the model has none for them.
        for (const auto& [name, pack] : packs)
            for (size_t input = 0; input < 9; ++input)
                list.emplace_back (std::string (name) + " input " + std::to_string (input),
                                   [pack = pack, input] (const VeltroPatch& p) { return (p.*pack).inputs[input]; });
        // The two times of smoother_06 come from different groups: the rise from item 91 and the
        // fall from item 99. Item 107 sets the rise of smoother_07.
        list.emplace_back ("smoother_06 rise (scalar_05)", [] (const VeltroPatch& p) { return p.scalar_05; });
        list.emplace_back ("smoother_06 fall (scalar_06)", [] (const VeltroPatch& p) { return p.scalar_06; });
        list.emplace_back ("smoother_07 rise (scalar_07)", [] (const VeltroPatch& p) { return p.scalar_07; });
        list.emplace_back ("number_obj-345", [] (const VeltroPatch& p) { return p.number_obj_345.value; });
        list.emplace_back ("number_obj-347", [] (const VeltroPatch& p) { return p.number_obj_347.value; });
        list.emplace_back ("number_obj-348", [] (const VeltroPatch& p) { return p.number_obj_348.value; });
        list.emplace_back ("number_obj-349", [] (const VeltroPatch& p) { return p.number_obj_349.value; });
        return list;
    }();
    return all;
}

// Linear and symmetrical, so 0 gives -0.66, 0.5 gives 0 and 1 gives 0.66. Items 104 and 106 do not
// use it, because their upper ends are 0.4 and 0.3; at 0.5 they give -0.13 and -0.18.
double curve (double item) // the stages of the curves of pack inputs 2, 5 and 8
{
    return stageAt (item, -0.66, 0.66, 1.0);
}

// Computes the expected values from the items and the cross-path values. The place of each clip
// matters: a factor inside the clip cannot push the result past the bounds, while one applied
// after it can. No item value appears in inputs 0 and 6, which are constant at 1 and 0.
Values model (const ItemValues& u, const CrossPathValues& v)
{
    const double s = v.s();
    // B is applied after the clip, so the result may fall below 30. At item 0.5 and Stress 100 the
    // stage of about 228.66 times 2.8 is about 640.24, within the bounds, and B of about 0.94
    // makes it 601.99. At item 0 and Stress 0 the product 33 x 0.06 is raised to 30 and then
    // becomes 30 x B, about 28.2.
    const double time3OfRamp10 =
        clipTo (stageAt (u (97), 33.0, 932.0, 2.2) * clipTo (s, 0.06, 16.0), 30.0, 5000.0) * v.b();
    // Here the factor is clipped and the product is not. At Stress 0 the factor stays at 0.08, so
    // this time never reaches 0 once a list has arrived: item 1 gives 122 x 0.08 = 9.76.
    const double time2OfRamp10 = stageAt (u (95), 33.0, 122.0, 1.0) * clipTo (s * 0.6, 0.08, 25.0);
    // The number boxes tap the chains of ramp 10 at different points: 349 shows the stage of item
    // 95, 345 the clipped Stress factor, 347 their product, and 348 the finished third time. The
    // glide stages start well below zero and rely on their clips: item 91 at 0.5 gives 60.66, but
    // at 0 the stage's -1000 is raised to 0.
    return {
        // curveramp_02
        { "curveramp_02 input 0", 1.0 },
        { "curveramp_02 input 1", stageAt (u (84), 0.2, 74.0, 3.0) * v.c() },
        { "curveramp_02 input 2", curve (u (85)) },
        { "curveramp_02 input 3", stageAt (u (86), 0.1, 0.9, 2.0) * v.b() },
        { "curveramp_02 input 4", clipTo (stageAt (u (87), 39.0, 179.0, 1.0) * (s * 0.6), 20.0, 6000.0) },
        { "curveramp_02 input 5", curve (u (88)) },
        { "curveramp_02 input 6", 0.0 },
        { "curveramp_02 input 7",
          clipTo (stageAt (u (89), 39.0, 492.0, 2.0) * v.a() * clipTo (s, 0.1, 17.0), 20.0, 20000.0) },
        { "curveramp_02 input 8", curve (u (90)) },
        { "smoother_06 rise (scalar_05)", clipTo (stageAt (u (91), -1000.0, 2000.0, 1.5), 0.0, 2000.0) },
        // curveramp_10
        { "curveramp_10 input 0", 1.0 },
        { "curveramp_10 input 1", clipTo (stageAt (u (92), 0.7, 100.0, 3.0) * v.c(), 0.9, 333.0) },
        { "curveramp_10 input 2", curve (u (93)) },
        { "curveramp_10 input 3", stageAt (u (94), 0.1, 0.9, 1.3) * v.b() },
        { "curveramp_10 input 4", time2OfRamp10 },
        { "number_obj-349", stageAt (u (95), 33.0, 122.0, 1.0) },
        { "number_obj-347", time2OfRamp10 },
        { "number_obj-345", clipTo (s * 0.6, 0.08, 25.0) },
        { "curveramp_10 input 5", curve (u (96)) },
        { "curveramp_10 input 6", 0.0 },
        { "curveramp_10 input 7", time3OfRamp10 },
        { "number_obj-348", time3OfRamp10 },
        { "curveramp_10 input 8", curve (u (98)) },
        { "smoother_06 fall (scalar_06)", clipTo (stageAt (u (99), -1240.0, 1500.0, 1.5), 20.0, 2000.0) },
        // curveramp_13
        { "curveramp_13 input 0", 1.0 },
        { "curveramp_13 input 1", stageAt (u (100), 0.2, 94.0, 2.7) * (s * 0.5) },
        { "curveramp_13 input 2", curve (u (101)) },
        { "curveramp_13 input 3", stageAt (u (102), 0.1, 0.9, 2.0) * v.a() },
        { "curveramp_13 input 4", clipTo (stageAt (u (103), 3.0, 77.0, 1.0) * (s * 0.5), 24.0, 3333.0) },
        { "curveramp_13 input 5", stageAt (u (104), -0.66, 0.4, 1.0) },
        { "curveramp_13 input 6", 0.0 },
        { "curveramp_13 input 7", clipTo (stageAt (u (105), 33.0, 132.0, 1.6) * v.b() * s, 24.0, 3333.0) },
        { "curveramp_13 input 8", stageAt (u (106), -0.66, 0.3, 1.0) },
        { "smoother_07 rise (scalar_07)", clipTo (stageAt (u (107), -1000.0, 2000.0, 1.5), 0.0, 2000.0) * v.d() },
    };
}

// Binds the three groups to the feedGroups helper, in the form that the shared checks expect for
// feeding a patch.
void feed (VeltroPatch& patch, const ItemValues& items)
{
    feedGroups (patch, groups, items);
}

// An empty derivation that gives the suite its name; the patch, the engine and the start values
// come from the base fixture.
class FmAmplitudeGroupsTest : public GroupChainTest
{
};
} // namespace

TEST_F (FmAmplitudeGroupsTest, EveryDestinationFollowsItsChain)
{
    startUp();
    // The baseline is read after start-up, so that the comparison at the end covers the fed lists
    // and not the start-up itself.
    const auto envelopesBefore = envelopeInputs (*patch);
    checkGoldenLists (*patch, probes(), model, feed, start);
    // Nothing reaches an envelope before its pack is fired.
    EXPECT_EQ (envelopeInputs (*patch), envelopesBefore);
}

// Pins the order of the reports as well as their values, because the chains run from the last item
// towards the first.
TEST_F (FmAmplitudeGroupsTest, NumberBoxesReportInTheChainsOrder)
{
    startUp();
    // Drops the reports made during start-up; otherwise they would be counted with those of the
    // list.
    engine.clear();
    patch->allparams_group092_receive (groupList (allItems (0.5), 92, itemsPerGroup));
    // Item 97 (the third time) runs before item 95, whose stage result is shown before its product.
    const auto reports = valoutReports (engine);
    // An assertion and not an expectation, since the lines below index three entries and must not
    // run on a shorter list.
    ASSERT_EQ (reports.size(), 3u);
    EXPECT_EQ (reports[0].first, hashOf ("number_obj-348"));
    EXPECT_EQ (reports[1].first, hashOf ("number_obj-349"));
    EXPECT_EQ (reports[2].first, hashOf ("number_obj-347"));
    EXPECT_TRUE (closeTo (reports[0].second, 601.9946234705001));
    // The stage of item 95 is 33 + 89 x 0.5 = 77.5, and the product with the factor 1.68 is 130.2.
    // The box 345 sends no report here, because its value depends on Stress and not on an item.
    EXPECT_TRUE (closeTo (reports[1].second, 77.5));
    EXPECT_TRUE (closeTo (reports[2].second, 130.2));

    // Feeding the three groups together must again give three reports, which shows that the other
    // two groups add none.
    engine.clear();
    feed (*patch, allItems (0.5));
    EXPECT_EQ (valoutReports (engine).size(), 3u) << "groups 084 and 100 report nothing";
}

TEST_F (FmAmplitudeGroupsTest, WorkedValues)
{
    struct Case
    {
        double item;
        double stress;
        double modWheel;
        const char* pack; // "curveramp_02" ...; the nine inputs follow
        double inputs[9];
    };
    // At item 0.5 and Stress 100 the third time of ramp 02 has the stage 39 + 453 x 0.25 = 152.25;
    // times A (about 0.952) and 2.8 this gives 405.82. Input 4 of ramp 13 is 40 x 1.4 = 56. The
    // row for item 0 gives the lower ends of the stages, still scaled by their factors: 39 x 1.68
    // = 65.52.
    const Case packCases[] = {
        { 0.5,
          100,
          64,
          "curveramp_02",
          { 1, 7.03535433070866, 0, 0.28208031496062996, 183.12, 0, 0, 405.82417322834647, 0 } },
        { 0.5,
          100,
          64,
          "curveramp_10",
          { 1, 9.787913385826771, 0, 0.3995206540424677, 130.2, 0, 0, 601.9946234705001, 0 } },
        { 0.5,
          100,
          64,
          "curveramp_13",
          { 1, 20.489235545056797, 0, 0.2855905511811024, 56, -0.13, 0, 172.86060183962587, -0.18 } },
        { 0.0,
          100,
          64,
          "curveramp_02",
          { 1, 0.14929133858267715, -0.66, 0.09402677165354331, 65.52, -0.66, 0, 103.95496062992126, -0.66 } },
    };
    struct SingleCase
    {
        double item;
        double stress;
        double modWheel;
        const char* destination;
        double expected;
    };
    // These rows aim at the clips and the extremes of the factors. With Stress 0, a clip on the
    // factor itself leaves a small part of the stage (0.1 or 0.08 of it), whereas a clip on the
    // product gives its lower bound. With the wheel at 127, A and B exceed 1 (1.2 and 1.1), so
    // input 3 can pass the 0.9 at which its stage ends.
    const SingleCase singleCases[] = {
        { 0.5, 100, 64, "smoother_06 rise (scalar_05)", 60.66017177982144 },
        { 0.5, 100, 64, "smoother_06 fall (scalar_06)", 20.0 }, // the stage's -271.26 raised by the clip
        { 0.5, 100, 64, "smoother_07 rise (scalar_07)", 45.373808491306434 },
        { 0.0, 100, 64, "smoother_06 rise (scalar_05)", 0.0 },
        { 0.5, 100, 64, "number_obj-345", 1.68 },
        // Stress 0: the products with 0.6 s, 0.5 s and s are 0 and the clips raise them.
        { 0.5, 0, 64, "curveramp_02 input 4", 20.0 },
        { 0.5, 0, 64, "curveramp_13 input 4", 24.0 },
        { 0.5, 0, 64, "curveramp_13 input 7", 24.0 },
        { 0.5, 0, 64, "curveramp_13 input 1", 0.0 },
        { 1.0, 0, 64, "curveramp_02 input 7", 492.0 * 0.9519685039370078 * 0.1 },
        { 0.0, 0, 64, "curveramp_10 input 7", 30.0 * 0.9402677165354331 },
        { 1.0, 0, 64, "curveramp_10 input 4", 122.0 * 0.08 },
        // Mod wheel 127: C = 0.3, so item 84's first time is at most 22.2 ms; item 92 = 0 gives
        // 0.21, raised to 0.9 ms.
        { 1.0, 100, 127, "curveramp_02 input 1", 22.2 },
        { 0.0, 100, 127, "curveramp_10 input 1", 0.9 },
        { 1.0, 100, 127, "curveramp_13 input 3", 0.9 * 1.2 },
        { 1.0, 100, 127, "curveramp_02 input 3", 0.9 * 1.1 },
    };
    startUp();
    // Brings the patch to one combination of Stress, mod wheel and item and reads back the probes.
    // Both controllers are handed over on each call, so the cases do not depend on their order in
    // the tables.
    auto prepare = [this] (double stress, double modWheel, double item)
    {
        CrossPathValues values = start;
        values.stress = stress;
        values.modWheel = modWheel;
        handOverStress (*patch, values);
        // Must come before the feed: item 107 picks up the offset d when its value arrives, so a
        // wheel value handed over afterwards would leave scalar_07 with the old d.
        handOverModWheel (*patch, values);
        feed (*patch, allItems (item));
        return readAll (probes(), *patch);
    };
    for (const auto& c : packCases)
    {
        const Values actual = prepare (c.stress, c.modWheel, c.item);
        for (size_t i = 0; i < 9; ++i)
        {
            const std::string name = std::string (c.pack) + " input " + std::to_string (i);
            EXPECT_TRUE (closeTo (actual.at (name), c.inputs[i]))
                << name << " at item " << c.item << ": " << actual.at (name) << ", expected " << c.inputs[i];
        }
    }
    for (const auto& c : singleCases)
    {
        const double actual = prepare (c.stress, c.modWheel, c.item).at (c.destination);
        EXPECT_TRUE (closeTo (actual, c.expected))
            << c.destination << " at item " << c.item << ", Stress " << c.stress << ", mod wheel " << c.modWheel << ": "
            << actual << ", expected " << c.expected;
    }
}

TEST_F (FmAmplitudeGroupsTest, StressAndModWheelResendTheirProducts)
{
    // Number_obj-349 is missing on purpose of the chain: it shows the stage before the Stress
    // factor, so a new Stress value does not alter it. The third list names the boxes that belong
    // to the recomputed products.
    const Coupling stress = {
        { "curveramp_02 input 7", "curveramp_02 input 4", "curveramp_10 input 7", "number_obj-348", "number_obj-345",
          "curveramp_10 input 4", "number_obj-347", "curveramp_13 input 7", "curveramp_13 input 4",
          "curveramp_13 input 1" },
        {},
        { "number_obj-348", "number_obj-345", "number_obj-347" },
    };
    // The third times of the three packs depend on both controllers and so appear in both tables.
    // Number_obj-348 goes with input 7 of ramp 10, while 347 and 345 have no mod-wheel factor.
    const Coupling modWheel = {
        { "curveramp_02 input 1", "curveramp_02 input 3", "curveramp_02 input 7", "curveramp_10 input 1",
          "curveramp_10 input 3", "curveramp_10 input 7", "number_obj-348", "curveramp_13 input 3",
          "curveramp_13 input 7" },
        { "smoother_07 rise (scalar_07)" }, // item 107 takes the offset d with its next value
        { "number_obj-348" },
    };
    // The set of box names is passed along so that the check can tell the destinations that report
    // to the engine from those that are merely stored.
    checkEveryWriter (probes(), model, feed, { { "Stress", stress }, { "mod wheel", modWheel } }, numberBoxes);
}

// Each operation puts a stage result x straight into the third-time chain, past the item's own
// stage; the factors and the clips still apply.
TEST_F (FmAmplitudeGroupsTest, NamedThirdTimeOperations)
{
    startUp();
    feed (*patch, allItems (0.5));
    const double s = start.s();
    struct Case
    {
        const char* name;
        void (VeltroPatch::*operation) (double);
        double x;
        const char* destination;
        double expected;
    };
    // Each operation gets a value within the bounds, one that falls below and one that exceeds
    // them. With x = 1 the product for 684 is 2.8, raised to 30 and then multiplied by B. For 289
    // and 13 the factors lie inside the clip, so the bounds 20 and 20000, or 24 and 3333, come out
    // exactly.
    const Case cases[] = {
        { "button_obj_289_time3_stage_set", &VeltroPatch::button_obj_289_time3_stage_set, 100.0, "curveramp_02 input 7",
          100.0 * start.a() * s },
        { "button_obj_289_time3_stage_set", &VeltroPatch::button_obj_289_time3_stage_set, 1.0, "curveramp_02 input 7",
          20.0 },
        { "button_obj_289_time3_stage_set", &VeltroPatch::button_obj_289_time3_stage_set, 1e6, "curveramp_02 input 7",
          20000.0 },
        { "button_obj_684_time3_stage_set", &VeltroPatch::button_obj_684_time3_stage_set, 100.0, "curveramp_10 input 7",
          100.0 * s * start.b() },
        { "button_obj_684_time3_stage_set", &VeltroPatch::button_obj_684_time3_stage_set, 1.0, "curveramp_10 input 7",
          30.0 * start.b() },
        { "button_obj_684_time3_stage_set", &VeltroPatch::button_obj_684_time3_stage_set, 1e6, "curveramp_10 input 7",
          5000.0 * start.b() },
        { "note_envelope_13_time3_stage_set", &VeltroPatch::note_envelope_13_time3_stage_set, 100.0,
          "curveramp_13 input 7", 100.0 * start.b() * s },
        { "note_envelope_13_time3_stage_set", &VeltroPatch::note_envelope_13_time3_stage_set, 1.0,
          "curveramp_13 input 7", 24.0 },
        { "note_envelope_13_time3_stage_set", &VeltroPatch::note_envelope_13_time3_stage_set, 1e6,
          "curveramp_13 input 7", 3333.0 },
    };
    for (const auto& c : cases)
    {
        // Read anew for each case, because the previous operation has already changed its pack
        // input.
        const Values before = readAll (probes(), *patch);
        // Empties the report list so that the count below belongs to this one operation.
        engine.clear();
        (patch.get()->*c.operation) (c.x);
        const Values after = readAll (probes(), *patch);
        EXPECT_TRUE (closeTo (after.at (c.destination), c.expected))
            << c.name << " (" << c.x << "): " << after.at (c.destination) << ", expected " << c.expected;
        // Only its pack input changes, and only 684's is shown (by "number_obj-348").
        const bool showsIt = c.operation == &VeltroPatch::button_obj_684_time3_stage_set;
        // Compares the other probes exactly, without a tolerance: a value that was not written
        // must be the same number as before.
        for (const auto& [name, value] : before)
        {
            if (name != c.destination && !(showsIt && name == "number_obj-348"))
            {
                EXPECT_EQ (after.at (name), value) << c.name << " changed " << name;
            }
        }
        const auto reports = valoutReports (engine);
        // Stops the test on a wrong count, which protects the access to the first report below.
        ASSERT_EQ (reports.size(), showsIt ? 1u : 0u) << c.name;
        if (showsIt)
        {
            EXPECT_EQ (reports[0].first, hashOf ("number_obj-348"));
            EXPECT_TRUE (closeTo (reports[0].second, c.expected));
        }
    }

    // The stored x is what a later Stress value recomputes from.
    patch->button_obj_684_time3_stage_set (100.0);
    patch->button_obj_289_time3_stage_set (100.0);
    patch->note_envelope_13_time3_stage_set (100.0);
    // Changes Stress alone. If the chains had kept the item's stage of 0.5 and not the x of 100,
    // the recomputed times would differ. The expected products are written without their clips, so
    // x has to be large enough to stay above the lower bounds.
    CrossPathValues later = start;
    later.stress = 50.0;
    handOverStress (*patch, later);
    EXPECT_TRUE (closeTo (patch->curveramp_10_pack.inputs[7], 100.0 * later.s() * start.b()));
    EXPECT_TRUE (closeTo (patch->curveramp_02_pack.inputs[7], 100.0 * start.a() * later.s()));
    EXPECT_TRUE (closeTo (patch->curveramp_13_pack.inputs[7], 100.0 * start.b() * later.s()));
}

TEST_F (FmAmplitudeGroupsTest, ValuesBeforeThePathsRun)
{
    initializeAndPrepare();
    // Pack inputs before the first list: 1, 1, 0, 0.5, 11, -0.5, 0, 100, -0.2 in all three.
    const double packDefaults[] = { 1, 1, 0, 0.5, 11, -0.5, 0, 100, -0.2 };
    // Read before any list or controller value arrives, so these are the initial values themselves
    // and can be compared exactly.
    const Values initial = readAll (probes(), *patch);
    for (const char* pack : { "curveramp_02", "curveramp_10", "curveramp_13" })
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ (initial.at (std::string (pack) + " input " + std::to_string (i)), packDefaults[i]) << pack << i;

    // A list before Stress and the mod wheel reach the chains: their factors hold 1, except B,
    // item 102's A and item 107's d, which hold 0.
    const double u = 0.5;
    feed (*patch, allItems (u));
    const Values actual = readAll (probes(), *patch);
    // Two entries show where a zero factor stands in its chain: B is applied after the clip in
    // ramp 10, giving 0, but inside the clip in ramp 13, giving 24. Ramp 02 multiplies its third
    // time by its own copy of A, which holds 1, so the plain stage 152.25 remains, while the copy
    // for item 102 yields 0.
    const Values expected = {
        { "curveramp_02 input 1", stageAt (u, 0.2, 74.0, 3.0) },
        { "curveramp_02 input 3", 0.0 },
        { "curveramp_02 input 4", stageAt (u, 39.0, 179.0, 1.0) },
        { "curveramp_02 input 7", stageAt (u, 39.0, 492.0, 2.0) },
        { "curveramp_10 input 1", stageAt (u, 0.7, 100.0, 3.0) },
        { "curveramp_10 input 3", 0.0 },
        { "curveramp_10 input 4", stageAt (u, 33.0, 122.0, 1.0) },
        { "curveramp_10 input 7", 0.0 },
        { "curveramp_13 input 1", stageAt (u, 0.2, 94.0, 2.7) },
        { "curveramp_13 input 3", 0.0 },
        { "curveramp_13 input 4", stageAt (u, 3.0, 77.0, 1.0) },
        { "curveramp_13 input 7", 24.0 },
        { "smoother_07 rise (scalar_07)", 0.0 },
    };
    for (const auto& [name, value] : expected)
        EXPECT_TRUE (closeTo (actual.at (name), value)) << name << ": " << actual.at (name) << ", expected " << value;
}

TEST_F (FmAmplitudeGroupsTest, Item97SetsTheThirdTargetToZero)
{
    startUp();
    // Input 6 is normally 0 already, so writing a 0 would go unnoticed; the 5 makes the write
    // visible.
    patch->curveramp_10_pack.inputs[6] = 5.0;
    patch->allparams_group092_receive (groupList (allItems (0.5), 92, 6)); // up to item 97
    EXPECT_EQ (patch->curveramp_10_pack.inputs[6], 0.0);
    // Restores the marker for the opposite case: five items end at item 96, so the 5 has to
    // survive.
    patch->curveramp_10_pack.inputs[6] = 5.0;
    patch->allparams_group092_receive (groupList (allItems (0.5), 92, 5)); // item 97 not reached
    EXPECT_EQ (patch->curveramp_10_pack.inputs[6], 5.0);
}

TEST_F (FmAmplitudeGroupsTest, ShortLists)
{
    startUp();
    // Length 7 leaves out just the glide-time item of each group, and 12 exceeds the eight items a
    // group takes.
    for (size_t length : { size_t (0), size_t (1), size_t (3), size_t (7), size_t (12) })
    {
        // Resets the items to 0.5, so that those beyond the end of the short list have a known
        // value to keep.
        feed (*patch, allItems (0.5));
        for (const auto& group : groups)
            (patch.get()->*group.receive) (groupList (allItems (1.0), group.first, length));
        // Because 84, 92 and 100 are eight apart, the modulo gives the place within whichever
        // group the item belongs to. At length 3 the items 84-86, 92-94 and 100-102 count as 1; at
        // length 12 each item does, so the surplus must change nothing.
        const ItemValues mixed = [length] (size_t item) { return (item - 84) % itemsPerGroup < length ? 1.0 : 0.5; };
        expectValues (readAll (probes(), *patch), model (mixed, start), "length " + std::to_string (length));
    }
}

TEST_F (FmAmplitudeGroupsTest, StressAndModWheelBeforeAnyList)
{
    // Start-up runs both paths before the first list: the products of the stored 0 inputs give
    // the times 0 or the low bound of a clip that follows them.
    initializeAndPrepare();
    // Stress goes first and is checked alone, while B is still 0. That is why the third time of
    // ramp 10 is 0 at this point although its clip gives 30.
    handOverStress (*patch, start);
    const Values afterStress = readAll (probes(), *patch);
    // The defaults 11 and 100 of inputs 4 and 7 are replaced here, since the chains recompute from
    // stored inputs of 0 and not from what the pack holds. Number_obj-345 already shows 2.8 x 0.6
    // = 1.68, as it needs no item.
    const Values expectedAfterStress = {
        { "curveramp_02 input 4", 20.0 }, { "curveramp_02 input 7", 20.0 }, { "curveramp_10 input 4", 0.0 },
        { "curveramp_10 input 7", 0.0 },  { "curveramp_13 input 1", 0.0 },  { "curveramp_13 input 4", 24.0 },
        { "curveramp_13 input 7", 24.0 }, { "number_obj-345", 1.68 },       { "number_obj-347", 0.0 },
        { "number_obj-348", 0.0 },
    };
    for (const auto& [name, value] : expectedAfterStress)
        EXPECT_TRUE (closeTo (afterStress.at (name), value)) << name << ": " << afterStress.at (name);

    // Now B gets its real value, and the third time of ramp 10 changes from 0 without any list
    // having arrived.
    handOverModWheel (*patch, start);
    // The third time of curve ramp 10 is clipped before factor B: 30 x B.
    EXPECT_TRUE (closeTo (patch->curveramp_10_pack.inputs[7], 30.0 * start.b()));
    EXPECT_TRUE (closeTo (patch->number_obj_348.value, 30.0 * start.b()));
    // Ramps 02 and 13 apply their wheel factors before the clip, so a stored 0 stays at the lower
    // bound whatever the wheel sends.
    EXPECT_TRUE (closeTo (patch->curveramp_02_pack.inputs[7], 20.0));
    EXPECT_TRUE (closeTo (patch->curveramp_13_pack.inputs[7], 24.0));
    // The first times differ in the same way: ramp 02 has no clip and stays at 0, while ramp 10 is
    // raised to its lower bound of 0.9.
    EXPECT_EQ (patch->curveramp_02_pack.inputs[1], 0.0);
    EXPECT_TRUE (closeTo (patch->curveramp_10_pack.inputs[1], 0.9));
}

TEST_F (FmAmplitudeGroupsTest, AFullAllParamsListReachesTheGroups)
{
    // The check gets the probes and the model but not feed(), so the three groups are not fed one
    // by one here.
    checkFullAllParamsList (probes(), model);
}
