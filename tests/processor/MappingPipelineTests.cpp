#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
juce::Array<float> arrayOf (std::initializer_list<float> values)
{
    juce::Array<float> a;
    for (float v : values)
        a.add (v);
    return a;
}

std::vector<double> asDoubles (const juce::Array<float>& values)
{
    std::vector<double> d;
    for (float v : values)
        d.push_back (static_cast<double> (v));
    return d;
}

size_t listCount (const TestProcessor& p)
{
    return p.patch->lists.size();
}
} // namespace

TEST (AddAndReflect, FoldsSumsOnceIntoTheUnitRange)
{
    struct Case
    {
        float a, b, expected;
    };
    const Case cases[] = { { 0.9f, 0.3f, 0.8f }, { 0.1f, -0.4f, 0.3f }, { 0.5f, 0.25f, 0.75f }, { 0.0f, 0.0f, 0.0f },
                           { 1.0f, 0.0f, 1.0f }, { 0.0f, -0.5f, 0.5f }, { 1.0f, 1.0f, 0.0f },   { 0.0f, -1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        juce::Array<float> out;
        addAndReflect (arrayOf ({ c.a }), out, arrayOf ({ c.b }));
        ASSERT_EQ (out.size(), 1);
        EXPECT_FLOAT_EQ (out[0], c.expected) << c.a << " + " << c.b;
    }
}

TEST (AddAndReflect, MissingAddendsCountAsZeroAndTheDestinationGrows)
{
    juce::Array<float> out = arrayOf ({ 9.0f });
    addAndReflect (arrayOf ({ 0.2f, 0.4f, 0.6f }), out, arrayOf ({ 0.1f }));
    ASSERT_EQ (out.size(), 3);
    EXPECT_FLOAT_EQ (out[0], 0.3f);
    EXPECT_FLOAT_EQ (out[1], 0.4f);
    EXPECT_FLOAT_EQ (out[2], 0.6f);
}

TEST (Mapping, ListIsTheFoldedSumOfNetworkBiasesAndJitter)
{
    TestProcessor p;
    p.parameter ("Instability").setValueNotifyingHost (0.5f);
    p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }));

    const auto nn = p->getNetworkOutput(), biases = p->getBiases(), jitter = p->getJitter();
    const auto biased = p->getBiasedValues(), out = p->getOutputValues();
    juce::Array<float> expectedBiased, expectedOut;
    addAndReflect (nn, expectedBiased, biases);
    addAndReflect (expectedBiased, expectedOut, jitter);

    EXPECT_EQ (biased, expectedBiased);
    for (int i = 0; i < 182; ++i)
        EXPECT_EQ (out[i], expectedOut[i]) << i;
    EXPECT_EQ (p.patch->lists.back().items, asDoubles (out));
}

// The jitter's draws are juce::Random's own: the same floats from the same seed, in the same
// order, and the generator left where as many nextFloat calls leave it. The seeds include one
// whose first draw rounds up to 1 as a float, which nextFloat gives as the float just below.
TEST (DrawUnitFloats, GivesWhatNextFloatGivesAndLeavesTheGeneratorAsItWould)
{
    // The seed whose next state has the upper 32 bits all set: the step inverted (its factor
    // is odd, so it has an inverse modulo 2^48, found by Newton's iteration).
    constexpr uint64_t mask = 0xffffffffffffULL, factor = 0x5deece66dULL;
    uint64_t inverse = factor;
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - factor * inverse;
    const auto roundsToOne = static_cast<juce::int64> (((0xffffffff0000ULL - 11) * inverse) & mask);
    {
        juce::Random check (roundsToOne);
        ASSERT_EQ (static_cast<juce::uint32> (check.nextInt()), 0xffffffffu);
    }

    for (const juce::int64 seed : { juce::int64 (0), juce::int64 (1), juce::int64 (123456789), juce::int64 (-42),
                                    juce::int64 (0x7fffffffffffffffLL), roundsToOne })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        for (const int count : { 0, 1, 186 })
        {
            juce::Random reference (seed), drawn (seed);
            std::vector<float> expected, values (static_cast<size_t> (count) + 1, -1.0f);
            for (int i = 0; i < count; ++i)
                expected.push_back (reference.nextFloat());
            drawUnitFloats (drawn, values.data(), count);

            EXPECT_EQ (values.back(), -1.0f) << "nothing past count is written";
            values.pop_back();
            EXPECT_EQ (values, expected);
            EXPECT_EQ (drawn.getSeed(), reference.getSeed());
            EXPECT_EQ (drawn.nextInt(), reference.nextInt());
        }
    }
}

