#pragma once

#include "runtime/Events.h"
#include "runtime/External.h"
#include "runtime/Interfaces.h"
#include "runtime/ListPool.h"
#include "runtime/MidiEventList.h"
#include "runtime/ParameterInterfaces.h"
#include "runtime/PatcherState.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Runtime
{

// Parameter id text -> index of the installed patcher, ordered byte-wise. Rebuilt on the
// installing thread; read by host threads without a lock, so ids must not be looked up while
// a patcher is being installed.
class ParameterIdMap
{
public:
    // The first index that carries an id keeps it.
    void rebuild (PatcherInterface& patcher);
    // The index stored for exactly this text, or noParameter (-1).
    ParamIndex indexOf (const char* id) const;

private:
    std::map<std::string, ParamIndex, std::less<>> ids;
};

// Delivers one event to the operation of its target that handles its kind.
class EventSender
{
public:
    explicit EventSender (EventTarget* defaultEventTarget)
        : defaultTarget (defaultEventTarget)
    {
    }
    virtual ~EventSender() = default;

    // Clock and MIDI events only (to their target, else the default target); the rest is dropped.
    virtual void sendEvent (const EventVariant& event);
    // The time unchanged.
    virtual TimeMs adjustTime (TimeMs time);

protected:
    EventTarget* defaultTarget; // may be null
};

// The engine's sender: every kind of event to the patcher's operations, never with a time
// before the sender's current time.
class PatcherEventSender final : public EventSender
{
public:
    PatcherEventSender (EventTarget* defaultEventTarget, PatcherEventTarget* patcherEventTarget, TimeMs now)
        : EventSender (defaultEventTarget)
        , patcherTarget (patcherEventTarget)
        , currentTime (now)
    {
    }

    void sendEvent (const EventVariant& event) override;
    // The later of time and the current time; a NaN time is returned as it is.
    TimeMs adjustTime (TimeMs time) override;

private:
    PatcherEventTarget* patcherTarget;
    TimeMs currentTime;
};

// The engine for a single thread: owns one patcher, keeps the millisecond clock and the
// time-sorted events, processes blocks, installs patchers and hands out parameter interfaces.
//
// Threads: every operation runs on the thread that runs the engine (the audio thread during
// blocks), except the parameter queries of the ParameterInterface face, which host threads may
// call (they reach the patcher without a lock).
class EngineCore
    : public EngineInterface
    , public ParameterEventInterface
    , public ProbingInterface
{
public:
    EngineCore();
    ~EngineCore() override;
    EngineCore (const EngineCore&) = delete;
    EngineCore& operator= (const EngineCore&) = delete;

    // EngineInterface (EngineDispatch.cpp, EnginePresets.cpp)
    void scheduleClockEvent (EventTarget* target, ClockIndex clockIndex, TimeMs time) override;
    void scheduleClockEventWithValue (EventTarget* target, ClockIndex clockIndex, TimeMs time, double value) override;
    void flushClockEvents (EventTarget* target, ClockIndex clockIndex, bool execute) override;
    void flushClockEventsWithValue (EventTarget* target, ClockIndex clockIndex, double value, bool execute) override;
    void sendMidiEvent (MidiPort port, uint8_t status, uint8_t data1, uint8_t data2) override;
    void sendMidiEventList (MidiPort port, const listbase<double>& bytes) override;
    void sendOutlet (EngineLink* sender, OutletIndex outletIndex, double value, int32_t sampleOffset) override;
    void notifyDataRefUpdated (int64_t dataRefIndex) override;
    void broadcastTempo (double tempo) override;
    void broadcastTransportState (int32_t state) override;
    void broadcastBeatTime (double beatTime) override;
    void broadcastTimeSignature (int32_t numerator, int32_t denominator) override;
    void sendNumberMessage (TagHash tag, TagHash objectId, double value, TimeMs time) override;
    void sendListMessage (TagHash tag, TagHash objectId, const listbase<double>& list, TimeMs time) override;
    void sendBangMessage (TagHash tag, TagHash objectId, TimeMs time) override;
    void reportParameterChange (ParamIndex index, double value, bool ignoreSource) override;
    void queueParameterChange (ParamIndex index, double value, TimeMs delay) override;
    // Do nothing here; Engine overrides them.
    void retargetEvents (EventTarget* oldTarget, EventTarget* newTarget) override;
    void requeueEventsOf (EventTarget* target) override;
    // The start time of the block being processed, or of the next block.
    TimeMs getCurrentTime() override;
    void markPresetChanged() override;

    // ParameterEventInterface face: queries forward to the installed patcher; parameters are
    // set only through events, so the two setters do nothing.
    ParamIndex getNumParameters() override;
    const char* getParameterName (ParamIndex index) override;
    const char* getParameterId (ParamIndex index) override;
    void getParameterInfo (ParamIndex index, ParameterInfo* info) override;
    double getParameterValue (ParamIndex index) override;
    void setParameterValue (ParamIndex index, double value, TimeMs time) override;
    double convertToNormalizedParameterValue (ParamIndex index, double value) override;
    double convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue) override;
    double constrainParameterValue (ParamIndex index, double value) override;
    void scheduleEvent (EventVariant event) override;
    void setScheduleCallback (ScheduleCallback callback) override;
    void drainEvents() override;

    // ProbingInterface: the installed patcher's answer.
    int64_t probe (int32_t request, void* argument) override;

    PatcherInterface& getPatcher();
    // Stores nothing and returns false for a sample rate that is not a finite positive number
    // or a maximum block size of 0: blocks stay silent until a valid preparation.
    virtual bool prepareToProcess (double sampleRate, Count maxBlockSize, bool force);
    // False when the patcher's initialisation threw: an empty patcher is installed instead.
    virtual bool setPatcher (UniquePatcherPtr newPatcher);
    virtual std::unique_ptr<ParameterEventInterface> createParameterInterface (int32_t kind, EventHandler* handler);
    // One host block. A block longer than the patcher's maximum block size is processed as
    // consecutive blocks of at most that size; when one of them throws, the rest of the outputs
    // are zero, the clock still moves on to the end of the host block and the error goes on to
    // the caller. Until the engine is prepared with a valid rate
    // the outputs are zero-filled and the clock stands still.
    virtual void process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                          Count sampleFrames, const MidiEventList* midiInput, MidiEventList* midiOutput);
    // Loads preset into the installed patcher at the current time; true when it was loaded.
    virtual bool setPreset (std::unique_ptr<PatcherState> preset);
    virtual std::shared_ptr<PatcherState> getPreset();
    virtual void updateExternalData();
    virtual void reportUpdatedDataRefs();

    // Dispatches every pending event whose time is not later than max(currentTime, endTime).
    // When a receiver throws, the error goes on to the caller; only the event being handled is
    // lost, the later ones wait in the pending list for the next pass.
    void processEventsUntil (TimeMs endTime);
    void processPresetEvent (const PresetEvent& event);

    const ParameterIdMap& getParameterIdMap() const { return parameterIdMap; }
    // Whether a valid preparation reached the installed patcher.
    bool isPrepared() const { return prepared; }

    // The synchronous interfaces register themselves here (engine's thread).
    void addParameterInterface (ParameterEventInterfaceImpl* parameterInterface);
    void removeParameterInterface (ParameterEventInterfaceImpl* parameterInterface);

