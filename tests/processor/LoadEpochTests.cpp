// A state load starts a new epoch: what was asked or told before it changes nothing after it.
// A host's echo of a macro value told before the load, a Random press made before it, and a
// randomisation step of the state before it; a save made while a load runs sees one state.

#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// The plug-in's state with the given pad and every macro override on, so that no mapping
// moves a macro: the macros are the state's own values.
juce::MemoryBlock stateWith (float matterX, float stress)
{
    TestProcessor source;
    source->stressOverride = true;
    source->spikeOverride = true;
    source->bleedOverride = true;
    source.parameter ("MatterX").setValueNotifyingHost (matterX);
    source.parameter ("Stress").setValueNotifyingHost (stress);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    return state;
}

void load (TestProcessor& p, const juce::MemoryBlock& state)
{
    p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_TRUE (p->wasLastStateTaken());
}

// Stands in for a host's side of the parameters: keeps the last value the plug-in told it of
// each parameter, to give back later as a host does.
struct TellingKept final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index == watched)
            last.store (value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    int watched = -1;
    std::atomic<float> last{ -1.0f };
};

// The plug-in's state with every macro override on and one parameter set.
juce::MemoryBlock stateWithOne (const char* id, float normalised)
{
    TestProcessor source;
    source->stressOverride = true;
    source->spikeOverride = true;
    source->bleedOverride = true;
    source.parameter (id).setValueNotifyingHost (normalised);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    return state;
}
} // namespace

// A value told to the host in one epoch and given back by the host after a load changes
// nothing, for a macro and for every other kind of parameter (a load's own values go to a
// VST3 host with the next block, and its controller writes them back whenever the host hands
// them over); the host is then told the loaded value again. A value the host writes that it
// was never told, the echo of the loaded state's own value, and a second write of the refused
// value (the host's own, not an echo) are taken as ever.
class EchoAfterLoad : public ::testing::TestWithParam<const char*>
{
};

TEST_P (EchoAfterLoad, AHostsEchoOfAValueToldBeforeALoadChangesNothingAfterIt)
{
    const auto first = stateWithOne (GetParam(), 0.2f);
    const auto second = stateWithOne (GetParam(), 0.7f);

    TestProcessor p;
    auto& parameter = p.parameter (GetParam());
    TellingKept host;
    host.watched = parameter.getParameterIndex();
    p->addListener (&host);

    load (p, first);
    p->handleAsyncUpdate(); // the message thread tells the host the loaded macros
    const float toldBefore = host.last.load();
    ASSERT_EQ (toldBefore, parameter.getValue());

    load (p, second);
    const float loaded = parameter.getValue();
    ASSERT_NE (loaded, toldBefore);

    parameter.setValueNotifyingHost (toldBefore); // the echo, after the load
    EXPECT_EQ (parameter.getValue(), loaded);
    p->handleAsyncUpdate();
    p.block();
    p->handleAsyncUpdate();
    EXPECT_EQ (parameter.getValue(), loaded);
    // The host is told the loaded value again, so its view follows.
    EXPECT_EQ (host.last.load(), loaded);

    parameter.setValueNotifyingHost (loaded); // the loaded value given back
    EXPECT_EQ (parameter.getValue(), loaded);
    parameter.setValueNotifyingHost (toldBefore); // the same value again: the host's own
    EXPECT_EQ (parameter.getValue(), toldBefore);
    parameter.setValueNotifyingHost (0.5f); // a value of the host's own
    EXPECT_EQ (parameter.getValue(), 0.5f);

    // Loading the first state again makes its value this epoch's own.
    load (p, first);
    EXPECT_EQ (parameter.getValue(), toldBefore);
    parameter.setValueNotifyingHost (0.5f);
    parameter.setValueNotifyingHost (toldBefore);
    EXPECT_EQ (parameter.getValue(), toldBefore);
    p->removeListener (&host);
}

// The refused echo's value still reaches the parameter's listeners, the parameter state among
// them: before the message thread tells the host the parameter's value again, a save holds
// the value the parameter holds, and a load of a state with the echoed value sets it.
TEST_P (EchoAfterLoad, ARefusedEchoLeavesNoTraceInTheParameterState)
{
    const auto first = stateWithOne (GetParam(), 0.2f);
    const auto second = stateWithOne (GetParam(), 0.7f);

    TestProcessor p;
    auto& parameter = p.parameter (GetParam());
    load (p, first);
    const float toldBefore = parameter.getValue();
    load (p, second);
    const float loaded = parameter.getValue();
    ASSERT_NE (loaded, toldBefore);

    parameter.setValueNotifyingHost (toldBefore); // the echo, refused
    ASSERT_EQ (parameter.getValue(), loaded);
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    EXPECT_EQ (saved, second);

    load (p, first);
    EXPECT_EQ (parameter.getValue(), toldBefore);
}

INSTANTIATE_TEST_SUITE_P (Parameters, EchoAfterLoad,
                          ::testing::Values ("Stress", "Fluid", "Bend", "MatterX", "MatterY", "Instability"));

