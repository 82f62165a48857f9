#include "runtime/ParameterInterfaces.h"

#include "runtime/Engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace Runtime
{

namespace
{
// Hands one outgoing event other than a parameter event to the handler's operation for its kind;
// other kinds are dropped.
void deliverToHandler (EventHandler& handler, const EventVariant& event)
{
    switch (event.getType())
    {
        case EventVariant::midi:
            handler.onMidiEvent (std::get<MidiEvent> (event));
            break;
        case EventVariant::message:
            handler.onMessageEvent (std::get<MessageEvent> (event));
            break;
        case EventVariant::preset:
            handler.onPresetEvent (std::get<PresetEvent> (event));
            break;
        case EventVariant::tempo:
            handler.onTempoEvent (std::get<TempoEvent> (event));
            break;
        case EventVariant::transport:
            handler.onTransportEvent (std::get<TransportEvent> (event));
            break;
        case EventVariant::beatTime:
            handler.onBeatTimeEvent (std::get<BeatTimeEvent> (event));
            break;
        case EventVariant::timeSignature:
            handler.onTimeSignatureEvent (std::get<TimeSignatureEvent> (event));
            break;
        case EventVariant::startup:
            handler.onStartupEvent (std::get<StartupEvent> (event));
            break;
        default:
            break;
    }
}

// Equal, or both NaN.
bool sameValue (double a, double b)
{
    return a == b || (std::isnan (a) && std::isnan (b));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// LatestParameterChanges

LatestParameterChanges::LatestParameterChanges (Count parameterCount)
    : count (parameterCount)
    , slots (std::make_unique<Slot[]> (parameterCount))
{
}

bool LatestParameterChanges::write (ParamIndex index, double value, TimeMs time, ParameterInterface* source,
                                    std::atomic<uint64_t>& clock)
{
    if (index >= count)
        return false;
    Slot& slot = slots[index];
    // The slot is this writer's from an even sequence to the next even one. Another writer of
    // the same parameter holds it for five stores at most.
    uint64_t sequence = slot.sequence.load (std::memory_order_relaxed);
    for (;;)
    {
        if ((sequence & 1) != 0)
        {
            std::this_thread::yield();
            sequence = slot.sequence.load (std::memory_order_relaxed);
            continue;
        }
        if (slot.sequence.compare_exchange_weak (sequence, sequence + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
            break;
    }
    // The odd sequence is seen before any of the stores below.
    std::atomic_thread_fence (std::memory_order_release);
    slot.value.store (value, std::memory_order_relaxed);
    slot.time.store (time, std::memory_order_relaxed);
    slot.source.store (source, std::memory_order_relaxed);
    // Stamped while the slot is held: of two writers of one parameter, the later has the later
    // stamp.
    slot.stamp.store (clock.fetch_add (1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    slot.sequence.store (sequence + 2, std::memory_order_release);
    return true;
}

bool LatestParameterChanges::take (ParamIndex index, Change& change)
{
    if (index >= count)
        return false;
    Slot& slot = slots[index];
    const uint64_t before = slot.sequence.load (std::memory_order_acquire);
    if (before == slot.taken || (before & 1) != 0)
        return false;
    change.index = index;
    change.value = slot.value.load (std::memory_order_relaxed);
    change.time = slot.time.load (std::memory_order_relaxed);
    change.source = slot.source.load (std::memory_order_relaxed);
    change.stamp = slot.stamp.load (std::memory_order_relaxed);
    // The loads above are done before the sequence is read again: an unchanged sequence means
    // no writer stored meanwhile, so they belong to one write.
    std::atomic_thread_fence (std::memory_order_acquire);
    if (slot.sequence.load (std::memory_order_relaxed) != before)
        return false;
    change.writes = (before - slot.taken) / 2;
    slot.taken = before;
    return true;
}

// ---------------------------------------------------------------------------------------------
// ParameterEventInterfaceImpl: the engine's parameter face

ParamIndex ParameterEventInterfaceImpl::getNumParameters()
{
    return engine->getNumParameters();
}

const char* ParameterEventInterfaceImpl::getParameterName (ParamIndex index)
{
    return engine->getParameterName (index);
}

const char* ParameterEventInterfaceImpl::getParameterId (ParamIndex index)
{
    return engine->getParameterId (index);
}

void ParameterEventInterfaceImpl::getParameterInfo (ParamIndex index, ParameterInfo* info)
{
    engine->getParameterInfo (index, info);
}

double ParameterEventInterfaceImpl::convertToNormalizedParameterValue (ParamIndex index, double value)
{
    return engine->convertToNormalizedParameterValue (index, value);
}

double ParameterEventInterfaceImpl::convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue)
{
    return engine->convertFromNormalizedParameterValue (index, normalizedValue);
}

double ParameterEventInterfaceImpl::constrainParameterValue (ParamIndex index, double value)
{
    return engine->constrainParameterValue (index, value);
}

// ---------------------------------------------------------------------------------------------
// ParameterInterfaceSync and ParameterInterfaceTrigger

ParameterInterfaceSync::ParameterInterfaceSync (EngineCore& owner, EventHandler* eventHandler)
    : ParameterEventInterfaceImpl (owner)
    , handler (eventHandler)
{
    owner.addParameterInterface (this);
    if (handler != nullptr)
        handler->linkedInterface = this;
    refreshParameterValues();
}

ParameterInterfaceSync::~ParameterInterfaceSync()
{
    engine->removeParameterInterface (this);
}

double ParameterInterfaceSync::getParameterValue (ParamIndex index)
{
    return engine->getParameterValue (index);
}

void ParameterInterfaceSync::setParameterValue (ParamIndex index, double value, TimeMs time)
{
    scheduleEvent (ParameterEvent{ index, time, value, this, nullptr });
}

void ParameterInterfaceSync::scheduleEvent (EventVariant event)
{
    const TimeMs now = engine->getCurrentTime();
    if (!(event.getTime() >= now)) // late, or NaN
        event.setTime (now);
    if (const auto* preset = std::get_if<PresetEvent> (&event);
        preset != nullptr && preset->kind == PresetEvent::getPreset)
    {
        engine->processPresetEvent (*preset);
        return;
    }
    engine->scheduleEvent (std::move (event));
}

void ParameterInterfaceSync::setScheduleCallback (ScheduleCallback) {}

void ParameterInterfaceSync::drainEvents() {}

void ParameterInterfaceSync::refreshParameterValues()
{
    const ParamIndex count = engine->getNumParameters();
    shadowValues.resize (count);
    for (ParamIndex i = 0; i < count; ++i)
        shadowValues[i] = engine->getParameterValue (i);
}

void ParameterInterfaceSync::coalesceParameterChange (const ParameterEvent& cause, ParamIndex index, double value)
{
    // The unchanged echo of this interface's own event is not reported back.
    if (cause.source == this && cause.index == index && sameValue (cause.value, value) && cause.target == nullptr &&
        index < shadowValues.size() && shadowValues[index] == value)
        return;
    ParameterInterface* source = cause.source != nullptr ? cause.source : this;
    pushOutgoingEvent (ParameterEvent{ index, cause.time, value, source, nullptr });
}

void ParameterInterfaceSync::pullIncomingEvents (EventList&, TimeMs) {}

void ParameterInterfaceSync::flushParameterChanges (TimeMs) {}

void ParameterInterfaceSync::pushOutgoingEvent (EventVariant event)
{
    if (handler == nullptr)
        return;
    if (const auto* parameter = std::get_if<ParameterEvent> (&event))
    {
        // A report for an index that the patcher does not have is ignored.
        if (parameter->index >= shadowValues.size())
            return;
        shadowValues[parameter->index] = parameter->value;
        handler->onParameterEvent (*parameter);
        return;
    }
    deliverToHandler (*handler, event);
}

void ParameterInterfaceSync::notifyEventsAvailable() {}

bool ParameterInterfaceSync::isRegistered()
{
    return true;
}

void ParameterInterfaceSync::markUnregistered() {}

void ParameterInterfaceSync::requestUnregister() {}

void ParameterInterfaceTrigger::scheduleEvent (EventVariant event)
{
    const TimeMs now = engine->getCurrentTime();
    const TimeMs time = event.getTime() >= now ? event.getTime() : now;
    ParameterInterfaceSync::scheduleEvent (std::move (event));
    engine->updateExternalData();
    engine->processEventsUntil (time);
    engine->reportUpdatedDataRefs();
}

void ParameterInterfaceTrigger::setScheduleCallback (ScheduleCallback callback)
{
    engine->setScheduleCallback (std::move (callback));
}

// ---------------------------------------------------------------------------------------------
// ParameterInterfaceAsyncImpl

template <typename S>
ParameterInterfaceAsyncImpl<S>::ParameterInterfaceAsyncImpl (Engine& engineOwner,
                                                             std::unique_ptr<EventQueueBase<StampedEvent>> toEngine,
                                                             std::unique_ptr<EventQueueBase<EventVariant>> fromEngine,
                                                             EventHandler* eventHandler)
    : ParameterEventInterfaceImpl (engineOwner)
    , owner (engineOwner)
    , toEngineQueue (std::move (toEngine))
    , engineThreadQueue (
          std::make_unique<EventQueue<StampedEvent, SingleProducerQueue<StampedEvent>>> (incomingEventQueueSize))
    , fromEngineQueue (std::move (fromEngine))
    , handler (eventHandler)
{
    const ParamIndex count = engine->getNumParameters();
    shadowValues.reset (count, [this] (ParamIndex i) { return engine->getParameterValue (i); });
    pendingChanges.resize (count);
    for (Count i = 0; i < countedParameters; ++i)
    {
        writesOnTheirWay[i].store (0);
        reportsOnTheirWay[i].store (0);
    }
    writesTakenSinceReport.assign (countedParameters, 0);
    // A pull takes at most a full queue's room and one change of each parameter from each set
    // of slots.
    pulledEvents.reserve (incomingEventQueueSize);
    slotChanges.reserve (2 * countedParameters);
    // The engine appends this interface to its list at the start of its next block.
    owner.postServiceNotification ({ ServiceNotification::registerInterface, this });
}

template <typename S>
double ParameterInterfaceAsyncImpl<S>::getParameterValue (ParamIndex index)
{
    double value = 0.0;
    shadowValues.read (index, value);
    return value;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::setParameterValue (ParamIndex index, double value, TimeMs time)
{
    // An index that the patcher does not have (such as the -1 of an unknown id) is ignored.
    if (index >= shadowValues.size())
        return;
    const double constrained = engine->constrainParameterValue (index, value);
    shadowValues.write (index, constrained);
    const EventVariant event (ParameterEvent{ index, time, constrained, this, nullptr });
    countWriteOnItsWay (event);
    queueForEngine (event);
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::scheduleEvent (EventVariant event)
{
    if (const auto* parameter = std::get_if<ParameterEvent> (&event);
        parameter != nullptr && parameter->target == nullptr)
    {
        // The shadow values mirror the installed patcher's own parameters: an event for it with
        // an index that it does not have is ignored. An event with a target addresses that
        // target's parameters, so it passes without touching the shadow values.
        if (!shadowValues.write (parameter->index, parameter->value))
            return;
    }
    countWriteOnItsWay (event);
    queueForEngine (event);
}

// A parameter event without a target writes the shadow value; it is counted from before it is
// queued until the engine has reported what it did (releaseTakenWrites).
template <typename S>
void ParameterInterfaceAsyncImpl<S>::countWriteOnItsWay (const EventVariant& event)
{
    const auto* parameter = std::get_if<ParameterEvent> (&event);
    if (parameter != nullptr && parameter->target == nullptr && countsWritesTo (parameter->index))
        writesOnTheirWay[parameter->index].fetch_add (1, std::memory_order_acq_rel);
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::countWriteTaken (const EventVariant& event)
{
    const auto* parameter = std::get_if<ParameterEvent> (&event);
    if (parameter != nullptr && parameter->target == nullptr && countsWritesTo (parameter->index))
        ++writesTakenSinceReport[parameter->index];
}

// Engine's thread, as the parameter's report goes out (or the flush finds none to send): the
// writes taken until now are in it.
template <typename S>
void ParameterInterfaceAsyncImpl<S>::releaseTakenWrites (ParamIndex index)
{
    if (!countsWritesTo (index) || writesTakenSinceReport[index] == 0)
        return;
    writesOnTheirWay[index].fetch_sub (writesTakenSinceReport[index], std::memory_order_acq_rel);
    writesTakenSinceReport[index] = 0;
}

template <typename S>
bool ParameterInterfaceAsyncImpl<S>::writeOnItsWay (ParamIndex index) const
{
    return countsWritesTo (index) && writesOnTheirWay[index].load (std::memory_order_acquire) > 0;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::queueForEngine (const EventVariant& event)
{
    const bool engineThread = owner.isEngineThread();
    if (const auto* parameter = std::get_if<ParameterEvent> (&event);
        parameter != nullptr && parameter->target == nullptr)
    {
        auto& changes = engineThread ? engineThreadChanges : hostChanges;
        if (changes.write (parameter->index, parameter->value, parameter->time, parameter->source, changeClock))
            return;
    }
    auto& queue = engineThread ? *engineThreadQueue : *toEngineQueue;
    const StampedEvent stamped{ changeClock.fetch_add (1, std::memory_order_relaxed) + 1, event };
    if (queue.tryEnqueue (stamped))
        return;
    incomingOverflows.fetch_add (1, std::memory_order_relaxed);
    queue.enqueue (stamped);
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::setScheduleCallback (ScheduleCallback)
{
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::drainEvents()
{
    EventVariant event;
    while (fromEngineQueue->tryDequeue (event))
    {
        // Counted down for every report taken out, whether or not a handler hears of it.
        const auto* parameter = std::get_if<ParameterEvent> (&event);
        const bool laterReportQueued = parameter != nullptr && countsWritesTo (parameter->index) &&
                                       reportsOnTheirWay[parameter->index].fetch_sub (1, std::memory_order_acq_rel) > 1;
        if (handler == nullptr)
            continue;
        if (parameter != nullptr)
        {
            double shadow = 0.0;
            if (!shadowValues.read (parameter->index, shadow))
                continue;
            // The echo of this interface's own change, with the value it already holds, is
            // dropped; a NaN on either side counts as a change. So is a report that a write of
            // ours still on its way to the engine has overtaken: its own report follows.
            if ((parameter->source == this && parameter->value == shadow) || writeOnItsWay (parameter->index))
                continue;
            // A report with a later one of the same parameter behind it in the queue is heard
            // but leaves the shadow value alone: a write of ours taken and reported meanwhile is
            // no longer on its way, and the shadow would go back to a value from before it
            // until the later report is drained (a reader on another thread, a state load's
            // parameter state among them, would take that older value for the current one).
            if (!laterReportQueued)
                shadowValues.write (parameter->index, parameter->value);
            handler->onParameterEvent (*parameter);
            continue;
        }
        deliverToHandler (*handler, event);
    }
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::refreshParameterValues()
{
    const ParamIndex count = engine->getNumParameters();
    shadowValues.reset (count, [this] (ParamIndex i) { return engine->getParameterValue (i); });
    pendingChanges.assign (count, PendingChange{});
    lastFlushTime = -1.0;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::coalesceParameterChange (const ParameterEvent& cause, ParamIndex index,
                                                              double value)
{
    if (index >= pendingChanges.size())
        return;
    pendingChanges[index] = PendingChange{ index, cause.time, value, cause.source, nullptr };
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::takeSlotChanges (TimeMs now)
{
    slotChanges.clear();
    LatestParameterChanges::Change change;
    for (auto* changes : { &hostChanges, &engineThreadChanges })
        for (ParamIndex i = 0; i < changes->size(); ++i)
            if (changes->take (i, change))
            {
                if (!(change.time >= now)) // late, or NaN
                    change.time = now;
                if (countsWritesTo (i))
                    writesTakenSinceReport[i] += static_cast<int32_t> (change.writes);
                slotChanges.push_back (change);
            }
    std::sort (slotChanges.begin(), slotChanges.end(), [] (const auto& a, const auto& b) { return a.stamp < b.stamp; });
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::pullIncomingEvents (EventList& pending, TimeMs now)
{
    // Only while the list has room to spare (see pendingEventHeadroom) besides one change per
    // slot: the rest waits. A list without that much reserved room (not the engine's) takes
    // everything and grows.
    const std::size_t slotRoom = slotChanges.capacity();
    const std::size_t limit = pending.capacity() > pendingEventHeadroom + slotRoom
                                  ? pending.capacity() - pendingEventHeadroom - slotRoom
                                  : std::numeric_limits<std::size_t>::max();
    pulledEvents.clear();
    StampedEvent stamped;
    for (auto* queue : { toEngineQueue.get(), engineThreadQueue.get() })
        while (pending.size() + pulledEvents.size() < limit && pulledEvents.size() < pulledEvents.capacity() &&
               queue->tryDequeue (stamped))
            pulledEvents.push_back (std::move (stamped));

    // The slots after the queues: a change made before an event that was just taken is in its
    // slot by now.
    takeSlotChanges (now);

    // Each event after the changes stamped before it. Equal times keep this order in the list.
    std::size_t nextChange = 0;
    const auto insertChangesBefore = [&] (uint64_t stamp)
    {
        for (; nextChange < slotChanges.size() && slotChanges[nextChange].stamp < stamp; ++nextChange)
        {
            const auto& c = slotChanges[nextChange];
            insertByTime (pending, EventVariant (ParameterEvent{ c.index, c.time, c.value, c.source, nullptr }));
        }
    };
    for (StampedEvent& event : pulledEvents)
    {
        insertChangesBefore (event.stamp);
        if (!(event.event.getTime() >= now)) // late, or NaN
            event.event.setTime (now);
        countWriteTaken (event.event);
        insertByTime (pending, std::move (event.event));
    }
    insertChangesBefore (std::numeric_limits<uint64_t>::max());
    pulledEvents.clear();
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::flushParameterChanges (TimeMs now)
{
    if (lastFlushTime >= 0.0 && now < lastFlushTime + flushInterval)
        return;
    // With a handler, the writes are let go once their report is counted in the queue (see
    // reportsOnTheirWay), so that a drain never finds an earlier report of the parameter with
    // neither the write nor its report on its way; a report still pending keeps them.
    // Without one, a report goes straight into the shadow values once they are let go.
    const bool releaseFirst = handler == nullptr;
    if (releaseFirst)
        for (ParamIndex i = 0; i < countedParameters; ++i)
            releaseTakenWrites (i);
    for (PendingChange& change : pendingChanges)
    {
        // A report that finds the handler's queue full stays pending for the next flush.
        if (change.index != noParameter &&
            sendToHandler (ParameterEvent{ change.index, change.time, change.value, change.source, change.target }))
            change.index = noParameter;
    }
    if (!releaseFirst)
        for (ParamIndex i = 0; i < countedParameters; ++i)
            if (i >= pendingChanges.size() || pendingChanges[i].index == noParameter)
                releaseTakenWrites (i);
    lastFlushTime = now;
}

template <typename S>
bool ParameterInterfaceAsyncImpl<S>::sendToHandler (const EventVariant& event)
{
    if (handler != nullptr)
    {
        // Woken even when the event found no room: the drain is what frees it.
        eventsPending = true;
        // Counted before it is queued, so that a drain that takes an earlier report of the
        // parameter knows of this one (see reportsOnTheirWay).
        const auto* parameter = std::get_if<ParameterEvent> (&event);
        const bool counted = parameter != nullptr && countsWritesTo (parameter->index);
        if (counted)
            reportsOnTheirWay[parameter->index].fetch_add (1, std::memory_order_acq_rel);
        if (fromEngineQueue->tryEnqueue (event))
            return true;
        if (counted)
            reportsOnTheirWay[parameter->index].fetch_sub (1, std::memory_order_acq_rel);
        return false;
    }
    if (const auto* parameter = std::get_if<ParameterEvent> (&event);
        parameter != nullptr && !writeOnItsWay (parameter->index))
        shadowValues.write (parameter->index, parameter->value);
    return true;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::pushOutgoingEvent (EventVariant event)
{
    // As in flushParameterChanges: with a handler, the writes are let go once the report is
    // counted in the queue, and kept while it waits among the coalesced ones.
    const auto* report = std::get_if<ParameterEvent> (&event);
    const ParamIndex reportIndex = report != nullptr ? report->index : noParameter;
    if (reportIndex != noParameter && handler == nullptr)
        releaseTakenWrites (reportIndex);
    if (sendToHandler (event))
    {
        if (reportIndex != noParameter)
            releaseTakenWrites (reportIndex);
        return;
    }
    // The queue's reserved room is full (the handler's thread is late). Only the latest value
    // of a parameter counts: its report waits among the coalesced ones, where a later change
    // replaces it. Any other event is lost, and counted.
    if (const auto* parameter = std::get_if<ParameterEvent> (&event);
        parameter != nullptr && parameter->index < pendingChanges.size())
    {
        pendingChanges[parameter->index] =
            PendingChange{ parameter->index, parameter->time, parameter->value, parameter->source, parameter->target };
        return;
    }
    droppedEvents.fetch_add (1, std::memory_order_relaxed);
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::notifyEventsAvailable()
{
    if (eventsPending && handler != nullptr)
        handler->onEventsQueued();
    eventsPending = false;
}

template <typename S>
bool ParameterInterfaceAsyncImpl<S>::isRegistered()
{
    return registered.load() != 0;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::markUnregistered()
{
    registered.store (0);
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::requestUnregister()
{
    owner.postServiceNotification ({ ServiceNotification::unregisterInterface, this });
}

template class ParameterInterfaceAsyncImpl<ShadowValue>;
template class ParameterInterfaceAsyncImpl<AtomicShadowValue>;

// ---------------------------------------------------------------------------------------------
// ParameterInterfaceAsync

namespace
{
// Each queue reserves its room here. Kind 1 keeps a producer of its own for every thread that
// writes into it, each holding back part of a block: the reserved room covers two such
// threads (the message thread and the audio thread) besides the given number of events.
std::unique_ptr<EventQueueBase<StampedEvent>> makeEventQueue (int32_t kind, std::size_t multiProducerSize)
{
    if (kind == 1)
        return std::make_unique<EventQueue<StampedEvent, MultiProducerQueue<StampedEvent>>> (multiProducerSize, 0, 2);
    return std::make_unique<EventQueue<StampedEvent, SingleProducerQueue<StampedEvent>>> (initialEventQueueSize);
}

// The queue of events from the engine to the handler: one producer, the engine's thread, which
// would take a producer of its own (an allocation) the first time it wrote into a multi-producer
// queue; its room is reserved at creation.
std::unique_ptr<EventQueueBase<EventVariant>> makeOutgoingQueue (int32_t kind)
{
    return std::make_unique<EventQueue<EventVariant, SingleProducerQueue<EventVariant>>> (
        kind == 1 ? outgoingEventQueueSize : initialEventQueueSize);
}

template <typename S>
std::shared_ptr<ParameterInterfaceAsyncImpl<S>> makeImplementation (Engine& engine, int32_t kind, EventHandler* handler)
{
    return std::make_shared<ParameterInterfaceAsyncImpl<S>> (engine, makeEventQueue (kind, incomingEventQueueSize),
                                                             makeOutgoingQueue (kind), handler);
}
} // namespace

ParameterInterfaceAsync::ParameterInterfaceAsync (Engine& engine, int32_t kind, EventHandler* handler)
{
    if (handler != nullptr)
        handler->linkedInterface = this;
    if (kind == 0 && handler != nullptr)
        implementation = makeImplementation<ShadowValue> (engine, kind, handler);
    else
        implementation = makeImplementation<AtomicShadowValue> (engine, kind, kind == 0 ? nullptr : handler);
    engine.registerAsyncInterface (implementation);
}

namespace
{
template <typename Visit>
uint64_t countOf (ParameterEventInterfaceImpl& implementation, Visit visit)
{
    if (auto* plain = dynamic_cast<ParameterInterfaceAsyncImpl<ShadowValue>*> (&implementation))
        return visit (*plain);
    if (auto* atomic = dynamic_cast<ParameterInterfaceAsyncImpl<AtomicShadowValue>*> (&implementation))
        return visit (*atomic);
    return 0;
}
} // namespace

uint64_t ParameterInterfaceAsync::getDroppedEventCount() const
{
    return countOf (*implementation, [] (auto& i) { return i.getDroppedEventCount(); });
}

uint64_t ParameterInterfaceAsync::getIncomingOverflowCount() const
{
    return countOf (*implementation, [] (auto& i) { return i.getIncomingOverflowCount(); });
}

ParameterInterfaceAsync::~ParameterInterfaceAsync()
{
    if (implementation->isRegistered())
        implementation->requestUnregister();
}

ParamIndex ParameterInterfaceAsync::getNumParameters()
{
    return implementation->getNumParameters();
}

const char* ParameterInterfaceAsync::getParameterName (ParamIndex index)
{
    return implementation->getParameterName (index);
}

const char* ParameterInterfaceAsync::getParameterId (ParamIndex index)
{
    return implementation->getParameterId (index);
}

void ParameterInterfaceAsync::getParameterInfo (ParamIndex index, ParameterInfo* info)
{
    implementation->getParameterInfo (index, info);
}

double ParameterInterfaceAsync::getParameterValue (ParamIndex index)
{
    return implementation->getParameterValue (index);
}

void ParameterInterfaceAsync::setParameterValue (ParamIndex index, double value, TimeMs time)
{
    implementation->setParameterValue (index, value, time);
}

double ParameterInterfaceAsync::getNormalizedParameterValue (ParamIndex index)
{
    return implementation->getNormalizedParameterValue (index);
}

void ParameterInterfaceAsync::setNormalizedParameterValue (ParamIndex index, double normalizedValue, TimeMs time)
{
    implementation->setNormalizedParameterValue (index, normalizedValue, time);
}

double ParameterInterfaceAsync::convertToNormalizedParameterValue (ParamIndex index, double value)
{
    return implementation->convertToNormalizedParameterValue (index, value);
}

double ParameterInterfaceAsync::convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue)
{
    return implementation->convertFromNormalizedParameterValue (index, normalizedValue);
}

double ParameterInterfaceAsync::constrainParameterValue (ParamIndex index, double value)
{
    return implementation->constrainParameterValue (index, value);
}

void ParameterInterfaceAsync::scheduleEvent (EventVariant event)
{
    implementation->scheduleEvent (std::move (event));
}

void ParameterInterfaceAsync::setScheduleCallback (ScheduleCallback) {}

void ParameterInterfaceAsync::drainEvents()
{
    implementation->drainEvents();
}

} // namespace Runtime
