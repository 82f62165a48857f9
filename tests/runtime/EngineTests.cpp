// The engine on one thread: clock, block processing, installation, scheduling and dispatch.

#include "runtime/Engine.h"
#include "runtime/NullPatcher.h"
#include "tests/runtime/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace RuntimeTest
{
namespace
{

using Runtime::ClockEvent;
using Runtime::Engine;
using Runtime::EventVariant;
using Runtime::MessageEvent;
using Runtime::MidiEvent;
using Runtime::MidiEventList;
using Runtime::ParameterEvent;

constexpr double rate = 48000.0;
// About 0.0208 ms. The engine's clock counts milliseconds, so tests multiply sample counts by this
// to get times.
constexpr double msPerSample48k = 1000.0 / 48000.0;
const double nan = std::numeric_limits<double>::quiet_NaN();

// Builds a three-byte message whose last byte is fixed at 100, so it suits status bytes that take
// two data bytes.
MidiEvent midiAt (TimeMs time, uint8_t status, uint8_t data1)
{
    MidiEvent event;
    event.time = time;
    event.length = 3;
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = 100;
    return event;
}

// Reduces recorded events to their values in dispatch order; tests number their events by value
// and compare the order in one go.
std::vector<double> valuesOf (const std::vector<RecordedEvent>& events)
{
    std::vector<double> values;
    for (const RecordedEvent& event : events)
        values.push_back (event.value);
    return values;
}

// A bare link object, so that a test can play the sender of an outlet and choose its target
// itself.
struct TestSender : Runtime::EngineLink
{
};

// Holds one engine, a runner that drives blocks through it and a plain pointer to the installed
// patch. The engine owns the patch once it is set, so the pointer is good until the next swap. The
// engine starts unprepared; tests that need it ready call install or prepare it themselves.
class EngineTest : public ::testing::Test
{
protected:
    // A recording patcher in an engine prepared at 48 kHz with blocks of at most maxBlock.
    void install (Count maxBlock = 512, Count numParameters = 2)
    {
        // Prepared before the patch is set, because installing hands the engine's present
        // preparation on to the new patch.
        ASSERT_TRUE (engine.prepareToProcess (rate, maxBlock, false));
        patch = new RecordingPatcher (numParameters);
        // The count lives outside the patch, so that a test can still read it once a swap has
        // destroyed the patch.
        patch->destroyed = &destroyed;
        ASSERT_TRUE (engine.setPatcher (owned (patch)));
    }

    Engine engine;
    RecordingPatcher* patch = nullptr;
    std::atomic<int> destroyed{ 0 };
    // Four channels against the patch's two outputs, which leaves two for the engine to fill with
    // zeros.
    BlockRunner runner{ 4 };
};

TEST_F (EngineTest, ClockAdvancesByBlockLengthAndZeroBlockStillDispatches)
{
    EXPECT_EQ (engine.getCurrentTime(), 0.0);
    install();
    runner.run (engine, 512);
    EXPECT_EQ (engine.getCurrentTime(), 10.666666666666666); // 512 x (1000 / 48000), exactly
    runner.run (engine, 512);
    // Compared without tolerance: the second block must add the same step to the clock as the
    // first.
    EXPECT_EQ (engine.getCurrentTime(), 2 * 10.666666666666666);

    // A block of 0 samples leaves the clock and dispatches what is due now.
    const TimeMs now = engine.getCurrentTime();
    // Due exactly now, so the block of 0 samples delivers it. The event 1 ms later stays pending,
    // which is why 7.0 alone is found.
    engine.scheduleEvent (numberAt (now, 7.0));
    engine.scheduleEvent (numberAt (now + 1.0, 8.0));
    runner.run (engine, 0);
    EXPECT_EQ (engine.getCurrentTime(), now);
    EXPECT_EQ (valuesOf (patch->eventsOf (RecordedEvent::number)), std::vector<double> ({ 7.0 }));
}

TEST_F (EngineTest, EventsRunInTimeOrderAndEqualTimesKeepSchedulingOrder)
{
    struct Case
    {
        std::vector<std::pair<TimeMs, double>> scheduled; // (time, value) in scheduling order
        std::vector<double> expected;                     // values in dispatch order
    };
    const std::vector<Case> cases = {
        { { { 5, 1 }, { 5, 2 }, { 5, 3 } }, { 1, 2, 3 } },
        { { { 5, 1 }, { 2, 2 }, { 5, 3 }, { 2, 4 } }, { 2, 4, 1, 3 } },
        { { { 9, 1 }, { 0, 2 }, { 4, 3 } }, { 2, 3, 1 } },
    };
    for (const Case& c : cases)
    {
        // A new engine for each case, so that its clock starts at 0 and the times, 9 ms at most,
        // fall within the first block of about 10.67 ms.
        Engine caseEngine;
        ASSERT_TRUE (caseEngine.prepareToProcess (rate, 512, false));
        auto* recorder = new RecordingPatcher();
        caseEngine.setPatcher (owned (recorder));
        for (const auto& [time, value] : c.scheduled)
            caseEngine.scheduleEvent (numberAt (time, value));
        runner.run (caseEngine, 512);
        EXPECT_EQ (valuesOf (recorder->eventsOf (RecordedEvent::number)), c.expected);
    }
}

// What the host side queued for a block's start (a note's mapping among it) goes in front of
// the block's MIDI of that time, in the order it was queued; what was pending before the block
// stays in front of both, and a host event later in the block keeps its own time.
TEST_F (EngineTest, HostEventsDueAtTheBlockStartGoAheadOfTheBlocksMidi)
{
    install();
    // Unlike the synchronous interface in other tests, this kind queues what the host sends until
    // the engine runs a block.
    auto host = engine.createParameterInterface (1, nullptr);
    runner.run (engine, 512); // start-up; the interface is registered
    const TimeMs start = engine.getCurrentTime();

    // Time 0 lies in the past: re-stamped to the block start.
    const auto hostList = [&] (double value, TimeMs time = 0.0)
    {
        auto items = std::make_unique<Runtime::listbase<double>>();
        items->push (value);
        // The event takes the list over. With the default time of 0 the list is late by one block
        // and so counts as due at the block's start.
        host->scheduleEvent (EventVariant (MessageEvent (2, time, std::move (items), 0, nullptr)));
    };
    // Scheduled on the engine itself, so it is already pending when the block takes in the host's
    // queue, and it goes first.
    engine.scheduleEvent (numberAt (start, 1.0));
    hostList (42.0);
    // A number between two lists shows that the host's events keep their queued order across
    // kinds.
    host->scheduleEvent (numberAt (0.0, 2.0));
    hostList (43.0);
    hostList (44.0, start + 1.0);
    MidiEventList midi (8);
    midi.insert (midiAt (start, 0x90, 60));
    midi.insert (midiAt (start, 0x90, 64));
    runner.run (engine, 512, &midi);

    // One pending event, three host events at the start, two MIDI events and the host event 1 ms
    // into the block.
    ASSERT_EQ (patch->events.size(), 7u);
    EXPECT_EQ (patch->events[0].kind, RecordedEvent::number);
    EXPECT_EQ (patch->events[0].value, 1.0);
    EXPECT_EQ (patch->events[1].kind, RecordedEvent::list);
    EXPECT_EQ (patch->events[1].items, std::vector<double> ({ 42.0 }));
    EXPECT_EQ (patch->events[1].time, start);
    EXPECT_EQ (patch->events[2].kind, RecordedEvent::number);
    EXPECT_EQ (patch->events[2].value, 2.0);
    EXPECT_EQ (patch->events[3].kind, RecordedEvent::list);
    EXPECT_EQ (patch->events[3].items, std::vector<double> ({ 43.0 }));
    EXPECT_EQ (patch->events[4].kind, RecordedEvent::midi);
    EXPECT_EQ (patch->events[4].bytes, std::vector<uint8_t> ({ 0x90, 60, 100 }));
    EXPECT_EQ (patch->events[5].bytes, std::vector<uint8_t> ({ 0x90, 64, 100 }));
    EXPECT_EQ (patch->events[5].time, start);
    EXPECT_EQ (patch->events[6].kind, RecordedEvent::list);
    EXPECT_EQ (patch->events[6].items, std::vector<double> ({ 44.0 }));
    EXPECT_EQ (patch->events[6].time, start + 1.0);
}

TEST_F (EngineTest, DispatchTimesAndSampleOffsetsInFirstBlock)
{
    install();
    const TimeMs end = 0.0 + msPerSample48k * 512; // the block's end, as the engine computes it
    struct Case
    {
        TimeMs time;
        // Differs from time for the late event alone, whose -1.0 is raised to the block's start of
        // 0.0.
        TimeMs dispatchedAt;
        int64_t offset;
    };
    // (time - engine time) x 48 samples per ms, rounded half away from zero, clamped to [0, 511].
    const std::vector<Case> cases = {
        { 0.0104, 0.0104, 0 },   // 0.4992 samples
        { 0.0105, 0.0105, 1 },   // 0.504
        { 0.03125, 0.03125, 2 }, // exactly 1.5
        { -1.0, 0.0, 0 },        // late: dispatched at the block start
        { end, end, 511 },       // the block's end is still in the block
    };
    // The value is the index of the case, so that a recorded event can be traced back to its case
    // after sorting by time.
    for (std::size_t i = 0; i < cases.size(); ++i)
        engine.scheduleEvent (numberAt (cases[i].time, static_cast<double> (i)));
    engine.scheduleEvent (numberAt (end + 0.001, 99.0)); // next block

    runner.run (engine, 512);
    std::vector<RecordedEvent> numbers = patch->eventsOf (RecordedEvent::number);
    ASSERT_EQ (numbers.size(), cases.size());
    // Dispatched in time order: the late event first.
    const std::vector<std::size_t> order = { 3, 0, 1, 2, 4 };
    for (std::size_t k = 0; k < order.size(); ++k)
    {
        const Case& c = cases[order[k]];
        SCOPED_TRACE (c.time);
        EXPECT_EQ (numbers[k].value, static_cast<double> (order[k]));
        EXPECT_EQ (numbers[k].time, c.dispatchedAt);
        // engineTime is the start of the block, while time is the event's own. The offset is the
        // distance between them in samples: for 0.0105 ms it is 0.504, rounded to 1.
        EXPECT_EQ (numbers[k].engineTime, 0.0);
        EXPECT_EQ (numbers[k].offset, c.offset);
    }

    runner.run (engine, 512);
    numbers = patch->eventsOf (RecordedEvent::number);
    ASSERT_EQ (numbers.size(), cases.size() + 1);
    EXPECT_EQ (numbers.back().value, 99.0);
    // The event lay 0.001 ms beyond the inclusive end of the first block, so it belongs to the
    // second, whose start is that end.
    EXPECT_EQ (numbers.back().engineTime, end);
    EXPECT_EQ (numbers.back().offset, 0); // 0.048 samples into the second block
}

TEST_F (EngineTest, FixedBlockPatcherGetsSilenceForOtherSizes)
{
    ASSERT_TRUE (engine.prepareToProcess (rate, 64, false));
    patch = new RecordingPatcher();
    patch->fixedVectorSize = true;
    engine.setPatcher (owned (patch));
    engine.scheduleEvent (numberAt (0.0, 1.0));

    runner.fill (9.0);
    // The patch accepts blocks of the prepared 64 samples alone. With 32 nothing is rendered or
    // dispatched and the output is cleared, but the clock still moves on by 32 samples.
    runner.run (engine, 32);
    EXPECT_DOUBLE_EQ (engine.getCurrentTime(), 32 * msPerSample48k);
    EXPECT_TRUE (patch->processCalls.empty());
    EXPECT_TRUE (patch->events.empty());
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ (runner.storage[c][i], 0.0);

    runner.run (engine, 64);
    // The event at time 0 was held back by the skipped block, not lost. It is delivered in the
    // first block of the right size.
    EXPECT_EQ (patch->eventsOf (RecordedEvent::number).size(), 1u);
    ASSERT_EQ (patch->processCalls.size(), 1u);
    EXPECT_EQ (patch->processCalls[0].frames, 64u);
}

TEST_F (EngineTest, ChannelsBeyondThePatchersAreZeroFilled)
{
    install();
    // The 9.0 marks samples nobody has written, so zeros in channels 2 and 3 must come from the
    // engine, and a 9.0 at index 64 shows where the writing stopped.
    runner.fill (9.0);
    runner.run (engine, 64);
    ASSERT_EQ (patch->processCalls.size(), 1u);
    EXPECT_EQ (patch->processCalls[0].numOutputs, 2u);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (runner.storage[0][i], patch->outputValue);
        EXPECT_EQ (runner.storage[1][i], patch->outputValue);
        EXPECT_EQ (runner.storage[2][i], 0.0);
        EXPECT_EQ (runner.storage[3][i], 0.0);
    }
    EXPECT_EQ (runner.storage[3][64], 9.0); // nothing past the block
}

TEST_F (EngineTest, SetPatcherCarriesTheValidPreparation)
{
    // Never prepared: the new patcher is not prepared either.
    auto* first = new RecordingPatcher();
    first->destroyed = &destroyed;
    EXPECT_TRUE (engine.setPatcher (owned (first)));
    EXPECT_EQ (first->prepareCalls, 0);

    ASSERT_TRUE (engine.prepareToProcess (44100.0, 256, false));
    auto* second = new RecordingPatcher();
    EXPECT_TRUE (engine.setPatcher (owned (second)));
    // The first patch is destroyed by the swap. The second has no counter attached, so its own end
    // does not change this number.
    EXPECT_EQ (destroyed.load(), 1);
    EXPECT_EQ (second->prepareCalls, 1);
    EXPECT_EQ (second->sampleRate, 44100.0);
    EXPECT_EQ (second->maxBlockSize, 256u);

    // An empty pointer installs the placeholder and reports false.
    EXPECT_FALSE (engine.setPatcher (nullptr));
    EXPECT_NE (dynamic_cast<Runtime::NullPatcher*> (&engine.getPatcher()), nullptr);
    // The placeholder gets the preparation too, just as an ordinary patch does.
    EXPECT_EQ (engine.getPatcher().getSampleRate(), 44100.0);
}

TEST_F (EngineTest, SwapDropsTargetedEventsAndKeepsTheOthers)
{
    install();
    // Bound to this patch as its target. The swap must drop it, since the target is destroyed and
    // the event would point at a dead object.
    engine.scheduleClockEvent (patch, 3, 1.0);
    // Names a parameter by index and no target, so it passes to whichever patch is installed when
    // it falls due: index 1 gets 0.5 in the new one.
    engine.scheduleEvent (ParameterEvent{ 1, 1.0, 0.5, nullptr, nullptr });
    auto* next = new RecordingPatcher (2);
    ASSERT_TRUE (engine.setPatcher (owned (next)));
    EXPECT_EQ (destroyed.load(), 1);
    runner.run (engine, 512);
    EXPECT_TRUE (next->eventsOf (RecordedEvent::clock).empty());
    const auto parameters = next->eventsOf (RecordedEvent::parameter);
    ASSERT_EQ (parameters.size(), 1u);
    EXPECT_EQ (parameters[0].id, 1);
    EXPECT_EQ (next->values[1], 0.5);
}

TEST_F (EngineTest, UnpreparedEngineRendersSilenceAndKeepsItsClock)
{
    patch = new RecordingPatcher();
    engine.setPatcher (owned (patch));
    // Stays pending through the unprepared blocks and the refusals below, and is delivered in the
    // first block after a valid preparation.
    engine.scheduleEvent (numberAt (0.0, 1.0));
    runner.fill (9.0);
    runner.run (engine, 256);
    EXPECT_EQ (engine.getCurrentTime(), 0.0);
    EXPECT_TRUE (patch->processCalls.empty());
    EXPECT_TRUE (patch->events.empty());
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ (runner.storage[c][255], 0.0);

    struct Preparation
    {
        double sampleRate;
        Count maxBlockSize;
    };
    // Sample rates that are zero, negative, not a number or infinite, and a maximum block of 0.
    // The last case has a valid rate, so the block size alone must be enough to refuse.
    const std::vector<Preparation> refused = {
        { 0.0, 512 }, { -48000.0, 512 }, { nan, 512 }, { std::numeric_limits<double>::infinity(), 512 }, { rate, 0 },
    };
    for (const Preparation& p : refused)
    {
        SCOPED_TRACE (p.sampleRate);
        EXPECT_FALSE (engine.prepareToProcess (p.sampleRate, p.maxBlockSize, false));
        EXPECT_EQ (patch->prepareCalls, 0);
        // A block after the refusal shows that the engine still counts as unprepared: its clock
        // does not move.
        runner.run (engine, 256);
        EXPECT_EQ (engine.getCurrentTime(), 0.0);
    }

    ASSERT_TRUE (engine.prepareToProcess (rate, 256, false));
    runner.run (engine, 256);
    EXPECT_DOUBLE_EQ (engine.getCurrentTime(), 256 * msPerSample48k);
    EXPECT_EQ (patch->eventsOf (RecordedEvent::number).size(), 1u);
}

TEST_F (EngineTest, HostBlockLongerThanTheMaximumIsSplit)
{
    install (64);
    runner.run (engine, 64); // start-up
    const TimeMs start = engine.getCurrentTime();
    MidiEventList midi (4);
    midi.insert (midiAt (start, 0x90, 60));
    // The pieces cover samples 0 to 63, 64 to 127 and so on. Sample 100 lies in the second, so the
    // event is seen with the engine time of sample 64 and an offset of 100 - 64 = 36.
    engine.scheduleEvent (numberAt (start + 100 * msPerSample48k, 1.0)); // sample 100 of the host block
    runner.fill (9.0);
    runner.run (engine, 200, &midi);

    // One call from the start-up block, then 200 = 64 + 64 + 64 + 8. The loop starts at 1 to leave
    // the start-up out.
    ASSERT_EQ (patch->processCalls.size(), 5u);
    const std::vector<Count> frames = { 64, 64, 64, 64, 8 };
    for (std::size_t i = 1; i < patch->processCalls.size(); ++i)
    {
        EXPECT_EQ (patch->processCalls[i].frames, frames[i]);
        EXPECT_DOUBLE_EQ (patch->processCalls[i].engineTime,
                          start + static_cast<double> (64 * (i - 1)) * msPerSample48k);
    }
    EXPECT_DOUBLE_EQ (engine.getCurrentTime(), start + 200 * msPerSample48k);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (runner.storage[0][i], patch->outputValue) << i;

    // The MIDI list belongs to the whole host block, so its event must be delivered once and not
    // again for each piece.
    EXPECT_EQ (patch->eventsOf (RecordedEvent::midi).size(), 1u);
    const auto numbers = patch->eventsOf (RecordedEvent::number);
    ASSERT_EQ (numbers.size(), 1u);
    EXPECT_DOUBLE_EQ (numbers[0].engineTime, start + 64 * msPerSample48k);
    EXPECT_EQ (numbers[0].offset, 36);
}

TEST_F (EngineTest, ClockKeepsUpWithTheHostWhenAPieceOfASplitBlockThrows)
{
    install (64);
    runner.run (engine, 64); // start-up
    const TimeMs start = engine.getCurrentTime();
    int pieces = 0;
    patch->onProcess = [&] (RecordingPatcher&, Count)
    {
        // The second piece fails after the first has rendered, so the block holds finished, failed
        // and unstarted pieces at once.
        if (++pieces == 2)
            throw std::runtime_error ("piece failure");
    };
    runner.fill (9.0);
    EXPECT_THROW (runner.run (engine, 200), std::runtime_error);
    // The exception ends the host block: the third and fourth pieces are not handed to the patch,
    // though their time still passes.
    EXPECT_EQ (pieces, 2);
    // Pieces of 64, 64, 64 and 8 samples: the clock still stands at the end of all 200.
    EXPECT_DOUBLE_EQ (engine.getCurrentTime(), start + 200 * msPerSample48k);
    // The first piece's 64 samples keep what the patch wrote. From the failed piece to the end of
    // the block the host gets silence and not the old 9.0.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (runner.storage[1][i], i < 64 ? patch->outputValue : 0.0) << i;

    // The next host block starts where the host's does.
    patch->onProcess = nullptr;
    runner.run (engine, 200);
    // The last call is the fourth piece, which begins 3 x 64 = 192 samples into the second host
    // block.
    EXPECT_DOUBLE_EQ (patch->processCalls.back().engineTime, start + (200 + 192) * msPerSample48k);
    EXPECT_DOUBLE_EQ (engine.getCurrentTime(), start + 400 * msPerSample48k);
}

TEST_F (EngineTest, EventScheduledEarlierDuringDispatchRunsOnceRightAfter)
{
    install();
    bool scheduled = false;
    patch->onEvent = [&] (RecordingPatcher&, const RecordedEvent& event)
    {
        // Asks for 1 ms while the event at 5 ms is being handled. The flag limits this to the
        // first event, so the new event does not schedule another.
        if (event.kind == RecordedEvent::number && event.value == 1.0 && !scheduled)
            engine.scheduleEvent (numberAt (1.0, 2.0)); // earlier than the event being handled
        scheduled = true;
    };
    engine.scheduleEvent (numberAt (5.0, 1.0));
    engine.scheduleEvent (numberAt (6.0, 3.0));
    runner.run (engine, 512);
    const auto numbers = patch->eventsOf (RecordedEvent::number);
    EXPECT_EQ (valuesOf (numbers), std::vector<double> ({ 1.0, 2.0, 3.0 }));
    ASSERT_EQ (numbers.size(), 3u);
    // The new event runs ahead of the one at 6 ms but is stamped 5.0, the time of the event that
    // scheduled it, so the times the patch sees do not run backwards.
    EXPECT_EQ (numbers[1].time, 5.0);
}

TEST_F (EngineTest, ClockScheduledAgainWithinOneSampleMovesOneSampleLater)
{
    struct Case
    {
        TimeMs again;    // offset of the new instance from the dispatched one
        TimeMs expected; // offset at which it is dispatched
    };
    // Half a sample and none both become one full sample; two samples are far enough apart and
    // stay. Without this shift a clock that asks for its own time again would be due at once, over
    // and over within one block.
    const std::vector<Case> cases = {
        { 0.0, msPerSample48k },
        { 0.5 * msPerSample48k, msPerSample48k },
        { 2 * msPerSample48k, 2 * msPerSample48k },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.again);
        Engine caseEngine;
        ASSERT_TRUE (caseEngine.prepareToProcess (rate, 512, false));
        auto* recorder = new RecordingPatcher();
        caseEngine.setPatcher (owned (recorder));
        const TimeMs t = 1.0;
        recorder->onEvent = [&] (RecordingPatcher& self, const RecordedEvent& event)
        {
            // Reacts to the first clock alone. The recorder stores an event before calling
            // onEvent, so the count is already 1 here, and 2 when the second instance arrives.
            if (event.kind == RecordedEvent::clock && self.eventsOf (RecordedEvent::clock).size() == 1)
                caseEngine.scheduleClockEvent (&self, 5, t + c.again);
        };
        caseEngine.scheduleClockEvent (recorder, 5, t);
        runner.run (caseEngine, 512);
        const auto clocks = recorder->eventsOf (RecordedEvent::clock);
        ASSERT_EQ (clocks.size(), 2u);
        EXPECT_DOUBLE_EQ (clocks[1].time, t + c.expected);
    }
}

