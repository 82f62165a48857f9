#include "editor/PluginEditor.h"
#include "processor/PresetFiles.h"
#include "processor/support/ProcessorFixture.h"
#include "visualiser/ShaderSet.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{
struct CountingNoteOnListener final : AudioPluginAudioProcessor::NoteOnListener
{
    void handleNoteOn (const juce::MidiMessage& message) override { notes.push_back (message); }
    std::vector<juce::MidiMessage> notes;
};

struct RecordingMessageListener final : AudioPluginAudioProcessor::MessageListener
{
    void handleMessage (const Runtime::MessageEvent& event) override { events.push_back (event); }
    std::vector<Runtime::MessageEvent> events;
};
} // namespace

TEST (ProcessorIdentity, AnswersToTheHost)
{
    TestProcessor p;
    EXPECT_EQ (p->getName(), "VELTRO");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "VELTRO"); // a program without a name fails strict validators
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getBusCount (true), 0);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);

    // Hosts get the plug-in's own window, at its fixed size. Its folders (presets, settings and
    // the visualiser's scene, which closing the window writes) are temporary ones.
    {
        const auto folders = juce::File::createTempFile ("veltro-editor-folders");
        EXPECT_TRUE (folders.createDirectory());
        setDocumentsFolder (folders.getChildFile ("documents"));
        setDataFolderBases (folders.getChildFile ("user"), folders.getChildFile ("shared"));
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
            EXPECT_NE (dynamic_cast<AudioPluginAudioProcessorEditor*> (editor.get()), nullptr);
            EXPECT_EQ (editor->getWidth(), 768);
            EXPECT_EQ (editor->getHeight(), 624);
        }
        EXPECT_TRUE (folders.getChildFile ("documents/Quillharbor/ZivekPerc/settings.xml").existsAsFile());
        setDocumentsFolder ({});
        setDataFolderBases ({}, {});
        folders.deleteRecursively();
    }

    const std::pair<juce::AudioChannelSet, bool> layouts[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::disabled(), false },
    };
    for (const auto& [set, supported] : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), supported) << set.getDescription();
    }
}

TEST (ProcessorCore, FreshInstanceHoldsModelSevenRandomBiasesAndOneUndoStep)
{
    TestProcessor p;
    EXPECT_EQ (p->getModelIndex(), 7);
    EXPECT_EQ (p->mappingPresets[p->getModelIndex()]->name, "Quixilium");

    const auto biases = p->getBiases();
    ASSERT_EQ (biases.size(), 186);
    int nonZero = 0;
    for (float b : biases)
    {
        EXPECT_GE (b, -0.5f);
        EXPECT_LE (b, 0.5f);
        nonZero += b != 0.0f ? 1 : 0;
    }
    EXPECT_GT (nonZero, 150);

    // One transaction: the constructor's randomisation.
    auto& undo = p->getUndoManager();
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1);
    ASSERT_TRUE (undo.undo());
    EXPECT_FALSE (undo.canUndo());
    for (float b : p->getBiases())
        EXPECT_EQ (b, 0.0f);

    // Two mappings were made (model selection, randomisation); the first block takes in the
    // latest one's list only.
    TestProcessor fresh;
    fresh.block();
    const auto lists = fresh.patch->listsInBlock (0);
    ASSERT_EQ (lists.size(), 1u);
    const auto out = fresh->getOutputValues();
    for (const auto& l : lists)
    {
        EXPECT_EQ (l.tag, allParamsTag);
        EXPECT_EQ (l.items.size(), 186u);
    }
    for (int i = 0; i < 186; ++i)
        EXPECT_EQ (lists[0].items[static_cast<size_t> (i)], static_cast<double> (out[i]));

    // Every override starts off: the macros hold their slots, not their defaults.
    EXPECT_FLOAT_EQ (fresh.parameter ("Bleed").getValue(), out[182]);
    EXPECT_FLOAT_EQ (fresh.parameter ("Stress").getValue(), out[183]);
    EXPECT_FLOAT_EQ (fresh.parameter ("Fluid").getValue(), out[184]);
    EXPECT_FLOAT_EQ (fresh.parameter ("Spike").getValue(), out[185]);
}