// A Random press that host automation made off the message thread before a load is not
// carried out after it; one made after the load is.
TEST (LoadEpochThreads, ARandomPressMadeBeforeALoadIsNotCarriedOutAfterIt)
{
    const auto state = stateWith (0.3f, 0.4f);
    TestProcessor reference;
    load (reference, state);
    const auto loadedBiases = reference->getBiases();

    TestProcessor p;
    std::thread (
        [&]
        {
            p.parameter ("Random").setValueNotifyingHost (1.0f);
            p.parameter ("Random").setValueNotifyingHost (0.0f);
        })
        .join();
    load (p, state);
    p->handleAsyncUpdate();
    EXPECT_EQ (p->getBiases(), loadedBiases);

    std::thread (
        [&]
        {
            p.parameter ("Random").setValueNotifyingHost (1.0f);
            p.parameter ("Random").setValueNotifyingHost (0.0f);
        })
        .join();
    p->handleAsyncUpdate();
    EXPECT_NE (p->getBiases(), loadedBiases);
}

// A randomisation step of the state before a load is refused after it, undone or redone
// (whichever comes first: a refused one drops the history), and the loaded biases stay.
class StepOfAnEarlierEpoch : public ::testing::TestWithParam<bool>
{
};

TEST_P (StepOfAnEarlierEpoch, IsRefused)
{
    const bool undoFirst = GetParam();
    const auto state = stateWith (0.3f, 0.4f);
    TestProcessor p;
    p->randomize();
    p->randomize();
    auto& undo = p->getUndoManager();
    ASSERT_TRUE (undo.undo()); // one step to redo, one to undo

    // A load on another thread leaves the history to the message thread for a moment.
    std::thread ([&] { load (p, state); }).join();
    const auto loadedBiases = p->getBiases();
    if (undoFirst)
        undo.undo();
    else
        undo.redo();
    EXPECT_EQ (p->getBiases(), loadedBiases);
    undo.undo();
    undo.redo();
    EXPECT_EQ (p->getBiases(), loadedBiases);
}

INSTANTIATE_TEST_SUITE_P (UndoOrRedo, StepOfAnEarlierEpoch, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& param)
                          { return param.param ? std::string ("UndoFirst") : std::string ("RedoFirst"); });

// Saves on another thread while loads of two states run: every save is one of the two
// states, byte for byte. Bounded by iteration counts.
TEST (LoadEpochThreads, ASaveWhileALoadRunsIsOneWholeState)
{
    const juce::MemoryBlock states[] = { stateWith (0.2f, 0.25f), stateWith (0.7f, 0.75f) };
    TestProcessor p;
    load (p, states[0]);

    std::atomic<bool> done{ false };
    std::atomic<int> saves{ 0 }, wrong{ 0 };
    std::thread saver (
        [&]
        {
            while (!done.load() || saves.load() < 50)
            {
                juce::MemoryBlock saved;
                p->getStateInformation (saved);
                if (saved != states[0] && saved != states[1])
                    wrong.fetch_add (1);
                saves.fetch_add (1);
            }
        });
    for (int i = 0; i < 200; ++i)
        p->setStateInformation (states[i % 2].getData(), static_cast<int> (states[i % 2].getSize()));
    done = true;
    saver.join();
    EXPECT_EQ (wrong.load(), 0) << "of " << saves.load() << " saves";
}

// The last note's jitter belongs to the epoch of its note: a state loaded after it maps as it
// does in a fresh instance, whatever Instability the note played with.
TEST (LoadEpochThreads, ALoadMapsWithoutTheJitterOfANoteBeforeIt)
{
    TestProcessor source;
    source.parameter ("MatterX").setValueNotifyingHost (0.6f);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    TestProcessor reference;
    load (reference, state);

    TestProcessor p;
    p.parameter ("Instability").setValueNotifyingHost (1.0f);
    p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.8f) }));
    ASSERT_NE (p->getJitter(), reference->getJitter());
    load (p, state);
    EXPECT_EQ (p->getOutputValues(), reference->getOutputValues());
    for (const auto* id : { "Bleed", "Stress", "Fluid", "Spike" })
        EXPECT_EQ (p.parameter (id).getValue(), reference.parameter (id).getValue()) << id;
}

// A note that the audio thread plays while a load runs, or that drew its jitter before the load
// began, maps nothing after it: once the audio thread has stopped, a state with Instability 0
// loaded over one with Instability 1 holds no jitter and its own mapping. Bounded by
// iteration counts.
TEST (LoadEpochThreads, ANoteDuringALoadMapsNothingAfterIt)
{
    TestProcessor source;
    source.parameter ("MatterX").setValueNotifyingHost (0.6f);
    juce::MemoryBlock calm, unstable;
    source->getStateInformation (calm);
    source.parameter ("Instability").setValueNotifyingHost (1.0f);
    source.parameter ("MatterX").setValueNotifyingHost (0.2f);
    source->getStateInformation (unstable);
    TestProcessor reference;
    load (reference, calm);
    const auto expected = reference->getOutputValues();

    TestProcessor p;
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE (round);
        load (p, unstable);
        std::atomic<bool> done{ false };
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (2, 64);
                for (int note = 40; !done.load(); note = note < 80 ? note + 1 : 40)
                {
                    juce::MidiBuffer midi;
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.7f), 0);
                    buffer.clear();
                    p->processBlock (buffer, midi);
                }
            });
        load (p, calm);
        done = true;
        audio.join();
        for (float value : p->getJitter())
            ASSERT_EQ (value, 0.0f);
        ASSERT_EQ (p->getOutputValues(), expected);
    }
}
