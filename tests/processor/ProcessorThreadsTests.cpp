#include "processor/support/ProcessorFixture.h"
#include "support/HeapUsage.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
struct ShakingListener final : AudioPluginAudioProcessor::NoteOnListener
{
    void handleNoteOn (const juce::MidiMessage&) override { calls.fetch_add (1); }
    std::atomic<int> calls{ 0 };
};

// A host's audio thread: blocks of 64 samples, each with a note-on at `offset` (notes 40 to 80
// in turn), until `done`; `blocks` counts them when given.
std::thread playNoteOnsUntil (juce::AudioProcessor& processor, const std::atomic<bool>& done, int offset,
                              std::atomic<int>* blocks = nullptr)
{
    return std::thread (
        [&processor, &done, offset, blocks]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            for (int note = 40; !done.load(); note = note < 80 ? note + 1 : 40)
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.7f), offset);
                buffer.clear();
                processor.processBlock (buffer, midi);
                if (blocks != nullptr)
                    blocks->fetch_add (1);
            }
        });
}
} // namespace

// Note-ons and host automation (MatterX, Random) on an audio thread against pad moves,
// randomisation, undo, model changes and listener changes on the message thread. Bounded by
// iteration counts.
TEST (ProcessorThreads, NoteOnsAgainstMessageThreadEditing)
{
    TestProcessor p;
    p.parameter ("Instability").setValueNotifyingHost (1.0f);
    p->prepareToPlay (48000.0, 64);

    std::atomic<bool> done{ false };
    std::atomic<int> blocks{ 0 };
    ShakingListener listener;

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            auto& automatedX = p.parameter ("MatterX");
            auto& automatedRandom = p.parameter ("Random");
            int note = 40;
            for (int b = 0; !done.load(); ++b)
            {
                if (b % 3 == 0)
                    automatedX.setValueNotifyingHost (static_cast<float> (b % 11) / 10.0f);
                if (b % 7 == 0)
                {
                    automatedRandom.setValueNotifyingHost (1.0f);
                    automatedRandom.setValueNotifyingHost (0.0f);
                }
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.7f), 3);
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 20);
                note = note < 80 ? note + 1 : 40;
                buffer.clear();
                p->processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });

    // The audio thread is running before the editing starts.
    EXPECT_TRUE (waitUntil ([&] { return blocks.load() >= 5; })) << "the audio thread played no blocks";

    auto& undo = p->getUndoManager();
    for (int i = 0; i < 150; ++i)
    {
        p.parameter ("MatterX").setValueNotifyingHost (static_cast<float> (i % 10) / 10.0f);
        p.parameter ("MatterY").setValueNotifyingHost (static_cast<float> (i % 7) / 7.0f);
        p->randomize();
        if (i % 3 == 0)
            undo.undo();
        if (i % 5 == 0)
            undo.redo();
        if (i % 25 == 0)
            p->setModelIndex (i % 16);
        if (i % 10 == 0)
            p->addNoteOnListener (&listener);
        if (i % 10 == 5)
            p->removeNoteOnListener (&listener);
        (void) p->getOutputValues();
        p->handleAsyncUpdate();
    }

    const int blocksWhileEditing = blocks.load();
    EXPECT_TRUE (waitUntil ([&] { return blocks.load() >= blocksWhileEditing + 5; }))
        << "the audio thread stopped playing";
    done = true;
    audio.join();
    p->removeNoteOnListener (&listener);

    for (float v : p->getOutputValues())
    {
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 1.0f);
    }
    for (float b : p->getBiases())
    {
        EXPECT_GE (b, -0.5f);
        EXPECT_LE (b, 0.5f);
    }
}

