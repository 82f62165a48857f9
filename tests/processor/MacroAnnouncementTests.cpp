// The macros' write-back as a plug-in wrapper and its host see it. The mapping writes the
// macros back on whatever thread maps (pad moves inside a host's parameter callback, note-ons
// on the audio thread, randomisations, model changes, state loads); the host hears of each
// change as one whole edit (gesture begin, value, gesture end) from the message thread, never
// from inside a callback of the wrapper (JUCE's VST3 wrapper passes nothing on from there)
// and never from the audio thread (a host echoes such a value back later, after newer ones).
// The one exception: under VST3 while the plug-in's message loop runs on a thread of its own,
// which a VST3 host takes no edit from, the audio thread tells the host (last test).

#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Hears parameter changes and gestures as a wrapper does, dropping those made while it applies
// a host's change itself.
struct RecordingWrapper : juce::AudioProcessorListener
{
    struct Event
    {
        char kind; // 'b' gesture begin, 'v' value, 'e' gesture end
        int index;
        float value;
        bool onMessageThread;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        record ('v', index, value);
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        record ('b', index, 0.0f);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        record ('e', index, 0.0f);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void applyHostChange (juce::AudioProcessorParameter& parameter, float value)
    {
        applying = true;
        parameter.setValueNotifyingHost (value);
        applying = false;
    }

    void record (char kind, int index, float value)
    {
        if (applying)
            return;
        const std::lock_guard<std::mutex> guard (lock);
        events.push_back ({ kind, index, value, juce::MessageManager::getInstance()->isThisTheMessageThread() });
    }

    std::vector<Event> take()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (events, {});
    }

    bool applying = false;
    std::mutex lock;
    std::vector<Event> events;
};

const char* const macroIds[] = { "Bleed", "Stress", "Fluid", "Spike" };

// The host's view: the last value it heard of each parameter index.
std::map<int, float> lastValues (const std::vector<RecordingWrapper::Event>& events)
{
    std::map<int, float> values;
    for (const auto& e : events)
        if (e.kind == 'v')
            values[e.index] = e.value;
    return values;
}

// Every event on the message thread, and each value inside its own begin ... end.
void expectWholeEditsOnTheMessageThread (const std::vector<RecordingWrapper::Event>& events)
{
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_TRUE (events[i].onMessageThread) << i;
        if (events[i].kind != 'v')
            continue;
        ASSERT_TRUE (i > 0 && i + 1 < events.size()) << i;
        EXPECT_EQ (events[i - 1].kind, 'b') << i;
        EXPECT_EQ (events[i - 1].index, events[i].index) << i;
        EXPECT_EQ (events[i + 1].kind, 'e') << i;
        EXPECT_EQ (events[i + 1].index, events[i].index) << i;
    }
}

// The announcements come from the processor's timer on the message thread, which a loaded
// machine (or wine) may run late: the tests wait for what they expect with a generous
// deadline, never for a fixed time.
constexpr int announcementDeadlineMs = 20000;

// Runs the message loop until the wrapper has heard each parameter index of `expected` with
// its value as the last one, or the deadline has passed; returns everything heard meanwhile.
std::vector<RecordingWrapper::Event> hearUntil (RecordingWrapper& wrapper, const std::map<int, float>& expected)
{
    std::vector<RecordingWrapper::Event> events;
    pumpMessagesUntil (
        [&]
        {
            for (const auto& e : wrapper.take())
                events.push_back (e);
            const auto heard = lastValues (events);
            for (const auto& [index, value] : expected)
                if (heard.count (index) == 0 || heard.at (index) != value)
                    return false;
            return true;
        },
        announcementDeadlineMs);
    return events;
}

// The macros whose values differ from `before` (by parameter index), with their values.
std::map<int, float> macrosAwayFrom (AudioPluginAudioProcessor& p, const std::map<int, float>& before)
{
    std::map<int, float> moved;
    for (const auto* id : macroIds)
    {
        const auto& macro = *p.apvts.getParameter (id);
        const int index = macro.getParameterIndex();
        if (before.count (index) == 0 || macro.getValue() != before.at (index))
            moved[index] = macro.getValue();
    }
    return moved;
}

