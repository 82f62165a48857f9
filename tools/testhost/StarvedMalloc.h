#pragma once

// The test host's allocation hook for --starved-prepare (Linux; StarvedMalloc.cpp).

#include <cstddef>
#include <cstdint>

extern "C"
{
    // From now on the calling thread counts its allocations of at least minimumSize bytes, and
    // every one of them from the failFrom-th (counted from 0) on gets no memory: malloc, calloc
    // and realloc return null, and operator new throws std::bad_alloc. Other threads and smaller
    // allocations are served as ever.
    void starvedMallocArm (std::size_t minimumSize, int64_t failFrom);

    // Ends it for the calling thread; returns how many allocations it counted.
    int64_t starvedMallocDisarm();
}
