#pragma once

// The values the parameter setters and the MIDI paths hand to the group chains (the hooks of
// patch/control/CrossPaths.cpp), computed from the paths' closed forms, the values they hand
// over at start-up, and writers that call the hooks in the paths' order; and the closed form of
// a list-scale stage. Shared by the support headers of the group tests, so that every group test
// starts from the same values.

#include "patch/PatchFixture.h"

#include <cmath>

namespace VeltroTest
{

inline double clipTo (double x, double low, double high)
{
    return x > high ? high : (x < low ? low : x);
}

// A list-scale stage with input range 0 to 1 at u in [0, 1]: outLow + (outHigh - outLow) u^power.
inline double stageAt (double u, double outLow, double outHigh, double power)
{
    return outLow + (outHigh - outLow) * std::pow (u, power);
}

namespace HandOver
{
// Start-up: the parameters' starting values and the start-up mod wheel; the tests' note-on has
// velocity 64. The Bend parameter (range in semitones) starts at 7.
constexpr double startUpFluid = 100.0;
constexpr double startUpStress = 100.0;
constexpr double startUpModWheel = 64.0;
constexpr double noteOnVelocity = 64.0;
constexpr double startUpBendRange = 7.0;

inline double stressFactor (double stress) // s
{
    return stress * 0.028;
}

inline double fluidFactor (double fluid) // f
{
    return fluid * 0.01;
}

// The mod-wheel factors of a controller value m (0 to 127): offset W, C, A (M) and B.
inline double modWheelOffset (double m)
{
    return m * 0.007 + 0.3;
}

inline double modWheelC (double m)
{
    return clipTo (1.2 - 0.9 * m / 127.0, 0.3, 1.0);
}

inline double modWheelA (double m)
{
    return 0.7 + 0.5 * m / 127.0;
}

inline double modWheelB (double m)
{
    return 0.778 + 0.322 * m / 127.0;
}

// Velocity factor B (stage V2: 1 to 127 onto lowB to 1; lowB is 0.4 until group 000 sets it).
inline double velocityB (double v, double lowB = 0.4)
{
    return lowB + (1.0 - lowB) * ((v - 1.0) / 126.0);
}

// Velocity factor A (stage V3: 1 to 127 onto 0.75 to 1).
inline double velocityA (double v)
{
    return 0.75 + 0.25 * ((v - 1.0) / 126.0);
}

// clip(10^(dB x 0.05), 0.3, 1) + 0.1 of stage V4, which maps velocity 1 to lowDb and 127 to 0 dB
// (lowDb is 0 until group 000 sets it).
inline double velocityAmplitude (double v, double lowDb = 0.0)
{
    const double dB = lowDb * (1.0 - (v - 1.0) / 126.0);
    return clipTo (std::pow (10.0, dB / 20.0), 0.3, 1.0) + 0.1;
}

// P: stage B on the bend in semitones (position -1 to 8191/8192 times the range) maps -1 to 1
// onto 1.5 to 0.5, unclamped. A centred wheel gives 1.
inline double bendFactor (double position, double range = startUpBendRange)
{
    const double semitones = position * range;
    return 1.5 - 0.5 * (semitones + 1.0);
}

// The hooks of each path, in the path's order.
inline void stress (Runtime::VeltroPatch& patch, double stress)
{
    patch.stressChanged (stressFactor (stress));
}

inline void fluid (Runtime::VeltroPatch& patch, double fluid)
{
    patch.fluidChanged (fluidFactor (fluid));
}

inline void modWheel (Runtime::VeltroPatch& patch, double m)
{
    patch.modWheelOffsetChanged (modWheelOffset (m));
    patch.modWheelCChanged (modWheelC (m));
    patch.modWheelAChanged (modWheelA (m));
    patch.modWheelBChanged (modWheelB (m));
}

inline void velocity (Runtime::VeltroPatch& patch, double v, double lowB = 0.4, double lowDb = 0.0)
{
    patch.velocityBChanged (velocityB (v, lowB));
    patch.velocityAChanged (velocityA (v));
    patch.velocityAmplitudeChanged (velocityAmplitude (v, lowDb));
}

inline void bend (Runtime::VeltroPatch& patch, double position, double range = startUpBendRange)
{
    patch.bendChanged (bendFactor (position, range));
}

// Start-up as the patch runs it (the mod-wheel clock, then the Fluid and Stress setters), then
// one note-on at velocity 64. No pitch-bend message.
inline void startUpAndNoteOn (Runtime::VeltroPatch& patch)
{
    modWheel (patch, startUpModWheel);
    fluid (patch, startUpFluid);
    stress (patch, startUpStress);
    velocity (patch, noteOnVelocity);
}
} // namespace HandOver

} // namespace VeltroTest
