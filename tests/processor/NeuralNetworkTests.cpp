#include "processor/EmbeddedResources.h"
#include "processor/MappingPreset.h"
#include "processor/NeuralNetwork.h"
#include "processor/PluginProcessor.h"
#include "processor/StateIdentifiers.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
double sigmoid (double x)
{
    return 1.0 / (1.0 + std::exp (-x));
}

juce::var layer (int rows, int cols, juce::Array<juce::var> biases, juce::Array<juce::var> weights)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("activation", 1);
    object->setProperty ("rows", rows);
    object->setProperty ("cols", cols);
    object->setProperty ("biases", biases);
    object->setProperty ("weights", weights);
    return juce::var (object);
}

juce::var model (juce::Array<juce::var> layers)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("layers", layers);
    return juce::var (object);
}

juce::Array<juce::var> row (std::initializer_list<double> values)
{
    juce::Array<juce::var> r;
    for (double v : values)
        r.add (v);
    return r;
}
} // namespace

TEST (NeuralNetwork, ForwardMatchesHandComputedValues)
{
    // 2 -> 2 -> 1 with an asymmetric first layer: weights[i][j] runs from input i to output j.
    const auto m = model ({ layer (2, 2, row ({ 0.1, -0.2 }), { row ({ 1.0, 3.0 }), row ({ -2.0, 0.5 }) }),
                            layer (2, 1, row ({ 0.3 }), { row ({ 2.0 }), row ({ -1.0 }) }) });
    NeuralNetwork network;
    ASSERT_TRUE (network.loadFromJson (m));
    ASSERT_EQ (network.getNumLayers(), 2);

    const double x = 0.25, y = 0.75;
    const double h0 = sigmoid (1.0 * x + -2.0 * y + 0.1);
    const double h1 = sigmoid (3.0 * x + 0.5 * y - 0.2);
    const double expected = sigmoid (2.0 * h0 - 1.0 * h1 + 0.3);

    juce::Array<float> out;
    out.resize (1);
    network.forward (x, y, out);
    EXPECT_FLOAT_EQ (out[0], static_cast<float> (expected));
}

TEST (NeuralNetwork, ExtremeSumsSaturateToZeroAndOne)
{
    const auto m = model ({ layer (2, 2, row ({ -1000.0, 1000.0 }), { row ({ 0.0, 0.0 }), row ({ 0.0, 0.0 }) }) });
    NeuralNetwork network;
    ASSERT_TRUE (network.loadFromJson (m));

    juce::Array<float> out;
    out.resize (2);
    network.forward (0.0, 0.0, out);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 1.0f);
}

TEST (NeuralNetwork, ModelsWhoseSizesDoNotChainAreRejected)
{
    const juce::var models[] = {
        juce::var(),
        model ({}),
        model ({ layer (3, 2, row ({ 0.0, 0.0 }), {}) }), // first layer not 2 rows
        model ({ layer (2, 2, row ({ 0.0, 0.0 }), { row ({ 0.0, 0.0 }), row ({ 0.0, 0.0 }) }),
                 layer (3, 1, row ({ 0.0 }), { row ({ 0.0 }), row ({ 0.0 }), row ({ 0.0 }) }) }), // 2 cols, then 3 rows
        model ({ layer (2, 0, {}, {}) }),
        model ({ layer (2, 2, row ({ 0.0 }), { row ({ 0.0, 0.0 }), row ({ 0.0, 0.0 }) }) }), // one bias short
        model ({ layer (2, 2, row ({ 0.0, 0.0 }), { row ({ 0.0, 0.0 }) }) }),                // one row short
        model ({ layer (2, 2, row ({ 0.0, 0.0 }), { row ({ 0.0, 0.0 }), row ({ 0.0 }) }) }), // one weight short
    };

    for (const auto& m : models)
    {
        NeuralNetwork network;
        EXPECT_FALSE (network.loadFromJson (m));
        EXPECT_EQ (network.getNumLayers(), 0);

        juce::Array<float> out;
        out.add (0.5f);
        network.forward (0.1, 0.2, out);
        EXPECT_EQ (out[0], 0.5f); // nothing written
    }
}

