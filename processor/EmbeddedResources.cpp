#include "processor/EmbeddedResources.h"

#include <BinaryData.h>

#include <cstring>

// JUCE's binary-data generator writes the lookup by hash (h = h * 31 + byte over the
// identifier's bytes as signed chars, wrapping at 32 bits, then a switch). A text that is no
// resource identifier can still share a hash with one, so a hit is confirmed against the
// generator's list of identifiers before it is returned.
const char* findEmbeddedResource (const char* identifier, int& size)
{
    size = 0;

    if (identifier == nullptr || *identifier == 0)
        return nullptr;

    int found = 0;
    const char* data = BinaryData::getNamedResource (identifier, found);

    if (data == nullptr)
        return nullptr;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (std::strcmp (BinaryData::namedResourceList[i], identifier) == 0)
        {
            size = found;
            return data;
        }
    }

    return nullptr;
}
