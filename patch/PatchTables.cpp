/*
 * Defines the patch's constant tables, in which an entry's position carries meaning. The included
 * header declares them extern, and without that these const objects would be private to this
 * source file. It also fixes the array lengths: a surplus entry does not compile, but a missing
 * one is silently filled with zeros or null pointers, so a count and its list have to change
 * together.
 */
#include "patch/PatchTables.h"

namespace Runtime
{

// The rows follow the order of VeltroParameter, so moving one changes what a parameter index
// means. Bend has 13 steps over 0 to 12, which makes 12 gaps of bendNormalizedStep; its initial 7
// lies at 7 / 12, about 0.583, of the range.
const std::array<PatchParameterEntry, veltroNumParameters> veltroParameters = { {
    { "Fluid", 0.0, 500.0, 100.0, 0 },
    { "Stress", 0.0, 500.0, 100.0, 0 },
    { "Bleed", 0.0, 100.0, 100.0, 0 },
    { "Spike", 0.0, 200.0, 100.0, 0 },
    { "Bend", 0.0, 12.0, 7.0, 13 },
} };

// Seven outports, then the one inport. The first eight entries of veltroTagTexts repeat these
// names in the same order.
const std::array<MessageInfo, veltroNumMessages> veltroMessages = { {
    { "hfRms", MessageInfo::outport },
    { "lfRms", MessageInfo::outport },
    { "feedbackA", MessageInfo::outport },
    { "feedbackB", MessageInfo::outport },
    { "note", MessageInfo::outport },
    { "velocity", MessageInfo::outport },
    { "modWheel", MessageInfo::outport },
    { "allParams", MessageInfo::inport },
} };

const MessageInfo veltroNoMessage = { "", MessageInfo::none };

const std::array<const char*, veltroNumTagTexts> veltroTagTexts = {
    // ports
    "hfRms", "lfRms", "feedbackA", "feedbackB", "note", "velocity", "modWheel", "allParams",
    // selectors
    "assign", "mode", "setup", "valin", "valout", "format", "sig", "listin", "listout", "monitor", "bangin", "bangout",
    "startupbang",
    // scope monitors
    "scope~_obj-37", "scope~_obj-94", "scope~_obj-105", "scope~_obj-133", "scope~_obj-173", "scope~_obj-244",
    "scope~_obj-255", "scope~_obj-256", "scope~_obj-287", "scope~_obj-310", "scope~_obj-311", "scope~_obj-312",
    "scope~_obj-313", "scope~_obj-375", "scope~_obj-734", "scope~_obj-777", "scope~_obj-832", "scope~_obj-1040",
    "scope~_obj-1090", "scope~_obj-1205", "scope~_obj-1325", "scope~_obj-1926",
    // signal number displays
    "number~_obj-24", "number~_obj-25", "number~_obj-136", "number~_obj-167", "number~_obj-285", "number~_obj-371",
    "number~_obj-384", "number~_obj-388", "number~_obj-1089",
    // number boxes
    "number_obj-129", "number_obj-168", "number_obj-257", "number_obj-273", "number_obj-342", "number_obj-343",
    "number_obj-345", "number_obj-347", "number_obj-348", "number_obj-349", "number_obj-407", "number_obj-408",
    "number_obj-409", "number_obj-410",
    // buttons
    "button_obj-289", "button_obj-684", "button_obj-851", "button_obj-1027", "button_obj-1192",
    // message boxes
    "message_obj-1440", "message_obj-1557",
    // load message
    "loadmess_obj-396"
};

// The position is the data reference index: 0 for the table SineOsc reads, 1 to 8 for the delay
// lines (DelayLine::dataRefIndex), 9 for the note table.
const std::array<const char*, veltroNumDataRefs> veltroDataRefNames = {
    "DefaultSinus",
    "delaytilde_01_del_bufferobj",
    "delaytilde_02_del_bufferobj",
    "delaytilde_03_del_bufferobj",
    "delaytilde_04_del_bufferobj",
    "delaytilde_05_del_bufferobj",
    "delaytilde_06_del_bufferobj",
    "delaytilde_07_del_bufferobj",
    "delaytilde_08_del_bufferobj",
    "DefaultMtofLookupTable256",
};

const std::array<const char*, 4> veltroSubpatcherIds = { "p_obj-1475", "patcher_obj-163", "patcher_obj-511",
                                                         "patcher_obj-521" };

const std::array<double, 6> messageObj1557Initial = { 0.0, 10.42, -0.12798, 0.845995, 982.466, -0.32074 };

// Twenty items, the size of the group at allParamsVariousMasterGroup (items 156 to 175), which the
// same box shows.
const std::array<double, 20> messageObj1440Initial = { 0.652, 0.364, 0.957, 0.499, 0.618, 0.388, 0.81,
                                                       0.961, 0.495, 0.401, 0.413, 0.968, 0.638, 0.244,
                                                       0.24,  0.462, 0.236, 0.024, 0.909, 0.024 };

} // namespace Runtime
