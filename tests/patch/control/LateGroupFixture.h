#pragma once

// Shared by the tests of the group handlers of items 126 to 181: a patch brought to the state
// that start-up and one note-on leave in the hand-over hooks (Stress 100, Fluid 100, mod wheel 64,
// velocity 64), the writers of the coupling tables, and comparisons of named destinations.
//
// The hook values are computed here from the paths' own formulas, not taken from the patch: the
// MIDI and setter paths are tested elsewhere, and the group handlers only see what they hand over.

#include "patch/control/HandOverValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace VeltroTest
{

// What the group chains have been handed: Fluid x 0.01, Stress x 0.028, the mod-wheel value, the
// velocity and the bend position.
struct CrossState
{
    double fluid = HandOver::fluidFactor (HandOver::startUpFluid);
    double stress = HandOver::stressFactor (HandOver::startUpStress);
    double modWheel = HandOver::startUpModWheel;
    double velocity = HandOver::noteOnVelocity;
    double bend = 0.0; // -1 to 8191/8192

    // Velocity factor B (stage V2: 1 to 127 onto 0.4 to 1) and A (stage V3: onto 0.75 to 1).
    double velocityB() const { return HandOver::velocityB (velocity); }
    double velocityA() const { return HandOver::velocityA (velocity); }
};

// One row of a coupling table: a path that hands a new value to the group chains.
struct CrossWriter
{
    enum Kind
    {
        modWheel,
        velocity,
        bend,
        stress,
        fluid
    };
    const char* name;
    Kind kind;
    double value; // mod-wheel value, velocity, bend position, Stress or Fluid

    CrossState after (CrossState state) const
    {
        switch (kind)
        {
            case modWheel:
                state.modWheel = value;
                break;
            case velocity:
                state.velocity = value;
                break;
            case bend:
                state.bend = value;
                break;
            case stress:
                state.stress = HandOver::stressFactor (value);
                break;
            case fluid:
                state.fluid = HandOver::fluidFactor (value);
                break;
        }
        return state;
    }
};

inline const std::vector<CrossWriter>& crossWriters()
{
    static const std::vector<CrossWriter> rows = {
        { "mod wheel 0", CrossWriter::modWheel, 0.0 }, { "mod wheel 127", CrossWriter::modWheel, 127.0 },
        { "velocity 1", CrossWriter::velocity, 1.0 },  { "velocity 127", CrossWriter::velocity, 127.0 },
        { "bend down", CrossWriter::bend, -1.0 },      { "bend up", CrossWriter::bend, 8191.0 / 8192.0 },
        { "Stress 0", CrossWriter::stress, 0.0 },      { "Stress 500", CrossWriter::stress, 500.0 },
        { "Fluid 100", CrossWriter::fluid, 100.0 },    { "Fluid 300", CrossWriter::fluid, 300.0 },
    };
    return rows;
}

// Named destination values, compared one by one.
using Named = std::vector<std::pair<std::string, double>>;

// A list trigger's stored inputs and its stored envelope list, which only a note-on rebuilds.
inline Named triggerSnapshot (const Runtime::CurveTrigger& trigger)
{
    Named named = { { "note-on value", trigger.noteOnValue } };
    for (size_t k = 1; k <= 5; ++k)
        named.emplace_back ("pack input " + std::to_string (k), trigger.packInputs[k]);
    for (uint64_t i = 0; i < trigger.storedList.length; ++i)
        named.emplace_back ("stored list " + std::to_string (i), trigger.storedList.items[i]);
    return named;
}

// The same for the values [note-on value, inputs 1 to 5] and the start-up stored list.
inline Named triggerExpected (const std::vector<double>& values)
{
    Named named = { { "note-on value", values[0] } };
    for (size_t k = 1; k <= 5; ++k)
        named.emplace_back ("pack input " + std::to_string (k), values[k]);
    const double startList[] = { 1, 1, 0, 0, 22, 0 };
    for (size_t i = 0; i < 6; ++i)
        named.emplace_back ("stored list " + std::to_string (i), startList[i]);
    return named;
}

// Equal within a relative 1e-12 (absolute for an expected 0); NaN matches NaN.
inline void expectNamed (const Named& actual, const Named& expected, const std::string& context)
{
    ASSERT_EQ (actual.size(), expected.size()) << context;
    for (size_t i = 0; i < actual.size(); ++i)
    {
        ASSERT_EQ (actual[i].first, expected[i].first) << context;
        const double a = actual[i].second;
        const double e = expected[i].second;
        if (std::isnan (e))
        {
            EXPECT_TRUE (std::isnan (a)) << context << ": " << actual[i].first;
            continue;
        }
        const double tolerance = e == 0.0 ? 1e-15 : std::fabs (e) * 1e-12;
        EXPECT_NEAR (a, e, tolerance) << context << ": " << actual[i].first;
    }
}

class LateGroupTest : public PatchTest
{
protected:
    // Initialised and prepared (48 kHz, blocks of 512), then the hooks as start-up and one note-on
    // at velocity 64 call them; the engine's record is cleared.
    void startUp()
    {
        freshPatch();
        state = CrossState();
        HandOver::startUpAndNoteOn (*patch);
        engine.clear();
    }

    // A new patch, initialised and prepared (48 kHz, blocks of 512), with nothing handed over: a
    // patch is initialised once in its life, so table rows each take a new one.
    void freshPatch()
    {
        patch = std::make_unique<Runtime::VeltroPatch>();
        patch->engine = &engine;
        patch->patcherEventTarget = nullptr;
        initializeAndPrepare();
    }

    // The hooks that the writer's path calls, with the values computed from its formulas.
    void apply (const CrossWriter& writer)
    {
        state = writer.after (state);
        switch (writer.kind)
        {
            case CrossWriter::modWheel:
                HandOver::modWheel (*patch, state.modWheel);
                break;
            case CrossWriter::velocity:
                HandOver::velocity (*patch, state.velocity);
                break;
            case CrossWriter::bend:
                HandOver::bend (*patch, state.bend);
                break;
            case CrossWriter::stress:
                patch->stressChanged (state.stress);
                break;
            case CrossWriter::fluid:
                patch->fluidChanged (state.fluid);
                break;
        }
    }

    // What a short list of 1s leaves after a list of 0s: the values the 0s give, with the entries
    // the short list reaches taken from the values the 1s give.
    static std::vector<double> overwritten (std::vector<double> zero, const std::vector<double>& one,
                                            std::initializer_list<size_t> reached)
    {
        for (size_t i : reached)
            zero[i] = one[i];
        return zero;
    }

    static Runtime::listbase<double> uniformList (size_t n, double u)
    {
        Runtime::listbase<double> list;
        for (size_t i = 0; i < n; ++i)
            list.push (u);
        return list;
    }

    // The "valout" reports since the last clear, as (object id, value).
    Named valouts()
    {
        Named found;
        for (const auto& call : engine.callsOf (EngineCall::number))
            if (call.tag == hashOf ("valout"))
                found.emplace_back (patch->resolveTag (call.objectId), call.value);
        return found;
    }

    CrossState state;
};

} // namespace VeltroTest
