/*
 * Provides the numeric, memory and list groundwork for the patch. Sample buffers are aligned
 * blocks that remember the platform's address just before their first item, so only freeSignal may
 * release them, and growth builds the new block before giving up the old one. The list builders
 * pass through makeListOf, apart from the scope set-up list, which is allowed to fail quietly. The
 * sort moves a companion list in step with its keys.
 */
#include "patch/PatchHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace Runtime
{

double roundHalfAwayFromZero (double x)
{
    if (x >= 0.0)
    {
        // Rounds up, then steps back when that went more than half too far: 2.3 goes to 3, is 0.7
        // over and becomes 2, while 2.5 is exactly 0.5 over and stays 3.
        const double c = std::ceil (x);
        return c - x > 0.5 ? c - 1.0 : c;
    }
    // x < 0 or NaN (NaN fails every comparison and stays NaN)
    const double c = std::ceil (-x);
    // The same on the magnitude, since c + x equals c - (-x); -2.5 becomes 3 and then -3.
    const double r = c + x > 0.5 ? c - 1.0 : c;
    return -r;
}

int64_t sampleOffsetInBlock (TimeMs time, TimeMs blockStart, double sampleRate, int64_t blockSize)
{
    const double fromStart = time - blockStart;
    // An event at the block's start (the common case): every rate and block size give 0 (a
    // rate that is not finite gives NaN, which is 0 too).
    if (fromStart == 0.0)
        return 0;
    // Milliseconds to samples: 2.5 ms at 44100 Hz is 110.25, which rounds to 110. In a block of 64
    // that clamps to 63, and an event before the block's start goes to 0.
    const double d = fromStart * sampleRate * 0.001;
    int64_t offset = truncateToInt64 (roundHalfAwayFromZero (d));
    // The upper clamp comes first: with block size 0 it gives -1, which the lower one makes 0.
    if (offset >= blockSize)
        offset = blockSize - 1;
    if (offset < 0)
        offset = 0;
    return offset;
}

int64_t nextPowerOfTwo (int64_t n)
{
    // Subtracting 1 first lets a power of two map to itself. The shifts then copy the highest set
    // bit into every lower place: 1000 becomes 999, then 1023, and returns 1024. n must not exceed
    // 2^62, or the result does not fit.
    int64_t v = n - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    v |= v >> 32;
    return v + 1;
}

namespace
{
// Sample buffers start on a cache line of their own: a block's loops then read and write them
// in whole lines, never a 32-byte access split across two. The address that the platform gave
// sits just before the buffer's first item.
constexpr uintptr_t signalAlignment = 64;

void* allocationOf (double* buffer)
{
    void* raw;
    // Only valid for a buffer made by resizeSignal, which stored the address there.
    std::memcpy (&raw, reinterpret_cast<const char*> (buffer) - sizeof raw, sizeof raw);
    return raw;
}
} // namespace

bool resizeSignal (double*& buffer, uint64_t oldSize, uint64_t newSize)
{
    if (buffer != nullptr && newSize <= oldSize)
        return true;
    // Keeps the byte count in the next call from wrapping round to a small number.
    if (newSize > (std::numeric_limits<uint64_t>::max() - 2 * signalAlignment) / sizeof (double))
        return false;
    void* const raw = platformInterface->malloc (newSize * sizeof (double) + 2 * signalAlignment);
    if (raw == nullptr)
        return false;
    // Room for the stored address is left first, then the start is rounded up to a multiple of 64:
    // raw 0x1010 gives 0x1018 and then 0x1040, with the address at 0x1038. This uses at most 8 +
    // 63 extra bytes, within the 128 requested.
    const auto start = reinterpret_cast<uintptr_t> (raw) + sizeof (void*);
    auto* const resized = reinterpret_cast<double*> ((start + signalAlignment - 1) & ~(signalAlignment - 1));
    std::memcpy (reinterpret_cast<char*> (resized) - sizeof raw, &raw, sizeof raw);
    // The old size counts for nothing when there is no old buffer.
    const uint64_t kept = buffer != nullptr ? std::min (oldSize, newSize) : 0;
    if (kept > 0)
        std::memcpy (resized, buffer, kept * sizeof (double));
    fillSignalFrom (resized, newSize, 0.0, kept);
    // The old block goes only after its items are copied; the failure returns above leave it
    // untouched.
    freeSignal (buffer);
    buffer = resized;
    return true;
}

bool resizeSignals (double** buffers, double** grown, size_t count, uint64_t oldSize, uint64_t newSize)
{
    for (size_t i = 0; i < count; ++i)
    {
        // An entry equal to its original marks a buffer that was not replaced; both the rollback
        // and the final loop rely on this.
        grown[i] = buffers[i];
        if (buffers[i] != nullptr && newSize <= oldSize)
            continue;
        double* fresh = nullptr;
        // Starting from null with size 0 gives a separate zeroed block, so the original survives a
        // later failure. Old and new blocks therefore exist side by side until all have succeeded.
        if (!resizeSignal (fresh, 0, newSize))
        {
            for (size_t j = 0; j < i; ++j)
                if (grown[j] != buffers[j])
                    freeSignal (grown[j]);
            return false;
        }
        if (buffers[i] != nullptr)
            std::memcpy (fresh, buffers[i], std::min (oldSize, newSize) * sizeof (double));
        grown[i] = fresh;
    }
    // Nothing is allocated from here on, so the exchange cannot stop halfway.
    for (size_t i = 0; i < count; ++i)
        if (grown[i] != buffers[i])
        {
            freeSignal (buffers[i]);
            buffers[i] = grown[i];
        }
    return true;
}

void freeSignal (double*& buffer)
{
    if (buffer != nullptr)
        platformInterface->free (allocationOf (buffer));
    // Nulling the caller's pointer makes a second call do nothing.
    buffer = nullptr;
}

void fillSignalFrom (double* buffer, uint64_t size, double value, uint64_t start)
{
    for (uint64_t i = start; i < size; ++i)
        buffer[i] = value;
}

listbase<double> makeListOf (const double* values, uint64_t count)
{
    listbase<double> list;
    list.reserve (count, false);
    // Without storage the list is returned with its length still unset; the length is assigned
    // only once the items are written.
    if (list.items == nullptr && count > 0)
        return list;
    for (uint64_t i = 0; i < count; ++i)
        list.items[i] = values[i];
    list.length = count;
    return list;
}

listbase<double> makeList6 (int32_t a, int32_t b, const void*, int32_t c, int32_t d, int32_t e)
{
    // The pointer argument is ignored and its place holds 0, so 1, 2, pointer, 3, 4, 5 gives [1,
    // 2, 0, 3, 4, 5].
    const double values[] = { double (a), double (b), 0.0, double (c), double (d), double (e) };
    return makeListOf (values, 6);
}

listbase<double> makeList6d (double a, double b, double c, double d, double e, double f)
{
    const double values[] = { a, b, c, d, e, f };
    return makeListOf (values, 6);
}

listbase<double> makeList4i (int32_t a, int32_t b, int32_t c, int32_t d)
{
    const double values[] = { double (a), double (b), double (c), double (d) };
    return makeListOf (values, 4);
}

listbase<double> makeList3i (int32_t a, int32_t b, int32_t c)
{
    const double values[] = { double (a), double (b), double (c) };
    return makeListOf (values, 3);
}

listbase<double> makeList3 (double a, double b, double c)
{
    const double values[] = { a, b, c };
    return makeListOf (values, 3);
}

listbase<double> makeList2 (double a, double b)
{
    const double values[] = { a, b };
    return makeListOf (values, 2);
}

listbase<double> makeZeroList9()
{
    const double values[9] = {};
    return makeListOf (values, 9);
}

listbase<double> makeZeroList8()
{
    const double values[8] = {};
    return makeListOf (values, 8);
}

listbase<double> makeZeroList5()
{
    const double values[5] = {};
    return makeListOf (values, 5);
}

listbase<double> makeZeroList2()
{
    const double values[2] = {};
    return makeListOf (values, 2);
}

listbase<double> makeMinusOneList()
{
    const double values[] = { -1.0 };
    return makeListOf (values, 1);
}

listbase<double> makeScopeSetupList (double sampleRate, int64_t mode)
{
    const double values[] = { 1.0, 1.0, sampleRate, 0.0, 1.0, 0.0, 0.0, 128.0, double (mode) };
    listbase<double> list;
    if (!list.reserveIfPossible (9, false))
        return list;
    std::copy (std::begin (values), std::end (values), list.items);
    list.length = 9;
    return list;
}

listbase<double> makeDefaultScaleList()
{
    // One count and twelve pairs make 25 items. Step 7 fills items 13 and 14 with 700 and 0, and
    // step 11 ends at item 22, just before the octave pair.
    double values[25];
    values[0] = 12.0;
    for (int step = 1; step <= 11; ++step)
    {
        values[2 * step - 1] = 100.0 * step; // cents
        values[2 * step] = 0.0;
    }
    values[23] = 2.0; // the octave as the ratio 2/1
    values[24] = 1.0;
    return makeListOf (values, 25);
}

SizeRequest makeSizeRequest (double requested, uint64_t powerOfTwoSize)
{
    SizeRequest request;
    // Callers pass max(2, floor(sample rate)). The conversion is only defined inside the range
    // of uint64: a NaN or negative request asks for nothing, a larger one saturates.
    if (!(requested >= 0.0))
        request.requestedSize = 0;
    else if (requested >= 18446744073709551616.0) // 2^64
        request.requestedSize = UINT64_MAX;
    else
        request.requestedSize = static_cast<uint64_t> (requested);
    // Taken as given; the caller must have worked it out to suit the requested size.
    request.powerOfTwoSize = powerOfTwoSize;
    request.reserved = 0;
    return request;
}

void listSwap (listbase<uint64_t>& list, uint64_t i, uint64_t j)
{
    const uint64_t a = list[i];
    const uint64_t b = list[j];
    list.itemRef (i) = b;
    list.itemRef (j) = a;
}

int64_t listPartition (listbase<uint64_t>& keys, listbase<uint64_t>& companions, int64_t low, int64_t high)
{
    // The last item is the pivot. Keys are compared as doubles, so large ones that differ only
    // beyond 53 bits of precision count as equal.
    const double pivot = double (keys[uint64_t (high)]);
    // i marks the end of the part not above the pivot and starts at -1 when low is 0, hence the
    // signed indexes. Keys [5, 2, 8, 4] have pivot 4: 2 moves to the front, then the pivot is
    // swapped into place, giving [2, 4, 8, 5] and the result 1.
    int64_t i = low - 1;
    for (int64_t j = low; j < high; ++j)
    {
        if (pivot >= double (keys[uint64_t (j)]))
        {
            ++i;
            listSwap (keys, uint64_t (i), uint64_t (j));
            listSwap (companions, uint64_t (i), uint64_t (j));
        }
    }
    listSwap (keys, uint64_t (i + 1), uint64_t (high));
    listSwap (companions, uint64_t (i + 1), uint64_t (high));
    return i + 1;
}

void listQuickSort (listbase<uint64_t>& keys, listbase<uint64_t>& companions, int64_t low, int64_t high)
{
    // Recursion on the lower part, a loop on the upper part.
    while (low < high)
    {
        // Item p is now in its final place and belongs to neither remaining part. A range of one
        // item or none ends the loop, so high may be -1 for an empty list.
        const int64_t p = listPartition (keys, companions, low, high);
        listQuickSort (keys, companions, low, p - 1);
        low = p + 1;
    }
}

namespace
{
char* copyText (const char* text)
{
    // One more byte for the terminating zero. Without memory the result is null, so a data
    // reference can end up with a null name or tag.
    auto* copy = static_cast<char*> (platformMalloc (platformInterface->strlen (text) + 1));
    if (copy != nullptr)
        platformInterface->strcpy (copy, text);
    return copy;
}
} // namespace

DataRef* makeDataRef (DataRef* ref, const char* name)
{
    *ref = DataRef();
    ref->name = copyText (name);
    ref->internal = true;
    ref->tag = copyText ("buffer");
    return ref;
}

} // namespace Runtime
