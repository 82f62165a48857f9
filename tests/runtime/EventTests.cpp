/*
 * Checks how an event variant stores, reports and copies what it holds: type number, time, target,
 * and the ownership of lists and presets. A typical test builds a variant from a concrete event,
 * goes through the common accessors, then reads the concrete event back with std::get to see what
 * changed. The list test relies on the fixture's counts of frees and live blocks. Plain tests use
 * another suite name than the fixture's tests, because GoogleTest does not let TEST and TEST_F
 * share one. The array of sample events must stay in the order of the type numbers.
 */
#include "CountingPlatform.h"

#include "runtime/Events.h"
#include "runtime/NullPatcher.h"
#include "runtime/PatcherState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <variant>

using namespace Runtime;
using EventTest = RuntimeTest::CountingPlatformTest;

namespace
{
// A target that is an EventTarget but not a PatcherEventTarget.
class PlainTarget final : public EventTarget
{
public:
    // Both overrides are empty because the tests only store this object's address and compare it.
    void processMidiEvent (TimeMs, MidiPort, const uint8_t*, int64_t) override {}
    void processClockEvent (TimeMs, ClockIndex, bool, double) override {}
};

UniqueListPtr makeList (std::initializer_list<double> values)
{
    // No values still give an allocated list of length 0, not a null pointer; the caller owns the
    // result.
    auto list = std::make_unique<listbase<double>>();
    for (double value : values)
        list->push (value);
    return list;
}

// One event of every alternative, each at time 5.0 (except the empty one).
std::array<EventVariant, 14> everyAlternative()
{
    // Slot n must hold the alternative whose getType() is n. A new alternative goes in at its own
    // index, and the 14 here and in the loop below grows with it.
    return { EventVariant (EmptyEvent{}),
             EventVariant (ClockEvent{ 1, 5.0, 0.0, false, nullptr }),
             EventVariant (DataRefEvent{ 2, 5.0, DataRefEvent::dataRefUpdated, nullptr }),
             EventVariant (MidiEvent{ 5.0, 0, 3, { 0x90, 60, 100 }, nullptr }),
             EventVariant (OutletEvent{ 5.0, nullptr, 1, 0.5, nullptr }),
             EventVariant (ParameterEvent{ 3, 5.0, 0.25, nullptr, nullptr }),
             EventVariant (ReservedEvent{ 5.0, { 0, 0 }, nullptr }),
             EventVariant (MessageEvent (1, 5.0, makeList ({ 1.0 }), 0, nullptr)),
             EventVariant (PresetEvent (5.0, PresetEvent::presetTouched, nullptr, {})),
             EventVariant (TempoEvent{ 5.0, 120.0 }),
             EventVariant (TransportEvent{ 5.0, 1 }),
             EventVariant (BeatTimeEvent{ 5.0, 4.0 }),
             EventVariant (TimeSignatureEvent{ 5.0, 3, 4 }),
             EventVariant (StartupEvent{ 5.0, StartupEvent::begin }) };
}
} // namespace

TEST (EventVariant, DefaultHoldsAnEmptyEvent)
{
    EventVariant event;
    EXPECT_EQ (event.getType(), EventVariant::empty);
    EXPECT_EQ (event.getTime(), 0.0);
    EXPECT_EQ (event.getTarget(), nullptr);
    // An empty event has nowhere to keep a time, so the call is accepted and dropped.
    event.setTime (12.0);
    EXPECT_EQ (event.getTime(), 0.0);
}

