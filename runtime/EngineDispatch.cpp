// Event scheduling and dispatch of the engine, and what a patch sends through it.

#include "runtime/Engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Runtime
{

namespace
{
// The length of a MIDI message by its status byte.
int64_t midiLengthOf (uint8_t status)
{
    const uint8_t type = status & 0xF0;
    if (type == 0xC0 || type == 0xD0 || status == 0xF1 || status == 0xF3)
        return 2;
    if (status == 0xF6 || status >= 0xF8)
        return 1;
    return 3;
}

// Truncation toward zero to a 32-bit integer, low 8 bits kept. Values that no 32-bit integer
// holds (and NaN) give the integer-indefinite value 0x80000000, whose low byte is 0.
uint8_t midiByteOf (double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0;
    return static_cast<uint8_t> (static_cast<uint32_t> (static_cast<int32_t> (value)) & 0xFF);
}

const listbase<double>& emptyList()
{
    static const listbase<double> empty;
    return empty;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Senders

void EventSender::sendEvent (const EventVariant& event)
{
    if (const auto* clock = std::get_if<ClockEvent> (&event))
    {
        EventTarget* target = clock->target != nullptr ? clock->target : defaultTarget;
        if (target != nullptr)
            target->processClockEvent (adjustTime (clock->time), clock->clockIndex, clock->hasValue, clock->value);
    }
    else if (const auto* midi = std::get_if<MidiEvent> (&event))
    {
        EventTarget* target = midi->target != nullptr ? midi->target : defaultTarget;
        if (target != nullptr)
        {
            const uint8_t data[3] = { midi->data[0], midi->data[1], midi->data[2] };
            target->processMidiEvent (adjustTime (midi->time), midi->port, data, midi->length);
        }
    }
}

TimeMs EventSender::adjustTime (TimeMs time)
{
    return time;
}

TimeMs PatcherEventSender::adjustTime (TimeMs time)
{
    if (std::isnan (time))
        return time;
    return std::max (time, currentTime);
}

void PatcherEventSender::sendEvent (const EventVariant& event)
{
    auto patcherTargetOf = [this] (PatcherEventTarget* target) { return target != nullptr ? target : patcherTarget; };

    switch (event.getType())
    {
        case EventVariant::clock:
        case EventVariant::midi:
            EventSender::sendEvent (event);
            break;
        case EventVariant::dataRef:
        {
            const auto& dataRef = std::get<DataRefEvent> (event);
            PatcherEventTarget* target = patcherTargetOf (dataRef.target);
            if (dataRef.kind == DataRefEvent::dataRefUpdated && target != nullptr)
                target->processDataRefUpdate (dataRef.dataRefIndex, adjustTime (dataRef.time));
            break;
        }
        case EventVariant::outlet:
        {
            const auto& outlet = std::get<OutletEvent> (event);
            if (PatcherEventTarget* target = patcherTargetOf (outlet.target))
                target->processOutletEvent (outlet.sender, outlet.outletIndex, outlet.value, adjustTime (outlet.time));
            break;
        }
        case EventVariant::parameter:
        {
            const auto& parameter = std::get<ParameterEvent> (event);
            if (PatcherEventTarget* target = patcherTargetOf (parameter.target))
                target->processParameterEvent (parameter.index, parameter.value, adjustTime (parameter.time));
            break;
        }
        case EventVariant::message:
        {
            const auto& message = std::get<MessageEvent> (event);
            PatcherEventTarget* target = patcherTargetOf (message.target);
            if (target == nullptr)
                break;
            const TimeMs time = adjustTime (message.time);
            if (message.kind == MessageEvent::numberKind)
                target->processNumberMessage (message.tag, message.objectId, time, message.numberValue);
            else if (message.kind == MessageEvent::listKind)
            {
                // Held for the call: the receiver may make the engine drop its copy.
                const SharedListPtr list = message.list;
                target->processListMessage (message.tag, message.objectId, time, list != nullptr ? *list : emptyList());
            }
            else if (message.kind == MessageEvent::bangKind)
                target->processBangMessage (message.tag, message.objectId, time);
            break;
        }
        case EventVariant::tempo:
            if (patcherTarget != nullptr)
            {
                const auto& tempo = std::get<TempoEvent> (event);
                patcherTarget->processTempoEvent (adjustTime (tempo.time), tempo.tempo);
            }
            break;
        case EventVariant::transport:
            if (patcherTarget != nullptr)
            {
                const auto& transport = std::get<TransportEvent> (event);
                patcherTarget->processTransportEvent (adjustTime (transport.time), transport.state);
            }
            break;
        case EventVariant::beatTime:
            if (patcherTarget != nullptr)
            {
                const auto& beatTime = std::get<BeatTimeEvent> (event);
                patcherTarget->processBeatTimeEvent (adjustTime (beatTime.time), beatTime.beatTime);
            }
            break;
        case EventVariant::timeSignature:
            if (patcherTarget != nullptr)
            {
                const auto& signature = std::get<TimeSignatureEvent> (event);
                patcherTarget->processTimeSignatureEvent (adjustTime (signature.time), signature.numerator,
                                                          signature.denominator);
            }
            break;
        default: // empty, reserved, preset and start-up events are not the patcher's
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Scheduling and the dispatch pass

void EngineCore::scheduleEvent (EventVariant event)
{
    if (dispatchContext != nullptr)
    {
        const TimeMs dispatchedTime = blockEvents[dispatchContext->position].getTime();
        if (auto* clock = std::get_if<ClockEvent> (&event))
        {
            // A clock scheduled again less than one sample after an instance of itself that is
            // being (or was just) dispatched goes exactly one sample after that instance.
            if (clock->time - dispatchedTime < msPerSample)
            {
                for (std::size_t i = dispatchContext->position + 1; i-- > 0;)
                {
                    const EventVariant& other = blockEvents[i];
                    if (!(clock->time - other.getTime() <= msPerSample))
                        break;
                    const auto* otherClock = std::get_if<ClockEvent> (&other);
                    if (otherClock != nullptr && otherClock->target == clock->target &&
                        otherClock->clockIndex == clock->clockIndex)
                    {
                        clock->time = otherClock->time + msPerSample;
                        break;
                    }
                }
            }
        }
        // An event for a time before the one being dispatched would land in front of it, where
        // the pass has already been: it would be skipped and the current event run twice. It is
        // re-stamped to the current event's time and so runs right after it.
        if (!(event.getTime() >= dispatchedTime))
            event.setTime (dispatchedTime);
        if (event.getTime() <= dispatchContext->limit)
        {
            // Every event up to the current one has a time not later than this one's, so the
            // insertion lands after the current position, which stays valid by index.
            insertByTime (blockEvents, std::move (event));
            return;
        }
    }
    insertPending (std::move (event));
}

void EngineCore::processEventsUntil (TimeMs endTime)
{
    // Reached again from inside a dispatch (a trigger interface called by a handler): the
    // running pass already takes in whatever is due.
    if (dispatchContext != nullptr)
        return;

    const TimeMs limit = std::max (currentTime, endTime);
    std::size_t due = 0;
    while (due < pendingEvents.size() && pendingEvents[due].getTime() <= limit)
        ++due;
    for (std::size_t i = 0; i < due; ++i)
        insertByTime (blockEvents, std::move (pendingEvents[i]));
    pendingEvents.erase (pendingEvents.begin(), pendingEvents.begin() + static_cast<std::ptrdiff_t> (due));

    PatcherEventTarget* patcherTarget = patcher.get();
    PatcherEventSender sender (patcherTarget, patcherTarget, getCurrentTime());

    struct PassGuard
    {
        EngineCore& engine;
        ~PassGuard()
        {
            engine.dispatchContext = nullptr;
            engine.blockEvents.clear();
        }
    } guard{ *this };

    std::size_t position = 0;
    try
    {
        for (; position < blockEvents.size(); ++position)
        {
            DispatchContext context{ this, limit, position };
            dispatchContext = &context;
            // A copy: the receiver may schedule events, and the array may then move its elements.
            const EventVariant event = blockEvents[position];
            switch (event.getType())
            {
                case EventVariant::preset:
                    processPresetEvent (std::get<PresetEvent> (event));
                    break;
                case EventVariant::startup:
                    pushToInterfaces (event);
                    stateLoading = std::get<StartupEvent> (event).kind == StartupEvent::begin;
                    break;
                default:
                    sender.sendEvent (event);
                    break;
            }
            dispatchContext = nullptr;
            position = context.position;
        }
    }
    catch (...)
    {
        // A receiver threw: only the event it was handling is lost. The ones after it go back
        // to the pending list (every pending event is later than them, so they stay in front
        // and in order) and run in the next pass.
        dispatchContext = nullptr;
        for (std::size_t i = position + 1; i < blockEvents.size(); ++i)
            insertByTime (pendingEvents, std::move (blockEvents[i]));
        throw;
    }
}

void EngineCore::pushToInterfaces (const EventVariant& event)
{
    // By index: a synchronous handler may register or remove interfaces while it is called.
    for (std::size_t i = 0; i < parameterInterfaces.size(); ++i)
        parameterInterfaces[i]->pushOutgoingEvent (event);
}

// ---------------------------------------------------------------------------------------------
// Clocks

void EngineCore::scheduleClockEvent (EventTarget* target, ClockIndex clockIndex, TimeMs time)
{
    scheduleEvent (ClockEvent{ clockIndex, time, 0.0, false, target });
    if (scheduleCallback)
        scheduleCallback (time);
}

void EngineCore::scheduleClockEventWithValue (EventTarget* target, ClockIndex clockIndex, TimeMs time, double value)
{
    scheduleEvent (ClockEvent{ clockIndex, time, value, true, target });
    if (scheduleCallback)
        scheduleCallback (time);
}

void EngineCore::flushClockEvents (EventTarget* target, ClockIndex clockIndex, bool execute)
{
    flushClocks (target, clockIndex, nullptr, execute);
}

void EngineCore::flushClockEventsWithValue (EventTarget* target, ClockIndex clockIndex, double value, bool execute)
{
    flushClocks (target, clockIndex, &value, execute);
}

void EngineCore::flushClocks (EventTarget* target, ClockIndex clockIndex, const double* value, bool execute)
{
    auto matches = [&] (const EventVariant& event)
    {
        const auto* clock = std::get_if<ClockEvent> (&event);
        return clock != nullptr && clock->target == target && clock->clockIndex == clockIndex &&
               (value == nullptr || clock->value == *value);
    };

    // All matching instances leave the lists before any of them runs: an instance that
    // schedules its own clock again then adds a new instance that this flush does not reach,
    // instead of a flush that never ends. They are collected in storage kept between calls
    // (a flush nested in a flushed clock's receiver gets storage of its own).
    EventList flushed;
    flushed.swap (flushScratch);
    auto takeMatching = [&] (EventList& list, std::size_t from)
    {
        std::size_t kept = from;
        for (std::size_t i = from; i < list.size(); ++i)
        {
            if (matches (list[i]))
                flushed.push_back (std::move (list[i]));
            else
            {
                if (kept != i)
                    list[kept] = std::move (list[i]);
                ++kept;
            }
        }
        list.erase (list.begin() + static_cast<std::ptrdiff_t> (kept), list.end());
    };

    if (dispatchContext != nullptr)
        takeMatching (blockEvents, dispatchContext->position + 1);
    takeMatching (pendingEvents, 0);

    if (execute && !flushed.empty())
    {
        PatcherEventTarget* patcherTarget = patcher.get();
        PatcherEventSender sender (patcherTarget, patcherTarget, getCurrentTime());
        for (const EventVariant& event : flushed)
            sender.sendEvent (event);
    }
    flushed.clear();
    flushScratch.swap (flushed);
}

// ---------------------------------------------------------------------------------------------
// MIDI, outlets and data references

void EngineCore::emitMidiEvent (const MidiEvent& event)
{
    if (midiOutput != nullptr)
        midiOutput->insert (event);
    pushToInterfaces (EventVariant (event));
}

void EngineCore::sendMidiEvent (MidiPort port, uint8_t status, uint8_t data1, uint8_t data2)
{
    MidiEvent event;
    event.time = currentTime;
    event.port = port;
    event.length = midiLengthOf (status);
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = data2;
    emitMidiEvent (event);
}

void EngineCore::sendMidiEventList (MidiPort port, const listbase<double>& bytes)
{
    for (uint64_t first = 0; first < bytes.length; first += 3)
    {
        MidiEvent event;
        event.time = currentTime;
        event.port = port;
        event.length = static_cast<int64_t> (std::min<uint64_t> (3, bytes.length - first));
        for (int64_t i = 0; i < event.length; ++i)
            event.data[i] = midiByteOf (bytes.items[first + static_cast<uint64_t> (i)]);
        emitMidiEvent (event);
    }
}

void EngineCore::sendOutlet (EngineLink* sender, OutletIndex outletIndex, double value, int32_t sampleOffset)
{
    if (sender == nullptr)
        return;
    if (!inRender)
    {
        if (sender->patcherEventTarget != nullptr)
            sender->patcherEventTarget->processOutletAtCurrentTime (sender, outletIndex, value);
        return;
    }
    // m + sampleOffset in 32-bit arithmetic (wrapping, as the 32-bit sum of the original does).
    const auto samples = static_cast<int32_t> (static_cast<uint32_t> (patcher->getMaxBlockSize()) +
                                               static_cast<uint32_t> (sampleOffset));
    OutletEvent event;
    event.time = currentTime + static_cast<double> (samples) * (1000.0 / patcher->getSampleRate());
    event.sender = sender;
    event.outletIndex = outletIndex;
    event.value = value;
    event.target = sender->patcherEventTarget;
    scheduleEvent (event);
}

void EngineCore::notifyDataRefUpdated (int64_t dataRefIndex)
{
    if (dispatchContext != nullptr)
    {
        patcher->processDataRefUpdate (dataRefIndex, blockEvents[dispatchContext->position].getTime());
        return;
    }
    scheduleEvent (
        DataRefEvent{ dataRefIndex, currentTime, DataRefEvent::dataRefUpdated, patcher->patcherEventTarget });
}

// ---------------------------------------------------------------------------------------------
// To the host side

void EngineCore::broadcastTempo (double tempo)
{
    pushToInterfaces (TempoEvent{ currentTime, tempo });
}

void EngineCore::broadcastTransportState (int32_t state)
{
    pushToInterfaces (TransportEvent{ currentTime, state });
}

void EngineCore::broadcastBeatTime (double beatTime)
{
    pushToInterfaces (BeatTimeEvent{ currentTime, beatTime });
}

void EngineCore::broadcastTimeSignature (int32_t numerator, int32_t denominator)
{
    pushToInterfaces (TimeSignatureEvent{ currentTime, numerator, denominator });
}

void EngineCore::sendNumberMessage (TagHash tag, TagHash objectId, double value, TimeMs time)
{
    MessageEvent message;
    message.tag = tag;
    message.objectId = objectId;
    message.time = time;
    message.kind = MessageEvent::numberKind;
    message.numberValue = value;
    message.target = patcher->patcherEventTarget;
    pushToInterfaces (EventVariant (std::move (message)));
}

void EngineCore::sendListMessage (TagHash tag, TagHash objectId, const listbase<double>& list, TimeMs time)
{
    // Every interface gets a list of its own, shared with nobody else, from the report pool. While
    // the pool has none left (the handlers' threads hold them all, undrained) the message is
    // dropped and counted: a report is replaced by the next one, and the heap is not for the
    // audio thread.
    for (std::size_t i = 0; i < parameterInterfaces.size(); ++i)
    {
        SharedListPtr copy = reportListPool.acquireCopy (list);
        if (copy == nullptr)
        {
            droppedListMessages.fetch_add (1, std::memory_order_relaxed);
            continue;
        }
        parameterInterfaces[i]->pushOutgoingEvent (
            EventVariant (MessageEvent (tag, time, std::move (copy), objectId, patcher->patcherEventTarget)));
    }
}

void EngineCore::sendBangMessage (TagHash tag, TagHash objectId, TimeMs time)
{
    MessageEvent message;
    message.tag = tag;
    message.objectId = objectId;
    message.time = time;
    message.kind = MessageEvent::bangKind;
    message.target = patcher->patcherEventTarget;
    pushToInterfaces (EventVariant (std::move (message)));
}

void EngineCore::reportParameterChange (ParamIndex index, double value, bool ignoreSource)
{
    ParameterEvent cause;
    cause.index = noParameter;
    if (dispatchContext != nullptr && !ignoreSource)
        if (const auto* dispatched = std::get_if<ParameterEvent> (&blockEvents[dispatchContext->position]))
            cause = *dispatched;

    for (std::size_t i = 0; i < parameterInterfaces.size(); ++i)
    {
        if (stateLoading)
            parameterInterfaces[i]->pushOutgoingEvent (
                ParameterEvent{ index, currentTime, value, cause.source, nullptr });
        else
            parameterInterfaces[i]->coalesceParameterChange (cause, index, value);
    }
}

void EngineCore::queueParameterChange (ParamIndex index, double value, TimeMs delay)
{
    scheduleEvent (ParameterEvent{ index, getCurrentTime() + delay, value, nullptr, nullptr });
}

void EngineCore::retargetEvents (EventTarget*, EventTarget*) {}

void EngineCore::requeueEventsOf (EventTarget*) {}

void Engine::retargetEvents (EventTarget* oldTarget, EventTarget* newTarget)
{
    // Only events not yet dispatched move: the ones up to the current position have run, and
    // moving them would run them again.
    const std::size_t from = dispatchContext != nullptr ? dispatchContext->position + 1 : 0;
    std::size_t kept = from;
    for (std::size_t i = from; i < blockEvents.size(); ++i)
    {
        if (blockEvents[i].getTarget() == oldTarget)
        {
            EventVariant moved = std::move (blockEvents[i]);
            moved.setTarget (newTarget);
            insertPending (std::move (moved));
        }
        else
        {
            if (kept != i)
                blockEvents[kept] = std::move (blockEvents[i]);
            ++kept;
        }
    }
    blockEvents.erase (blockEvents.begin() + static_cast<std::ptrdiff_t> (kept), blockEvents.end());
}

void Engine::requeueEventsOf (EventTarget* target)
{
    retargetEvents (target, target);
}

} // namespace Runtime
