// Per-block kernels of the one-pole filters, the two-rate smoothers and the resonators. Audio
// thread, inside the patch's block processing: no allocation, no locks. Every formula is
// evaluated in the order written (the build has no contraction into fused multiply-adds), so
// that the same inputs give bit-identical output.

#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"
#include "patch/signal/PortableMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace Runtime
{

namespace
{

// Before the loop of a recursion (each sample waits on the one before): unrolled four times, the
// loop's own counting and branch are paid once per four samples. The operations per sample stay.
#if defined(__GNUC__)
    #define VELTRO_UNROLLED_RECURSION _Pragma ("GCC unroll 4")
#else
    #define VELTRO_UNROLLED_RECURSION
#endif

// Samples per pass of the coefficient loop: the coefficients of a pass live on the stack.
constexpr uint64_t coefficientPass = 64;

inline bool sameBits (double a, double b)
{
    return bitsOfDouble (a) == bitsOfDouble (b);
}

// Whether a one-pole on the coefficient c (and d = 1 - c) at the output y rests over an input
// x[0 .. count - 1]: the input holds still and the next output would be y again, bit for bit.
// Then every sample of the pass gives y (each one computes the same thing), and the pass is a
// fill.
bool onePoleRests (double c, double d, double y, const double* x, uint64_t count)
{
    return count > 0 && BlockMath::allSameBits (x, count) && sameBits (c * x[0] + d * y, y);
}

// The coefficients of a pass whose cutoffs are held: one value in every sample, so every sample
// has the coefficient of the first, computed once (the first four, one step of the vectorised
// loop, as in a whole pass) and copied. Out of line: the loops of the filters whose cutoffs move
// stay as they were.
[[gnu::noinline]] void heldPassCoefficients (const double* cutoff, double sampleRate, double* coefficients,
                                             uint64_t count)
{
    constexpr uint64_t step = 4;
    BlockMath::onePoleCoefficients (cutoff, sampleRate, coefficients, std::min (count, step));
    if (count > step)
        std::fill (coefficients + step, coefficients + count, coefficients[0]);
}

// Shared loop of both one-pole forms; cutoffsFrom(i) gives the cutoffs in Hz of the pass that
// starts at sample i (coefficientPass of them, or up to n). The coefficient is recomputed only
// where the cutoff differs from the sample before (or after a set-up). A pass whose cutoffs all
// equal the last one runs on the kept coefficient; any other pass computes the coefficient of
// every sample in one vectorised loop (the same values as computing only the changed ones: the
// function is pure).
template <typename CutoffsFrom>
void runOnePole (OnePole& filter, const double* x, CutoffsFrom cutoffsFrom, double* out, uint64_t n, double sampleRate,
                 bool held)
{
    double lastCutoff = filter.lastCutoff;
    bool recompute = filter.recompute;
    double y = filter.y;
    double c = filter.c;
    double oneMinusC = filter.oneMinusC;

    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = std::min (coefficientPass, n - done);
        const double* const cutoff = cutoffsFrom (done);
        // Cutoffs that hold one value over the block are all equal to the kept one when their first is.
        const bool changed = recompute || (held ? !(cutoff[0] == lastCutoff)
                                                : !BlockMath::allEqual (cutoff, count, lastCutoff)); // NaN: a change

        if (!changed && onePoleRests (c, oneMinusC, y, x + done, count))
            BlockMath::fillSignal (out + done, count, y);
        else if (!changed)
        {
            VELTRO_UNROLLED_RECURSION
            for (uint64_t i = 0; i < count; ++i)
            {
                y = c * x[done + i] + oneMinusC * y;
                out[done + i] = y;
            }
        }
        else
        {
            double coefficients[coefficientPass];
            BlockMath::onePoleCoefficients (cutoff, sampleRate, coefficients, count);
            lastCutoff = cutoff[count - 1]; // read before out, which may share its memory
            VELTRO_UNROLLED_RECURSION
            for (uint64_t i = 0; i < count; ++i)
            {
                y = coefficients[i] * x[done + i] + (1.0 - coefficients[i]) * y;
                out[done + i] = y;
            }
            c = coefficients[count - 1];
            oneMinusC = 1.0 - c;
            recompute = false;
        }
        done += count;
    }

    filter.lastCutoff = lastCutoff;
    filter.recompute = recompute;
    filter.y = y;
    filter.c = c;
    filter.oneMinusC = oneMinusC;
}

// Two one-poles that do not read each other's output, over count samples: y = c x + d y for
// each, c and d of sample i from coefficientsAt (i, ...). With SSE2 the two run side by side in
// the lanes of one register (lane 0 the first): each lane's operations are those of its filter on
// its own.
template <typename CoefficientsAt>
inline void runParallelPair (const double* firstX, double* firstOut, double& firstY, const double* secondX,
                             double* secondOut, double& secondY, uint64_t count, CoefficientsAt coefficientsAt)
{
#if defined(__SSE2__)
    __m128d y = _mm_set_pd (secondY, firstY);
    VELTRO_UNROLLED_RECURSION
    for (uint64_t i = 0; i < count; ++i)
    {
        __m128d c, d;
        coefficientsAt (i, c, d);
        const __m128d x = _mm_loadh_pd (_mm_load_sd (firstX + i), secondX + i);
        y = _mm_add_pd (_mm_mul_pd (c, x), _mm_mul_pd (d, y));
        _mm_store_sd (firstOut + i, y);
        _mm_storeh_pd (secondOut + i, y);
    }
    firstY = _mm_cvtsd_f64 (y);
    secondY = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
#else
    double y1 = firstY, y2 = secondY;
    VELTRO_UNROLLED_RECURSION
    for (uint64_t i = 0; i < count; ++i)
    {
        double c1, d1, c2, d2;
        coefficientsAt (i, c1, d1, c2, d2);
        y1 = c1 * firstX[i] + d1 * y1;
        firstOut[i] = y1;
        y2 = c2 * secondX[i] + d2 * y2;
        secondOut[i] = y2;
    }
    firstY = y1;
    secondY = y2;
#endif
}

// The coefficients of both filters of a parallel pair, kept over a pass or in arrays.
struct KeptPairCoefficients
{
    double c1, d1, c2, d2;
#if defined(__SSE2__)
    void operator() (uint64_t, __m128d& c, __m128d& d) const
    {
        c = _mm_set_pd (c2, c1);
        d = _mm_set_pd (d2, d1);
    }
#else
    void operator() (uint64_t, double& cc1, double& dd1, double& cc2, double& dd2) const
    {
        cc1 = c1;
        dd1 = d1;
        cc2 = c2;
        dd2 = d2;
    }
#endif
};

struct PairCoefficientArrays
{
    const double *c1, *d1, *c2, *d2;
#if defined(__SSE2__)
    void operator() (uint64_t i, __m128d& c, __m128d& d) const
    {
        c = _mm_loadh_pd (_mm_load_sd (c1 + i), c2 + i);
        d = _mm_loadh_pd (_mm_load_sd (d1 + i), d2 + i);
    }
#else
    void operator() (uint64_t i, double& cc1, double& dd1, double& cc2, double& dd2) const
    {
        cc1 = c1[i];
        dd1 = d1[i];
        cc2 = c2[i];
        dd2 = d2[i];
    }
#endif
};

// Whether a filter of a pair needs the coefficients of this pass's cutoffs, as runOnePole decides;
// cutoffs that hold one value over the pass are all equal to the kept one when their first is.
bool cutoffsChanged (const OnePole& filter, const double* cutoff, uint64_t count, bool held)
{
    if (held)
        return filter.recompute || !(cutoff[0] == filter.lastCutoff); // NaN: a change
    return filter.recompute || !BlockMath::allEqual (cutoff, count, filter.lastCutoff);
}

// A filter of a pair moved on past a pass whose coefficients (of the cutoffs `cutoff`) are
// `coefficients`, as runOnePole moves it.
void takePassCoefficients (OnePole& filter, const double* cutoff, uint64_t count, const double* coefficients)
{
    filter.lastCutoff = cutoff[count - 1];
    filter.c = coefficients[count - 1];
    filter.oneMinusC = 1.0 - filter.c;
    filter.recompute = false;
}

// The coefficients of this pass's cutoffs and their complements for a filter of a pair that
// needs them, and its pass state moved on.
void computePassCoefficients (OnePole& filter, const double* cutoff, uint64_t count, double sampleRate, bool held,
                              double* coefficients, double* complements)
{
    if (held)
    {
        heldPassCoefficients (cutoff, sampleRate, coefficients, count);
        std::fill (complements, complements + count, 1.0 - coefficients[0]); // every coefficient is the first
    }
    else
        BlockMath::onePoleCoefficients (cutoff, sampleRate, coefficients, count, complements);
    takePassCoefficients (filter, cutoff, count, coefficients);
}

// The kept coefficient over a pass, for a filter of a pair whose other filter needs arrays.
void fillKeptCoefficients (const OnePole& filter, uint64_t count, double* coefficients, double* complements)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        coefficients[i] = filter.c;
        complements[i] = filter.oneMinusC;
    }
}

