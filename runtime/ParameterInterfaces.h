#pragma once

#include "runtime/Events.h"
#include "runtime/Interfaces.h"

#include <concurrentqueue.h>
#include <readerwriterqueue.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Runtime
{

class EngineCore;
class Engine;

// A time-sorted array of events: the engine's pending and block lists.
using EventList = std::vector<EventVariant>;

// Inserts event after every event of list whose time is not later than its own (an upper
// bound found by bisection), so events of equal time keep their insertion order.
void insertByTime (EventList& list, EventVariant&& event);

// The host side's callback interface for events leaving the runtime. onEventsQueued runs on
// the thread that ran the block (the audio thread): it must only signal, never drain. The
// handler's owner then calls drainEvents on linkedInterface from its own thread, which calls
// the matching operation below once per queued event.
class EventHandler
{
public:
    virtual ~EventHandler() = default;
    virtual void onEventsQueued() = 0;
    virtual void onParameterEvent (const ParameterEvent&) {}
    virtual void onMidiEvent (const MidiEvent&) {}
    virtual void onMessageEvent (const MessageEvent&) {}
    virtual void onPresetEvent (const PresetEvent&) {}
    virtual void onTempoEvent (const TempoEvent&) {}
    virtual void onTransportEvent (TransportEvent) {}
    virtual void onBeatTimeEvent (const BeatTimeEvent&) {}
    virtual void onTimeSignatureEvent (const TimeSignatureEvent&) {}
    virtual void onStartupEvent (const StartupEvent&) {}

    // The parameter interface created for this handler (set by that interface's constructor);
    // not owned.
    ParameterEventInterface* linkedInterface = nullptr;
};

// A queue of T between threads. enqueue stores a copy and never blocks; it returns false only
// when the queue could not get memory. tryEnqueue stores a copy only into room that the queue
// reserved ahead and never allocates: false when that room is full (the element is not
// stored). tryDequeue moves the oldest element out; false when the queue is empty.
template <typename T>
class EventQueueBase
{
public:
    virtual ~EventQueueBase() = default;
    virtual bool enqueue (const T& element) = 0;
    virtual bool tryEnqueue (const T& element) = 0;
    virtual bool tryDequeue (T& element) = 0;
};

// EventQueueBase over a lock-free queue Q: moodycamel::ReaderWriterQueue<T, 512> (one producer
// thread, one consumer thread) or moodycamel::ConcurrentQueue<T> (any number of producers; the
// order is kept per producer). enqueue grows a full queue by another block, which allocates;
// tryEnqueue never does.
template <typename T, typename Q>
class EventQueue final : public EventQueueBase<T>
{
public:
    template <typename... Args>
    explicit EventQueue (Args&&... queueArguments)
        : queue (std::forward<Args> (queueArguments)...)
    {
    }

    bool enqueue (const T& element) override { return queue.enqueue (element); }
    bool tryEnqueue (const T& element) override { return queue.try_enqueue (element); }
    bool tryDequeue (T& element) override { return queue.try_dequeue (element); }

private:
    Q queue;
};

template <typename T>
using SingleProducerQueue = moodycamel::ReaderWriterQueue<T, 512>;

// The block index of each producer has room for every block that the queue reserves, so that
// a producer never has to grow it (which allocates) while it stays within that room.
struct MultiProducerQueueTraits : moodycamel::ConcurrentQueueDefaultTraits
{
    static const std::size_t IMPLICIT_INITIAL_INDEX_SIZE = 512;
};

template <typename T>
using MultiProducerQueue = moodycamel::ConcurrentQueue<T, MultiProducerQueueTraits>;

// Room of the single-producer event queues of an asynchronous interface at creation.
constexpr std::size_t initialEventQueueSize = 256;

// Room reserved in the queue of events from the engine to the handler (kind 1), which the
// engine's thread never grows: past it an event is dropped and counted, and a parameter report
// waits for a later flush. A block of the synthesiser patch sends about seven events (number
// displays, scope rows; parameter reports at most every 15 ms besides): this holds what it
// sends while the handler's thread drains late by up to one second at 48 kHz in blocks of 64
// samples (about 5,600 events), or half a second in blocks of 32.
constexpr std::size_t outgoingEventQueueSize = 8192;

// Room reserved in the queue of events from host threads to the engine (kind 1), and in the
// queue of the events that the engine's own thread queues between blocks (a note's lists,
// queued by the plug-in on its way into the block). Parameter changes do not take it: they
// wait in their parameter's slot (LatestParameterChanges). Past it a host thread's queue grows
// (and allocates, on that thread) rather than lose an event; so does the engine thread's,
// which no steady audio thread reaches.
constexpr std::size_t incomingEventQueueSize = 2048;

// The parameters of a patcher whose changes wait in slots (LatestParameterChanges) rather than
// in a queue: the first ones, so that the slots are never resized while host threads write.
// An asynchronous interface has two sets of them (host threads, the engine's own thread).
constexpr std::size_t parameterSlotCount = 256;

// Room that the engine's pending list keeps free for what the patch schedules during a block.
// The engine takes in queued events only while the list has more room than this: a burst from
// host threads larger than the list (which holds incomingEventQueueSize and this room) waits in
// its queue for the next blocks, in its order, rather than make the list grow on the audio
// thread. Nothing is lost, a parameter's last change included; a burst is only late.
constexpr std::size_t pendingEventHeadroom = 512;

// An event on its way from a host thread to the engine, with its place in the one order of
// everything the interface was given (see LatestParameterChanges).
struct StampedEvent
{
    uint64_t stamp = 0;
    EventVariant event;
};

// The latest change of each of the first `size` parameters, written by host threads and taken
// by the engine's thread: the last value of every parameter wins. A burst of any length costs
// one slot per parameter, so nothing grows and the engine takes at most one change per
// parameter and block.
//
// Order: every change and every event queued through the same interface takes a stamp from one
// counter (the interface's). The engine puts the changes it takes among the events it takes by
// their stamps, so that a thread's change still reaches the patch before an event that thread
// queued after it (a list, say). What a change replaces in its slot never reaches the patch.
//
// Threads: write on any thread but the engine's. Writers of one parameter take turns through
// the slot's sequence (odd while one of them stores; each waits out the few stores of another,
// never the engine). take on the engine's thread only, and never waits: a slot that a writer
// is storing into at that moment is left for the next block.
class LatestParameterChanges
{
public:
    struct Change
    {
        ParamIndex index = noParameter;
        double value = 0.0;
        TimeMs time = 0.0;
        ParameterInterface* source = nullptr;
        uint64_t stamp = 0;
        // The writes since the last take that this change is the latest of.
        uint64_t writes = 0;
    };

    explicit LatestParameterChanges (Count parameterCount);
    LatestParameterChanges (const LatestParameterChanges&) = delete;
    LatestParameterChanges& operator= (const LatestParameterChanges&) = delete;

    Count size() const { return count; }
    // False (nothing stored) for an index of size() or more.
    bool write (ParamIndex index, double value, TimeMs time, ParameterInterface* source, std::atomic<uint64_t>& clock);
    // Engine's thread: the change of the parameter written since the last take, if any.
    bool take (ParamIndex index, Change& change);

private:
    struct Slot
    {
        // +2 for each write; odd while a writer stores.
        std::atomic<uint64_t> sequence{ 0 };
        std::atomic<double> value{ 0.0 };
        std::atomic<double> time{ 0.0 };
        std::atomic<ParameterInterface*> source{ nullptr };
        std::atomic<uint64_t> stamp{ 0 };
        uint64_t taken = 0; // the sequence last taken; engine's thread only
    };

    Count count;
    std::unique_ptr<Slot[]> slots;
};

// The engine side of every parameter interface: the operations through which the engine
// drives it, all called on the engine's thread.
class ParameterEventInterfaceImpl : public ParameterEventInterface
{
public:
    explicit ParameterEventInterfaceImpl (EngineCore& owner)
        : engine (&owner)
    {
    }

    // The engine's parameter face, that is the installed patcher.
    ParamIndex getNumParameters() override;
    const char* getParameterName (ParamIndex index) override;
    const char* getParameterId (ParamIndex index) override;
    void getParameterInfo (ParamIndex index, ParameterInfo* info) override;
    double convertToNormalizedParameterValue (ParamIndex index, double value) override;
    double convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue) override;
    double constrainParameterValue (ParamIndex index, double value) override;

    virtual void refreshParameterValues() = 0;
    virtual void coalesceParameterChange (const ParameterEvent& cause, ParamIndex index, double value) = 0;
    virtual void pullIncomingEvents (EventList& pending, TimeMs now) = 0;
    virtual void flushParameterChanges (TimeMs now) = 0;
    virtual void pushOutgoingEvent (EventVariant event) = 0;
    virtual void notifyEventsAvailable() = 0;
    virtual bool isRegistered() = 0;
    virtual void markUnregistered() = 0;
    virtual void requestUnregister() = 0;

protected:
    // Set when an event was queued for the handler since the last notification (asynchronous
    // kind only); engine's thread.
    bool eventsPending = false;
    EngineCore* engine; // not owned
};

