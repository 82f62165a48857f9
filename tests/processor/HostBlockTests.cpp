// What the host's blocks must not change: the rendered samples and the sample at which each MIDI
// event takes effect. The patch runs in internal blocks of a fixed size, its output delayed by
// the reported latency.

#include "processor/InternalBlocks.h"
#include "processor/PluginProcessor.h"
#include "processor/support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Named, not anonymous: the test files are compiled together, and the names here are common.
namespace hostblocks
{
constexpr double sampleRate = 48000.0;

// Host block sizes, used in turn until the rendering is long enough.
struct BlockPattern
{
    const char* name;
    std::vector<int> sizes;
};

// Every size of the task and irregular ones: a host that splits at automation points, sends
// empty blocks, or exceeds the size it prepared for (512).
const BlockPattern blockPatterns[] = {
    { "1", { 1 } },
    { "7", { 7 } },
    { "32", { 32 } },
    { "64", { 64 } },
    { "100", { 100 } },
    { "512", { 512 } },
    { "1024", { 1024 } },
    { "4096", { 4096 } },
    { "irregular", { 1, 300, 0, 5000, 17, 64, 2048, 3, 127, 129, 63, 65, 480 } },
};

// A MIDI message at an absolute sample.
struct TimedMessage
{
    int64_t sample;
    juce::MidiMessage message;
};

// Plays the messages through processBlock in host blocks of the pattern's sizes and gives the
// interleaved stereo output of `length` samples.
std::vector<float> play (AudioPluginAudioProcessor& processor, const std::vector<TimedMessage>& messages,
                         const std::vector<int>& sizes, int64_t length)
{
    std::vector<float> out;
    out.reserve (static_cast<size_t> (length) * 2);
    juce::AudioBuffer<float> buffer (2, *std::max_element (sizes.begin(), sizes.end()));
    int64_t position = 0;
    for (size_t b = 0; position < length; ++b)
    {
        const int n = static_cast<int> (std::min<int64_t> (sizes[b % sizes.size()], length - position));
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            if (m.sample >= position && m.sample < position + n)
                midi.addEvent (m.message, static_cast<int> (m.sample - position));
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                out.push_back (buffer.getSample (c, i));
        position += n;
    }
    return out;
}

// The real instrument, its biases at zero and Instability at 0: the rendering depends only on
// the model, the pad and the events.
std::unique_ptr<AudioPluginAudioProcessor> instrument (int model, bool offline)
{
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    processor->setNonRealtime (offline);
    processor->prepareToPlay (sampleRate, 512);
    processor->setModelIndex (model);
    processor->apvts.getParameter ("MatterX")->setValueNotifyingHost (0.3f);
    processor->apvts.getParameter ("MatterY")->setValueNotifyingHost (0.6f);
    return processor;
}

// The index of the first stereo frame at which two renderings differ, or -1.
int64_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return static_cast<int64_t> (i / 2);
    return a.size() == b.size() ? -1 : static_cast<int64_t> (std::min (a.size(), b.size()) / 2);
}

double rms (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += double (s) * double (s);
    return samples.empty() ? 0.0 : std::sqrt (sum / double (samples.size()));
}

