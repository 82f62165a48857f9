// The counting global operator new of the test executables, in all its forms, the aligned ones
// included (see AllocationCounter.h).

#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef _WIN32
    #include <malloc.h>
#endif

// The replaced deletes stay calls: inlined where a test's new is seen in the same (unity)
// translation unit, GCC takes their free for a mismatch with operator new and warns.
#if defined(__GNUC__) && !defined(__clang__)
    #define VELTRO_OUT_OF_LINE __attribute__ ((noinline))
#else
    #define VELTRO_OUT_OF_LINE
#endif

namespace
{
thread_local bool countingThisThread = false;
std::atomic<int64_t> countedAllocations{ 0 };
// The calls this thread counted, and the one of them that is to fail (-1: none).
thread_local int64_t threadAllocations = 0;
thread_local int64_t failingAllocation = -1;
thread_local bool failedThisThread = false;

// Counts the call and tells whether it is the one to fail.
[[maybe_unused]] bool countAndFail()
{
    if (!countingThisThread)
        return false;
    countedAllocations.fetch_add (1);
    if (threadAllocations++ != failingAllocation)
        return false;
    failedThisThread = true;
    return true;
}

#ifndef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
void* allocate (std::size_t size)
{
    if (countAndFail())
        throw std::bad_alloc();
    if (void* block = std::malloc (size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// The aligned forms: a block from aligned_alloc, whose size must be a multiple of the alignment.
void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countAndFail())
        throw std::bad_alloc();
    const auto align = static_cast<std::size_t> (alignment);
    const std::size_t rounded = (size == 0 ? align : (size + align - 1) / align * align);
    #ifdef _WIN32
    void* block = _aligned_malloc (rounded, align); // the Windows C library has no aligned_alloc
    #else
    void* block = std::aligned_alloc (align, rounded);
    #endif
    if (block != nullptr)
        return block;
    throw std::bad_alloc();
}

void freeAligned (void* block) noexcept
{
    #ifdef _WIN32
    _aligned_free (block);
    #else
    std::free (block);
    #endif
}
#endif
} // namespace

namespace TestSupport
{
AllocationCounter::AllocationCounter()
    : start (countedAllocations.load())
{
    countingThisThread = true;
}

AllocationCounter::~AllocationCounter()
{
    countingThisThread = false;
}

int64_t AllocationCounter::count() const
{
    return countedAllocations.load() - start;
}

FailingAllocation::FailingAllocation (int64_t skip)
    : start (threadAllocations)
{
    failingAllocation = start + skip;
    failedThisThread = false;
    countingThisThread = true;
}

FailingAllocation::~FailingAllocation()
{
    countingThisThread = false;
    failingAllocation = -1;
}

int64_t FailingAllocation::calls() const
{
    return threadAllocations - start;
}

bool FailingAllocation::failed() const
{
    return failedThisThread;
}
} // namespace TestSupport

#ifndef VELTRO_SANITIZER_OWNS_OPERATOR_NEW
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

void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAligned (size, alignment);
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

VELTRO_OUT_OF_LINE void operator delete (void* block, std::align_val_t) noexcept
{
    freeAligned (block);
}

VELTRO_OUT_OF_LINE void operator delete[] (void* block, std::align_val_t) noexcept
{
    freeAligned (block);
}

VELTRO_OUT_OF_LINE void operator delete (void* block, std::size_t, std::align_val_t) noexcept
{
    freeAligned (block);
}

VELTRO_OUT_OF_LINE void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept
{
    freeAligned (block);
}

VELTRO_OUT_OF_LINE void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    freeAligned (block);
}

VELTRO_OUT_OF_LINE void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    freeAligned (block);
}

VELTRO_OUT_OF_LINE void operator delete (void* block) noexcept
{
    std::free (block);
}

VELTRO_OUT_OF_LINE void operator delete[] (void* block) noexcept
{
    std::free (block);
}

VELTRO_OUT_OF_LINE void operator delete (void* block, std::size_t) noexcept
{
    std::free (block);
}

VELTRO_OUT_OF_LINE void operator delete[] (void* block, std::size_t) noexcept
{
    std::free (block);
}

VELTRO_OUT_OF_LINE void operator delete (void* block, const std::nothrow_t&) noexcept
{
    std::free (block);
}

VELTRO_OUT_OF_LINE void operator delete[] (void* block, const std::nothrow_t&) noexcept
{
    std::free (block);
}
#endif
