// Per-block kernels of the table oscillators, the phasors and the note-to-frequency
// converters. Audio thread, inside the block processing of the patch or of its subpatchers: no
// allocation, no locks.

#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"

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

// The same bits as negatedPhaseBits in double arithmetic that vectorises (the AVX2 instruction
// set converts doubles only to 32-bit integers): the truncated product is split at 2^32, every
// step exact, and the low part, in [0, 2^32), is converted through int32. trunc and floor are
// single instructions only where SSE4.1 is (the AVX2 compilation): the plain one keeps
// negatedPhaseBits.
inline uint32_t negatedPhaseBitsSplit (double x)
{
    const double product = x * -4294967296.0;
    const bool inRange = std::fabs (product) < 9223372036854775808.0; // false for NaN
    const double whole = std::trunc (product);
    const double high = std::floor (whole * phaseToCycles);
    const double low = inRange ? whole - high * 4294967296.0 : 2147483648.0;
    const uint32_t bits = uint32_t (int32_t (low - 2147483648.0)) + 0x80000000u;
    return inRange ? bits : 0;
}

// 1 / 262143 as the fraction scale, so that the 18 fraction bits run from 0 to 1 inclusive
// across each table step; the literal is kept as it is, not the exact quotient.
constexpr double fractionScale = 3.81471181759574e-6;

// Samples per pass of the phasor's check of its reset buffer.
constexpr uint64_t phasorPass = 64;

// Samples per pass of the cosine table's phase loop.
constexpr uint64_t cosinePass = 64;

// Samples per pass of the note-to-frequency loop.
constexpr uint64_t mtofPass = 64;

template <bool writePhase>
void runCosineTable (const double* table, uint32_t phase, const double* phaseIn, double* out, double* phaseOut,
                     uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
    {
        const uint32_t u = phase - negatedPhaseBits (phaseIn[i]);
        const uint32_t index = u >> 18;
        const double fraction = double (u & 0x3ffffu) * fractionScale;
        const double y0 = table[index];
        const double y1 = table[(index + 1) & uint32_t (cosineTableSize - 1)];
        out[i] = (y1 - y0) * fraction + y0;
        if (writePhase)
            phaseOut[i] = double (u) * phaseToCycles;
    }
}

#if VELTRO_BLOCK_MATH_AVX2
// The table reads of a pass on the AVX2 path: four samples at a time, each table item fetched by
// a gather (the same items as one load at a time) and interpolated with the same operations.
__attribute__ ((target ("avx2"))) void readTablePassAvx2 (const double* items, const uint32_t* phases,
                                                          const double* fractions, const double* cycles, double* out,
                                                          double* phaseOut, uint64_t count)
{
    uint64_t i = 0;
    const __m128i lastIndex = _mm_set1_epi32 (int32_t (cosineTableSize - 1));
    const __m128i one = _mm_set1_epi32 (1);
    // The masked form with every lane on: the same gather, with its start value given.
    const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    for (; i + 4 <= count; i += 4)
    {
        const __m128i u = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (phases + i));
        const __m128i index = _mm_srli_epi32 (u, 18);
        const __m128i next = _mm_and_si128 (_mm_add_epi32 (index, one), lastIndex);
        const __m256d y0 = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), items, index, all, 8);
        const __m256d y1 = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), items, next, all, 8);
        const __m256d value =
            _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (y1, y0), _mm256_loadu_pd (fractions + i)), y0);
        _mm256_storeu_pd (out + i, value);
        if (phaseOut != nullptr)
            _mm256_storeu_pd (phaseOut + i, _mm256_loadu_pd (cycles + i));
    }
    for (; i < count; ++i)
    {
        const uint32_t index = phases[i] >> 18;
        const double y0 = items[index];
        const double y1 = items[(index + 1) & uint32_t (cosineTableSize - 1)];
        out[i] = (y1 - y0) * fractions[i] + y0;
        if (phaseOut != nullptr)
            phaseOut[i] = cycles[i];
    }
}
#endif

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
    const double* const items = table->frameData;
#if VELTRO_BLOCK_MATH_AVX2
    if (BlockMath::fastestPath() == BlockMath::Path::avx2)
    {
        // In passes: the phases and fractions in a loop that the AVX2 compilation vectorises, then
        // the table reads. Every output is written in the order of the loop below.
        for (uint64_t done = 0; done < n;)
        {
            const uint64_t count = n - done < cosinePass ? n - done : cosinePass;
            uint32_t phases[cosinePass];
            double fractions[cosinePass], cycles[cosinePass];
            const double* const inputs = phaseIn + done;
            auto phaseLoop = [&]
            {
                for (uint64_t i = 0; i < count; ++i)
                {
                    const uint32_t u = phase - negatedPhaseBitsSplit (inputs[i]);
                    phases[i] = u;
                    fractions[i] = double (int32_t (u & 0x3ffffu)) * fractionScale;
                    // double (u) without an unsigned conversion, which AVX2 lacks; exact.
                    cycles[i] = (double (int32_t (u ^ 0x80000000u)) + 2147483648.0) * phaseToCycles;
                }
            };
            // Without a phase output the cycles are neither computed nor stored.
            auto phaseOnlyLoop = [&]
            {
                for (uint64_t i = 0; i < count; ++i)
                {
                    const uint32_t u = phase - negatedPhaseBitsSplit (inputs[i]);
                    phases[i] = u;
                    fractions[i] = double (int32_t (u & 0x3ffffu)) * fractionScale;
                }
            };
            if (phaseOut != nullptr)
                BlockMath::runAvx2 (phaseLoop);
            else
                BlockMath::runAvx2 (phaseOnlyLoop);
            readTablePassAvx2 (items, phases, fractions, cycles, out + done,
                               phaseOut != nullptr ? phaseOut + done : nullptr, count);
            done += count;
        }
        return;
    }
#endif
    if (phaseOut != nullptr)
        runCosineTable<true> (items, phase, phaseIn, out, phaseOut, n);
    else
        runCosineTable<false> (items, phase, phaseIn, out, nullptr, n);
}

void SineOsc::perform (const double* phaseIn, double* out, double* phaseOut, uint64_t n)
{
    // The view is held (counted) by this member for the whole call.
    readCosineTable (view.get(), phase, phaseIn, out, phaseOut, n);
}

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
        // A pass whose reset buffer holds only -1 (nearly every one: requests come with notes)
        // runs without looking at it; consuming it would change nothing.
        bool noResets = true;
        if (resets != nullptr)
        {
            const double* const pending = resets + done;
            BlockMath::run (
                [&]
                {
                    // A count of the requests (anything but -1), summed in a vectorised loop.
                    int64_t requests = 0;
                    for (uint64_t i = 0; i < count; ++i)
                        requests += int64_t (!(pending[i] == -1.0));
                    noResets = requests == 0;
                });
        }
        for (uint64_t i = done; i < done + count; ++i)
        {
            const double f = frequency[i];
            if (!noResets)
            {
                const double r = resets[i];
                resets[i] = -1.0; // consumed: the control graph writes a new request where it needs one
                if (r >= 0.0)
                    p = r;
            }
            const double v = wrappedOnce (p);
            p = v + f * factor;
            out[i] = v;
        }
        done += count;
    }
    phase = p;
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
