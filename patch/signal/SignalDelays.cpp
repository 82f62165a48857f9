// Per-block kernel of the interpolating delay lines. Audio thread, inside the patch's block
// processing: no allocation, no locks; the ring lives in the line's data reference, which only
// the preparation resizes.

#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#if VELTRO_BLOCK_MATH_AVX2
    #include <immintrin.h>
#endif

namespace Runtime
{

namespace
{

// floor(p) as int32: NaN gives the lowest value (as the processor's own conversion does), and
// values beyond the range saturate, where a plain cast would be undefined.
inline int32_t floorToInt32 (double p)
{
    if (p >= -2147483648.0 && p < 2147483648.0) // false for NaN
    {
        // Truncation, one down for a negative p with a fraction: the library's floor is a call.
        const int64_t truncated = int64_t (p);
        return int32_t (double (truncated) > p ? truncated - 1 : truncated);
    }
    const int64_t wide = truncateToInt64 (std::floor (p));
    if (wide < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (wide > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return int32_t (wide);
}

// The ring as one block sees it. samples is null when the line has no usable buffer: then
// every read gives 0 and nothing is written.
struct Ring
{
    double* samples = nullptr;
    int32_t length = 0; // the view's sample count
    int64_t mask = 0;   // length - 1, sign-extended from 32 bits
    uint64_t channels = 1;
    double maximumDelay = 0.0;

    // The line at delay d samples, before this sample's write.
    double read (double d, uint64_t writePosition, uint64_t lastWritePosition) const
    {
        // At least one sample back once anything was written; 0 only before the first write.
        const double least = writePosition != lastWritePosition ? 1.0 : 0.0;
        double clamped;
        if (d > maximumDelay)
            clamped = maximumDelay;
        else
            clamped = d < least ? least : d; // a NaN delay stays NaN
        const double p = double (int64_t (length) + int64_t (writePosition)) - clamped;
        if (samples != nullptr)
            return at (p);
        const double frac = p - double (floorToInt32 (p));
        return (0.0 - 0.0) * frac + 0.0; // silence, or NaN for a NaN delay, as a read of zeros
    }

    // The line at position p of the ring (linear interpolation); samples is not null.
    double at (double p) const
    {
        const int32_t i0 = floorToInt32 (p);
        const double frac = p - double (i0);
        const double s0 = samples[uint64_t (int64_t (i0) & mask) * channels];
        const double s1 = samples[uint64_t ((int64_t (i0) + 1) & mask) * channels];
        return (s1 - s0) * frac + s0;
    }

    // A delay clamped to 1 .. maximumDelay, as read() clamps it once the line was written.
    double clampedOnceWritten (double d) const { return d > maximumDelay ? maximumDelay : (d < 1.0 ? 1.0 : d); }

    // Whether a pass of `count` samples from write position `write` at the clamped delays
    // `clamped` (and `otherClamped`) may read every sample before it writes any: a plain ring
    // (one channel, a power of two long, masked by its length - 1, no longer than 2^30, one
    // second within it) and delays that are numbers reaching back further than the pass. Then
    // no read finds a slot the pass writes, every read position is at least 0 (so its floor is
    // its truncation), and the pass gives the bits of one sample after the other.
    bool readsBeforeWrites (uint64_t write, double clamped, double otherClamped, uint64_t count) const
    {
        const double least = double (int64_t (count)) + 1.0;               // count < 2^63: signed, the same value
        return plain (write) && clamped >= least && otherClamped >= least; // false for NaN
    }

    // One channel, a power of two long, masked by its length - 1, no longer than 2^30, one second
    // within it (shaped, set once the rest is), and a write position inside it.
    bool plain (uint64_t write) const { return shaped && write < uint64_t (length); }

    void setShape()
    {
        shaped = channels == 1 && length > 0 && length <= (1 << 30) && (length & (length - 1)) == 0 &&
                 mask == int64_t (length) - 1 && maximumDelay <= double (length);
    }

    bool shaped = false;
};

// The samples of a pass of `count` that a clamped delay lets read before the pass writes (see
// readsBeforeWrites): all of them, or fewer for a delay shorter than count + 1 samples (at
// least 2; a delay below 2 or NaN leaves count to fail the check).
inline uint64_t reachOf (double clamped, uint64_t count)
{
    if (clamped >= double (int64_t (count)) + 1.0 || !(clamped >= 2.0))
        return count;
    return uint64_t (clamped) - 1;
}

// Samples per pass of the delay line's read-then-write form: its inputs wait on the stack.
constexpr uint64_t delayPass = 64;

// The line at ring position p >= 0, as Ring::at reads it, for a plain ring (readsBeforeWrites).
inline double readPlainRing (const double* samples, uint32_t mask, double p)
{
    const int32_t i0 = int32_t (p);
    const double frac = p - double (i0);
    const double s0 = samples[uint32_t (i0) & mask];
    const double s1 = samples[uint32_t (i0 + 1) & mask];
    return (s1 - s0) * frac + s0;
}

// Writes a pass's inputs into a plain ring from `write` on (up to its end, then from its start);
// returns the position after them.
inline uint64_t writePlainRing (double* samples, uint64_t length, uint64_t write, const double* inputs, uint64_t count)
{
    const uint64_t first = count < length - write ? count : length - write;
    std::copy (inputs, inputs + first, samples + write);
    if (count > first)
        std::copy (inputs + first, inputs + count, samples);
    return (write + count) & (length - 1);
}

// The pass's inputs as a ring pass (runRingPass) reads them: x itself when out is x or lies apart
// from it (each sample's input is read before its output is written), else a copy in `kept`.
inline const double* passInputs (const double* x, const double* out, uint64_t count, double* kept)
{
    const bool apart = x + count <= out || out + count <= x;
    if (apart || x == out)
        return x;
    std::copy (x, x + count, kept);
    return kept;
}

// A pass over a plain ring whose reads all reach back further than the pass (readsBeforeWrites):
// each sample reads the line at `newer` samples back or, in a crossfade, mixes the reads at
// `older` and `newer` by its remaining count (from - j) / fadeLength, as DelayLine::perform does
// sample by sample; the first sample of a pass that starts a crossfade (switchFirst) reads
// `older` alone. Then each sample's input goes into the ring.
struct RingPass
{
    double* samples;
    uint32_t mask;
    uint64_t length;
    uint64_t start;
    double older;
    double newer;
    double from;
    double fadeLength;
    bool switchFirst;
};

// One sample after the other. out may be x.
template <bool crossfade>
void runRingPass (const RingPass& pass, const double* x, double* out, uint64_t count)
{
    for (uint64_t j = 0; j < count; ++j)
    {
        const uint64_t position = (pass.start + j) & (pass.length - 1);
        const double base = double (int64_t (pass.length) + int64_t (position));
        const double input = x[j];
        double y;
        if constexpr (crossfade)
        {
            const double w = (pass.from - double (j)) / pass.fadeLength;
            const double older = readPlainRing (pass.samples, pass.mask, base - pass.older);
            const double newer = readPlainRing (pass.samples, pass.mask, base - pass.newer);
            y = j == 0 && pass.switchFirst ? older : newer * (1.0 - w) + older * w;
        }
        else
        {
            y = readPlainRing (pass.samples, pass.mask, base - pass.newer);
        }
        out[j] = y;
        pass.samples[position] = input;
    }
}

#if VELTRO_BLOCK_MATH_AVX2
// The ring's samples at i0 and i1 for four lanes, one or two plain loads per lane (gathers are
// slow on some processors), the indices taken from a store of the four.
__attribute__ ((target ("avx2"))) inline void ringSampleLanes (const double* samples, __m128i i0, __m128i i1,
                                                               __m256d& s0, __m256d& s1)
{
    alignas (16) int32_t first[4], second[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (first), i0);
    _mm_store_si128 (reinterpret_cast<__m128i*> (second), i1);
    const auto pair = [samples] (int32_t a, int32_t b)
    { return _mm_loadh_pd (_mm_load_sd (samples + a), samples + b); };
    s0 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (pair (first[0], first[1])), pair (first[2], first[3]), 1);
    s1 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (pair (second[0], second[1])), pair (second[2], second[3]), 1);
}

// readPlainRing at four positions p >= 0. The positions of a pass step by one, so the four
// lanes' slots run on (i0 of the lanes is k, k + 1, k + 2, k + 3) and, but for a group at the
// ring's end, k + 4 is no further than its last slot: then s0 and s1 are the two loads of four
// from k and k + 1; else each lane loads its own two slots. Both fetch the same slots.
__attribute__ ((target ("avx2"))) inline __m256d readRingAvx2 (const double* samples, __m128i masks, __m256d p)
{
    const __m128i whole = _mm256_cvttpd_epi32 (p); // p >= 0: truncation is the floor
    const __m256d frac = _mm256_sub_pd (p, _mm256_cvtepi32_pd (whole));
    const __m128i i0 = _mm_and_si128 (whole, masks);
    const int32_t k = _mm_cvtsi128_si32 (i0);
    const __m128i runOn = _mm_add_epi32 (_mm_set1_epi32 (k), _mm_setr_epi32 (0, 1, 2, 3));
    // Slots below the mask are below 2^31: the signed comparison holds.
    const __m128i inside = _mm_and_si128 (_mm_cmpeq_epi32 (i0, runOn), _mm_cmplt_epi32 (runOn, masks));
    __m256d s0, s1;
    if (_mm_movemask_ps (_mm_castsi128_ps (inside)) == 15)
    {
        s0 = _mm256_loadu_pd (samples + k);
        s1 = _mm256_loadu_pd (samples + k + 1);
    }
    else
    {
        const __m128i i1 = _mm_and_si128 (_mm_add_epi32 (whole, _mm_set1_epi32 (1)), masks);
        ringSampleLanes (samples, i0, i1, s0, s1);
    }
    return _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (s1, s0), frac), s0);
}

