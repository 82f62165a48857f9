#pragma once

// Free functions shared by the patch and its subpatchers: rounding, sample-buffer handling,
// fixed list literals, delay buffer requests, the two-list sort of the start-up reports and
// the data-reference constructor.

#include "runtime/DataRef.h"
#include "runtime/List.h"
#include "runtime/Types.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace Runtime
{

// The bit pattern of a double: for comparisons where a NaN or -0.0 is the same value only when
// its bits agree, and for tests on the exponent.
inline uint64_t bitsOfDouble (double x)
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// Halves go away from zero (2.5 -> 3, -2.5 -> -3), everything else to the nearest whole
// number; NaN stays NaN.
double roundHalfAwayFromZero (double x);

// Truncation toward zero into int64 that is defined for every input: NaN gives the most
// negative value (what the unguarded conversion gives on x86-64, so every caller's lower clamp
// turns it into 0), and values beyond the range saturate. Inline: the signal kernels call it
// per sample.
inline int64_t truncateToInt64 (double x)
{
    // 2^63 is exactly representable; anything at or beyond it does not fit. NaN fails both.
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0)
        return static_cast<int64_t> (x);
    return x >= 9223372036854775808.0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The sample offset in a block of an event at `time`, for a block starting at engine time
// `blockStart`: round half away from zero of (time - blockStart) x sampleRate / 1000, clamped
// to block size - 1 and then to 0. NaN in any input gives 0.
int64_t sampleOffsetInBlock (TimeMs time, TimeMs blockStart, double sampleRate, int64_t blockSize);

// The smallest power of two that is at least n; 1 for 1, 0 for 0.
int64_t nextPowerOfTwo (int64_t n);

// Grows a sample buffer to newSize doubles through platformInterface (a null buffer is
// allocated afresh), keeping its first oldSize items and zeroing the rest; a buffer of oldSize
// or more is kept as it is. Its first item starts on a 64-byte boundary. When the memory cannot
// be had, the buffer is left as it was and false returned.
bool resizeSignal (double*& buffer, uint64_t oldSize, uint64_t newSize);

// resizeSignal for count buffers, all of them or none: when the memory for one cannot be had,
// those grown by this call are given back, every buffer is left as it was and false returned
// (a host that asked for more than the machine has needs what remains). grown is scratch room
// for count pointers.
bool resizeSignals (double** buffers, double** grown, size_t count, uint64_t oldSize, uint64_t newSize);

// Frees a buffer of resizeSignal and nulls the pointer.
void freeSignal (double*& buffer);

// Sets items start .. size - 1 to value; nothing when start >= size.
void fillSignalFrom (double* buffer, uint64_t size, double value, uint64_t start);

// List literals; each returns a fresh list with storage from platformInterface.
listbase<double> makeList6 (int32_t a, int32_t b, const void* unused, int32_t c, int32_t d, int32_t e);
listbase<double> makeList6d (double a, double b, double c, double d, double e, double f);
listbase<double> makeList4i (int32_t a, int32_t b, int32_t c, int32_t d);
listbase<double> makeList3i (int32_t a, int32_t b, int32_t c);
listbase<double> makeList3 (double a, double b, double c);
listbase<double> makeList2 (double a, double b);
listbase<double> makeZeroList9();
listbase<double> makeZeroList8();
listbase<double> makeZeroList5();
listbase<double> makeZeroList2();
listbase<double> makeMinusOneList();
// [1, 1, sampleRate, 0, 1, 0, 0, 128, mode]: the "setup" list of a scope monitor; empty when
// the platform has no memory for it (a prepare, which makes it, can do without).
listbase<double> makeScopeSetupList (double sampleRate, int64_t mode);
// The default tuning: 12 steps of (100 .. 1100 cents, kind 0) and the octave ratio (2, 1).
listbase<double> makeDefaultScaleList();
// A list of the given items (count of them).
listbase<double> makeListOf (const double* values, uint64_t count);

// A delay line's buffer request: the requested size in samples, its power-of-two size, 0.
struct SizeRequest
{
    uint64_t requestedSize = 0;
    uint64_t powerOfTwoSize = 0;
    uint64_t reserved = 0;
};

SizeRequest makeSizeRequest (double requested, uint64_t powerOfTwoSize);

// Sorts keys[low .. high] (compared as doubles) and applies every swap to companions too;
// items equal to the pivot go to its left, so equal keys keep their order.
void listQuickSort (listbase<uint64_t>& keys, listbase<uint64_t>& companions, int64_t low, int64_t high);
int64_t listPartition (listbase<uint64_t>& keys, listbase<uint64_t>& companions, int64_t low, int64_t high);
void listSwap (listbase<uint64_t>& list, uint64_t i, uint64_t j);

// Makes ref an empty internal data reference named `name`, with type tag "buffer" and no
// file; both texts are copies from the platform allocator. Returns ref.
DataRef* makeDataRef (DataRef* ref, const char* name);

} // namespace Runtime
