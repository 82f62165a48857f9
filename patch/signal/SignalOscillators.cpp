// Per-block kernels of the table oscillators, the phasors and the note-to-frequency
// converters. Audio thread, inside the block processing of the patch or of its subpatchers: no
// allocation, no locks.

#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"
#include "patch/signal/SignalArithmeticElements.h"

#include <cmath>
#include <cstdint>

#if VELTRO_BLOCK_MATH_AVX2
    #include <immintrin.h>
#endif

namespace Runtime
{

namespace
{

constexpr double phaseToCycles = 2.3283064365386963e-10; // 2^-32

// The low 32 bits of x x -2^32 truncated to int64. NaN and products of magnitude 2^63 or more
// give the lowest int64 value, whose low 32 bits are 0: a phase that far out reads the table at
// the oscillator's own phase. (truncateToInt64 saturates the positive side, whose low bits are
// all ones, so the range is tested here.)
inline uint32_t negatedPhaseBits (double x)
{
    const double product = x * -4294967296.0;
    if (!(std::fabs (product) < 9223372036854775808.0))
        return 0;
    return uint32_t (uint64_t (int64_t (product)));
}

// 1 / 262143 as the fraction scale, so that the 18 fraction bits run from 0 to 1 inclusive
// across each table step; the literal is kept as it is, not the exact quotient.
constexpr double fractionScale = 3.81471181759574e-6;

// Samples per pass of the phasor's check of its reset buffer.
constexpr uint64_t phasorPass = 64;

// Samples per pass of the note-to-frequency loop.
constexpr uint64_t mtofPass = 64;

// The phase input of sample i: phaseIn[i], plus offset[i] (added as add_signals adds) when there
// is one.
template <bool withOffset>
inline double phaseInput (const double* phaseIn, const double* offset, uint64_t i)
{
    if constexpr (withOffset)
        return Element::add_signals (phaseIn[i], offset[i]);
    else
        return phaseIn[i];
}

template <bool withOffset, bool writePhase>
void runCosineTable (const double* table, uint32_t phase, const double* phaseIn, const double* offset, double* out,
                     double* phaseOut, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint32_t u = phase - negatedPhaseBits (phaseInput<withOffset> (phaseIn, offset, i));
        const uint32_t index = u >> 18;
        const double fraction = double (u & 0x3ffffu) * fractionScale;
        const double y0 = table[index];
        const double y1 = table[(index + 1) & uint32_t (cosineTableSize - 1)];
        out[i] = (y1 - y0) * fraction + y0;
        if constexpr (writePhase)
            phaseOut[i] = double (u) * phaseToCycles;
    }
}

#if VELTRO_BLOCK_MATH_AVX2
// table[index] (y0) and table[(index + 1) & (cosineTableSize - 1)] (y1) of four indices below
// cosineTableSize. Below the last index the pair is adjacent: one 16-byte load each, and the four
// pairs unpacked into lanes. The last index wraps to item 0 (the table may end right after it):
// a group with one takes its items one at a time.
__attribute__ ((target ("avx2"))) inline void cosineTablePairs4 (const double* table, __m128i index, __m256d& y0,
                                                                 __m256d& y1)
{
    alignas (16) uint32_t at[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
    const __m128i last = _mm_set1_epi32 (int32_t (cosineTableSize - 1));
    if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (index, last)) == 0)
    {
        // (y0 of lanes 0 and 2, y1 of lanes 0 and 2) and the same of lanes 1 and 3.
        const __m256d even = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (table + at[0])),
                                                   _mm_loadu_pd (table + at[2]), 1);
        const __m256d odd = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (table + at[1])),
                                                  _mm_loadu_pd (table + at[3]), 1);
        y0 = _mm256_unpacklo_pd (even, odd);
        y1 = _mm256_unpackhi_pd (even, odd);
        return;
    }
    const auto nextOf = [] (uint32_t i) { return (i + 1) & uint32_t (cosineTableSize - 1); };
    y0 = _mm256_setr_pd (table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
    y1 = _mm256_setr_pd (table[nextOf (at[0])], table[nextOf (at[1])], table[nextOf (at[2])], table[nextOf (at[3])]);
}

