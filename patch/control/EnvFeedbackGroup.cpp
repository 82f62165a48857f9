// The EnvFeedback group: four [target, time ms, curve] segments of the feedback envelopes.
// Items 17 to 23 go into the inputs of the note-on pack; item 16 is the first target, which the
// note-on passes to input 0 when it fires the pack. Nothing sounds until the next note-on.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage envFeedbackStages[] = {
    { 23, { 0.0, 1.0, -0.77, 0.68, 1.0 } },  // fourth curve
    { 22, { 0.0, 1.0, 143.0, 600.0, 1.4 } }, // fourth time, ms
    { 21, { 0.0, 1.0, -0.77, 0.77, 1.0 } },  // third curve
    { 20, { 0.0, 1.0, 68.0, 400.0, 1.5 } },  // third time, ms
    { 19, { 0.0, 1.0, 0.4, 0.98, 1.0 } },    // third target
    { 18, { 0.0, 1.0, -0.7, 0.7, 1.0 } },    // second curve
    { 17, { 0.0, 1.0, 22.0, 115.0, 1.4 } },  // second time, ms
};

// Pack input written by each group item 1 to 7 (input 9, the fourth target, stays 0).
constexpr size_t packInputOf[EnvFeedbackGroup::numItems] = { 0, 4, 5, 6, 7, 8, 10, 11 };

// The pack before the first list: input 0 comes with the firing; inputs 1, 2, 3 and 9 never
// change.
constexpr std::array<double, 12> packStart{ 0.0, 2.0, 1.0, 1.1, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
} // namespace

void VeltroPatch::group016_assignDefaults()
{
    assignItemStageParameters (group016.stages, envFeedbackStages, EnvFeedbackGroup::firstItem);
    trigger_curveramp_12_14.packInputs = packStart;
    trigger_curveramp_12_14.noteOnValue = 0.0;
}

void VeltroPatch::allparams_group016_receive (const listbase<double>& list)
{
    CurveTrigger& pack = trigger_curveramp_12_14;
    forItemsFromLast<EnvFeedbackGroup::numItems> (list,
                                                  [&] (auto index)
                                                  {
                                                      constexpr size_t k = decltype (index)::value;
                                                      const double x = list.items[k];
                                                      if (k == 0)
                                                          pack.noteOnValue = x;
                                                      else
                                                          pack.packInputs[packInputOf[k]] =
                                                              group016.stages[k].receiveValue (x);
                                                  });
}

} // namespace Runtime
