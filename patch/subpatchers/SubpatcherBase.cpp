/*
 * Holds the time, block and buffer state that subpatchers inherit. prepareBuffersAndRate settles
 * rate and block size, and the two time updates then use these fields to turn a time into a sample
 * offset. Parameter notifications go the other way, up through the parent link.
 */
#include "patch/subpatchers/SubpatcherBase.h"

#include "patch/PatchHelpers.h"
#include "patch/VeltroPatch.h"

#include <array>

namespace Runtime
{

const char* getParameterNameBogus (int64_t)
{
    return "bogus";
}

double clampNormalizedValue (int64_t, double value)
{
    // A NaN fails both comparisons and comes out as 1.
    if (value < 0.0)
        return 0.0;
    return value < 1.0 ? value : 1.0;
}

const MessageInfo& SubpatcherBase::getMessageInfo (Count)
{
    // Static, because the caller gets a reference that must outlive the call.
    static const MessageInfo none;
    return none;
}

void SubpatcherBase::sendParameter (ParamIndex index, bool ignoreValue)
{
    // With parameterOffset 5, index 2 reaches the parent as 7; without a parent the notification
    // is dropped.
    if (VeltroPatch* parent = getParentPatcher())
        parent->sendParameter (index + ParamIndex (parameterOffset), ignoreValue);
}

VeltroPatch* SubpatcherBase::getParentPatcher() const
{
    // The cast is unchecked: the linked target must be a VeltroPatch.
    return patcherEventTarget != nullptr ? static_cast<VeltroPatch*> (patcherEventTarget) : nullptr;
}

TimeMs SubpatcherBase::engineTime()
{
    EngineInterface* engineInterface = getEngine();
    return engineInterface != nullptr ? engineInterface->getCurrentTime() : currentTime;
}

void SubpatcherBase::updateTime (TimeMs time)
{
    // Stored first, since engineTime() returns this field when there is no engine.
    currentTime = time;
    sampleOffset = sampleOffsetInBlock (time, engineTime(), sampleRate, blockSize);
}

void SubpatcherBase::updateTimeToEngine()
{
    // engineTime() after currentTime = now gives now again, with an engine or without.
    const TimeMs now = engineTime();
    currentTime = now;
    sampleOffset = sampleOffsetInBlock (now, now, sampleRate, blockSize);
}

bool SubpatcherBase::prepareBuffersAndRate (double newSampleRate, Count newMaxBlockSize, bool force, double** buffers,
                                            size_t numBuffers)
{
    // A smaller size keeps the buffers but still lowers maxBlockSize below, so growing back
    // resizes again.
    if (uint64_t (maxBlockSize) < newMaxBlockSize || !signalsAllocated)
    {
        std::array<double*, maxBuffers> grown{};
        // Without room for blocks of the new size the subpatcher stays silent, with its old size
        // and buffers; the next prepare tries again.
        signalsAllocated = numBuffers <= grown.size() &&
                           resizeSignals (buffers, grown.data(), numBuffers, uint64_t (maxBlockSize), newMaxBlockSize);
        if (!signalsAllocated)
            return false;
    }
    // Compared as doubles: a NaN rate always differs.
    if (newSampleRate != sampleRate || uint64_t (maxBlockSize) != newMaxBlockSize)
    {
        sampleRate = newSampleRate;
        blockSize = int64_t (newMaxBlockSize);
        maxBlockSize = int64_t (newMaxBlockSize);
        inverseSampleRate = 1.0 / newSampleRate;
        return true;
    }
    return force;
}

void SubpatcherBase::freeBuffers (double** buffers, size_t numBuffers)
{
    for (size_t i = 0; i < numBuffers; ++i)
        freeSignal (buffers[i]);
}

} // namespace Runtime
