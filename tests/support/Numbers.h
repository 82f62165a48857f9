#pragma once

// Values that many test files use, defined once: the test executables are compiled in unity
// batches, where two files' definitions of the same name would meet.

#include <limits>

inline constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
inline constexpr double infinity = std::numeric_limits<double>::infinity();
inline constexpr double halfPi = 1.5707963267948966;
inline constexpr double twoPi = 6.283185307179586;
