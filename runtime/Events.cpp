/*
 * Builds list messages and preset events, and gives uniform access to the type, time and target of
 * whichever event a variant holds. The accessors visit the held alternative, and the compile-time
 * flags below decide which of its fields the visitor may touch. An alternative without the field
 * gets a neutral result on reading and is left alone on writing. Scheduling relies on this to
 * order and re-stamp events without knowing their kind.
 */
#include "runtime/Events.h"

#include "runtime/Interfaces.h"
#include "runtime/PatcherState.h"

#include <type_traits>
#include <utility>

namespace Runtime
{

MessageEvent::MessageEvent (TagHash messageTag, TimeMs eventTime, UniqueListPtr items, TagHash messageObjectId,
                            PatcherEventTarget* eventTarget)
    : tag (messageTag)
    , objectId (messageObjectId)
    , time (eventTime)
    , kind (listKind)
    , target (eventTarget)
{
    // Receivers dereference the list of every list message, so a null list becomes an empty one.
    if (items == nullptr)
        items = std::make_unique<listbase<double>>();
    list = SharedListPtr (std::move (items));
}

// The check reads the member list, not items, which is already empty after the move.
MessageEvent::MessageEvent (TagHash messageTag, TimeMs eventTime, SharedListPtr items, TagHash messageObjectId,
                            PatcherEventTarget* eventTarget)
    : tag (messageTag)
    , objectId (messageObjectId)
    , time (eventTime)
    , kind (listKind)
    , list (std::move (items))
    , target (eventTarget)
{
    if (list == nullptr)
        list = SharedListPtr (std::make_unique<listbase<double>>());
}

PresetEvent::PresetEvent (TimeMs eventTime, int32_t eventKind, std::shared_ptr<PatcherState> eventPreset,
                          PresetCallback eventCallback)
    : time (eventTime)
    , kind (eventKind)
    , preset (std::move (eventPreset))
    , callback (std::move (eventCallback))
{
}

namespace
{
// An alternative added without a time field has to be excluded here, or getTime and setTime will
// not compile.
template <typename Event>
constexpr bool hasTime = !std::is_same_v<Event, EmptyEvent>;

template <typename Event>
constexpr bool hasEventTarget =
    std::is_same_v<Event, EmptyEvent> || std::is_same_v<Event, ClockEvent> || std::is_same_v<Event, MidiEvent>;

// Alternatives whose target field is the narrower PatcherEventTarget pointer. One that is in
// neither target list reads as having no target, and setTarget passes it over silently.
template <typename Event>
constexpr bool hasPatcherTarget = std::is_same_v<Event, DataRefEvent> || std::is_same_v<Event, OutletEvent> ||
                                  std::is_same_v<Event, ParameterEvent> || std::is_same_v<Event, ReservedEvent> ||
                                  std::is_same_v<Event, MessageEvent>;

// Visiting goes through the std::variant base because std::variant_size has no specialization for
// a derived class, and not every standard library accepts one in std::visit.
const EventVariantBase& base (const EventVariant& event)
{
    return event;
}

EventVariantBase& base (EventVariant& event)
{
    return event;
}
} // namespace

// The index doubles as the Type value, so a ParameterEvent, at index 5, gives parameter. A
// valueless variant would otherwise come out as -1, hence the explicit throw.
int EventVariant::getType() const
{
    if (valueless_by_exception())
        throw std::bad_variant_access();
    return static_cast<int> (index());
}

TimeMs EventVariant::getTime() const
{
    return std::visit (
        [] (const auto& event) -> TimeMs
        {
            using Event = std::decay_t<decltype (event)>;
            if constexpr (hasTime<Event>)
                return event.time;
            else
                return 0.0;
        },
        base (*this));
}

// Changes only the event itself. One that already sits in a list ordered by time is not moved, so
// the time has to be set before insertion, as scheduleEvent does.
void EventVariant::setTime (TimeMs time)
{
    std::visit (
        [time] (auto& event)
        {
            using Event = std::decay_t<decltype (event)>;
            if constexpr (hasTime<Event>)
                event.time = time;
        },
        base (*this));
}

EventTarget* EventVariant::getTarget() const
{
    return std::visit (
        [] (const auto& event) -> EventTarget*
        {
            using Event = std::decay_t<decltype (event)>;
            if constexpr (hasEventTarget<Event> || hasPatcherTarget<Event>)
                return event.target;
            else
                return nullptr;
        },
        base (*this));
}

// A valueless variant is ignored here, whereas the other accessors throw. The dynamic_cast gives
// null for a target that is no PatcherEventTarget, and also for a null target.
void EventVariant::setTarget (EventTarget* target)
{
    if (valueless_by_exception())
        return;
    std::visit (
        [target] (auto& event)
        {
            using Event = std::decay_t<decltype (event)>;
            if constexpr (hasEventTarget<Event>)
                event.target = target;
            else if constexpr (hasPatcherTarget<Event>)
                event.target = dynamic_cast<PatcherEventTarget*> (target);
        },
        base (*this));
}

} // namespace Runtime