// Three outputs into a destination of two, inside a larger buffer whose guard cells must stay
// as they were; each output differs, so a shifted or repeated write shows too.
TEST (NeuralNetwork, ForwardWritesNoMoreThanTheDestinationHolds)
{
    const auto m =
        model ({ layer (2, 3, row ({ 0.0, 1.0, 2.0 }), { row ({ 0.0, 0.0, 0.0 }), row ({ 0.0, 0.0, 0.0 }) }) });
    NeuralNetwork network;
    ASSERT_TRUE (network.loadFromJson (m));

    constexpr float guard = -7.0f;
    float buffer[6] = { guard, guard, guard, guard, guard, guard };
    network.forward (0.0, 0.0, buffer + 1, 2);
    EXPECT_EQ (buffer[0], guard);
    EXPECT_FLOAT_EQ (buffer[1], static_cast<float> (sigmoid (0.0)));
    EXPECT_FLOAT_EQ (buffer[2], static_cast<float> (sigmoid (1.0)));
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ (buffer[i], guard) << i;

    // The array form writes as many as the array holds.
    juce::Array<float> out;
    out.resize (2);
    network.forward (0.0, 0.0, out);
    EXPECT_EQ (out.size(), 2);
    EXPECT_FLOAT_EQ (out[1], static_cast<float> (sigmoid (1.0)));
}

// A serial stands for one set of layers: equal serials must mean equal outputs for equal inputs.
TEST (NeuralNetwork, EverySetOfLayersHasItsOwnSerial)
{
    const auto m = model ({ layer (2, 1, row ({ 0.0 }), { row ({ 1.0 }), row ({ 1.0 }) }) });
    NeuralNetwork a, b;
    const uint64_t emptyA = a.getSerial();
    EXPECT_NE (emptyA, 0u);
    EXPECT_NE (emptyA, b.getSerial());

    ASSERT_TRUE (a.loadFromJson (m));
    const uint64_t loaded = a.getSerial();
    EXPECT_NE (loaded, emptyA);
    ASSERT_TRUE (a.loadFromJson (m)); // the same file again: still new layers
    EXPECT_NE (a.getSerial(), loaded);
    const uint64_t reloaded = a.getSerial();
    a.clearLayers();
    EXPECT_NE (a.getSerial(), reloaded);
    EXPECT_FALSE (a.loadFromJson (model ({}))); // a refused model leaves no layers, and a new serial
    EXPECT_NE (a.getSerial(), reloaded);
}

TEST (NetworkOutputMemo, GivesBackOnlyWhatWasKeptForTheSameSerialAndInputBits)
{
    NetworkOutputMemo<3> memo;
    float out[3] = { 9.0f, 9.0f, 9.0f };
    EXPECT_FALSE (memo.read (1, 0.0, 0.0, out)) << "an empty memo";

    const float kept[3] = { 0.25f, -0.0f, 1.0f };
    memo.write (7, 0.5, 0.25, kept);
    ASSERT_TRUE (memo.read (7, 0.5, 0.25, out));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (std::signbit (out[i]), std::signbit (kept[i])) << i;
    EXPECT_EQ (out[0], 0.25f);
    EXPECT_EQ (out[2], 1.0f);

    struct Key
    {
        uint64_t serial;
        double x, y;
    };
    const Key others[] = {
        { 8, 0.5, 0.25 },
        { 7, std::nextafter (0.5, 1.0), 0.25 },
        { 7, 0.5, std::nextafter (0.25, 0.0) },
        { 7, 0.25, 0.5 },
        { 0, 0.5, 0.25 },
    };
    for (const auto& key : others)
        EXPECT_FALSE (memo.read (key.serial, key.x, key.y, out)) << key.serial << " " << key.x << " " << key.y;

    // Keys compare by bits: -0 is not 0.
    memo.write (7, 0.0, 0.0, kept);
    EXPECT_TRUE (memo.read (7, 0.0, 0.0, out));
    EXPECT_FALSE (memo.read (7, -0.0, 0.0, out));
    EXPECT_FALSE (memo.read (7, 0.0, -0.0, out));
}