// runRingPass four samples at a time with the same operations: the four reads come before the
// four writes, which changes nothing as no read of the pass reaches a slot it writes. A last
// group of fewer than four reads whole (its extra positions lie in the ring) and keeps only the
// samples of the pass.
template <bool crossfade>
__attribute__ ((target ("avx2"))) void runRingPassAvx2 (const RingPass& pass, const double* x, double* out,
                                                        uint64_t count)
{
    // The ring position plus the length, as doubles (whole numbers below 2^31, exact): start's
    // plus j, brought back by the length once past the ring's end.
    const uint64_t length = pass.length;
    const __m256d first = _mm256_set1_pd (double (length + pass.start));
    const __m256d wrapAt = _mm256_set1_pd (double (2 * length));
    const __m256d ringLength = _mm256_set1_pd (double (length));
    const __m256d lanes = _mm256_setr_pd (0.0, 1.0, 2.0, 3.0);
    const __m256d older = _mm256_set1_pd (pass.older), newer = _mm256_set1_pd (pass.newer);
    const __m256d from = _mm256_set1_pd (pass.from), fade = _mm256_set1_pd (pass.fadeLength);
    const __m256d one = _mm256_set1_pd (1.0);
    const __m128i masks = _mm_set1_epi32 (int32_t (pass.mask));
    for (uint64_t j = 0; j < count; j += 4)
    {
        const __m256d js = _mm256_add_pd (_mm256_set1_pd (double (j)), lanes);
        const __m256d unwrapped = _mm256_add_pd (first, js);
        const __m256d wrapped = _mm256_sub_pd (unwrapped, ringLength);
        const __m256d base = _mm256_blendv_pd (unwrapped, wrapped, _mm256_cmp_pd (unwrapped, wrapAt, _CMP_GE_OQ));
        __m256d y = readRingAvx2 (pass.samples, masks, _mm256_sub_pd (base, newer));
        if constexpr (crossfade)
        {
            const __m256d w = _mm256_div_pd (_mm256_sub_pd (from, js), fade);
            const __m256d olderValue = readRingAvx2 (pass.samples, masks, _mm256_sub_pd (base, older));
            y = _mm256_add_pd (_mm256_mul_pd (y, _mm256_sub_pd (one, w)), _mm256_mul_pd (olderValue, w));
            if (j == 0 && pass.switchFirst)
                y = _mm256_blend_pd (y, olderValue, 1);
        }
        const uint64_t position = (pass.start + j) & (length - 1);
        if (j + 4 <= count)
        {
            const __m256d inputs = _mm256_loadu_pd (x + j); // before out, which may be x
            _mm256_storeu_pd (out + j, y);
            if (position + 4 <= length)
            {
                _mm256_storeu_pd (pass.samples + position, inputs);
            }
            else
            {
                double kept[4];
                _mm256_storeu_pd (kept, inputs);
                for (uint64_t k = 0; k < 4; ++k)
                    pass.samples[(position + k) & (length - 1)] = kept[k];
            }
        }
        else
        {
            for (uint64_t k = 0; k < count - j; ++k)
                pass.samples[(position + k) & (length - 1)] = x[j + k];
            const __m256d inPass = _mm256_cmp_pd (lanes, _mm256_set1_pd (double (count - j)), _CMP_LT_OQ);
            _mm256_maskstore_pd (out + j, _mm256_castpd_si256 (inPass), y);
        }
    }
}

