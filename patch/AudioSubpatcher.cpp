/*
 * Manages the state that the audio subpatchers have in common, from starting values and table
 * views to buffers, object set-up and the list inlet. initialize creates the views, which
 * allocateDataRefs then sizes and allocates; a view that does not exist yet is skipped there.
 * prepareToProcess resizes the buffers and passes on whether anything changed, and the virtual
 * setUpObjects uses that to redo the set-ups in an order a subclass can choose. process records
 * the block size that setParamList later hands to the crossfade holder.
 */
#include "patch/AudioSubpatcher.h"

#include "patch/PatchHelpers.h"
#include "patch/Subpatcher_11.h"
#include "patch/VeltroPatch.h"

#include <algorithm>

namespace Runtime
{

AudioSubpatcher::~AudioSubpatcher()
{
    // Room for the six possible signal buffers plus the holder's, the zero input and the scratch
    // output. Addresses of the members are collected, so freeing also nulls the members
    // themselves.
    std::array<double**, maxSignalBuffers + 3> buffers{};
    const size_t count = collectBuffers (buffers);
    for (size_t i = 0; i < count; ++i)
        freeSignal (*buffers[i]);
}

size_t AudioSubpatcher::collectBuffers (std::array<double**, maxSignalBuffers + 3>& buffers)
{
    size_t count = 0;
    // Only the buffers this subpatcher uses are listed, so with four signal buffers the count is
    // 7. The count passed to the constructor must not exceed maxSignalBuffers.
    for (size_t i = 0; i < numSignalBuffers; ++i)
        buffers[count++] = &signalBuffers[i];
    buffers[count++] = &crossfadeHolder.buffer;
    buffers[count++] = &zeroInputBuffer;
    buffers[count++] = &scratchOutputBuffer;
    return count;
}

void AudioSubpatcher::initialize()
{
    ratioP = 0.0;
    ratioQ = 0.0;
    crossfadeTarget = 0.0;
    currentTime = 0.0;
    sampleOffset = 0;
    blockSize = 0;
    maxBlockSize = 0;
    // A provisional rate until the first preparation; the next value is its rounded reciprocal, 1
    // / 44100.
    sampleRate = 44100.0;
    inverseSampleRate = 2.267573696e-05;
    for (auto& phasor : phasors)
        phasor.phase = 0.0;
    for (auto& oscillator : oscillators)
        oscillator.phase = 0;
    crossfadeHolder.assignDefaults();
    crossfadeSlide = 0.0;
    rebuildViews();
}

void AudioSubpatcher::rebuildViews()
{
    VeltroPatch* parent = getParentPatcher();
    // Without a parent there is no table to look at, and the views stay as they were.
    if (parent == nullptr)
        return;
    for (size_t i = 0; i < numOscillators; ++i)
        oscillators[i].view = new Float64Buffer (parent->dataRefs[0]);
}

void AudioSubpatcher::allocateDataRefs()
{
    for (size_t i = 0; i < numOscillators; ++i)
    {
        if (!oscillators[i].view)
            continue;
        // 0x20000 is 131072 bytes: 16384 doubles of 8 bytes. Every view makes its request before
        // the first allocation below, because all of them share one data reference.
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
    // Written back whatever the result, since the call may have replaced entries of the local
    // array, and a member must not keep an address that has been given up.
    for (size_t i = 0; i < count; ++i)
        *buffers[i] = values[i];
    setUpObjects (changed);
}

void AudioSubpatcher::setUpPhasor (PhasorState& phasor, bool changed)
{
    if (!phasor.setUpDone || changed)
    {
        // The phase step of one sample at 1 Hz, about 0.0000208 at 48000. It depends on the rate,
        // so a changed preparation computes it again, while the running phase is kept.
        phasor.incrementPerHz = 1.0 / sampleRate;
        phasor.setUpDone = true;
    }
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

void AudioSubpatcher::process (const Sample* const*, Count, Sample* const* outputs, Count numOutputChannels,
                               Count sampleCount)
{
    blockSize = int64_t (sampleCount);
    updateTime (engineTime());
    // Placeholder for the oscillator voice: silence on every output this subpatcher has.
    for (Count channel = 0; channel < numOutputs; ++channel)
    {
        // A channel that the caller did not supply, or passed as null, goes to the scratch buffer,
        // which must hold at least sampleCount items.
        Sample* out =
            channel < numOutputChannels && outputs[channel] != nullptr ? outputs[channel] : scratchOutputBuffer;
        if (out != nullptr)
            std::fill (out, out + sampleCount, 0.0);
    }
    crossfadeHolder.filledCount = 0;
}

void AudioSubpatcher::setParamList (const listbase<double>& list)
{
    // A short list changes only what it contains: [3, 1.5] sets ratio P to 3 and ratio Q to 1.5
    // and leaves the crossfade alone, and an empty list does nothing.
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

void VeltroPatch::Subpatcher_11::initialize()
{
    AudioSubpatcher::initialize();
    for (Scope* scope : { &scope_10, &scope_9, &scope_12 })
        scope->assignDefaults();
}

const char* VeltroPatch::Subpatcher_11::resolveTag (TagHash tag)
{
    static const char* const texts[] = { "setup", "monitor", "patcher_obj-511/scope~_obj-9",
                                         "patcher_obj-511/scope~_obj-10", "patcher_obj-511/scope~_obj-12" };
    // Hashes are compared, not texts. An unknown tag gives null, and a found text has static
    // storage, so the caller must not free it.
    for (const char* text : texts)
        if (tagHash (text) == tag)
            return text;
    return nullptr;
}

void VeltroPatch::Subpatcher_11::setUpScope (Scope& scope, bool changed)
{
    if (!scope.setUpDone || changed)
        scope.setUp (getEngine(), currentTime, sampleRate);
}

void VeltroPatch::Subpatcher_11::setUpObjects (bool changed)
{
    // Phasors A, B, C; oscillators Q, P, A; then the scopes around the holder.
    for (size_t i = 0; i < 3; ++i)
        setUpPhasor (phasors[i], changed);
    setUpOscillator (oscillators[2], changed);
    setUpOscillator (oscillators[1], changed);
    setUpOscillator (oscillators[0], changed);
    setUpScope (scope_10, changed);
    setUpHolder (changed);
    setUpScope (scope_9, changed);
    setUpScope (scope_12, changed);
}

} // namespace Runtime
