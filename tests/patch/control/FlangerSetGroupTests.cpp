// The FlangerSet group handler: holders, ramps, limiter gains, feedback-envelope time factors,
// restart phases, a smoother's fall time and two stage parameters, with the factors the
// velocity, mod-wheel, bend and Fluid paths write.

#include "patch/control/GroupDestinationTable.h"

using namespace Runtime;
using namespace VeltroTest;

namespace
{
// Checks the 28 items from 24 to 51 of an "allParams" list against a table of destinations: each
// row names a place in the patch, the item behind it, a reader and the expected formula. The
// formulas combine the items with factors that the velocity, mod-wheel, bend and Fluid paths
// write. The inherited helpers run the table after full, short and coupled updates, while the
// worked cases pin single figures. Because those factors are stored apart from the items, the
// tests also cover both orders: factor first and list first.
constexpr size_t groupLength = 28;

// u(items, n): the value of "allParams" item n.
double at (const Items& items, int n)
{
    // The group's list starts at item 24, so item 24 is at index 0 and item 51 at index 27, the
    // last one. A number outside 24 to 51 would index past the list.
    return items[size_t (n - 24)];
}

using Formula = std::function<double (const Items&, const CrossValues&)>;

// Reads the ramp's current value right after the list, with no block processed, so the formula
// holds only if the list makes the ramp jump. The queue rows at the table's end check the same
// from the other side: no segment may be waiting.
Destination ramp (const char* name, int n, LineRamp VeltroPatch::*member, Formula expected)
{
    return { name, n - 24, [member] (VeltroPatch& p) { return (p.*member).currentValue; }, std::move (expected) };
}

// Takes the held value, which is what the signal carries from the event onward; the samples
// already written to its buffer are checked in the last test.
Destination holder (const char* name, int n, EventSignal VeltroPatch::*member, Formula expected)
{
    return { name, n - 24, [member] (VeltroPatch& p) { return (p.*member).holdValue; }, std::move (expected) };
}

// For destinations that are plain numbers in the patch, with no ramp or holder around them.
Destination member (const char* name, int n, double VeltroPatch::*m, Formula expected)
{
    return { name, n - 24, [m] (VeltroPatch& p) { return p.*m; }, std::move (expected) };
}

// Two holders share this rate and then apply different factors. Item 0.5 gives 0.005 + 0.395 x
// 0.5^2.2, about 0.091, and item 1 gives 0.4, right at the upper clip. For items from 0 to 1 the
// lower clip is not reached, since the curve starts at 0.005.
double item26Rate (const Items& u)
{
    return clipTo (0.005 + 0.395 * std::pow (at (u, 26), 2.2), 0.001, 0.4);
}

// Other tests find rows by name, so renaming one means changing the start values, worked cases and
// coupling lists too. An item may have several rows: item 24 sets both a restart phase and
// scalar_19, and item 34 sets the post-gain of both limiters.
std::vector<Destination> flangerSetDestinations()
{
    // Where a factor enters matters. Items 43 and 44 take one inside the power, so it bends the
    // curve, while item 48 is multiplied after it. Item 49 uses v2 x 0.5 + 0.5, which lies between
    // 0.5 and 1 for v2 from 0 to 1. Fluid's factor is clipped to 0.1 to 3 for curve ramp 12 but
    // reaches curve ramp 14 unclipped.
    return {
        { "note stage outHigh", 27, [] (VeltroPatch& p) { return p.stageN.outHigh; },
          [] (const Items& u, const CrossValues&) { return 0.3 + 0.6 * at (u, 51); } },
        member ("scalar_22", 50, &VeltroPatch::scalar_22,
                [] (const Items& u, const CrossValues&) { return 0.2 + 5.8 * at (u, 50); }),
        ramp ("lineramp_15", 49, &VeltroPatch::lineramp_15,
              [] (const Items& u, const CrossValues& c)
              { return (244.0 + 19156.0 * std::pow (at (u, 49), 1.3)) * (c.v2 * 0.5 + 0.5); }),
        ramp ("lineramp_13", 48, &VeltroPatch::lineramp_13,
              [] (const Items& u, const CrossValues& c)
              { return (144.0 + 19256.0 * std::pow (at (u, 48), 1.25)) * c.v2; }),
        holder ("eventsig_03", 47, &VeltroPatch::eventsig_03,
                [] (const Items& u, const CrossValues&)
                { return clipTo (444.0 + 18956.0 * std::pow (at (u, 47), 0.8), 20.0, 20000.0); }),
        { "curveramp_14 time factor", 46 - 24,
          [] (VeltroPatch& p) { return p.trigger_curveramp_12_14.secondTimeFactor; },
          [] (const Items& u, const CrossValues& c) { return (at (u, 46) + 0.4) * c.f; } },
        { "curveramp_12 time factor", 45 - 24, [] (VeltroPatch& p) { return p.trigger_curveramp_12_14.timeFactor; },
          [] (const Items& u, const CrossValues& c)
          { return (at (u, 45) * 1.4 + 0.2) * c.v3 * clipTo (c.f, 0.1, 3.0); } },
        ramp ("lineramp_38", 44, &VeltroPatch::lineramp_38,
              [] (const Items& u, const CrossValues& c)
              { return clipTo (200.0 + 14800.0 * std::pow (at (u, 44) * c.w3, 2.4), 20.0, 19732.0) * c.v2; }),
        holder ("eventsig_23", 43, &VeltroPatch::eventsig_23,
                [] (const Items& u, const CrossValues& c)
                { return clipTo (200.0 + 17800.0 * std::pow (at (u, 43) * c.v3, 0.7), 20.0, 20000.0); }),
        holder ("eventsig_24", 42, &VeltroPatch::eventsig_24,
                [] (const Items& u, const CrossValues&) { return 0.2 + 0.8 * std::pow (at (u, 42), 0.8); }),
        holder ("eventsig_25", 41, &VeltroPatch::eventsig_25,
                [] (const Items& u, const CrossValues&) { return 0.1 + 0.9 * std::pow (at (u, 41), 0.85); }),
        holder ("eventsig_01", 40, &VeltroPatch::eventsig_01,
                [] (const Items& u, const CrossValues&) { return 1.745 * std::pow (at (u, 40), 1.4); }),
        { "number_obj-129", 40 - 24, [] (VeltroPatch& p) { return p.number_obj_129.value; },
          [] (const Items& u, const CrossValues&) { return 1.745 * std::pow (at (u, 40), 1.4); } },
        holder ("eventsig_17", 39, &VeltroPatch::eventsig_17,
                [] (const Items& u, const CrossValues& c)
                { return (44.0 + 642.0 * std::pow (at (u, 39), 1.8)) * c.d; }),
        holder ("eventsig_22", 38, &VeltroPatch::eventsig_22,
                [] (const Items& u, const CrossValues&) { return at (u, 38); }),
        holder ("eventsig_14", 37, &VeltroPatch::eventsig_14,
                [] (const Items& u, const CrossValues&) { return at (u, 37); }),
        holder ("eventsig_13", 36, &VeltroPatch::eventsig_13,
                [] (const Items& u, const CrossValues&) { return at (u, 36) + 0.5; }),
        holder ("eventsig_06", 35, &VeltroPatch::eventsig_06,
                [] (const Items& u, const CrossValues&) { return at (u, 35) + 0.5; }),
        { "limiter_01 post-gain", 34 - 24, [] (VeltroPatch& p) { return p.limiter_01.postGain; },
          [] (const Items& u, const CrossValues&) { return std::pow (10.0, (-5.0 + 4.0 * at (u, 34)) / 20.0); } },
        { "limiter_02 post-gain", 34 - 24, [] (VeltroPatch& p) { return p.limiter_02.postGain; },
          [] (const Items& u, const CrossValues&) { return std::pow (10.0, (-5.0 + 4.0 * at (u, 34)) / 20.0); } },
        { "limiter_01 pre-gain", 33 - 24, [] (VeltroPatch& p) { return p.limiter_01.preGain; },
          [] (const Items& u, const CrossValues& c)
          { return std::pow (10.0, (6.0 + 28.0 * at (u, 33)) * c.v2 / 20.0); } },
        { "limiter_02 pre-gain", 33 - 24, [] (VeltroPatch& p) { return p.limiter_02.preGain; },
          [] (const Items& u, const CrossValues& c)
          { return std::pow (10.0, (6.0 + 28.0 * at (u, 33)) * c.v2 / 20.0); } },
        member ("scalar_04", 32, &VeltroPatch::scalar_04,
                [] (const Items& u, const CrossValues& c) { return at (u, 32) * 2.9 * c.v2; }),
        member ("scalar_03", 31, &VeltroPatch::scalar_03,
                [] (const Items& u, const CrossValues& c) { return at (u, 31) * 3.9 * c.v2; }),
        holder ("eventsig_16", 30, &VeltroPatch::eventsig_16,
                [] (const Items& u, const CrossValues&)
                { return clipTo (0.2 + 44.8 * std::pow (at (u, 30), 1.5), 0.01, 30.0); }),
        holder ("eventsig_15", 29, &VeltroPatch::eventsig_15,
                [] (const Items& u, const CrossValues&) { return 0.01 + 14.99 * at (u, 29); }),
        holder ("eventsig_11", 28, &VeltroPatch::eventsig_11,
                [] (const Items& u, const CrossValues&) { return clipTo (1.0 + 26.0 * at (u, 28), 0.01, 27.0); }),
        holder ("eventsig_07", 27, &VeltroPatch::eventsig_07,
                [] (const Items& u, const CrossValues&) { return clipTo (0.01 + 7.99 * at (u, 27), 0.01, 16.0); }),
        holder ("eventsig_05", 26, &VeltroPatch::eventsig_05,
                [] (const Items& u, const CrossValues& c) { return item26Rate (u) * c.p; }),
        holder ("eventsig_19", 26, &VeltroPatch::eventsig_19,
                [] (const Items& u, const CrossValues& c) { return item26Rate (u) * c.w3; }),
        member ("phasor_03 restart phase", 25, &VeltroPatch::phaseReset_phasor_03,
                [] (const Items& u, const CrossValues&) { return at (u, 25); }),
        member ("phasor_04 restart phase", 24, &VeltroPatch::phaseReset_phasor_04,
                [] (const Items& u, const CrossValues&) { return at (u, 24); }),
        member ("scalar_19", 24, &VeltroPatch::scalar_19,
                [] (const Items& u, const CrossValues& c)
                { return clipTo (-1000.0 + 3000.0 * std::pow (at (u, 24), 1.2), 66.0, 2000.0) * c.d; }),
        // No item writes eventsig_02: it keeps its start value.
        holder ("eventsig_02", 23, &VeltroPatch::eventsig_02, [] (const Items&, const CrossValues&) { return 0.0; }),
        { "lineramp_13 queue", 48 - 24, [] (VeltroPatch& p) { return double (p.lineramp_13.segments.length); },
          [] (const Items&, const CrossValues&) { return 0.0; } },
        { "lineramp_15 queue", 49 - 24, [] (VeltroPatch& p) { return double (p.lineramp_15.segments.length); },
          [] (const Items&, const CrossValues&) { return 0.0; } },
        { "lineramp_38 queue", 44 - 24, [] (VeltroPatch& p) { return double (p.lineramp_38.segments.length); },
          [] (const Items&, const CrossValues&) { return 0.0; } },
    };
}

// Binds the shared checks to this group's handler, its length and its table; send and the expect
// helpers used below come from this base.
class FlangerSetGroupTest
    : public GroupTableTest<&VeltroPatch::allparams_group024_receive, groupLength, &flangerSetDestinations>
{
};
} // namespace

