#pragma once

#include <cstdint>

namespace Runtime
{

// A time in milliseconds on the engine clock; one sample lasts 1000 / sample rate ms.
using TimeMs = double;

// Index of a parameter. Unsigned, so a "negative" index reads as out of range.
using ParamIndex = uint64_t;

// The all-ones index: there is no such parameter.
constexpr ParamIndex noParameter = ~ParamIndex (0);

// tagHash of a text (message tags, port names, object ids); 0, the hash of "", means none.
using TagHash = uint32_t;

// Numbers of parameters, channels, samples, data references and messages; block sizes.
using Count = uint64_t;

// One audio sample. A block is an array of channel pointers, each to sampleFrames samples.
using Sample = double;

using ClockIndex = int64_t;
using MidiPort = int32_t;
using OutletIndex = int64_t;

struct ParameterInfo
{
    int32_t type = 0;   // 0: number parameter, the only kind here
    int32_t ioType = 2; // 2: no signal input/output role
    double minimum = 0.0;
    double maximum = 1.0;
    double initialValue = 0.0;
    double exponent = 1.0; // shape of the normalised mapping; 1.0 is linear
    int32_t steps = 0;     // 0: continuous
    bool debug = false;
    bool flags[4] = { false, false, false, false }; // set by the patch, read by nobody
    const char** enumValues = nullptr;
    const char* displayName = "";
    const char* unit = "";
    int64_t signalIndex = -1; // -1: bound to no signal
};

struct MessageInfo
{
    enum Type : int32_t
    {
        inport = 0,
        outport = 1,
        none = 2
    };

    const char* tag = "";
    int32_t type = none;
};

} // namespace Runtime
