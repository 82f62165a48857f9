#pragma once

// The test host's allocation hook for --starved-prepare and --starved-patch (Linux;
// StarvedMalloc.cpp).

#include <cstddef>
#include <cstdint>

extern "C"
{
    // From now on the calling thread counts its allocations of at least minimumSize bytes, and
    // every one of them from the failFrom-th (counted from 0) on gets no memory: malloc, calloc
    // and realloc return null, and operator new throws std::bad_alloc. Other threads and smaller
    // allocations are served as ever.
    void starvedMallocArm (std::size_t minimumSize, int64_t failFrom);

    // From now on the calling thread counts its allocations, of any size, made while one of
    // the functions in ranges (count pairs of addresses, [begin, end) each) is on its stack:
    // made there or in anything it calls, the C++ heap among it. The failing-th of them
    // (counted from 0) gets no memory, and with onward every one after it too; the others, and
    // every allocation made outside those functions or on other threads, are served as ever.
    // ranges must stay valid while armed.
    void starvedMallocArmWithin (const uintptr_t* ranges, int count, int64_t failing, bool onward);

    // Ends either for the calling thread; returns how many allocations it counted.
    int64_t starvedMallocDisarm();
}
