#pragma once

// The patch's fixed tables: parameters, message ports, the texts that resolveTag knows,
// start-up and snapshot clocks, data-reference names and the ids of its reporting objects.

#include "runtime/Types.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Runtime
{

struct PatchParameterEntry
{
    const char* name; // also the id
    double minimum;
    double maximum;
    double initialValue;
    int32_t steps; // 0: continuous
};

constexpr std::size_t veltroNumParameters = 5;
extern const std::array<PatchParameterEntry, veltroNumParameters> veltroParameters;

// Index order of the parameters.
enum VeltroParameter : ParamIndex
{
    fluidParameter = 0,
    stressParameter = 1,
    bleedParameter = 2,
    spikeParameter = 3,
    bendParameter = 4
};

// One twelfth as the double the Bend normalisation steps by.
constexpr double bendNormalizedStep = 0.08333333333333333;

constexpr std::size_t veltroNumMessages = 8;
extern const std::array<MessageInfo, veltroNumMessages> veltroMessages;
extern const MessageInfo veltroNoMessage;

// The 74 texts of the patch's tag table.
constexpr std::size_t veltroNumTagTexts = 74;
extern const std::array<const char*, veltroNumTagTexts> veltroTagTexts;

// Start-up clocks in scheduling order (their actions are in VeltroPatch::processClockEvent).
constexpr std::array<ClockIndex, 8> veltroStartupClocks = { -194093566,  -1070367995, 892732297, 1821745152,
                                                            -1333657855, 2085035012,  945470723, 69196294 };

constexpr std::size_t veltroNumDataRefs = 10;
extern const std::array<const char*, veltroNumDataRefs> veltroDataRefNames;

// Keys of the subpatchers' preset sub-states, in subpatcher order.
extern const std::array<const char*, 4> veltroSubpatcherIds;

// The 186-item "allParams" list: 19 groups (first item, size), then four ignored slots.
struct AllParamsGroup
{
    uint32_t first;
    uint32_t size;
};

constexpr std::size_t allParamsNumGroups = 19;
constexpr std::size_t allParamsNumStoredItems = 182;
constexpr std::array<AllParamsGroup, allParamsNumGroups> allParamsGroups = { {
    { 0, 8 },   { 8, 8 },   { 16, 8 },  { 24, 28 },  { 52, 16 }, { 68, 5 },  { 73, 5 },
    { 78, 6 },  { 84, 8 },  { 92, 8 },  { 100, 8 },  { 108, 9 }, { 117, 9 }, { 126, 9 },
    { 135, 6 }, { 141, 9 }, { 150, 6 }, { 156, 20 }, { 176, 6 },
} };
// Group 18 (VariousMaster) is also shown by message box "message_obj-1440".
constexpr std::size_t allParamsVariousMasterGroup = 17;
// The groups whose chains keep a velocity factor that every note-on writes, the last first:
// FmParameters (items 126 on: factors A and B), NoiseGenerator (52: A), FlangerSet (24: A and
// B) and GainOsc (8: the velocity amplitude).
constexpr std::array<std::size_t, 4> allParamsVelocityGroups = { 13, 4, 3, 1 };

// Starting contents of the two message boxes.
extern const std::array<double, 6> messageObj1557Initial;
extern const std::array<double, 20> messageObj1440Initial;

} // namespace Runtime