// One step of a smoother towards t with the factors of a rise and a fall: y + f (t - y) with
// f the rise factor where t > y, else (also where either is NaN) the fall factor.
#if defined(__SSE2__)
// In the low lanes of registers, the factor chosen by a mask rather than a branch (a target that
// crosses the output back and forth would have it mispredicted at every other sample). The high
// lanes are those of y.
inline __m128d smootherStep (__m128d y, __m128d t, __m128d rise, __m128d fall)
{
    const __m128d above = _mm_cmplt_sd (y, t); // t > y: false where either is NaN
    const __m128d factor = _mm_or_pd (_mm_and_pd (above, rise), _mm_andnot_pd (above, fall));
    return _mm_add_sd (y, _mm_mul_sd (factor, _mm_sub_sd (t, y)));
}
#else
inline double smootherStep (double y, double t, double rise, double fall)
{
    const double factor = t > y ? rise : fall;
    return y + factor * (t - y);
}
#endif

// count steps of a smoother from y, towards targets[i] (or heldTarget where targets is null),
// with the factors rises[i] and falls[i] (or rise and fall where they are null); returns the
// last output. Each target is read before the output of its sample is written.
template <bool targetArray, bool factorArrays>
inline double smootherSteps (double y, const double* targets, double heldTarget, const double* rises,
                             const double* falls, double rise, double fall, double* out, uint64_t count)
{
#if defined(__SSE2__)
    __m128d z = _mm_set_sd (y);
    const __m128d keptTarget = _mm_set_sd (heldTarget), keptRise = _mm_set_sd (rise), keptFall = _mm_set_sd (fall);
    VELTRO_UNROLLED_RECURSION
    for (uint64_t i = 0; i < count; ++i)
    {
        const __m128d t = targetArray ? _mm_load_sd (targets + i) : keptTarget;
        const __m128d r = factorArrays ? _mm_load_sd (rises + i) : keptRise;
        const __m128d f = factorArrays ? _mm_load_sd (falls + i) : keptFall;
        z = smootherStep (z, t, r, f);
        _mm_store_sd (out + i, z);
    }
    return _mm_cvtsd_f64 (z);
#else
    VELTRO_UNROLLED_RECURSION
    for (uint64_t i = 0; i < count; ++i)
    {
        y = smootherStep (y, targetArray ? targets[i] : heldTarget, factorArrays ? rises[i] : rise,
                          factorArrays ? falls[i] : fall);
        out[i] = y;
    }
    return y;
#endif
}

// 1 / max(|time|, 1), with a NaN time taken as 1: never above 1, never a division by zero.
inline double smootherFactor (double timeInSamples)
{
    const double magnitude = std::fabs (timeInSamples);
    return 1.0 / (magnitude > 1.0 ? magnitude : 1.0);
}

