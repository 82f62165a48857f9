// The macros' write-back as a plug-in wrapper sees it. JUCE's VST3 wrapper applies a host's
// parameter change with a guard up and ignores every parameter change the plug-in makes while
// it is up, so the macros that a pad move or a randomisation writes back from inside that
// call never reach the host there. The processor announces them again afterwards.

#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Hears parameter changes as a wrapper does, dropping those made while it applies one itself.
struct GuardedWrapper : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (!applying)
            heard[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void applyHostChange (juce::AudioProcessorParameter& parameter, float value)
    {
        applying = true;
        parameter.setValueNotifyingHost (value);
        applying = false;
    }

    bool applying = false;
    std::map<int, float> heard;
};

const char* const macroIds[] = { "Bleed", "Stress", "Fluid", "Spike" };
} // namespace

TEST (MacroAnnouncement, MacrosWrittenInsideAHostChangeReachTheWrapperAfterIt)
{
    struct Case
    {
        const char* parameter;
        float value;
        bool byBlock; // the follow-up comes with the next block, or else from the message loop
    };
    const Case cases[] = {
        { "MatterX", 0.25f, true },
        { "MatterX", 0.25f, false },
        { "Random", 1.0f, true },
        { "Random", 1.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.parameter) + (c.byBlock ? " / block" : " / message loop"));
        TestProcessor p;
        // Whatever the constructor queued is announced before the wrapper listens.
        p.block();
        pumpMessages (50);

        GuardedWrapper wrapper;
        p->addListener (&wrapper);

        std::map<juce::String, float> before;
        for (const auto* id : macroIds)
            before[id] = p.parameter (id).getValue();

        wrapper.applyHostChange (p.parameter (c.parameter), c.value);

        // The write-back happened, but the wrapper heard nothing of it.
        bool anyMoved = false;
        for (const auto* id : macroIds)
        {
            anyMoved = anyMoved || p.parameter (id).getValue() != before[id];
            EXPECT_EQ (wrapper.heard.count (p.parameter (id).getParameterIndex()), 0u) << id;
        }
        ASSERT_TRUE (anyMoved);

        if (c.byBlock)
            p.block();
        else
            pumpMessages (100);

        for (const auto* id : macroIds)
        {
            const int index = p.parameter (id).getParameterIndex();
            ASSERT_EQ (wrapper.heard.count (index), 1u) << id;
            EXPECT_EQ (wrapper.heard[index], p.parameter (id).getValue()) << id;
        }

        p->removeListener (&wrapper);
    }
}