TEST_F (EventTest, TypeTimeAndTargetOfEveryAlternative)
{
    NullPatcher patcher; // both an EventTarget and a PatcherEventTarget
    // Going through PatcherEventTarget fixes which base the pointer comes from, so the address
    // compared below is the same for alternatives that need the narrower type.
    EventTarget* target = static_cast<PatcherEventTarget*> (&patcher);
    auto events = everyAlternative();
    for (int type = 0; type < 14; ++type)
    {
        EventVariant& event = events[size_t (type)];
        EXPECT_EQ (event.getType(), type);
        EXPECT_EQ (event.getTime(), type == 0 ? 0.0 : 5.0) << "type " << type;
        event.setTime (9.5);
        EXPECT_EQ (event.getTime(), type == 0 ? 0.0 : 9.5) << "type " << type;

        EXPECT_EQ (event.getTarget(), nullptr);
        event.setTarget (target);
        // Type 0 is included: an empty event drops its time but does keep a target. From type 8,
        // the preset event, onwards, setTarget has no effect.
        const bool carriesTarget = type <= 7;
        EXPECT_EQ (event.getTarget(), carriesTarget ? target : nullptr) << "type " << type;
        event.setTarget (nullptr);
        EXPECT_EQ (event.getTarget(), nullptr);
    }
}

TEST (EventVariant, PatcherTargetsOnlyTakePatcherEventTargets)
{
    PlainTarget plain;
    EventVariant clock (ClockEvent{});
    clock.setTarget (&plain);
    EXPECT_EQ (clock.getTarget(), &plain);

    EventVariant outlet (OutletEvent{});
    // An outlet event needs a PatcherEventTarget. Any other target is stored as null rather than
    // rejected with an error.
    outlet.setTarget (&plain);
    EXPECT_EQ (outlet.getTarget(), nullptr); // falls back to the default target
}

TEST (EventVariant, SetTimeOnAClockEventChangesOnlyTheTime)
{
    PlainTarget plain;
    EventVariant event (ClockEvent{ 7, 1.0, 0.5, true, &plain });
    event.setTime (2.0);
    const auto& clock = std::get<ClockEvent> (event);
    EXPECT_EQ (clock.clockIndex, 7);
    EXPECT_EQ (clock.time, 2.0);
    EXPECT_EQ (clock.value, 0.5);
    EXPECT_TRUE (clock.hasValue);
    EXPECT_EQ (clock.target, &plain);
}

TEST (EventVariant, TempoEventsCarryNoTarget)
{
    PlainTarget plain;
    EventVariant event (TempoEvent{ 1.0, 90.0 });
    event.setTarget (&plain);
    EXPECT_EQ (event.getTarget(), nullptr);
    EXPECT_EQ (std::get<TempoEvent> (event).tempo, 90.0);
}

TEST_F (EventTest, ListMessageIsFreedOnceWithItsLastCopy)
{
    // Every order of destroying three copies.
    std::array<int, 3> order = { 0, 1, 2 };
    do
    {
        // Taken before the list is built, so the single free expected at the end covers building,
        // copying and destroying together.
        const int64_t freesBefore = counting().frees.load();
        {
            UniqueListPtr list = makeList ({ 1.0, 2.0, 3.0 });
            EventVariant original (MessageEvent (tagHash ("allParams"), 1.0, std::move (list), 0, nullptr));
            EXPECT_EQ (list, nullptr); // taken over
            std::array<std::optional<EventVariant>, 3> copies;
            for (auto& copy : copies)
                copy.emplace (original);
            // Drops the original's share, leaving the three copies as the only holders when the
            // countdown starts.
            original = EventVariant();
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ (counting().frees.load(), freesBefore) << "freed before the last copy";
                const auto& message = std::get<MessageEvent> (*copies[size_t (order[size_t (i)])]);
                EXPECT_EQ (message.list->length, 3u);
                EXPECT_EQ ((*message.list)[2], 3.0);
                copies[size_t (order[size_t (i)])].reset();
            }
        }
        EXPECT_EQ (counting().frees.load() - freesBefore, 1);
        // The order array starts sorted, so next_permutation visits all 3! = 6 orders before it
        // returns false.
        EXPECT_EQ (counting().liveBlocks(), 0);
    } while (std::next_permutation (order.begin(), order.end()));
}

