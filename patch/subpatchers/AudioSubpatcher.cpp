#include "patch/subpatchers/AudioSubpatcher.h"

#include "patch/PatchHelpers.h"
#include "patch/VeltroPatch.h"
#include "patch/signal/BlockMath.h"
#include "patch/signal/SignalArithmetic.h"
#include "patch/signal/SignalArithmeticElements.h"

#include <algorithm>

namespace Runtime
{

AudioSubpatcher::~AudioSubpatcher()
{
    std::array<double**, maxSignalBuffers + 3> buffers{};
    const size_t count = collectBuffers (buffers);
    for (size_t i = 0; i < count; ++i)
        freeSignal (*buffers[i]);
}

size_t AudioSubpatcher::collectBuffers (std::array<double**, maxSignalBuffers + 3>& buffers)
{
    size_t count = 0;
    for (size_t i = 0; i < numSignalBuffers; ++i)
        buffers[count++] = &signalBuffers[i];
    buffers[count++] = &crossfadeHolder.buffer;
    buffers[count++] = &zeroInputBuffer;
    buffers[count++] = &scratchOutputBuffer;
    return count;
}

void AudioSubpatcher::initialize()
{
    // The three-item ratio list is built here on the audio thread: its storage comes now.
    inletList.reserve (8, false);
    ratioP = 0.0;
    ratioQ = 0.0;
    crossfadeTarget = 0.0;
    currentTime = 0.0;
    sampleOffset = 0;
    blockSize = 0;
    maxBlockSize = 0;
    sampleRate = 44100.0;
    inverseSampleRate = 2.267573696e-05;
    for (auto& phasor : phasors)
        phasor.assignDefaults();
    for (auto& oscillator : oscillators)
        oscillator.phase = 0;
    crossfadeHolder.assignDefaults();
    crossfadeSlide = 0.0;
    rebuildViews();
}

void AudioSubpatcher::rebuildViews()
{
    VeltroPatch* parent = getParentPatcher();
    if (parent == nullptr)
        return;
    // In place when the view already looks at the reference (see VeltroPatch::rebuildViews).
    DataRef& reference = parent->dataRefs[0];
    for (size_t i = 0; i < numOscillators; ++i)
    {
        if (oscillators[i].view && oscillators[i].view->ref == &reference)
            oscillators[i].view->reattach();
        else
            oscillators[i].view = new Float64Buffer (reference);
    }
}

void AudioSubpatcher::allocateDataRefs()
{
    for (size_t i = 0; i < numOscillators; ++i)
    {
        if (!oscillators[i].view)
            continue;
        oscillators[i].view->requestSize (0x20000, 1);
        oscillators[i].view->setSampleRate (sampleRate);
    }
    for (size_t i = 0; i < numOscillators; ++i)
        if (oscillators[i].view)
            oscillators[i].view = oscillators[i].view->allocateIfNeeded();
}

void AudioSubpatcher::processDataRefUpdate (int64_t dataRefIndex, TimeMs time)
{
    updateTime (time);
    if (dataRefIndex == 0)
        rebuildViews();
}

void AudioSubpatcher::prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool force)
{
    std::array<double**, maxSignalBuffers + 3> buffers{};
    const size_t count = collectBuffers (buffers);
    // The resize works on the members themselves, through the collected addresses.
    std::array<double*, maxSignalBuffers + 3> values{};
    for (size_t i = 0; i < count; ++i)
        values[i] = *buffers[i];
    const bool changed = prepareBuffersAndRate (newSampleRate, newMaxBlockSize, force, values.data(), count);
    for (size_t i = 0; i < count; ++i)
        *buffers[i] = values[i];
    setUpObjects (changed);
    objectsSetUp = everyObjectSetUp();
}

void AudioSubpatcher::setUpPhasor (Phasor& phasor, bool changed)
{
    if (!phasor.setUpDone || changed)
        phasor.setUp (sampleRate);
}

