#include "runtime/List.h"

namespace Runtime
{

void reportListIndexOutOfRange()
{
    PlatformInterface* platform = platformInterface;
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

uint32_t tagHash (const char* text, uint32_t start)
{
    uint32_t h = start;
    if (text == nullptr)
        return h;
    for (const char* p = text; *p != 0; ++p)
    {
        // The byte as a signed 8-bit value, widened with its sign, then reduced modulo 2^32.
        const auto c = static_cast<uint32_t> (static_cast<int32_t> (static_cast<int8_t> (*p)));
        h = c + h * 65599u;
    }
    return h;
}

template class listbase<double>;
template class listbase<uint64_t>;

} // namespace Runtime
