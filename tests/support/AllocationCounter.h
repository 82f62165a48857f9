#pragma once

// Counts the global operator new calls of one thread, in every form (array, nothrow, aligned),
// and can make one of them fail. The test executables that link
// tests/support/AllocationCounter.cpp replace the global operator new with a counting one.
//
// Clang links its sanitizer runtimes statically with their own operator new, which cannot be
// replaced; there VELTRO_SANITIZER_OWNS_OPERATOR_NEW is defined and the counting tests skip
// themselves (the Release and g++ sanitizer builds run them).

#include <cstdint>

#if defined(__has_feature)
    #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
        #define VELTRO_SANITIZER_OWNS_OPERATOR_NEW 1
    #endif
#endif

namespace TestSupport
{
// Counts the operator new calls of the current thread while it lives.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    int64_t count() const;

private:
    int64_t start;
};

// While it lives, the operator new call of the current thread that comes after `skip` others
// fails as an exhausted heap does (std::bad_alloc, or null from the nothrow forms); the calls
// before and after it get their memory. Not together with an AllocationCounter on one thread.
class FailingAllocation
{
public:
    explicit FailingAllocation (int64_t skip);
    ~FailingAllocation();
    FailingAllocation (const FailingAllocation&) = delete;
    FailingAllocation& operator= (const FailingAllocation&) = delete;

    // The calls made so far, the failed one included.
    int64_t calls() const;
    bool failed() const;

private:
    int64_t start;
};
} // namespace TestSupport