// The scheduler alone, with a renderer whose every sample tells its absolute position and whose
// blocks record the events they get: whatever the host's blocks, output sample t is rendered
// sample t - latency (silence before), and each event reaches the block that holds its sample,
// at that sample, in the host's order.
TEST (InternalBlocks, DeliversTheRenderedSamplesLateByTheLatencyAndEachEventInItsBlock)
{
    struct Recorder final : InternalBlocks::Renderer
    {
        void renderBlock (int64_t blockStart, const InternalBlocks::Event* events, int numEvents,
                          double* const* channels) override
        {
            EXPECT_EQ (blockStart, nextStart);
            nextStart = blockStart + InternalBlocks::blockSize;
            for (int i = 0; i < numEvents; ++i)
            {
                EXPECT_GE (events[i].sample, blockStart);
                EXPECT_LT (events[i].sample, blockStart + InternalBlocks::blockSize);
                received.push_back (events[i]);
            }
            for (int i = 0; i < InternalBlocks::blockSize; ++i)
            {
                channels[0][i] = double (blockStart + i + 1);
                channels[1][i] = -double (blockStart + i + 1);
            }
        }
        int64_t nextStart = 0;
        std::vector<InternalBlocks::Event> received;
    };

    for (const auto& pattern : blockPatterns)
    {
        SCOPED_TRACE (pattern.name);
        InternalBlocks blocks;
        Recorder recorder;
        constexpr int64_t length = 20000;
        // A controller at every 37th sample, its value counting the messages (mod 128).
        std::vector<int64_t> sent;
        juce::AudioBuffer<float> buffer (3, 5000);
        int64_t position = 0;
        for (size_t b = 0; position < length; ++b)
        {
            const int n =
                static_cast<int> (std::min<int64_t> (pattern.sizes[b % pattern.sizes.size()], length - position));
            juce::MidiBuffer midi;
            for (int64_t t = position + (37 - position % 37) % 37; t < position + n; t += 37)
            {
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, int (sent.size() % 128)),
                               static_cast<int> (t - position));
                sent.push_back (t);
            }
            buffer.setSize (3, n, false, false, true);
            for (int c = 0; c < 3; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, n);
            blocks.process (midi, buffer.getArrayOfWritePointers(), 3, n, recorder);
            for (int i = 0; i < n; ++i)
            {
                const int64_t t = position + i;
                const float expected = t < InternalBlocks::latency ? 0.0f : float (t - InternalBlocks::latency + 1);
                ASSERT_EQ (buffer.getSample (0, i), expected) << "sample " << t;
                ASSERT_EQ (buffer.getSample (1, i), -expected) << "sample " << t;
                ASSERT_EQ (buffer.getSample (2, i), 0.0f) << "sample " << t;
            }
            position += n;
        }

        // The blocks whose first sample has been delivered, and every event of them.
        const int64_t renderedBlocks =
            (length - InternalBlocks::latency + InternalBlocks::blockSize - 1) / InternalBlocks::blockSize;
        EXPECT_EQ (recorder.nextStart, renderedBlocks * InternalBlocks::blockSize);
        size_t due = 0;
        while (due < sent.size() && sent[due] < recorder.nextStart)
            ++due;
        ASSERT_EQ (recorder.received.size(), due);
        for (size_t i = 0; i < due; ++i)
        {
            EXPECT_EQ (recorder.received[i].sample, sent[i]);
            EXPECT_EQ (recorder.received[i].size, 3);
            EXPECT_EQ (recorder.received[i].data[2], uint8_t (i % 128));
        }
        EXPECT_EQ (blocks.getDroppedEventCount(), 0u);
    }
}

// Each MIDI event reaches the patch at its own sample on the engine clock (the start of its
// internal block plus its offset), and a note-on's mapping at the note's time just ahead of
// it, wherever the host's blocks begin.
TEST (HostBlocks, EveryEventReachesThePatchAtItsOwnSample)
{
    struct Case
    {
        int hostBlock;
        int64_t noteSample;
    };
    const Case cases[] = { { 64, 0 },    { 64, 63 },    { 64, 64 },     { 512, 1 },   { 512, 100 },
                           { 512, 511 }, { 1024, 777 }, { 1024, 1023 }, { 100, 250 }, { 7, 1000 } };
    constexpr double msPerSample = 1000.0 / 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "host block " << c.hostBlock << ", note at " << c.noteSample);
        TestProcessor p;
        // The lists of construction are taken in first.
        constexpr int64_t warmUp = 2 * InternalBlocks::blockSize;
        play (*p, {}, { 64 }, warmUp);
        const auto listsBefore = p.patch->lists.size();
        const std::vector<TimedMessage> messages = {
            { c.noteSample, juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)) },
            { c.noteSample + 5, juce::MidiMessage::controllerEvent (1, 1, 64) },
        };
        play (*p, messages, { c.hostBlock }, c.noteSample + 5 + InternalBlocks::blockSize + InternalBlocks::latency);

        ASSERT_EQ (p.patch->midi.size(), 2u);
        const auto& note = p.patch->midi[0];
        const auto& controller = p.patch->midi[1];
        // The engine's clock advances by whole internal blocks from 0.
        const auto internalBlock = uint64_t ((warmUp + c.noteSample) / InternalBlocks::blockSize);
        const double blockTime = double (internalBlock) * InternalBlocks::blockSize * msPerSample;
        EXPECT_EQ (note.block, internalBlock);
        EXPECT_NEAR (note.time, blockTime + double (c.noteSample % InternalBlocks::blockSize) * msPerSample, 1e-9);
        EXPECT_NEAR ((controller.time - note.time) / msPerSample, 5.0, 1e-9);

        // The note's list, at its time and before it, then the list after it.
        std::vector<TestPatch::ListRecord> noteLists;
        for (size_t i = listsBefore; i < p.patch->lists.size(); ++i)
            if (p.patch->lists[i].tag == allParamsTag)
                noteLists.push_back (p.patch->lists[i]);
        ASSERT_EQ (noteLists.size(), 2u);
        EXPECT_EQ (noteLists[0].time, note.time);
        EXPECT_LT (noteLists[0].arrival, note.arrival);
        EXPECT_GT (noteLists[1].arrival, note.arrival);
        EXPECT_NEAR ((noteLists[1].time - note.time) / msPerSample, 0.25, 1e-9);
    }
}

