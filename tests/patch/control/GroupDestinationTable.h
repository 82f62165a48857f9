#pragma once

// Support for the group handler tests: the values the velocity, mod-wheel, bend, Stress and
// Fluid paths hand to the group chains, computed here from their closed forms and handed over
// through the patch's hooks as those paths would; and a table type naming each destination of
// a group with how to read it from the patch and its expected value, written out from the
// group's formulas in the test file, with the checks every such table gets (GroupTableTest).

#include "patch/control/HandOverValues.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VeltroTest
{

// The other paths' values as the group chains hold them.
struct CrossValues
{
    double s = 0.0;                        // Stress x 0.028
    double f = 1.0;                        // Fluid x 0.01
    double d = 0.0;                        // mod wheel x 0.007 + 0.3 (W)
    double w2 = 0.0;                       // mod-wheel factor C
    double w3 = 0.0;                       // mod-wheel factor A (M)
    double w4 = 0.0;                       // mod-wheel factor B
    double v2 = 0.0;                       // velocity factor B
    double v3 = 0.0;                       // velocity factor A
    double vAmp = 1.0;                     // clip(10^(dB x 0.05), 0.3, 1) + 0.1 of the fourth velocity stage
    double p = HandOver::bendFactor (0.0); // P: a centred wheel's until the first bend message
};

// The writers, each computing its values from the input as its path does and calling the
// hooks in the path's order.
inline void storeStress (CrossValues& c, double stress)
{
    c.s = HandOver::stressFactor (stress);
}

inline void storeFluid (CrossValues& c, double fluid)
{
    c.f = HandOver::fluidFactor (fluid);
}

inline void storeModWheel (CrossValues& c, double m)
{
    c.d = HandOver::modWheelOffset (m);
    c.w2 = HandOver::modWheelC (m);
    c.w3 = HandOver::modWheelA (m);
    c.w4 = HandOver::modWheelB (m);
}

// lowB: the second velocity stage's value at velocity 1; lowDb: the fourth's, in dB.
inline void storeVelocity (CrossValues& c, double v, double lowB = 0.4, double lowDb = 0.0)
{
    c.v2 = HandOver::velocityB (v, lowB);
    c.v3 = HandOver::velocityA (v);
    c.vAmp = HandOver::velocityAmplitude (v, lowDb);
}

inline void writeStress (Runtime::VeltroPatch& patch, CrossValues& c, double stress)
{
    storeStress (c, stress);
    HandOver::stress (patch, stress);
}

inline void writeFluid (Runtime::VeltroPatch& patch, CrossValues& c, double fluid)
{
    storeFluid (c, fluid);
    HandOver::fluid (patch, fluid);
}

inline void writeModWheel (Runtime::VeltroPatch& patch, CrossValues& c, double m)
{
    storeModWheel (c, m);
    HandOver::modWheel (patch, m);
}

inline void writeVelocity (Runtime::VeltroPatch& patch, CrossValues& c, double v, double lowB = 0.4, double lowDb = 0.0)
{
    storeVelocity (c, v, lowB, lowDb);
    HandOver::velocity (patch, v, lowB, lowDb);
}

// bend: -1 ... 1 from the MIDI message; range in semitones.
inline void writeBend (Runtime::VeltroPatch& patch, CrossValues& c, double bend, double range = 7.0)
{
    c.p = HandOver::bendFactor (bend, range);
    HandOver::bend (patch, bend, range);
}

// Start-up as the patch runs it, then one note-on at velocity 64. No pitch-bend message.
inline CrossValues startUpAndNoteOn (Runtime::VeltroPatch& patch)
{
    HandOver::startUpAndNoteOn (patch);
    CrossValues c;
    storeModWheel (c, HandOver::startUpModWheel);
    storeFluid (c, HandOver::startUpFluid);
    storeStress (c, HandOver::startUpStress);
    storeVelocity (c, HandOver::noteOnVelocity);
    return c;
}

using Items = std::vector<double>;

struct Destination
{
    std::string name;
    int item; // the group item it follows, -1 for a value no item writes
    std::function<double (Runtime::VeltroPatch&)> actual;
    std::function<double (const Items&, const CrossValues&)> expected;
};

// A line ramp's current value, following group item `item`.
inline Destination lineRamp (const char* name, int item, Runtime::LineRamp Runtime::VeltroPatch::*member,
                             std::function<double (const Items&, const CrossValues&)> expected)
{
    return { name, item, [member] (Runtime::VeltroPatch& p) { return (p.*member).currentValue; },
             std::move (expected) };
}

// The segments a line ramp still has queued: a ramp given one value jumps there, so none.
inline Destination lineRampQueue (const char* name, int item, Runtime::LineRamp Runtime::VeltroPatch::*member)
{
    return { name, item, [member] (Runtime::VeltroPatch& p) { return double ((p.*member).segments.length); },
             [] (const Items&, const CrossValues&) { return 0.0; } };
}

inline Items itemsOf (size_t length, double u)
{
    return Items (length, u);
}

inline Runtime::listbase<double> listOf (const Items& items)
{
    Runtime::listbase<double> list;
    for (double x : items)
        list.push (x);
    return list;
}

// Relative closeness near the limit of double rounding; an exact 0 must stay 0.
inline ::testing::AssertionResult closeTo (double actual, double expected, double relative = 1e-12)
{
    if (actual == expected || std::fabs (actual - expected) <= relative * std::fabs (expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " differs from " << expected;
}

inline void expectAll (Runtime::VeltroPatch& patch, const std::vector<Destination>& table, const Items& items,
                       const CrossValues& c, const std::string& context)
{
    for (const auto& d : table)
        EXPECT_TRUE (closeTo (d.actual (patch), d.expected (items, c))) << context << ": " << d.name;
}

// The value of the table's destination `name` in the patch.
inline double valueIn (const std::vector<Destination>& table, Runtime::VeltroPatch& patch, const std::string& name)
{
    for (const auto& d : table)
        if (d.name == name)
            return d.actual (patch);
    ADD_FAILURE() << "no destination " << name;
    return 0.0;
}

inline std::vector<double> snapshot (Runtime::VeltroPatch& patch, const std::vector<Destination>& table)
{
    std::vector<double> values;
    for (const auto& d : table)
        values.push_back (d.actual (patch));
    return values;
}

// One writer of the coupling tables: what it does, which destinations change at once (re-sent)
// and which take the new value only from the group's next list (stored only).
struct CouplingRow
{
    std::string writer;
    std::function<void (Runtime::VeltroPatch&, CrossValues&)> write;
    std::vector<std::string> atOnce;
    std::vector<std::string> nextList;
};

inline bool contains (const std::vector<std::string>& names, const std::string& name)
{
    for (const auto& n : names)
        if (n == name)
            return true;
    return false;
}

using GroupHandler = void (Runtime::VeltroPatch::*) (const Runtime::listbase<double>&);

// A patch of its own, initialised and prepared at `rate` (48000 Hz unless given), on the
// fixture's engine.
inline std::unique_ptr<Runtime::VeltroPatch> preparedPatch (FakeEngine& engine, double rate = 48000.0)
{
    auto patch = std::make_unique<Runtime::VeltroPatch>();
    patch->engine = &engine;
    patch->patcherEventTarget = nullptr;
    patch->initialize();
    patch->prepareToProcess (rate, 512, false);
    return patch;
}

// On a patch of its own: start-up, a note-on and a list of 0.5s; then the row's writer must
// change exactly its at-once destinations, to their values for the new factors; the next-list
// ones change only with the list that follows, after which every destination holds its value
// for the new factors.
inline void checkCouplingRow (FakeEngine& engine, const std::vector<Destination>& table, size_t groupLength,
                              GroupHandler handler, const CouplingRow& row)
{
    auto patch = preparedPatch (engine);
    CrossValues c = startUpAndNoteOn (*patch);
    const Items items = itemsOf (groupLength, 0.5);
    ((*patch).*handler) (listOf (items));
    const CrossValues before = c;
    const std::vector<double> old = snapshot (*patch, table);
    row.write (*patch, c);
    for (size_t i = 0; i < table.size(); ++i)
    {
        const Destination& d = table[i];
        const double now = d.actual (*patch);
        if (contains (row.atOnce, d.name))
        {
            EXPECT_TRUE (closeTo (now, d.expected (items, c))) << row.writer << " re-sends " << d.name;
        }
        else
        {
            EXPECT_EQ (now, old[i]) << row.writer << " must leave " << d.name << " alone";
        }
        if (contains (row.nextList, d.name))
        {
            EXPECT_FALSE (closeTo (d.expected (items, c), d.expected (items, before)))
                << row.writer << ": " << d.name << " should follow the new factor";
        }
    }
    for (const auto& name : row.atOnce)
        EXPECT_TRUE (std::any_of (table.begin(), table.end(), [&] (const Destination& d) { return d.name == name; }))
            << name;
    ((*patch).*handler) (listOf (items));
    expectAll (*patch, table, items, c, row.writer + ", then the list again");
}

// The writers of the coupling tables, each at the two ends the tables use. velocityLowB and
// velocityLowDb are the velocity stages' values at velocity 1 after a list of 0.5s.
inline std::vector<CouplingRow> couplingWriters (double velocityLowB, double velocityLowDb)
{
    std::vector<CouplingRow> rows;
    for (double m : { 0.0, 127.0 })
        rows.push_back ({ "mod wheel " + std::to_string (int (m)),
                          [m] (Runtime::VeltroPatch& p, CrossValues& c) { writeModWheel (p, c, m); },
                          {},
                          {} });
    for (double v : { 1.0, 127.0 })
        rows.push_back ({ "velocity " + std::to_string (int (v)),
                          [=] (Runtime::VeltroPatch& p, CrossValues& c)
                          { writeVelocity (p, c, v, velocityLowB, velocityLowDb); },
                          {},
                          {} });
    for (double b : { -1.0, 8191.0 / 8192.0 })
        rows.push_back ({ std::string ("bend ") + (b < 0 ? "down" : "up"),
                          [b] (Runtime::VeltroPatch& p, CrossValues& c) { writeBend (p, c, b); },
                          {},
                          {} });
    for (double x : { 0.0, 500.0 })
        rows.push_back ({ "Stress " + std::to_string (int (x)),
                          [x] (Runtime::VeltroPatch& p, CrossValues& c) { writeStress (p, c, x); },
                          {},
                          {} });
    for (double x : { 100.0, 300.0 })
        rows.push_back ({ "Fluid " + std::to_string (int (x)),
                          [x] (Runtime::VeltroPatch& p, CrossValues& c) { writeFluid (p, c, x); },
                          {},
                          {} });
    return rows;
}

// The writers' rows with the destinations each changes: at once for the kinds of writer named
// in atOnce, at the next list for those in nextList (keys: "mod wheel", "velocity", "bend",
// "Stress", "Fluid").
struct WriterTargets
{
    std::string kind;
    std::vector<std::string> atOnce;
    std::vector<std::string> nextList;
};

inline std::vector<CouplingRow> couplingTable (const std::vector<WriterTargets>& targets, double velocityLowB,
                                               double velocityLowDb)
{
    std::vector<CouplingRow> rows = couplingWriters (velocityLowB, velocityLowDb);
    for (auto& row : rows)
        for (const auto& t : targets)
            if (row.writer.rfind (t.kind, 0) == 0)
            {
                row.atOnce = t.atOnce;
                row.nextList = t.nextList;
            }
    return rows;
}

// The fixture of the group handler tests: a patch initialised and prepared at 48000 Hz, and
// `send` handing a list to the group's handler.
template <GroupHandler handler>
class GroupHandlerTest : public PatchTest
{
protected:
    void SetUp() override { initializeAndPrepare (48000.0, 512); }
    void send (const Items& items) { ((*patch).*handler) (listOf (items)); }
};

// Lists of one value each, after start-up and a note-on gave `c`. 0.8 also reaches the parts of
// the curves that the clips hide at 0.5.
inline void expectOneValueLists (Runtime::VeltroPatch& patch, const std::vector<Destination>& table, size_t groupLength,
                                 GroupHandler handler, const CrossValues& c)
{
    for (double u : { 0.0, 0.5, 0.8, 1.0 })
    {
        (patch.*handler) (listOf (itemsOf (groupLength, u)));
        expectAll (patch, table, itemsOf (groupLength, u), c, "all " + std::to_string (u));
    }
}

// A list of 0.5s, then a list of 1s of each length k: the first k items follow the new list and
// the others keep 0.5.
inline void expectShortLists (Runtime::VeltroPatch& patch, const std::vector<Destination>& table, size_t groupLength,
                              GroupHandler handler, const std::vector<size_t>& lengths, const CrossValues& c)
{
    for (size_t k : lengths)
    {
        (patch.*handler) (listOf (itemsOf (groupLength, 0.5)));
        (patch.*handler) (listOf (itemsOf (k, 1.0)));
        Items expected (groupLength, 0.5);
        for (size_t i = 0; i < k; ++i)
            expected[i] = 1.0;
        expectAll (patch, table, expected, c, "list of " + std::to_string (k));
    }
}

// Every row of the coupling table, with velocity stage V2's low end at 0.8 and V4's at -6 dB.
inline void checkCouplingTable (FakeEngine& engine, const std::vector<Destination>& table, size_t groupLength,
                                GroupHandler handler, const std::vector<WriterTargets>& targets)
{
    for (const auto& row : couplingTable (targets, 0.8, -6.0))
    {
        SCOPED_TRACE (row.writer);
        checkCouplingRow (engine, table, groupLength, handler, row);
    }
}

// The fixture of a group whose destinations one table names (`destinations`, a list of
// `length` items for `handler`): the table's checks with the group filled in.
template <GroupHandler handler, size_t length, std::vector<Destination> (*destinations)()>
class GroupTableTest : public GroupHandlerTest<handler>
{
protected:
    static constexpr size_t groupLength = length;

    // A list of 0.5s with group item k set to u.
    static Items halvesWith (size_t k, double u)
    {
        Items items (length, 0.5);
        items[k] = u;
        return items;
    }

    static double valueOf (Runtime::VeltroPatch& patch, const std::string& name)
    {
        return valueIn (destinations(), patch, name);
    }

    // Before any list each named destination holds exactly its value (pairs of name and value).
    template <typename Table>
    void expectStartValues (const Table& start)
    {
        for (const auto& [name, value] : start)
            EXPECT_EQ (valueOf (*this->patch, name), value) << name;
    }

    void expectOneValueLists (const CrossValues& c)
    {
        VeltroTest::expectOneValueLists (*this->patch, destinations(), length, handler, c);
    }

    void expectShortLists (const std::vector<size_t>& lengths, const CrossValues& c)
    {
        VeltroTest::expectShortLists (*this->patch, destinations(), length, handler, lengths, c);
    }

    void checkCouplingTable (const std::vector<WriterTargets>& targets)
    {
        VeltroTest::checkCouplingTable (this->engine, destinations(), length, handler, targets);
    }
};

} // namespace VeltroTest
