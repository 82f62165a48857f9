// The engine across threads: patcher swaps against running blocks, the swap timeout, producers
// and a drain thread on the CoreObject's interface, and the engine's mutexes held by another
// thread. Each test is bounded in time.

#include "runtime/CoreObject.h"
#include "runtime/Engine.h"
#include "support/Wait.h"
#include "tests/runtime/CountingPlatform.h"
#include "tests/runtime/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Runtime
{
// Holds the engine's two mutexes for a test.
class EngineTestAccess
{
public:
    static std::mutex& interfacesMutex (Engine& engine) { return engine.interfacesMutex; }
    static std::mutex& serviceMutex (Engine& engine) { return engine.serviceMutex; }
};
} // namespace Runtime

namespace RuntimeTest
{
namespace
{

using Runtime::CoreObject;
using Runtime::Engine;
using Runtime::EventHandler;
using Runtime::MessageEvent;

// A patcher that knows when it is inside process; destroying it there counts as a violation.
class GuardedPatcher final : public RecordingPatcher
{
public:
    explicit GuardedPatcher (std::atomic<int>& violationCount)
        : violations (violationCount)
    {
    }
    ~GuardedPatcher() override
    {
        if (inside.load())
            violations.fetch_add (1);
    }

    void process (const Runtime::Sample* const* inputs, Count numIn, Runtime::Sample* const* outputs, Count numOut,
                  Count frames) override
    {
        enter();
        for (Count c = 0; c < numOut; ++c)
            std::fill (outputs[c], outputs[c] + frames, 0.5);
        (void) inputs;
        (void) numIn;
        inside.store (false);
    }

    void prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool force) override
    {
        enter();
        RecordingPatcher::prepareToProcess (newSampleRate, newMaxBlockSize, force);
        inside.store (false);
    }

    std::atomic<bool> inside{ false };
    std::atomic<bool> entered{ false };
    std::atomic<bool> hold{ false };
    std::atomic<int>& violations;

private:
    // Marks the call as running and spins while the test holds it there.
    void enter()
    {
        inside.store (true);
        entered.store (true);
        while (hold.load())
        {
        }
    }
};

TEST (EngineThreads, SwapVersusProcess)
{
    Engine engine;
    ASSERT_TRUE (engine.prepareToProcess (48000.0, 64, false));
    std::atomic<int> violations{ 0 };
    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };

    std::thread audio (
        [&]
        {
            BlockRunner runner (2, 64);
            while (!stop.load())
            {
                runner.run (engine, 64);
                blocks.fetch_add (1);
            }
        });

    EXPECT_TRUE (waitUntil ([&] { return blocks.load() > 0; })) << "the audio thread ran no block";
    int installed = 0;
    for (int i = 0; i < 1000; ++i)
        installed += engine.setPatcher (Runtime::UniquePatcherPtr (new GuardedPatcher (violations))) ? 1 : 0;
    stop.store (true);
    audio.join();

    EXPECT_EQ (installed, 1000);
    EXPECT_EQ (violations.load(), 0);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (engine.getPatcher().getSampleRate(), 48000.0); // every patcher got the preparation
}

