#pragma once

#include "runtime/DataRef.h"
#include "runtime/Events.h"
#include "runtime/List.h"
#include "runtime/Types.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Runtime
{

// The contract between the runtime and a patch. Operations keep a fixed order. Interfaces
// without a virtual destructor have a protected one: nothing is deleted through them, and a
// concrete class deriving from them needs its own virtual destructor or `final`.

class PatcherStateInterface;
class EngineInterface;

class ParameterInterface
{
public:
    virtual ParamIndex getNumParameters() = 0;
    virtual const char* getParameterName (ParamIndex index) = 0;
    virtual const char* getParameterId (ParamIndex index) = 0;
    virtual void getParameterInfo (ParamIndex index, ParameterInfo* info) = 0;
    virtual double getParameterValue (ParamIndex index) = 0;
    virtual void setParameterValue (ParamIndex index, double value, TimeMs time) = 0;
    // convertToNormalizedParameterValue (index, getParameterValue (index))
    virtual double getNormalizedParameterValue (ParamIndex index);
    // setParameterValue (index, convertFromNormalizedParameterValue (index, normalizedValue), time)
    virtual void setNormalizedParameterValue (ParamIndex index, double normalizedValue, TimeMs time);
    virtual double convertToNormalizedParameterValue (ParamIndex index, double value) = 0;
    virtual double convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue) = 0;
    // Returns value unchanged.
    virtual double constrainParameterValue (ParamIndex index, double value);

protected:
    ParameterInterface() = default;
    ParameterInterface (const ParameterInterface&) = default;
    ParameterInterface& operator= (const ParameterInterface&) = default;
    ~ParameterInterface() = default;
};

class BaseInterface : public ParameterInterface
{
public:
    virtual void initialize() = 0;
    virtual Count getNumMidiInputPorts() = 0;
    virtual Count getNumMidiOutputPorts() = 0;

protected:
    ~BaseInterface() = default;
};

class ProcessInterface : public BaseInterface
{
public:
    virtual Count getNumInputChannels() = 0;
    virtual Count getNumOutputChannels() = 0;
    virtual void prepareToProcess (double sampleRate, Count maxBlockSize, bool force) = 0;
    // Renders sampleFrames samples into each of numOutputs channels, reading numInputs
    // channels. Audio thread.
    virtual void process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                          Count sampleFrames) = 0;

protected:
    ~ProcessInterface() = default;
};

class EventTarget
{
public:
    virtual void processMidiEvent (TimeMs time, MidiPort port, const uint8_t* data, int64_t length) = 0;
    virtual void processClockEvent (TimeMs time, ClockIndex clockIndex, bool hasValue, double value) = 0;

protected:
    EventTarget() = default;
    EventTarget (const EventTarget&) = default;
    EventTarget& operator= (const EventTarget&) = default;
    ~EventTarget() = default;
};

// The receiving side of every event kind besides MIDI and clocks. The list of
// processListMessage is valid only during the call.
class PatcherEventTarget : public EventTarget
{
public:
    virtual void processNormalizedParameterEvent (ParamIndex index, double normalizedValue, TimeMs time) = 0;
    virtual void processParameterEvent (ParamIndex index, double value, TimeMs time) = 0;
    virtual void processOutletEvent (EngineLink* sender, OutletIndex outletIndex, double value, TimeMs time) = 0;
    virtual void processOutletAtCurrentTime (EngineLink* sender, OutletIndex outletIndex, double value) = 0;
    virtual void processDataRefUpdate (int64_t dataRefIndex, TimeMs time) = 0;
    virtual void processNumberMessage (TagHash tag, TagHash objectId, TimeMs time, double value) = 0;
    virtual void processListMessage (TagHash tag, TagHash objectId, TimeMs time, const listbase<double>& list) = 0;
    virtual void processBangMessage (TagHash tag, TagHash objectId, TimeMs time) = 0;
    virtual void processTempoEvent (TimeMs time, double tempo) = 0;
    virtual void processTransportEvent (TimeMs time, int32_t state) = 0;
    virtual void processBeatTimeEvent (TimeMs time, double beatTime) = 0;
    virtual void processTimeSignatureEvent (TimeMs time, int32_t numerator, int32_t denominator) = 0;

protected:
    ~PatcherEventTarget() = default;
};

// The link of a patch object to its engine. The engine sets both pointers when it installs a
// top-level patcher (patcherEventTarget null); a subpatcher gets its parent's. Plain data
// with a non-virtual accessor, so any object can carry a link without becoming polymorphic.
class EngineLink
{
public:
    EngineInterface* getEngine() const { return engine; }

    EngineInterface* engine = nullptr;                // not owned
    PatcherEventTarget* patcherEventTarget = nullptr; // not owned
};

// Forwarded from the CoreObject to the engine and on to the patcher; every patcher answers 0.
class ProbingInterface
{
public:
    virtual int64_t probe (int32_t request, void* argument) = 0;

protected:
    ProbingInterface() = default;
    ProbingInterface (const ProbingInterface&) = default;
    ProbingInterface& operator= (const ProbingInterface&) = default;
    ~ProbingInterface() = default;
};

