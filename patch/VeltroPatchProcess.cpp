// Block processing and preparation. Audio thread (prepareToProcess: outside any block).
//
// Skeleton: the buffers, the block fields, time, transport and the per-object set-ups of the
// objects that exist are in place; the signal steps are a placeholder that renders silence.

#include "patch/VeltroPatch.h"

#include "patch/Subpatcher_09.h"
#include "patch/Subpatcher_10.h"
#include "patch/Subpatcher_11.h"
#include "patch/Subpatcher_12.h"
#include "patch/VeltroPatchMembers.h"

#include <algorithm>

namespace Runtime
{

namespace M = VeltroPatchMembers;

void VeltroPatch::process (const Sample* const*, Count, Sample* const* outputs, Count numOutputs, Count sampleCount)
{
    Sample* channel1 = outputs != nullptr && numOutputs >= 1 ? outputs[0] : nullptr;
    Sample* channel2 = outputs != nullptr && numOutputs >= 2 ? outputs[1] : nullptr;

    if (!signalsAllocated || maxBlockSize <= 0)
    {
        // Not prepared: no buffer to run the steps over. Silence, and nothing advances.
        for (Sample* channel : { channel1, channel2 })
            if (channel != nullptr)
                std::fill (channel, channel + sampleCount, 0.0);
        return;
    }

    // The buffers hold maxBlockSize samples: a longer block is rendered in pieces.
    const TimeMs blockStart = engineTime();
    uint64_t done = 0;
    do
    {
        const uint64_t n = std::min<uint64_t> (sampleCount - done, uint64_t (maxBlockSize));
        blockSize = int64_t (n);
        if (done == 0)
        {
            updateTime (blockStart); // the block's start, sample offset 0
        }
        else
        {
            // The engine's clock still stands at the block start: the piece starts later.
            currentTime = blockStart + double (done) * 1000.0 / sampleRate;
            sampleOffset = 0;
        }
        renderBlock (channel1 != nullptr ? channel1 + done : nullptr, channel2 != nullptr ? channel2 + done : nullptr,
                     n);
        done += n;
    } while (done < sampleCount);
}

void VeltroPatch::renderBlock (Sample* channel1, Sample* channel2, uint64_t n)
{
    if (channel1 == nullptr)
        channel1 = scratchOutputBuffer;
    if (channel2 == nullptr)
        channel2 = scratchOutputBuffer;
    if (p_obj_1475 != nullptr)
        p_obj_1475->process (nullptr, 0, nullptr, 0, n); // S4
    placeholderSignalSteps (channel1, channel2, n);
    advanceTransport();
    sampleCounter += blockSize;
}

void VeltroPatch::placeholderSignalSteps (double* channel1, double* channel2, uint64_t n)
{
    // Placeholder for the steps S1 to S478: the holders still consume their per-block fill so
    // that control writes land where they will once the steps run.
    for (auto m : M::eventSignals)
        (this->*m).filledCount = 0;
    // S347, S364, S377 with silent inputs, so that the subpatchers keep their block time.
    if (patcher_obj_163 != nullptr)
    {
        patcher_obj_163_perform (zeroInputBuffer, zeroInputBuffer, scratchOutputBuffer, scratchOutputBuffer, n);
        patcher_obj_511_perform (zeroInputBuffer, zeroInputBuffer, zeroInputBuffer, scratchOutputBuffer, n);
        patcher_obj_521_perform (zeroInputBuffer, zeroInputBuffer, scratchOutputBuffer, n);
    }
    std::fill (channel1, channel1 + n, 0.0);
    std::fill (channel2, channel2 + n, 0.0);
}

void VeltroPatch::patcher_obj_163_perform (const double* frequency, const double* phaseModulation, double* out1,
                                           double* out2, uint64_t n)
{
    const Sample* inputs[] = { frequency, phaseModulation };
    Sample* outputs[] = { out1, out2 };
    patcher_obj_163->process (inputs, 2, outputs, 2, n);
}

void VeltroPatch::patcher_obj_511_perform (const double* frequency, const double* phaseModulation, const double* blend,
                                           double* out, uint64_t n)
{
    const Sample* inputs[] = { frequency, phaseModulation, blend };
    Sample* outputs[] = { out };
    patcher_obj_511->process (inputs, 3, outputs, 1, n);
}

void VeltroPatch::patcher_obj_521_perform (const double* frequency, const double* phaseModulation, double* out,
                                           uint64_t n)
{
    const Sample* inputs[] = { frequency, phaseModulation };
    Sample* outputs[] = { out };
    patcher_obj_521->process (inputs, 2, outputs, 1, n);
}

void VeltroPatch::prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool force)
{
    // 1. Buffers: grown (new tail zeroed) when the size grows or on the first call; never shrunk.
    if (uint64_t (maxBlockSize) < newMaxBlockSize || !signalsAllocated)
    {
        const auto oldSize = uint64_t (maxBlockSize);
        forEachSampleBuffer ([oldSize, newMaxBlockSize] (double*& buffer)
                             { buffer = resizeSignal (buffer, oldSize, newMaxBlockSize); });
        signalsAllocated = true;
    }

    // 2. Change test; a NaN rate always differs. Force alone changes no stored value.
    bool changed = force;
    if (newSampleRate != sampleRate || uint64_t (maxBlockSize) != newMaxBlockSize)
    {
        changed = true;
        blockSize = int64_t (newMaxBlockSize);
        maxBlockSize = int64_t (newMaxBlockSize);
        sampleRate = newSampleRate;
        inverseSampleRate = 1.0 / newSampleRate;
    }

    // 3. Per-object set-ups, each when not yet done or on a change. Family by family until the
    // step list fixes the interleaving; only the delays' data-reference notices and the scopes'
    // "setup" lists are visible outside, and each family keeps its own order.
    EngineInterface* engineInterface = getEngine();
    for (auto m : M::phasors)
        if (!(this->*m).setUpDone || changed)
            (this->*m).setUp (sampleRate);
    for (auto m : M::eventSignals)
        if (!(this->*m).setUpDone || changed)
            (this->*m).setUp();
    for (auto m : M::numberDisplays)
        if (!(this->*m).setUpDone || changed)
            (this->*m).setUp (sampleRate);
    for (auto m : M::scopesInSetUpOrder)
        if (!(this->*m).setUpDone || changed)
            (this->*m).setUp (engineInterface, currentTime, sampleRate);
    for (auto m : M::onePoles)
        if (!(this->*m).setUpDone || changed)
            (this->*m).setUp();
    for (size_t line : M::delaySetUpOrder)
    {
        DelayLine& delay = this->*M::delayLines[line];
        if (delay.setUpDone && !changed)
            continue;
        delay.setUp (sampleRate, (this->*M::delayBufferRequests[line])());
        if (engineInterface != nullptr)
            engineInterface->notifyDataRefUpdated (delay.dataRefIndex);
    }
    for (auto m : M::resonators)
        if (!(this->*m).setUpDone || changed)
            (this->*m).setUp();
    for (auto m : M::sineOscillators)
        if (!(this->*m).setUpDone || changed)
            (this->*m).setUp (sampleRate);
    for (auto m : M::limiters)
        if (!(this->*m).setUpDone || changed)
            (this->*m).setUp (sampleRate);
    if (!transportInitialised || changed)
    {
        fillSignalFrom (tempoBuffer, uint64_t (blockSize), heldTempo, 0);
        fillSignalFrom (stateBuffer, uint64_t (blockSize), heldState, 0);
        tempoChanged = false;
        stateChanged = false;
        transportInitialised = true;
    }

    // 4. The subpatchers, on every call.
    for (PatcherInterface* subpatcher :
         std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
        if (subpatcher != nullptr)
            subpatcher->prepareToProcess (newSampleRate, newMaxBlockSize, force);
}

} // namespace Runtime
