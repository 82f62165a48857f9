// The flange envelope groups: each item's result becomes one input of the note-on list pack of
// curve ramp 03, 08 or 11; the envelopes take the new lists only when the next note-on fires
// the packs.

#include "patch/VeltroPatch.h"
#include "patch/control/GroupOperators.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage flangeEnvelopeStages[] = {
    { 72, { 0.0, 1.0, -0.79, 0.79, 1.0 } }, { 71, { 0.0, 1.0, 66.0, 1888.0, 1.0 } },
    { 70, { 0.0, 1.0, 0.56, 1.0, 1.0 } },   { 69, { 0.0, 1.0, -0.79, 0.79, 1.0 } },
    { 77, { 0.0, 1.0, -0.79, 0.79, 1.0 } }, { 76, { 0.0, 1.0, 66.0, 1200.0, 2.0 } },
    { 75, { 0.0, 1.0, 1.0, 1.0, 1.0 } },    { 74, { 0.0, 1.0, -0.79, 0.79, 1.0 } },
    { 83, { 0.0, 1.0, -0.79, 0.7, 1.0 } },  { 82, { 0.0, 1.0, 166.0, 700.0, 1.0 } },
    { 81, { 0.0, 1.0, 0.0, 1.0, 0.88 } },   { 80, { 0.0, 1.0, -0.829, 0.73, 1.0 } },
    { 79, { 0.0, 1.0, 1.0, 14.0, 1.0 } },   { 78, { 0.0, 1.0, 0.0, 1.0, 3.0 } },
};

using ControlOps::clip;

} // namespace

// Gives the three groups a defined state before a list or a mod-wheel factor arrives. Both parts
// of the two multiplies start at 0, so until a factor is written, items 70 and 76 send 0 into
// their pack inputs, whatever their stages return.
void VeltroPatch::flangeEnvelopes_assignDefaults()
{
    auto& g = flangeEnvelopes;
    assignItemStageParameters (g.stages, flangeEnvelopeStages, FlangeEnvelopeGroups::firstItem);
    for (Multiply* m : { &g.item70ModWheelA, &g.item76ModWheelB })
        *m = { 0.0, 0.0 };
    // Inputs 1 to 5 of the three list packs: the first segment takes 10 ms with curve 1, the
    // second falls to 0 in 20 ms with curve 2. Input 0 comes with the firing (curve ramp 11's is
    // the stored note-on value).
    for (CurveTrigger* trigger : { &trigger_curveramp_03, &trigger_curveramp_08, &trigger_curveramp_11 })
    {
        trigger->packInputs[1] = 10.0;
        trigger->packInputs[2] = 1.0;
        trigger->packInputs[3] = 0.0;
        trigger->packInputs[4] = 20.0;
        trigger->packInputs[5] = 2.0;
    }
    // Only this pack takes its first target from a list item (78). With input 3 also 0, both of
    // its targets stay 0 until a list changes them.
    trigger_curveramp_11.noteOnValue = 0.0;
}

// Each item of this group lands in the pack input numbered item minus 67, so 68 goes to input 1
// and 72 to input 5. Input 0 is left alone because it comes with the firing. No two items share an
// input, so the order of handling does not affect the result.
void VeltroPatch::allparams_group068_receive (const listbase<double>& list)
{
    auto& g = flangeEnvelopes;
    auto& pack = trigger_curveramp_03.packInputs;
    forItemsFromLast<FlangeEnvelopeGroups::numItemsA> (list,
                                                       [&] (auto index)
                                                       {
                                                           // The index arrives as a type that carries its
                                                           // value, which is what lets k be a compile-time
                                                           // constant.
                                                           constexpr size_t k = decltype (index)::value;
                                                           const double x = list.items[k];
                                                           const size_t item = FlangeEnvelopeGroups::firstItemA + k;
                                                           // The stages array is shared by the three groups and
                                                           // indexed from item 68, so the lookup goes through
                                                           // the item number rather than k. The two agree only
                                                           // in this group, which starts at 68.
                                                           ListScale& stage =
                                                               g.stages[item - FlangeEnvelopeGroups::firstItem];
                                                           switch (item)
                                                           {
                                                               case 72:
                                                                   // The limits are wider than the stage's own -0.79 to
                                                                   // 0.79, so the clip can only act on an item outside
                                                                   // 0 to 1.
                                                                   pack[5] = clip (stage.receiveValue (x), -0.83, 0.83);
                                                                   break;
                                                               case 71:
                                                                   pack[4] = stage.receiveValue (x);
                                                                   break;
                                                               case 70:
                                                                   // The stage result is kept in the multiply before
                                                                   // the product is taken, so that group068_modWheelA
                                                                   // can work out input 3 again without a new list. An
                                                                   // item of 1 gives 1.0, and a factor of 0.5 then
                                                                   // sends 0.5.
                                                                   g.item70ModWheelA.value = stage.receiveValue (x);
                                                                   pack[3] = g.item70ModWheelA.product();
                                                                   break;
                                                               case 69:
                                                                   pack[2] = clip (stage.receiveValue (x), -0.83, 0.83);
                                                                   break;
                                                               case 68:
                                                                   // Item 68 is scaled here instead of by a stage: 0 to
                                                                   // 1 becomes 2 to 22 ms for the first segment.
                                                                   pack[1] = x * 20.0 + 2.0;
                                                                   break;
                                                               default:
                                                                   break;
                                                           }
                                                       });
}