TEST_F (EngineTest, ClockBeyondTheDispatchLimitWaitsForALaterBlock)
{
    install();
    patch->onEvent = [this] (RecordingPatcher& self, const RecordedEvent& event)
    {
        // 20 ms lies beyond the first block, which ends at about 10.67 ms, and inside the second,
        // which ends at about 21.33 ms. The event must be kept for that block although it is made
        // during dispatch.
        if (event.kind == RecordedEvent::clock && event.id == 1)
            engine.scheduleClockEvent (&self, 2, 20.0);
    };
    engine.scheduleClockEvent (patch, 1, 1.0);
    runner.run (engine, 512);
    EXPECT_EQ (patch->eventsOf (RecordedEvent::clock).size(), 1u);
    runner.run (engine, 512);
    const auto clocks = patch->eventsOf (RecordedEvent::clock);
    ASSERT_EQ (clocks.size(), 2u);
    EXPECT_EQ (clocks[1].time, 20.0);
}

TEST_F (EngineTest, FlushRunsEachMatchingClockOnceAndNeverItsNewInstances)
{
    install();
    // A second target that uses the same clock number, to show that a flush matches target and
    // number together.
    RecordingPatcher other;
    // Every run of clock 7 schedules clock 7 again, 100 ms later.
    patch->onEvent = [this] (RecordingPatcher& self, const RecordedEvent& event)
    {
        if (event.kind == RecordedEvent::clock && event.id == 7)
            engine.scheduleClockEvent (&self, 7, event.time + 100.0);
    };
    engine.scheduleClockEvent (patch, 7, 50.0);
    engine.scheduleClockEvent (patch, 8, 55.0);
    engine.scheduleClockEvent (patch, 7, 60.0);
    engine.scheduleClockEvent (&other, 7, 58.0);

    // With true the matching clocks run now, outside a block, with their own times 50 and 60.
    // Their handler schedules new instances at 150 and 160, which this flush must leave pending or
    // it would not end.
    engine.flushClockEvents (patch, 7, true);
    EXPECT_EQ (valuesOf (patch->eventsOf (RecordedEvent::clock)), std::vector<double> ({ 0.0, 0.0 }));
    const auto flushed = patch->eventsOf (RecordedEvent::clock);
    EXPECT_EQ (flushed[0].time, 50.0);
    EXPECT_EQ (flushed[1].time, 60.0);

    // The two new instances are removed without running.
    engine.flushClockEvents (patch, 7, false);
    // 30 blocks make 320 ms, well past 160, so a new instance that had survived the second flush
    // would have run by now.
    for (int i = 0; i < 30; ++i)
        runner.run (engine, 512);
    const auto clocks = patch->eventsOf (RecordedEvent::clock);
    // Two runs from the flush and clock 8, which the flush passed over. The clock of the other
    // target ran as well, in that target.
    ASSERT_EQ (clocks.size(), 3u);
    EXPECT_EQ (clocks[2].id, 8);
    EXPECT_EQ (other.eventsOf (RecordedEvent::clock).size(), 1u);
}