// runCosineTable on the AVX2 path, four samples at a time, each input read before its output is
// written (so out and phaseOut may be phaseIn or offset). The phase bits: for a product below
// 2^51 in magnitude, its truncation plus 1.5 x 2^52 is a double whose low 32 mantissa bits are the
// truncation's low 32 bits (the sum is exact, its step 1); a group with a larger product, an
// infinity or a NaN takes negatedPhaseBits lane by lane. The table items are those of the plain
// loop, interpolated with the same operations; they come by plain loads, not gathers (slow on
// some processors): see cosineTablePairs4.
template <bool withOffset, bool writePhase>
__attribute__ ((target ("avx2"))) void runCosineTableAvx2 (const double* table, uint32_t phase, const double* phaseIn,
                                                           const double* offset, double* out, double* phaseOut,
                                                           uint64_t n)
{
    const __m256d toBits = _mm256_set1_pd (-4294967296.0);
    const __m256d signBit = _mm256_set1_pd (-0.0);
    const __m256d exactLimit = _mm256_set1_pd (2251799813685248.0); // 2^51
    const __m256d lowBitsAt = _mm256_set1_pd (6755399441055744.0);  // 1.5 x 2^52
    const __m256i lowHalves = _mm256_setr_epi32 (0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i ownPhase = _mm_set1_epi32 (int32_t (phase));
    const __m128i fractionBits = _mm_set1_epi32 (0x3ffff);
    const __m128i topBit = _mm_set1_epi32 (int32_t (0x80000000u));
    const __m256d scale = _mm256_set1_pd (fractionScale);
    const __m256d halfTurn = _mm256_set1_pd (2147483648.0);
    const __m256d cycles = _mm256_set1_pd (phaseToCycles);
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m256d x = _mm256_loadu_pd (phaseIn + i);
        if constexpr (withOffset)
            x = _mm256_add_pd (x, _mm256_loadu_pd (offset + i));
        const __m256d product = _mm256_mul_pd (x, toBits);
        const __m256d inRange = _mm256_cmp_pd (_mm256_andnot_pd (signBit, product), exactLimit, _CMP_LT_OQ);
        __m128i negated;
        if (_mm256_movemask_pd (inRange) == 0xf)
        {
            const __m256d whole = _mm256_round_pd (product, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m256i bits = _mm256_castpd_si256 (_mm256_add_pd (whole, lowBitsAt));
            negated = _mm256_castsi256_si128 (_mm256_permutevar8x32_epi32 (bits, lowHalves));
        }
        else
        {
            double lanes[4];
            _mm256_storeu_pd (lanes, x);
            negated = _mm_setr_epi32 (int32_t (negatedPhaseBits (lanes[0])), int32_t (negatedPhaseBits (lanes[1])),
                                      int32_t (negatedPhaseBits (lanes[2])), int32_t (negatedPhaseBits (lanes[3])));
        }
        const __m128i u = _mm_sub_epi32 (ownPhase, negated);
        const __m128i index = _mm_srli_epi32 (u, 18);
        const __m256d fraction = _mm256_mul_pd (_mm256_cvtepi32_pd (_mm_and_si128 (u, fractionBits)), scale);
        __m256d y0, y1;
        cosineTablePairs4 (table, index, y0, y1);
        _mm256_storeu_pd (out + i, _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (y1, y0), fraction), y0));
        if constexpr (writePhase)
        {
            // double (u) without an unsigned conversion, which AVX2 lacks; exact.
            const __m256d whole = _mm256_add_pd (_mm256_cvtepi32_pd (_mm_xor_si128 (u, topBit)), halfTurn);
            _mm256_storeu_pd (phaseOut + i, _mm256_mul_pd (whole, cycles));
        }
    }
    if (i < n)
        runCosineTable<withOffset, writePhase> (table, phase, phaseIn + i, withOffset ? offset + i : nullptr, out + i,
                                                writePhase ? phaseOut + i : nullptr, n - i);
}
#endif