// Shared loop of both smoother forms: the targets come from `targets` (a signal) or, when it is
// null, are all `heldTarget`. Returns whether every pass rested.
bool runSmoother (Smoother& smoother, const double* targets, double heldTarget, const double* up, const double* down,
                  double* out, uint64_t n, bool timesHeld)
{
    double y = smoother.y;
    bool rested = true;
    for (uint64_t done = 0; done < n;)
    {
        // Whether both times hold still over the pass (as they mostly do: they follow
        // parameters), in a loop the compiler vectorises ahead of the update. The targets are read
        // where they are, or copied first when out shares their memory (out is written as the
        // update goes); the times are read before any output.
        const uint64_t count = std::min (coefficientPass, n - done);
        double rise[coefficientPass], fall[coefficientPass], kept[coefficientPass];
        const double firstUp = up[done], firstDown = down[done];
        const double* const upPass = up + done;
        const double* const downPass = down + done;
        // Times known to hold one value over the block differ from their first only where it is NaN.
        bool held = firstUp == firstUp && firstDown == firstDown;
        if (!timesHeld)
            BlockMath::run (
                [&held, upPass, downPass, count, firstUp, firstDown]
                {
                    // A count of the differing times (a NaN differs), summed in a vectorised loop.
                    int64_t differing = 0;
                    for (uint64_t i = 0; i < count; ++i)
                        differing += int64_t (!(upPass[i] == firstUp)) + int64_t (!(downPass[i] == firstDown));
                    held = differing == 0;
                });
        const double* passTargets = nullptr;
        if (targets != nullptr)
        {
            passTargets = targets + done;
            const bool apart = passTargets + count <= out + done || out + done + count <= passTargets;
            if (!apart)
            {
                std::copy (passTargets, passTargets + count, kept);
                passTargets = kept;
            }
        }
        if (held)
        {
            // The factors of equal times are equal (a NaN time never counts as held).
            const double riseFactor = smootherFactor (firstUp), fallFactor = smootherFactor (firstDown);
            // A target that holds still where the next output would be y again, bit for bit:
            // every sample gives y.
            const double firstTarget = passTargets != nullptr ? passTargets[0] : heldTarget;
            const double next =
                firstTarget > y ? y + riseFactor * (firstTarget - y) : y + fallFactor * (firstTarget - y);
            if (sameBits (next, y) && (passTargets == nullptr || BlockMath::allSameBits (passTargets, count)))
            {
                BlockMath::fillSignal (out + done, count, y);
                done += count;
                continue;
            }
            rested = false;
            if (passTargets != nullptr)
                y = smootherSteps<true, false> (y, passTargets, 0.0, nullptr, nullptr, riseFactor, fallFactor,
                                                out + done, count);
            else
                y = smootherSteps<false, false> (y, nullptr, heldTarget, nullptr, nullptr, riseFactor, fallFactor,
                                                 out + done, count);
            done += count;
            continue;
        }
        // Both factors of every sample, whichever is used.
        rested = false;
        BlockMath::run (
            [&]
            {
                for (uint64_t i = 0; i < count; ++i)
                {
                    rise[i] = smootherFactor (up[done + i]);
                    fall[i] = smootherFactor (down[done + i]);
                }
            });
        if (passTargets != nullptr)
            y = smootherSteps<true, true> (y, passTargets, 0.0, rise, fall, 0.0, 0.0, out + done, count);
        else
            y = smootherSteps<false, true> (y, nullptr, heldTarget, rise, fall, 0.0, 0.0, out + done, count);
        done += count;
    }
    smoother.y = y;
    return rested;
}

// The factors of a smoother's pass whose times hold one value (as runSmoother finds them), and
// whether its target then keeps it at rest over the pass (runSmoother's fill). False for times
// that move over the pass.
bool heldSmootherPass (const Smoother& smoother, const double* targets, const double* up, const double* down,
                       uint64_t count, bool timesHeld, double& rise, double& fall, bool& rests)
{
    const double firstUp = up[0], firstDown = down[0];
    bool held = firstUp == firstUp && firstDown == firstDown;
    if (held && !timesHeld)
        held = BlockMath::allEqual (up, count, firstUp) && BlockMath::allEqual (down, count, firstDown);
    if (!held)
        return false;
    rise = smootherFactor (firstUp);
    fall = smootherFactor (firstDown);
    const double y = smoother.y;
    const double next = targets[0] > y ? y + rise * (targets[0] - y) : y + fall * (targets[0] - y);
    rests = sameBits (next, y) && BlockMath::allSameBits (targets, count);
    return true;
}

#if defined(__SSE2__)
// Two smoothers on held factors over count samples, side by side in the lanes of one register
// (lane 0 the first): per lane the operations of smootherStep, the factor chosen by a mask.
void runSmootherLanes (Smoother& first, const double* firstX, double* firstOut, double firstRise, double firstFall,
                       Smoother& second, const double* secondX, double* secondOut, double secondRise, double secondFall,
                       uint64_t count)
{
    const __m128d rise = _mm_set_pd (secondRise, firstRise), fall = _mm_set_pd (secondFall, firstFall);
    __m128d y = _mm_set_pd (second.y, first.y);
    VELTRO_UNROLLED_RECURSION
    for (uint64_t i = 0; i < count; ++i)
    {
        const __m128d t = _mm_loadh_pd (_mm_load_sd (firstX + i), secondX + i);
        const __m128d above = _mm_cmpgt_pd (t, y);
        const __m128d factor = _mm_or_pd (_mm_and_pd (above, rise), _mm_andnot_pd (above, fall));
        y = _mm_add_pd (y, _mm_mul_pd (factor, _mm_sub_pd (t, y)));
        _mm_store_sd (firstOut + i, y);
        _mm_storeh_pd (secondOut + i, y);
    }
    first.y = _mm_cvtsd_f64 (y);
    second.y = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
}
#endif

} // namespace

void OnePole::perform (const double* x, const double* cutoff, double* out, uint64_t n, double sampleRate,
                       bool cutoffHeld)
{
    runOnePole (
        *this, x, [cutoff] (uint64_t i) { return cutoff + i; }, out, n, sampleRate, cutoffHeld);
}

void OnePole::perform (const double* x, double* out, uint64_t n, double sampleRate)
{
    if (!recompute && fixedCutoff == lastCutoff)
    {
        // The coefficient of the fixed cutoff is kept (no pass would find a change): the kept
        // coefficient's loop over the whole block, or a fill where the filter rests.
        if (onePoleRests (c, oneMinusC, y, x, n))
        {
            BlockMath::fillSignal (out, n, y);
            return;
        }
        double yy = y;
        const double cc = c, dd = oneMinusC;
        VELTRO_UNROLLED_RECURSION
        for (uint64_t i = 0; i < n; ++i)
        {
            yy = cc * x[i] + dd * yy;
            out[i] = yy;
        }
        y = yy;
        return;
    }
    double fixed[coefficientPass];
    for (double& f : fixed)
        f = fixedCutoff;
    runOnePole (
        *this, x, [&fixed] (uint64_t) { return fixed; }, out, n, sampleRate, true);
}

