/*
 * Gives compile-time lists of pointers to the patch's members, grouped by type, so that start-up,
 * message routing and buffer handling can loop over a family instead of naming each object. A user
 * binds an entry to a patch with this->*, so the lists hold no state and serve any instance. Some
 * lists are also indexed by position, which ties their order to data reference numbers or object
 * numbers elsewhere. The template at the end uses several of them to pass the patch's sample
 * buffers, one by one, to a function chosen by the caller.
 */
#pragma once

// The patch's object instances as lists, for the operations that visit every instance of a
// family. Families whose visiting order matters are listed in that order.

#include "patch/VeltroPatch.h"

#include <array>

namespace Runtime
{
namespace VeltroPatchMembers
{

using P = VeltroPatch;

// The count is part of the type. Too many entries fail to compile, but too few compile and leave
// null member pointers at the end, which a loop would then follow. Change the count and the
// entries together, here and in the other lists.
constexpr std::array<LineRamp P::*, 43> lineRamps = {
    &P::lineramp_01, &P::lineramp_02, &P::lineramp_03, &P::lineramp_04, &P::lineramp_05, &P::lineramp_06,
    &P::lineramp_07, &P::lineramp_08, &P::lineramp_09, &P::lineramp_10, &P::lineramp_11, &P::lineramp_12,
    &P::lineramp_13, &P::lineramp_14, &P::lineramp_15, &P::lineramp_16, &P::lineramp_17, &P::lineramp_18,
    &P::lineramp_19, &P::lineramp_20, &P::lineramp_21, &P::lineramp_22, &P::lineramp_23, &P::lineramp_24,
    &P::lineramp_25, &P::lineramp_26, &P::lineramp_27, &P::lineramp_28, &P::lineramp_29, &P::lineramp_30,
    &P::lineramp_31, &P::lineramp_32, &P::lineramp_33, &P::lineramp_34, &P::lineramp_35, &P::lineramp_36,
    &P::lineramp_37, &P::lineramp_38, &P::lineramp_39, &P::lineramp_40, &P::lineramp_41, &P::lineramp_42,
    &P::lineramp_43,
};

constexpr std::array<CurveRamp P::*, 14> curveRamps = {
    &P::curveramp_01, &P::curveramp_02, &P::curveramp_03, &P::curveramp_04, &P::curveramp_05,
    &P::curveramp_06, &P::curveramp_07, &P::curveramp_08, &P::curveramp_09, &P::curveramp_10,
    &P::curveramp_11, &P::curveramp_12, &P::curveramp_13, &P::curveramp_14,
};

// Ramps 12 and 14 share one trigger unit, so seven units serve eight ramps. The other six ramps
// use the EnvelopePack members that assignCoreControlDefaults clears.
constexpr std::array<CurveTrigger P::*, 7> curveTriggers = {
    &P::trigger_curveramp_01, &P::trigger_curveramp_03, &P::trigger_curveramp_06,    &P::trigger_curveramp_07,
    &P::trigger_curveramp_08, &P::trigger_curveramp_11, &P::trigger_curveramp_12_14,
};

// The order matters: initializeObjects reaches eventsig_21 to eventsig_30 as positions 20 to 29,
// so the entry at position i has to be number i + 1.
constexpr std::array<EventSignal P::*, 33> eventSignals = {
    &P::eventsig_01, &P::eventsig_02, &P::eventsig_03, &P::eventsig_04, &P::eventsig_05, &P::eventsig_06,
    &P::eventsig_07, &P::eventsig_08, &P::eventsig_09, &P::eventsig_10, &P::eventsig_11, &P::eventsig_12,
    &P::eventsig_13, &P::eventsig_14, &P::eventsig_15, &P::eventsig_16, &P::eventsig_17, &P::eventsig_18,
    &P::eventsig_19, &P::eventsig_20, &P::eventsig_21, &P::eventsig_22, &P::eventsig_23, &P::eventsig_24,
    &P::eventsig_25, &P::eventsig_26, &P::eventsig_27, &P::eventsig_28, &P::eventsig_29, &P::eventsig_30,
    &P::eventsig_31, &P::eventsig_32, &P::eventsig_33,
};

constexpr std::array<OnePole P::*, 33> onePoles = {
    &P::onepole_01, &P::onepole_02, &P::onepole_03, &P::onepole_04, &P::onepole_05, &P::onepole_06, &P::onepole_07,
    &P::onepole_08, &P::onepole_09, &P::onepole_10, &P::onepole_11, &P::onepole_12, &P::onepole_13, &P::onepole_14,
    &P::onepole_15, &P::onepole_16, &P::onepole_17, &P::onepole_18, &P::onepole_19, &P::onepole_20, &P::onepole_21,
    &P::onepole_22, &P::onepole_23, &P::onepole_24, &P::onepole_25, &P::onepole_26, &P::onepole_27, &P::onepole_28,
    &P::onepole_29, &P::onepole_30, &P::onepole_31, &P::onepole_32, &P::onepole_33,
};

constexpr std::array<Smoother P::*, 8> smoothers = {
    &P::smoother_01, &P::smoother_02, &P::smoother_03, &P::smoother_04,
    &P::smoother_05, &P::smoother_06, &P::smoother_07, &P::smoother_08,
};

constexpr std::array<Resonator P::*, 2> resonators = { &P::resonator_01, &P::resonator_02 };

// Position i goes with data reference i + 1, both in rebuildViews and in allocateDataRefs:
// delaytilde_01 uses reference 1 and delaytilde_08 reference 8. Reordering the entries would
// attach lines to one another's storage.
constexpr std::array<DelayLine P::*, 8> delayLines = {
    &P::delaytilde_01, &P::delaytilde_02, &P::delaytilde_03, &P::delaytilde_04,
    &P::delaytilde_05, &P::delaytilde_06, &P::delaytilde_07, &P::delaytilde_08,
};

// Positions in delayLines in the order in which the step list runs the lines; their set-ups
// (and so the engine's data-reference notices) follow it.
constexpr std::array<size_t, 8> delaySetUpOrder = { 3, 6, 0, 2, 1, 5, 4, 7 };

// The buffer request of each delay line, in the order of delayLines.
constexpr std::array<SizeRequest (P::*)(), 8> delayBufferRequests = {
    &P::delaytilde_01_dspsetup, &P::delaytilde_02_dspsetup, &P::delaytilde_03_dspsetup, &P::delaytilde_04_dspsetup,
    &P::delaytilde_05_dspsetup, &P::delaytilde_06_dspsetup, &P::delaytilde_07_dspsetup, &P::delaytilde_08_dspsetup,
};

// Each number box with its value input, for the "valin" message.
struct NumberBoxInput
{
    // Used to find the target: processNumberMessage compares this box's idHash with the object id
    // of the message.
    NumberBox P::*box;
    // Called in place of writing to the box directly, so that the value also reaches whatever the
    // box drives.
    void (P::*valueSet) (double);
};

// The outer braces are for std::array and the inner pair for the plain array inside it, needed
// because the entries are braced themselves. All setters have the same type, so the compiler
// cannot notice a box paired with another box's setter.
constexpr std::array<NumberBoxInput, 14> numberBoxInputs = { {
    { &P::number_obj_129, &P::number_obj_129_value_set },
    { &P::number_obj_168, &P::number_obj_168_value_set },
    { &P::number_obj_257, &P::number_obj_257_value_set },
    { &P::number_obj_273, &P::number_obj_273_value_set },
    { &P::number_obj_342, &P::number_obj_342_value_set },
    { &P::number_obj_343, &P::number_obj_343_value_set },
    { &P::number_obj_345, &P::number_obj_345_value_set },
    { &P::number_obj_347, &P::number_obj_347_value_set },
    { &P::number_obj_348, &P::number_obj_348_value_set },
    { &P::number_obj_349, &P::number_obj_349_value_set },
    { &P::number_obj_407, &P::number_obj_407_value_set },
    { &P::number_obj_408, &P::number_obj_408_value_set },
    { &P::number_obj_409, &P::number_obj_409_value_set },
    { &P::number_obj_410, &P::number_obj_410_value_set },
} };

// Both oscillators read the one cosine table in data reference 0, though each has its own view of
// it.
constexpr std::array<SineOsc P::*, 2> sineOscillators = { &P::sineosc_01, &P::sineosc_02 };

constexpr std::array<Phasor P::*, 4> phasors = { &P::phasor_01, &P::phasor_02, &P::phasor_03, &P::phasor_04 };

// The three converters share the note table in data reference 9, each through its own view.
constexpr std::array<Mtof P::*, 3> mtofs = { &P::mtof_01, &P::mtof_02, &P::mtof_03 };

constexpr std::array<Limiter P::*, 2> limiters = { &P::limiter_01, &P::limiter_02 };

constexpr std::array<HighPass P::*, 2> highPasses = { &P::highpass_01, &P::highpass_02 };

// Visited by forEachSampleBuffer for their buffers; assignDefaults does not loop over this family.
constexpr std::array<SignalBufferObject P::*, 7> signalBufferObjects = {
    &P::sigbuffer_01, &P::sigbuffer_02, &P::sigbuffer_03, &P::sigbuffer_04,
    &P::sigbuffer_05, &P::sigbuffer_06, &P::sigbuffer_07,
};

// Listed by object number, which is not the order of their set-up: initializeObjects begins with
// numbertilde_obj_388. The message handlers search by idHash, so order plays no part there.
constexpr std::array<NumberDisplay P::*, 9> numberDisplays = {
    &P::numbertilde_obj_24,  &P::numbertilde_obj_25,  &P::numbertilde_obj_136,
    &P::numbertilde_obj_167, &P::numbertilde_obj_285, &P::numbertilde_obj_371,
    &P::numbertilde_obj_384, &P::numbertilde_obj_388, &P::numbertilde_obj_1089,
};

// In the order in which their set-ups send "setup".
constexpr std::array<Scope P::*, 22> scopesInSetUpOrder = {
    &P::scopetilde_obj_37,   &P::scopetilde_obj_105,  &P::scopetilde_obj_244,  &P::scopetilde_obj_1205,
    &P::scopetilde_obj_1040, &P::scopetilde_obj_1926, &P::scopetilde_obj_94,   &P::scopetilde_obj_734,
    &P::scopetilde_obj_1090, &P::scopetilde_obj_832,  &P::scopetilde_obj_777,  &P::scopetilde_obj_255,
    &P::scopetilde_obj_313,  &P::scopetilde_obj_375,  &P::scopetilde_obj_1325, &P::scopetilde_obj_312,
    &P::scopetilde_obj_256,  &P::scopetilde_obj_133,  &P::scopetilde_obj_173,  &P::scopetilde_obj_311,
    &P::scopetilde_obj_310,  &P::scopetilde_obj_287,
};

// In outport order: "hfRms", "lfRms", "feedbackA", "feedbackB".
constexpr std::array<Snapshot P::*, 4> snapshots = { &P::snapshot_01, &P::snapshot_02, &P::snapshot_03,
                                                     &P::snapshot_04 };

// The same fourteen boxes as numberBoxInputs. "format" messages search this list and "valin"
// messages the other, so a new box has to go into both or it answers only one of them.
constexpr std::array<NumberBox P::*, 14> numberBoxes = {
    &P::number_obj_129, &P::number_obj_168, &P::number_obj_257, &P::number_obj_273, &P::number_obj_342,
    &P::number_obj_343, &P::number_obj_345, &P::number_obj_347, &P::number_obj_348, &P::number_obj_349,
    &P::number_obj_407, &P::number_obj_408, &P::number_obj_409, &P::number_obj_410,
};

} // namespace VeltroPatchMembers
} // namespace Runtime

namespace Runtime
{

// Defined in the header because it is a template: each source file that calls it with its own
// function needs the body. The function receives the pointers themselves by reference, not copies,
// so it can replace a buffer as well as read it.
template <typename Function>
void VeltroPatch::forEachSampleBuffer (Function&& function)
{
    for (double*& buffer : signalBuffers)
        function (buffer);
    // Besides signalBuffers, the three member lists give 4, 7 and 33 buffers and the single ones
    // below add 4, so 48 more are visited.
    for (auto member : VeltroPatchMembers::phasors)
        function ((this->*member).resetBuffer);
    for (auto member : VeltroPatchMembers::signalBufferObjects)
        function ((this->*member).buffer);
    for (auto member : VeltroPatchMembers::eventSignals)
        function ((this->*member).buffer);
    // These four belong to no family and have to be named one by one. A new loose buffer must be
    // added here, or callers of this method will pass it over.
    function (tempoBuffer);
    function (stateBuffer);
    function (zeroInputBuffer);
    function (scratchOutputBuffer);
}

} // namespace Runtime
