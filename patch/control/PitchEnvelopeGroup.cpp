// The pitch envelope group (items 141 to 149): the three segments of curveramp_04, stored for the
// next note-on (the third target is always 0), and the envelope's depth in semitones, at once.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
struct PitchEnvelopeItem
{
    StageParameters parameters;
    size_t packInput; // input of curveramp_04's pack; 0 is the note-on value
};

// By group item k (allParams item 141 + k); item 149 (the depth) has no pack input.
constexpr std::array<PitchEnvelopeItem, PitchEnvelopeGroup::numItems> pitchEnvelopeItems = { {
    { { 0.0, 1.0, 0.9, 1.0, 1.0 }, 0 },    // 141: first target (note-on value)
    { { 0.0, 1.0, 0.2, 4.0, 2.0 }, 1 },    // 142: first time, ms
    { { 0.0, 1.0, -0.66, 0.66, 1.0 }, 2 }, // 143: first curve
    { { 0.0, 1.0, 0.1, 0.7, 1.9 }, 3 },    // 144: second target
    { { 0.0, 1.0, 4.0, 44.0, 1.8 }, 4 },   // 145: second time, ms
    { { 0.0, 1.0, -0.66, 0.66, 1.0 }, 5 }, // 146: second curve
    { { 0.0, 1.0, 4.0, 75.0, 1.5 }, 7 },   // 147: third time, ms
    { { 0.0, 1.0, -0.66, 0.66, 1.0 }, 8 }, // 148: third curve
    { { 0.0, 1.0, -12.0, 24.0, 1.0 }, 0 }, // 149: depth, semitones (eventsig_33)
} };

constexpr size_t depthItem = 8;
} // namespace

void VeltroPatch::group141_assignDefaults()
{
    assignStageParameters (group141.stages, pitchEnvelopeItems);
    // Rise to 1 in 1 ms, to 0.5 in 11 ms with curve -0.5, to 0 in 100 ms with curve -0.2; input 6
    // (the third target) is never written.
    curveramp_04_pack.inputs = { 1.0, 1.0, 0.0, 0.5, 11.0, -0.5, 0.0, 100.0, -0.2 };
    curveramp_04_pack.noteOnValue = 0.0;
}

void VeltroPatch::allparams_group141_receive (const listbase<double>& list)
{
    for (size_t k = itemCount (list, PitchEnvelopeGroup::numItems); k-- > 0;)
    {
        const double y = group141.stages[k].receiveValue (list.items[k]);
        if (k == depthItem)
        {
            // The old depth up to the event's sample, the new one from there.
            eventsig_33_fill();
            eventsig_33.holdValue = y;
        }
        else if (k == 0)
        {
            curveramp_04_pack.noteOnValue = y;
        }
        else
        {
            curveramp_04_pack.inputs[pitchEnvelopeItems[k].packInput] = y;
        }
    }
}

} // namespace Runtime
