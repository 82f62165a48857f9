#include "patch/VeltroPatch.h"

namespace Runtime
{

void VeltroPatch::allparams_group108_receive (const listbase<double>& list)
{
    (void) list;
}

void VeltroPatch::allparams_group117_receive (const listbase<double>& list)
{
    (void) list;
}

} // namespace Runtime
