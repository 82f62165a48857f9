/*
 * Holds the compiled code for listbase's two item types, which the header declares extern.
 */
#include "runtime/List.h"

namespace Runtime
{

void reportListIndexOutOfRange()
{
    PlatformInterface* platform = platformInterface;
    // exchange returns the old flag, so of several racing threads one prints.
    if (!platform->outOfRangeReported.exchange (true))
        platform->printErrorMessage ("list index out of range");
}

void reportListTooLarge()
{
    platformInterface->raiseError (1, "list too large");
}

void pushIndexItem (listbase<uint64_t>& list, uint64_t value)
{
    list.push (value);
}

template class listbase<double>;
template class listbase<uint64_t>;

} // namespace Runtime
