// The test host's malloc, calloc and realloc (Linux): the C library's own, which the host and
// every library it loads (a plug-in and its C++ heap among them) call through these, except
// that the thread that armed them can be refused the memory for its larger allocations, or for
// one of those made under given functions (see StarvedMalloc.h). free and the aligned forms
// stay the C library's, which takes back either.

#include "StarvedMalloc.h"

#include <cstdint>
#include <cstdlib>

#include <unwind.h>

extern "C"
{
    void* __libc_malloc (size_t size);
    void* __libc_calloc (size_t count, size_t size);
    void* __libc_realloc (void* block, size_t size);
}

namespace
{
// Static TLS of the executable, constant-initialised: reading it allocates nothing.
thread_local bool armed = false;
thread_local size_t armedMinimum = 0;
thread_local int64_t armedFailFrom = 0;
thread_local int64_t armedCounted = 0;
// Armed by starvedMallocArmWithin: the functions, and the first allocation under them refused.
thread_local const uintptr_t* armedRanges = nullptr;
thread_local int armedRangeCount = 0;
thread_local int64_t armedFailing = 0;
thread_local bool armedOnward = false;
// Set while the stack is walked: what the unwinder allocates for itself is not looked at.
thread_local bool walking = false;

struct Walk
{
    const uintptr_t* ranges;
    int count;
    bool found;
};

_Unwind_Reason_Code visitFrame (_Unwind_Context* context, void* argument)
{
    auto& walk = *static_cast<Walk*> (argument);
    // A caller's frame holds its return address, just past the call: the call itself lies
    // before it, inside the calling function even when the call is that function's last
    // instruction.
    const uintptr_t address = _Unwind_GetIP (context) - 1;
    for (int i = 0; i < walk.count; ++i)
        if (address >= walk.ranges[2 * i] && address < walk.ranges[2 * i + 1])
        {
            walk.found = true;
            return _URC_END_OF_STACK;
        }
    return _URC_NO_REASON;
}

// Whether one of the armed functions is on the calling thread's stack. libgcc's unwinder finds
// the frames' tables through glibc's _dl_find_object, which neither allocates nor locks;
// anything it did allocate would be served uncounted.
bool underArmedFunction()
{
    walking = true;
    Walk walk{ armedRanges, armedRangeCount, false };
    _Unwind_Backtrace (&visitFrame, &walk);
    walking = false;
    return walk.found;
}

// Whether an allocation of size bytes is refused; counts those that the arming looks at.
bool refused (size_t size)
{
    if (!armed || walking)
        return false;
    if (armedRanges != nullptr)
    {
        if (!underArmedFunction())
            return false;
        const int64_t index = armedCounted++;
        return armedOnward ? index >= armedFailing : index == armedFailing;
    }
    if (size < armedMinimum)
        return false;
    return armedCounted++ >= armedFailFrom;
}
} // namespace

extern "C"
{
    void starvedMallocArm (size_t minimumSize, int64_t failFrom)
    {
        armedMinimum = minimumSize;
        armedFailFrom = failFrom;
        armedCounted = 0;
        armedRanges = nullptr;
        armed = true;
    }

    void starvedMallocArmWithin (const uintptr_t* ranges, int count, int64_t failing, bool onward)
    {
        armedRanges = ranges;
        armedRangeCount = count;
        armedFailing = failing;
        armedOnward = onward;
        armedCounted = 0;
        armed = true;
    }

    int64_t starvedMallocDisarm()
    {
        armed = false;
        armedRanges = nullptr;
        return armedCounted;
    }

    void* malloc (size_t size) noexcept
    {
        return refused (size) ? nullptr : __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        if (count != 0 && size > SIZE_MAX / count)
            return __libc_calloc (count, size); // which refuses it
        return refused (count * size) ? nullptr : __libc_calloc (count, size);
    }

    // A refused realloc leaves the old block allocated and untouched, as C's does.
    void* realloc (void* block, size_t size) noexcept
    {
        return size > 0 && refused (size) ? nullptr : __libc_realloc (block, size);
    }
}
