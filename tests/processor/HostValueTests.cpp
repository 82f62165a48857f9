// Values from a host that do not fit: parameters that are not finite or out of range, a patch
// whose signal state went non-finite anyway, and Random's fractions.

#include "processor/PluginState.h"
#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const char* const allParameterIds[] = { "Fluid",   "Stress",  "Bleed",       "Spike", "Bend",
                                        "MatterX", "MatterY", "Instability", "Random" };

juce::String stateText (AudioPluginAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), static_cast<int> (block.getSize()));
}
} // namespace

// Each of the nine parameters, set by the host to a value that is not finite, keeps its value;
// set outside 0..1, it takes the nearer edge. It reads back in range, the saved text holds
// only finite values within each range, and the instrument keeps sounding.
TEST (HostValues, NonFiniteValuesChangeNothingAndOthersAreClamped)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float given;
        float expected; // NaN: the value before
    } cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), std::nanf ("") },
        { inf, std::nanf ("") },
        { -inf, std::nanf ("") },
        { -1.0f, 0.0f },
        { 2.0f, 1.0f },
        { 1e30f, 1.0f },
        { -1e30f, 0.0f },
    };

    for (const char* id : allParameterIds)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (id) + " = " + std::to_string (c.given));
            TestProcessor p;
            // The macros hold what they are given, not the mapping's values.
            p->bleedOverride = true;
            p->spikeOverride = true;
            p->stressOverride = true;
            auto& parameter = p.parameter (id);
            // Away from both edges first (Random: off), so that a change shows.
            parameter.setValueNotifyingHost (std::string (id) == "Random" ? 0.0f : 0.4f);
            const float before = parameter.getValue();

            parameter.setValueNotifyingHost (c.given);
            p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }));
            pumpMessages (20);

            const float after = parameter.getValue();
            EXPECT_TRUE (after >= 0.0f && after <= 1.0f) << after;
            EXPECT_EQ (after, std::isnan (c.expected) ? before : c.expected);

            const auto tree = PluginState::fromXmlText (stateText (*p));
            ASSERT_TRUE (tree.isValid());
            for (const auto& child : tree)
            {
                double value = 0.0;
                if (!child.hasType ("PARAM"))
                    continue;
                const auto& range = p.parameter (child["id"].toString()).getNormalisableRange();
                EXPECT_TRUE (PluginState::readFiniteNumber (child["value"], value)) << child["value"].toString();
                EXPECT_TRUE (value >= range.start && value <= range.end) << child["id"].toString() << " " << value;
            }
            for (const float v : p->getOutputValues())
                EXPECT_TRUE (std::isfinite (v));
            const auto buffer = p.block();
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }
}

// A patch whose signal state holds a value that is not finite (a state of an older build, a
// list from elsewhere) is never heard: its blocks reach the host silent, and preparing again or
// a reset (on the message thread or, through it, from another) gives the patch a fresh signal
// state that sounds again, with the parameters and the mapping carried over.
TEST (HostValues, NonFiniteSignalStateIsClearedByPrepareOrReset)
{
    for (const char* way : { "prepare", "reset", "reset from another thread" })
    {
        SCOPED_TRACE (way);
        TestProcessor p;
        p.parameter ("Bend").setValueNotifyingHost (5.0f / 12.0f);
        auto* poisoned = p.patch;
        poisoned->outputValue = std::numeric_limits<double>::quiet_NaN();

        // Two blocks: the second is rendered whole, past the latency's silence.
        juce::AudioBuffer<float> buffer;
        for (int b = 0; b < 2; ++b)
        {
            buffer = p.block();
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), 0.0f);
        }

        if (std::string (way) == "prepare")
            p->prepareToPlay (48000.0, 64);
        else if (std::string (way) == "reset")
            p->reset();
        else
        {
            std::thread ([&p] { p->reset(); }).join();
            EXPECT_TRUE (pumpMessagesUntil ([&] { return p.patch != poisoned; }, 5000));
        }

        ASSERT_NE (p.patch, poisoned);
        p.patch->outputValue = 0.25;
        // The samples delivered before this block was rendered were silent.
        buffer = p.block();
        EXPECT_EQ (buffer.getSample (0, InternalBlocks::latency), 0.25f);
        EXPECT_FLOAT_EQ (p.parameter ("Bend").convertFrom0to1 (p.parameter ("Bend").getValue()), 5.0f);
        ASSERT_FALSE (p.patch->lists.empty());
        EXPECT_EQ (p.patch->lists.back().items.size(), 186u);
    }

    // Without the memory for a fresh patch, a prepare throws nothing and leaves the blocks
    // silent; the next prepare that gets it gives the fresh patch.
    {
        TestProcessor p;
        p.patch->outputValue = std::numeric_limits<double>::quiet_NaN();
        p.block();
        auto* poisoned = p.patch;
        p.noMemoryForPatches = true;
        EXPECT_NO_THROW (p->prepareToPlay (48000.0, 64));
        EXPECT_EQ (p.patch, poisoned);
        const auto buffer = p.block();
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (0, i), 0.0f);
        p.noMemoryForPatches = false;
        p->prepareToPlay (48000.0, 64);
        ASSERT_NE (p.patch, poisoned);
        p.patch->outputValue = 0.25;
        EXPECT_EQ (p.block().getSample (0, InternalBlocks::latency), 0.25f);
    }

    // A patch that never went non-finite keeps its signal state through both.
    TestProcessor p;
    auto* patch = p.patch;
    p->prepareToPlay (48000.0, 64);
    p->reset();
    EXPECT_EQ (p.patch, patch);
}

// Random has two states: a fraction from the host is taken as the nearer one, and a state
// load tells the host the state's 0 even when the host last wrote a fraction.
TEST (HostValues, RandomFractionsAreNotKept)
{
    TestProcessor p;
    const auto biases = p->getBiases();
    auto& random = p.parameter ("Random");

    struct Heard final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override { values.push_back (v); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> values;
    } heard;
    random.addListener (&heard);

    random.setValueNotifyingHost (0.3f);
    EXPECT_EQ (random.getValue(), 0.0f);
    random.setValueNotifyingHost (0.7f);
    EXPECT_EQ (random.getValue(), 1.0f);
    EXPECT_EQ (p->getBiases(), biases); // only exactly 1 randomises

    random.setValueNotifyingHost (0.3f);
    heard.values.clear();
    const auto state = stateText (*p);
    p->setStateInformation (state.toRawUTF8(), static_cast<int> (state.getNumBytesAsUTF8()));
    ASSERT_FALSE (heard.values.empty());
    EXPECT_EQ (heard.values.back(), 0.0f);
    EXPECT_EQ (random.getValue(), 0.0f);
    random.removeListener (&heard);
}