TEST (EngineThreads, SwapGivesUpAfterTenSecondsAndDestroysTheGivenPatcher)
{
    static_assert (Engine::swapTimeoutTicks == 100000000, "10 s in 100-nanosecond ticks");
    // What holds the engine while the swap waits: a block, or a preparation, that does not end.
    struct Case
    {
        const char* holder;
        std::function<void (Engine&)> hold;
    };
    const std::vector<Case> cases = {
        { "block",
          [] (Engine& engine)
          {
              BlockRunner runner (2, 64);
              runner.run (engine, 64);
          } },
        { "preparation", [] (Engine& engine) { EXPECT_TRUE (engine.prepareToProcess (44100.0, 64, false)); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.holder);
        Engine engine;
        ASSERT_TRUE (engine.prepareToProcess (48000.0, 64, false));
        std::atomic<int> violations{ 0 };
        auto* stuck = new GuardedPatcher (violations);
        ASSERT_TRUE (engine.setPatcher (Runtime::UniquePatcherPtr (stuck)));
        stuck->entered.store (false); // the swap prepared it
        stuck->hold.store (true);

        std::thread holder ([&] { c.hold (engine); });
        EXPECT_TRUE (waitUntil ([&] { return stuck->entered.load(); })) << "the block never entered the patch";

        // A clock that moves one second per reading: the 10-second limit passes after a few
        // readings instead of ten real seconds.
        std::atomic<int64_t> now{ 0 };
        engine.setTimeSource ([&now] { return now.fetch_add (10000000) + 10000000; });
        std::atomic<int> destroyed{ 0 };
        auto* refused = new RecordingPatcher();
        refused->destroyed = &destroyed;
        EXPECT_FALSE (engine.setPatcher (owned (refused)));
        EXPECT_EQ (destroyed.load(), 1);
        EXPECT_GT (now.load(), Engine::swapTimeoutTicks);
        EXPECT_LE (now.load(), Engine::swapTimeoutTicks + 30000000);
        EXPECT_EQ (&engine.getPatcher(), static_cast<Runtime::PatcherInterface*> (stuck));

        stuck->hold.store (false);
        holder.join();
        // Once the engine is free the swap goes through.
        EXPECT_TRUE (engine.setPatcher (owned (new RecordingPatcher())));
        EXPECT_EQ (violations.load(), 0);
    }
}

TEST (EngineThreads, PresetCallEndingDuringABlockDoesNotReleaseIt)
{
    // A block and a preset call hold the engine at the same time; the preset call ending first
    // must not let a swap destroy the patcher that the block is still running.
    Engine engine;
    ASSERT_TRUE (engine.prepareToProcess (48000.0, 64, false));
    std::atomic<int> violations{ 0 };
    auto* running = new GuardedPatcher (violations);
    ASSERT_TRUE (engine.setPatcher (Runtime::UniquePatcherPtr (running)));
    running->entered.store (false); // the swap prepared it
    running->hold.store (true);
    std::thread audio (
        [&]
        {
            BlockRunner runner (2, 64);
            runner.run (engine, 64);
        });
    EXPECT_TRUE (waitUntil ([&] { return running->entered.load(); })) << "the block never entered the patch";

    EXPECT_TRUE (engine.setPreset (std::make_unique<Runtime::PatcherState>()));
    std::atomic<int64_t> now{ 0 };
    engine.setTimeSource ([&now] { return now.fetch_add (10000000) + 10000000; });
    EXPECT_FALSE (engine.setPatcher (owned (new RecordingPatcher())));

    running->hold.store (false);
    audio.join();
    EXPECT_EQ (violations.load(), 0);
    EXPECT_TRUE (engine.setPatcher (owned (new RecordingPatcher())));
    EXPECT_EQ (violations.load(), 0);
}

// Receives on the drain thread what the patch sends back.
class DrainingHandler final : public EventHandler
{
public:
    void onEventsQueued() override { signalled.store (true); }
    void onMessageEvent (const MessageEvent& event) override { received[event.tag].push_back (event.numberValue); }

    std::atomic<bool> signalled{ false };
    std::map<Runtime::TagHash, std::vector<double>> received; // drain thread only
};

TEST (EngineThreads, TwoProducersAndADrainThread)
{
    ScopedCountingPlatform platform;
    const int64_t liveBefore = platform->liveBlocks();
    constexpr int perProducer = 2000;
    const Runtime::TagHash tags[2] = { 11, 22 };
    {
        DrainingHandler handler;
        CoreObject core (&handler);
        auto* patch = new RecordingPatcher (2);
        // The patch echoes every list it gets back to the host side as a number message.
        patch->onEvent = [] (RecordingPatcher& self, const RecordedEvent& event)
        {
            if (event.kind == RecordedEvent::list)
                self.engineInterface().sendNumberMessage (static_cast<Runtime::TagHash> (event.id), 0,
                                                          event.items.at (0), 0.0);
        };
        ASSERT_TRUE (core.setPatcher (owned (patch)));
        ASSERT_TRUE (core.prepareToProcess (48000.0, 64));

        std::atomic<bool> producing{ true };
        std::atomic<bool> draining{ true };
        std::thread audio (
            [&]
            {
                std::vector<float> left (64), right (64);
                float* outputs[] = { left.data(), right.data() };
                while (producing.load())
                    core.process (nullptr, 0, outputs, 2, 64, nullptr);
                // Past the next report flush, so that everything has gone out.
                for (int i = 0; i < 20; ++i)
                    core.process (nullptr, 0, outputs, 2, 64, nullptr);
            });
        std::thread drain (
            [&]
            {
                while (draining.load())
                    if (handler.signalled.exchange (false))
                        core.getParameterInterface().drainEvents();
            });
        std::vector<std::thread> producers;
        for (int p = 0; p < 2; ++p)
            producers.emplace_back (
                [&, p]
                {
                    for (int i = 0; i < perProducer; ++i)
                    {
                        auto list = std::make_unique<Runtime::listbase<double>>();
                        list->push (static_cast<double> (i));
                        core.scheduleListMessage (tags[p], std::move (list), 0.0);
                        core.setParameterValue (static_cast<ParamIndex> (p), static_cast<double> (i) / perProducer,
                                                0.0);
                    }
                });
        for (auto& producer : producers)
            producer.join();
        producing.store (false);
        audio.join();
        draining.store (false);
        drain.join();
        core.getParameterInterface().drainEvents();

        // Exactly once and in each producer's order, both at the patch and back at the host.
        for (int p = 0; p < 2; ++p)
        {
            std::vector<double> atPatch;
            for (const RecordedEvent& event : patch->eventsOf (RecordedEvent::list))
                if (static_cast<Runtime::TagHash> (event.id) == tags[p])
                    atPatch.push_back (event.items.at (0));
            ASSERT_EQ (atPatch.size(), static_cast<std::size_t> (perProducer));
            for (int i = 0; i < perProducer; ++i)
                ASSERT_EQ (atPatch[i], static_cast<double> (i));
            const std::vector<double>& back = handler.received[tags[p]];
            ASSERT_EQ (back.size(), static_cast<std::size_t> (perProducer));
            for (int i = 0; i < perProducer; ++i)
                ASSERT_EQ (back[i], static_cast<double> (i));

            const double last = static_cast<double> (perProducer - 1) / perProducer;
            EXPECT_EQ (core.getParameterValue (static_cast<ParamIndex> (p)), last);
            EXPECT_EQ (patch->values[p], last);
        }
    }
    // Every list (the producers' and the engine's copies) was freed, and only once.
    EXPECT_EQ (platform->liveBlocks(), liveBefore);
}

TEST (EngineThreads, BlocksFinishWhileAnotherThreadHoldsTheEnginesMutexes)
{
    Engine engine;
    ASSERT_TRUE (engine.prepareToProcess (48000.0, 64, false));
    RecordingHandler handler;
    auto async = engine.createParameterInterface (1, &handler);
    auto* patch = new RecordingPatcher (1);
    patch->onProcess = [&engine] (RecordingPatcher&, Count) { engine.sendNumberMessage (1, 0, 1.0, 0.0); };
    ASSERT_TRUE (engine.setPatcher (owned (patch)));

    std::mutex& interfaces = Runtime::EngineTestAccess::interfacesMutex (engine);
    std::mutex& service = Runtime::EngineTestAccess::serviceMutex (engine);
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder (
        [&]
        {
            std::lock_guard<std::mutex> holdInterfaces (interfaces);
            std::lock_guard<std::mutex> holdService (service);
            locked.set_value();
            release.get_future().wait();
        });
    locked.get_future().wait();

    auto blocks = std::async (std::launch::async,
                              [&]
                              {
                                  BlockRunner runner (2, 64);
                                  for (int i = 0; i < 100; ++i)
                                  {
                                      async->setParameterValue (0, 0.01 * i, 0.0);
                                      runner.run (engine, 64);
                                  }
                              });
    const bool finished = blocks.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    release.set_value();
    holder.join();
    blocks.wait();
    EXPECT_TRUE (finished);
    EXPECT_EQ (patch->processCalls.size(), 100u);
    EXPECT_DOUBLE_EQ (patch->values[0], 0.99);
}

// Three threads write one parameter's slot while another takes from it: every change taken is
// one write whole (its value, time and source belong together), the counts of the writes taken
// add up to the writes made, no write is taken twice, and the last take has the last value.
TEST (EngineThreads, ParameterSlotsHandOutWholeWritesAndCountThemAll)
{
    Runtime::LatestParameterChanges changes (2);
    std::atomic<uint64_t> clock{ 0 };
    std::array<int, 3> sources{};
    constexpr int writesPerThread = 50000;
    std::atomic<int> writersDone{ 0 };
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back (
            [&, w]
            {
                auto* source = reinterpret_cast<Runtime::ParameterInterface*> (&sources[size_t (w)]);
                for (int k = 1; k <= writesPerThread; ++k)
                {
                    const double value = w * 1e6 + k;
                    changes.write (1, value, -value, source, clock);
                }
                writersDone.fetch_add (1);
            });

    uint64_t writesTaken = 0, lastStamp = 0;
    int torn = 0, stampsOutOfOrder = 0;
    Runtime::LatestParameterChanges::Change change;
    const auto takeOne = [&]
    {
        if (!changes.take (1, change))
            return;
        const int writer = static_cast<int> (change.value / 1e6);
        if (change.time != -change.value ||
            change.source != reinterpret_cast<Runtime::ParameterInterface*> (&sources[size_t (writer)]))
            ++torn;
        if (change.stamp <= lastStamp)
            ++stampsOutOfOrder;
        lastStamp = change.stamp;
        writesTaken += change.writes;
    };
    const bool finished = waitUntil (
        [&]
        {
            takeOne();
            return writersDone.load() == 3;
        },
        std::chrono::seconds (120));
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE (finished) << "the writers did not finish in time";
    takeOne();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (stampsOutOfOrder, 0);
    EXPECT_EQ (writesTaken, uint64_t (3 * writesPerThread));
    EXPECT_EQ (change.stamp, clock.load()) << "the last take is the last write";
    EXPECT_FALSE (changes.take (1, change)) << "a write taken twice";
    EXPECT_FALSE (changes.take (0, change)) << "a parameter never written";
    EXPECT_FALSE (changes.write (2, 1.0, 0.0, nullptr, clock)) << "an index without a slot";
}

} // namespace
} // namespace RuntimeTest