unsigned OnePole::performPair (OnePole& first, const double* firstX, const double* firstCutoff, double* firstOut,
                               OnePole& second, const double* secondX, const double* secondCutoff, double* secondOut,
                               uint64_t n, double sampleRate, bool firstCutoffHeld, bool secondCutoffHeld)
{
    // The fixed cutoffs as arrays, filled only for a filter on its fixed cutoff that needs its
    // coefficient computed (after a set-up): otherwise a kept coefficient is all it reads.
    double firstFixed[coefficientPass], secondFixed[coefficientPass];
    const bool firstKeepsFixed = firstCutoff == nullptr && !first.recompute && first.fixedCutoff == first.lastCutoff;
    const bool secondKeepsFixed =
        secondCutoff == nullptr && !second.recompute && second.fixedCutoff == second.lastCutoff;
    if (firstCutoff == nullptr && !firstKeepsFixed)
        std::fill (firstFixed, firstFixed + coefficientPass, first.fixedCutoff);
    if (secondCutoff == nullptr && !secondKeepsFixed)
        std::fill (secondFixed, secondFixed + coefficientPass, second.fixedCutoff);
    // A fixed cutoff holds too.
    const bool firstHeld = firstCutoffHeld || firstCutoff == nullptr;
    const bool secondHeld = secondCutoffHeld || secondCutoff == nullptr;
    double firstY = first.y;
    double secondY = second.y;
    unsigned rested = restedFirst | restedSecond;
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = std::min (coefficientPass, n - done);
        const double* const firstCutoffs = firstCutoff != nullptr ? firstCutoff + done : firstFixed;
        const double* const secondCutoffs = secondCutoff != nullptr ? secondCutoff + done : secondFixed;
        const bool firstChanged = !firstKeepsFixed && cutoffsChanged (first, firstCutoffs, count, firstHeld);
        const bool secondChanged = !secondKeepsFixed && cutoffsChanged (second, secondCutoffs, count, secondHeld);
        if (!firstChanged && !secondChanged)
        {
            // Both on their kept coefficients; a filter that rests over the pass is a fill. In
            // series the second's input is the first's output, known once the first is done.
            const double c1 = first.c, d1 = first.oneMinusC, c2 = second.c, d2 = second.oneMinusC;
            const bool series = secondX == firstOut;
            const bool firstRests = onePoleRests (c1, d1, firstY, firstX + done, count);
            if (firstRests)
                BlockMath::fillSignal (firstOut + done, count, firstY);
            const bool secondRests = (firstRests || !series) && onePoleRests (c2, d2, secondY, secondX + done, count);
            if (secondRests)
                BlockMath::fillSignal (secondOut + done, count, secondY);
            rested &= (firstRests ? restedFirst : 0u) | (secondRests ? restedSecond : 0u);
            if (firstRests && !secondRests)
            {
                VELTRO_UNROLLED_RECURSION
                for (uint64_t i = 0; i < count; ++i)
                {
                    secondY = c2 * secondX[done + i] + d2 * secondY;
                    secondOut[done + i] = secondY;
                }
            }
            else if (secondRests && !firstRests)
            {
                VELTRO_UNROLLED_RECURSION
                for (uint64_t i = 0; i < count; ++i)
                {
                    firstY = c1 * firstX[done + i] + d1 * firstY;
                    firstOut[done + i] = firstY;
                }
            }
            else if (!firstRests && !series)
                runParallelPair (firstX + done, firstOut + done, firstY, secondX + done, secondOut + done, secondY,
                                 count, KeptPairCoefficients{ c1, d1, c2, d2 });
            else if (!firstRests)
            {
                VELTRO_UNROLLED_RECURSION
                for (uint64_t i = 0; i < count; ++i)
                {
                    firstY = c1 * firstX[done + i] + d1 * firstY;
                    firstOut[done + i] = firstY;
                    secondY = c2 * secondX[done + i] + d2 * secondY;
                    secondOut[done + i] = secondY;
                }
            }
            done += count;
            continue;
        }
        rested = 0;
        double firstC[coefficientPass], firstD[coefficientPass], secondC[coefficientPass], secondD[coefficientPass];
        if (firstChanged)
            computePassCoefficients (first, firstCutoffs, count, sampleRate, firstHeld, firstC, firstD);
        else
            fillKeptCoefficients (first, count, firstC, firstD);
        // Two filters on one cutoff signal compute its coefficients once and read the same arrays.
        const double* secondCs = secondC;
        const double* secondDs = secondD;
        const bool sameCutoffs = secondCutoff != nullptr && secondCutoff == firstCutoff;
        if (secondChanged && sameCutoffs && firstChanged)
        {
            takePassCoefficients (second, secondCutoffs, count, firstC);
            secondCs = firstC;
            secondDs = firstD;
        }
        else if (secondChanged)
            computePassCoefficients (second, secondCutoffs, count, sampleRate, secondHeld, secondC, secondD);
        else
            fillKeptCoefficients (second, count, secondC, secondD);
        if (secondX != firstOut)
        {
            runParallelPair (firstX + done, firstOut + done, firstY, secondX + done, secondOut + done, secondY, count,
                             PairCoefficientArrays{ firstC, firstD, secondCs, secondDs });
            done += count;
            continue;
        }
        VELTRO_UNROLLED_RECURSION
        for (uint64_t i = 0; i < count; ++i)
        {
            firstY = firstC[i] * firstX[done + i] + firstD[i] * firstY;
            firstOut[done + i] = firstY;
            // Read after the first output is written: in series, it is this input.
            secondY = secondCs[i] * secondX[done + i] + secondDs[i] * secondY;
            secondOut[done + i] = secondY;
        }
        done += count;
    }
    first.y = firstY;
    second.y = secondY;
    return rested;
}

