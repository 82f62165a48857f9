// Block processing and preparation. Audio thread (prepareToProcess: outside any block).
//
// The steps themselves and the per-object set-ups in step order are generated from
// tools/steps/steps.txt into VeltroPatchSteps.generated.cpp; this file runs them.

#include "patch/VeltroPatch.h"

#include "patch/VeltroPatchMembers.h"
#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

#include <algorithm>

namespace Runtime
{

void VeltroPatch::process (const Sample* const*, Count, Sample* const* outputs, Count numOutputs, Count sampleCount)
{
    Sample* channel1 = outputs != nullptr && numOutputs >= 1 ? outputs[0] : nullptr;
    Sample* channel2 = outputs != nullptr && numOutputs >= 2 ? outputs[1] : nullptr;

    if (!signalsAllocated || !objectsSetUp || maxBlockSize <= 0)
    {
        // Not prepared: no buffer to run the steps over, or objects without their memory.
        // Silence, and nothing advances.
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
    // A missing host channel is rendered into the scratch buffer and discarded; no step reads
    // the scratch buffer, so both channels may land there.
    runSignalSteps (channel1 != nullptr ? channel1 : scratchOutputBuffer,
                    channel2 != nullptr ? channel2 : scratchOutputBuffer, n);
    advanceTransport();
    sampleCounter += blockSize;
}

void VeltroPatch::patcher_obj_163_perform (const double* frequency, const double* phaseModulation, double* out1,
                                           double* out2, uint64_t n)
{
    if (patcher_obj_163 == nullptr) // not initialised: no oscillators to run
    {
        std::fill (out1, out1 + n, 0.0);
        std::fill (out2, out2 + n, 0.0);
        return;
    }
    const Sample* inputs[] = { frequency, phaseModulation };
    Sample* outputs[] = { out1, out2 };
    patcher_obj_163->process (inputs, 2, outputs, 2, n);
}

void VeltroPatch::patcher_obj_511_perform (const double* frequency, const double* phaseModulation, const double* blend,
                                           double* out, uint64_t n)
{
    if (patcher_obj_511 == nullptr)
    {
        std::fill (out, out + n, 0.0);
        return;
    }
    const Sample* inputs[] = { frequency, phaseModulation, blend };
    Sample* outputs[] = { out };
    patcher_obj_511->process (inputs, 3, outputs, 1, n);
}

void VeltroPatch::patcher_obj_521_perform (const double* frequency, const double* phaseModulation, double* out,
                                           uint64_t n)
{
    if (patcher_obj_521 == nullptr)
    {
        std::fill (out, out + n, 0.0);
        return;
    }
    const Sample* inputs[] = { frequency, phaseModulation };
    Sample* outputs[] = { out };
    patcher_obj_521->process (inputs, 2, outputs, 1, n);
}

void VeltroPatch::setUpDelayLine (DelayLine& line, const SizeRequest& request)
{
    if (!line.setUp (sampleRate, request))
        return;
    if (EngineInterface* engineInterface = getEngine())
        engineInterface->notifyDataRefUpdated (line.dataRefIndex);
}

void VeltroPatch::prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool force)
{
    noteControlInput(); // times in samples follow the rate
    // 1. Buffers: grown (new tail zeroed) when the size grows or on the first call; never shrunk.
    if (uint64_t (maxBlockSize) < newMaxBlockSize || !signalsAllocated)
    {
        static_assert (numSampleBuffers == numSignalBuffers + VeltroPatchMembers::phasors.size() +
                                               VeltroPatchMembers::signalBufferObjects.size() +
                                               VeltroPatchMembers::eventSignals.size() + 4,
                       "every buffer of forEachSampleBuffer has its place");
        std::array<double*, numSampleBuffers> buffers{}, grown{};
        size_t count = 0;
        forEachSampleBuffer ([&buffers, &count] (double*& buffer) { buffers[count++] = buffer; });
        signalsAllocated =
            resizeSignals (buffers.data(), grown.data(), count, uint64_t (maxBlockSize), newMaxBlockSize);
        // Without room for blocks of the new size the patch stays silent (see process), with
        // its old size, buffers and set-ups; the next prepare tries again.
        if (!signalsAllocated)
            return;
        count = 0;
        forEachSampleBuffer ([&buffers, &count] (double*& buffer) { buffer = buffers[count++]; });
        // A phasor's reset buffer holds -1 where no reset is requested: zeros would reset the
        // phase to 0 at every new sample, holding the oscillators still through the first block.
        for (auto member : VeltroPatchMembers::phasors)
            fillSignalFrom ((this->*member).resetBuffer, uint64_t (newMaxBlockSize), -1.0, uint64_t (maxBlockSize));
    }
    // Every call: a claim costs nothing, and the holders forget what buffers held before a move.
    claimHolderOutputs();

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

    // 3. Per-object set-ups in step order (only the delays' data-reference notices and the
    // scopes' "setup" lists are seen outside), the transport last.
    setUpObjectsInStepOrder (changed);
    // Those left without memory are not set up, and the next prepare sets them up whatever changed.
    objectsSetUp =
        std::all_of (VeltroPatchMembers::scopesInSetUpOrder.begin(), VeltroPatchMembers::scopesInSetUpOrder.end(),
                     [this] (auto member) { return (this->*member).setUpDone; }) &&
        std::all_of (VeltroPatchMembers::delayLines.begin(), VeltroPatchMembers::delayLines.end(),
                     [this] (auto member) { return (this->*member).setUpDone; });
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
