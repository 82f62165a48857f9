#pragma once

// What the three audio subpatchers share: two or three table oscillators on the parent's
// cosine table with their phasors, the crossfade holder behind the list inlet and its slide,
// the sample buffers and the data-reference views. Each subpatcher renders its own graph in
// `render`; the shared kernels are the patch's own (Phasor, readCosineTable, EventSignal and the
// arithmetic operations).

#include "patch/signal/PatchObjects.h"
#include "patch/subpatchers/SubpatcherBase.h"

#include <array>

namespace Runtime
{

class AudioSubpatcher : public SubpatcherBase
{
public:
    ~AudioSubpatcher() override;

    // Starting values, then new views on the parent's data reference 0, in oscillator order.
    void initialize() override;
    Count getNumInputChannels() override { return numInputs; }
    Count getNumOutputChannels() override { return numOutputs; }
    void prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool force) override;
    // Audio thread. Missing or null input channels read zeroInputBuffer, missing or null output
    // channels are written into scratchOutputBuffer. Before the first preparation there is no
    // buffer: the channels given are cleared and nothing advances. A block longer than
    // maxBlockSize is rendered in pieces of at most maxBlockSize samples.
    void process (const Sample* const* inputs, Count numInputChannels, Sample* const* outputs, Count numOutputChannels,
                  Count sampleCount) final;
    // Index 0 rebuilds the views; other indexes change nothing.
    void processDataRefUpdate (int64_t dataRefIndex, TimeMs time) override;

    // The list inlet, audio thread, after updateTime: items handled highest first, 2 the
    // crossfade (from the current sample offset on), 1 ratio Q, 0 ratio P; the ratios scale
    // the whole of the next block.
    void setParamList (const listbase<double>& list);

    // Sizes every view for the cosine table (16384 doubles, one channel) at this subpatcher's
    // rate, then allocates them, in oscillator order.
    void allocateDataRefs();

    struct OscillatorState
    {
        Float64BufferRef view;
        uint32_t phase = 0; // the oscillators' own frequency is 0: stays at the 0 of the set-up
        bool setUpDone = false;
    };

    static constexpr size_t maxSignalBuffers = 6;
    static constexpr size_t maxOscillators = 3;
    static constexpr size_t maxInputs = 3;
    static constexpr size_t maxOutputs = 2;
    // The crossfade slide moves 1/1024 of the remaining distance per sample.
    static constexpr double slideCoefficient = 0.0009765625;

    listbase<double> inletList;
    double ratioP = 0.0;
    double ratioQ = 0.0;
    double crossfadeTarget = 0.0;
    std::array<double*, maxSignalBuffers> signalBuffers{};
    // phasors[i] drives oscillators[i]; the increment per hertz is Phasor::perSampleFactor.
    std::array<Phasor, maxOscillators> phasors{};
    std::array<OscillatorState, maxOscillators> oscillators{};
    EventSignal crossfadeHolder;
    double crossfadeSlide = 0.0;

protected:
    AudioSubpatcher (Count inputs, Count outputs, size_t signalBufferCount, size_t oscillatorCount)
        : numInputs (inputs)
        , numOutputs (outputs)
        , numSignalBuffers (signalBufferCount)
        , numOscillators (oscillatorCount)
    {
    }

    // One block of n <= maxBlockSize samples. in holds numInputs channels and out numOutputs
    // channels, none null; an output may share its buffer with an input or another output, so
    // every input is read before the first output sample is written.
    virtual void render (const double* const* in, double* const* out, uint64_t n) = 0;

    // Phasor `which` over frequency x ratio (Hz), into out (which may be frequency).
    void runScaledPhasor (size_t which, const double* frequency, double ratio, double* out, uint64_t n);
    // Phasors which[k] over frequency x ratios[k] into outs[k], for k below K (2 or 3), in one loop
    // so that their recursions overlap: the bits of runScaledPhasor for each in turn. No output
    // may share memory with frequency or another output.
    template <size_t K>
    void runScaledPhasors (const std::array<size_t, K>& which, const std::array<double, K>& ratios,
                           const std::array<double*, K>& outs, const double* frequency, uint64_t n);
    // Oscillator `which` reading cos(2 pi phase[i]) from the table, into out (which may be phase).
    void runOscillator (size_t which, const double* phase, double* out, uint64_t n);
    // The same at phase[i] + offset[i] (the sum of add_signals), in one pass; out may be either.
    void runOscillator (size_t which, const double* phase, const double* offset, double* out, uint64_t n);
    // The crossfade holder's block, then the slide over it, into out.
    void runCrossfade (double* out, uint64_t n);

    // The per-object set-ups, each when not yet done or when the preparation changed something.
    virtual void setUpObjects (bool changed);
    void setUpPhasor (Phasor& phasor, bool changed);
    void setUpOscillator (OscillatorState& oscillator, bool changed);
    void setUpHolder (bool changed);
    // Whether every object is set up after setUpObjects: only set-ups that need memory can fail.
    virtual bool everyObjectSetUp() const { return true; }

    const Count numInputs;
    const Count numOutputs;
    const size_t numSignalBuffers;
    const size_t numOscillators;

private:
    // What process requires of the last prepare besides the buffers.
    bool objectsSetUp = false;

    void rebuildViews();
    // Every sample buffer, for resizing and freeing.
    size_t collectBuffers (std::array<double**, maxSignalBuffers + 3>& buffers);
};

} // namespace Runtime