TEST (Mapping, JitterFollowsInstability)
{
    struct Case
    {
        float instability; // normalised
        float bound;       // |jitter| < bound, or 0 when exactly 0
    };
    const Case cases[] = { { 0.0f, 0.0f }, { 0.5f, 0.05f }, { 1.0f, 0.1f } };

    for (const auto& c : cases)
    {
        TestProcessor p;
        p.parameter ("Instability").setValueNotifyingHost (c.instability);
        p.block();
        const auto before = listCount (p);
        p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }));
        // Ahead of the note and again right after it.
        EXPECT_EQ (listCount (p), before + 2) << "a note-on always sends the list";

        float largest = 0.0f;
        for (float j : p->getJitter())
        {
            EXPECT_GE (j, -c.bound);
            EXPECT_LT (j, c.bound + (c.bound == 0.0f ? 1e-30f : 0.0f));
            largest = std::max (largest, std::abs (j));
        }
        if (c.bound > 0.0f)
        {
            EXPECT_GT (largest, c.bound * 0.8f); // the range is used, not a fraction of it
        }
    }
}

// The write-back of a note-on with the pad at rest gives every macro the value it holds already:
// the patch gets no change for it. A macro that someone else moved meanwhile is written back.
TEST (Mapping, AWriteBackOfTheValueThePatchHoldsReachesThePatchOnlyWhenItDiffers)
{
    struct Case
    {
        const char* between;
        const char* moved; // the macro moved by the host, or null
    };
    const Case cases[] = { { "nothing", nullptr },
                           { "a host write of Stress", "Stress" },
                           { "a host write of Bleed", "Bleed" } };
    // Patch parameter index, host id, slot.
    const std::tuple<size_t, const char*, int> macros[] = { { 0, "Fluid", 184 },
                                                            { 1, "Stress", 183 },
                                                            { 2, "Bleed", 182 },
                                                            { 3, "Spike", 185 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.between);
        TestProcessor p;
        p.block();
        p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }));
        if (c.moved != nullptr)
            p.parameter (c.moved).setValueNotifyingHost (0.95f);
        p.block();
        const auto writesBefore = p.patch->writes;

        p.block (midiOf ({ juce::MidiMessage::noteOn (1, 62, 0.5f) }));
        const auto out = p->getOutputValues();
        for (const auto& [index, id, slot] : macros)
        {
            SCOPED_TRACE (id);
            const bool moved = c.moved != nullptr && std::string (c.moved) == id;
            EXPECT_EQ (p.patch->writes[index] - writesBefore[index], moved ? 1u : 0u);
            EXPECT_FLOAT_EQ (p.parameter (id).getValue(), out[slot]);
        }
    }
}

