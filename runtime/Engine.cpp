#include "runtime/Engine.h"

#include "runtime/FloatingPointMode.h"
#include "runtime/NullPatcher.h"
#include "runtime/PlatformInterface.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Runtime
{

namespace
{
// Room for what host threads may queue between two blocks, one change of each parameter from
// each set of slots, and what the patch schedules.
constexpr std::size_t reservedEvents = incomingEventQueueSize + 2 * parameterSlotCount + pendingEventHeadroom;
constexpr std::size_t reservedInterfaces = 4;
constexpr std::size_t reservedChunkChannels = 8;
constexpr std::size_t reservedFlushedClocks = 16;

void zeroFill (Sample* const* outputs, Count firstChannel, Count numOutputs, Count sampleFrames)
{
    for (Count c = firstChannel; c < numOutputs; ++c)
        std::fill (outputs[c], outputs[c] + sampleFrames, 0.0);
}

int64_t steadyClockTicks()
{
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

void insertByTime (EventList& list, EventVariant&& event)
{
    const TimeMs time = event.getTime();
    const auto position = std::upper_bound (list.begin(), list.end(), time,
                                            [] (TimeMs t, const EventVariant& other) { return t < other.getTime(); });
    list.insert (position, std::move (event));
}

// ---------------------------------------------------------------------------------------------
// ParameterIdMap

void ParameterIdMap::rebuild (PatcherInterface& patcher)
{
    ids.clear();
    const ParamIndex count = patcher.getNumParameters();
    for (ParamIndex i = 0; i < count; ++i)
    {
        const char* id = patcher.getParameterId (i);
        ids.emplace (std::string (id != nullptr ? id : ""), i);
    }
}

ParamIndex ParameterIdMap::indexOf (const char* id) const
{
    if (id == nullptr)
        return noParameter;
    const auto found = ids.find (std::string_view (id));
    return found != ids.end() ? found->second : noParameter;
}

// ---------------------------------------------------------------------------------------------
// EngineCore: construction, parameter face, installation and blocks

EngineCore::EngineCore()
    : patcher (new NullPatcher())
{
    blockEvents.reserve (reservedEvents);
    pendingEvents.reserve (reservedEvents);
    parameterInterfaces.reserve (reservedInterfaces);
    chunkInputs.reserve (reservedChunkChannels);
    chunkOutputs.reserve (reservedChunkChannels);
    flushScratch.reserve (reservedFlushedClocks);
}

EngineCore::~EngineCore()
{
    scheduleCallback = nullptr;
    parameterInterfaces.clear();
    pendingEvents.clear();
    blockEvents.clear();
    patcher.reset();
}

PatcherInterface& EngineCore::getPatcher()
{
    return *patcher;
}

ParamIndex EngineCore::getNumParameters()
{
    return patcher->getNumParameters();
}

const char* EngineCore::getParameterName (ParamIndex index)
{
    return patcher->getParameterName (index);
}

const char* EngineCore::getParameterId (ParamIndex index)
{
    return patcher->getParameterId (index);
}

void EngineCore::getParameterInfo (ParamIndex index, ParameterInfo* info)
{
    patcher->getParameterInfo (index, info);
}

double EngineCore::getParameterValue (ParamIndex index)
{
    return patcher->getParameterValue (index);
}

void EngineCore::setParameterValue (ParamIndex, double, TimeMs) {}

double EngineCore::convertToNormalizedParameterValue (ParamIndex index, double value)
{
    return patcher->convertToNormalizedParameterValue (index, value);
}

double EngineCore::convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue)
{
    return patcher->convertFromNormalizedParameterValue (index, normalizedValue);
}

double EngineCore::constrainParameterValue (ParamIndex index, double value)
{
    return patcher->constrainParameterValue (index, value);
}

void EngineCore::setScheduleCallback (ScheduleCallback callback)
{
    scheduleCallback = std::move (callback);
}

void EngineCore::drainEvents() {}

int64_t EngineCore::probe (int32_t request, void* argument)
{
    return patcher->probe (request, argument);
}

TimeMs EngineCore::getCurrentTime()
{
    return currentTime;
}

void EngineCore::addParameterInterface (ParameterEventInterfaceImpl* parameterInterface)
{
    parameterInterfaces.push_back (parameterInterface);
}

void EngineCore::removeParameterInterface (ParameterEventInterfaceImpl* parameterInterface)
{
    parameterInterfaces.erase (std::remove (parameterInterfaces.begin(), parameterInterfaces.end(), parameterInterface),
                               parameterInterfaces.end());
}

bool EngineCore::isValidPreparation (double sampleRate, Count maxBlockSize)
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 && maxBlockSize > 0;
}

bool EngineCore::prepareToProcess (double sampleRate, Count maxBlockSize, bool force)
{
    // A rate of 0, below 0 or NaN would make every block infinitely long, and a maximum of 0
    // leaves no room to render into: refuse them.
    if (!isValidPreparation (sampleRate, maxBlockSize))
        return false;
    msPerSample = 1000.0 / sampleRate;
    patcher->prepareToProcess (sampleRate, maxBlockSize, force);
    prepared = true;
    return true;
}

void EngineCore::insertPending (EventVariant&& event)
{
    if (std::isnan (event.getTime()))
        event.setTime (currentTime);
    insertByTime (pendingEvents, std::move (event));
}

void EngineCore::parkTargetedEvents()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pendingEvents.size(); ++i)
    {
        if (pendingEvents[i].getTarget() != nullptr)
            blockEvents.push_back (std::move (pendingEvents[i]));
        else
        {
            if (kept != i)
                pendingEvents[kept] = std::move (pendingEvents[i]);
            ++kept;
        }
    }
    pendingEvents.erase (pendingEvents.begin() + static_cast<std::ptrdiff_t> (kept), pendingEvents.end());
}