namespace
{

// A filter of OnePole::performLanes over one pass: where it reads and writes, and its
// coefficients (kept ones, or arrays of the pass).
struct LanePass
{
    const double* x;
    double* out;
    const double* c;
    const double* d;
    double keptC, keptD;
    double y;
};

// The recursions of N filters over count samples in one loop, each lane's operations those of
// its filter on its own (y = c x + d y); at each sample the lanes run in order, so that a lane
// may read an earlier lane's output as its input. Lane k reads its coefficients from arrays where
// bit k of arrayLanes is set, else its kept ones.
template <size_t N, size_t arrayLanes>
void runLanes (LanePass* lanes, uint64_t count)
{
    double y[N], c[N], d[N];
    const double* x[N];
    const double* cs[N];
    const double* ds[N];
    double* out[N];
    for (size_t k = 0; k < N; ++k)
    {
        y[k] = lanes[k].y;
        c[k] = lanes[k].keptC;
        d[k] = lanes[k].keptD;
        x[k] = lanes[k].x;
        cs[k] = lanes[k].c;
        ds[k] = lanes[k].d;
        out[k] = lanes[k].out;
    }
    for (uint64_t i = 0; i < count; ++i)
    {
        for (size_t k = 0; k < N; ++k)
        {
            if (((arrayLanes >> k) & 1) != 0)
                y[k] = cs[k][i] * x[k][i] + ds[k][i] * y[k];
            else
                y[k] = c[k] * x[k][i] + d[k] * y[k];
            out[k][i] = y[k];
        }
    }
    for (size_t k = 0; k < N; ++k)
        lanes[k].y = y[k];
}

using LaneRun = void (*) (LanePass*, uint64_t);

template <size_t N, size_t... masks>
constexpr std::array<LaneRun, sizeof...(masks)> laneRuns (std::index_sequence<masks...>)
{
    return { { &runLanes<N, masks>... } };
}

// runLanes for count lanes, those of the bits of arrayLanes on arrays.
void runLanes (LanePass* lanes, size_t count, size_t arrayLanes, uint64_t samples)
{
    static constexpr auto one = laneRuns<1> (std::make_index_sequence<2>());
    static constexpr auto two = laneRuns<2> (std::make_index_sequence<4>());
    static constexpr auto three = laneRuns<3> (std::make_index_sequence<8>());
    static constexpr auto four = laneRuns<4> (std::make_index_sequence<16>());
    switch (count)
    {
        case 1:
            one[arrayLanes & 1](lanes, samples);
            break;
        case 2:
            two[arrayLanes & 3](lanes, samples);
            break;
        case 3:
            three[arrayLanes & 7](lanes, samples);
            break;
        case 4:
            four[arrayLanes & 15](lanes, samples);
            break;
        default:
            break;
    }
}

} // namespace

void OnePole::performLanes (const Lane* lanes, size_t count, uint64_t n, double sampleRate)
{
    // More filters than lanes: the first ones first (a filter reads only earlier filters' outputs).
    for (size_t first = 0; first < count; first += maxLanes)
        runLaneFilters (lanes + first, std::min (count - first, maxLanes), n, sampleRate);
}

void OnePole::runLaneFilters (const Lane* lane, size_t count, uint64_t n, double sampleRate)
{
    constexpr size_t most = maxLanes;
    // Per filter: whether it stays on its fixed cutoff's kept coefficient, its fixed cutoff as an
    // array where it needs the coefficient computed (after a set-up), and whether its cutoffs hold
    // (a fixed cutoff does).
    bool keepsFixed[most], held[most];
    double fixed[most][coefficientPass];
    double y[most];
    for (size_t k = 0; k < count; ++k)
    {
        const OnePole& filter = lane[k].filter;
        keepsFixed[k] = lane[k].cutoff == nullptr && !filter.recompute && filter.fixedCutoff == filter.lastCutoff;
        if (lane[k].cutoff == nullptr && !keepsFixed[k])
            std::fill (fixed[k], fixed[k] + coefficientPass, filter.fixedCutoff);
        held[k] = lane[k].cutoffHeld || lane[k].cutoff == nullptr;
        y[k] = filter.y;
    }
    double cs[most][coefficientPass], ds[most][coefficientPass];
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t passCount = std::min (coefficientPass, n - done);
        LanePass running[most];
        size_t runningLane[most];
        size_t runningCount = 0;
        size_t arrayLanes = 0;    // bit j: the running filter j reads arrays
        bool computed[most] = {}; // the filters whose own arrays hold their pass's coefficients
        for (size_t k = 0; k < count; ++k)
        {
            OnePole& filter = lane[k].filter;
            const double* const cutoffs = lane[k].cutoff != nullptr ? lane[k].cutoff + done : fixed[k];
            const bool changed = !keepsFixed[k] && cutoffsChanged (filter, cutoffs, passCount, held[k]);
            const double* const x = lane[k].x + done;
            double* const out = lane[k].out + done;
            // A filter whose input is the output of one that runs over this pass runs too; one on
            // its kept coefficient that rests over the pass is a fill (its output known before
            // any later filter reads it).
            bool readsRunning = false;
            for (size_t j = 0; j < runningCount; ++j)
                readsRunning = readsRunning || running[j].out == x;
            if (!changed && !readsRunning && onePoleRests (filter.c, filter.oneMinusC, y[k], x, passCount))
            {
                BlockMath::fillSignal (out, passCount, y[k]);
                continue;
            }
            LanePass pass{ x, out, cs[k], ds[k], filter.c, filter.oneMinusC, y[k] };
            if (changed)
            {
                // The coefficients of this pass's cutoffs, computed once for filters on one
                // cutoff signal (the same values: the function is pure).
                size_t same = k;
                for (size_t j = 0; j < k && same == k; ++j)
                    if (computed[j] && lane[j].cutoff != nullptr && lane[j].cutoff == lane[k].cutoff)
                        same = j;
                if (same != k)
                {
                    takePassCoefficients (filter, cutoffs, passCount, cs[same]);
                    pass.c = cs[same];
                    pass.d = ds[same];
                }
                else
                {
                    computePassCoefficients (filter, cutoffs, passCount, sampleRate, held[k], cs[k], ds[k]);
                    computed[k] = true;
                }
                arrayLanes |= size_t (1) << runningCount;
            }
            runningLane[runningCount] = k;
            running[runningCount++] = pass;
        }
        runLanes (running, runningCount, arrayLanes, passCount);
        for (size_t j = 0; j < runningCount; ++j)
            y[runningLane[j]] = running[j].y;
        done += passCount;
    }
    for (size_t k = 0; k < count; ++k)
        lane[k].filter.y = y[k];
}

bool Smoother::perform (const double* x, const double* up, const double* down, double* out, uint64_t n, bool timesHeld)
{
    return runSmoother (*this, x, 0.0, up, down, out, n, timesHeld);
}

bool Smoother::performOnTarget (const double* up, const double* down, double* out, uint64_t n, bool timesHeld)
{
    return runSmoother (*this, nullptr, target, up, down, out, n, timesHeld);
}