TEST_F (EventTest, ListMessageFromANullListCarriesAnEmptyList)
{
    MessageEvent message (tagHash ("listin"), 2.0, nullptr, tagHash ("number_obj-409"), nullptr);
    EXPECT_EQ (message.kind, MessageEvent::listKind);
    ASSERT_NE (message.list, nullptr);
    EXPECT_EQ (message.list->length, 0u);
    EXPECT_EQ ((*message.list)[0], 0.0); // readable like any list
    EXPECT_EQ (message.tag, tagHash ("listin"));
    EXPECT_EQ (message.objectId, tagHash ("number_obj-409"));
    EXPECT_EQ (message.time, 2.0);

    MessageEvent unset;
    EXPECT_EQ (unset.kind, MessageEvent::unsetKind);
    EXPECT_EQ (unset.list, nullptr);
}

TEST_F (EventTest, PresetEventsShareThePresetAndCopyTheCallback)
{
    auto preset = std::make_shared<PatcherState>();
    preset->add ("x", 1.0);
    int calls = 0;
    PresetEvent event (4.0, PresetEvent::getPreset, preset,
                       [&calls] (std::shared_ptr<PatcherState> state) { calls += state != nullptr ? 1 : 100; });
    // The count climbs by one per holder: 1 for the local pointer, 2 with the event, then 3 and 4
    // with the two variants.
    EXPECT_EQ (preset.use_count(), 2);

    EventVariant variant (event);
    EventVariant copy (variant);
    EXPECT_EQ (preset.use_count(), 4);
    auto& held = std::get<PresetEvent> (copy);
    EXPECT_EQ (held.preset, preset);
    EXPECT_EQ (held.kind, PresetEvent::getPreset);
    held.callback (held.preset);
    std::get<PresetEvent> (variant).callback (preset);
    // Both callback copies captured the same counter by reference, so two calls with a preset give
    // 2; a null state would have added 100.
    EXPECT_EQ (calls, 2);

    EventVariant consumed (std::move (event));
    EXPECT_EQ (preset.use_count(), 4); // moved, not shared again
    variant = EventVariant();
    copy = EventVariant();
    consumed = EventVariant();
    EXPECT_EQ (preset.use_count(), 1); // the moved-from event holds nothing
    EXPECT_EQ (event.preset, nullptr);
}

TEST (EventVariant, ValuelessVariantThrowsOnEveryQuery)
{
    struct ThrowingCopy
    {
        ThrowingCopy() = default;
        // The noexcept move lets the temporary enter the callback quietly, so the throw waits
        // until the whole event is copied.
        ThrowingCopy (ThrowingCopy&&) noexcept = default;
        ThrowingCopy (const ThrowingCopy&) { throw 42; }
        void operator() (std::shared_ptr<PatcherState>) const {}
    };
    PresetEvent poisoned;
    poisoned.callback = ThrowingCopy{};

    EventVariant event (TempoEvent{ 1.0, 60.0 });
    // emplace destroys the tempo event before it copies the new one. The copy throws, and the
    // variant is left with no value.
    EXPECT_ANY_THROW (event.emplace<PresetEvent> (poisoned));
    ASSERT_TRUE (event.valueless_by_exception());
    EXPECT_THROW (event.getType(), std::bad_variant_access);
    EXPECT_THROW (event.getTime(), std::bad_variant_access);
    EXPECT_THROW (event.getTarget(), std::bad_variant_access);
    EXPECT_THROW (event.setTime (1.0), std::bad_variant_access);
    // Unlike the other accessors, setTarget tolerates the valueless state when given null.
    EXPECT_NO_THROW (event.setTarget (nullptr));
}

TEST (EventVariant, MidiEventsCarryTheirBytesInPlace)
{
    EventVariant event (MidiEvent{ 3.0, 1, 2, { 0xC3, 5, 0 }, nullptr });
    const auto* midi = std::get_if<MidiEvent> (&event);
    ASSERT_NE (midi, nullptr);
    // The length, not the array size, says how many bytes count: here two of the three.
    EXPECT_EQ (midi->length, 2);
    EXPECT_EQ (midi->data[0], 0xC3);
    EXPECT_EQ (midi->data[1], 5);
    EXPECT_EQ (midi->port, 1);
    EXPECT_TRUE (std::holds_alternative<MidiEvent> (event));
}
