// Parameter interfaces on one thread: queues, shadow values, coalesced reports, the handler.

#include "runtime/Engine.h"
#include "runtime/NullPatcher.h"
#include "tests/runtime/CountingPlatform.h"
#include "tests/runtime/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cmath>

namespace RuntimeTest
{
namespace
{

using Runtime::Engine;
using Runtime::EventVariant;
using Runtime::MessageEvent;
using Runtime::ParameterEvent;
using Runtime::ParameterEventInterface;

class AsyncInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (engine.prepareToProcess (48000.0, 128, false));
        async = engine.createParameterInterface (1, &handler);
        patch = new RecordingPatcher (2);
    }

    void installAndStart()
    {
        ASSERT_TRUE (engine.setPatcher (owned (patch)));
        runner.run (engine, 128);
        handler.drain();
        handler.clear();
    }

    Engine engine;
    RecordingHandler handler;
    std::unique_ptr<ParameterEventInterface> async;
    RecordingPatcher* patch = nullptr;
    BlockRunner runner;
};

TEST_F (AsyncInterfaceTest, OutgoingEventsWaitForTheDrainOnTheHandlersThread)
{
    ASSERT_EQ (handler.linkedInterface, async.get());
    ASSERT_TRUE (engine.setPatcher (owned (patch)));
    runner.run (engine, 128);
    EXPECT_EQ (handler.queuedNotices, 1);
    EXPECT_TRUE (handler.startups.empty());
    handler.drain();
    ASSERT_EQ (handler.startups.size(), 2u);
    EXPECT_EQ (handler.startups[0].kind, Runtime::StartupEvent::begin);
    EXPECT_EQ (handler.startups[1].kind, Runtime::StartupEvent::end);

    // A block without outgoing events does not wake the handler.
    runner.run (engine, 128);
    EXPECT_EQ (handler.queuedNotices, 1);
}

TEST_F (AsyncInterfaceTest, PatcherWhoseInitialisationThrowsLeavesAnEmptyPatcherFullyInstalled)
{
    std::atomic<int> destroyed{ 0 };
    patch->destroyed = &destroyed;
    installAndStart();
    const TimeMs start = engine.getCurrentTime();
    engine.scheduleEvent (numberAt (start, 7.0)); // meant for whatever patcher is installed

    auto* failing = new RecordingPatcher (3);
    failing->ids = { "x", "y", "z" };
    failing->destroyed = &destroyed;
    failing->onInitialize = [] (RecordingPatcher& p)
    {
        // Start-up work that must not outlive the failed patcher.
        p.engineInterface().scheduleClockEvent (&p, 1, 0.0);
        p.engineInterface().queueParameterChange (0, 0.5, 0.0);
        throw std::runtime_error ("initialisation failure");
    };
    ScopedCountingPlatform platform;
    EXPECT_FALSE (engine.setPatcher (owned (failing)));

    // The previous and the failed patcher are gone; an empty one is installed, with the
    // preparation, the id map and the interfaces' view of it.
    EXPECT_EQ (destroyed.load(), 2);
    EXPECT_NE (dynamic_cast<Runtime::NullPatcher*> (&engine.getPatcher()), nullptr);
    EXPECT_TRUE (engine.isPrepared());
    EXPECT_EQ (engine.getPatcher().getSampleRate(), 48000.0);
    EXPECT_EQ (engine.getPatcher().getMaxBlockSize(), 128u);
    EXPECT_EQ (engine.getParameterIdMap().indexOf ("param0"), Runtime::noParameter);
    EXPECT_EQ (engine.getParameterIdMap().indexOf ("x"), Runtime::noParameter);
    EXPECT_EQ (async->getNumParameters(), 0u);
    const auto messages = platform->messages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_NE (messages[0].find ("[ERROR]"), std::string::npos);
    EXPECT_NE (messages[0].find ("initialisation failure"), std::string::npos);

    // Loading begins and ends once, for the empty patcher; the clock runs with the blocks.
    runner.run (engine, 128);
    handler.drain();
    ASSERT_EQ (handler.startups.size(), 2u);
    EXPECT_EQ (handler.startups[0].kind, Runtime::StartupEvent::begin);
    EXPECT_EQ (handler.startups[1].kind, Runtime::StartupEvent::end);
    EXPECT_DOUBLE_EQ (engine.getCurrentTime(), start + 128 * 1000.0 / 48000.0);

    // The next patcher starts up normally: out of loading, its reports are coalesced again.
    auto* next = new RecordingPatcher (2);
    next->destroyed = &destroyed;
    ASSERT_TRUE (engine.setPatcher (owned (next)));
    runner.run (engine, 128);
    handler.drain();
    handler.clear();
    next->onProcess = [&] (RecordingPatcher&, Count) { engine.reportParameterChange (1, 0.75, false); };
    for (int i = 0; i < 10; ++i) // 26.7 ms: while loading, each report would go out at once
        runner.run (engine, 128);
    handler.drain();
    ASSERT_GE (handler.parameters.size(), 1u);
    EXPECT_LE (handler.parameters.size(), 2u);
    EXPECT_EQ (handler.parameters.back().value, 0.75);
    EXPECT_EQ (engine.getParameterIdMap().indexOf ("param1"), 1u);
}