// The check that keeps a block with a sample that is not a finite number from the host: one
// such sample anywhere, in the runs of eight or in the remainder, of either sign, is found;
// finite blocks of any length pass, the largest and smallest magnitudes included.
TEST (ProcessorCore, AllFiniteFindsOneSampleThatIsNotFiniteAnywhere)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const int length : { 0, 1, 7, 8, 9, 61, 64, 512 })
    {
        SCOPED_TRACE (testing::Message() << "length " << length);
        std::vector<float> samples (static_cast<size_t> (length));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = i % 3 == 0 ? std::numeric_limits<float>::max() * (i % 2 == 0 ? 1.0f : -1.0f)
                                    : (i % 3 == 1 ? std::numeric_limits<float>::denorm_min() : 0.5f);
        EXPECT_TRUE (allFinite (samples.data(), length));

        for (const float value : bad)
            for (int at = 0; at < length; ++at)
            {
                auto poisoned = samples;
                poisoned[static_cast<size_t> (at)] = value;
                ASSERT_FALSE (allFinite (poisoned.data(), length)) << value << " at " << at;
            }
    }
}

TEST (ProcessorCore, EmptyBlockStoresZeroLevelAndLevelIsTheRmsOfChannelZero)
{
    TestProcessor p;
    p.patch->outputValue = 0.5;
    p.block ({}, 64); // the latency's silence, then the first rendered sample
    p.block ({}, 64);
    EXPECT_FLOAT_EQ (p->rmsLevel.load(), 0.5f);

    p.block ({}, 0);
    EXPECT_EQ (p->rmsLevel.load(), 0.0f);
}

TEST (ProcessorCore, OutputIsWrittenIntoSilence)
{
    // The test patch adds its input to its output: left-over samples in the host's buffer
    // would show, in the latency's silence as in the rendered samples after it.
    TestProcessor p;
    p.patch->outputValue = 0.25;
    juce::AudioBuffer<float> buffer (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.75f, 64);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (c, i), i < InternalBlocks::latency ? 0.0f : 0.25f) << i;
}

TEST (ProcessorCore, MonoLayoutRunsOneChannel)
{
    TestProcessor p;
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p->setBusesLayout (mono));
    p->prepareToPlay (48000.0, 64);
    p.patch->outputValue = 0.5;

    p.block ({}, 64, 1);
    const auto buffer = p.block ({}, 64, 1);
    EXPECT_EQ (buffer.getSample (0, 63), 0.5f);
    EXPECT_FLOAT_EQ (p->rmsLevel.load(), 0.5f);
}

TEST (ProcessorCore, ThreeNoteOnsInOneBlockGiveThreeMappingsTakenInByThatBlock)
{
    TestProcessor p;
    CountingNoteOnListener listener;
    p->addNoteOnListener (&listener);
    p.block();
    p.block();
    const auto blockStart = p->getCoreObject()->getCurrentTime();
    ASSERT_GT (blockStart, 0.0);

    p.parameter ("Instability").setValueNotifyingHost (1.0f);
    const auto jitterBefore = p->getJitter();
    p.block (midiOf ({ juce::MidiMessage::noteOn (1, 60, 0.5f), juce::MidiMessage::noteOn (2, 64, 0.5f),
                       juce::MidiMessage::noteOn (16, 67, 0.5f) }));

    // Each note's mapping goes to the patch at the note's time just ahead of it, and again
    // right after it.
    const auto lists = p.patch->listsInBlock (2);
    ASSERT_EQ (lists.size(), 6u);
    EXPECT_NE (lists[0].items, lists[2].items); // a fresh jitter for each note
    EXPECT_NE (lists[2].items, lists[4].items);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (lists[2 * i + 1].items, lists[2 * i].items);
    EXPECT_NE (p->getJitter(), jitterBefore);
    ASSERT_EQ (listener.notes.size(), 3u);
    EXPECT_EQ (listener.notes[1].getNoteNumber(), 64);
    EXPECT_EQ (listener.notes[2].getTimeStamp(), 2.0); // its sample position in the block

    // The MIDI reaches the patch at its own sample (midiOf places them at 0, 1 and 2), in the
    // buffer's order, each between its two lists.
    ASSERT_EQ (p.patch->midi.size(), 3u);
    const uint8_t notes[] = { 60, 64, 67 };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& note = p.patch->midi[i];
        EXPECT_EQ (note.time, blockStart + static_cast<double> (i) * (1000.0 / 48000.0));
        EXPECT_EQ (note.block, 2u);
        EXPECT_EQ (note.data[1], notes[i]);
        EXPECT_EQ (lists[2 * i].time, note.time);
        EXPECT_LT (lists[2 * i].arrival, note.arrival);
        EXPECT_GT (lists[2 * i + 1].arrival, note.arrival);
    }

    p->removeNoteOnListener (&listener);
    p.block (midiOf ({ juce::MidiMessage::noteOn (1, 61, 0.5f) }));
    EXPECT_EQ (listener.notes.size(), 3u);
}