TEST (Mapping, OverridesReplaceSlotsOrWriteTheMacrosBack)
{
    TestProcessor p;
    auto& stress = p.parameter ("Stress");
    auto& bleed = p.parameter ("Bleed");
    auto& fluid = p.parameter ("Fluid");
    auto& spike = p.parameter ("Spike");
    auto& x = p.parameter ("MatterX");

    // Off: every pad move writes the slots into the macros.
    x.setValueNotifyingHost (0.1f);
    auto out = p->getOutputValues();
    EXPECT_FLOAT_EQ (stress.getValue(), out[183]);
    EXPECT_FLOAT_EQ (bleed.getValue(), out[182]);

    // On: the macros' own values replace the slots, whatever the network says.
    p->stressOverride = true;
    p->spikeOverride = true;
    p->bleedOverride = true; // also covers Fluid
    stress.setValueNotifyingHost (0.2f);
    spike.setValueNotifyingHost (0.3f);
    bleed.setValueNotifyingHost (0.4f);
    fluid.setValueNotifyingHost (0.6f);
    for (float position : { 0.0f, 0.7f, 1.0f })
    {
        x.setValueNotifyingHost (position);
        out = p->getOutputValues();
        EXPECT_FLOAT_EQ (out[183], 0.2f);
        EXPECT_FLOAT_EQ (out[185], 0.3f);
        EXPECT_FLOAT_EQ (out[182], 0.4f);
        EXPECT_FLOAT_EQ (out[184], 0.6f);
        EXPECT_FLOAT_EQ (stress.getValue(), 0.2f);
        EXPECT_FLOAT_EQ (fluid.getValue(), 0.6f);
    }

    // Only Bleed's switch off: Bleed and Fluid follow their slots again, Stress stays.
    p->bleedOverride = false;
    x.setValueNotifyingHost (0.5f);
    out = p->getOutputValues();
    EXPECT_FLOAT_EQ (bleed.getValue(), out[182]);
    EXPECT_FLOAT_EQ (fluid.getValue(), out[184]);
    EXPECT_FLOAT_EQ (out[183], 0.2f);
}

// Each switch on its own: the slots it covers take their macros' values and every other
// slot is the folded sum, written back into its macro.
TEST (Mapping, EachSwitchSettlesItsOwnSlots)
{
    struct Macro
    {
        const char* id;
        int slot;
        float value; // set before the pad move
    };
    const Macro macros[] = { { "Bleed", 182, 0.15f },
                             { "Stress", 183, 0.35f },
                             { "Fluid", 184, 0.55f },
                             { "Spike", 185, 0.75f } };

    struct Case
    {
        const char* name;
        bool stress, spike, bleed;
        bool covered[4]; // Bleed, Stress, Fluid, Spike
    };
    const Case cases[] = {
        { "none", false, false, false, { false, false, false, false } },
        { "Stress", true, false, false, { false, true, false, false } },
        { "Spike", false, true, false, { false, false, false, true } },
        { "Bleed", false, false, true, { true, false, true, false } },
        { "all", true, true, true, { true, true, true, true } },
    };

    TestProcessor p;
    p.parameter ("Instability").setValueNotifyingHost (1.0f);
    p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) })); // some jitter in the sum
    float position = 0.1f;

    for (const auto& c : cases)
    {
        p->stressOverride = c.stress;
        p->spikeOverride = c.spike;
        p->bleedOverride = c.bleed;
        for (const auto& m : macros)
            p.parameter (m.id).setValueNotifyingHost (m.value);

        position += 0.2f;
        p.parameter ("MatterX").setValueNotifyingHost (position);

        juce::Array<float> biased, folded;
        addAndReflect (p->getNetworkOutput(), biased, p->getBiases());
        addAndReflect (biased, folded, p->getJitter());
        const auto out = p->getOutputValues();

        for (size_t k = 0; k < 4; ++k)
        {
            const auto& m = macros[k];
            const float macro = p.parameter (m.id).getValue();
            if (c.covered[k])
            {
                EXPECT_EQ (out[m.slot], macro) << c.name << ": " << m.id;
                EXPECT_FLOAT_EQ (macro, m.value) << c.name << ": " << m.id;
            }
            else
            {
                EXPECT_EQ (out[m.slot], folded[m.slot]) << c.name << ": " << m.id;
                EXPECT_NE (out[m.slot], m.value) << c.name << ": " << m.id;
                EXPECT_FLOAT_EQ (macro, out[m.slot]) << c.name << ": " << m.id;
            }
        }
    }
}

TEST (Mapping, PadMovesRecomputeEvenWithoutAChange)
{
    TestProcessor p;
    p.block();
    auto& x = p.parameter ("MatterX");
    const auto before = listCount (p);
    x.setValueNotifyingHost (x.getValue());
    EXPECT_EQ (listCount (p), before);
    p.block();
    EXPECT_EQ (listCount (p), before + 1);

    // A burst of moves: the next block takes one list, the latest mapping's.
    x.setValueNotifyingHost (x.getValue());
    x.setValueNotifyingHost (0.3f);
    p.parameter ("MatterY").setValueNotifyingHost (0.9f);
    p.block();
    ASSERT_EQ (listCount (p), before + 2);
    const auto out = p->getOutputValues();
    for (int i = 0; i < out.size(); ++i)
        EXPECT_EQ (p.patch->lists.back().items[static_cast<size_t> (i)], static_cast<double> (out[i])) << i;
}