TEST_F (FlangerSetGroupTest, DestinationsHoldTheirStartValuesUntilTheFirstList)
{
    // Several start values lie outside what the formulas give, so a list that never arrives is
    // noticed: the post-gains start at 1.0, but item 34 spans about 0.56 to 0.89, and scalar_22
    // starts at 2.0, where item 0 would give 0.2.
    const std::pair<const char*, double> start[] = {
        { "note stage outHigh", 0.55 },
        { "scalar_22", 2.0 },
        { "lineramp_15", 4.0 },
        { "lineramp_13", 7.0 },
        { "eventsig_03", 0.0 },
        { "curveramp_14 time factor", 0.5 },
        { "curveramp_12 time factor", 1.1 },
        { "lineramp_38", 5.0 },
        { "eventsig_23", 0.0 },
        { "eventsig_24", 0.0 },
        { "eventsig_25", 0.0 },
        { "eventsig_01", 0.0 },
        { "eventsig_17", 0.0 },
        { "eventsig_22", 0.0 },
        { "eventsig_14", 0.0 },
        { "eventsig_13", 0.0 },
        { "eventsig_06", 0.0 },
        { "limiter_01 post-gain", 1.0 },
        { "limiter_02 post-gain", 1.0 },
        { "limiter_01 pre-gain", 1.0 },
        { "limiter_02 pre-gain", 1.0 },
        { "scalar_04", 0.0 },
        { "scalar_03", 0.0 },
        { "eventsig_16", 1.0 },
        { "eventsig_15", 1.0 },
        { "eventsig_11", 1.0 },
        { "eventsig_07", 1.0 },
        { "eventsig_05", 2.0 },
        { "eventsig_19", 2.0 },
        { "phasor_03 restart phase", 0.0 },
        { "phasor_04 restart phase", 0.0 },
        { "scalar_19", 0.0 },
        { "eventsig_02", 0.0 },
    };
    expectStartValues (start);
}

