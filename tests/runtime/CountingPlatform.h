#pragma once

// A PlatformInterface for tests: forwards to the standard platform and counts allocations and
// frees, captures printed messages, and can make allocations fail. Install it with
// ScopedCountingPlatform (or derive a fixture from CountingPlatformTest); the previous
// platform comes back when the scope ends. Counters are atomics and the message log is
// guarded, so threads may allocate and print while it is installed; install and remove it
// only while no other thread uses the runtime.

#include "runtime/PlatformInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace RuntimeTest
{

class CountingPlatform final : public Runtime::PlatformInterface
{
public:
    CountingPlatform() = default;

    // Live blocks handed out by malloc, calloc and realloc and not yet freed.
    int64_t liveBlocks() const { return allocations.load() - frees.load(); }

    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> lock (messageMutex);
        return printed;
    }

    void clearMessages()
    {
        std::lock_guard<std::mutex> lock (messageMutex);
        printed.clear();
    }

    void resetPrintedOnce() { outOfRangeReported.store (false); }

    // The next `count` allocations of a non-zero size return null (after `skip` successful ones).
    // With `minimumSize`, smaller allocations neither fail nor count (sizedAllocations counts
    // the others).
    void failAllocations (int64_t count, int64_t skip = 0, uint64_t minimumSize = 1)
    {
        allocationsToSkip.store (skip);
        allocationsToFail.store (count);
        minimumFailingSize.store (minimumSize);
    }

    void printMessage (const char* text) override
    {
        std::lock_guard<std::mutex> lock (messageMutex);
        printed.emplace_back (text);
    }

    void printErrorMessage (const char* text) override
    {
        errorMessages.fetch_add (1);
        printMessage (text);
    }

    void* malloc (uint64_t size) override
    {
        mallocCalls.fetch_add (1);
        if (size > 0 && shouldFail (size))
            return nullptr;
        void* block = standard().malloc (size);
        if (block != nullptr)
            allocations.fetch_add (1);
        return block;
    }

    void* calloc (uint64_t count, uint64_t size) override
    {
        callocCalls.fetch_add (1);
        if (count > 0 && size > 0 && shouldFail (count * size))
            return nullptr;
        void* block = standard().calloc (count, size);
        if (block != nullptr)
            allocations.fetch_add (1);
        return block;
    }

    void* realloc (void* block, uint64_t size) override
    {
        reallocCalls.fetch_add (1);
        if (size > 0 && shouldFail (size))
            return nullptr; // the old block stays allocated
        void* resized = standard().realloc (block, size);
        if (block == nullptr && resized != nullptr)
            allocations.fetch_add (1);
        else if (block != nullptr && size == 0)
            frees.fetch_add (1);
        return resized;
    }

    void free (void* block) override
    {
        if (block != nullptr)
            frees.fetch_add (1);
        standard().free (block);
    }

    void* memcpy (void* dst, const void* src, uint64_t n) override { return standard().memcpy (dst, src, n); }
    void* memmove (void* dst, const void* src, uint64_t n) override { return standard().memmove (dst, src, n); }
    void* memset (void* dst, int value, uint64_t n) override { return standard().memset (dst, value, n); }
    uint64_t strlen (const char* text) override { return standard().strlen (text); }
    int strcmp (const char* a, const char* b) override { return standard().strcmp (a, b); }
    char* strcpy (char* dst, const char* src) override { return standard().strcpy (dst, src); }
    void toString (char* b, uint64_t n, double v) override { standard().toString (b, n, v); }
    void toString (char* b, uint64_t n, int32_t v) override { standard().toString (b, n, v); }
    void toString (char* b, uint64_t n, uint32_t v) override { standard().toString (b, n, v); }
    void toString (char* b, uint64_t n, long v) override { standard().toString (b, n, v); }
    void toString (char* b, uint64_t n, long long v) override { standard().toString (b, n, v); }
    void toString (char* b, uint64_t n, unsigned long v) override { standard().toString (b, n, v); }
    void toString (char* b, uint64_t n, unsigned long long v) override { standard().toString (b, n, v); }
    void toString (char* b, uint64_t n, const void* v) override { standard().toString (b, n, v); }
    void abort() override { standard().abort(); }

    // Throws as the standard platform does, unless swallowErrors is set: then it only counts,
    // which lets tests check that callers survive a platform whose raiseError returns.
    void raiseError (int kind, const char* text) override
    {
        raisedErrors.fetch_add (1);
        if (!swallowErrors.load())
            standard().raiseError (kind, text);
    }

    void assertTrue (bool condition, const char* text) override { standard().assertTrue (condition, text); }

    std::atomic<int64_t> allocations{ 0 };
    std::atomic<int64_t> frees{ 0 };
    std::atomic<int64_t> mallocCalls{ 0 };
    std::atomic<int64_t> callocCalls{ 0 };
    std::atomic<int64_t> reallocCalls{ 0 };
    std::atomic<int64_t> errorMessages{ 0 };
    std::atomic<int64_t> raisedErrors{ 0 };
    std::atomic<bool> swallowErrors{ false };
    std::atomic<int64_t> sizedAllocations{ 0 };

private:
    static Runtime::PlatformInterface& standard() { return Runtime::standardPlatformInterface(); }

    bool shouldFail (uint64_t size)
    {
        if (size < minimumFailingSize.load())
            return false;
        sizedAllocations.fetch_add (1);
        if (allocationsToSkip.load() > 0 && allocationsToSkip.fetch_sub (1) > 0)
            return false;
        int64_t remaining = allocationsToFail.load();
        while (remaining > 0)
        {
            if (allocationsToFail.compare_exchange_weak (remaining, remaining - 1))
                return true;
        }
        return false;
    }

    std::atomic<int64_t> allocationsToSkip{ 0 };
    std::atomic<int64_t> allocationsToFail{ 0 };
    std::atomic<uint64_t> minimumFailingSize{ 1 };
    mutable std::mutex messageMutex;
    std::vector<std::string> printed;
};

// Installs a CountingPlatform into Runtime::platformInterface for its lifetime.
class ScopedCountingPlatform
{
public:
    ScopedCountingPlatform()
        : previous (Runtime::platformInterface)
    {
        Runtime::platformInterface = &platform;
    }
    ~ScopedCountingPlatform() { Runtime::platformInterface = previous; }
    ScopedCountingPlatform (const ScopedCountingPlatform&) = delete;
    ScopedCountingPlatform& operator= (const ScopedCountingPlatform&) = delete;

    CountingPlatform& operator*() { return platform; }
    CountingPlatform* operator->() { return &platform; }

private:
    CountingPlatform platform;
    Runtime::PlatformInterface* previous;
};

// A fixture whose tests run with a fresh CountingPlatform installed. Objects that allocate
// through the platform must be destroyed inside the test body, before the platform goes.
class CountingPlatformTest : public ::testing::Test
{
protected:
    CountingPlatform& counting() { return *scoped; }

private:
    ScopedCountingPlatform scoped;
};

} // namespace RuntimeTest
