// Construction, destruction, the factory, and the patch's time keeping and clock events.

#include "patch/VeltroPatch.h"

#include "patch/VeltroPatchMembers.h"
#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

#include <algorithm>

namespace Runtime
{

namespace M = VeltroPatchMembers;

// Every member is value-initialised here (sample-buffer pointers null, numbers 0), so a patch
// destroyed before initialize() frees nothing it does not own. Allocates nothing.
VeltroPatch::VeltroPatch()
{
    engine = nullptr;
    patcherEventTarget = nullptr;
}

VeltroPatch::~VeltroPatch()
{
    delete p_obj_1475;
    delete patcher_obj_163;
    delete patcher_obj_511;
    delete patcher_obj_521;
    p_obj_1475 = nullptr;
    patcher_obj_163 = nullptr;
    patcher_obj_511 = nullptr;
    patcher_obj_521 = nullptr;

    // The sample buffers that prepareToProcess allocated; the lists, views and data
    // references free themselves as members.
    forEachSampleBuffer ([] (double*& buffer) { freeSignal (buffer); });
}

PatcherInterface* createPatcher()
{
    return new VeltroPatch();
}

PatcherFactoryFunction getPatcherFactory (PlatformInterface* platform)
{
    platformInterface = platform;
    return &createPatcher;
}

// ---- constant queries ----

DataRef* VeltroPatch::getDataRef (Count index)
{
    return index < veltroNumDataRefs ? &dataRefs[index] : nullptr;
}

const MessageInfo& VeltroPatch::getMessageInfo (Count index)
{
    return index < veltroNumMessages ? veltroMessages[index] : veltroNoMessage;
}

const char* VeltroPatch::resolveTag (TagHash tag)
{
    if (tag == 0)
        return "";
    for (const char* text : veltroTagTexts)
        if (tagHash (text) == tag)
            return text;
    const std::array<PatcherInterface*, 4> subpatchers = { p_obj_1475, patcher_obj_163, patcher_obj_511,
                                                           patcher_obj_521 };
    for (PatcherInterface* subpatcher : subpatchers)
    {
        if (subpatcher == nullptr)
            continue;
        if (const char* text = subpatcher->resolveTag (tag))
            return text;
    }
    return "";
}

// ---- time ----

TimeMs VeltroPatch::engineTime()
{
    EngineInterface* engineInterface = getEngine();
    return engineInterface != nullptr ? engineInterface->getCurrentTime() : currentTime;
}

void VeltroPatch::updateTime (TimeMs time)
{
    currentTime = time;
    sampleOffset = sampleOffsetInBlock (time, engineTime(), sampleRate, blockSize);
}

bool VeltroPatch::runStartupClock (ClockIndex clockIndex)
{
    switch (clockIndex)
    {
        case -194093566:
            curveramp_01_trigger();
            return true;
        case -1070367995:
            curveramp_03_trigger();
            return true;
        case 892732297:
            loadmess_obj_396_bang();
            return true;
        case 1821745152:
            curveramp_06_trigger();
            return true;
        case -1333657855:
            curveramp_07_trigger();
            return true;
        case 2085035012:
            curveramp_08_trigger();
            return true;
        case 945470723:
            curveramp_11_trigger();
            return true;
        case 69196294:
            curveramp_12_14_trigger();
            return true;
        default:
            return false;
    }
}

void VeltroPatch::processClockEvent (TimeMs time, ClockIndex clockIndex, bool, double value)
{
    updateTime (time);
    if (runStartupClock (clockIndex))
    {
        noteControlInput(); // the mod wheel's load message among them
        return;
    }

    // Snapshot deliveries: reported only when the value changed (a NaN always counts as changed).
    for (auto member : M::snapshots)
    {
        Snapshot& snapshot = this->*member;
        if (snapshot.clockIndex != clockIndex)
            continue;
        const bool changed = !(value == snapshot.lastDelivered);
        snapshot.lastDelivered = value;
        EngineInterface* engineInterface = getEngine();
        if (changed && engineInterface != nullptr)
            engineInterface->sendNumberMessage (snapshot.outportHash, 0, value, currentTime);
        return;
    }
    // Any other index (envelope end notices, display notices) only moved the time.
}

void VeltroPatch::processOutletEvent (EngineLink*, OutletIndex, double, TimeMs time)
{
    updateTime (time);
    // No object of this patch receives outlet events.
}

} // namespace Runtime