// Everything on the calling thread at once; for callers on the engine's own thread.
class ParameterInterfaceSync : public ParameterEventInterfaceImpl
{
public:
    ParameterInterfaceSync (EngineCore& owner, EventHandler* eventHandler);
    ~ParameterInterfaceSync() override;

    // The engine's current value.
    double getParameterValue (ParamIndex index) override;
    // Schedules a ParameterEvent from this interface through scheduleEvent.
    void setParameterValue (ParamIndex index, double value, TimeMs time) override;
    void scheduleEvent (EventVariant event) override;
    void setScheduleCallback (ScheduleCallback callback) override;
    void drainEvents() override;

    void refreshParameterValues() override;
    void coalesceParameterChange (const ParameterEvent& cause, ParamIndex index, double value) override;
    void pullIncomingEvents (EventList& pending, TimeMs now) override;
    void flushParameterChanges (TimeMs now) override;
    void pushOutgoingEvent (EventVariant event) override;
    void notifyEventsAvailable() override;
    bool isRegistered() override;
    void markUnregistered() override;
    void requestUnregister() override;

protected:
    EventHandler* handler; // may be null; not owned
    std::vector<double> shadowValues;
};

// A synchronous interface that also runs the engine's event processing up to each scheduled
// event's time at once; no audio is rendered.
class ParameterInterfaceTrigger final : public ParameterInterfaceSync
{
public:
    using ParameterInterfaceSync::ParameterInterfaceSync;

