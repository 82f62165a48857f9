#include "patch/VeltroPatch.h"

namespace Runtime
{

void VeltroPatch::allparams_group084_receive (const listbase<double>& list)
{
    (void) list;
}

void VeltroPatch::allparams_group092_receive (const listbase<double>& list)
{
    (void) list;
}

void VeltroPatch::allparams_group100_receive (const listbase<double>& list)
{
    (void) list;
}

} // namespace Runtime
