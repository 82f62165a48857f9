// The pitch envelope group (items 141 to 149): the three segments of curveramp_04, stored for the
// next note-on (the third target is always 0), and the envelope's depth in semitones, at once.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage pitchEnvelopeStages[] = {
    { 149, { 0.0, 1.0, -12.0, 24.0, 1.0 } }, // depth, semitones (eventsig_33)
    { 148, { 0.0, 1.0, -0.66, 0.66, 1.0 } }, // third curve
    { 147, { 0.0, 1.0, 4.0, 75.0, 1.5 } },   // third time, ms
    { 146, { 0.0, 1.0, -0.66, 0.66, 1.0 } }, // second curve
    { 145, { 0.0, 1.0, 4.0, 44.0, 1.8 } },   // second time, ms
    { 144, { 0.0, 1.0, 0.1, 0.7, 1.9 } },    // second target
    { 143, { 0.0, 1.0, -0.66, 0.66, 1.0 } }, // first curve
    { 142, { 0.0, 1.0, 0.2, 4.0, 2.0 } },    // first time, ms
    { 141, { 0.0, 1.0, 0.9, 1.0, 1.0 } },    // first target (note-on value)
};

// The input of curveramp_04's pack that group items 1 to 7 write (input 6, the third target, is
// never written).
constexpr size_t packInputOf[] = { 0, 1, 2, 3, 4, 5, 7, 8 };
} // namespace

void VeltroPatch::group141_assignDefaults()
{
    assignItemStageParameters (group141.stages, pitchEnvelopeStages, PitchEnvelopeGroup::firstItem);
    // Rise to 1 in 1 ms, to 0.5 in 11 ms with curve -0.5, to 0 in 100 ms with curve -0.2; input 6
    // (the third target) is never written.
    curveramp_04_pack.inputs = { 1.0, 1.0, 0.0, 0.5, 11.0, -0.5, 0.0, 100.0, -0.2 };
    curveramp_04_pack.noteOnValue = 0.0;
}

void VeltroPatch::allparams_group141_receive (const listbase<double>& list)
{
    forItemsFromLast<PitchEnvelopeGroup::numItems> (list,
                                                    [&] (auto index)
                                                    {
                                                        constexpr size_t k = decltype (index)::value;
                                                        const double y =
                                                            group141.stages[k].receiveValue (list.items[k]);
                                                        switch (PitchEnvelopeGroup::firstItem + k)
                                                        {
                                                            case 149:
                                                                // The old depth up to the event's sample, the new one from there.
                                                                eventsig_33_fill();
                                                                eventsig_33.holdValue = y;
                                                                break;
                                                            case 141:
                                                                curveramp_04_pack.noteOnValue = y;
                                                                break;
                                                            default:
                                                                curveramp_04_pack.inputs[packInputOf[k]] = y;
                                                                break;
                                                        }
                                                    });
}

} // namespace Runtime
