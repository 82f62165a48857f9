// Signal number displays, scope monitors and outport snapshots. Audio thread: each perform
// runs at its step of the block; what it reports leaves through the engine's message and
// clock paths.

#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
    #include <emmintrin.h>
    #include <immintrin.h>
#endif

namespace Runtime
{

void NumberDisplay::perform (const double* x, double* out, uint64_t n, EngineInterface* engine, EventTarget* target,
                             TimeMs currentTime, double inverseSampleRate)
{
    const double v = x[0];

    if (n > 0)
    {
        if (mode != 0)
        {
            // Passed on: nothing to do in place.
            if (out != nullptr && out != x)
                std::copy (x, x + n, out);
        }
        else
        {
            const double s = setValue;
            const double length = rampLength;
            double last = lastSetValue;
            double value = current;
            double remaining = rampRemaining;
            double increment = rampIncrement;
            // A NaN set value differs from the last one but never from the current value in the
            // sense that starts a ramp. The set value holds over the block, so only the first
            // sample can start one: after it the last value is the set value.
            if (!(s == last) && (s > value || s < value))
            {
                const double m = length > 1.0 ? length : 1.0;
                increment = (s - value) / m;
                remaining = m;
            }
            last = s;
            // The ramp's steps one after the other, then the set value for the rest.
            uint64_t i = 0;
            for (; i < n && remaining > 0.0; ++i)
            {
                value += increment;
                remaining -= 1.0;
                if (out != nullptr)
                    out[i] = value;
            }
            if (i < n)
            {
                value = s;
                if (out != nullptr)
                    BlockMath::fillSignal (out + i, n - i, s);
            }
            lastSetValue = last;
            current = value;
            rampRemaining = remaining;
            rampIncrement = increment;
        }
    }

    countdown -= int64_t (n);

    // A NaN on either side counts as a change, so a NaN input is reported at every interval.
    if (!(v == lastReported) && countdown <= 0)
    {
        if (engine != nullptr)
        {
            // The notice one block ahead only moves the patch's time when it is dispatched.
            engine->scheduleClockEventWithValue (target, clockIndex,
                                                 inverseSampleRate * 1000.0 * double (n) + currentTime, v);
            report.length = 0;
            report.push (v);
            engine->sendListMessage (tagHash ("monitor"), idHash, report, currentTime);
        }
        countdown = interval;
        lastReported = v;
    }
}

namespace
{
// The magnitude of sample when it is larger than largest (never for a NaN), else largest.
// largest is never below +0, so the sign of a zero magnitude does not matter.
inline double largerMagnitude (double sample, double largest)
{
    const double magnitude = std::fabs (sample);
    return magnitude > largest ? magnitude : largest;
}

// The extremes of x[0] .. x[count - 1] with NaN samples left out: highest, the largest sample and
// largest, and lowest, the smallest sample and -largest. max (highest, -lowest) is then the
// largest magnitude of the samples and largest, and its sign is known unless both +m and -m are
// there. The order of the comparisons does not matter to a maximum or a minimum, so the SSE2 path
// gives the bits of the plain one; it is there because the compiler turns the plain comparisons
// into branches.
struct Extremes
{
    double highest;
    double lowest;
};

// The extremes of x[0] .. x[count - 1] after `from` (NaN samples left out).
inline Extremes extremesAfter (const double* x, uint64_t count, Extremes from)
{
    for (uint64_t j = 0; j < count; ++j)
    {
        from.highest = x[j] > from.highest ? x[j] : from.highest;
        from.lowest = x[j] < from.lowest ? x[j] : from.lowest;
    }
    return from;
}

// The extremes of the lanes of a vector loop (samples or the starting values, never NaN: in any
// order).
inline Extremes lanesOf (const double* highs, const double* lows, uint64_t lanes)
{
    Extremes found{ highs[0], lows[0] };
    for (uint64_t k = 1; k < lanes; ++k)
    {
        found.highest = highs[k] > found.highest ? highs[k] : found.highest;
        found.lowest = lows[k] < found.lowest ? lows[k] : found.lowest;
    }
    return found;
}

inline Extremes extremes (const double* x, uint64_t count, double largest)
{
    uint64_t j = 0;
    Extremes found{ largest, -largest };
#if defined(__SSE2__)
    // _mm_max_pd (a, b) is a > b ? a : b in each lane (and _mm_min_pd a < b ? a : b): a NaN sample
    // keeps b.
    __m128d highest = _mm_set1_pd (largest), lowest = _mm_set1_pd (-largest);
    for (; j + 2 <= count; j += 2)
    {
        const __m128d v = _mm_loadu_pd (x + j);
        highest = _mm_max_pd (v, highest);
        lowest = _mm_min_pd (v, lowest);
    }
    double highs[2], lows[2];
    _mm_storeu_pd (highs, highest);
    _mm_storeu_pd (lows, lowest);
    found = lanesOf (highs, lows, 2);
#endif
    return extremesAfter (x + j, count - j, found);
}

#if VELTRO_BLOCK_MATH_AVX2
// The same with four lanes: on the AVX2 path.
__attribute__ ((target ("avx2"))) inline Extremes extremesAvx2 (const double* x, uint64_t count, double largest)
{
    uint64_t j = 0;
    __m256d highest = _mm256_set1_pd (largest), lowest = _mm256_set1_pd (-largest);
    __m256d highest1 = highest, lowest1 = lowest;
    for (; j + 8 <= count; j += 8)
    {
        const __m256d v = _mm256_loadu_pd (x + j);
        const __m256d v1 = _mm256_loadu_pd (x + j + 4);
        highest = _mm256_max_pd (v, highest);
        lowest = _mm256_min_pd (v, lowest);
        highest1 = _mm256_max_pd (v1, highest1);
        lowest1 = _mm256_min_pd (v1, lowest1);
    }
    for (; j + 4 <= count; j += 4)
    {
        const __m256d v = _mm256_loadu_pd (x + j);
        highest = _mm256_max_pd (v, highest);
        lowest = _mm256_min_pd (v, lowest);
    }
    // The lanes hold samples or the starting values, never NaN: merged in any order.
    highest = _mm256_max_pd (highest, highest1);
    lowest = _mm256_min_pd (lowest, lowest1);
    // The same for the halves and then the two lanes, without a trip through memory.
    __m128d high = _mm_max_pd (_mm256_castpd256_pd128 (highest), _mm256_extractf128_pd (highest, 1));
    __m128d low = _mm_min_pd (_mm256_castpd256_pd128 (lowest), _mm256_extractf128_pd (lowest, 1));
    high = _mm_max_pd (high, _mm_unpackhi_pd (high, high));
    low = _mm_min_pd (low, _mm_unpackhi_pd (low, low));
    return extremesAfter (x + j, count - j, Extremes{ _mm_cvtsd_f64 (high), _mm_cvtsd_f64 (low) });
}

// The index of the first of x[0 ..] whose magnitude is `magnitude` (one is there), four at a time.
__attribute__ ((target ("avx2"))) uint64_t firstAtMagnitudeAvx2 (const double* x, uint64_t count, double magnitude)
{
    const __m256d signBit = _mm256_set1_pd (-0.0);
    const __m256d wanted = _mm256_set1_pd (magnitude);
    uint64_t j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const __m256d equal = _mm256_cmp_pd (_mm256_andnot_pd (signBit, _mm256_loadu_pd (x + j)), wanted, _CMP_EQ_OQ);
        const int found = _mm256_movemask_pd (equal);
        if (found != 0)
            return j + uint64_t (__builtin_ctz (unsigned (found)));
    }
    while (!(std::fabs (x[j]) == magnitude))
        ++j;
    return j;
}
#endif

// The index of the first of x[0 ..] whose magnitude is `magnitude`, on the fastest path.
inline uint64_t firstAtMagnitude (const double* x, [[maybe_unused]] uint64_t count, double magnitude)
{
#if VELTRO_BLOCK_MATH_AVX2
    if (BlockMath::fastestPath() == BlockMath::Path::avx2)
        return firstAtMagnitudeAvx2 (x, count, magnitude);
#endif
    uint64_t j = 0;
    while (!(std::fabs (x[j]) == magnitude))
        ++j;
    return j;
}

// The extremes on the AVX2 path (avx2: only called from code compiled for it) or the plain one.
template <bool avx2>
[[gnu::always_inline]] inline Extremes extremesOnPath (const double* x, uint64_t count, double largest)
{
#if VELTRO_BLOCK_MATH_AVX2
    if constexpr (avx2)
        return extremesAvx2 (x, count, largest);
#endif
    return extremes (x, count, largest);
}

// The largest magnitude of a run whose extremes are `found`, when it beats `largest` (the peak so
// far); else `largest`. Only then its sign goes to `largestSign`: of +m or -m alone, or of the first
// of them. x[0 .. count - 1] are the run's samples.
[[gnu::always_inline]] inline double largestOfRun (Extremes found, const double* x, uint64_t count, double largest,
                                                   double& largestSign)
{
    const double runLargest = found.highest > -found.lowest ? found.highest : -found.lowest;
    if (!(runLargest > largest))
        return largest;
    if (!(found.highest == runLargest))
        largestSign = -1.0;
    else if (!(found.lowest == -runLargest))
        largestSign = 1.0;
    else
        largestSign = x[firstAtMagnitude (x, count, runLargest)] < 0.0 ? -1.0 : 1.0;
    return runLargest;
}
} // namespace