TEST_F (EngineTest, FlushDuringDispatchRemovesLaterInstancesOfTheBlock)
{
    install();
    // The flush happens while the block is under way. It has to reach both the clock at 2 ms, due
    // later in this block, and the one at 30 ms, still waiting for a later one.
    patch->onEvent = [this] (RecordingPatcher& self, const RecordedEvent& event)
    {
        if (event.kind == RecordedEvent::number)
            engine.flushClockEvents (&self, 7, false);
    };
    engine.scheduleEvent (numberAt (1.0, 1.0));
    engine.scheduleClockEvent (patch, 7, 2.0);
    engine.scheduleClockEvent (patch, 9, 3.0);
    engine.scheduleClockEvent (patch, 7, 30.0); // pending, beyond the block
    // Three blocks reach 32 ms, so the clock at 30 ms would have shown up if it had been missed.
    runner.run (engine, 512);
    runner.run (engine, 512);
    runner.run (engine, 512);
    const auto clocks = patch->eventsOf (RecordedEvent::clock);
    ASSERT_EQ (clocks.size(), 1u);
    EXPECT_EQ (clocks[0].id, 9);
}

TEST_F (EngineTest, FlushWithValueRemovesOnlyEqualValues)
{
    install();
    engine.scheduleClockEventWithValue (patch, 9, 1.0, 1.0);
    engine.scheduleClockEventWithValue (patch, 9, 2.0, 2.0);
    engine.scheduleClockEventWithValue (patch, 9, 3.0, nan);
    engine.flushClockEventsWithValue (patch, 9, 1.0, false);
    // NaN is not equal to itself, so this flush removes nothing and the clock scheduled with NaN
    // still runs. The flush with 1.0 before it removes just the first clock.
    engine.flushClockEventsWithValue (patch, 9, nan, false);
    runner.run (engine, 512);
    const auto clocks = patch->eventsOf (RecordedEvent::clock);
    ASSERT_EQ (clocks.size(), 2u);
    EXPECT_EQ (clocks[0].value, 2.0);
    EXPECT_TRUE (std::isnan (clocks[1].value));
}

