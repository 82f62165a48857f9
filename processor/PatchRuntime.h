#pragma once

// What the processor uses of the patch runtime and the synthesiser patch.

#include "patch/VeltroPatch.h"
#include "runtime/CoreObject.h"
#include "runtime/ParameterInterfaces.h"

// A new synthesiser patch, for the runtime to own.
inline Runtime::UniquePatcherPtr makeVeltroPatch()
{
    return Runtime::UniquePatcherPtr (Runtime::createPatcher());
}
