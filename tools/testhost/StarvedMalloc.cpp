// The test host's malloc, calloc and realloc (Linux): the C library's own, which the host and
// every library it loads (a plug-in and its C++ heap among them) call through these, except
// that the thread that armed them can be refused the memory for its larger allocations (see
// StarvedMalloc.h). free and the aligned forms stay the C library's, which takes back either.

#include "StarvedMalloc.h"

#include <cstdint>
#include <cstdlib>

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

// Whether an allocation of size bytes is refused; counts those of at least the minimum.
bool refused (size_t size)
{
    if (!armed || size < armedMinimum)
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
        armed = true;
    }

    int64_t starvedMallocDisarm()
    {
        armed = false;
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