TEST_F (EngineTest, ScheduleCallbackGetsTheRequestedClockTimes)
{
    install();
    std::vector<TimeMs> times;
    engine.setScheduleCallback ([&times] (TimeMs time) { times.push_back (time); });
    // No block runs in this test: the callback is called from the scheduling call itself, with the
    // time as it was asked for.
    engine.scheduleClockEvent (patch, 1, 3.5);
    engine.scheduleClockEventWithValue (patch, 1, 4.5, 1.0);
    EXPECT_EQ (times, std::vector<TimeMs> ({ 3.5, 4.5 }));
}

TEST_F (EngineTest, MidiOutputLengthsFollowTheStatusByte)
{
    install();
    RecordingHandler handler;
    // The synchronous interface passes each message to the handler during sendMidiEvent, so the
    // results can be read without running a block.
    auto sync = engine.createParameterInterface (2, &handler);
    struct Case
    {
        uint8_t status;
        int64_t length;
    };
    // Program change, channel pressure, 0xF1 and 0xF3 have one data byte; 0xF6, 0xF8 and 0xFF have
    // none. The rest, 0xF0 and 0xF7 among them, are sent with the full three bytes.
    const std::vector<Case> cases = {
        { 0xC3, 2 }, { 0xD0, 2 }, { 0xF1, 2 }, { 0xF3, 2 }, { 0xF6, 1 }, { 0xF8, 1 },
        { 0xFF, 1 }, { 0xF2, 3 }, { 0xF0, 3 }, { 0xF7, 3 }, { 0x90, 3 }, { 0xB0, 3 },
    };
    for (const Case& c : cases)
        engine.sendMidiEvent (0, c.status, 5, 9);
    ASSERT_EQ (handler.midi.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_EQ (handler.midi[i].length, cases[i].length) << std::hex << int (cases[i].status);
        EXPECT_EQ (handler.midi[i].data[0], cases[i].status);
        // The length alone marks the unused bytes: the third byte is still passed on as given,
        // even when the length is 1 or 2.
        EXPECT_EQ (handler.midi[i].data[2], 9);
    }

    handler.midi.clear();
    Runtime::listbase<double> bytes;
    // Taken three at a time: two full messages, then 300.7 alone. It is cut to 300, whose low 8
    // bits are 300 - 256 = 44; the message has length 1 and zeros in the bytes that were not
    // given.
    for (double value : { 144.0, 60.0, 100.0, 128.0, 60.0, 0.0, 300.7 })
        bytes.push (value);
    engine.sendMidiEventList (1, bytes);
    ASSERT_EQ (handler.midi.size(), 3u);
    EXPECT_EQ (handler.midi[0].length, 3);
    EXPECT_EQ (handler.midi[1].length, 3);
    EXPECT_EQ (handler.midi[2].length, 1);
    EXPECT_EQ (handler.midi[2].data[0], 44);
    EXPECT_EQ (handler.midi[2].data[1], 0);
    EXPECT_EQ (handler.midi[2].port, 1);

    // Values that no 32-bit integer holds give the byte of 0x80000000 (0), without a
    // conversion that C++ leaves undefined (the sanitizer build checks it); the others are
    // truncated toward zero, low 8 bits kept.
    const struct
    {
        double value;
        uint8_t byte;
    } edges[] = {
        { nan, 0 },           { 1e10, 0 },   { -3e9, 0 },    { 2147483647.9, 255 }, { -2147483648.5, 0 },
        { -2147483649.0, 0 }, { -1.5, 255 }, { 255.9, 255 }, { 256.0, 0 },          { -0.7, 0 },
    };
    handler.midi.clear();
    bytes = Runtime::listbase<double>();
    for (const auto& edge : edges)
        bytes.push (edge.value);
    engine.sendMidiEventList (0, bytes);
    // Ten values make three full messages and one with a single byte, so value i is found in
    // message i / 3 at byte i % 3.
    ASSERT_EQ (handler.midi.size(), 4u);
    for (std::size_t i = 0; i < std::size (edges); ++i)
        EXPECT_EQ (handler.midi[i / 3].data[i % 3], edges[i].byte) << edges[i].value;

    // During a block the events also go to the block's MIDI output, stamped with its start.
    patch->onProcess = [this] (RecordingPatcher&, Count) { engine.sendMidiEvent (0, 0x80, 60, 0); };
    MidiEventList out (4);
    // Run without an output list, so the message the patch sends in this block does not reach out.
    // The list then holds that of the second block alone, which starts at sample 512.
    runner.run (engine, 512); // start-up
    runner.run (engine, 512, nullptr, &out);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].data[0], 0x80);
    EXPECT_DOUBLE_EQ (out[0].time, 512 * msPerSample48k);
}