TEST_F (FlangerSetGroupTest, ListsOfOneValueGiveTheFormulaValuesAfterStartUp)
{
    // The note-on comes first because the velocity factors are 0 until then, which would flatten
    // the rows multiplied by them to 0 and hide a wrong formula.
    const CrossValues c = startUpAndNoteOn (*patch);
    // 0.8 also reaches the parts of the curves that the clips hide at 0.5.
    for (double u : { 0.0, 0.5, 0.8, 1.0 })
    {
        // Drops earlier reports, so the count below belongs to this list alone.
        engine.clear();
        send (itemsOf (groupLength, u));
        expectAll (*patch, flangerSetDestinations(), itemsOf (groupLength, u), c, "all " + std::to_string (u));
        // Item 40 feeds a holder and a number box, and the box is what reports. One report shows
        // that the item was passed on once and that no other destination in the group reports a
        // number.
        const auto numbers = engine.callsOf (EngineCall::number);
        ASSERT_EQ (numbers.size(), 1u) << "one report per list, from number_obj-129";
        EXPECT_EQ (numbers[0].tag, hashOf ("valout"));
        EXPECT_EQ (numbers[0].objectId, hashOf ("number_obj-129"));
        EXPECT_TRUE (closeTo (numbers[0].value, 1.745 * std::pow (u, 1.4)));
    }
}