// The reads of a pass at one delay, four lanes at a time: ring positions base - delay, as
// readRingAvx2 reads them.
struct RingLanes
{
    const double* samples;
    __m128i masks;
    __m256d delay;

    __attribute__ ((target ("avx2"))) __m256d read (__m256d base, uint64_t) const
    {
        return readRingAvx2 (samples, masks, _mm256_sub_pd (base, delay));
    }
};

// The same reads where every position of the pass (base - delay, from the ring's length on and
// below twice the length) lies in one binade: there each position is the first one plus its
// sample's index, exactly, so all share the fraction of the first, and their slots run on from
// its slot (the position less the length) without wrapping. Two loads of four and the same
// interpolation.
struct RunOnLanes
{
    const double* slots;
    __m256d frac;

    __attribute__ ((target ("avx2"))) __m256d read (__m256d, uint64_t j) const
    {
        const __m256d s0 = _mm256_loadu_pd (slots + j);
        const __m256d s1 = _mm256_loadu_pd (slots + j + 1);
        return _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (s1, s0), frac), s0);
    }
};

// Whether the reads of a pass of `count` samples at `delay` run on (RunOnLanes), the lanes past
// count of its last group of four included; if so, their slots and fraction.
__attribute__ ((target ("avx2"))) inline bool readsRunOn (const RingPass& pass, double delay, uint64_t count,
                                                          RunOnLanes& lanes)
{
    const int64_t length = int64_t (pass.length);
    const int64_t first = length + int64_t (pass.start);
    const int64_t lastLane = first + int64_t ((count + 3) & ~uint64_t (3)) - 1;
    const double p = double (first) - delay;
    // Below 2 * length - 1, the slot after each position's is inside the ring too.
    if (!(p >= double (length) && double (lastLane) - delay < double (2 * length - 1)))
        return false;
    const int32_t whole = int32_t (p);
    lanes.frac = _mm256_set1_pd (p - double (whole));
    lanes.slots = pass.samples + (int64_t (whole) - length);
    return true;
}