// Built like group 068, with input number item minus 72. The difference is what the mod wheel
// scales: here the time of the second segment (input 4), there its target (input 3).
void VeltroPatch::allparams_group073_receive (const listbase<double>& list)
{
    auto& g = flangeEnvelopes;
    auto& pack = trigger_curveramp_08.packInputs;
    forItemsFromLast<FlangeEnvelopeGroups::numItemsB> (list,
                                                       [&] (auto index)
                                                       {
                                                           constexpr size_t k = decltype (index)::value;
                                                           const double x = list.items[k];
                                                           const size_t item = FlangeEnvelopeGroups::firstItemB + k;
                                                           // Here k and the stage index differ by 5: item 75
                                                           // has k = 2 but uses stage 7.
                                                           ListScale& stage =
                                                               g.stages[item - FlangeEnvelopeGroups::firstItem];
                                                           switch (item)
                                                           {
                                                               case 77:
                                                                   pack[5] = clip (stage.receiveValue (x), -0.83, 0.83);
                                                                   break;
                                                               case 76:
                                                                   // The unscaled time stays in the multiply for
                                                                   // group073_modWheelB. The product is not clipped, so
                                                                   // the stage's lower end of 66 ms is no floor for the
                                                                   // pack: an item of 1 gives 1200 ms, which a factor
                                                                   // of 0.05 turns into 60 ms.
                                                                   g.item76ModWheelB.value = stage.receiveValue (x);
                                                                   pack[4] = g.item76ModWheelB.product();
                                                                   break;
                                                               case 75:
                                                                   // Both output ends are 1: every finite item gives 1.
                                                                   pack[3] = clip (stage.receiveValue (x), 0.0, 1.0);
                                                                   break;
                                                               case 74:
                                                                   pack[2] = clip (stage.receiveValue (x), -0.83, 0.83);
                                                                   break;
                                                               case 73:
                                                                   // No stage here either: 0 to 1 becomes 2 to 10 ms, a
                                                                   // shorter range than item 68 has.
                                                                   pack[1] = x * 8.0 + 2.0;
                                                                   break;
                                                               default:
                                                                   break;
                                                           }
                                                       });
}

// Items 79 to 83 give pack inputs 1 to 5, item 78 the note-on value of input 0; "number_obj-410"
// shows item 81's result too.
void VeltroPatch::allparams_group078_receive (const listbase<double>& list)
{
    auto& g = flangeEnvelopes;
    auto& trigger = trigger_curveramp_11;
    // The stage pointer starts at index 10, and the six stages from there are the last in the
    // array. The empty braces stand where the FM amount groups pass their multiplies, as no item
    // of this group has a factor.
    receiveIntoNoteOnPack<FlangeEnvelopeGroups::numItemsMix> (
        list, &g.stages[FlangeEnvelopeGroups::firstItemMix - FlangeEnvelopeGroups::firstItem], {}, trigger.packInputs,
        trigger.noteOnValue);
    // Gives 3, which serves both as the position in the list and as the pack input, since item 78
    // + k goes to input k.
    constexpr size_t shownItem = 81 - FlangeEnvelopeGroups::firstItemMix;
    // A list of three items or fewer does not contain item 81, so the displayed number is then
    // left as it was.
    if (list.length > shownItem)
        number_obj_410_value_set (trigger.packInputs[shownItem]);
}

// Stores the new factor first, then sends the product with the last result of item 70, so a wheel
// move reaches the pack without a new list. Before the first such item the stored result is 0 and
// input 3 stays 0.
void VeltroPatch::group068_modWheelA (double w3)
{
    auto& g = flangeEnvelopes;
    g.item70ModWheelA.factor = w3;
    trigger_curveramp_03.packInputs[3] = g.item70ModWheelA.product();
}

// The counterpart for item 76, writing the second time of curve ramp 08. The stored result is 0
// until that item arrives, so a call before then puts 0 in input 4 in place of the default 20 ms.
void VeltroPatch::group073_modWheelB (double w4)
{
    auto& g = flangeEnvelopes;
    g.item76ModWheelB.factor = w4;
    trigger_curveramp_08.packInputs[4] = g.item76ModWheelB.product();
}

} // namespace Runtime
