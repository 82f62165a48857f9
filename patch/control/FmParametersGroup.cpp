#include "patch/VeltroPatch.h"

namespace Runtime
{

void VeltroPatch::allparams_group126_receive (const listbase<double>& list)
{
    (void) list;
}

} // namespace Runtime
