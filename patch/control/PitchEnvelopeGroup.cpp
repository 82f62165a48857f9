#include "patch/VeltroPatch.h"

namespace Runtime
{

void VeltroPatch::allparams_group141_receive (const listbase<double>& list)
{
    (void) list;
}

} // namespace Runtime