void Smoother::performPair (Smoother& first, const double* firstX, const double* firstUp, const double* firstDown,
                            double* firstOut, Smoother& second, const double* secondX, const double* secondUp,
                            const double* secondDown, double* secondOut, uint64_t n, bool firstTimesHeld,
                            bool secondTimesHeld)
{
    for (uint64_t done = 0; done < n;)
    {
        // The passes of runSmoother: a pass where both follow held times and neither rests runs in
        // lanes; any other runs each smoother alone over it, as one pass of its own.
        const uint64_t count = std::min (coefficientPass, n - done);
#if defined(__SSE2__)
        double firstRise = 0.0, firstFall = 0.0, secondRise = 0.0, secondFall = 0.0;
        bool firstRests = false, secondRests = false;
        // Each output its own target or apart from it (read before written at each sample).
        const auto apart = [count] (const double* x, const double* out)
        { return x == out || x + count <= out || out + count <= x; };
        const bool firstHeld = apart (firstX + done, firstOut + done) &&
                               heldSmootherPass (first, firstX + done, firstUp + done, firstDown + done, count,
                                                 firstTimesHeld, firstRise, firstFall, firstRests);
        const bool secondHeld = apart (secondX + done, secondOut + done) &&
                                heldSmootherPass (second, secondX + done, secondUp + done, secondDown + done, count,
                                                  secondTimesHeld, secondRise, secondFall, secondRests);
        if (firstHeld && secondHeld && !firstRests && !secondRests)
        {
            runSmootherLanes (first, firstX + done, firstOut + done, firstRise, firstFall, second, secondX + done,
                              secondOut + done, secondRise, secondFall, count);
            done += count;
            continue;
        }
        // At rest: runSmoother's fill.
        if (firstHeld && firstRests)
            BlockMath::fillSignal (firstOut + done, count, first.y);
        else
            runSmoother (first, firstX + done, 0.0, firstUp + done, firstDown + done, firstOut + done, count,
                         firstTimesHeld);
        if (secondHeld && secondRests)
            BlockMath::fillSignal (secondOut + done, count, second.y);
        else
            runSmoother (second, secondX + done, 0.0, secondUp + done, secondDown + done, secondOut + done, count,
                         secondTimesHeld);
#else
        runSmoother (first, firstX + done, 0.0, firstUp + done, firstDown + done, firstOut + done, count,
                     firstTimesHeld);
        runSmoother (second, secondX + done, 0.0, secondUp + done, secondDown + done, secondOut + done, count,
                     secondTimesHeld);
#endif
        done += count;
    }
}

void OnePole::performWithSmoother (OnePole& filter, const double* x, double* out, Smoother& smoother,
                                   const double* target, const double* up, const double* down, double* smootherOut,
                                   uint64_t n, double sampleRate, bool timesHeld)
{
    if (filter.recompute || !(filter.fixedCutoff == filter.lastCutoff))
    {
        // The filter computes its coefficient (after a set-up): each on its own.
        filter.perform (x, out, n, sampleRate);
        smoother.perform (target, up, down, smootherOut, n, timesHeld);
        return;
    }
    // The filter on its fixed cutoff's kept coefficient; the passes of runSmoother. A pass where
    // neither rests and the smoother follows held times runs both recursions in one loop; any
    // other runs each on its own over it.
    const double c = filter.c, d = filter.oneMinusC;
    double y = filter.y;
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = std::min (coefficientPass, n - done);
        const double* const xs = x + done;
        double* const outs = out + done;
        const bool filterRests = onePoleRests (c, d, y, xs, count);
        double rise = 0.0, fall = 0.0;
        bool smootherRests = false;
        const bool held = heldSmootherPass (smoother, target + done, up + done, down + done, count, timesHeld, rise,
                                            fall, smootherRests);
        if (!filterRests && held && !smootherRests)
        {
            const double* const ts = target + done;
            double* const smoothed = smootherOut + done;
#if defined(__SSE2__)
            __m128d z = _mm_set_sd (smoother.y);
            const __m128d rises = _mm_set_sd (rise), falls = _mm_set_sd (fall);
            VELTRO_UNROLLED_RECURSION
            for (uint64_t i = 0; i < count; ++i)
            {
                y = c * xs[i] + d * y;
                outs[i] = y;
                z = smootherStep (z, _mm_load_sd (ts + i), rises, falls);
                _mm_store_sd (smoothed + i, z);
            }
            smoother.y = _mm_cvtsd_f64 (z);
#else
            double z = smoother.y;
            VELTRO_UNROLLED_RECURSION
            for (uint64_t i = 0; i < count; ++i)
            {
                y = c * xs[i] + d * y;
                outs[i] = y;
                z = smootherStep (z, ts[i], rise, fall);
                smoothed[i] = z;
            }
            smoother.y = z;
#endif
            done += count;
            continue;
        }
        if (filterRests)
            BlockMath::fillSignal (outs, count, y);
        else
        {
            VELTRO_UNROLLED_RECURSION
            for (uint64_t i = 0; i < count; ++i)
            {
                y = c * xs[i] + d * y;
                outs[i] = y;
            }
        }
        if (held && smootherRests)
            BlockMath::fillSignal (smootherOut + done, count, smoother.y); // runSmoother's fill
        else
            runSmoother (smoother, target + done, 0.0, up + done, down + done, smootherOut + done, count, timesHeld);
        done += count;
    }
    filter.y = y;
}

namespace
{

// Samples per pass of the resonator's check for held inputs.
constexpr uint64_t resonatorPass = 64;

// Whether every |f[i]| equals lastF and every q[i] equals lastQ (a NaN never does), counted in a
// loop that the compiler vectorises.
bool resonatorInputsHeld (const double* f, const double* q, uint64_t count, double lastF, double lastQ)
{
    if (count > 0 && !(std::fabs (f[0]) == lastF && q[0] == lastQ))
        return false;
    int64_t differing = 0;
    BlockMath::run (
        [&differing, f, q, count, lastF, lastQ]
        {
            int64_t changes = 0;
            for (uint64_t i = 0; i < count; ++i)
                changes += int64_t (!(std::fabs (f[i]) == lastF)) + int64_t (!(q[i] == lastQ));
            differing = changes;
        });
    return differing == 0;
}
} // namespace