// Block sizes and sample counts lie far below 2^63: the monitors convert them as signed numbers,
// the same values in fewer instructions.
template <bool avx2>
[[gnu::always_inline]] inline void Scope::performSamples (const double* x, uint64_t n, EngineInterface* engine,
                                                          TimeMs currentTime)
{
    // Within the countdown (a NaN one too): the block's extremes, the peak, and the countdown less
    // the block's whole sample count, as performBlock leaves them.
    const double left = countdown;
    if (!(left <= double (int64_t (n))))
    {
        peak = largestOfRun (extremesOnPath<avx2> (x, n, peak), x, n, peak, sign);
        countdown = left - double (int64_t (n));
        return;
    }
    performBlock<avx2> (x, 0.0, n, engine, currentTime);
}

template <bool avx2>
[[gnu::noinline]] void Scope::performBlock (const double* x, double heldValue, uint64_t n, EngineInterface* engine,
                                            TimeMs currentTime)
{
    const double entryInterval = double (interval);
    double left = countdown;
    double largest = peak;
    double largestSign = sign;
    uint64_t i = 0;
    while (i < n)
    {
        // The samples up to the next entry (the countdown falls by 1 a sample and an entry is
        // due once it is 0 or less), or to the block's end. A NaN countdown never comes due.
        const double available = double (int64_t (n - i));
        uint64_t run = n - i;
        bool due = false;
        if (left <= available)
        {
            run = left <= 1.0 ? 1 : uint64_t (int64_t (std::ceil (left)));
            due = true;
        }
        // The largest magnitude first, from the extremes found in a loop without branches (NaN
        // fails the comparisons); then, only when it beats the peak, its sign (a tie between +m
        // and -m keeps the earlier sample).
        // A held input has the same magnitude in every sample: its first sample decides.
        if (x == nullptr)
        {
            const double runLargest = largerMagnitude (heldValue, largest);
            if (runLargest > largest)
            {
                largest = runLargest;
                largestSign = heldValue < 0.0 ? -1.0 : 1.0;
            }
        }
        else
        {
            largest = largestOfRun (extremesOnPath<avx2> (x + i, run, largest), x + i, run, largest, largestSign);
        }
        i += run;
        if (!due)
        {
            left -= double (int64_t (run)); // whole sample counts: the same as one at a time
            break;
        }
        left = entryInterval;
        // The row's storage holds 128 items from the initialisation on.
        row.push (largest * largestSign);
        largest = 0.0;
        if (row.length >= rowLength)
        {
            if (engine != nullptr)
                engine->sendListMessage (tagHash ("monitor"), idHash, row, currentTime);
            row.length = 0;
        }
    }
    countdown = left;
    peak = largest;
    sign = largestSign;
}