TEST (Randomize, UndoAndRedoRestoreTheBiasesExactly)
{
    TestProcessor p;
    p.block();
    const auto lists = listCount (p);
    auto& undo = p->getUndoManager();
    const auto first = p->getBiases();

    p->randomize();
    const auto second = p->getBiases();
    EXPECT_NE (second, first);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (p->getBiases(), first);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (p->getBiases(), second);
    ASSERT_TRUE (undo.undo());
    ASSERT_TRUE (undo.undo());
    for (float b : p->getBiases())
        EXPECT_EQ (b, 0.0f);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (p->getBiases(), first);

    // Every step mapped again; the block takes the last step's list.
    p.block();
    ASSERT_EQ (listCount (p), lists + 1);
    const auto out = p->getOutputValues();
    for (int i = 0; i < out.size(); ++i)
        EXPECT_EQ (p.patch->lists.back().items[static_cast<size_t> (i)], static_cast<double> (out[i])) << i;
}

TEST (Randomize, StepsFollowTheAmountAndStayWithinHalf)
{
    for (double amount : { 0.1, 1.0 })
    {
        TestProcessor p;
        p->randomAmount = amount;
        for (int step = 0; step < 20; ++step)
        {
            const auto before = p->getBiases();
            p->randomize();
            const auto after = p->getBiases();
            for (int i = 0; i < 186; ++i)
            {
                EXPECT_LT (std::abs (after[i] - before[i]), static_cast<float> (amount) / 2.0f + 1e-6f);
                EXPECT_GE (after[i], -0.5f);
                EXPECT_LE (after[i], 0.5f);
            }
        }
    }
}

TEST (Randomize, TheRandomParameterRandomisesOnEveryRiseToOne)
{
    TestProcessor p;
    auto& random = p.parameter ("Random");
    auto& undo = p->getUndoManager();
    undo.clearUndoHistory();

    random.setValueNotifyingHost (1.0f);
    random.setValueNotifyingHost (1.0f);
    random.setValueNotifyingHost (0.0f);
    random.setValueNotifyingHost (0.99f);

    int steps = 0;
    while (undo.undo())
        ++steps;
    EXPECT_EQ (steps, 2);
}

// Host automation of Random on the audio thread must not touch the undo manager there: the
// randomisation runs later on the message thread.
TEST (Randomize, RandomFromAnotherThreadIsCarriedOutOnTheMessageThread)
{
    TestProcessor p;
    auto& undo = p->getUndoManager();
    undo.clearUndoHistory();
    const auto before = p->getBiases();

    std::thread automation ([&] { p.parameter ("Random").setValueNotifyingHost (1.0f); });
    automation.join();

    EXPECT_EQ (p->getBiases(), before);
    EXPECT_FALSE (undo.canUndo());

    // The processor's timer on the message thread carries the request out.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return undo.canUndo(); }, 20000)) << "no randomisation in 20 s";
    EXPECT_NE (p->getBiases(), before);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (p->getBiases(), before);
}

// Host automation and the macros' write-backs are not undoable, so they neither add undo
// steps nor cut the redo history.
TEST (Randomize, AutomationAndNoteOnsLeaveUndoAndRedoAlone)
{
    TestProcessor p;
    auto& undo = p->getUndoManager();
    p->randomize();
    const auto randomised = p->getBiases();
    ASSERT_TRUE (undo.undo());

    p.parameter ("MatterX").setValueNotifyingHost (0.2f);
    p.parameter ("Instability").setValueNotifyingHost (0.4f);
    p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f), juce::MidiMessage::noteOn (1, 64, 0.8f) }));
    // The parameter tree takes the new values in, as its timer does in a host.
    (void) p->apvts.copyState();
    pumpMessages (50);

    ASSERT_TRUE (undo.canRedo());
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (p->getBiases(), randomised);
    EXPECT_FALSE (undo.canRedo());
}