TEST_F (FlangerSetGroupTest, WorkedValues)
{
    struct Case
    {
        const char* what;
        std::function<void (VeltroPatch&)> before; // the other paths' values ahead of the list
        // Numbered as in the whole "allParams" list, 24 to 51, and turned into an index of this
        // group's list when it is sent.
        int item;
        double u;
        std::function<void (VeltroPatch&)> after; // a writer after the list
        const char* destination;
        double expected;
        double tolerance; // relative, for figures given rounded
    };
    const auto none = [] (VeltroPatch&) {};
    // Gains are decibels turned into factors. Item 34 at 0.5 is -5 + 4 x 0.5 = -3 dB, or
    // 10^(-3/20) = 0.7079. Item 33 at 1 is 34 dB, halved to 17 dB by a velocity factor of 0.5, or
    // 7.0795. Before a note-on that factor is 0, which leaves 0 dB and a gain of 1. For scalar_19,
    // item 0.2 gives about -565, which the clip raises to 66, and 66 x 0.748 = 49.368.
    const Case cases[] = {
        { "post-gain at -3 dB", none, 34, 0.5, none, "limiter_01 post-gain", 0.7079, 1e-4 },
        { "post-gain on both", none, 34, 0.5, none, "limiter_02 post-gain", 0.7079, 1e-4 },
        { "post-gain low end", none, 34, 0.0, none, "limiter_01 post-gain", 0.5623, 1e-4 },
        { "post-gain high end", none, 34, 1.0, none, "limiter_01 post-gain", 0.8913, 1e-4 },
        { "pre-gain 17 dB", [] (VeltroPatch& p) { p.velocityBChanged (0.5); }, 33, 1.0, none, "limiter_01 pre-gain",
          7.0795, 1e-4 },
        { "pre-gain 34 dB", [] (VeltroPatch& p) { p.velocityBChanged (1.0); }, 33, 1.0, none, "limiter_02 pre-gain",
          50.12, 1e-4 },
        { "pre-gain before a note-on", none, 33, 1.0, none, "limiter_01 pre-gain", 1.0, 0.0 },
        { "rate times P",
          [] (VeltroPatch& p)
          {
              // Bend is 1 and the mod wheel's factor is 0.5. The result of 0.4 shows that
              // eventsig_05 takes the bend factor and is not touched by the wheel's.
              p.bendChanged (1.0);
              p.modWheelAChanged (0.5);
          },
          26, 1.0, none, "eventsig_05", 0.4, 1e-12 },
        { "rate times M",
          [] (VeltroPatch& p)
          {
              // Same factors as the case before, read at the other holder: 0.4 x 0.5 = 0.2, so
              // this one follows the wheel and not the bend.
              p.bendChanged (1.0);
              p.modWheelAChanged (0.5);
          },
          26, 1.0, none, "eventsig_19", 0.2, 1e-12 },
        { "a later bend re-sends",
          [] (VeltroPatch& p)
          {
              // The list is sent at bend 1 and gives 0.4. The later bend of 1.5 then gives 0.4 x
              // 1.5 = 0.6 without a second list, so the patch must keep the unscaled rate.
              p.bendChanged (1.0);
              p.modWheelAChanged (0.5);
          },
          26, 1.0, [] (VeltroPatch& p) { p.bendChanged (1.5); }, "eventsig_05", 0.6, 1e-12 },
        // P starts as a centred wheel gives it, 1: the rate passes unscaled.
        { "rate before a bend", none, 26, 1.0, none, "eventsig_05", 0.4, 1e-12 },
        { "rate before a bend, mid item", none, 26, 0.5, none, "eventsig_05", 0.005 + 0.395 * std::pow (0.5, 2.2),
          1e-12 },
        { "curveramp_14 at Fluid 100", [] (VeltroPatch& p) { p.fluidChanged (1.0); }, 46, 0.6, none,
          "curveramp_14 time factor", 1.0, 1e-12 },
        { "curveramp_14 at Fluid 300", [] (VeltroPatch& p) { p.fluidChanged (1.0); }, 46, 0.6,
          [] (VeltroPatch& p) { p.fluidChanged (3.0); }, "curveramp_14 time factor", 3.0, 1e-12 },
        { "curveramp_12 at Fluid 500",
          [] (VeltroPatch& p)
          {
              // Item 45 at 1 gives 1.4 + 0.2 = 1.6. Fluid's 5 is clipped to 3 for this
              // destination, so the factor is 1.6 x 1 x 3 = 4.8.
              p.velocityAChanged (1.0);
              p.fluidChanged (5.0);
          },
          45, 1.0, none, "curveramp_12 time factor", 4.8, 1e-12 },
        { "curveramp_12 follows V3",
          [] (VeltroPatch& p)
          {
              // Starts from the same 4.8 and then lowers the velocity factor to 0.75 after the
              // list: 1.6 x 0.75 x 3 = 3.6.
              p.velocityAChanged (1.0);
              p.fluidChanged (5.0);
          },
          45, 1.0, [] (VeltroPatch& p) { p.velocityAChanged (0.75); }, "curveramp_12 time factor", 3.6, 1e-12 },
        { "no restart of phasor_03", none, 25, -0.1, none, "phasor_03 restart phase", -0.1, 0.0 },
        { "phasor_03 restarts at 0.25", none, 25, 0.25, none, "phasor_03 restart phase", 0.25, 0.0 },
        { "fall time below the clip", [] (VeltroPatch& p) { p.modWheelOffsetChanged (0.748); }, 24, 0.2, none,
          "scalar_19", 49.368, 1e-12 },
        { "phasor_04 phase as it arrives", none, 24, 0.2, none, "phasor_04 restart phase", 0.2, 0.0 },
        { "cutoff low end", none, 47, 0.0, none, "eventsig_03", 444.0, 1e-12 },
        { "cutoff high end", none, 47, 1.0, none, "eventsig_03", 19400.0, 1e-12 },
        { "crossfade end before a note-on", none, 43, 1.0, none, "eventsig_23", 200.0, 1e-12 },
        { "ramp before a note-on", none, 48, 1.0, none, "lineramp_13", 0.0, 0.0 },
        { "ramp of item 49 before a note-on", none, 49, 1.0, none, "lineramp_15", 0.0, 0.0 },
    };
    for (const Case& k : cases)
    {
        // A new patch for each case, because factors persist: a bend or velocity left by one row
        // would change the "before a note-on" and "before a bend" rows.
        auto own = preparedPatch (engine);
        k.before (*own);
        // Item 46, for example, goes to index 22. The steps before and after the list stay
        // separate so that a case can show a factor being picked up as well as a stored item being
        // sent again.
        own->allparams_group024_receive (listOf (halvesWith (size_t (k.item - 24), k.u)));
        k.after (*own);
        EXPECT_TRUE (closeTo (valueOf (*own, k.destination), k.expected, k.tolerance)) << k.what;
    }
}

