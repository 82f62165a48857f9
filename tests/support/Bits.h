#pragma once

// The bit pattern of a double, for tests that compare results bit for bit.

#include <cstdint>
#include <cstring>

inline uint64_t bitsOf (double x)
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}