// A host that restores states on a thread of its own while the message thread randomises,
// undoes and redoes and an audio thread plays note-ons. The undo history stays the message
// thread's: a load elsewhere leaves its clearing to it, and a step of an earlier state is never
// applied. Bounded by iteration counts.
TEST (ProcessorThreads, StateLoadsAgainstRandomiseUndoAndNoteOns)
{
    TestProcessor source;
    source.parameter ("MatterX").setValueNotifyingHost (0.3f);
    source.parameter ("Random").setValueNotifyingHost (1.0f); // saved while held
    juce::MemoryBlock states[2];
    source->getStateInformation (states[0]);
    source.parameter ("MatterX").setValueNotifyingHost (0.7f);
    source->setModelIndex (4);
    source->getStateInformation (states[1]);
    const auto savedBiases = source->getBiases();

    TestProcessor p;
    p.parameter ("Instability").setValueNotifyingHost (1.0f);

    std::atomic<bool> done{ false };
    std::atomic<int> blocks{ 0 }, loads{ 0 };

    std::thread audio = playNoteOnsUntil (*p, done, 3, &blocks);

    std::thread loader (
        [&]
        {
            for (int i = 0; i < 60; ++i)
            {
                const auto& state = states[i % 2];
                p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                loads.fetch_add (1);
            }
        });

    auto& undo = p->getUndoManager();
    for (int i = 0; loads.load() < 60 || i < 100; ++i)
    {
        p->randomize();
        if (i % 3 == 0)
            undo.undo();
        if (i % 5 == 0)
            undo.redo();
        p->handleAsyncUpdate();
        (void) p->getOutputValues();
    }
    loader.join();

    // One more load on a host thread, after the message thread's last randomisation: once the
    // message thread has had its turn, nothing from before the load is left to undo, and the
    // biases are the saved ones (Random, saved while held, did not randomise them again).
    std::thread ([&] { p->setStateInformation (states[1].getData(), static_cast<int> (states[1].getSize())); }).join();
    p->handleAsyncUpdate();
    EXPECT_FALSE (undo.canUndo());
    EXPECT_FALSE (undo.undo());
    EXPECT_EQ (p->getBiases(), savedBiases);
    EXPECT_EQ (p.parameter ("Random").getValue(), 0.0f);

    done = true;
    audio.join();
    for (float b : p->getBiases())
    {
        EXPECT_GE (b, -0.5f);
        EXPECT_LE (b, 0.5f);
    }
}

// A state loaded while an audio thread plays note-ons (Instability 0: the notes add no jitter)
// ends with the mapping of its own pad, model and biases, whatever the note-ons mapped from
// the state before it, once the audio thread has stopped and before the message thread has
// run: no note-on's mapping of the previous pad is published after the load's. Bounded by
// iteration counts.
TEST (ProcessorThreads, AStateLoadAgainstNoteOnsEndsWithItsOwnMapping)
{
    TestProcessor source;
    source.parameter ("MatterX").setValueNotifyingHost (0.2f);
    source.parameter ("MatterY").setValueNotifyingHost (0.3f);
    juce::MemoryBlock states[2];
    source->getStateInformation (states[0]);
    source.parameter ("MatterX").setValueNotifyingHost (0.8f);
    source.parameter ("MatterY").setValueNotifyingHost (0.7f);
    source->setModelIndex (4);
    source->getStateInformation (states[1]);

    // The same state loaded with nothing else going on.
    TestProcessor reference;
    reference->setStateInformation (states[1].getData(), static_cast<int> (states[1].getSize()));
    const auto expected = reference->getOutputValues();

    TestProcessor p;
    for (int i = 0; i < 400; ++i)
    {
        SCOPED_TRACE ("load " + std::to_string (i));
        p->setStateInformation (states[0].getData(), static_cast<int> (states[0].getSize()));

        std::atomic<bool> done{ false };
        std::thread audio = playNoteOnsUntil (*p, done, 0);
        p->setStateInformation (states[1].getData(), static_cast<int> (states[1].getSize()));
        done = true;
        audio.join();

        ASSERT_EQ (p->getOutputValues(), expected);
        for (const auto* id : { "Bleed", "Stress", "Fluid", "Spike" })
            ASSERT_EQ (p.parameter (id).getValue(), reference.parameter (id).getValue()) << id;
    }
}