// The last value of a parameter wins: what a later write replaced before the next block never
// reaches the patch.
TEST_F (AsyncInterfaceTest, SetsUpdateTheShadowAtOnceAndTheEngineTakesTheLastOne)
{
    installAndStart();
    for (double value : { 0.1, 0.2, 0.3, 1.7 })
    {
        async->setParameterValue (0, value, 0.0);
        EXPECT_EQ (async->getParameterValue (0), std::min (value, 1.0)); // constrained by the patcher
    }
    async->setParameterValue (1, 0.4, 0.0);
    EXPECT_TRUE (patch->eventsOf (RecordedEvent::parameter).empty());
    runner.run (engine, 128);
    const auto taken = patch->eventsOf (RecordedEvent::parameter);
    ASSERT_EQ (taken.size(), 2u);
    EXPECT_EQ (taken[0].id, 0);
    EXPECT_EQ (taken[0].value, 1.0);
    EXPECT_EQ (taken[1].id, 1);
    EXPECT_EQ (taken[1].value, 0.4);
    EXPECT_EQ (patch->values[0], 1.0);

    runner.run (engine, 128);
    EXPECT_EQ (patch->eventsOf (RecordedEvent::parameter).size(), 2u) << "a change taken twice";
}

// A thread's parameter changes and the events it queues reach the patch in the order it made
// them, as far as a change is still the latest of its parameter; a change stamped in the future
// waits for its time.
TEST_F (AsyncInterfaceTest, ChangesKeepTheirPlaceAmongQueuedEvents)
{
    installAndStart();
    struct Step
    {
        int parameter; // -1: a number message of the value
        double value;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<RecordedEvent::Kind, double>> expected;
    };
    const auto P = RecordedEvent::parameter;
    const auto M = RecordedEvent::number;
    const std::vector<Case> cases{
        { "change, message", { { 0, 0.25 }, { -1, 1.0 } }, { { P, 0.25 }, { M, 1.0 } } },
        { "message, change", { { -1, 1.0 }, { 0, 0.25 } }, { { M, 1.0 }, { P, 0.25 } } },
        { "changes around a message: the later one wins, after it",
          { { 0, 0.25 }, { -1, 1.0 }, { 0, 0.5 } },
          { { M, 1.0 }, { P, 0.5 } } },
        { "two parameters around messages",
          { { 1, 0.125 }, { -1, 1.0 }, { 0, 0.25 }, { -1, 2.0 } },
          { { P, 0.125 }, { M, 1.0 }, { P, 0.25 }, { M, 2.0 } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        patch->events.clear();
        for (const Step& step : c.steps)
        {
            if (step.parameter < 0)
                async->scheduleEvent (numberAt (0.0, step.value));
            else
                async->setParameterValue (ParamIndex (step.parameter), step.value, 0.0);
        }
        runner.run (engine, 128);
        std::vector<std::pair<RecordedEvent::Kind, double>> seen;
        for (const RecordedEvent& event : patch->events)
            if (event.kind == P || event.kind == M)
                seen.emplace_back (event.kind, event.value);
        EXPECT_EQ (seen, c.expected);
    }

    patch->events.clear();
    const TimeMs later = engine.getCurrentTime() + 10.0;
    async->setParameterValue (0, 0.75, later);
    runner.run (engine, 128);
    EXPECT_TRUE (patch->eventsOf (P).empty()) << "a change due later taken early";
    for (int i = 0; i < 5; ++i)
        runner.run (engine, 128);
    const auto taken = patch->eventsOf (P);
    ASSERT_EQ (taken.size(), 1u);
    EXPECT_EQ (taken[0].time, later);
    EXPECT_EQ (taken[0].value, 0.75);
}

TEST_F (AsyncInterfaceTest, ReportsAreCoalescedToTheLatestValueAtMostEvery15ms)
{
    int block = 0;
    patch->onProcess = [&] (RecordingPatcher&, Count)
    {
        engine.reportParameterChange (0, static_cast<double> (block), false);
        ++block;
    };
    ASSERT_TRUE (engine.setPatcher (owned (patch)));
    for (int i = 0; i < 20; ++i)
        runner.run (engine, 128);
    handler.drain();

    // Blocks start every 2.67 ms; the first flush is at once, each later one at the first block
    // start at least 15 ms after the previous flush: blocks 0, 6 (16 ms), 12 (32 ms), 18 (48 ms).
    std::vector<double> reported;
    for (const ParameterEvent& event : handler.parameters)
    {
        reported.push_back (event.value);
        EXPECT_EQ (event.index, 0u);
        EXPECT_EQ (event.time, 0.0); // the patch's own change: no cause
    }
    EXPECT_EQ (reported, std::vector<double> ({ 0, 6, 12, 18 }));
    EXPECT_EQ (handler.queuedNotices, 4);
    EXPECT_EQ (async->getParameterValue (0), 18.0);
}

TEST_F (AsyncInterfaceTest, ReportsDuringAPresetLoadGoOutAtOnceOthersAtTheNextFlush)
{
    installAndStart(); // the first flush has happened at the start-up block
    auto preset = std::make_shared<Runtime::PatcherState>();
    preset->add ("p0", 0.25);
    async->scheduleEvent (EventVariant (Runtime::PresetEvent (0.0, Runtime::PresetEvent::setPreset, preset, nullptr)));
    bool reported = false;
    patch->onProcess = [&] (RecordingPatcher&, Count)
    {
        if (!reported)
            engine.reportParameterChange (1, 0.9, false);
        reported = true;
    };
    runner.run (engine, 128); // 2.67 ms after the last flush
    handler.drain();
    ASSERT_EQ (handler.parameters.size(), 1u);
    EXPECT_EQ (handler.parameters[0].index, 0u);
    EXPECT_EQ (handler.parameters[0].value, 0.25);

    for (int i = 0; i < 5; ++i) // 16 ms after the last flush
        runner.run (engine, 128);
    handler.drain();
    ASSERT_EQ (handler.parameters.size(), 2u);
    EXPECT_EQ (handler.parameters[1].index, 1u);
    EXPECT_EQ (handler.parameters[1].value, 0.9);
}

TEST_F (AsyncInterfaceTest, OwnChangeEchoedUnchangedIsDroppedButThePatchesOwnChangeArrives)
{
    installAndStart();
    async->setParameterValue (1, 0.5, 0.0);
    for (int i = 0; i < 8; ++i) // past the next flush
        runner.run (engine, 128);
    handler.drain();
    EXPECT_EQ (patch->values[1], 0.5);
    EXPECT_TRUE (handler.parameters.empty());

    bool changed = false;
    patch->onProcess = [&] (RecordingPatcher& self, Count)
    {
        if (!changed)
            self.setParameterValue (1, 0.8, engine.getCurrentTime());
        changed = true;
    };
    for (int i = 0; i < 8; ++i)
        runner.run (engine, 128);
    handler.drain();
    ASSERT_EQ (handler.parameters.size(), 1u);
    EXPECT_EQ (handler.parameters[0].value, 0.8);
    EXPECT_EQ (async->getParameterValue (1), 0.8);
}

// A report drained after a newer write of ours tells of the value before it: the shadow value
// keeps the newer one, whether that write is still queued or taken and not yet reported, and
// the write's own report later leaves it there.
TEST_F (AsyncInterfaceTest, AReportOvertakenByANewerWriteLeavesTheNewerValue)
{
    installAndStart();
    for (const int blocksBeforeTheDrain : { 0, 1 }) // queued; taken within the flush interval
    {
        SCOPED_TRACE (blocksBeforeTheDrain);
        async->setParameterValue (0, 0.25, 0.0);
        for (int i = 0; i < 8; ++i) // reported, not yet drained
            runner.run (engine, 128);
        async->setParameterValue (0, 0.75, 0.0);
        for (int i = 0; i < blocksBeforeTheDrain; ++i)
            runner.run (engine, 128);
        handler.drain();
        EXPECT_EQ (async->getParameterValue (0), 0.75);

        for (int i = 0; i < 8; ++i)
            runner.run (engine, 128);
        handler.drain();
        EXPECT_EQ (async->getParameterValue (0), 0.75);
        EXPECT_EQ (patch->values[0], 0.75);

        // Back to where the next round starts, with nothing on its way.
        async->setParameterValue (0, 0.5, 0.0);
        for (int i = 0; i < 8; ++i)
            runner.run (engine, 128);
        handler.drain();
        handler.clear();
    }

    // With nothing of ours on its way, the patch's own change arrives as before.
    bool changed = false;
    patch->onProcess = [&] (RecordingPatcher& self, Count)
    {
        if (!changed)
            self.setParameterValue (0, 0.125, engine.getCurrentTime());
        changed = true;
    };
    for (int i = 0; i < 8; ++i)
        runner.run (engine, 128);
    handler.drain();
    EXPECT_EQ (async->getParameterValue (0), 0.125);
}

// Two writes, each taken and reported before one drain (a host that loads two states in a row
// while its message thread is busy): while the drain hands on the earlier report, a reader of
// the parameter (a state load's parameter state, say) still finds the later value.
TEST_F (AsyncInterfaceTest, AnEarlierReportDrainedBeforeALaterOneNeverShowsItsValue)
{
    installAndStart();
    for (const double value : { 0.25, 0.75 })
    {
        async->setParameterValue (0, value, 0.0);
        for (int i = 0; i < 8; ++i) // past the flush interval: reported, not drained
            runner.run (engine, 128);
    }
    std::vector<double> readDuringTheDrain;
    handler.onParameter = [&] (const Runtime::ParameterEvent& event)
    {
        if (event.index == 0)
            readDuringTheDrain.push_back (async->getParameterValue (0));
    };
    handler.drain();
    ASSERT_FALSE (readDuringTheDrain.empty()) << "the earlier report never reached the handler";
    for (const double read : readDuringTheDrain)
        EXPECT_EQ (read, 0.75);
    EXPECT_EQ (async->getParameterValue (0), 0.75);
}

TEST_F (AsyncInterfaceTest, IndexesOutOfRangeAreAnsweredWithZeroAndIgnored)
{
    // During start-up the patch reports index 9 at once; after it, through the coalescing.
    patch->onInitialize = [this] (RecordingPatcher&) { engine.queueParameterChange (0, 0.5, 0.0); };
    patch->onEvent = [this] (RecordingPatcher&, const RecordedEvent& event)
    {
        if (event.kind == RecordedEvent::parameter && event.id == 0)
            engine.reportParameterChange (9, 1.0, false);
    };
    patch->onProcess = [this] (RecordingPatcher&, Count) { engine.reportParameterChange (7, 1.0, false); };
    ASSERT_TRUE (engine.setPatcher (owned (patch)));
    for (int i = 0; i < 8; ++i)
        runner.run (engine, 128);
    handler.drain();
    for (const ParameterEvent& event : handler.parameters)
        EXPECT_LT (event.index, 2u);

    EXPECT_EQ (async->getParameterValue (Runtime::noParameter), 0.0);
    EXPECT_EQ (async->getParameterValue (2), 0.0);
    async->setParameterValue (Runtime::noParameter, 0.5, 0.0);
    async->scheduleEvent (ParameterEvent{ 7, 0.0, 0.5, nullptr, nullptr });
    const std::size_t before = patch->eventsOf (RecordedEvent::parameter).size();
    runner.run (engine, 128);
    EXPECT_EQ (patch->eventsOf (RecordedEvent::parameter).size(), before);
}

TEST_F (AsyncInterfaceTest, ShadowValuesFollowAPatcherChange)
{
    installAndStart();
    auto* next = new RecordingPatcher (4);
    next->values = { 0.1, 0.2, 0.3, 0.4 };
    ASSERT_TRUE (engine.setPatcher (owned (next)));
    for (ParamIndex i = 0; i < 4; ++i)
        EXPECT_EQ (async->getParameterValue (i), next->values[i]);
    EXPECT_EQ (async->getParameterValue (4), 0.0);
    EXPECT_EQ (async->getNumParameters(), 4u);
}

TEST_F (AsyncInterfaceTest, UnregisteredInterfaceIsNoLongerServed)
{
    installAndStart();
    RecordingHandler other;
    auto second = engine.createParameterInterface (1, &other);
    patch->onProcess = [this] (RecordingPatcher&, Count) { engine.sendNumberMessage (5, 0, 1.0, 0.0); };
    runner.run (engine, 128);
    EXPECT_EQ (other.queuedNotices, 1);
    EXPECT_EQ (handler.queuedNotices, 1);

    second.reset();
    runner.run (engine, 128);
    runner.run (engine, 128);
    EXPECT_EQ (other.queuedNotices, 1);
    EXPECT_EQ (handler.queuedNotices, 3);
    handler.drain();
    ASSERT_EQ (handler.messages.size(), 3u);
    EXPECT_EQ (handler.messages[0].numberValue, 1.0);
}

TEST (AsyncInterfaceLifetime, EngineDestroyedFirstLeavesNothingToUnregister)
{
    RecordingHandler handler;
    auto engine = std::make_unique<Engine>();
    auto async = engine->createParameterInterface (1, &handler);
    auto& implementation = static_cast<Runtime::ParameterInterfaceAsync&> (*async).getImplementation();
    EXPECT_TRUE (implementation.isRegistered());
    engine.reset();
    EXPECT_FALSE (implementation.isRegistered());
    async.reset(); // would post to the destroyed engine (a use after free under ASan)
}

TEST (SyncInterface, LateEventsRunAtTheCurrentTimeAndTriggerRunsAtOnce)
{
    Engine engine;
    ASSERT_TRUE (engine.prepareToProcess (48000.0, 128, false));
    auto* patch = new RecordingPatcher (2);
    engine.setPatcher (owned (patch));
    auto sync = engine.createParameterInterface (2, nullptr);
    auto trigger = engine.createParameterInterface (3, nullptr);
    BlockRunner runner;
    runner.run (engine, 128);
    runner.run (engine, 128);
    const TimeMs now = engine.getCurrentTime();

    sync->scheduleEvent (numberAt (0.0, 1.0));
    sync->setParameterValue (0, 0.4, 0.0);
    EXPECT_EQ (sync->getParameterValue (0), 0.0); // the engine's value: not yet dispatched
    runner.run (engine, 128);
    const auto numbers = patch->eventsOf (RecordedEvent::number);
    ASSERT_EQ (numbers.size(), 1u);
    EXPECT_EQ (numbers[0].time, now);
    EXPECT_EQ (sync->getParameterValue (0), 0.4);

    // The trigger dispatches at once, up to the event's time, without rendering.
    const std::size_t processCalls = patch->processCalls.size();
    const TimeMs later = engine.getCurrentTime() + 1.0;
    trigger->scheduleEvent (numberAt (later, 2.0));
    EXPECT_EQ (patch->eventsOf (RecordedEvent::number).size(), 2u);
    EXPECT_EQ (patch->events.back().time, later);
    EXPECT_EQ (patch->processCalls.size(), processCalls);
}

TEST (SyncInterface, ReportsReachTheHandlerAtOnceExceptTheUnchangedEcho)
{
    Engine engine;
    ASSERT_TRUE (engine.prepareToProcess (48000.0, 128, false));
    auto* patch = new RecordingPatcher (2);
    engine.setPatcher (owned (patch));
    RecordingHandler handler;
    auto sync = engine.createParameterInterface (2, &handler);
    BlockRunner runner;
    runner.run (engine, 128);
    handler.clear();

    sync->setParameterValue (0, 0.0, 0.0); // unchanged: its echo is not reported
    sync->setParameterValue (1, 0.6, 0.0); // changed: reported, with this interface as source
    runner.run (engine, 128);
    ASSERT_EQ (handler.parameters.size(), 1u);
    EXPECT_EQ (handler.parameters[0].index, 1u);
    EXPECT_EQ (handler.parameters[0].value, 0.6);
    EXPECT_EQ (handler.parameters[0].source, sync.get());

    // A report for an index that the patcher does not have reaches nobody.
    engine.reportParameterChange (7, 1.0, false);
    EXPECT_EQ (handler.parameters.size(), 1u);
}

} // namespace
} // namespace RuntimeTest