namespace
{

// One resonator's block, pass by pass: its state, and per pass either its held coefficients or
// those of every sample in arrays.
struct ResonatorRun
{
    explicit ResonatorRun (const Resonator& resonator)
        : rr (resonator.r)
        , g (resonator.gain)
        , c1 (resonator.b1)
        , c2 (resonator.b2)
        , xm1 (resonator.x1)
        , xm2 (resonator.x2)
        , ym1 (resonator.y1)
        , ym2 (resonator.y2)
        , lastF (resonator.lastFrequency)
        , lastQValue (resonator.lastQ)
        , lastArgument (resonator.cosineArgument)
        , lastCosine (resonator.cosine)
    {
    }

    // Whether nothing changes over the pass: the coefficients hold, and so do the remembered
    // inputs, up to the sign of a zero q (taken here, before any output of the pass is written:
    // out may share the memory of q).
    bool holds (const double* f, const double* q, uint64_t count)
    {
        if (!resonatorInputsHeld (f, q, count, lastF, lastQValue))
            return false;
        lastQValue = q[count - 1];
        return true;
    }

    // The coefficients of every sample of a pass that does not hold. Reads every f and q of the
    // pass before any output is written.
    void computeCoefficients (const double* f, const double* q, uint64_t count, double sampleRate)
    {
        // First r and the cosine of every sample, each computed where an input changes (outside
        // the recursion: the calls do not hold up its registers), r = e^x as VectorMath::exp
        // gives it, the exps of a pass's changes taken together; then the other coefficients
        // from them in a vectorised loop, the values that a change computes from its r and cosine.
        const double w = 6.283185307179586 / sampleRate;
        uint64_t firstChange = count;
        double cosines[resonatorPass];
        double exponents[resonatorPass]; // of r, at the samples that change it
        bool changes[resonatorPass];
        uint64_t changeCount = 0;
        for (uint64_t i = 0; i < count; ++i)
        {
            const double m = std::fabs (f[i]);
            const double qi = q[i];

            // The remembered q moves only on samples whose frequency held still.
            bool changed = !(m == lastF);
            lastF = m;
            if (!changed)
            {
                changed = !(qi == lastQValue);
                lastQValue = qi;
            }

            changes[i] = changed;
            if (changed)
            {
                // A negative q becomes a very wide band; 0 stays 0 (an infinite 1 / q, r = 0).
                const double qq = qi < 0.0 ? 0.01 : qi;
                exponents[changeCount++] = -((1.0 / qq) * m * w);
                // The cosine follows the frequency alone: a change of q alone keeps it.
                const double argument = w * m;
                if (!(argument == lastArgument))
                {
                    lastCosine = PortableMath::cos (argument);
                    lastArgument = argument;
                }
                firstChange = std::min (firstChange, i);
            }
            cosines[i] = lastCosine;
        }
        BlockMath::exp (exponents, changeCount);
        for (uint64_t i = 0, k = 0; i < count; ++i)
        {
            if (changes[i])
                rr = exponents[k++];
            rs[i] = rr;
        }
        // Before the first change, the coefficients kept from before the pass.
        for (uint64_t i = 0; i < firstChange; ++i)
        {
            gains[i] = g;
            firsts[i] = c1;
            seconds[i] = c2;
        }
        if (firstChange == count)
            return;
        BlockMath::run (
            [this, &cosines, firstChange, count]
            {
                VELTRO_INDEPENDENT_SAMPLES
                for (uint64_t i = firstChange; i < count; ++i)
                {
                    gains[i] = 1.0 - rs[i];
                    firsts[i] = cosines[i] * (rs[i] + rs[i]);
                    seconds[i] = -(rs[i] * rs[i]);
                }
            });
        g = gains[count - 1];
        c1 = firsts[count - 1];
        c2 = seconds[count - 1];
    }

    void finish (Resonator& resonator) const
    {
        resonator.r = rr;
        resonator.gain = g;
        resonator.b1 = c1;
        resonator.b2 = c2;
        resonator.x1 = xm1;
        resonator.x2 = xm2;
        resonator.y1 = ym1;
        resonator.y2 = ym2;
        resonator.lastFrequency = lastF;
        resonator.lastQ = lastQValue;
        resonator.cosineArgument = lastArgument;
        resonator.cosine = lastCosine;
    }

    double rr, g, c1, c2;
    double xm1, xm2, ym1, ym2;
    double lastF, lastQValue, lastArgument, lastCosine;
    double rs[resonatorPass], gains[resonatorPass], firsts[resonatorPass], seconds[resonatorPass];
};

// The history of a resonator's recursion, in locals while a loop runs (stores to the output
// could reach the members as far as the compiler knows).
struct ResonatorHistory
{
    double xm1, xm2, ym1, ym2;