// The read on the fastest path.
template <bool withOffset, bool writePhase>
void readTable (const double* table, uint32_t phase, const double* phaseIn, const double* offset, double* out,
                double* phaseOut, uint64_t n)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (BlockMath::fastestPath() == BlockMath::Path::avx2)
        return runCosineTableAvx2<withOffset, writePhase> (table, phase, phaseIn, offset, out, phaseOut, n);
#endif
    runCosineTable<withOffset, writePhase> (table, phase, phaseIn, offset, out, phaseOut, n);
}

} // namespace

void readCosineTable (const Float64Buffer* table, uint32_t phase, const double* phaseIn, double* out, double* phaseOut,
                      uint64_t n)
{
    const bool usable = table != nullptr && table->frameData != nullptr && table->size >= cosineTableSize;
    if (!usable)
    {
        // No table yet (or a short one): silence rather than a read past its end.
        for (uint64_t i = 0; i < n; ++i)
        {
            const uint32_t u = phase - negatedPhaseBits (phaseIn[i]);
            out[i] = 0.0;
            if (phaseOut != nullptr)
                phaseOut[i] = double (u) * phaseToCycles;
        }
        return;
    }
    if (phaseOut != nullptr)
        readTable<false, true> (table->frameData, phase, phaseIn, nullptr, out, phaseOut, n);
    else
        readTable<false, false> (table->frameData, phase, phaseIn, nullptr, out, nullptr, n);
}

void readCosineTableWithOffset (const Float64Buffer* table, uint32_t phase, const double* phaseIn, const double* offset,
                                double* out, uint64_t n)
{
    const bool usable = table != nullptr && table->frameData != nullptr && table->size >= cosineTableSize;
    if (!usable)
    {
        for (uint64_t i = 0; i < n; ++i)
            out[i] = 0.0;
        return;
    }
    readTable<true, false> (table->frameData, phase, phaseIn, offset, out, nullptr, n);
}

void SineOsc::perform (const double* phaseIn, double* out, double* phaseOut, uint64_t n)
{
    // The view is held (counted) by this member for the whole call.
    readCosineTable (view.get(), phase, phaseIn, out, phaseOut, n);
}

namespace
{

// Whether a phasor's reset buffer (or none) holds no request (anything but -1) over count
// samples from `pending`: a pass without one runs without looking at it, as consuming it would
// change nothing.
bool noResetRequests (const double* pending, uint64_t count)
{
    if (pending == nullptr)
        return true;
    bool none = true;
    BlockMath::run (
        [&]
        {
            // A count of the requests, summed in a vectorised loop.
            int64_t requests = 0;
            for (uint64_t i = 0; i < count; ++i)
                requests += int64_t (!(pending[i] == -1.0));
            none = requests == 0;
        });
    return none;
}

// The increments of a pass, frequency x factor, in one vectorised loop (into `increments`, which
// may be `hertz`: each sample reads its own).
void phasorIncrements (const double* hertz, double* increments, uint64_t count, double factor)
{
    BlockMath::run (
        [=]
        {
            for (uint64_t i = 0; i < count; ++i)
                increments[i] = hertz[i] * factor;
        });
}

// The recursion of a pass with requests: each taken from `resets` and consumed there.
double phasorWithResets (double p, double* resets, double* increments, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const double r = resets[i];
        resets[i] = -1.0; // consumed: the control graph writes a new request where it needs one
        if (r >= 0.0)
            p = r;
        const double v = Phasor::wrappedOnce (p);
        p = v + increments[i];
        increments[i] = v;
    }
    return p;
}

} // namespace