namespace
{
// Stands in for JUCE's VST3 wrapper and its host: what the processor tells off the message
// thread is kept, as the wrapper keeps it for the process call's output parameter changes;
// giveBack hands the kept values to the processor as the host's own changes, as JUCE's host
// does when it passes the output changes on to the plug-in's controller (a value that arrives
// after a newer one was kept is a stale echo).
struct Vst3HostStandIn final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (!giving.load() && index >= 0 && index < static_cast<int> (kept.size()))
            kept[static_cast<size_t> (index)].store (value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void giveBack (TestProcessor& p, const std::vector<int>& indexes)
    {
        giving = true;
        for (const int index : indexes)
        {
            const float value = kept[static_cast<size_t> (index)].load();
            if (value >= 0.0f)
                p->getParameters()[index]->setValueNotifyingHost (value);
        }
        giving = false;
    }

    std::array<std::atomic<float>, 64> kept;
    std::atomic<bool> giving{ false };

    Vst3HostStandIn()
    {
        for (auto& value : kept)
            value.store (-1.0f);
    }
};

} // namespace

// Under VST3 with the plug-in's message loop on a thread of its own, state loads on the host's
// thread against note-ons on the audio thread (Instability 0: each maps the loaded state
// again), the message loop's work, and the host giving the told values back (late ones among
// them). Once twenty note-ons have followed the load and the host has given back the last
// values it was told, the plug-in holds the state's macros and the host was last told exactly
// those.
TEST (ProcessorThreads, Vst3HostToldFromTheAudioThreadEndsWithTheLastStatesMacros)
{
    TestProcessor source;
    juce::MemoryBlock states[2];
    source.parameter ("MatterX").setValueNotifyingHost (0.2f);
    source->getStateInformation (states[0]);
    source.parameter ("MatterX").setValueNotifyingHost (0.8f);
    source.parameter ("MatterY").setValueNotifyingHost (0.7f);
    source->getStateInformation (states[1]);

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    TestProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    Vst3HostStandIn host;
    p->addListener (&host);
    std::vector<int> macros;
    for (const auto* id : { "Bleed", "Stress", "Fluid", "Spike" })
        macros.push_back (p.parameter (id).getParameterIndex());

    PluginsOwnMessageLoop messageLoop (*p);
    messageLoop.startThread();

    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE ("load " + std::to_string (i));
        const auto& state = states[i % 2];
        std::atomic<bool> done{ false };
        std::atomic<int> blocks{ 0 };
        std::thread audio = playNoteOnsUntil (*p, done, 0, &blocks);
        host.giveBack (p, macros);
        p->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        host.giveBack (p, macros);
        // Twenty note-ons after the load, each mapping again.
        const int after = blocks.load();
        EXPECT_TRUE (waitUntil ([&] { return blocks.load() >= after + 20; })) << "the audio thread stopped playing";
        // The host gives back what it holds: an echo of a value told before the load is
        // refused, and the macro's own value is told again at a later block.
        host.giveBack (p, macros);
        const int echoed = blocks.load();
        EXPECT_TRUE (waitUntil ([&] { return blocks.load() >= echoed + 3; })) << "the audio thread stopped playing";
        done = true;
        audio.join();
        host.giveBack (p, macros);

        TestProcessor reference;
        reference->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        for (const auto* id : { "Bleed", "Stress", "Fluid", "Spike" })
        {
            const int index = p.parameter (id).getParameterIndex();
            ASSERT_EQ (p.parameter (id).getValue(), reference.parameter (id).getValue()) << id;
            ASSERT_EQ (host.kept[static_cast<size_t> (index)].load(), p.parameter (id).getValue()) << id;
        }
    }

    messageLoop.stopThread (5000);
    p->removeListener (&host);
}

