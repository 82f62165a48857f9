// Start-up and note-on envelope triggers: the trigger units that restart curve ramps from
// their stored lists, the list packs that rebuild those lists, the envelope packs, the
// buttons that fire them, and the note-on sequence. Audio thread (start-up: the installing
// thread), inside one event's dispatch.

#include "patch/VeltroPatch.h"

#include <algorithm>

namespace Runtime
{

// Reads the list as triples of target, time and curve and multiplies the times alone. With factor
// 0.5, [1, 10, 0, 0, 20, 2] becomes [1, 5, 0, 0, 10, 2].
void scaleSegmentTimes (const listbase<double>& list, double factor, listbase<double>& scaled)
{
    // The loop below writes straight into the storage and sets the length last, so the room must
    // be checked first. Other lists are built with push.
    if (list.length % 3 == 0 && scaled.capacity >= list.length && &list != &scaled)
    {
        // Whole triples into a list with room (the reserved working lists): written in place.
        for (uint64_t k = 0; k < list.length; k += 3)
        {
            scaled.items[k] = list.items[k];
            scaled.items[k + 1] = list.items[k + 1] * factor;
            scaled.items[k + 2] = list.items[k + 2];
        }
        scaled.length = list.length;
        return;
    }
    scaled.length = 0;
    for (uint64_t k = 0; k < list.length; k += 3)
    {
        scaled.push (list[k]);
        scaled.push (list[k + 1] * factor);
        scaled.push (list[k + 2]);
    }
}

// Returns a fresh list; the triggers here use the form above with a leased list, whose storage is
// reused.
listbase<double> scaleSegmentTimes (listbase<double> list, double factor)
{
    listbase<double> scaled;
    scaleSegmentTimes (list, factor, scaled);
    return scaled;
}

// Room reserved ahead lets the leases take the direct-write paths instead of growing lists during
// a note.
void ScratchLists::reserve()
{
    for (auto& list : lists)
        list.reserve (reservedItems, false);
}

// Leases work as a stack: inUse is the index of the next free list, and when all depth lists are
// taken the lease falls back on its own. They must end in the reverse order of their creation,
// which block scope gives.
ScratchLists::Lease::Lease (ScratchLists& scratchLists)
    : owner (scratchLists)
    , list (owner.inUse < depth ? &owner.lists[owner.inUse] : &own)
{
    // Counted for the fallback list too, so the destructor can decrement without knowing which
    // list was used.
    ++owner.inUse;
    list->length = 0;
}

ScratchLists::Lease::~Lease()
{
    --owner.inUse;
}

// The scaled copy goes to the setter and storedList stays unscaled, so repeated triggers don't
// multiply the factor in twice. The list is valid only until this function returns.
void VeltroPatch::runCurveTrigger (CurveTrigger& trigger, SegmentSetter setter)
{
    ScratchLists::Lease scaled (scratchLists);
    scaleSegmentTimes (trigger.storedList, trigger.timeFactor, *scaled);
    (this->*setter) (*scaled);
}

// One stored list drives two ramps, each with its own time factor.
void VeltroPatch::curveramp_12_14_trigger()
{
    CurveTrigger& trigger = trigger_curveramp_12_14;
    {
        // The inner block ends this lease before the next begins, so the pair needs one working
        // list at a time.
        ScratchLists::Lease scaled (scratchLists);
        scaleSegmentTimes (trigger.storedList, trigger.timeFactor, *scaled);
        curveramp_12_segments_set (*scaled);
    }
    ScratchLists::Lease scaled (scratchLists);
    scaleSegmentTimes (trigger.storedList, trigger.secondTimeFactor, *scaled);
    curveramp_14_segments_set (*scaled);
}

// Puts value in front as the first target; the other inputs are those last set by the parameter
// groups or defaults. Changes to them stay unheard until this rebuilds storedList. inputCount must
// not exceed the size of packInputs.
void VeltroPatch::runListPack (CurveTrigger& trigger, double value, size_t inputCount)
{
    trigger.packInputs[0] = value;
    // Rebuilt in place: the stored list keeps its storage from one note to the next.
    trigger.storedList.length = 0;
    for (size_t k = 0; k < inputCount; ++k)
        trigger.storedList.push (trigger.packInputs[k]);
}

void VeltroPatch::curveramp_03_list_pack (double value)
{
    runListPack (trigger_curveramp_03, value, 6);
    message_obj_1557_set_list (trigger_curveramp_03.storedList);
}

// Sends the inputs as they are, with no time factor and no stored list: building and starting the
// envelope are one step.
void VeltroPatch::runEnvelopePack (EnvelopePack& pack, SegmentSetter setter)
{
    ScratchLists::Lease built (scratchLists);
    if (built->capacity >= pack.inputs.size())
    {
        std::copy (pack.inputs.begin(), pack.inputs.end(), built->items);
        built->length = pack.inputs.size();
    }
    else
    {
        for (double input : pack.inputs)
            built->push (input);
    }
    (this->*setter) (*built);
}

// The value replaces the first input and stays there; the remaining inputs keep their last
// settings.
void VeltroPatch::curveramp_04_envelope_pack (double value)
{
    curveramp_04_pack.inputs[0] = value;
    runEnvelopePack (curveramp_04_pack, &VeltroPatch::curveramp_04_segments_set);
}

void VeltroPatch::curveramp_05_envelope_pack (double value)
{
    curveramp_05_pack.inputs[0] = value;
    runEnvelopePack (curveramp_05_pack, &VeltroPatch::curveramp_05_segments_set);
}

void VeltroPatch::curveramp_09_envelope_pack (double value)
{
    curveramp_09_pack.inputs[0] = value;
    runEnvelopePack (curveramp_09_pack, &VeltroPatch::curveramp_09_segments_set);
}

// ---- buttons ----

namespace
{
// Hashed once, at compile time: the tag of a button's report and the buttons' ids.
constexpr TagHash bangoutTag = tagHash ("bangout");
constexpr TagHash button851Id = tagHash ("button_obj-851");
constexpr TagHash button289Id = tagHash ("button_obj-289");
constexpr TagHash button1027Id = tagHash ("button_obj-1027");
constexpr TagHash button1192Id = tagHash ("button_obj-1192");
constexpr TagHash button684Id = tagHash ("button_obj-684");
} // namespace

// Without an engine the report is skipped, and the button's action still follows.
void VeltroPatch::reportBang (TagHash id)
{
    if (EngineInterface* engineInterface = getEngine())
        engineInterface->sendBangMessage (bangoutTag, id, currentTime);
}

// Writes one sample at the event's offset, so the reset falls on the event's own position in the
// block. A negative or NaN value writes nothing.
void VeltroPatch::writePhaseReset (Phasor& phasor, double value)
{
    // The dispatch keeps the offset inside the block; the bounds check keeps the write inside
    // the buffer whatever the offset.
    if (value >= 0.0 && phasor.resetBuffer != nullptr && sampleOffset >= 0 && sampleOffset < maxBlockSize)
        phasor.resetBuffer[sampleOffset] = value;
}

void VeltroPatch::button_obj_851_bang()
{
    reportBang (button851Id);
    // Both values come from the NoiseGenerator group, items 53 and 52, and default to 0.0.
    writePhaseReset (phasor_02, phaseReset_phasor_02);
    writePhaseReset (phasor_01, phaseReset_phasor_01);
}

void VeltroPatch::button_obj_289_bang()
{
    reportBang (button289Id);
    curveramp_02_envelope_pack();
}

// Passes the stored noteOnValue as the envelope's first target, so a bang repeats the setting last
// made.
void VeltroPatch::button_obj_1027_bang()
{
    reportBang (button1027Id);
    curveramp_05_envelope_pack (curveramp_05_pack.noteOnValue);
}

void VeltroPatch::button_obj_1192_bang()
{
    reportBang (button1192Id);
    curveramp_04_envelope_pack (curveramp_04_pack.noteOnValue);
}

void VeltroPatch::button_obj_684_bang()
{
    reportBang (button684Id);
    curveramp_10_envelope_pack();
}

// ---- note-on ----

void VeltroPatch::note_on_trigger (double velocity)
{
    // The fraction of the velocity is cut off. The stages run before the envelopes start, so the
    // levels and factors they pass on belong to this note.
    velocity_stages_run (truncateToInt64 (velocity));
    button_obj_851_bang();
    writePhaseReset (phasor_03, phaseReset_phasor_03);
    writePhaseReset (phasor_04, phaseReset_phasor_04);
    {
        // The list [1, 0] sends the ramp to 1 in no time, undoing what the gate controller did to
        // lineramp_17. The block returns the working list before the envelopes need one.
        ScratchLists::Lease gateOpen (scratchLists);
        gateOpen->push (1.0);
        gateOpen->push (0.0);
        lineramp_17_segments_set (*gateOpen);
    }
    // All list packs run before the triggers, because a trigger plays the stored list as it finds
    // it: fired first, it would play the previous note's settings. Ramps 03 and 08 get 0.0 as
    // their first value, the others their stored noteOnValue.
    curveramp_01_list_pack (trigger_curveramp_01.noteOnValue);
    curveramp_03_list_pack (0.0);
    curveramp_06_list_pack (trigger_curveramp_06.noteOnValue);
    curveramp_07_list_pack (trigger_curveramp_07.noteOnValue);
    curveramp_08_list_pack (0.0);
    curveramp_11_list_pack (trigger_curveramp_11.noteOnValue);
    curveramp_12_14_list_pack (trigger_curveramp_12_14.noteOnValue);
    curveramp_01_trigger();
    button_obj_289_bang();
    button_obj_1027_bang();
    button_obj_1192_bang();
    curveramp_03_trigger();
    curveramp_08_trigger();
    curveramp_06_trigger();
    curveramp_07_trigger();
    // An envelope pack builds and sends its list in one call, so it needs no earlier step among
    // the packs above.
    curveramp_09_envelope_pack (curveramp_09_pack.noteOnValue);
    button_obj_684_bang();
    curveramp_11_trigger();
    curveramp_12_14_trigger();
    curveramp_13_envelope_pack();
}

} // namespace Runtime