// Through the real patch: a note at sample k changes the output from sample k + latency + 1 on,
// at every k and host block size (0 samples of error). The one sample is the patch's own: its
// envelopes start from where they stand at the note's sample. The reference is the same playing
// with the note's message at velocity 0, which is no note at all.
TEST (HostBlocks, ANoteStartsAtItsOwnSample)
{
    const std::vector<int> hostBlocks[] = { { 64 }, { 512 }, { 1024 }, { 1, 300, 0, 5000, 17, 480 } };
    const int64_t noteSamples[] = { 0, 1, 31, 63, 64, 65, 100, 511, 512, 1000, 4095 };
    std::vector<float> silent;

    for (const auto& sizes : hostBlocks)
        for (const int64_t k : noteSamples)
        {
            SCOPED_TRACE (testing::Message() << "host block " << sizes[0] << ", note at " << k);
            const int64_t length = k + 2048;
            auto withNote = instrument (7, false);
            auto without = instrument (7, false);
            // Start-up and the first mapping first, so the note is not the instance's first sound.
            play (*withNote, {}, { 512 }, 4800);
            play (*without, {}, { 512 }, 4800);
            const auto played =
                play (*withNote, { { k, juce::MidiMessage::noteOn (1, 60, juce::uint8 (100)) } }, sizes, length);
            const auto reference =
                play (*without, { { k, juce::MidiMessage::noteOn (1, 60, juce::uint8 (0)) } }, sizes, length);
            EXPECT_EQ (firstDifference (played, reference), k + InternalBlocks::latency + 1);
            EXPECT_GT (rms (played), 0.01);
        }
}

// The same state and the same MIDI at the same samples give the same output, bit for bit, at
// every host block size, in real time and offline alike.
TEST (HostBlocks, TheSameMidiGivesTheSameSamplesAtEveryHostBlockSize)
{
    const std::vector<TimedMessage> messages = {
        { 0, juce::MidiMessage::noteOn (1, 48, juce::uint8 (100)) },
        { 1234, juce::MidiMessage::noteOn (1, 55, juce::uint8 (30)) },
        { 1235, juce::MidiMessage::controllerEvent (1, 1, 90) },
        { 5000, juce::MidiMessage::noteOn (1, 60, juce::uint8 (127)) },
        { 5000, juce::MidiMessage::noteOn (1, 64, juce::uint8 (127)) },
        { 9001, juce::MidiMessage::pitchWheel (1, 12000) },
        { 12345, juce::MidiMessage::noteOff (1, 48) },
        { 20000, juce::MidiMessage::noteOn (1, 67, juce::uint8 (90)) },
        { 20063, juce::MidiMessage::noteOn (1, 67, juce::uint8 (90)) },
        { 33333, juce::MidiMessage::noteOn (1, 72, juce::uint8 (1)) },
        { 48000, juce::MidiMessage::noteOn (1, 43, juce::uint8 (64)) },
        { 60001, juce::MidiMessage::noteOn (1, 50, juce::uint8 (110)) },
    };
    constexpr int64_t length = 72000;

    for (const int model : { 7, 12 })
    {
        SCOPED_TRACE (testing::Message() << "model " << model);
        const auto reference = play (*instrument (model, false), messages, { 64 }, length);
        EXPECT_GT (rms (reference), 0.01);
        for (const bool offline : { false, true })
            for (const auto& pattern : blockPatterns)
            {
                SCOPED_TRACE (testing::Message() << "host blocks " << pattern.name << (offline ? ", offline" : ""));
                const auto rendered = play (*instrument (model, offline), messages, pattern.sizes, length);
                EXPECT_EQ (firstDifference (rendered, reference), -1);
            }
    }
}

// The latency the host is told: one internal block less one sample, from construction on and
// after any preparation.
TEST (HostBlocks, TheReportedLatencyIsTheSameAtEveryBlockSize)
{
    AudioPluginAudioProcessor processor;
    EXPECT_EQ (processor.getLatencySamples(), InternalBlocks::latency);
    for (const int block : { 1, 64, 512, 4096 })
    {
        processor.prepareToPlay (sampleRate, block);
        EXPECT_EQ (processor.getLatencySamples(), InternalBlocks::latency) << block;
    }
    EXPECT_EQ (InternalBlocks::latency, InternalBlocks::blockSize - 1);
}
} // namespace hostblocks
