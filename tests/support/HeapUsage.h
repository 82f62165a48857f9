#pragma once

// The bytes that the C library's heap has handed out and not yet taken back, over all its
// arenas, for tests that judge how much a burst made memory grow; -1 where that is not known
// (another C library, or a sanitizer whose allocator the C library does not see).

#include "support/Sanitizers.h"

#include <cstddef>
#include <cstdint>

#if defined(__GLIBC__) && !defined(VELTRO_TESTS_UNDER_SANITIZER)
    #include <malloc.h>
#endif

namespace TestSupport
{
inline int64_t heapBytesInUse()
{
#if defined(__GLIBC__) && !defined(VELTRO_TESTS_UNDER_SANITIZER) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const struct mallinfo2 info = mallinfo2();
    // Small blocks in the arenas, and the large ones that get pages of their own.
    return static_cast<int64_t> (info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

// What a block of `requested` bytes takes of heapBytesInUse: glibc's chunk, the request with
// its 8-byte header rounded up to 16 bytes, 32 at least; 0 for none.
inline int64_t heapBytesOfBlock (std::size_t requested)
{
    if (requested == 0)
        return 0;
    const std::size_t chunk = (requested + 8 + 15) & ~std::size_t (15);
    return static_cast<int64_t> (chunk < 32 ? 32 : chunk);
}
} // namespace TestSupport
