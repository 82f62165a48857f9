/*
 * Supplies default behaviour by forwarding to the virtual operations that a concrete patcher
 * implements, so overriding one of those also changes the defaults built on it.
 */
#include "runtime/Interfaces.h"

namespace Runtime
{

double ParameterInterface::getNormalizedParameterValue (ParamIndex index)
{
    return convertToNormalizedParameterValue (index, getParameterValue (index));
}

// If the conversion maps 0 to 1 onto 0 to 200, 0.25 is stored as 50.
void ParameterInterface::setNormalizedParameterValue (ParamIndex index, double normalizedValue, TimeMs time)
{
    setParameterValue (index, convertFromNormalizedParameterValue (index, normalizedValue), time);
}

double ParameterInterface::constrainParameterValue (ParamIndex, double value)
{
    return value;
}

// Requires an object created with new; the pointer is dead afterwards.
void PatcherInterfaceImpl::destroy()
{
    delete this;
}

void PatcherInterfaceImpl::getState (PatcherStateInterface&) {}

void PatcherInterfaceImpl::initializeFromState (PatcherStateInterface&)
{
    initialize();
}

double PatcherInterfaceImpl::getParameterValueWithContext (void*, ParamIndex index)
{
    return getParameterValue (index);
}

void PatcherInterfaceImpl::setParameterValueWithContext (void*, ParamIndex index, double value, TimeMs time)
{
    setParameterValue (index, value, time);
}

} // namespace Runtime