void AudioSubpatcher::setUpOscillator (OscillatorState& oscillator, bool changed)
{
    if (!oscillator.setUpDone || changed)
    {
        oscillator.phase = 0;
        oscillator.setUpDone = true;
    }
}

void AudioSubpatcher::setUpHolder (bool changed)
{
    if (!crossfadeHolder.setUpDone || changed)
        crossfadeHolder.setUp();
}

void AudioSubpatcher::setUpObjects (bool changed)
{
    for (size_t i = 0; i < numOscillators; ++i)
        setUpPhasor (phasors[i], changed);
    for (size_t i = 0; i < numOscillators; ++i)
        setUpOscillator (oscillators[i], changed);
    setUpHolder (changed);
}

void AudioSubpatcher::process (const Sample* const* inputs, Count numInputChannels, Sample* const* outputs,
                               Count numOutputChannels, Count sampleCount)
{
    blockSize = int64_t (sampleCount);
    updateTimeToEngine();

    std::array<const double*, maxInputs> in{};
    std::array<double*, maxOutputs> out{};
    std::array<bool, maxInputs> inputGiven{};
    std::array<bool, maxOutputs> outputGiven{};
    for (size_t k = 0; k < numInputs; ++k)
    {
        inputGiven[k] = inputs != nullptr && k < numInputChannels && inputs[k] != nullptr;
        in[k] = inputGiven[k] ? inputs[k] : zeroInputBuffer;
    }
    for (size_t k = 0; k < numOutputs; ++k)
    {
        outputGiven[k] = outputs != nullptr && k < numOutputChannels && outputs[k] != nullptr;
        out[k] = outputGiven[k] ? outputs[k] : scratchOutputBuffer;
    }

    if (!signalsAllocated || !objectsSetUp || maxBlockSize <= 0)
    {
        // Not prepared, or objects that the last prepare had no memory for: no buffer to render into. Silence on the channels given; nothing advances.
        for (size_t k = 0; k < numOutputs; ++k)
            if (outputGiven[k])
                std::fill (out[k], out[k] + sampleCount, 0.0);
        return;
    }

    // Every buffer holds maxBlockSize samples. A longer block goes in pieces, and blockSize
    // stays within the buffers so that the holder's fills during the next dispatch do too.
    const uint64_t capacity = uint64_t (maxBlockSize);
    if (sampleCount <= capacity)
    {
        // One piece, as nearly every block: the channels as they are.
        render (in.data(), out.data(), sampleCount);
        return;
    }
    uint64_t done = 0;
    do
    {
        const uint64_t n = std::min<uint64_t> (sampleCount - done, capacity);
        blockSize = int64_t (n);
        std::array<const double*, maxInputs> pieceIn{};
        std::array<double*, maxOutputs> pieceOut{};
        for (size_t k = 0; k < numInputs; ++k)
            pieceIn[k] = inputGiven[k] ? in[k] + done : in[k];
        for (size_t k = 0; k < numOutputs; ++k)
            pieceOut[k] = outputGiven[k] ? out[k] + done : out[k];
        render (pieceIn.data(), pieceOut.data(), n);
        done += n;
    } while (done < sampleCount);
}

void AudioSubpatcher::runScaledPhasor (size_t which, const double* frequency, double ratio, double* out, uint64_t n)
{
    gain_signal (frequency, ratio, out, n);
    phasors[which].perform (out, out, n);
}

