#pragma once

// The bit pattern of a double, for tests that compare results bit for bit.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

inline uint64_t bitsOf (double x)
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// The bits of x, with every NaN as one: which NaN an operation on NaNs gives depends on the
// order in which the compiler happens to place its operands, not on the code's arithmetic.
inline uint64_t valueBits (double x)
{
    return std::isnan (x) ? bitsOf (std::numeric_limits<double>::quiet_NaN()) : bitsOf (x);
}