    void scheduleEvent (EventVariant event) override;
    void setScheduleCallback (ScheduleCallback callback) override;
};

// A shadow value written and read plainly: one host thread only.
struct ShadowValue
{
    double load() const { return value; }
    void store (double newValue) { value = newValue; }

    double value = 0.0;
};

// A shadow value for several host threads: atomic exchange and load.
struct AtomicShadowValue
{
    double load() const { return value.load(); }
    void store (double newValue) { value.exchange (newValue); }

    std::atomic<double> value{ 0.0 };
};

// The last known value of every parameter, read and written by host threads while the
// engine's thread may resize it after a patcher change. A resize publishes a new array
// through an atomic pointer and keeps the old one until this object goes, so that a host
// thread that still holds the old array never reads freed memory (a write that lands in the
// old array is lost, as any write racing a patcher change would be). Indexes are
// range-checked.
template <typename S>
class ShadowValueArray
{
public:
    ShadowValueArray() = default;
    ShadowValueArray (const ShadowValueArray&) = delete;
    ShadowValueArray& operator= (const ShadowValueArray&) = delete;
    ~ShadowValueArray() { delete current.load(); }

    Count size() const
    {
        const Block* block = current.load (std::memory_order_acquire);
        return block != nullptr ? block->size : 0;
    }

    // False (and value untouched) when index is out of range.
    bool read (ParamIndex index, double& value) const
    {
        const Block* block = current.load (std::memory_order_acquire);
        if (block == nullptr || index >= block->size)
            return false;
        value = block->values[index].load();
        return true;
    }

    bool write (ParamIndex index, double value)
    {
        Block* block = current.load (std::memory_order_acquire);
        if (block == nullptr || index >= block->size)
            return false;
        block->values[index].store (value);
        return true;
    }

    // n values, value i = valueOf (i). An array of the same size is refilled in place.
    template <typename ValueOf>
    void reset (Count n, ValueOf valueOf)
    {
        Block* block = current.load (std::memory_order_acquire);
        if (block == nullptr || block->size != n)
        {
            auto replacement = std::make_unique<Block> (n);
            for (Count i = 0; i < n; ++i)
                replacement->values[i].store (valueOf (i));
            Block* old = current.exchange (replacement.release(), std::memory_order_acq_rel);
            if (old != nullptr)
                retired.emplace_back (old);
            return;
        }
        for (Count i = 0; i < n; ++i)
            block->values[i].store (valueOf (i));
    }

private:
    struct Block
    {
        explicit Block (Count n)
            : size (n)
            , values (new S[n])
        {
        }

