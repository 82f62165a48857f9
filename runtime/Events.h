#pragma once

#include "runtime/List.h"
#include "runtime/Types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

namespace Runtime
{

class EventTarget;
class PatcherEventTarget;
class EngineLink;
class ParameterInterface;
class PatcherState;

// A null target means the dispatcher's default target, the current patcher.

struct EmptyEvent
{
    EventTarget* target = nullptr;
};

struct ClockEvent
{
    ClockIndex clockIndex = 0;
    TimeMs time = 0.0;
    double value = 0.0; // 0.0 when !hasValue
    bool hasValue = false;
    EventTarget* target = nullptr;
};

struct DataRefEvent
{
    enum Kind : int32_t
    {
        dataRefUpdated = 1 // the only kind that is dispatched
    };

    int64_t dataRefIndex = 0;
    TimeMs time = 0.0;
    int32_t kind = 0;
    PatcherEventTarget* target = nullptr;
};

struct MidiEvent
{
    TimeMs time = 0.0;
    MidiPort port = 0;
    int64_t length = 0; // number of valid bytes in data, 1 to 3
    uint8_t data[3] = { 0, 0, 0 };
    EventTarget* target = nullptr;
};

struct OutletEvent
{
    TimeMs time = 0.0;
    EngineLink* sender = nullptr; // the patch object that sent it; not owned
    OutletIndex outletIndex = 0;
    double value = 0.0;
    PatcherEventTarget* target = nullptr;
};

struct ParameterEvent
{
    ParamIndex index = 0;
    TimeMs time = 0.0;
    double value = 0.0;
    // The parameter interface that caused the change; null when the patch or engine did.
    ParameterInterface* source = nullptr;
    PatcherEventTarget* target = nullptr;
};

// Never created; keeps its place so that the later indexes stay as they are.
struct ReservedEvent
{
    TimeMs time = 0.0;
    uint64_t words[2] = { 0, 0 };
    PatcherEventTarget* target = nullptr;
};

struct MessageEvent
{
    enum Kind : int32_t
    {
        unsetKind = -1,
        numberKind = 0,
        listKind = 1,
        bangKind = 2
    };

    MessageEvent() = default;

    // A list message (kind 1) taking the list over from the caller's pointer. A null list
    // becomes an empty list, so that receivers always get a list to read.
    MessageEvent (TagHash messageTag, TimeMs eventTime, UniqueListPtr items, TagHash messageObjectId,
                  PatcherEventTarget* eventTarget);
    // The same with a list that is already shared (a list of a ListPool).
    MessageEvent (TagHash messageTag, TimeMs eventTime, SharedListPtr items, TagHash messageObjectId,
                  PatcherEventTarget* eventTarget);
    // No list: an empty one.
    MessageEvent (TagHash messageTag, TimeMs eventTime, std::nullptr_t, TagHash messageObjectId,
                  PatcherEventTarget* eventTarget)
        : MessageEvent (messageTag, eventTime, UniqueListPtr(), messageObjectId, eventTarget)
    {
    }

    TagHash tag = 0;
    TagHash objectId = 0; // 0: none
    TimeMs time = 0.0;
    int32_t kind = unsetKind;
    double numberValue = 0.0; // kind 0
    // Kind 1; null otherwise. Shared by every copy; never written after construction.
    SharedListPtr list;
    PatcherEventTarget* target = nullptr;
};

using PresetCallback = std::function<void (std::shared_ptr<PatcherState>)>;

struct PresetEvent
{
    enum Kind : int32_t
    {
        unset = -1,
        setPreset = 0,
        presetTouched = 1,
        getPreset = 2,
        presetAboutToBeSet = 3,
        presetWasSet = 4
    };

    PresetEvent() = default;
    PresetEvent (TimeMs eventTime, int32_t eventKind, std::shared_ptr<PatcherState> eventPreset,
                 PresetCallback eventCallback);

    TimeMs time = 0.0;
    int32_t kind = unset;
    std::shared_ptr<PatcherState> preset;
    PresetCallback callback; // may be empty
};

struct TempoEvent
{
    TimeMs time = 0.0;
    double tempo = 0.0;
};

struct TransportEvent
{
    TimeMs time = 0.0;
    int32_t state = 0; // running or stopped
};

struct BeatTimeEvent
{
    TimeMs time = 0.0;
    double beatTime = 0.0;
};

struct TimeSignatureEvent
{
    TimeMs time = 0.0;
    int32_t numerator = 0;
    int32_t denominator = 0;
};

struct StartupEvent
{
    enum Kind : int32_t
    {
        unset = -1,
        begin = 0,
        end = 1
    };

    TimeMs time = 0.0;
    int32_t kind = unset;
};

// The alternatives in index order; the index is what getType returns and what dispatch
// switches on.
using EventVariantBase = std::variant<EmptyEvent, ClockEvent, DataRefEvent, MidiEvent, OutletEvent, ParameterEvent,
                                      ReservedEvent, MessageEvent, PresetEvent, TempoEvent, TransportEvent,
                                      BeatTimeEvent, TimeSignatureEvent, StartupEvent>;

// Every event the runtime schedules, queues or dispatches. A default variant holds an
// EmptyEvent with a null target. std::get, std::get_if and std::holds_alternative work on it
// directly. Reading the type, time or target of a valueless variant throws
// std::bad_variant_access.
class EventVariant : public EventVariantBase
{
public:
    enum Type : int
    {
        empty = 0,
        clock = 1,
        dataRef = 2,
        midi = 3,
        outlet = 4,
        parameter = 5,
        reserved = 6,
        message = 7,
        preset = 8,
        tempo = 9,
        transport = 10,
        beatTime = 11,
        timeSignature = 12,
        startup = 13
    };

    using EventVariantBase::EventVariantBase;
    using EventVariantBase::operator=;

    EventVariant() = default;

    int getType() const;
    TimeMs getTime() const;         // 0.0 for an EmptyEvent
    void setTime (TimeMs time);     // no effect on an EmptyEvent
    EventTarget* getTarget() const; // null for alternatives 8 to 13
    // No effect on alternatives 8 to 13. Alternatives whose field is a PatcherEventTarget
    // take target only when it is one; otherwise they get null, the default target.
    void setTarget (EventTarget* target);
};

} // namespace Runtime