    // One sample: y = (x - r x[-2]) g + b1 y[-1] + b2 y[-2].
    double step (double input, double r, double g, double b1, double b2)
    {
        const double y = (input - r * xm2) * g + b1 * ym1 + b2 * ym2;
        xm2 = xm1;
        xm1 = input;
        ym2 = ym1;
        ym1 = y;
        return y;
    }
};

// Two resonators over count samples in one loop, each on its held coefficients or on the arrays
// of its pass. With SSE2 the two run side by side in the lanes of one register (lane 0 the
// first): each lane's operations are those of ResonatorHistory::step for its resonator alone.
template <bool arrays1, bool arrays2>
void runResonatorPair (const ResonatorRun& run1, ResonatorHistory& h1, const double* x1, double* out1,
                       const ResonatorRun& run2, ResonatorHistory& h2, const double* x2, double* out2, uint64_t count)
{
#if defined(__SSE2__)
    const __m128d r = _mm_set_pd (run2.rr, run1.rr), g = _mm_set_pd (run2.g, run1.g);
    const __m128d b1 = _mm_set_pd (run2.c1, run1.c1), b2 = _mm_set_pd (run2.c2, run1.c2);
    __m128d xm1 = _mm_set_pd (h2.xm1, h1.xm1), xm2 = _mm_set_pd (h2.xm2, h1.xm2);
    __m128d ym1 = _mm_set_pd (h2.ym1, h1.ym1), ym2 = _mm_set_pd (h2.ym2, h1.ym2);
    VELTRO_UNROLLED_RECURSION
    for (uint64_t i = 0; i < count; ++i)
    {
        __m128d ri = r, gi = g, b1i = b1, b2i = b2;
        if constexpr (arrays1)
        {
            ri = _mm_loadl_pd (ri, run1.rs + i);
            gi = _mm_loadl_pd (gi, run1.gains + i);
            b1i = _mm_loadl_pd (b1i, run1.firsts + i);
            b2i = _mm_loadl_pd (b2i, run1.seconds + i);
        }
        if constexpr (arrays2)
        {
            ri = _mm_loadh_pd (ri, run2.rs + i);
            gi = _mm_loadh_pd (gi, run2.gains + i);
            b1i = _mm_loadh_pd (b1i, run2.firsts + i);
            b2i = _mm_loadh_pd (b2i, run2.seconds + i);
        }
        const __m128d x = _mm_loadh_pd (_mm_load_sd (x1 + i), x2 + i);
        // y = (x - r x[-2]) g + b1 y[-1] + b2 y[-2], summed from the left.
        const __m128d y =
            _mm_add_pd (_mm_add_pd (_mm_mul_pd (_mm_sub_pd (x, _mm_mul_pd (ri, xm2)), gi), _mm_mul_pd (b1i, ym1)),
                        _mm_mul_pd (b2i, ym2));
        xm2 = xm1;
        xm1 = x;
        ym2 = ym1;
        ym1 = y;
        _mm_store_sd (out1 + i, y);
        _mm_storeh_pd (out2 + i, y);
    }
    h1 = { _mm_cvtsd_f64 (xm1), _mm_cvtsd_f64 (xm2), _mm_cvtsd_f64 (ym1), _mm_cvtsd_f64 (ym2) };
    h2 = { _mm_cvtsd_f64 (_mm_unpackhi_pd (xm1, xm1)), _mm_cvtsd_f64 (_mm_unpackhi_pd (xm2, xm2)),
           _mm_cvtsd_f64 (_mm_unpackhi_pd (ym1, ym1)), _mm_cvtsd_f64 (_mm_unpackhi_pd (ym2, ym2)) };
#else
    const double r1 = run1.rr, g1 = run1.g, b11 = run1.c1, b21 = run1.c2;
    const double r2 = run2.rr, g2 = run2.g, b12 = run2.c1, b22 = run2.c2;
    const double *const rs1 = run1.rs, *const gains1 = run1.gains, *const firsts1 = run1.firsts,
                        *const seconds1 = run1.seconds;
    const double *const rs2 = run2.rs, *const gains2 = run2.gains, *const firsts2 = run2.firsts,
                        *const seconds2 = run2.seconds;
    ResonatorHistory first = h1, second = h2;
    VELTRO_UNROLLED_RECURSION
    for (uint64_t i = 0; i < count; ++i)
    {
        if constexpr (arrays1)
            out1[i] = first.step (x1[i], rs1[i], gains1[i], firsts1[i], seconds1[i]);
        else
            out1[i] = first.step (x1[i], r1, g1, b11, b21);
        if constexpr (arrays2)
            out2[i] = second.step (x2[i], rs2[i], gains2[i], firsts2[i], seconds2[i]);
        else
            out2[i] = second.step (x2[i], r2, g2, b12, b22);
    }
    h1 = first;
    h2 = second;
#endif
}

} // namespace

void Resonator::perform (const double* x, const double* f, const double* q, double* out, uint64_t n, double sampleRate)
{
    ResonatorRun run (*this);
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = std::min (resonatorPass, n - done);
        ResonatorHistory h{ run.xm1, run.xm2, run.ym1, run.ym2 };
        if (run.holds (f + done, q + done, count))
        {
            const double rr = run.rr, g = run.g, c1 = run.c1, c2 = run.c2;
            VELTRO_UNROLLED_RECURSION
            for (uint64_t i = done; i < done + count; ++i)
                out[i] = h.step (x[i], rr, g, c1, c2);
        }
        else
        {
            // The coefficients of every sample first, then the recursion over them.
            run.computeCoefficients (f + done, q + done, count, sampleRate);
            const double *const rs = run.rs, *const gains = run.gains, *const firsts = run.firsts,
                                *const seconds = run.seconds;
            VELTRO_UNROLLED_RECURSION
            for (uint64_t i = 0; i < count; ++i)
                out[done + i] = h.step (x[done + i], rs[i], gains[i], firsts[i], seconds[i]);
        }
        run.xm1 = h.xm1;
        run.xm2 = h.xm2;
        run.ym1 = h.ym1;
        run.ym2 = h.ym2;
        done += count;
    }
    run.finish (*this);
}

void Resonator::performPair (Resonator& first, const double* firstX, const double* firstF, const double* firstQ,
                             double* firstOut, Resonator& second, const double* secondX, const double* secondF,
                             const double* secondQ, double* secondOut, uint64_t n, double sampleRate)
{
    ResonatorRun run1 (first), run2 (second);
    for (uint64_t done = 0; done < n;)
    {
        const uint64_t count = std::min (resonatorPass, n - done);
        ResonatorHistory h1{ run1.xm1, run1.xm2, run1.ym1, run1.ym2 };
        ResonatorHistory h2{ run2.xm1, run2.xm2, run2.ym1, run2.ym2 };
        const bool holds1 = run1.holds (firstF + done, firstQ + done, count);
        const bool holds2 = run2.holds (secondF + done, secondQ + done, count);
        const double* const x1 = firstX + done;
        const double* const x2 = secondX + done;
        double* const out1 = firstOut + done;
        double* const out2 = secondOut + done;
        // Both recursions in one loop: each waits only on its own previous samples, on its
        // held coefficients or those of every sample.
        if (!holds1)
            run1.computeCoefficients (firstF + done, firstQ + done, count, sampleRate);
        if (!holds2)
            run2.computeCoefficients (secondF + done, secondQ + done, count, sampleRate);
        if (holds1 && holds2)
            runResonatorPair<false, false> (run1, h1, x1, out1, run2, h2, x2, out2, count);
        else if (holds1)
            runResonatorPair<false, true> (run1, h1, x1, out1, run2, h2, x2, out2, count);
        else if (holds2)
            runResonatorPair<true, false> (run1, h1, x1, out1, run2, h2, x2, out2, count);
        else
            runResonatorPair<true, true> (run1, h1, x1, out1, run2, h2, x2, out2, count);
        run1.xm1 = h1.xm1;
        run1.xm2 = h1.xm2;
        run1.ym1 = h1.ym1;
        run1.ym2 = h1.ym2;
        run2.xm1 = h2.xm1;
        run2.xm2 = h2.xm2;
        run2.ym1 = h2.ym1;
        run2.ym2 = h2.ym2;
        done += count;
    }
    run1.finish (first);
    run2.finish (second);
}

} // namespace Runtime