// runRingPassAvx2 for a pass that ends before the ring's end (nearly every one): the positions
// and remaining counts step by four from their first group (whole numbers, exact), the ring's
// slots run on, and the first sample of a pass that starts a crossfade takes its read of `older`
// alone.
template <bool crossfade, typename Newer, typename Older>
__attribute__ ((target ("avx2"))) inline void ringPassInsideLoop (const RingPass& pass, const Newer& newerLanes,
                                                                  const Older& olderLanes, const double* x, double* out,
                                                                  uint64_t count)
{
    double* const slots = pass.samples + pass.start;
    const __m256d lanes = _mm256_setr_pd (0.0, 1.0, 2.0, 3.0);
    const __m256d four = _mm256_set1_pd (4.0);
    const __m256d fade = _mm256_set1_pd (pass.fadeLength), one = _mm256_set1_pd (1.0);
    const double firstBase = double (int64_t (pass.length) + int64_t (pass.start));
    __m256d base = _mm256_add_pd (_mm256_set1_pd (firstBase), lanes);
    __m256d remainders = _mm256_sub_pd (_mm256_set1_pd (pass.from), lanes);
    for (uint64_t j = 0; j < count; j += 4)
    {
        __m256d y = newerLanes.read (base, j);
        if constexpr (crossfade)
        {
            const __m256d w = _mm256_div_pd (remainders, fade);
            const __m256d olderValue = olderLanes.read (base, j);
            y = _mm256_add_pd (_mm256_mul_pd (y, _mm256_sub_pd (one, w)), _mm256_mul_pd (olderValue, w));
            remainders = _mm256_sub_pd (remainders, four);
            if (j == 0 && pass.switchFirst)
                y = _mm256_blend_pd (y, olderValue, 1);
        }
        base = _mm256_add_pd (base, four);
        if (j + 4 <= count)
        {
            const __m256d inputs = _mm256_loadu_pd (x + j); // before out, which may be x
            _mm256_storeu_pd (out + j, y);
            _mm256_storeu_pd (slots + j, inputs);
        }
        else
        {
            for (uint64_t k = j; k < count; ++k)
                slots[k] = x[k];
            const __m256d inPass = _mm256_cmp_pd (lanes, _mm256_set1_pd (double (count - j)), _CMP_LT_OQ);
            _mm256_maskstore_pd (out + j, _mm256_castpd_si256 (inPass), y);
        }
    }
}

