// The VariousMaster group (items 156 to 175): glide crossfades of the three pitch paths, the
// bounds of the output-section mapping, frequency factors, crossfade ends held by event signals,
// triangle peak positions and the output range of the mod-wheel stage MW3.

#include "patch/VeltroPatch.h"
#include "patch/control/ItemStageTable.h"

namespace Runtime
{

namespace
{
// inLow, inHigh, outLow, outHigh, power
constexpr ItemStage variousMasterStages[] = {
    { 175, { 0.0, 1.0, 0.6, 1.3, 1.0 } },      // outHigh of stage MW3
    { 174, { 0.0, 1.0, 0.2, 0.6, 1.0 } },      // outLow of stage MW3
    { 173, { 0.0, 1.0, -8.0, 28.0, 1.33 } },   // eventsig_27
    { 172, { 0.0, 1.0, -10.0, 39.0, 1.55 } },  // eventsig_26
    { 171, { 0.0, 1.0, 0.1, 0.8, 1.0 } },      // lineramp_23
    { 170, { 0.0, 1.0, 0.1, 0.8, 1.0 } },      // lineramp_20
    { 169, { 0.0, 1.0, 30.0, 7000.0, 3.0 } },  // eventsig_21
    { 168, { 0.0, 1.0, 40.0, 12000.0, 3.0 } }, // eventsig_20
    { 167, { 0.0, 1.0, 0.2, 1.66, 1.0 } },     // lineramp_29
    { 166, { 0.0, 1.0, 0.3, 1.56, 1.0 } },     // lineramp_22
    { 165, { 0.0, 1.0, 0.125, 16.0, 2.2 } },   // factor of the mtof_03 path
    { 164, { 0.0, 1.0, -8.0, 28.0, 1.33 } },   // eventsig_30
    { 163, { 0.0, 1.0, -10.0, 39.0, 1.55 } },  // eventsig_28
    { 162, { 0.0, 1.0, -10.0, 60.0, 1.0 } },   // second factor of the mtof_01 path
    { 161, { 0.0, 1.0, -10.0, 60.0, 1.0 } },   // first factor of the mtof_01 path
    { 158, { 1.0, 0.0, -0.7, 78.0, 1.25 } },   // lineramp_43
    { 156, { 0.0, 1.0, -0.9, 0.6, 1.2 } },     // lineramp_42
};

using ControlOps::clip;

double squared (double c)
{
    return c * c;
}
} // namespace

void VeltroPatch::group156_assignDefaults()
{
    // The stages of the items without one are never run; they keep the ListScale defaults.
    assignItemStageParameters (group156.stages, variousMasterStages, VariousMasterGroup::firstItem);
}

void VeltroPatch::allparams_group156_receive (const listbase<double>& list)
{
    forItemsFromLast<VariousMasterGroup::numItems> (
        list,
        [&] (auto index)
        {
            constexpr size_t k = decltype (index)::value;
            const double x = list.items[k];
            ListScale& stage = group156.stages[k];
            switch (VariousMasterGroup::firstItem + k)
            {
                case 175:
                    stageMW3.outHigh = stage.receiveValue (x);
                    break;
                case 174:
                    stageMW3.outLow = stage.receiveValue (x);
                    break;
                case 173:
                    eventsig_27_set (clip (stage.receiveValue (x), 2.0, 24.0) * 0.00891);
                    break;
                case 172:
                    eventsig_26_set (clip (stage.receiveValue (x), 1.0, 44.0) * 0.001);
                    break;
                case 171:
                    jumpTo (&VeltroPatch::lineramp_23, stage.receiveValue (x));
                    break;
                case 170:
                    jumpTo (&VeltroPatch::lineramp_20, stage.receiveValue (x));
                    break;
                case 169:
                    eventsig_21_set (clip (stage.receiveValue (x), 20.0, 14000.0));
                    break;
                case 168:
                    eventsig_20_set (clip (stage.receiveValue (x), 20.0, 14000.0));
                    break;
                case 167:
                    jumpTo (&VeltroPatch::lineramp_29, clip (stage.receiveValue (x), 0.5, 1.0));
                    break;
                case 166:
                    jumpTo (&VeltroPatch::lineramp_22, clip (stage.receiveValue (x), 0.5, 1.0));
                    break;
                case 165:
                    scalar_20 = clip (stage.receiveValue (x), 0.1, 16.0);
                    break;
                case 164:
                    eventsig_30_set (clip (stage.receiveValue (x), 2.0, 24.0));
                    break;
                case 163:
                    eventsig_28_set (clip (stage.receiveValue (x), 1.0, 44.0));
                    break;
                case 162:
                    scalar_18 = clip (stage.receiveValue (x), 1.0, 60.0);
                    break;
                case 161:
                    scalar_17 = clip (stage.receiveValue (x), 2.0, 68.0);
                    break;
                case 160:
                    scalar_11 = x * 0.8; // the mapping's upper bound
                    break;
                case 159:
                    scalar_10 = x; // the mapping's lower bound
                    break;
                case 158:
                    jumpTo (&VeltroPatch::lineramp_43, squared (clip (stage.receiveValue (x), 0.05, 0.6)));
                    break;
                case 157:
                    jumpTo (&VeltroPatch::lineramp_41, squared (clip (x - 0.5, 0.05, 1.0)));
                    break;
                default:
                    jumpTo (&VeltroPatch::lineramp_42, squared (clip (stage.receiveValue (x), 0.0, 0.6)));
                    break;
            }
        });
}

} // namespace Runtime