protected:
    struct DispatchContext
    {
        EngineCore* engine;
        TimeMs limit;         // the time up to which this pass dispatches
        std::size_t position; // of the event being dispatched in blockEvents
    };

    static bool isValidPreparation (double sampleRate, Count maxBlockSize);
    // One block of at most the patcher's maximum size.
    void processBlock (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                       Count sampleFrames, const MidiEventList* midiInput, MidiEventList* midiOutput);
    // Inserts into pendingEvents; a NaN time is read as the current time, so that the list
    // stays sorted.
    void insertPending (EventVariant&& event);
    // Removes every event that carries a target from pendingEvents into blockEvents.
    void parkTargetedEvents();
    // Installs newPatcher in place of the current one and initialises it from state. When its
    // initialisation throws, the error is logged, the pending events are put back as they were
    // and an empty patcher is installed in its place: false is returned.
    bool installPatcher (UniquePatcherPtr newPatcher, PatcherStateInterface& state);
    void linkAndInitialize (PatcherStateInterface& state);
    void sendPresetNotice (TimeMs time, int32_t kind);
    void loadPreset (TimeMs time, PatcherStateInterface& preset);
    void resetBlockState();
    // Removes the matching clock events (with a value equal to *value when value is given)
    // and, with execute, runs them once they are all out of the lists.
    void flushClocks (EventTarget* target, ClockIndex clockIndex, const double* value, bool execute);
    void emitMidiEvent (const MidiEvent& event);
    // A copy of event to pushOutgoingEvent of every registered interface, in order.
    void pushToInterfaces (const EventVariant& event);

    UniquePatcherPtr patcher;
    TimeMs currentTime = 0.0;
    EventList blockEvents;
    EventList pendingEvents;
    bool inRender = false;
    std::vector<ParameterEventInterfaceImpl*> parameterInterfaces;
    ParameterIdMap parameterIdMap;
    // 1000 / 44100 to ten significant digits until the first preparation.
    double msPerSample = 0.02267573696;
    DispatchContext* dispatchContext = nullptr;
    bool stateLoading = false;
    MidiEventList* midiOutput = nullptr;
    ScheduleCallback scheduleCallback;
    bool prepared = false;
    // Offset channel pointers for the parts of a split block; reserved, grown only for hosts
    // with more channels.
    std::vector<const Sample*> chunkInputs;
    std::vector<Sample*> chunkOutputs;
    // Storage for the clock instances that a flush takes out; reserved.
    EventList flushScratch;

