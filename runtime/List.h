#pragma once

#include "runtime/PlatformInterface.h"
#include "runtime/Types.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace Runtime
{

// Prints "list index out of range" through printErrorMessage the first time any list of the
// process is accessed past its end (test-and-set of the platform's flag).
void reportListIndexOutOfRange();

// Raised (kind 1) when an item count does not fit the platform's 64-bit byte sizes.
void reportListTooLarge();

// The runtime's growable array of numbers. Storage comes from platformInterface and grows in
// steps of 8 items: a needed count n gets capacity (n & ~7) + 8, always larger than n.
// Storage is never shrunk. Reads and writes past the end never touch memory outside the list.
// One thread uses a list at a time.
template <typename T>
class listbase
{
public:
    static constexpr uint64_t capacityFor (uint64_t needed) { return (needed & ~uint64_t (7)) + 8; }

    listbase() = default;

    listbase (const listbase& other)
        : length (other.length)
    {
        if (length > 0)
        {
            T* block = allocate (capacityFor (length), true);
            if (block == nullptr)
            {
                length = 0;
                return;
            }
            items = block;
            capacity = capacityFor (length);
        }
        for (uint64_t i = 0; i < length; ++i)
            items[i] = other.items[i];
    }

    // Moves take the storage over; the source is left empty without storage.
    listbase (listbase&& other) noexcept
        : length (other.length)
        , items (other.items)
        , capacity (other.capacity)
        , outOfRangeSlot (other.outOfRangeSlot)
    {
        other.length = 0;
        other.items = nullptr;
        other.capacity = 0;
    }

    // Reuses the storage when it is large enough, so per-event copies do not allocate.
    listbase& operator= (const listbase& other)
    {
        if (this == &other)
            return *this;
        if (capacity < other.length)
        {
            const uint64_t newCapacity = capacityFor (other.length);
            T* block = allocate (newCapacity, true);
            if (block == nullptr)
                return *this;
            // The old items are about to be overwritten: free without copying.
            if (items != nullptr)
                platformInterface->free (items);
            items = block;
            capacity = newCapacity;
        }
        length = other.length;
        // One copy call for plain items (a per-event list copy is a few dozen numbers).
        if (length > 0)
            std::copy (other.items, other.items + length, items);
        return *this;
    }

    listbase& operator= (listbase&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (items != nullptr)
            platformInterface->free (items);
        length = other.length;
        items = other.items;
        capacity = other.capacity;
        other.length = 0;
        other.items = nullptr;
        other.capacity = 0;
        return *this;
    }

    ~listbase()
    {
        if (items != nullptr)
        {
            platformInterface->free (items);
            items = nullptr;
        }
    }

    void push (T value)
    {
        if (length + 1 > capacity)
        {
            const uint64_t newCapacity = capacityFor (length + 1);
            T* block = allocate (newCapacity, true);
            if (block == nullptr)
                return; // the platform could not allocate and did not throw: the value is dropped
            if (items != nullptr)
            {
                platformInterface->memcpy (block, items, length * sizeof (T));
                platformInterface->free (items);
            }
            items = block;
            capacity = newCapacity;
        }
        items[length] = value;
        ++length;
    }

    // Makes room for n items; keeps the old items only when keepContents. The caller sets length.
    void reserve (uint64_t n, bool keepContents) { grow (n, keepContents, true); }

    // The same for a caller that can do without the room: when the platform has no memory,
    // this raises nothing, leaves the list as it was and returns false.
    bool reserveIfPossible (uint64_t n, bool keepContents) { return grow (n, keepContents, false); }

    // Read by value; past the end: 0 and the once-only message.
    T operator[] (uint64_t index) const
    {
        if (index < length)
            return items[index];
        reportListIndexOutOfRange();
        return T (0);
    }

    // Reference for writing; past the end: the once-only message and a reference to the spare
    // slot, cleared to 0, so that the write is lost and the next such access reads 0 again.
    T& itemRef (uint64_t index)
    {
        if (index < length)
            return items[index];
        reportListIndexOutOfRange();
        outOfRangeSlot = T (0);
        return outOfRangeSlot;
    }

    // Removes the first min(n, length) items and returns them as a new list (no storage when
    // nothing is taken). This list keeps its storage and capacity.
    listbase takeFront (uint64_t n)
    {
        const uint64_t taken = n < length ? n : length;
        listbase front;
        if (taken > 0)
        {
            front.reserve (taken, false);
            if (front.items == nullptr)
                return front;
            platformInterface->memcpy (front.items, items, taken * sizeof (T));
            front.length = taken;
            const uint64_t remaining = length - taken;
            if (remaining > 0)
                platformInterface->memmove (items, items + taken, remaining * sizeof (T));
            length = remaining;
        }
        return front;
    }

    uint64_t length = 0;
    T* items = nullptr;
    uint64_t capacity = 0;
    T outOfRangeSlot = T (0);

private:
    // Storage for count items from the platform, or null after a reported failure. count is
    // always a capacityFor result, which is at least 8 unless (n & ~7) + 8 wrapped past 2^64
    // for a needed count of 2^64 - 8 or more: that wrapped 0 must not become a zero-sized
    // block that the caller then fills with n items.
    static T* allocate (uint64_t count, bool raiseWhenOut)
    {
        if (count == 0 || count > UINT64_MAX / sizeof (T))
        {
            reportListTooLarge();
            return nullptr;
        }
        return static_cast<T*> (raiseWhenOut ? platformMalloc (count * sizeof (T))
                                             : platformInterface->malloc (count * sizeof (T)));
    }

    bool grow (uint64_t n, bool keepContents, bool raiseWhenOut)
    {
        if (capacity >= n)
            return true;
        const uint64_t newCapacity = capacityFor (n);
        T* block = allocate (newCapacity, raiseWhenOut);
        if (block == nullptr)
            return false;
        if (items != nullptr)
        {
            if (keepContents)
                platformInterface->memcpy (block, items, length * sizeof (T));
            platformInterface->free (items);
        }
        items = block;
        capacity = newCapacity;
        return true;
    }
};

// A list on the heap. std::default_delete runs ~listbase, which frees the items through the
// platform, and then deletes the list object with the ordinary heap.
using UniqueListPtr = std::unique_ptr<listbase<double>>;

// A list shared between an event's copies and its receivers; the last owner frees it.
using SharedListPtr = std::shared_ptr<listbase<double>>;

// The patch's index list of parameters: listbase::push with the same capacity rule.
void pushIndexItem (listbase<uint64_t>& list, uint64_t value);

// h = c + h * 65599 (mod 2^32) over the bytes of text, each taken as a signed 8-bit value and
// widened with its sign. The empty text gives start. A constant text hashes at compile time
// where the result initialises a constexpr constant, as the patch's fixed message tags do.
constexpr uint32_t tagHash (const char* text, uint32_t start = 0)
{
    uint32_t h = start;
    if (text == nullptr)
        return h;
    for (const char* p = text; *p != 0; ++p)
    {
        const auto c = static_cast<uint32_t> (static_cast<int32_t> (static_cast<int8_t> (*p)));
        h = c + h * 65599u;
    }
    return h;
}

extern template class listbase<double>;
extern template class listbase<uint64_t>;

} // namespace Runtime
