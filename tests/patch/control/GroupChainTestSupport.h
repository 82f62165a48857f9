#pragma once

// Shared pieces of the group-chain tests: the values the Stress, mod-wheel and velocity paths
// hand to the group chains, computed here from their closed forms; a patch's destinations read
// by name; and the coupling check that runs one writer between two identical lists.

#include "patch/control/HandOverValues.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// In a namespace of their own, so that other tests' helpers of the same names cannot clash.
namespace VeltroTest::GroupChains
{

// Stress, mod wheel and velocity as the paths see them, and the factors they hand over.
struct CrossPathValues
{
    double stress = HandOver::startUpStress;
    double modWheel = HandOver::startUpModWheel;
    int velocity = int (HandOver::noteOnVelocity);

    double s() const { return HandOver::stressFactor (stress); }
    double d() const { return HandOver::modWheelOffset (modWheel); }
    double a() const { return HandOver::modWheelA (modWheel); }
    double b() const { return HandOver::modWheelB (modWheel); }
    double c() const { return HandOver::modWheelC (modWheel); }
    double v2() const { return HandOver::velocityB (velocity); }
    double v3() const { return HandOver::velocityA (velocity); }
    // The fourth velocity stage maps to 0 dB at every velocity until group 000 sets its low end.
    double velocityAmplitude() const { return HandOver::velocityAmplitude (velocity); }
};

// The hooks in the order the paths call them.
inline void handOverStress (Runtime::VeltroPatch& patch, const CrossPathValues& v)
{
    HandOver::stress (patch, v.stress);
}

inline void handOverModWheel (Runtime::VeltroPatch& patch, const CrossPathValues& v)
{
    HandOver::modWheel (patch, v.modWheel);
}

inline void handOverVelocity (Runtime::VeltroPatch& patch, const CrossPathValues& v)
{
    HandOver::velocity (patch, v.velocity);
}

// Start-up with the Stress parameter, the start-up mod-wheel value and one note-on.
inline void handOverAll (Runtime::VeltroPatch& patch, const CrossPathValues& v)
{
    handOverStress (patch, v);
    handOverModWheel (patch, v);
    handOverVelocity (patch, v);
}

// Destination values by name.
using Values = std::map<std::string, double>;
using Probe = std::function<double (const Runtime::VeltroPatch&)>;
using Probes = std::vector<std::pair<std::string, Probe>>;

inline Values readAll (const Probes& probes, const Runtime::VeltroPatch& patch)
{
    Values values;
    for (const auto& [name, probe] : probes)
        values[name] = probe (patch);
    return values;
}

// Relative tolerance 1e-12 (absolute below magnitude 1): hand-computed values are rounded.
inline bool closeTo (double actual, double expected)
{
    return std::fabs (actual - expected) <= 1e-12 * std::max (1.0, std::fabs (expected));
}

inline void expectValues (const Values& actual, const Values& expected, const std::string& context)
{
    ASSERT_EQ (actual.size(), expected.size()) << context;
    for (const auto& [name, value] : expected)
    {
        const auto found = actual.find (name);
        ASSERT_NE (found, actual.end()) << context << ": no destination " << name;
        EXPECT_TRUE (closeTo (found->second, value))
            << context << ": " << name << " is " << found->second << ", expected " << value;
    }
}

// The value of "allParams" item i in a test list.
using ItemValues = std::function<double (size_t item)>;

inline ItemValues allItems (double value)
{
    return [value] (size_t) { return value; };
}

// Distinct values per item, so that an item written into another item's place shows.
inline ItemValues distinctItems()
{
    return [] (size_t item) { return 0.03 + 0.053 * double (item % 18); };
}

// A group's list: items first .. first + count - 1.
inline Runtime::listbase<double> groupList (const ItemValues& items, size_t first, size_t count)
{
    Runtime::listbase<double> list;
    for (size_t i = 0; i < count; ++i)
        list.push (items (first + i));
    return list;
}

// One group of a handler file: its first item, its size and its handler.
struct GroupShape
{
    size_t first;
    size_t count;
    void (Runtime::VeltroPatch::*receive) (const Runtime::listbase<double>&);
};

// Every group's list, in the order given, to its handler.
template <size_t numGroups>
void feedGroups (Runtime::VeltroPatch& patch, const GroupShape (&groups)[numGroups], const ItemValues& items)
{
    for (const auto& group : groups)
        (patch.*group.receive) (groupList (items, group.first, group.count));
}

// The "valout" reports of the engine record: object id hash and value, in order.
inline std::vector<std::pair<Runtime::TagHash, double>> valoutReports (const FakeEngine& engine)
{
    std::vector<std::pair<Runtime::TagHash, double>> found;
    for (const auto& call : engine.callsOf (EngineCall::number))
        if (call.tag == hashOf ("valout"))
            found.emplace_back (call.objectId, call.value);
    return found;
}

// What the curve envelopes fed by packs have received: queue and inlet-list lengths.
inline std::vector<uint64_t> envelopeInputs (const Runtime::VeltroPatch& p)
{
    std::vector<uint64_t> lengths;
    for (const auto* ramp : { &p.curveramp_02, &p.curveramp_03, &p.curveramp_05, &p.curveramp_08, &p.curveramp_09,
                              &p.curveramp_10, &p.curveramp_11, &p.curveramp_13 })
    {
        lengths.push_back (ramp->segments.length);
        lengths.push_back (ramp->inletList.length);
    }
    return lengths;
}

// One writer of the coupling table: what it does and the values it leaves.
struct Writer
{
    std::string name;
    std::function<void (Runtime::VeltroPatch&)> apply;
    CrossPathValues after;
};

// Mod wheel 0 and 127, velocity 1 and 127, Stress 0 and 500, Fluid 100 and 300, bend at both
// ends, each from `start`.
inline std::vector<Writer> standardWriters (const CrossPathValues& start)
{
    std::vector<Writer> writers;
    for (double m : { 0.0, 127.0 })
    {
        CrossPathValues after = start;
        after.modWheel = m;
        writers.push_back ({ "mod wheel " + std::to_string (int (m)),
                             [after] (Runtime::VeltroPatch& p) { handOverModWheel (p, after); }, after });
    }
    for (int v : { 1, 127 })
    {
        CrossPathValues after = start;
        after.velocity = v;
        writers.push_back ({ "velocity " + std::to_string (v),
                             [after] (Runtime::VeltroPatch& p) { handOverVelocity (p, after); }, after });
    }
    for (double stress : { 0.0, 500.0 })
    {
        CrossPathValues after = start;
        after.stress = stress;
        writers.push_back ({ "Stress " + std::to_string (int (stress)),
                             [after] (Runtime::VeltroPatch& p) { handOverStress (p, after); }, after });
    }
    // None of these groups keeps a Fluid or bend operand: both writers must leave them alone.
    for (double fluid : { 100.0, 300.0 })
        writers.push_back ({ "Fluid " + std::to_string (int (fluid)),
                             [fluid] (Runtime::VeltroPatch& p) { HandOver::fluid (p, fluid); }, start });
    for (double bend : { -1.0, 8191.0 / 8192.0 })
        writers.push_back (
            { "bend " + std::to_string (bend), [bend] (Runtime::VeltroPatch& p) { HandOver::bend (p, bend); }, start });
    return writers;
}

// What a writer does to a set of groups: the destinations it sends again at once, those whose
// operator only stores the new factor until the next list, and the number boxes it reports.
struct Coupling
{
    std::set<std::string> resent;
    std::set<std::string> storedOnly;
    std::vector<std::string> reports; // object ids, in order, among the watched number boxes
};

// Feeds the list, runs the writer, checks what changed at once, then feeds the same list again
// and checks that every destination now follows the writer's values.
inline void checkCoupling (Runtime::VeltroPatch& patch, FakeEngine& engine, const Probes& probes,
                           const std::function<Values (const ItemValues&, const CrossPathValues&)>& model,
                           const std::function<void (Runtime::VeltroPatch&, const ItemValues&)>& feed,
                           const ItemValues& items, const CrossPathValues& start, const Writer& writer,
                           const Coupling& coupling, const std::set<std::string>& watchedBoxes)
{
    const Values before = model (items, start);
    const Values after = model (items, writer.after);

    // The table must name exactly the destinations whose value depends on the writer.
    std::set<std::string> depending;
    for (const auto& [name, value] : before)
        if (!closeTo (after.at (name), value))
            depending.insert (name);
    std::set<std::string> documented = coupling.resent;
    documented.insert (coupling.storedOnly.begin(), coupling.storedOnly.end());
    EXPECT_EQ (depending, documented) << writer.name;

    feed (patch, items);
    expectValues (readAll (probes, patch), before, writer.name + ", before");

    engine.clear();
    writer.apply (patch);
    Values atOnce;
    for (const auto& [name, value] : before)
        atOnce[name] = coupling.resent.count (name) > 0 ? after.at (name) : value;
    expectValues (readAll (probes, patch), atOnce, writer.name + ", at once");
    std::set<Runtime::TagHash> watched;
    for (const auto& id : watchedBoxes)
        watched.insert (hashOf (id.c_str()));
    std::vector<Runtime::TagHash> reported;
    for (const auto& report : valoutReports (engine))
        if (watched.count (report.first) > 0)
            reported.push_back (report.first);
    std::vector<Runtime::TagHash> expectedReports;
    for (const auto& id : coupling.reports)
        expectedReports.push_back (hashOf (id.c_str()));
    EXPECT_EQ (reported, expectedReports) << writer.name;

    feed (patch, items);
    expectValues (readAll (probes, patch), after, writer.name + ", next list");
}

// A group file's closed form of its destinations and the feed that sends its groups' lists.
using Model = std::function<Values (const ItemValues&, const CrossPathValues&)>;
using Feed = std::function<void (Runtime::VeltroPatch&, const ItemValues&)>;

// The lists every group file sends: all 0, all 0.5, all 1 and distinct items. After each list
// every destination must equal the model; `beforeFeed` and `afterList` add a file's own checks.
inline void checkGoldenLists (Runtime::VeltroPatch& patch, const Probes& probes, const Model& model, const Feed& feed,
                              const CrossPathValues& start, const std::function<void()>& beforeFeed = {},
                              const std::function<void (const std::string&, const ItemValues&)>& afterList = {})
{
    const std::vector<std::pair<std::string, ItemValues>> lists = {
        { "all 0", allItems (0.0) },
        { "all 0.5", allItems (0.5) },
        { "all 1", allItems (1.0) },
        { "distinct", distinctItems() },
    };
    for (const auto& [name, items] : lists)
    {
        if (beforeFeed)
            beforeFeed();
        feed (patch, items);
        expectValues (readAll (probes, patch), model (items, start), name);
        if (afterList)
            afterList (name, items);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The fixture of the group-chain tests: a patch started up as the paths run at start-up.
class GroupChainTest : public PatchTest
{
protected:
    // Initialised, prepared, and the paths run as start-up with Stress 100, the mod wheel at 64
    // and a note-on of velocity 64 would.
    void startUp()
    {
        initializeAndPrepare();
        handOverAll (*patch, start);
    }

    // Runs checkCoupling for each standard writer on a fresh patch. A writer whose name starts
    // with one of `couplings`' prefixes ("Stress", "mod wheel", "velocity") has that coupling;
    // every other writer must change nothing.
    void checkEveryWriter (const Probes& probes, const Model& model, const Feed& feed,
                           const std::vector<std::pair<std::string, Coupling>>& couplings,
                           const std::set<std::string>& watchedBoxes = {})
    {
        for (const auto& writer : standardWriters (start))
        {
            patch = std::make_unique<Runtime::VeltroPatch>();
            patch->engine = &engine;
            startUp();
            Coupling coupling;
            for (const auto& [prefix, documented] : couplings)
                if (writer.name.rfind (prefix, 0) == 0)
                    coupling = documented;
            checkCoupling (*patch, engine, probes, model, feed, allItems (0.5), start, writer, coupling, watchedBoxes);
        }
    }

    // One whole "allParams" list of 186 distinct items, as the patch receives it.
    void checkFullAllParamsList (const Probes& probes, const Model& model)
    {
        startUp();
        const ItemValues items = distinctItems();
        Runtime::listbase<double> full;
        for (size_t i = 0; i < 186; ++i)
            full.push (items (i));
        patch->processListMessage (hashOf ("allParams"), 0, 0.0, full);
        expectValues (readAll (probes, *patch), model (items, start), "allParams");
    }

    CrossPathValues start;
};

} // namespace VeltroTest::GroupChains