        Count size;
        std::unique_ptr<S[]> values;
    };

    std::atomic<Block*> current{ nullptr };
    std::vector<std::unique_ptr<Block>> retired; // touched only by the resizing thread
};

// Two lock-free queues between the host's threads and the engine's thread, shadow values and
// coalesced parameter reports. The host side calls the ParameterEventInterface operations;
// the engine's thread calls the engine-side operations.
template <typename S>
class ParameterInterfaceAsyncImpl final : public ParameterEventInterfaceImpl
{
public:
    ParameterInterfaceAsyncImpl (Engine& owner, std::unique_ptr<EventQueueBase<StampedEvent>> toEngine,
                                 std::unique_ptr<EventQueueBase<EventVariant>> fromEngine, EventHandler* eventHandler);

    // The last known value; 0.0 for an index out of range.
    double getParameterValue (ParamIndex index) override;
    // Stores the constrained value as the shadow value at once and leaves it in the
    // parameter's slot for the engine's next block (the last value written wins). An index out
    // of range is ignored.
    void setParameterValue (ParamIndex index, double value, TimeMs time) override;
    void scheduleEvent (EventVariant event) override;
    void setScheduleCallback (ScheduleCallback callback) override;
    // On the handler's thread: hands every event queued by the engine to the handler.
    void drainEvents() override;

    void refreshParameterValues() override;
    void coalesceParameterChange (const ParameterEvent& cause, ParamIndex index, double value) override;
    void pullIncomingEvents (EventList& pending, TimeMs now) override;
    void flushParameterChanges (TimeMs now) override;
    void pushOutgoingEvent (EventVariant event) override;
    void notifyEventsAvailable() override;
    bool isRegistered() override;
    void markUnregistered() override;
    void requestUnregister() override;

    // Events from the engine that the handler will never get: its queue's reserved room was
    // full (parameter reports are not among them: they wait for a later flush). Any thread.
    uint64_t getDroppedEventCount() const { return droppedEvents.load (std::memory_order_relaxed); }
    // Events from host threads that found the reserved room full, so that the queue grew
    // (and allocated) to keep them. Any thread.
    uint64_t getIncomingOverflowCount() const { return incomingOverflows.load (std::memory_order_relaxed); }

private:
    // A parameter change without a target, of a parameter that has a slot, into its slot
    // (the calling thread's set of slots); anything else into toEngineQueue (or, on the
    // engine's thread, engineThreadQueue): the reserved room first; when it is full the queue
    // grows rather than lose a host's event.
    void queueForEngine (const EventVariant& event);
    // Engine's thread: the changes waiting in slots, in the order of their stamps, into
    // slotChanges.
    void takeSlotChanges (TimeMs now);
    // Engine's thread: into fromEngineQueue's reserved room (or, without a handler, into the
    // shadow values); false when that room is full and nothing was stored.
    bool sendToHandler (const EventVariant& event);

    // The parameters that have a slot (LatestParameterChanges) and whose writes are counted
    // (writesOnTheirWay): the first countedParameters of any patcher, so that neither is
    // resized while host threads write. A change of a parameter past them goes through the
    // queue.
    static constexpr Count countedParameters = parameterSlotCount;

    // Writes of this interface's to a parameter on their way to the engine (see
    // writesOnTheirWay): one more is counted before each is queued, and the engine lets them go
    // once what they did has been reported.
    bool countsWritesTo (ParamIndex index) const { return index < countedParameters; }
    void countWriteOnItsWay (const EventVariant& event);
    void countWriteTaken (const EventVariant& event);
    void releaseTakenWrites (ParamIndex index);
    bool writeOnItsWay (ParamIndex index) const;

    struct PendingChange
    {
        ParamIndex index = noParameter; // noParameter: empty
        TimeMs time = 0.0;
        double value = 0.0;
        ParameterInterface* source = nullptr;
        PatcherEventTarget* target = nullptr;
    };