public:
    // The lists of the list messages that host code sends to the patch, each with room for a
    // list of 186 values; when they are all out (256 lists waiting for the next block), a list
    // comes from the heap.
    ListPool& getListPool() { return listPool; }
    // The lists of the patch's list messages to the host side: their own pool, so that reports
    // that a late handler's thread still holds never starve the lists sent to the patch.
    ListPool& getReportListPool() { return reportListPool; }
    // List messages of the patch that no handler got because the report pool was empty. Any
    // thread.
    uint64_t getDroppedListMessageCount() const { return droppedListMessages.load (std::memory_order_relaxed); }

private:
    ListPool listPool{ 256, 192 };
    // The synthesiser patch sends about one list (a scope row of 128 values) every second block:
    // enough for the lateness that outgoingEventQueueSize allows, each with room for a row.
    ListPool reportListPool{ 512, 192 };
    std::atomic<uint64_t> droppedListMessages{ 0 };
};

// A register (1) or unregister (2) request of an asynchronous parameter interface.
struct ServiceNotification
{
    enum Kind : int32_t
    {
        registerInterface = 1,
        unregisterInterface = 2
    };

    int32_t kind = 0;
    ParameterEventInterfaceImpl* parameterInterface = nullptr;
};

// The engine for several threads: adds the guard that lets a patcher be replaced while another
// thread may be processing, the service queue through which asynchronous parameter interfaces
// register and unregister, and external data.
//
// The audio thread never takes a lock: a block raises inProcess (a count) and then checks
// swapInProgress; setPatcher raises swapInProgress and then busy-waits, for at most 10
// seconds, for inProcess to reach 0. One of the two always sees the other.
class Engine : public EngineCore
{
public:
    // 100-nanosecond ticks of a monotonic clock; injectable so that tests need not wait.
    using TimeSource = std::function<int64_t()>;
    // How long setPatcher waits for a running block: 10 s.
    static constexpr int64_t swapTimeoutTicks = 100000000;

    Engine();
    ~Engine() override;

    void retargetEvents (EventTarget* oldTarget, EventTarget* newTarget) override;
    void requeueEventsOf (EventTarget* target) override;