// A state load wins over what a host asked for before it on another thread: a Random press
// (carried out on the message thread later) and parameter changes that the runtime takes from
// that thread's queue, in no fixed order with the load's own. What is asked after the load
// applies after it.
TEST (ProcessorThreads, LoadWinsOverRequestsMadeBeforeIt)
{
    TestProcessor source;
    source.parameter ("Bend").setValueNotifyingHost (5.0f / 12.0f);
    source.parameter ("MatterX").setValueNotifyingHost (0.3f);
    source.parameter ("Instability").setValueNotifyingHost (0.4f);
    source->randomize();
    source->bleedOverride = true;
    source->spikeOverride = true;
    source->stressOverride = true;
    source.parameter ("Stress").setValueNotifyingHost (0.2f);
    juce::MemoryBlock loaded;
    source->getStateInformation (loaded);

    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE (round);
        TestProcessor p;
        std::thread host (
            [&p, round]
            {
                // A burst, as from a host's automation: the runtime's queue takes the
                // fuller of its producers' queues first.
                for (int i = 0; i <= 40; ++i)
                    p.parameter ("Bend").setValueNotifyingHost (static_cast<float> (i % 4) / 12.0f);
                p.parameter ("Stress").setValueNotifyingHost (0.9f);
                p.parameter ("MatterX").setValueNotifyingHost (0.8f);
                p.parameter ("Random").setValueNotifyingHost (1.0f);
                p.parameter ("Random").setValueNotifyingHost (0.0f);
                juce::AudioBuffer<float> buffer (2, 64);
                juce::MidiBuffer midi;
                if (round % 2 == 0)
                    p->processBlock (buffer, midi);
            });
        host.join();
        p->setStateInformation (loaded.getData(), static_cast<int> (loaded.getSize()));
        ASSERT_TRUE (p->wasLastStateTaken());

        // Right after the load, and after blocks and the message thread's work have taken in
        // whatever was still queued.
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        EXPECT_TRUE (saved == loaded);
        for (int step = 0; step < 3; ++step)
        {
            p.block();
            p->handleAsyncUpdate();
        }
        p->getStateInformation (saved);
        const bool same = saved == loaded;
        EXPECT_TRUE (same) << juce::String::fromUTF8 (static_cast<const char*> (saved.getData()),
                                                      static_cast<int> (saved.getSize()));
    }
}