void EngineCore::linkAndInitialize (PatcherStateInterface& state)
{
    patcher->engine = this;
    patcher->patcherEventTarget = nullptr;

    scheduleEvent (StartupEvent{ currentTime, StartupEvent::begin });
    // Whatever the patcher schedules while it initialises enters after the begin event.
    patcher->initializeFromState (state);
    scheduleEvent (StartupEvent{ currentTime, StartupEvent::end });
    parameterIdMap.rebuild (*patcher);
}

bool EngineCore::installPatcher (UniquePatcherPtr newPatcher, PatcherStateInterface& state)
{
    // A patcher that fails to initialise must leave none of its start-up events behind: a
    // begin event without its end would keep the engine loading for good, and its clocks
    // would point at a destroyed patcher. Installing runs on the installing thread, so this
    // copy may allocate.
    EventList pendingBefore = pendingEvents;

    // The outgoing patcher is destroyed once the new one is in place.
    UniquePatcherPtr outgoing = std::move (patcher);
    patcher = std::move (newPatcher);
    outgoing.reset();
    prepared = false;

    const char* failure = nullptr;
    std::string reason;
    try
    {
        linkAndInitialize (state);
        return true;
    }
    catch (const std::exception& error)
    {
        reason = error.what();
        failure = reason.c_str();
    }
    catch (...)
    {
        failure = "unknown error";
    }

    // The failed patcher goes; an empty one takes its place, installed like any other.
    std::string text = "patcher not installed: ";
    text += failure;
    consoleLogger->log (logError, text.c_str());
    pendingEvents = std::move (pendingBefore);
    pendingEvents.reserve (reservedEvents); // the copy had only the room its events took
    patcher.reset (new NullPatcher());
    PatcherStateDummy empty;
    linkAndInitialize (empty);
    return false;
}

bool EngineCore::setPatcher (UniquePatcherPtr newPatcher)
{
    if (newPatcher == nullptr)
        newPatcher.reset (new NullPatcher());
    parkTargetedEvents();
    blockEvents.clear();
    PatcherStateDummy state;
    return installPatcher (std::move (newPatcher), state);
}

std::unique_ptr<ParameterEventInterface> EngineCore::createParameterInterface (int32_t kind, EventHandler* handler)
{
    if (kind == 3)
        return std::make_unique<ParameterInterfaceTrigger> (*this, handler);
    return std::make_unique<ParameterInterfaceSync> (*this, handler);
}

void EngineCore::resetBlockState()
{
    dispatchContext = nullptr;
    blockEvents.clear();
    inRender = false;
    midiOutput = nullptr;
}