    // False, storing nothing, while a patcher swap is under way or for an invalid preparation.
    // Holds the engine against a swap as a block does.
    bool prepareToProcess (double sampleRate, Count maxBlockSize, bool force) override;
    // True when the given patcher was installed; false when the caller passed an empty pointer
    // (the placeholder is installed), when the running block did not end within 10 seconds
    // (the given patcher is destroyed and nothing else changes), or when the patcher's
    // initialisation threw (the error is logged and an empty patcher is installed and prepared
    // in its place). Called from one thread at a
    // time, never the audio thread.
    bool setPatcher (UniquePatcherPtr newPatcher) override;
    std::unique_ptr<ParameterEventInterface> createParameterInterface (int32_t kind, EventHandler* handler) override;
    // Zero-fills the outputs and leaves the clock where it is while a patcher swap is under way.
    void process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                  Count sampleFrames, const MidiEventList* midiInput, MidiEventList* midiOutput) override;
    // False (the preset is dropped) while a patcher swap is under way.
    bool setPreset (std::unique_ptr<PatcherState> preset) override;
    // An empty state while a patcher swap is under way.
    std::shared_ptr<PatcherState> getPreset() override;
    void updateExternalData() override;
    void reportUpdatedDataRefs() override;

    // On the creating thread.
    void registerAsyncInterface (std::shared_ptr<ParameterEventInterfaceImpl> implementation);
    // On any thread.
    void postServiceNotification (const ServiceNotification& notification);
    // On the engine's thread only.
    void processServiceQueue();

    // Host thread: lend memory to, or take it back from, a named external data reference at
    // the start of the next block. False when the queue could not get memory.
    bool queueExternalDataEvent (const ExternalDataEvent& event);
    void setDataRefListener (ExternalDataRefListener* listener) { dataRefListener = listener; }
    const ExternalDataRefList& getExternalDataRefs() const { return externalDataRefs; }

    void setTimeSource (TimeSource source) { timeSource = std::move (source); }

    // The calling thread runs the engine's blocks from now on (process claims it too). A host
    // may move its audio thread; the plug-in claims the thread at the start of its block, before
    // it queues anything for the engine there. Any thread.
    void claimEngineThread() { engineThread.store (std::this_thread::get_id(), std::memory_order_relaxed); }
    // Whether the calling thread is the one that runs the engine's blocks.
    bool isEngineThread() const { return engineThread.load (std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    // Tests hold the engine's mutexes through it.
    friend class EngineTestAccess;

    // Claims the engine for a block or a preset call; false when a swap is under way.
    bool enterProcess();
    void leaveProcess();

    // Gives back a claim taken with enterProcess when it goes out of scope.
    class ProcessClaim
    {
    public:
        explicit ProcessClaim (Engine& e)
            : engine (e)
        {
        }
        ~ProcessClaim() { engine.leaveProcess(); }
        ProcessClaim (const ProcessClaim&) = delete;
        ProcessClaim& operator= (const ProcessClaim&) = delete;

    private:
        Engine& engine;
    };
    void rebuildExternalData();
    void applyExternalDataEvent (const ExternalDataEvent& event);
    void setExternalData (std::size_t listIndex, void* data, uint64_t size, DataType type);
    void releaseExternalData (std::size_t listIndex);

    std::mutex interfacesMutex;
    std::vector<std::shared_ptr<ParameterEventInterfaceImpl>> asyncInterfaces;
    std::unordered_map<std::string, std::shared_ptr<ExternalDataRef>> externalDataMap;
    ExternalDataRefList externalDataRefs;
    std::unique_ptr<EventQueueBase<ExternalDataEvent>> externalDataQueue;
    ExternalDataRefListener* dataRefListener = nullptr;
    std::mutex serviceMutex;
    std::unique_ptr<EventQueueBase<ServiceNotification>> serviceQueue;
    std::atomic<bool> swapInProgress{ false };
    // A count, not a flag: a block and a preset call on two threads each hold one claim.
    std::atomic<int> inProcess{ 0 };
    TimeSource timeSource;
    std::atomic<std::thread::id> engineThread{};
};

} // namespace Runtime