std::map<int, float> macroDefaults (AudioPluginAudioProcessor& p)
{
    std::map<int, float> defaults;
    for (const auto* id : macroIds)
    {
        const auto& macro = *p.apvts.getParameter (id);
        defaults[macro.getParameterIndex()] = macro.getDefaultValue();
    }
    return defaults;
}

// Waits, with a listener of its own, until a fresh instance has announced the macros that its
// constructor mapped, so that a test's listener hears only what comes after.
void letTheFreshInstanceAnnounce (AudioPluginAudioProcessor& p)
{
    RecordingWrapper first;
    p.addListener (&first);
    const auto expected = macrosAwayFrom (p, macroDefaults (p));
    const auto heard = lastValues (hearUntil (first, expected));
    p.removeListener (&first);
    EXPECT_EQ (heard, expected) << "the fresh instance's own announcement";
}
} // namespace

TEST (MacroAnnouncement, PluginSideChangesReachTheHostAsWholeEditsFromTheMessageThread)
{
    struct Case
    {
        const char* name;
        std::function<void (TestProcessor&, RecordingWrapper&)> change;
    };
    const Case cases[] = {
        { "pad move inside a host change",
          [] (TestProcessor& p, RecordingWrapper& w) { w.applyHostChange (p.parameter ("MatterX"), 0.25f); } },
        { "Random inside a host change",
          [] (TestProcessor& p, RecordingWrapper& w) { w.applyHostChange (p.parameter ("Random"), 1.0f); } },
        { "note-on on an audio thread",
          [] (TestProcessor& p, RecordingWrapper& w)
          {
              w.applyHostChange (p.parameter ("Instability"), 1.0f); // so the note-on moves the macros
              std::thread ([&p] { p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) })); }).join();
          } },
        { "model change", [] (TestProcessor& p, RecordingWrapper&) { p->setModelIndex (2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestProcessor p;
        // Whatever the constructor mapped is announced before the test listens.
        letTheFreshInstanceAnnounce (*p);

        RecordingWrapper wrapper;
        p->addListener (&wrapper);

        std::map<juce::String, float> before;
        for (const auto* id : macroIds)
            before[id] = p.parameter (id).getValue();

        c.change (p, wrapper);

        // The write-back happened, and nobody has been told yet.
        bool anyMoved = false;
        for (const auto* id : macroIds)
            anyMoved = anyMoved || p.parameter (id).getValue() != before[id];
        ASSERT_TRUE (anyMoved);
        EXPECT_TRUE (wrapper.take().empty());

        // Blocks alone tell nobody either; the message loop does.
        p.block();
        EXPECT_TRUE (wrapper.take().empty());
        std::map<int, float> valuesBefore;
        for (const auto* id : macroIds)
            valuesBefore[p.parameter (id).getParameterIndex()] = before[id];
        const auto events = hearUntil (wrapper, macrosAwayFrom (*p, valuesBefore));

        expectWholeEditsOnTheMessageThread (events);
        const auto heard = lastValues (events);
        for (const auto* id : macroIds)
        {
            const int index = p.parameter (id).getParameterIndex();
            if (p.parameter (id).getValue() != before[id])
            {
                ASSERT_EQ (heard.count (index), 1u) << id;
                EXPECT_EQ (heard.at (index), p.parameter (id).getValue()) << id;
            }
            else
                EXPECT_EQ (heard.count (index), 0u) << id;
        }

        p->removeListener (&wrapper);
    }
}

// A fresh instance maps its macros in its constructor, before any wrapper listens: the first
// announcement tells the host their mapped values, so its view is the instance's.
TEST (MacroAnnouncement, AFreshInstanceAnnouncesItsMappedMacros)
{
    TestProcessor p;
    RecordingWrapper wrapper;
    p->addListener (&wrapper);
    const auto events = hearUntil (wrapper, macrosAwayFrom (*p, macroDefaults (*p)));

    expectWholeEditsOnTheMessageThread (events);
    const auto heard = lastValues (events);
    for (const auto* id : macroIds)
    {
        auto& macro = p.parameter (id);
        ASSERT_NE (macro.getValue(), macro.getDefaultValue()) << id;
        ASSERT_EQ (heard.count (macro.getParameterIndex()), 1u) << id;
        EXPECT_EQ (heard.at (macro.getParameterIndex()), macro.getValue()) << id;
    }
    p->removeListener (&wrapper);
}

// A macro that the host sets holds until the next pad move, note-on, randomisation, model
// change or state load: blocks without notes and the message loop leave it, and the host hears
// nothing that would move it.
TEST (MacroAnnouncement, AHostSetMacroHoldsUntilTheNextMapping)
{
    TestProcessor p;
    RecordingWrapper wrapper;
    p->addListener (&wrapper);
    // The fresh instance's own announcements, heard and set aside.
    const auto announced = lastValues (hearUntil (wrapper, macrosAwayFrom (*p, macroDefaults (*p))));
    ASSERT_EQ (announced, macrosAwayFrom (*p, macroDefaults (*p)));

    wrapper.applyHostChange (p.parameter ("Fluid"), 0.9f);
    for (int i = 0; i < 5; ++i)
    {
        p.block (midiOf ({ juce::MidiMessage::noteOff (1, 60) }));
        pumpMessages (20);
    }
    EXPECT_FLOAT_EQ (p.parameter ("Fluid").getValue(), 0.9f);
    EXPECT_TRUE (wrapper.take().empty());

    // The next note-on maps again, and the host hears the new value.
    p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }));
    const auto fluid = p.parameter ("Fluid").getValue();
    EXPECT_NE (fluid, 0.9f);
    const auto heard = lastValues (hearUntil (wrapper, { { p.parameter ("Fluid").getParameterIndex(), fluid } }));
    ASSERT_EQ (heard.count (p.parameter ("Fluid").getParameterIndex()), 1u);
    EXPECT_EQ (heard.at (p.parameter ("Fluid").getParameterIndex()), fluid);
    p->removeListener (&wrapper);
}