TEST (ProcessorCore, NoteOnWithVelocityZeroIsOnlyMidi)
{
    TestProcessor p;
    CountingNoteOnListener listener;
    p->addNoteOnListener (&listener);
    p.parameter ("Instability").setValueNotifyingHost (1.0f);
    p.block();
    const auto jitter = p->getJitter();

    const juce::uint8 zeroVelocity[] = { 0x93, 60, 0 };
    p.block (midiOf ({ juce::MidiMessage (zeroVelocity, 3) }));

    EXPECT_TRUE (p.patch->listsInBlock (1).empty());
    EXPECT_TRUE (listener.notes.empty());
    EXPECT_EQ (p->getJitter(), jitter);
    ASSERT_EQ (p.patch->midi.size(), 1u);
    EXPECT_EQ (p.patch->midi[0].data[0], 0x93);
    p->removeNoteOnListener (&listener);
}

TEST (ProcessorCore, MidiMessagesKeepUpToThreeBytes)
{
    TestProcessor p;
    const juce::uint8 programChange[] = { 0xC0, 5 };
    const juce::uint8 clock[] = { 0xF8 };
    const juce::uint8 sysex[] = { 0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7 };
    p.block (
        midiOf ({ juce::MidiMessage (programChange, 2), juce::MidiMessage (clock, 1), juce::MidiMessage (sysex, 6) }));

    ASSERT_EQ (p.patch->midi.size(), 3u);
    EXPECT_EQ (p.patch->midi[0].length, 2);
    EXPECT_EQ (p.patch->midi[0].data, (std::array<uint8_t, 3>{ 0xC0, 5, 0 }));
    EXPECT_EQ (p.patch->midi[1].length, 1);
    EXPECT_EQ (p.patch->midi[1].data, (std::array<uint8_t, 3>{ 0xF8, 0, 0 }));
    EXPECT_EQ (p.patch->midi[2].length, 3);
    EXPECT_EQ (p.patch->midi[2].data, (std::array<uint8_t, 3>{ 0xF0, 0x7D, 0x01 }));
}

TEST (ProcessorCore, PatchMessagesReachMessageListenersOnTheMessageThread)
{
    TestProcessor p;
    RecordingMessageListener listener;
    p->addMessageListener (&listener);
    p.patch->reportEveryBlock = true;

    p.block();
    p.block();
    EXPECT_TRUE (listener.events.empty()); // nothing is delivered on the audio thread

    p->handleAsyncUpdate();
    ASSERT_EQ (listener.events.size(), 2u);
    EXPECT_EQ (listener.events[0].tag, Runtime::tagHash ("hfRms"));
    EXPECT_EQ (listener.events[0].numberValue, 0.5);

    // The drain timer picks queued events up on its own.
    p.block();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return listener.events.size() >= 3; }, 20000)) << "no drain in 20 s";
    EXPECT_EQ (listener.events.size(), 3u);
    p->removeMessageListener (&listener);
}

// The real patch takes the mapping in: it reports group 18 of every list it unpacks as the
// list "listout" of "message_obj-1440".
TEST (ProcessorCore, TheSynthesiserPatchReceivesTheMappedList)
{
    AudioPluginAudioProcessor p;
    RecordingMessageListener listener;
    p.addMessageListener (&listener);
    p.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    p.handleAsyncUpdate();

    const auto listout = Runtime::tagHash ("listout");
    const auto objectId = Runtime::tagHash ("message_obj-1440");
    const Runtime::MessageEvent* last = nullptr;
    for (const auto& e : listener.events)
        if (e.tag == listout && e.objectId == objectId && e.list != nullptr)
            last = &e;

    ASSERT_NE (last, nullptr);
    const auto out = p.getOutputValues();
    ASSERT_EQ (last->list->length, 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ ((*last->list)[static_cast<uint64_t> (i)], static_cast<double> (out[156 + i])) << i;
    p.removeMessageListener (&listener);
}