// ringPassInsideLoop with run-on reads where they run on.
template <bool crossfade>
__attribute__ ((target ("avx2"))) void runRingPassInsideAvx2 (const RingPass& pass, const double* x, double* out,
                                                              uint64_t count)
{
    const __m128i masks = _mm_set1_epi32 (int32_t (pass.mask));
    const RingLanes newer{ pass.samples, masks, _mm256_set1_pd (pass.newer) };
    const RingLanes older{ pass.samples, masks, _mm256_set1_pd (pass.older) };
    RunOnLanes newerOn, olderOn;
    if (readsRunOn (pass, pass.newer, count, newerOn))
    {
        if (!crossfade)
            return ringPassInsideLoop<false> (pass, newerOn, newerOn, x, out, count);
        if (readsRunOn (pass, pass.older, count, olderOn))
            return ringPassInsideLoop<crossfade> (pass, newerOn, olderOn, x, out, count);
    }
    ringPassInsideLoop<crossfade> (pass, newer, older, x, out, count);
}
#endif

// runRingPass on the fastest path.
template <bool crossfade>
void ringPass (const RingPass& pass, const double* x, double* out, uint64_t count)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (BlockMath::fastestPath() == BlockMath::Path::avx2)
    {
        if (pass.start + count <= pass.length)
            return runRingPassInsideAvx2<crossfade> (pass, x, out, count);
        return runRingPassAvx2<crossfade> (pass, x, out, count);
    }
#endif
    runRingPass<crossfade> (pass, x, out, count);
}

// The reads of a pass on a plain ring at a clamped delay d in [1, 2) into reads[0 .. count - 1]:
// each sample reads the slot one or two back, which the pass's own earlier samples wrote, and (at
// d = 1 exactly, with a fraction of 0) the slot it is about to write, still holding what it held
// before the pass. seen[2 + r] is the value at slot start + r as the pass's later samples see it
// (r >= -2), held[j] what slot start + j held before the pass (see shortDelayPass).
inline void readShortDelay (const double* seen, const double* held, uint64_t length, uint64_t start, double clamped,
                            double* reads, uint64_t count)
{
    const int32_t passLength = int32_t (count);
    if (clamped == 1.0)
    {
        // One sample back exactly (a delay of 1 or less): every position is whole, its fraction
        // +0, and its slot the one before the sample's own. The same interpolation.
        const double* const previous = seen + 1;
        BlockMath::run (
            [=]
            {
                for (int32_t j = 0; j < passLength; ++j)
                    reads[j] = (held[j] - previous[j]) * 0.0 + previous[j];
            });
        return;
    }
    // The ring positions from start on, plus the length: base + j, brought back by the length
    // once past the ring's end (whole numbers below 2^31, exact).
    const double base = double (length + start);
    const double wrapAt = double (2 * length);
    const double ringLength = double (length);
    BlockMath::run (
        [=]
        {
            for (int32_t j = 0; j < passLength; ++j)
            {
                const double unwrapped = base + double (j);
                const double top = unwrapped >= wrapAt ? unwrapped - ringLength : unwrapped;
                const double p = top - clamped;
                const double whole = double (int32_t (p)); // p >= 0: its floor
                const double frac = p - whole;
                // One slot back (d = 1, or a d that rounds to it) or two, in doubles (whole
                // numbers, exact): selects between loads that run on, so that the loop vectorises
                // without gathers.
                const bool oneBack = top - whole == 1.0;
                const double twoBackValue = seen[j], oneBackValue = seen[1 + j], heldValue = held[j];
                const double s0 = oneBack ? oneBackValue : twoBackValue;
                const double s1 = oneBack ? heldValue : oneBackValue;
                reads[j] = (s1 - s0) * frac + s0;
            }
        });
}