// The runtime reports our own writes back once its engine has taken them in. A report of an
// earlier write-back drained after a newer write-back must not become the macro's value: the
// host would hear the older value and a VST3 host would send it back to the processor with
// its next block, where it stays (after a state load: the previous state's macros). With the
// synthesiser's own patch, which reports its parameters' changes.
TEST (MacroAnnouncement, AReportOfAnEarlierWriteBackDoesNotReplaceTheNewerOne)
{
    AudioPluginAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    const auto blocks = [&p] (int n)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        for (int b = 0; b < n; ++b)
            p.processBlock (buffer, midi);
    };
    const auto macro = [&p] (const char* id) -> juce::RangedAudioParameter& { return *p.apvts.getParameter (id); };
    blocks (20);
    letTheFreshInstanceAnnounce (p);
    RecordingWrapper wrapper;
    p.addListener (&wrapper);

    macro ("MatterX").setValueNotifyingHost (0.2f);
    std::map<juce::String, float> earlier;
    for (const auto* id : macroIds)
        earlier[id] = macro (id).getValue();
    // 20 blocks of 64 at 48 kHz: longer than the runtime's report interval, so the engine has
    // reported the write-back, and nothing has drained the reports.
    blocks (20);

    macro ("MatterX").setValueNotifyingHost (0.8f);
    std::map<juce::String, float> mapped;
    bool anyMoved = false;
    for (const auto* id : macroIds)
    {
        mapped[id] = macro (id).getValue();
        anyMoved = anyMoved || mapped[id] != earlier[id];
    }
    ASSERT_TRUE (anyMoved);

    p.handleAsyncUpdate(); // drains the reports of the earlier write-back
    for (const auto* id : macroIds)
        EXPECT_EQ (macro (id).getValue(), mapped[id]) << id;

    // The engine reports the newer write-back too, and the message thread drains that.
    blocks (20);
    p.handleAsyncUpdate();
    const auto heard = lastValues (wrapper.take());
    for (const auto* id : macroIds)
    {
        EXPECT_EQ (macro (id).getValue(), mapped[id]) << id;
        const int index = macro (id).getParameterIndex();
        if (heard.count (index) == 1)
        {
            EXPECT_EQ (heard.at (index), mapped[id]) << id;
        }
    }
    p.removeListener (&wrapper);
}

