// No allocation on the audio thread in steady state: the global operator new of this test
// executable counts the allocations of the thread that armed it, and the counting platform
// counts the runtime's own.

#include "runtime/CoreObject.h"
#include "tests/runtime/CountingPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// Clang links its sanitizer runtimes statically with their own operator new, which cannot be
// replaced; there the test is skipped (the Release and g++ sanitizer builds run it).
#if defined(__has_feature)
    #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
        #define VELTRO_SANITIZER_OWNS_OPERATOR_NEW 1
    #endif
#endif

#ifndef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
namespace
{
thread_local bool countingThisThread = false;
std::atomic<int64_t> countedAllocations{ 0 };
// Escapes to a global, so that the compiler cannot leave the probing allocation out.
std::vector<int>* volatile allocationSink = nullptr;

void* allocate (std::size_t size)
{
    if (countingThisThread)
        countedAllocations.fetch_add (1);
    if (void* block = std::malloc (size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// Counts the operator new calls of the current thread while it lives.
class AllocationCounter
{
public:
    AllocationCounter()
        : start (countedAllocations.load())
    {
        countingThisThread = true;
    }
    ~AllocationCounter() { countingThisThread = false; }
    int64_t count() const { return countedAllocations.load() - start; }

private:
    int64_t start;
};
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}

void* operator new[] (std::size_t size)
{
    return allocate (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void operator delete (void* block) noexcept
{
    std::free (block);
}

void operator delete[] (void* block) noexcept
{
    std::free (block);
}

void operator delete (void* block, std::size_t) noexcept
{
    std::free (block);
}

void operator delete[] (void* block, std::size_t) noexcept
{
    std::free (block);
}

void operator delete (void* block, const std::nothrow_t&) noexcept
{
    std::free (block);
}

void operator delete[] (void* block, const std::nothrow_t&) noexcept
{
    std::free (block);
}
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
        AllocationCounter counter;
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
    AllocationCounter counter;
    allocationSink = new std::vector<int> (1);
    EXPECT_EQ (counter.count(), 2); // the vector and its array
    delete allocationSink;
#endif
}

} // namespace
} // namespace RuntimeTest