// A pass on a plain ring that reads within two samples back: gathers what readShortDelay needs as
// one sample after the other would see it, gives it to outputs (seen, held), which computes the
// pass's outputs, then writes the pass's inputs. x may be the outputs' memory.
template <typename Outputs>
inline void shortDelayPass (const Ring& ring, uint64_t start, const double* x, uint64_t count, Outputs&& outputs)
{
    const uint64_t length = uint64_t (ring.length);
    const uint32_t mask = uint32_t (ring.mask);
    const double* const samples = ring.samples;
    double before[delayPass + 2], old[delayPass];
    before[0] = samples[(start + length - 2) & mask];
    before[1] = samples[(start + length - 1) & mask];
    std::copy (x, x + count, before + 2);
    // What the pass's slots hold before it: the ring itself where they run on (the pass writes
    // them only after its reads), else a copy.
    const double* held = samples + start;
    if (start + count > length)
    {
        for (uint64_t j = 0; j < count; ++j)
            old[j] = samples[(start + j) & mask];
        held = old;
    }
    outputs (static_cast<const double*> (before), held);
    writePlainRing (ring.samples, length, start, before + 2, count);
}

// A pass at one clamped delay d in [1, 2) on a plain ring (readShortDelay). out may be x.
void readShortDelayPass (const Ring& ring, uint64_t start, double clamped, const double* x, double* out, uint64_t count)
{
    const uint64_t length = uint64_t (ring.length);
    shortDelayPass (ring, start, x, count,
                    [=] (const double* seen, const double* held)
                    { readShortDelay (seen, held, length, start, clamped, out, count); });
}

// A crossfade pass on a plain ring (the fields of pass but its samples) whose delays are both
// clamped numbers, at least one in [1, 2), any other reaching back further than the pass: the
// short ones read as readShortDelay reads, the others as runRingPass does, and the two mix by
// the remaining count as runRingPass mixes them. out may be x.
[[gnu::noinline]] void readShortCrossfadePass (const Ring& ring, const RingPass& pass, const double* x, double* out,
                                               uint64_t count)
{
    const auto outputs = [&] (const double* seen, const double* held)
    {
        double olderReads[delayPass], newerReads[delayPass];
        for (const auto& [clamped, reads] : { std::pair (pass.older, olderReads), std::pair (pass.newer, newerReads) })
        {
            if (clamped < 2.0)
            {
                readShortDelay (seen, held, pass.length, pass.start, clamped, reads, count);
                continue;
            }
            for (uint64_t j = 0; j < count; ++j)
            {
                const uint64_t position = (pass.start + j) & (pass.length - 1);
                reads[j] = readPlainRing (ring.samples, pass.mask,
                                          double (int64_t (pass.length) + int64_t (position)) - clamped);
            }
        }
        const double from = pass.from, fadeLength = pass.fadeLength;
        const int32_t passLength = int32_t (count);
        const double* const older = olderReads;
        const double* const newer = newerReads;
        BlockMath::run (
            [=]
            {
                for (int32_t j = 0; j < passLength; ++j)
                {
                    const double w = (from - double (j)) / fadeLength;
                    out[j] = newer[j] * (1.0 - w) + older[j] * w;
                }
            });
        if (pass.switchFirst)
            out[0] = olderReads[0];
    };
    shortDelayPass (ring, pass.start, x, count, outputs);
}

} // namespace