    Engine& owner;
    std::unique_ptr<EventQueueBase<StampedEvent>> toEngineQueue;
    // What the engine's own thread queues (Engine::isEngineThread): one producer, room reserved,
    // so that the audio thread never takes a producer of its own in toEngineQueue (which
    // allocates the first time a thread writes there). Taken in after toEngineQueue.
    std::unique_ptr<EventQueueBase<StampedEvent>> engineThreadQueue;
    // Stamps every change and queued event of this interface (see LatestParameterChanges).
    std::atomic<uint64_t> changeClock{ 0 };
    // The parameter changes of host threads, and those of the engine's own thread (kept apart
    // so that the audio thread never waits for a host thread's store).
    LatestParameterChanges hostChanges{ countedParameters };
    LatestParameterChanges engineThreadChanges{ countedParameters };
    // Engine's thread: the events and changes of one pull, before they go into the pending
    // list in the order of their stamps; room reserved at construction.
    std::vector<StampedEvent> pulledEvents;
    std::vector<LatestParameterChanges::Change> slotChanges;
    std::unique_ptr<EventQueueBase<EventVariant>> fromEngineQueue;
    EventHandler* handler; // may be null; not owned
    std::atomic<int> registered{ 1 };
    ShadowValueArray<S> shadowValues;
    // Per parameter (the first countedParameters of any patcher, which keeps the counts across
    // patcher changes): the writes of this interface that wait in a slot or a queue, or were
    // taken by the engine and not yet reported. A report of the parameter drained while one is on its way tells of
    // a value from before it (the engine reports what it took, and the write's own report
    // follows), so it leaves the shadow value, which already holds the newer write, as it is.
    std::unique_ptr<std::atomic<int32_t>[]> writesOnTheirWay =
        std::make_unique<std::atomic<int32_t>[]> (countedParameters);
    // Per parameter (as writesOnTheirWay): the reports of it in fromEngineQueue, counted up by
    // the engine's thread before each is queued and down by the drain as it takes each out. A
    // report drained while a later one of the same parameter waits behind it is heard but
    // leaves the shadow value alone.
    std::unique_ptr<std::atomic<int32_t>[]> reportsOnTheirWay =
        std::make_unique<std::atomic<int32_t>[]> (countedParameters);
    std::vector<int32_t> writesTakenSinceReport; // engine's thread only
    std::vector<PendingChange> pendingChanges;   // engine's thread only
    double flushInterval = 15.0;                 // ms
    double lastFlushTime = -1.0;                 // -1: no flush yet
    std::atomic<uint64_t> droppedEvents{ 0 };
    std::atomic<uint64_t> incomingOverflows{ 0 };
};

extern template class ParameterInterfaceAsyncImpl<ShadowValue>;
extern template class ParameterInterfaceAsyncImpl<AtomicShadowValue>;

// What the engine hands out for kinds 0 and 1: forwards to a shared implementation that the
// engine also references while it is registered, so the implementation lives until both
// have let go. Destroying it asks the engine to unregister the implementation.
class ParameterInterfaceAsync final : public ParameterEventInterface
{
public:
    // kind 0: single-producer queues (plain shadow values with a handler, atomic ones and no
    // handler without); kind 1: multi-producer queues with atomic shadow values.
    ParameterInterfaceAsync (Engine& engine, int32_t kind, EventHandler* handler);
    ~ParameterInterfaceAsync() override;

    ParamIndex getNumParameters() override;
    const char* getParameterName (ParamIndex index) override;
    const char* getParameterId (ParamIndex index) override;
    void getParameterInfo (ParamIndex index, ParameterInfo* info) override;
    double getParameterValue (ParamIndex index) override;
    void setParameterValue (ParamIndex index, double value, TimeMs time) override;
    double getNormalizedParameterValue (ParamIndex index) override;
    void setNormalizedParameterValue (ParamIndex index, double normalizedValue, TimeMs time) override;
    double convertToNormalizedParameterValue (ParamIndex index, double value) override;
    double convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue) override;
    double constrainParameterValue (ParamIndex index, double value) override;
    void scheduleEvent (EventVariant event) override;
    void setScheduleCallback (ScheduleCallback callback) override;
    void drainEvents() override;

    ParameterEventInterfaceImpl& getImplementation() { return *implementation; }
    // The implementation's counts (ParameterInterfaceAsyncImpl).
    uint64_t getDroppedEventCount() const;
    uint64_t getIncomingOverflowCount() const;

private:
    std::shared_ptr<ParameterEventInterfaceImpl> implementation;
};

} // namespace Runtime