void EngineCore::process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                          Count sampleFrames, const MidiEventList* midiInput, MidiEventList* midiOutputList)
{
    const ScopedFlushDenormals flushDenormals;
    const double sampleRate = patcher->getSampleRate();
    const Count maxBlockSize = patcher->getMaxBlockSize();
    // Unprepared, the block would be infinitely long (rate 0) or overrun the patcher's buffers.
    if (!prepared || !isValidPreparation (sampleRate, maxBlockSize))
    {
        zeroFill (outputs, 0, numOutputs, sampleFrames);
        return;
    }
    if (sampleFrames <= maxBlockSize)
    {
        processBlock (inputs, numInputs, outputs, numOutputs, sampleFrames, midiInput, midiOutputList);
        return;
    }

    // A host block longer than the prepared maximum: consecutive blocks of at most the maximum,
    // each a normal block. The MIDI input enters with the first; later events wait for the
    // block that contains them.
    chunkInputs.resize (numInputs);
    chunkOutputs.resize (numOutputs);
    for (Count offset = 0; offset < sampleFrames; offset += maxBlockSize)
    {
        const Count frames = std::min (maxBlockSize, sampleFrames - offset);
        for (Count c = 0; c < numInputs; ++c)
            chunkInputs[c] = inputs[c] + offset;
        for (Count c = 0; c < numOutputs; ++c)
            chunkOutputs[c] = outputs[c] + offset;
        try
        {
            processBlock (chunkInputs.data(), numInputs, chunkOutputs.data(), numOutputs, frames,
                          offset == 0 ? midiInput : nullptr, midiOutputList);
        }
        catch (...)
        {
            // The failed piece took the clock to its own end; the pieces that will not run take
            // it on to the end of the host block, step by step as they would have, so that the
            // clock keeps up with the host. Their outputs are silence.
            for (Count rest = offset + frames; rest < sampleFrames; rest += maxBlockSize)
            {
                const Count restFrames = std::min (maxBlockSize, sampleFrames - rest);
                currentTime += (1000.0 / sampleRate) * static_cast<double> (restFrames);
            }
            for (Count c = 0; c < numOutputs; ++c)
                std::fill (outputs[c] + offset, outputs[c] + sampleFrames, 0.0);
            throw;
        }
    }
}

void EngineCore::processBlock (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                               Count sampleFrames, const MidiEventList* midiInput, MidiEventList* midiOutputList)
{
    // The block length comes from the patcher's own sample rate.
    const TimeMs endTime = currentTime + (1000.0 / patcher->getSampleRate()) * static_cast<double> (sampleFrames);

    if (sampleFrames != patcher->getMaxBlockSize() && patcher->hasFixedVectorSize())
    {
        // Silence; the events wait for a block of the right size.
        zeroFill (outputs, 0, numOutputs, sampleFrames);
        currentTime = endTime;
        return;
    }

    struct BlockGuard
    {
        EngineCore& engine;
        TimeMs endTime;
        bool finished = false;
        ~BlockGuard()
        {
            // A block that throws leaves no half-finished dispatch behind; the clock still moves
            // on with the host's time.
            if (!finished)
            {
                engine.resetBlockState();
                engine.currentTime = endTime;
            }
        }
    } guard{ *this, endTime };

    updateExternalData();

    // The host side's queued events first, then the block's MIDI: an event of the host side
    // that is due at the block's start (a list or parameter change made before the block, or
    // the mapping that a note-on of this block queued on its way in) reaches the patch before
    // that MIDI, so a note plays the mapping made for it.
    for (ParameterEventInterfaceImpl* parameterInterface : parameterInterfaces)
        parameterInterface->pullIncomingEvents (pendingEvents, currentTime);

    if (midiInput != nullptr)
        for (const MidiEvent& event : *midiInput)
            insertPending (EventVariant (event));

    midiOutput = midiOutputList;

    processEventsUntil (endTime);

    inRender = true;
    const Count in = std::min (numInputs, patcher->getNumExtraInputChannels() + patcher->getNumInputChannels());
    const Count out = std::min (numOutputs, patcher->getNumExtraOutputChannels() + patcher->getNumOutputChannels());
    patcher->process (inputs, in, outputs, out, sampleFrames);
    zeroFill (outputs, out, numOutputs, sampleFrames);
    inRender = false;

    for (ParameterEventInterfaceImpl* parameterInterface : parameterInterfaces)
    {
        parameterInterface->flushParameterChanges (currentTime);
        parameterInterface->notifyEventsAvailable();
    }

    reportUpdatedDataRefs();

    currentTime = endTime;
    midiOutput = nullptr;
    guard.finished = true;
}

void EngineCore::updateExternalData() {}

void EngineCore::reportUpdatedDataRefs() {}

// ---------------------------------------------------------------------------------------------
// Engine

Engine::Engine()
    : externalDataMap (8)
    , externalDataQueue (std::make_unique<EventQueue<ExternalDataEvent, SingleProducerQueue<ExternalDataEvent>>>())
    , serviceQueue (std::make_unique<EventQueue<ServiceNotification, SingleProducerQueue<ServiceNotification>>>())
    , timeSource (steadyClockTicks)
{
}

Engine::~Engine()
{
    for (const auto& implementation : asyncInterfaces)
        implementation->markUnregistered();
    // The interfaces must not be called once their registration is given up.
    parameterInterfaces.clear();
    serviceQueue.reset();
    externalDataQueue.reset();
    externalDataRefs.clear();
    externalDataMap.clear();
    asyncInterfaces.clear();
}