TEST_F (EngineTest, OutletsDuringRenderArriveOneBlockLater)
{
    install (64);
    TestSender sender;
    sender.patcherEventTarget = patch;
    bool sent = false;
    patch->onProcess = [&] (RecordingPatcher&, Count)
    {
        // The last argument is a sample offset within the block. The flag keeps this to one
        // outlet, so the later blocks would show a second delivery.
        if (!sent)
            engine.sendOutlet (&sender, 3, 0.5, 10);
        sent = true;
    };
    runner.run (engine, 64);
    EXPECT_TRUE (patch->eventsOf (RecordedEvent::outlet).empty());
    runner.run (engine, 64);
    runner.run (engine, 64);
    const auto outlets = patch->eventsOf (RecordedEvent::outlet);
    ASSERT_EQ (outlets.size(), 1u);
    // The first block's offset 10 plus one block of 64 samples is sample 74, which falls in the
    // second block. The distance between outlets is thus kept, only one block late.
    EXPECT_EQ (outlets[0].time, 0.0 + 74 * (1000.0 / 48000.0));
    EXPECT_EQ (outlets[0].id, 3);

    // Outside rendering the parent gets it at once.
    engine.sendOutlet (&sender, 4, 0.25, 10);
    const auto now = patch->eventsOf (RecordedEvent::outletNow);
    ASSERT_EQ (now.size(), 1u);
    EXPECT_EQ (now[0].value, 0.25);
}

