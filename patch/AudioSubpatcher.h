#pragma once

// What the three audio subpatchers share: two or three table oscillators on the parent's
// cosine table with their phasors, the crossfade holder behind the list inlet, the sample
// buffers and the data-reference views.

#include "patch/PatchObjects.h"
#include "patch/SubpatcherBase.h"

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
    void process (const Sample* const* inputs, Count numInputChannels, Sample* const* outputs, Count numOutputChannels,
                  Count sampleCount) override;
    // Index 0 rebuilds the views; other indexes change nothing.
    void processDataRefUpdate (int64_t dataRefIndex, TimeMs time) override;

    // The list inlet, items handled highest first: 2 the crossfade (from the current sample
    // offset on), 1 ratio Q, 0 ratio P.
    void setParamList (const listbase<double>& list);

    // Sizes every view for the cosine table (16384 doubles, one channel) at this subpatcher's
    // rate, then allocates them, in oscillator order.
    void allocateDataRefs();

    struct PhasorState
    {
        double phase = 0.0;
        double incrementPerHz = 0.0;
        bool setUpDone = false;
    };

    struct OscillatorState
    {
        Float64BufferRef view;
        uint32_t phase = 0;
        bool setUpDone = false;
    };

    static constexpr size_t maxSignalBuffers = 6;
    static constexpr size_t maxOscillators = 3;

    listbase<double> inletList;
    double ratioP = 0.0;
    double ratioQ = 0.0;
    double crossfadeTarget = 0.0;
    std::array<double*, maxSignalBuffers> signalBuffers{};
    std::array<PhasorState, maxOscillators> phasors{};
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

    // The per-object set-ups, each when not yet done or when the preparation changed something.
    virtual void setUpObjects (bool changed);
    void setUpPhasor (PhasorState& phasor, bool changed);
    void setUpOscillator (OscillatorState& oscillator, bool changed);
    void setUpHolder (bool changed);

    const Count numInputs;
    const Count numOutputs;
    const size_t numSignalBuffers;
    const size_t numOscillators;

private:
    void rebuildViews();
    // Every sample buffer, for resizing and freeing.
    size_t collectBuffers (std::array<double**, maxSignalBuffers + 3>& buffers);
};

} // namespace Runtime
