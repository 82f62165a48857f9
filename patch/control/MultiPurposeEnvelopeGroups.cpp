#include "patch/VeltroPatch.h"

namespace Runtime
{

void VeltroPatch::allparams_group150_receive (const listbase<double>& list)
{
    (void) list;
}

void VeltroPatch::allparams_group176_receive (const listbase<double>& list)
{
    (void) list;
}

} // namespace Runtime