TEST_F (EngineTest, DataRefUpdatesReachThePatcher)
{
    install();
    engine.notifyDataRefUpdated (2); // outside dispatch: an event at the current time
    patch->onEvent = [this] (RecordingPatcher&, const RecordedEvent& event)
    {
        if (event.kind == RecordedEvent::number)
            engine.notifyDataRefUpdated (5); // during dispatch: at once, with the event's time
    };
    engine.scheduleEvent (numberAt (3.0, 1.0));
    runner.run (engine, 512);
    const auto updates = patch->eventsOf (RecordedEvent::dataRef);
    ASSERT_EQ (updates.size(), 2u);
    // The update sent before the block is stamped with the clock's 0, so it comes ahead of the one
    // made while the event at 3 ms is handled.
    EXPECT_EQ (updates[0].id, 2);
    EXPECT_EQ (updates[1].id, 5);
    EXPECT_EQ (updates[1].time, 3.0);
}

TEST_F (EngineTest, ParameterIdsMapToTheirFirstIndex)
{
    patch = new RecordingPatcher (4);
    // "a" stands at 0 and 2, and the map must give the first. Lookups tell upper and lower case
    // apart, so "A" is unknown.
    patch->ids = { "a", "b", "a", "" };
    engine.setPatcher (owned (patch));
    const Runtime::ParameterIdMap& ids = engine.getParameterIdMap();
    EXPECT_EQ (ids.indexOf ("a"), 0u);
    EXPECT_EQ (ids.indexOf ("b"), 1u);
    EXPECT_EQ (ids.indexOf (""), 3u);
    EXPECT_EQ (ids.indexOf ("c"), Runtime::noParameter);
    EXPECT_EQ (ids.indexOf ("A"), Runtime::noParameter);

    // Installing a patch rebuilds the map from that patch's ids, so nothing of the former one may
    // be found in it.
    engine.setPatcher (owned (new RecordingPatcher (2)));
    EXPECT_EQ (engine.getParameterIdMap().indexOf (""), Runtime::noParameter);
    EXPECT_EQ (engine.getParameterIdMap().indexOf ("param1"), 1u);
}