// Pad moves from two threads, 100,000 pairs in all, each with a host write of one of the
// patch's parameters, while the audio thread runs blocks. Nothing of the burst stays in memory:
// the parameter changes take each parameter's one slot, the mappings' lists the mailbox and the
// runtime's list pool (none made on the heap, however the blocks and the moves interleave), so
// the heap grows by less than 1 MB. The last value of every parameter wins: the patch ends with
// the last mapping, its macros' write-back, and the value written last to the host's parameter.
TEST (ProcessorThreads, BurstsOfChangesFromTwoThreadsKeepTheLastValuesAndGrowNoMemory)
{
    TestProcessor p;
    p.block();
    auto& core = *p->getCoreObject();
    const auto overflowsBefore = core.getIncomingOverflowCount();
    const auto heapListsBefore = core.getHeapListCount();

    auto& x = p.parameter ("MatterX");
    auto& y = p.parameter ("MatterY");
    auto& bend = p.parameter ("Bend");
    constexpr int pairsPerThread = 50000;
    std::atomic<int> writersDone{ 0 };
    std::atomic<bool> firstWriterDone{ false };
    std::atomic<bool> stop{ false };
    std::atomic<long> audioBlocks{ 0 };
    const auto listsAtStart = p.patch->lists.size();
    // The last values written, by the writer that writes last (it waits for the other).
    constexpr float lastPosition = 0.625f, lastBend = 9.0f / 12.0f;
    // The test patch's record of the lists it takes in grows with every list: not the
    // instrument's memory.
    const auto recordBytes = [&p]
    {
        int64_t bytes = TestSupport::heapBytesOfBlock (p.patch->lists.capacity() * sizeof (TestPatch::ListRecord));
        for (const auto& list : p.patch->lists)
            bytes += TestSupport::heapBytesOfBlock (list.items.capacity() * sizeof (double));
        return bytes;
    };
    const auto heapBefore = TestSupport::heapBytesInUse() - recordBytes();
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                buffer.clear();
                p->processBlock (buffer, midi);
                audioBlocks.fetch_add (1);
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back (
            [&, w]
            {
                for (int i = 0; i < pairsPerThread; ++i)
                {
                    const float position = static_cast<float> ((i * 37 + w * 500) % 1000) / 1000.0f;
                    x.setValueNotifyingHost (position);
                    y.setValueNotifyingHost (1.0f - position);
                    bend.setValueNotifyingHost (static_cast<float> ((i + w) % 13) / 12.0f);
                }
                if (w == 0)
                    firstWriterDone.store (true);
                else
                {
                    while (!firstWriterDone.load())
                        std::this_thread::yield();
                    x.setValueNotifyingHost (lastPosition);
                    y.setValueNotifyingHost (1.0f - lastPosition);
                    bend.setValueNotifyingHost (lastBend);
                }
                writersDone.fetch_add (1);
            });

    const bool finished = waitUntil ([&] { return writersDone.load() == 2; }, std::chrono::seconds (300));
    stop.store (true);
    for (auto& t : writers)
        t.join();
    audio.join();
    ASSERT_TRUE (finished) << "the writers did not finish in time";
    const auto heapAfter = TestSupport::heapBytesInUse() - recordBytes();

    const auto overflows = core.getIncomingOverflowCount() - overflowsBefore;
    const auto heapLists = core.getHeapListCount() - heapListsBefore;
    const auto listBytes =
        heapLists * (AudioPluginAudioProcessor::numMappedValues * sizeof (double) + sizeof (Runtime::listbase<double>));
    const auto queueBytes = overflows * sizeof (Runtime::EventVariant);
    RecordProperty ("listBytesGrown", std::to_string (listBytes));
    RecordProperty ("queueBytesGrown", std::to_string (queueBytes));
    std::cout << "lists on the heap: " << heapLists << " (" << listBytes
              << " bytes); events past the queue's room: " << overflows << " (" << queueBytes << " bytes)";
    if (TestSupport::heapBytesInUse() >= 0)
    {
        RecordProperty ("heapBytesGrown", std::to_string (heapAfter - heapBefore));
        std::cout << "; heap grown by " << (heapAfter - heapBefore) << " bytes besides the test patch's records";
        EXPECT_LT (heapAfter - heapBefore, 1 << 20) << "heap grown by the burst";
    }
    std::cout << "\n";
    EXPECT_EQ (heapLists, 0u) << "lists made on the heap: " << listBytes << " bytes";
    EXPECT_EQ (overflows, 0u) << "the runtime's queue grew by " << queueBytes << " bytes";

    // The last pad position's mapping, written back to the macros, and the last Bend, by the
    // next blocks.
    const auto out = p->getOutputValues();
    const auto lastListIsTheLastMapping = [&]
    {
        if (p.patch->lists.empty())
            return false;
        const auto& last = p.patch->lists.back().items;
        if (last.size() != static_cast<size_t> (out.size()))
            return false;
        for (int i = 0; i < out.size(); ++i)
            if (last[static_cast<size_t> (i)] != static_cast<double> (out[i]))
                return false;
        return true;
    };
    int blocks = 0;
    for (; blocks < 1000 && !lastListIsTheLastMapping(); ++blocks)
        p.block();
    p.block();
    EXPECT_TRUE (lastListIsTheLastMapping()) << "after " << blocks << " blocks";
    EXPECT_EQ (x.getValue(), lastPosition);
    EXPECT_EQ (y.getValue(), 1.0f - lastPosition);
    EXPECT_EQ (p.patch->values[4], 9.0) << "Bend";
    // Fluid, Stress, Bleed, Spike: the mapping's slots 184, 183, 182 and 185, in their ranges.
    const std::array<int, 4> macroSlots{ { 184, 183, 182, 185 } };
    for (size_t m = 0; m < macroSlots.size(); ++m)
    {
        const auto& spec = TestPatch::specs[m];
        const auto expected = static_cast<double> (static_cast<float> (
            spec.minimum + (spec.maximum - spec.minimum) * static_cast<double> (out[macroSlots[m]])));
        EXPECT_NEAR (p.patch->values[m], expected, 1e-3 * spec.maximum) << spec.id;
    }
    // Blocks of 64 samples, one internal block each: at most one list apiece.
    EXPECT_LE (static_cast<long> (p.patch->lists.size() - listsAtStart), audioBlocks.load() + blocks + 1)
        << "more lists than blocks";
}
