#pragma once

// Linear range scalers of the signal graph. They hold no state: each instance is its four
// range constants, so the instances are constants here rather than patch members.

#include <cstdint>

namespace Runtime
{

// Maps [inputLow, inputHigh] onto [outputLow, outputHigh], unclamped: values outside the
// input range extrapolate.
struct LinearScaler
{
    // Audio thread. out may be x. Per sample ((x - inputLow) * (1 / (inputHigh - inputLow)))
    // * (outputHigh - outputLow) + outputLow, evaluated in that order (the output is
    // bit-exact only with this grouping).
    void perform (const double* x, double* out, uint64_t n) const;

    double inputLow;
    double inputHigh;
    double outputLow;
    double outputHigh;
};

namespace Scalers
{
// The smoothed Spike value (0 to 200) to the output drive.
inline constexpr LinearScaler scale_01{ 0.0, 200.0, 0.7, 1.0 };
// The smoothed Spike value to the limiter-stage drive factor.
inline constexpr LinearScaler scale_02{ 0.0, 200.0, 0.33, 1.7 };
// The smoothed Spike value to the filter-pitch factor.
inline constexpr LinearScaler scale_03{ 0.0, 200.0, 0.35, 1.8 };
// A signal clipped to [0, 1] to a factor of 0.3 to 0.9.
inline constexpr LinearScaler scale_04{ 0.0, 1.0, 0.3, 0.9 };
} // namespace Scalers

} // namespace Runtime