TEST_F (EngineTest, ThrowingBlockLeavesTheEngineUsable)
{
    install();
    runner.run (engine, 512);
    patch->throwInProcess = true;
    EXPECT_THROW (runner.run (engine, 512), std::runtime_error);
    // Two blocks have passed for the host, so the failed one counts in full and later events keep
    // their place in time.
    EXPECT_DOUBLE_EQ (engine.getCurrentTime(), 2 * 512 * msPerSample48k);

    patch->throwInProcess = false;
    engine.scheduleEvent (numberAt (engine.getCurrentTime(), 4.0));
    runner.run (engine, 512);
    EXPECT_EQ (patch->eventsOf (RecordedEvent::number).size(), 1u);
    // The block's claim was given back: a swap does not wait.
    EXPECT_TRUE (engine.setPatcher (owned (new RecordingPatcher())));
}

TEST_F (EngineTest, ThrowingReceiverLosesOnlyTheEventItWasHandling)
{
    install();
    runner.run (engine, 512); // start-up
    patch->onEvent = [] (RecordingPatcher&, const RecordedEvent& event)
    {
        if (event.kind == RecordedEvent::number && event.value == 2.0)
            throw std::runtime_error ("receiver failure");
    };
    const TimeMs start = engine.getCurrentTime();
    // The value is also the distance in ms from the block's start, so the four events lie within
    // one block of about 10.67 ms.
    for (double value : { 1.0, 2.0, 3.0, 4.0 })
        engine.scheduleEvent (numberAt (start + value, value));
    engine.scheduleEvent (numberAt (start + 20.0, 5.0)); // the second block's own event
    EXPECT_THROW (runner.run (engine, 512), std::runtime_error);
    // 2.0 is on record because the patch stores an event before its handler throws. It counts as
    // delivered and does not come again; 3.0 and 4.0 have not been handed out yet.
    EXPECT_EQ (valuesOf (patch->eventsOf (RecordedEvent::number)), std::vector<double> ({ 1.0, 2.0 }));

    // The events after the failed one run first in the next block, in their order, at its start.
    const TimeMs next = engine.getCurrentTime();
    runner.run (engine, 512);
    const auto numbers = patch->eventsOf (RecordedEvent::number);
    EXPECT_EQ (valuesOf (numbers), std::vector<double> ({ 1.0, 2.0, 3.0, 4.0, 5.0 }));
    ASSERT_EQ (numbers.size(), 5u);
    // 3.0 was due 3 ms into the failed block, which is now past, so it is stamped with the start
    // of this block. 5.0 is not late and keeps its own time.
    EXPECT_EQ (numbers[2].time, next);
    EXPECT_EQ (numbers[4].time, start + 20.0);
}

} // namespace
} // namespace RuntimeTest