namespace
{
// Runs the processor's message-thread work once on a thread of the plug-in's own, as JUCE's
// VST3 wrapper on Linux runs the plug-in's message loop until the host attaches its run loop.
void messageWorkOnThePluginsOwnThread (AudioPluginAudioProcessor& p)
{
    struct Work final : juce::Thread
    {
        explicit Work (AudioPluginAudioProcessor& processorToDrain)
            : juce::Thread ("plug-in message loop")
            , processor (processorToDrain)
        {
        }
        void run() override { processor.handleAsyncUpdate(); }
        AudioPluginAudioProcessor& processor;
    } work (p);
    work.startThread();
    work.stopThread (5000);
}

// The value each macro has, by parameter index.
std::map<int, float> macroValues (TestProcessor& p)
{
    std::map<int, float> values;
    for (const auto* id : macroIds)
        values[p.parameter (id).getParameterIndex()] = p.parameter (id).getValue();
    return values;
}

// Every event a plain value change made off the message thread.
void expectValuesOffTheMessageThread (const std::vector<RecordingWrapper::Event>& events)
{
    for (const auto& e : events)
    {
        EXPECT_EQ (e.kind, 'v');
        EXPECT_FALSE (e.onMessageThread);
    }
}
} // namespace

// A VST3 host takes edits on its own UI thread only. While the plug-in's message loop runs on
// a thread of its own, the macros that the plug-in changes reach the wrapper from the audio
// thread, at the end of the block after the change, as plain value changes (JUCE's wrapper
// hands them to the host as that process call's output parameter changes), and the message
// loop tells nothing. A value the host sets (an older one given back among them) is its own
// and is not told back; a state load tells every macro again.
TEST (MacroAnnouncement, UnderVst3WithThePluginsOwnMessageLoopTheAudioThreadTellsTheHost)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    TestProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    RecordingWrapper wrapper;
    p->addListener (&wrapper);
    messageWorkOnThePluginsOwnThread (*p);
    const auto onAudioThread = [&p] (juce::MidiBuffer midi = {})
    { std::thread ([&p, &midi] { p.block (midi); }).join(); };

    // The constructor's mapping, told with the first block.
    EXPECT_TRUE (wrapper.take().empty());
    onAudioThread();
    auto events = wrapper.take();
    expectValuesOffTheMessageThread (events);
    EXPECT_EQ (lastValues (events), macroValues (p));
    const auto constructed = macroValues (p);

    // A note-on with jitter moves the macros: told at the end of its block, and only then.
    wrapper.applyHostChange (p.parameter ("Instability"), 1.0f);
    onAudioThread (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }));
    ASSERT_NE (macroValues (p), constructed);
    events = wrapper.take();
    expectValuesOffTheMessageThread (events);
    EXPECT_EQ (lastValues (events), macroValues (p));
    messageWorkOnThePluginsOwnThread (*p);
    onAudioThread();
    EXPECT_TRUE (wrapper.take().empty());

    // The host gives an older value back: it holds, and nothing is told.
    auto& fluid = p.parameter ("Fluid");
    wrapper.applyHostChange (fluid, constructed.at (fluid.getParameterIndex()));
    for (int i = 0; i < 3; ++i)
    {
        onAudioThread();
        messageWorkOnThePluginsOwnThread (*p);
    }
    EXPECT_EQ (fluid.getValue(), constructed.at (fluid.getParameterIndex()));
    EXPECT_TRUE (wrapper.take().empty());

    // A state load: every macro told again with the next block.
    ASSERT_TRUE (p->loadStateFromTree (p->createStateTree()));
    wrapper.take();
    onAudioThread();
    events = wrapper.take();
    expectValuesOffTheMessageThread (events);
    EXPECT_EQ (lastValues (events), macroValues (p));
    p->removeListener (&wrapper);
}
