/*
 * Manages the memory behind named data blocks and attaches views of doubles to them. A caller sets
 * requestedSizeInBytes, and allocate turns that into owned memory, after which a view must refresh
 * to see the new pointer and size. Ownership travels with moves, so a block and its texts are
 * freed once, through the platform interface.
 */
#include "runtime/DataRef.h"

namespace Runtime
{

// The new reference's fresh flag starts false; an assigned one keeps its own.
DataRef::DataRef (DataRef&& other) noexcept
{
    takeFrom (other);
}

DataRef& DataRef::operator= (DataRef&& other) noexcept
{
    // Moving onto itself must stop here, since freeOwned would release the very memory and texts
    // about to be taken over.
    if (this == &other)
        return *this;

    // What this reference held would otherwise leak.
    freeOwned();
    takeFrom (other);
    return *this;
}

void DataRef::takeFrom (DataRef& other) noexcept
{
    name = other.name;
    file = other.file;
    tag = other.tag;
    sizeInBytes = other.sizeInBytes;
    requestedSizeInBytes = other.requestedSizeInBytes;
    data = other.data;
    updated = other.updated;
    ownsData = other.ownsData;
    internal = other.internal;
    index = other.index;
    type = other.type;

    // Both objects hold the same pointers at this point; clearing them here keeps the other's
    // destructor from freeing them again.
    other.name = nullptr;
    other.file = nullptr;
    other.tag = nullptr;
    other.sizeInBytes = 0;
    other.requestedSizeInBytes = 0;
    other.data = nullptr;
    other.ownsData = false;
    other.index = -1;
}

DataRef::~DataRef()
{
    freeOwned();
}

void DataRef::freeOwned()
{
    PlatformInterface* platform = platformInterface;
    if (ownsData && data != nullptr)
    {
        platform->free (data);
        data = nullptr;
    }
    ownsData = false;
    for (char** text : { &name, &file, &tag })
    {
        if (*text != nullptr)
        {
            platform->free (*text);
            *text = nullptr;
        }
    }
}

void DataRef::allocateIfNeeded()
{
    allocate (true);
}

bool DataRef::allocateIfPossible()
{
    return allocate (false);
}

bool DataRef::allocate (bool raiseWhenOut)
{
    if (requestedSizeInBytes == 0)
        return true;

    // Owned memory is never shrunk: with 800 bytes held and 400 requested, the block stays and
    // only the size drops to 400. A later request for 800 then allocates anew and carries over
    // just 400 bytes.
    if (sizeInBytes >= requestedSizeInBytes && ownsData)
    {
        sizeInBytes = requestedSizeInBytes;
        return true;
    }

    void* block =
        raiseWhenOut ? platformCalloc (requestedSizeInBytes, 1) : platformInterface->calloc (requestedSizeInBytes, 1);
    if (block == nullptr)
        return false; // the old memory stays as it was (reported, when raiseWhenOut)

    if (ownsData && data != nullptr)
    {
        // Here sizeInBytes < requestedSizeInBytes: the old bytes all fit.
        platformInterface->memcpy (block, data, sizeInBytes);
        platformInterface->free (data);
        fresh = false;
    }
    else
    {
        // No memory, or borrowed memory, which is neither copied nor freed.
        fresh = true;
    }
    data = block;
    sizeInBytes = requestedSizeInBytes;
    ownsData = true;
    return true;
}

bool dataSizeInBytes (uint64_t count, uint64_t channels, uint64_t itemSize, uint64_t& bytes)
{
    const uint64_t items = count * channels;
    // Dividing back exposes a wrapped product: 2^63 x 2 wraps to 0, and 0 / 2 is not 2^63.
    if ((channels != 0 && items / channels != count) || (itemSize != 0 && items > UINT64_MAX / itemSize))
    {
        platformInterface->raiseError (1, "data reference too large");
        return false;
    }
    bytes = items * itemSize;
    return true;
}

Float64Buffer::Float64Buffer (DataRef& reference)
    : InterleavedAudioBuffer (reference)
{
    // The base constructor counted single doubles; this replaces size with the number of frames.
    reattach();
}

void Float64Buffer::reattach()
{
    if (ref->type.kind == DataType::untyped)
    {
        ref->type.kind = DataType::float64Buffer;
        ref->type.channels = 0;
        ref->type.sampleRate = 44100.0;
    }
    // With no channels requested, allocateIfNeeded does nothing until requestSize asks again.
    requestedChannels = 0;
    refresh();
}

} // namespace Runtime