template <size_t K>
void AudioSubpatcher::runScaledPhasors (const std::array<size_t, K>& which, const std::array<double, K>& ratios,
                                        const std::array<double*, K>& outs, const double* frequency, uint64_t n)
{
    // A phase reset asked for anywhere in the block (they come with notes): each on its own.
    bool requests = false;
    for (size_t k = 0; k < K; ++k)
    {
        const double* const resets = phasors[which[k]].resetBuffer;
        requests = requests || (resets != nullptr && !BlockMath::allEqual (resets, n, -1.0));
    }
    if (requests)
    {
        for (size_t k = 0; k < K; ++k)
            runScaledPhasor (which[k], frequency, ratios[k], outs[k], n);
        return;
    }
    // The steps of gain_signal and Phasor::perform for each phasor: the increments (frequency x
    // ratio x the phasor's factor) of every sample first, into the outputs in one vectorised
    // loop, then the recursions sample by sample, side by side.
    std::array<double, K> phase, factor;
    for (size_t k = 0; k < K; ++k)
    {
        phase[k] = phasors[which[k]].phase;
        factor[k] = phasors[which[k]].perSampleFactor;
    }
    BlockMath::run (
        [&]
        {
            for (size_t k = 0; k < K; ++k)
            {
                double* const increments = outs[k];
                const double ratio = ratios[k], perHertz = factor[k];
                VELTRO_INDEPENDENT_SAMPLES
                for (uint64_t i = 0; i < n; ++i)
                    increments[i] = Element::gain_signal (frequency[i], ratio) * perHertz;
            }
        });
    for (uint64_t i = 0; i < n; ++i)
    {
        for (size_t k = 0; k < K; ++k)
        {
            const double v = Phasor::wrappedOnce (phase[k]);
            phase[k] = v + outs[k][i];
            outs[k][i] = v;
        }
    }
    for (size_t k = 0; k < K; ++k)
        phasors[which[k]].phase = phase[k];
}

template void AudioSubpatcher::runScaledPhasors<2> (const std::array<size_t, 2>&, const std::array<double, 2>&,
                                                    const std::array<double*, 2>&, const double*, uint64_t);
template void AudioSubpatcher::runScaledPhasors<3> (const std::array<size_t, 3>&, const std::array<double, 3>&,
                                                    const std::array<double*, 3>&, const double*, uint64_t);

void AudioSubpatcher::runOscillator (size_t which, const double* phase, double* out, uint64_t n)
{
    const OscillatorState& oscillator = oscillators[which];
    // The member holds a counted reference to the view for the whole call.
    readCosineTable (oscillator.view.get(), oscillator.phase, phase, out, nullptr, n);
}

void AudioSubpatcher::runOscillator (size_t which, const double* phase, const double* offset, double* out, uint64_t n)
{
    const OscillatorState& oscillator = oscillators[which];
    readCosineTableWithOffset (oscillator.view.get(), oscillator.phase, phase, offset, out, n);
}

void AudioSubpatcher::runCrossfade (double* out, uint64_t n)
{
    double s = crossfadeSlide;
    if (crossfadeHolder.buffer == nullptr || crossfadeHolder.filledCount <= 0)
    {
        // Nothing filled: the holder gives its value throughout (its output is not remembered,
        // the slide writes over it), so the slide runs on that value without the holder's pass.
        const double target = crossfadeHolder.holdValue;
        crossfadeHolder.filledCount = 0;
        crossfadeHolder.output.forget();
        // Once the slide stands still on it (its step rounds away: the same bits come back), it
        // stands still for good.
        const double next = s + (target - s) * slideCoefficient;
        if (bitsOfDouble (next) == bitsOfDouble (s))
        {
            BlockMath::fillSignal (out, n, s);
            return;
        }
        for (uint64_t i = 0; i < n; ++i)
        {
            s = s + (target - s) * slideCoefficient;
            out[i] = s;
        }
        crossfadeSlide = s;
        return;
    }
    crossfadeHolder.perform (out, n);
    for (uint64_t i = 0; i < n; ++i)
    {
        s = s + (out[i] - s) * slideCoefficient;
        out[i] = s;
    }
    crossfadeSlide = s;
}

void AudioSubpatcher::setParamList (const listbase<double>& list)
{
    if (list.length > 2)
    {
        crossfadeHolder.set (list.items[2], sampleOffset, blockSize);
        crossfadeTarget = list.items[2];
    }
    if (list.length > 1)
        ratioQ = list.items[1];
    if (list.length >= 1)
        ratioP = list.items[0];
}

} // namespace Runtime