void Phasor::perform (const double* frequency, double* out, uint64_t n)
{
    // The same steps as tick(), with the phase in a local: kept in the member, every sample would
    // wait for its store and reload (out could alias the member as far as the compiler knows).
    double p = phase;
    const double factor = perSampleFactor;
    double* resets = resetBuffer;
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = n - done < phasorPass ? n - done : phasorPass;
        const bool noResets = noResetRequests (resets != nullptr ? resets + done : nullptr, count);
        // The increments of the pass first, then the recursion over them.
        double* const increments = out + done;
        phasorIncrements (frequency + done, increments, count, factor);
        if (noResets)
        {
            // Four samples a round: the same steps in the same order, fewer loop tests.
            uint64_t i = 0;
            for (; i + 4 <= count; i += 4)
                for (uint64_t j = i; j < i + 4; ++j)
                {
                    const double v = wrappedOnce (p);
                    p = v + increments[j];
                    increments[j] = v;
                }
            for (; i < count; ++i)
            {
                const double v = wrappedOnce (p);
                p = v + increments[i];
                increments[i] = v;
            }
        }
        else
            p = phasorWithResets (p, resets + done, increments, count);
        done += count;
    }
    phase = p;
}

void Phasor::performPair (Phasor& first, const double* firstFrequency, double* firstOut, Phasor& second,
                          const double* secondFrequency, double* secondOut, uint64_t n)
{
    double p1 = first.phase, p2 = second.phase;
    const double factor1 = first.perSampleFactor, factor2 = second.perSampleFactor;
    double* const resets1 = first.resetBuffer;
    double* const resets2 = second.resetBuffer;
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = n - done < phasorPass ? n - done : phasorPass;
        const bool noResets1 = noResetRequests (resets1 != nullptr ? resets1 + done : nullptr, count);
        const bool noResets2 = noResetRequests (resets2 != nullptr ? resets2 + done : nullptr, count);
        double* const increments1 = firstOut + done;
        double* const increments2 = secondOut + done;
        phasorIncrements (firstFrequency + done, increments1, count, factor1);
        phasorIncrements (secondFrequency + done, increments2, count, factor2);
        if (noResets1 && noResets2)
        {
            // Both recursions in one loop: each waits only on its own previous sample.
            for (uint64_t i = 0; i < count; ++i)
            {
                const double v1 = wrappedOnce (p1);
                p1 = v1 + increments1[i];
                increments1[i] = v1;
                const double v2 = wrappedOnce (p2);
                p2 = v2 + increments2[i];
                increments2[i] = v2;
            }
        }
        else
        {
            // A pass with a request (they come with notes): each on its own.
            for (Phasor* phasor : { &first, &second })
            {
                const bool isFirst = phasor == &first;
                double& p = isFirst ? p1 : p2;
                double* const increments = isFirst ? increments1 : increments2;
                if (isFirst ? noResets1 : noResets2)
                {
                    for (uint64_t i = 0; i < count; ++i)
                    {
                        const double v = wrappedOnce (p);
                        p = v + increments[i];
                        increments[i] = v;
                    }
                }
                else
                    p = phasorWithResets (p, (isFirst ? resets1 : resets2) + done, increments, count);
            }
        }
        done += count;
    }
    first.phase = p1;
    second.phase = p2;
}

void Mtof::perform (const double* note, double* out, uint64_t n)
{
    const double reference = referenceFrequency;
    double last = lastNote;
    double lastRef = lastReference;
    double frequency = cachedFrequency;
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = n - done < mtofPass ? n - done : mtofPass;
        // Written as !(==) so that a NaN on either side counts as a change.
        const bool changed = !(reference == lastRef) || !BlockMath::allEqual (note + done, count, last);
        if (!changed)
        {
            for (uint64_t i = 0; i < count; ++i)
                out[done + i] = frequency;
        }
        else
        {
            // The frequency of every sample of the pass in one vectorised block: the same values
            // as computing only where the note changes, the function being pure.
            last = note[done + count - 1]; // read before out, which may share its memory
            lastRef = reference;
            BlockMath::noteFrequencies (note + done, reference, out + done, count);
            frequency = out[done + count - 1];
        }
        done += count;
    }
    lastNote = last;
    lastReference = lastRef;
    cachedFrequency = frequency;
}

} // namespace Runtime