// A reader on another thread takes either one write's values whole or nothing: every write
// keeps a key whose values all equal the key's x, so a read that mixes two writes shows.
TEST (NetworkOutputMemoThreads, AReadDuringWritesNeverMixesTwoWrites)
{
    constexpr int count = 186;
    NetworkOutputMemo<count> memo;
    std::atomic<bool> stop{ false };
    std::atomic<int> writes{ 0 };
    std::thread writer (
        [&]
        {
            float values[count];
            for (int round = 0; !stop.load(); ++round)
            {
                const double x = round % 2 == 0 ? 1.0 : 2.0;
                for (auto& v : values)
                    v = static_cast<float> (x);
                memo.write (1, x, 0.0, values);
                writes.fetch_add (1);
            }
        });

    int hits = 0, mixed = 0;
    float out[count];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while ((hits < 20000 || writes.load() < 20000) && std::chrono::steady_clock::now() < deadline)
    {
        for (double x : { 1.0, 2.0 })
        {
            if (!memo.read (1, x, 0.0, out))
                continue;
            ++hits;
            for (float v : out)
                if (v != static_cast<float> (x))
                {
                    ++mixed;
                    break;
                }
        }
    }
    stop.store (true);
    writer.join();
    EXPECT_EQ (mixed, 0);
    EXPECT_GT (hits, 0);
}

TEST (MappingPresets, SixteenNamedModelsFromTheFirstSixteenFiles)
{
    juce::OwnedArray<MappingPreset> presets;
    loadMappingPresets (presets);

    const char* names[] = { "Celestium",  "Prismogen", "Echolium", "Xanon",    "Solanite",  "Quantumite",
                            "Illusium",   "Quixilium", "Auranox",  "Quarkite", "Neptilium", "Valerion",
                            "Plasmalith", "Pyronium",  "Xenorium", "Spectron" };
    ASSERT_EQ (presets.size(), 16);

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (presets[i]->name, names[i]);
        int size = 0;
        const char* data = findEmbeddedResource (("mapping" + juce::String (i + 1) + "_json").toRawUTF8(), size);
        ASSERT_NE (data, nullptr);
        EXPECT_TRUE (juce::JSON::toString (presets[i]->model) ==
                     juce::JSON::toString (juce::JSON::parse (juce::String::fromUTF8 (data, size))))
            << i;
    }
}

// Every model: a 2-5-186 network whose outputs stay in [0, 1] over the pad, whose Bleed and
// Fluid slots sit near the values that give Bleed 100 % and Fluid 100 of 500, whose Stress
// and Spike slots (which each model sets and moves over the pad: they shape its length and
// level) stay clear of the ends of their ranges, and whose outputs differ from every other
// model's.
TEST (MappingPresets, EveryModelMapsThePadIntoTheUnitRangeWithBleedAndFluidNearTheirDefaults)
{
    juce::OwnedArray<MappingPreset> presets;
    loadMappingPresets (presets);
    const float bleedTarget = 0.96f, fluidTarget = 0.2f; // slots 182 and 184
    const double points[][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 }, { 0.5, 0.5 }, { 0.3, 0.8 } };
    std::vector<juce::Array<float>> centres;

    for (int m = 0; m < presets.size(); ++m)
    {
        NeuralNetwork network;
        ASSERT_TRUE (network.loadFromJson (presets[m]->model)) << m;
        ASSERT_EQ (network.getNumLayers(), 2);
        ASSERT_EQ (network.getNumOutputs(), 186);

        for (const auto& p : points)
        {
            juce::Array<float> out;
            out.insertMultiple (0, -1.0f, 186);
            network.forward (p[0], p[1], out);

            for (float v : out)
            {
                EXPECT_GE (v, 0.0f);
                EXPECT_LE (v, 1.0f);
            }

            if (p[0] == 0.3)
                continue; // not one of the fitted points
            EXPECT_NEAR (out[182], bleedTarget, 0.03f) << "model " << m;
            EXPECT_NEAR (out[184], fluidTarget, 0.03f) << "model " << m;
            for (int slot : { 183, 185 })
            {
                EXPECT_GE (out[slot], 0.02f) << "model " << m << " slot " << slot;
                EXPECT_LE (out[slot], 0.98f) << "model " << m << " slot " << slot;
            }
        }

        juce::Array<float> centre;
        centre.resize (186);
        network.forward (0.5, 0.5, centre);
        for (const auto& other : centres)
        {
            float difference = 0.0f;
            for (int i = 0; i < 182; ++i)
                difference += std::abs (other[i] - centre[i]);
            EXPECT_GT (difference / 182.0f, 0.02f) << "model " << m << " is too close to an earlier one";
        }
        centres.push_back (centre);
    }
}