TEST_F (FlangerSetGroupTest, ShortListsSetOnlyTheItemsTheyHave)
{
    const CrossValues c = startUpAndNoteOn (*patch);
    // Length 11 ends inside the group: items 24 to 34 are set, so the post-gains change while item
    // 35 keeps its value. Length 27 leaves out item 51 alone, and length 0 must set nothing.
    expectShortLists ({ 0, 1, 3, 11, groupLength - 1 }, c);
}

// Curve ramp 12's time factor is item 45's chain: the note-on's V3 and Fluid both re-send it,
// so it is no longer 0 once a list and a note-on have arrived.
TEST_F (FlangerSetGroupTest, FeedbackEnvelopeTwelveGetsItsTimeFactorFromItem45)
{
    CrossValues c = startUpAndNoteOn (*patch);
    send (itemsOf (groupLength, 0.5));
    // Item 45 at 0.5 gives 0.9, times the note-on's velocity factor of 0.875 and a Fluid factor of
    // 1.
    EXPECT_TRUE (closeTo (patch->trigger_curveramp_12_14.timeFactor, (0.5 * 1.4 + 0.2) * 0.875 * 1.0));
    writeFluid (*patch, c, 800.0 / 2.0); // f = 4, clipped to 3 for this factor
    // 0.9 x 0.875 x 3 = 2.3625. No new list was sent, so the Fluid path must reuse the stored
    // item.
    EXPECT_TRUE (closeTo (patch->trigger_curveramp_12_14.timeFactor, 0.9 * 0.875 * 3.0));
    // Item 46 at 0.5 also gives 0.9, but here Fluid's 4 counts in full and velocity does not
    // enter: 3.6.
    EXPECT_TRUE (closeTo (patch->trigger_curveramp_12_14.secondTimeFactor, 0.9 * 4.0));
}

