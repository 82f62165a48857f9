// No allocation on the audio thread in steady state: the global operator new of this test
// executable counts the allocations of the thread that armed it, and the counting platform
// counts the runtime's own.

#include "runtime/CoreObject.h"
#include "tests/runtime/CountingPlatform.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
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
} // namespace RuntimeTest