class PatcherInterface
    : public ProcessInterface
    , public PatcherEventTarget
    , public EngineLink
    , public ProbingInterface
{
public:
    virtual ~PatcherInterface() = default;

    // Deletes the patcher through its virtual destructor: the only way a patcher is freed.
    virtual void destroy() = 0;
    virtual void getState (PatcherStateInterface& state) = 0;
    virtual void initializeFromState (PatcherStateInterface& state) = 0;
    virtual void getPreset (PatcherStateInterface& preset) = 0;
    virtual void setPreset (TimeMs time, PatcherStateInterface& preset) = 0;
    virtual Count getNumDataRefs() = 0;
    // Null for an index not below getNumDataRefs.
    virtual DataRef* getDataRef (Count index) = 0;
    virtual Count getNumExtraInputChannels() = 0;
    virtual Count getNumExtraOutputChannels() = 0;
    // "" for a tag the patcher does not know.
    virtual const char* resolveTag (TagHash tag) = 0;
    virtual Count getNumMessages() = 0;
    virtual const MessageInfo& getMessageInfo (Count index) = 0;
    virtual Count getMaxBlockSize() = 0;
    virtual double getSampleRate() = 0;
    virtual bool hasFixedVectorSize() = 0;
    virtual void sendParameter (ParamIndex index, bool ignoreValue) = 0;
    virtual double getParameterValueWithContext (void* context, ParamIndex index) = 0;
    virtual void setParameterValueWithContext (void* context, ParamIndex index, double value, TimeMs time) = 0;
};

// The defaults every patcher of this system inherits.
class PatcherInterfaceImpl : public PatcherInterface
{
public:
    void destroy() override;
    // Writes nothing.
    void getState (PatcherStateInterface& state) override;
    // Ignores state and calls initialize().
    void initializeFromState (PatcherStateInterface& state) override;
    // The context is ignored.
    double getParameterValueWithContext (void* context, ParamIndex index) override;
    void setParameterValueWithContext (void* context, ParamIndex index, double value, TimeMs time) override;
};

// The operations a patch calls on its engine (reached through EngineLink::getEngine).
class EngineInterface
{
public:
    virtual void scheduleClockEvent (EventTarget* target, ClockIndex clockIndex, TimeMs time) = 0;
    virtual void scheduleClockEventWithValue (EventTarget* target, ClockIndex clockIndex, TimeMs time,
                                              double value) = 0;
    virtual void flushClockEvents (EventTarget* target, ClockIndex clockIndex, bool execute) = 0;
    virtual void flushClockEventsWithValue (EventTarget* target, ClockIndex clockIndex, double value, bool execute) = 0;
    virtual void sendMidiEvent (MidiPort port, uint8_t status, uint8_t data1, uint8_t data2) = 0;
    virtual void sendMidiEventList (MidiPort port, const listbase<double>& bytes) = 0;
    virtual void sendOutlet (EngineLink* sender, OutletIndex outletIndex, double value, int32_t sampleOffset) = 0;
    virtual void notifyDataRefUpdated (int64_t dataRefIndex) = 0;
    virtual void broadcastTempo (double tempo) = 0;
    virtual void broadcastTransportState (int32_t state) = 0;
    virtual void broadcastBeatTime (double beatTime) = 0;
    virtual void broadcastTimeSignature (int32_t numerator, int32_t denominator) = 0;
    virtual void sendNumberMessage (TagHash tag, TagHash objectId, double value, TimeMs time) = 0;
    virtual void sendListMessage (TagHash tag, TagHash objectId, const listbase<double>& list, TimeMs time) = 0;
    virtual void sendBangMessage (TagHash tag, TagHash objectId, TimeMs time) = 0;
    virtual void reportParameterChange (ParamIndex index, double value, bool ignoreSource) = 0;
    virtual void queueParameterChange (ParamIndex index, double value, TimeMs delay) = 0;
    virtual void retargetEvents (EventTarget* oldTarget, EventTarget* newTarget) = 0;
    virtual void requeueEventsOf (EventTarget* target) = 0;
    virtual TimeMs getCurrentTime() = 0;
    virtual void markPresetChanged() = 0;

protected:
    EngineInterface() = default;
    EngineInterface (const EngineInterface&) = default;
    EngineInterface& operator= (const EngineInterface&) = default;
    ~EngineInterface() = default;
};

using ScheduleCallback = std::function<void (TimeMs)>;

// What the engine's createParameterInterface returns (the caller owns it); the engine itself
// implements it as its second face.
class ParameterEventInterface : public ParameterInterface
{
public:
    virtual ~ParameterEventInterface() = default;
    // The event is consumed.
    virtual void scheduleEvent (EventVariant event) = 0;
    virtual void setScheduleCallback (ScheduleCallback callback) = 0;
    virtual void drainEvents() = 0;
};

struct PatcherDeleter
{
    void operator() (PatcherInterface* patcher) const
    {
        if (patcher != nullptr)
            patcher->destroy();
    }
};

// The owning pointer in which a patcher travels into the engine. reset() clears the pointer
// first and then destroys the patcher.
using UniquePatcherPtr = std::unique_ptr<PatcherInterface, PatcherDeleter>;

} // namespace Runtime