TEST_F (FlangerSetGroupTest, PreGainInputTakesASecondItemAsItsFactor)
{
    listbase<double> list;
    list.push (1.0);
    list.push (0.5); // scaled: 6 + 28 x 0.5 = 20
    patch->limiter_pregain_set (list);
    // The first item gives 6 + 28 x 1 = 34 and is multiplied by the scaled second item, 20. That
    // makes 680 dB, a gain of 10^34; the power is written out in the check so that the division by
    // 20 stays visible.
    EXPECT_TRUE (closeTo (patch->limiter_01.preGain, std::pow (10.0, 34.0 * 20.0 / 20.0)));
    EXPECT_EQ (patch->limiter_02.preGain, patch->limiter_01.preGain);
    // Sent while the gain is still 10^34, so reading 1.0 proves that the empty list was acted on
    // and did not just leave the old gain in place.
    patch->limiter_pregain_set (listbase<double>{});
    EXPECT_EQ (patch->limiter_01.preGain, 1.0) << "an empty list gives 0 dB";
    patch->limiter_postgain_set (listbase<double>{});
    EXPECT_EQ (patch->limiter_02.postGain, 1.0);
}

TEST_F (FlangerSetGroupTest, CouplingWithTheOtherPaths)
{
    // The names follow from the factors in the table's formulas: eventsig_05 uses c.p and belongs
    // to bend, eventsig_23 uses c.v3 and belongs to velocity. A destination with two factors
    // appears under two writers, such as curve ramp 12's time factor under velocity and Fluid. For
    // lineramp_38 the mod wheel is also expected to change the queue length, which a list leaves
    // at 0. A factor added to a formula needs its entry here.
    const std::vector<WriterTargets> targets = {
        { "mod wheel", { "eventsig_17", "eventsig_19", "lineramp_38", "lineramp_38 queue" }, { "scalar_19" } },
        { "velocity",
          { "curveramp_12 time factor", "eventsig_23" },
          { "lineramp_15", "lineramp_13", "limiter_01 pre-gain", "limiter_02 pre-gain", "scalar_04", "scalar_03",
            "lineramp_38" } },
        { "bend", { "eventsig_05" }, {} },
        { "Fluid", { "curveramp_12 time factor", "curveramp_14 time factor" }, {} },
    };
    checkCouplingTable (targets);
}

