#include "patch/VeltroPatch.h"

namespace Runtime
{

void VeltroPatch::allparams_group068_receive (const listbase<double>& list)
{
    (void) list;
}

void VeltroPatch::allparams_group073_receive (const listbase<double>& list)
{
    (void) list;
}

void VeltroPatch::allparams_group078_receive (const listbase<double>& list)
{
    (void) list;
}

} // namespace Runtime