#if VELTRO_BLOCK_MATH_AVX2
__attribute__ ((target ("avx2"))) void Scope::performAvx2 (const double* x, uint64_t n, EngineInterface* engine,
                                                           TimeMs currentTime)
{
    performSamples<true> (x, n, engine, currentTime);
}
#endif

void Scope::performPlain (const double* x, uint64_t n, EngineInterface* engine, TimeMs currentTime)
{
    performSamples<false> (x, n, engine, currentTime);
}

void Scope::performHeld (double value, uint64_t n, EngineInterface* engine, TimeMs currentTime)
{
    performBlock<false> (nullptr, value, n, engine, currentTime);
}

void Snapshot::performTaking (const double* x, uint64_t n, EngineInterface* engine, EventTarget* target,
                              TimeMs currentTime, double sampleRate, double inverseSampleRate)
{
    const double step = intervalMs * sampleRate * 0.001;
    const TimeMs blockEnd = currentTime + inverseSampleRate * 1000.0 * double (int64_t (n));
    const int64_t counted = samplesCounted;
    double next = nextPosition;
    // Sample i is taken when its running position reaches next: the positions only grow, so once
    // one is short of next, the first to reach it is found without looking at the others in
    // between. While the positions are whole numbers a double holds exactly (below 2^52), that
    // one is at ceil(next); beyond, one after the other.
    const bool exact = counted >= 0 && counted < (int64_t (1) << 52) && n < (uint64_t (1) << 52);
    uint64_t i = 0;
    while (i < n)
    {
        if (!(double (int64_t (i) + counted) >= next))
        {
            if (!(double (int64_t (n - 1) + counted) >= next)) // also for a NaN next
                break;
            if (exact)
            {
                i = uint64_t (int64_t (std::ceil (next)) - counted); // next lies above i and at or below n - 1
            }
            else
            {
                while (!(double (int64_t (i) + counted) >= next))
                    ++i;
            }
        }
        output = x[i];
        if (engine != nullptr)
            engine->scheduleClockEventWithValue (target, clockIndex, blockEnd, x[i]);
        next = next + step;
        ++i;
    }
    nextPosition = next;
    samplesCounted = counted + int64_t (n);
}

} // namespace Runtime