// A holder's new value starts at the event's sample: the samples before it keep the old value.
TEST_F (FlangerSetGroupTest, HoldersChangeAtTheEventsSampleOffset)
{
    // Holds the sixteen holders that the list writes; eventsig_02 is left out because no item sets
    // it. Member pointers let the same order serve for reading the old values and for the checks
    // afterwards.
    EventSignal VeltroPatch::*const holders[] = {
        &VeltroPatch::eventsig_01, &VeltroPatch::eventsig_03, &VeltroPatch::eventsig_05, &VeltroPatch::eventsig_06,
        &VeltroPatch::eventsig_07, &VeltroPatch::eventsig_11, &VeltroPatch::eventsig_13, &VeltroPatch::eventsig_14,
        &VeltroPatch::eventsig_15, &VeltroPatch::eventsig_16, &VeltroPatch::eventsig_17, &VeltroPatch::eventsig_19,
        &VeltroPatch::eventsig_22, &VeltroPatch::eventsig_23, &VeltroPatch::eventsig_24, &VeltroPatch::eventsig_25,
    };
    startUpAndNoteOn (*patch);
    // Recorded after the note-on, which already re-sends some of these holders, so they are the
    // values in force just before the list.
    std::vector<double> before;
    for (auto h : holders)
        before.push_back ((*patch.*h).holdValue);
    // Set directly in place of an event time, so the list that follows counts as arriving at
    // sample 100 of the block.
    patch->sampleOffset = 100;
    send (itemsOf (groupLength, 0.5));
    for (size_t i = 0; i < std::size (holders); ++i)
    {
        const EventSignal& holder = *patch.*holders[i];
        // Setting a holder first writes its old value up to the event's sample, here samples 0 to
        // 99, and then takes the new one. The assertion comes before the buffer reads because
        // those samples mean something only once they have been filled.
        ASSERT_EQ (holder.filledCount, 100) << "holder " << i;
        EXPECT_EQ (holder.buffer[0], before[i]) << "holder " << i;
        // Sample 99 is the last one before the event; a fill that stopped one short would miss it.
        EXPECT_EQ (holder.buffer[99], before[i]) << "holder " << i;
    }
}
