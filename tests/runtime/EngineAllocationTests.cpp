// No allocation on the audio thread in steady state: the global operator new of this test
// executable counts the allocations of the thread that armed it, and the counting platform
// counts the runtime's own.

#include "runtime/CoreObject.h"
#include "tests/runtime/CountingPlatform.h"
#include "tests/runtime/RecordingPatcher.h"

#include "support/AllocationCounter.h"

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
// A burst from another thread larger than the engine's room for events: the engine takes in
// what fits each block and leaves the rest in its queue for the next blocks, so the audio
// thread allocates nothing, nothing is lost and each parameter's changes arrive in order.
TEST (EngineAllocation, ABurstBeyondThePendingRoomWaitsInItsQueue)
{
#ifdef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
    GTEST_SKIP() << "the sanitizer runtime owns operator new";
#else
    Runtime::Engine engine;
    ASSERT_TRUE (engine.prepareToProcess (48000.0, 64, false));
    auto* patch = new RecordingPatcher (2);
    ASSERT_TRUE (engine.setPatcher (owned (patch)));
    auto host = engine.createParameterInterface (1, nullptr);
    BlockRunner runner;
    runner.run (engine, 64); // start-up; the interface is registered

    constexpr int burst = 10000;
    patch->events.clear();
    patch->events.reserve (burst + 1000); // the recording itself allocates nothing
    patch->processCalls.reserve (200);
    std::thread producer (
        [&]
        {
            for (int i = 0; i < burst; ++i)
                host->setParameterValue (Runtime::ParamIndex (i % 2), double (i) / burst, 0.0);
        });
    producer.join();

    const auto parameterEvents = [&]
    {
        std::vector<RecordedEvent> found;
        for (const auto& event : patch->events)
            if (event.kind == RecordedEvent::parameter)
                found.push_back (event);
        return found;
    };
    int blocks = 0;
    int64_t allocations = 0;
    {
        TestSupport::AllocationCounter counter;
        size_t taken = 0;
        while (taken < size_t (burst) && blocks < 100)
        {
            runner.run (engine, 64);
            ++blocks;
            taken = 0;
            for (const auto& event : patch->events)
                taken += event.kind == RecordedEvent::parameter ? 1 : 0;
        }
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (blocks, 1); // more than one block's room
    const auto received = parameterEvents();
    ASSERT_EQ (received.size(), size_t (burst));
    double last[2] = { -1.0, -1.0 };
    for (const auto& event : received)
    {
        EXPECT_GT (event.value, last[event.id]) << "parameter " << event.id;
        last[event.id] = event.value;
    }
    EXPECT_EQ (patch->getParameterValue (0), double (burst - 2) / burst);
    EXPECT_EQ (patch->getParameterValue (1), double (burst - 1) / burst);
#endif
}

} // namespace RuntimeTest