bool Engine::enterProcess()
{
    if (swapInProgress.load())
        return false;
    inProcess.fetch_add (1);
    if (swapInProgress.load())
    {
        inProcess.fetch_sub (1);
        return false;
    }
    return true;
}

void Engine::leaveProcess()
{
    inProcess.fetch_sub (1);
}

bool Engine::prepareToProcess (double sampleRate, Count maxBlockSize, bool force)
{
    // Claimed like a block, so that a swap starting meanwhile waits for the patcher to be
    // prepared instead of replacing it under the preparation.
    if (!enterProcess())
        return false;
    const ProcessClaim claim (*this);
    return EngineCore::prepareToProcess (sampleRate, maxBlockSize, force);
}

void Engine::process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                      Count sampleFrames, const MidiEventList* midiInput, MidiEventList* midiOutputList)
{
    if (!enterProcess())
    {
        // Skipped during a swap: the host gets silence, not whatever its buffers held.
        zeroFill (outputs, 0, numOutputs, sampleFrames);
        return;
    }
    const ProcessClaim claim (*this);

    claimEngineThread();
    processServiceQueue();
    EngineCore::process (inputs, numInputs, outputs, numOutputs, sampleFrames, midiInput, midiOutputList);
}

bool Engine::setPatcher (UniquePatcherPtr newPatcher)
{
    const bool given = newPatcher != nullptr;
    if (!given)
        newPatcher.reset (new NullPatcher());

    const int64_t start = timeSource();
    swapInProgress.exchange (true);
    // Busy-wait without sleeping: blocks are short, and this never runs on the audio thread.
    while (inProcess.load() != 0)
    {
        if (timeSource() - start > swapTimeoutTicks && inProcess.load() != 0)
        {
            swapInProgress.exchange (false);
            newPatcher.reset();
            return false;
        }
    }

    struct SwapGuard
    {
        std::atomic<bool>& flag;
        ~SwapGuard() { flag.exchange (false); }
    } swapGuard{ swapInProgress };

    processServiceQueue();

    PatcherState carried;
    patcher->getState (carried);
    const double sampleRate = patcher->getSampleRate();
    const Count maxBlockSize = patcher->getMaxBlockSize();
    const bool wasPrepared = prepared;

    parkTargetedEvents();
    const bool installed = installPatcher (std::move (newPatcher), carried);
    rebuildExternalData();
    blockEvents.clear();
    for (ParameterEventInterfaceImpl* parameterInterface : parameterInterfaces)
        parameterInterface->refreshParameterValues();

    // The new patcher takes over the outgoing one's preparation, when that was a valid one.
    if (wasPrepared && isValidPreparation (sampleRate, maxBlockSize))
    {
        msPerSample = 1000.0 / sampleRate;
        patcher->prepareToProcess (sampleRate, maxBlockSize, false);
        prepared = true;
    }
    return given && installed;
}

std::unique_ptr<ParameterEventInterface> Engine::createParameterInterface (int32_t kind, EventHandler* handler)
{
    switch (kind)
    {
        case 0:
        case 1:
            return std::make_unique<ParameterInterfaceAsync> (*this, kind, handler);
        case 2:
            return std::make_unique<ParameterInterfaceSync> (*this, handler);
        case 3:
            return std::make_unique<ParameterInterfaceTrigger> (*this, handler);
        default:
            throw std::invalid_argument ("no parameter interface of this kind");
    }
}

void Engine::registerAsyncInterface (std::shared_ptr<ParameterEventInterfaceImpl> implementation)
{
    std::lock_guard<std::mutex> lock (interfacesMutex);
    asyncInterfaces.erase (std::remove_if (asyncInterfaces.begin(), asyncInterfaces.end(),
                                           [] (const auto& entry) { return !entry->isRegistered(); }),
                           asyncInterfaces.end());
    asyncInterfaces.push_back (std::move (implementation));
}

void Engine::postServiceNotification (const ServiceNotification& notification)
{
    // The lock serialises the producers of the single-producer queue.
    std::lock_guard<std::mutex> lock (serviceMutex);
    serviceQueue->enqueue (notification);
}

void Engine::processServiceQueue()
{
    ServiceNotification notification;
    while (serviceQueue->tryDequeue (notification))
    {
        if (notification.kind == ServiceNotification::registerInterface)
            parameterInterfaces.push_back (notification.parameterInterface);
        else if (notification.kind == ServiceNotification::unregisterInterface)
        {
            removeParameterInterface (notification.parameterInterface);
            notification.parameterInterface->markUnregistered();
        }
    }
}

} // namespace Runtime
