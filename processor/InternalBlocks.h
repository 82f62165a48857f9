#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

// Renders the instrument in blocks of one fixed size, whatever blocks the host hands over, so
// that the same events at the same sample times give the same samples at every host block
// size: the patch's feedback paths carry one block, and a block of another length is another
// sound.
//
// A block can only be rendered once every event up to its last sample is known. The host's
// block ends anywhere, so the output is delayed by one block less one sample: the block that
// holds the first sample still to be delivered then ends at or before the last sample the host
// has handed in. That delay is the latency the processor reports, the same at every host block
// size.
//
// Events wait with their absolute sample times until their block is rendered. Nothing here
// allocates: the rendered block and the waiting events have fixed room, and a host block of any
// length is delivered piece by piece from it.
//
// Threads: process and the renderer run on the audio thread; reset outside process.
class InternalBlocks
{
public:
    // Samples per rendered block. 64: paced as a host calls it (host blocks of 512), 64 and 128
    // cost the same within the noise and 32 about a tenth more (instrument_benchmarks,
    // internalBlockRenderPaced); 128 would double the latency for that, and 64's (63 samples,
    // 1.3 ms at 48 kHz) is below what a player notices.
    static constexpr int blockSize = 64;
    // In samples: the output is the rendered signal this much later.
    static constexpr int latency = blockSize - 1;
    static constexpr int numChannels = 2;
    // Events that can wait at once: those within one block and the delay before it. A host that
    // sends more in that span loses the later ones (MIDI 1.0 carries about three per
    // millisecond; this is more than 30 per sample at 48 kHz).
    static constexpr int eventCapacity = 4096;

    struct Event
    {
        int64_t sample; // absolute: samples since the last reset
        int size;       // 1 to 3
        uint8_t data[3];
    };

    class Renderer
    {
    public:
        // One block of blockSize samples starting at the absolute sample blockStart: the events
        // of the block (blockStart <= sample < blockStart + blockSize), in time order and at
        // equal times in the host's order, and numChannels channels of blockSize samples to
        // fill.
        virtual void renderBlock (int64_t blockStart, const Event* events, int numEvents, double* const* channels) = 0;

    protected:
        ~Renderer() = default;
    };

    InternalBlocks() { reset(); }

    // Starts again at sample 0: nothing waits, and the first latency samples delivered are
    // silence. Not during process.
    void reset();

    // Audio thread: takes the host block's MIDI (its sample positions are clamped into the
    // block) and fills numSamples samples of each of numOutputs channels with the rendered
    // signal (the first channel alone for a mono host; channels past numChannels are cleared),
    // rendering blocks as they become due.
    void process (const juce::MidiBuffer& midi, float* const* outputs, int numOutputs, int numSamples,
                  Renderer& renderer);

    // Events that found no room since the last reset.
    uint64_t getDroppedEventCount() const { return droppedEvents; }

private:
    void add (const juce::MidiMessageMetadata& metadata, int64_t sample);
    void renderNextBlock (Renderer& renderer);

    std::array<std::array<double, blockSize>, numChannels> rendered{};
    // The next sample of rendered to deliver; blockSize when the block is used up.
    int readPosition = 0;
    // Absolute: the first sample of the next host block and of the next block to render.
    int64_t hostPosition = 0;
    int64_t nextBlockStart = 0;
    std::array<Event, eventCapacity> waiting{};
    int numWaiting = 0;
    uint64_t droppedEvents = 0;
};
