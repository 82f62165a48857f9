#include "processor/InternalBlocks.h"

#include <algorithm>
#include <limits>

void InternalBlocks::reset()
{
    for (auto& channel : rendered)
        channel.fill (0.0);
    // The silent block's last latency samples go first: the first rendered block follows them.
    readPosition = blockSize - latency;
    hostPosition = 0;
    nextBlockStart = 0;
    numWaiting = 0;
    droppedEvents = 0;
}

void InternalBlocks::add (const juce::MidiMessageMetadata& metadata, int64_t sample)
{
    if (numWaiting == eventCapacity)
    {
        ++droppedEvents;
        return;
    }
    auto& event = waiting[static_cast<size_t> (numWaiting++)];
    event.sample = sample;
    event.size = juce::jlimit (1, 3, metadata.numBytes);
    for (int i = 0; i < 3; ++i)
        event.data[i] = i < event.size && i < metadata.numBytes ? metadata.data[i] : uint8_t{ 0 };
}

void InternalBlocks::renderNextBlock (Renderer& renderer)
{
    const int64_t end = nextBlockStart + blockSize;
    int due = 0;
    while (due < numWaiting && waiting[static_cast<size_t> (due)].sample < end)
        ++due;

    double* channels[numChannels];
    for (size_t c = 0; c < numChannels; ++c)
        channels[c] = rendered[c].data();
    renderer.renderBlock (nextBlockStart, waiting.data(), due, channels);

    std::copy (waiting.begin() + due, waiting.begin() + numWaiting, waiting.begin());
    numWaiting -= due;
    nextBlockStart = end;
    readPosition = 0;
}

void InternalBlocks::process (const juce::MidiBuffer& midi, float* const* outputs, int numOutputs, int numSamples,
                              Renderer& renderer)
{
    numSamples = std::max (0, numSamples);
    const int64_t hostStart = hostPosition;
    const int lastPosition = std::max (0, numSamples - 1);
    auto next = midi.cbegin();
    const auto end = midi.cend();
    // Moves the host's events before the absolute sample `before` into the waiting list. The
    // buffer is in time order, and clamping keeps it so.
    const auto take = [&] (int64_t before)
    {
        for (; next != end; ++next)
        {
            const auto metadata = *next;
            const int64_t sample = hostStart + juce::jlimit (0, lastPosition, metadata.samplePosition);
            if (sample >= before)
                return;
            add (metadata, sample);
        }
    };

    for (int done = 0; done < numSamples;)
    {
        if (readPosition == blockSize)
        {
            // Its first sample is due at hostStart + done = nextBlockStart + latency, so its last
            // sample lies within the host's block and every event of it is in hand.
            take (nextBlockStart + blockSize);
            renderNextBlock (renderer);
        }
        const int n = std::min (blockSize - readPosition, numSamples - done);
        for (int c = 0; c < numOutputs; ++c)
        {
            float* out = outputs[c] + done;
            if (c < numChannels)
            {
                const double* in = rendered[static_cast<size_t> (c)].data() + readPosition;
                for (int i = 0; i < n; ++i)
                    out[i] = static_cast<float> (in[i]);
            }
            else
                std::fill (out, out + n, 0.0f);
        }
        readPosition += n;
        done += n;
    }
    take (std::numeric_limits<int64_t>::max());
    hostPosition = hostStart + numSamples;
}