void DelayLine::perform (const double* delay, const double* x, double* out, uint64_t n)
{
    Ring ring;
    ring.maximumDelay = double (maximumDelay);
    ring.mask = int64_t (int32_t (indexMask));
    if (Float64Buffer* buffer = view.get())
    {
        ring.length = int32_t (buffer->size);
        ring.channels = buffer->channels;
        // Only a buffer that covers every masked index is used: a mask or view left over from
        // a failed resize must not send a read or write past the memory.
        const bool covered = buffer->frameData != nullptr && buffer->channels >= 1 && ring.mask >= 0 &&
                             uint64_t (ring.mask) < buffer->size;
        if (covered)
            ring.samples = buffer->frameData;
    }
    ring.setShape();
    const uint64_t length = ring.length > 0 ? uint64_t (ring.length) : 0;

    double current = currentDelay;
    double previous = previousDelay;
    double remaining = crossfadeRemaining;
    const double fadeLength = double (crossfadeLength);
    uint64_t write = writePosition;
    uint64_t lastWrite = lastWritePosition;

    for (uint64_t i = 0; i < n; ++i)
    {
        // The common case in a run of its own: no crossfade, the delay input unchanged, a ring of
        // two samples or more that was written before (so the least delay is 1). The same
        // arithmetic as read(), with the clamp taken once.
        const bool written = ring.samples != nullptr && length >= 2 && write != lastWrite;
        if (remaining <= 0.0 && written && delay[i] == current)
        {
            const double clamped = ring.clampedOnceWritten (current);
            // Passes that read all their samples first, in one loop the compiler vectorises.
            for (;;)
            {
                // The run of the held delay: a whole pass (checked in one vectorised loop), or
                // counted up to the first other delay.
                uint64_t count = std::min (delayPass, n - i);
                if (!BlockMath::allEqual (delay + i, count, current))
                {
                    const uint64_t most = count;
                    count = 0;
                    while (count < most && delay[i + count] == current)
                        ++count;
                }
                if (count > 0 && clamped < 2.0 && ring.plain (write))
                {
                    // Less than two samples back: the reads reach this pass's own inputs.
                    readShortDelayPass (ring, write, clamped, x + i, out + i, count);
                    write = (write + count) & (length - 1);
                    lastWrite = (write + length - 1) & (length - 1);
                    i += count;
                    continue;
                }
                count = reachOf (clamped, count);
                if (count == 0 || !ring.readsBeforeWrites (write, clamped, clamped, count))
                    break;
                double kept[delayPass];
                const double* const inputs = passInputs (x + i, out + i, count, kept);
                const RingPass pass{ ring.samples, uint32_t (ring.mask), length, write, 0.0, clamped, 0.0, 0.0, false };
                ringPass<false> (pass, inputs, out + i, count);
                write = (write + count) & (length - 1);
                lastWrite = (write + length - 1) & (length - 1);
                i += count;
            }
            if (i == n)
                break;
            while (i < n && delay[i] == current)
            {
                const double input = x[i];
                out[i] = ring.at (double (int64_t (length) + int64_t (write)) - clamped);
                lastWrite = write;
                if (write < length)
                    ring.samples[write] = input;
                write = write + 1 >= length ? 0 : write + 1;
                ++i;
            }
            if (i == n)
                break;
        }

        // A crossfade in a run of its own too: both delays hold still until it ends, so both are
        // clamped once. Where it ends on a sample whose delay input moved, the next one starts in
        // the same pass. A delay of -1 is left to the sample-by-sample code, which takes the next
        // input in its place.
        if (remaining > 0.0 && written && current != -1.0)
        {
            double olderClamped = ring.clampedOnceWritten (previous);
            double newerClamped = ring.clampedOnceWritten (current);
            // A whole crossfade length (as it always is) of two samples or more.
            const bool wholeFade = fadeLength >= 2.0 && fadeLength < 2147483648.0;
            for (;;)
            {
                // The pass: the remaining count from `from` down, one for each sample (a whole
                // count, so each one subtraction from `from` is exact as one after the other is).
                const uint64_t most = std::min (delayPass, n - i);
                if (most == 0)
                    break;
                uint64_t count;
                double from;
                double newDelay = current;
                double older = olderClamped, newer = newerClamped;
                const bool switchFirst = !(remaining > 0.0);
                if (switchFirst)
                {
                    // The crossfade ended: a sample whose delay moved reads the delay it ends on
                    // alone and starts the next one, of fadeLength - 1 remaining samples. A delay
                    // that holds, or -1, or a crossfade length of less than 2, goes on below.
                    newDelay = delay[i];
                    if (newDelay == current || newDelay == -1.0 || !wholeFade)
                        break;
                    older = newerClamped;
                    newer = ring.clampedOnceWritten (newDelay); // NaN fails the check below
                    from = fadeLength;
                    count = std::min (most, uint64_t (fadeLength));
                }
                else
                {
                    // A whole count (remaining > 0 here: its truncation is its floor).
                    if (!(remaining < 2147483648.0 && remaining == double (int64_t (remaining))))
                        break;
                    from = remaining;
                    count = std::min (most, uint64_t (remaining));
                }
                count = std::min (reachOf (older, count), reachOf (newer, count));
                if (count == 0)
                    break;
                // A delay of less than two samples reads what the pass itself writes (the
                // flanger's shortest delays): a form of its own, when the other delay is short
                // too or reaches back further than the pass (reachOf saw to that).
                const bool shortReads = !ring.readsBeforeWrites (write, older, newer, count);
                if (shortReads && !(ring.plain (write) && older >= 1.0 && newer >= 1.0 && (older < 2.0 || newer < 2.0)))
                    break;
                if (switchFirst)
                {
                    previous = current;
                    current = newDelay;
                    olderClamped = older;
                    newerClamped = newer;
                }
                const RingPass pass{ ring.samples, uint32_t (ring.mask), length,     write, older, newer,
                                     from,         fadeLength,           switchFirst };
                if (shortReads)
                {
                    readShortCrossfadePass (ring, pass, x + i, out + i, count);
                }
                else
                {
                    double kept[delayPass];
                    ringPass<true> (pass, passInputs (x + i, out + i, count, kept), out + i, count);
                }
                remaining = (from - double (int64_t (count) - 1)) - 1.0;
                write = (write + count) & (length - 1);
                lastWrite = (write + length - 1) & (length - 1);
                i += count;
            }
            if (i == n)
                break;
            while (i < n && remaining > 0.0)
            {
                const double input = x[i];
                const double w = remaining / fadeLength;
                const double base = double (int64_t (length) + int64_t (write));
                const double older = ring.at (base - olderClamped);
                const double newer = ring.at (base - newerClamped);
                out[i] = newer * (1.0 - w) + older * w;
                remaining -= 1.0;
                lastWrite = write;
                if (write < length)
                    ring.samples[write] = input;
                write = write + 1 >= length ? 0 : write + 1;
                ++i;
            }
            if (i == n)
                break;
        }

        // Both inputs are read before out[i] is written, so any of the arrays may alias.
        const double d = delay[i];
        const double input = x[i];
        double y;

        if (current == -1.0)
            current = d; // after a set-up: the first delay input is taken without a crossfade

        if (remaining > 0.0)
        {
            // A crossfade runs to its end; the delay input is looked at again only afterwards.
            const double w = remaining / fadeLength;
            const double older = ring.read (previous, write, lastWrite);
            const double newer = ring.read (current, write, lastWrite);
            y = newer * (1.0 - w) + older * w;
            remaining -= 1.0;
        }
        else if (d == current)
        {
            y = ring.read (d, write, lastWrite);
        }
        else
        {
            // The delay jumped (or is NaN): this sample still reads the old position, the next
            // crossfadeLength - 1 move linearly to the new one.
            previous = current;
            remaining = fadeLength - 1.0;
            current = d;
            y = ring.read (previous, write, lastWrite);
        }
        out[i] = y;

        lastWrite = write;
        if (ring.samples != nullptr && write < length)
            ring.samples[write] = input;
        write += 1;
        if (write >= length)
            write = 0;
    }

    currentDelay = current;
    previousDelay = previous;
    crossfadeRemaining = remaining;
    writePosition = write;
    lastWritePosition = lastWrite;
}

} // namespace Runtime