TEST (ModelIndex, AChangeZeroesTheBiasesAndKeepsTheUndoHistory)
{
    TestProcessor p;
    p.block();
    auto& undo = p->getUndoManager();
    const auto earlier = p->getBiases();
    p->randomize();
    p.block();

    const auto lists = listCount (p);
    p->setModelIndex (3);
    EXPECT_EQ (p->getModelIndex(), 3);
    for (float b : p->getBiases())
        EXPECT_EQ (b, 0.0f);
    EXPECT_EQ (listCount (p), lists); // queued, not yet taken in
    p.block();
    EXPECT_EQ (listCount (p), lists + 1);

    // The same model again still rebuilds and zeroes.
    p->randomize();
    p->setModelIndex (3);
    for (float b : p->getBiases())
        EXPECT_EQ (b, 0.0f);

    // Undo goes back through the randomisations, under the new model.
    ASSERT_TRUE (undo.undo());
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (p->getBiases(), earlier);
    EXPECT_EQ (p->getModelIndex(), 3);
}

TEST (ModelIndex, IndexesOutsideTheSixteenModelsAreIgnored)
{
    TestProcessor p;
    const auto biases = p->getBiases();
    const auto out = p->getOutputValues();

    for (int index : { -1, 16, 17, 1000, std::numeric_limits<int>::min() })
    {
        p->setModelIndex (index);
        EXPECT_EQ (p->getModelIndex(), 7);
        EXPECT_EQ (p->getBiases(), biases);
        EXPECT_EQ (p->getOutputValues(), out);
    }
}

TEST (ModelIndex, EveryModelMapsThePadCornersIntoTheUnitRange)
{
    TestProcessor p;
    auto& x = p.parameter ("MatterX");
    auto& y = p.parameter ("MatterY");

    for (int model = 0; model < 16; ++model)
    {
        p->setModelIndex (model);
        for (const auto& corner : { std::pair{ 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 1.0f } })
        {
            x.setValueNotifyingHost (corner.first);
            y.setValueNotifyingHost (corner.second);
            for (float v : p->getNetworkOutput())
            {
                EXPECT_GE (v, 0.0f);
                EXPECT_LE (v, 1.0f);
            }
            for (float v : p->getOutputValues())
            {
                EXPECT_GE (v, 0.0f);
                EXPECT_LE (v, 1.0f);
            }
        }
    }
}

// A note-on with the pad and model of the last mapping reuses that mapping's network outputs;
// after every step, whatever it changed, a note-on's network outputs are the model's own for
// the pad, bit for bit.
TEST (Mapping, ANoteOnMapsTheCurrentPadThroughTheCurrentModel)
{
    TestProcessor p;
    auto& x = p.parameter ("MatterX");
    auto& y = p.parameter ("MatterY");
    const std::function<void()> steps[] = {
        [] {},
        [] {}, // the same pad and model again
        [&] { x.setValueNotifyingHost (0.8f); },
        [&] { y.setValueNotifyingHost (0.1f); },
        [&] { p->setModelIndex (5); },
        [&] { p->setModelIndex (5); }, // the same model rebuilt
        [&] { p->randomize(); },
        [&] { x.setValueNotifyingHost (0.8f); }, // unchanged
        [&] { p->setModelIndex (0); },
    };

    int index = 0;
    for (const auto& step : steps)
    {
        step();
        p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }));
        NeuralNetwork network;
        ASSERT_TRUE (network.loadFromJson (p->mappingPresets[p->getModelIndex()]->model));
        juce::Array<float> expected;
        expected.resize (AudioPluginAudioProcessor::numMappedValues);
        network.forward (static_cast<double> (x.getValue()), static_cast<double> (y.getValue()), expected);
        const auto actual = p->getNetworkOutput();
        ASSERT_EQ (actual.size(), expected.size());
        for (int i = 0; i < actual.size(); ++i)
            ASSERT_EQ (std::memcmp (&actual.getReference (i), &expected.getReference (i), sizeof (float)), 0)
                << "step " << index << ", value " << i;
        ++index;
    }
}
