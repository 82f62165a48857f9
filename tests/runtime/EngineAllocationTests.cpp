// No allocation on the audio thread in steady state: the global operator new of this test
// executable counts the allocations of the thread that armed it, and the counting platform
// counts the runtime's own.

#include "runtime/CoreObject.h"
#include "tests/runtime/CountingPlatform.h"
#include "tests/runtime/RecordingPatcher.h"

#include "support/AllocationCounter.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#ifndef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
namespace
{
// Escapes to a global, so that the compiler cannot leave the probing allocation out.
std::vector<int>* volatile allocationSink = nullptr;
} // namespace
#endif

namespace RuntimeTest
{
namespace
{

class IdleHandler final : public Runtime::EventHandler
{
public:
    void onEventsQueued() override {}
};

TEST (EngineAllocation, NoneOnTheAudioThreadInSteadyState)
{
#ifdef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
    GTEST_SKIP() << "the sanitizer runtime owns operator new";
#else
    ScopedCountingPlatform platform;
    IdleHandler handler;
    Runtime::CoreObject core (&handler);
    // Host blocks twice the prepared maximum: the split path is measured too.
    ASSERT_TRUE (core.prepareToProcess (48000.0, 256));
    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };
    Runtime::MidiEventList midi (16);

    for (int i = 0; i < 10; ++i) // warm-up: start-up events, buffers, registrations
        core.process (channels, 2, channels, 2, 512, &midi);
    handler.linkedInterface->drainEvents();

    const int64_t platformBefore =
        platform->mallocCalls.load() + platform->callocCalls.load() + platform->reallocCalls.load();
    int64_t allocations = 0;
    {
        TestSupport::AllocationCounter counter;
        for (int i = 0; i < 200; ++i)
            core.process (channels, 2, channels, 2, 512, &midi);
        allocations = counter.count();
    }
    const int64_t platformAfter =
        platform->mallocCalls.load() + platform->callocCalls.load() + platform->reallocCalls.load();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (platformAfter - platformBefore, 0);
    EXPECT_NEAR (core.getCurrentTime(), 210 * 512 * (1000.0 / 48000.0), 1e-6);

    // The counter does see allocations: a check that the hook is installed.
    TestSupport::AllocationCounter counter;
    allocationSink = new std::vector<int> (1);
    EXPECT_EQ (counter.count(), 2); // the vector and its array
    delete allocationSink;
    void* aligned = ::operator new (64, std::align_val_t (64)); // and the aligned forms
    EXPECT_EQ (counter.count(), 3);
    ::operator delete (aligned, std::align_val_t (64));
#endif
}

// Blocks of changing sizes up to the prepared maximum, each with a list message sent in from the
// audio thread: the conversion buffers were sized when the engine was prepared and the lists
// come from the engine's pool, so nothing is allocated from the first block on.
TEST (EngineAllocation, NoneForBlocksOfChangingSizeAndListMessages)
{
#ifdef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
    GTEST_SKIP() << "the sanitizer runtime owns operator new";
#else
    IdleHandler handler;
    Runtime::CoreObject core (&handler);
    ASSERT_TRUE (core.prepareToProcess (48000.0, 512));
    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };
    Runtime::MidiEventList midi (16);
    const std::vector<float> values (186, 0.25f);
    core.process (channels, 2, channels, 2, 512, &midi); // start-up events
    handler.linkedInterface->drainEvents();

    ScopedCountingPlatform platform;
    int64_t allocations = 0;
    {
        TestSupport::AllocationCounter counter;
        for (int i = 0; i < 400; ++i)
        {
            core.scheduleListMessage (0xB4FCECA7, values.data(), values.size(), 0.0);
            core.process (channels, 2, channels, 2, Runtime::Count (1 + (i * 37) % 512), &midi);
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (platform->mallocCalls.load() + platform->callocCalls.load() + platform->reallocCalls.load(), 0);
#endif
}

} // namespace
// A burst of parameter changes from two threads, far more than the engine's room for events,
// while the engine runs blocks: each parameter's changes wait in its one slot, so the queue
// never grows, the engine thread allocates nothing, every parameter's changes reach the patch
// in the order each thread made them, and the patch ends with the last value written.
TEST (EngineAllocation, ABurstOfChangesFromTwoThreadsEndsWithTheLastValuesAndGrowsNothing)
{
#ifdef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
    GTEST_SKIP() << "the sanitizer runtime owns operator new";
#else
    Runtime::Engine engine;
    ASSERT_TRUE (engine.prepareToProcess (48000.0, 64, false));
    auto* patch = new RecordingPatcher (2);
    ASSERT_TRUE (engine.setPatcher (owned (patch)));
    auto core = engine.createParameterInterface (1, nullptr);
    auto* host = dynamic_cast<Runtime::ParameterInterfaceAsync*> (core.get());
    ASSERT_NE (host, nullptr);
    BlockRunner runner;
    runner.run (engine, 64); // start-up; the interface is registered

    // Writer w writes the values 0.4 (w + k / burst), k rising (the patch's range is 0 to 1):
    // the patch sees each writer's values of a parameter rising. Once writer 0 is done, writer 1
    // writes 0.9 and 0.95, the last values written.
    constexpr int burst = 100000;
    // Blocks recorded at most while the writers write (the records' room is reserved).
    constexpr int maxBlocks = 50000;
    patch->events.clear();
    patch->events.reserve (4 * maxBlocks + 16); // the recording itself allocates nothing
    patch->processCalls.reserve (maxBlocks + 16);
    std::atomic<int> writersDone{ 0 };
    std::atomic<bool> firstDone{ false };
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back (
            [&, w]
            {
                for (int k = 0; k < burst; ++k)
                    host->setParameterValue (Runtime::ParamIndex (k % 2), 0.4 * (w + double (k) / burst), 0.0);
                if (w == 0)
                    firstDone.store (true);
                else
                {
                    while (!firstDone.load())
                        std::this_thread::yield();
                    host->setParameterValue (0, 0.9, 0.0);
                    host->setParameterValue (1, 0.95, 0.0);
                }
                writersDone.fetch_add (1);
            });
    int blocks = 0;
    int64_t allocations = 0;
    {
        TestSupport::AllocationCounter counter;
        for (; writersDone.load() < 2 && blocks < maxBlocks; ++blocks)
            runner.run (engine, 64);
        allocations = counter.count();
    }
    const bool finished = waitUntil ([&] { return writersDone.load() == 2; }, std::chrono::seconds (120));
    for (auto& writer : writers)
        writer.join();
    ASSERT_TRUE (finished) << "the writers did not finish in time";
    {
        TestSupport::AllocationCounter counter;
        runner.run (engine, 64);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (host->getIncomingOverflowCount(), 0u);

    double last[2][2] = { { -1.0, -1.0 }, { -1.0, -1.0 } };
    for (const auto& event : patch->events)
        if (event.kind == RecordedEvent::parameter)
        {
            const int writer = event.value >= 0.4 ? 1 : 0;
            EXPECT_GE (event.value, last[writer][event.id]) << "parameter " << event.id;
            last[writer][event.id] = event.value;
        }
    EXPECT_EQ (patch->getParameterValue (0), 0.9);
    EXPECT_EQ (patch->getParameterValue (1), 0.95);
    EXPECT_EQ (host->getParameterValue (0), patch->getParameterValue (0));
    EXPECT_EQ (host->getParameterValue (1), patch->getParameterValue (1));
#endif
}

} // namespace RuntimeTest
