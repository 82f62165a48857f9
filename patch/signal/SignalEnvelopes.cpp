// Line and curve segment envelopes: the segment inputs that the control graph calls during
// event dispatch, and the per-block performs. Audio thread; no lock.
//
// Segments are kept in absolute sample positions counted like the patch's sampleCounter, so an
// envelope turns at the exact sample of the event that changed it although the block is
// rendered after all of its events. End samples may have a fraction: a segment covers the next
// whole number of samples of what remains of it, and because the positions are absolute the
// rounding does not accumulate from one segment to the next.

#include "patch/signal/BlockMath.h"
#include "patch/signal/CurveUpdate.h"
#include "patch/signal/PatchObjects.h"
#include "patch/signal/VectorMath.h"

#include "runtime/PlatformInterface.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Runtime
{

namespace
{
// Removes the first min(count, length) items in place. The envelopes drop finished segments
// this way rather than through listbase::takeFront, which allocates a list for the removed
// items on every segment end and, should that allocation fail, removes nothing, which would
// keep the block loop on the same finished segment for ever.
void dropFront (listbase<double>& list, uint64_t count)
{
    const uint64_t taken = count < list.length ? count : list.length;
    const uint64_t remaining = list.length - taken;
    if (remaining > 0)
        platformInterface->memmove (list.items, list.items + taken, remaining * sizeof (double));
    list.length = remaining;
}

void scheduleEndNotice (const RampClock& clock, ClockIndex clockId)
{
    if (clock.engine == nullptr)
        return;
    const TimeMs nextBlockStart = clock.currentTime + double (clock.blockSize) * 1000.0 / clock.sampleRate;
    clock.engine->scheduleClockEventWithValue (clock.target, clockId, nextBlockStart, 0.0);
}

// A duration in samples of a time in milliseconds; 1 for a time that gives no positive length
// (0, negative or not a number).
double durationInSamples (double timeMs, double sampleRate)
{
    const double samples = timeMs * sampleRate * 0.001;
    return samples > 0.0 ? samples : 1.0;
}

// 100 / 23: the exponent scale of the curve shape.
constexpr double curveExponentScale = 4.3478260869565215;

bool allFinite (const listbase<double>& values)
{
    for (uint64_t i = 0; i < values.length; ++i)
        if (!std::isfinite (values.items[i]))
            return false;
    return true;
}

// Appends to a segment list: plain stores when the list has room for all that one list input
// appends (its reserved storage nearly always has), listbase::push otherwise.
class SegmentAppender
{
public:
    SegmentAppender (listbase<double>& segmentList, uint64_t count)
        : list (segmentList)
        , next (list.capacity >= list.length && list.capacity - list.length >= count ? list.items + list.length
                                                                                     : nullptr)
    {
    }
    SegmentAppender (const SegmentAppender&) = delete;
    SegmentAppender& operator= (const SegmentAppender&) = delete;
    ~SegmentAppender()
    {
        if (next != nullptr)
            list.length = uint64_t (next - list.items);
    }

    void operator() (double value)
    {
        if (next != nullptr)
            *next++ = value;
        else
            list.push (value);
    }

private:
    listbase<double>& list;
    double* next; // where the next item goes; null while pushing
};

// The smallest magnitude of the shape number m for which the curve is evaluated as it is:
// with w x e at most 2 / m over a segment, exp stays finite (2 x 350 < 709). A curve closer to
// +1 would give an infinite exp times a normaliser of 0, a NaN.
constexpr double smallestShapeNumber = 1.0 / 350.0;

struct CurveShape
{
    double normaliser; // u
    double rate;       // w
};

// The normaliser u = 1 / (exp(1 / m) - 1) and rate w = 1 / (m x samples) of a curve, finite for
// every curve in [-1, 1]. Towards +1 the shape's bend is held at m = 1/350 (still a sharp
// late rise); at -1 exactly, where m is 0, the segment takes its limit: the start value for
// its first sample and the target from the second on (u = -1, exp(w x e) = 1 at e = 0 and 0
// after).
double shapeNumber (double curve)
{
    // 1 / (exp(100/23) - 1), multiplied rather than divided by.
    static const double shapeNormaliser = 1.0 / (VectorMath::exp (curveExponentScale) - 1.0);
    const double sign = curve >= 0.0 ? 1.0 : -1.0;
    const double m =
        sign * 5.0 * (VectorMath::exp ((1.0 - std::fabs (curve)) * curveExponentScale) - 1.0) * shapeNormaliser;
    return sign > 0.0 && m < smallestShapeNumber ? smallestShapeNumber : m;
}

double shapeNormaliserOf (double m)
{
    return 1.0 / (VectorMath::exp (1.0 / m) - 1.0);
}

CurveShape curveShape (double curve, double samples, CurveShapeMemo* shapes)
{
    double m, normaliser;
    CurveShapeMemo::Entry* const slot = shapes != nullptr ? &shapes->slotOf (bitsOfDouble (curve)) : nullptr;
    if (slot != nullptr && slot->used && slot->curveBits == bitsOfDouble (curve))
    {
        m = slot->shapeNumber;
        normaliser = slot->normaliser;
    }
    else
    {
        m = shapeNumber (curve);
        normaliser = shapeNormaliserOf (m); // not used for the curve -1, but a pure function of m
        if (slot != nullptr)
            *slot = { bitsOfDouble (curve), m, normaliser, true };
    }
    const double rate = 1.0 / (m * samples);
    if (!std::isfinite (rate)) // m = -0: the curve -1
        return { -1.0, -std::numeric_limits<double>::max() };
    return { normaliser, rate };
}
} // namespace

// ---- line segment envelope ----

void LineRamp::setSegments (const listbase<double>& values, int64_t sampleCounter, int64_t sampleOffset,
                            double sampleRate)
{
    if (!allFinite (values))
        return;
    inletList = values;
    if (values.length == 0)
        return;
    if (values.length == 1 && defaultTime == 0.0)
    {
        // A jump: the value holds from the first sample of the block that holds the event.
        segments.length = 0;
        currentValue = values[0];
        return;
    }

    // Cut the pending segments at the event's sample s: the one running at s ends there with
    // the value it reaches, everything after it goes.
    const double s = double (sampleCounter + sampleOffset);
    double valueReached = currentValue;
    double lastEnd = double (sampleCounter);
    bool cut = false;
    for (uint64_t k = 0; k < segments.length; k += 3)
    {
        const double target = segments[k];
        const double increment = segments[k + 1];
        const double end = segments[k + 2];
        if (end > s)
        {
            valueReached = target - increment * (end - s);
            segments.itemRef (k) = valueReached;
            segments.itemRef (k + 2) = s;
            segments.length = k + 3 < segments.length ? k + 3 : segments.length;
            cut = true;
            break;
        }
        valueReached = target;
        lastEnd = end;
    }
    SegmentAppender append (segments, 3 * (1 + (values.length + 1) / 2));
    if (!cut && lastEnd < s)
    {
        // Nothing runs at s: hold the value reached up to it.
        append (valueReached);
        append (0.0);
        append (s);
    }

    double previousEnd = s;
    double previousValue = valueReached;
    for (uint64_t k = 0; k < values.length; k += 2)
    {
        const double value = values.items[k];
        const double time = k + 1 < values.length ? values.items[k + 1] : defaultTime;
        const double duration = durationInSamples (time, sampleRate);
        const double end = previousEnd + duration;
        append (value);
        append ((value - previousValue) / duration);
        append (end);
        previousEnd = end;
        previousValue = value;
    }
}

void LineRamp::jumpOutOfLine (double value, int64_t sampleCounter, int64_t sampleOffset, double sampleRate)
{
    if (!std::isfinite (value))
        return;
    if (inletList.capacity == 0)
    {
        // No storage reserved yet (before assignDefaults): through a list of its own.
        listbase<double> single;
        single.push (value);
        setSegments (single, sampleCounter, sampleOffset, sampleRate);
        return;
    }
    // The value becomes the inlet list, which then goes in as the list [value].
    inletList.items[0] = value;
    inletList.length = 1;
    if (defaultTime == 0.0)
    {
        segments.length = 0;
        currentValue = value;
    }
    else
    {
        setSegments (inletList, sampleCounter, sampleOffset, sampleRate);
    }
}

void LineRamp::performSegments (double* out, uint64_t n, const RampClock& clock)
{
    uint64_t i = 0;
    double v = currentValue;
    const double blockStart = double (clock.sampleCounter);
    while (segments.length > 0 && i < n)
    {
        const double segmentTarget = segments[0];
        const double increment = segments[1];
        double remaining = segments[2] - blockStart - double (i);
        while (remaining > 0.0 && i < n)
        {
            out[i] = v;
            v = v + increment;
            ++i;
            remaining = remaining - 1.0;
        }
        if (remaining > 0.0)
            break; // the block ends inside the segment
        // Finished, also for an end sample that is not a number: it could never be reached.
        v = segmentTarget;
        dropFront (segments, 3);
        if (segments.length == 0)
        {
            defaultTime = 0.0;
            scheduleEndNotice (clock, clockId);
        }
    }
    output.hold (out, i, n, v);
    currentValue = v;
}

// ---- curve segment envelope ----

void CurveRamp::setSegments (const listbase<double>& values, int64_t sampleCounter, int64_t sampleOffset,
                             double sampleRate, CurveShapeMemo* shapes)
{
    if (!allFinite (values))
        return;
    inletList = values;
    if (values.length == 0)
        return;
    if (values.length == 1 && defaultTime == 0.0)
    {
        // A jump; the start value and the sample index stay as they are.
        segments.length = 0;
        currentValue = values[0];
        return;
    }

    // The new bend starts from the value last rendered. The segment running at the event's
    // sample s becomes a hold of that value up to s (its shape items stay, but with start and
    // target equal it only holds), and everything after it goes.
    segmentStartValue = currentValue;
    segmentSampleIndex = 0.0;
    const double s = double (sampleCounter + sampleOffset);
    double lastEnd = double (sampleCounter);
    bool cut = false;
    for (uint64_t k = 0; k < segments.length; k += 4)
    {
        const double end = segments[k + 1];
        if (end > s)
        {
            segments.itemRef (k) = currentValue;
            segments.itemRef (k + 1) = s;
            segments.length = k + 4 < segments.length ? k + 4 : segments.length;
            cut = true;
            break;
        }
        lastEnd = end;
    }
    SegmentAppender append (segments, 4 * (1 + (values.length + 2) / 3));
    if (!cut && lastEnd < s)
    {
        append (currentValue);
        append (s);
        append (0.0);
        append (0.0);
    }

    double previousEnd = s;
    for (uint64_t k = 0; k < values.length; k += 3)
    {
        const double segmentTarget = values.items[k];
        const double time = k + 1 < values.length ? values.items[k + 1] : defaultTime;
        const double curve = k + 2 < values.length ? values.items[k + 2] : defaultCurve;
        const double d = durationInSamples (time, sampleRate);
        // Shape number m: 5 for curve 0 (nearly straight), towards +0 or -0 as |curve| goes to 1.
        // The shape is a function of the curve and the length alone: kept per segment of the list.
        CurveShape shape;
        KeptShape* const kept = k / 3 < keptShapes.size() ? &keptShapes[k / 3] : nullptr;
        if (kept != nullptr && kept->valid && kept->curveBits == bitsOfDouble (curve) &&
            kept->samplesBits == bitsOfDouble (d))
            shape = { kept->normaliser, kept->rate };
        else
        {
            shape = curveShape (curve, d, shapes);
            if (kept != nullptr)
                *kept = { bitsOfDouble (curve), bitsOfDouble (d), shape.normaliser, shape.rate, true };
        }
        const double end = previousEnd + d;
        append (segmentTarget);
        append (end);
        append (shape.normaliser);
        append (shape.rate);
        previousEnd = end;
    }
}

namespace
{
// Samples per pass of the curve envelope's update: the terms of a pass live on the stack.
constexpr uint64_t curvePass = curveUpdateMaxCount;
} // namespace

void CurveRamp::performSegments (double* out, uint64_t n, const RampClock& clock)
{
    uint64_t i = 0;
    double v = currentValue;
    double k = segmentSampleIndex;
    double a = segmentStartValue;
    const double blockStart = double (clock.sampleCounter);
    while (segments.length > 0 && i < n)
    {
        const double segmentTarget = segments[0];
        // i, the counts and n are below 2^63: converted as signed numbers (the same values, fewer
        // instructions).
        double remaining = segments[1] - blockStart - double (int64_t (i));
        const double normaliser = segments[2];
        const double factor = segments[3];
        // a + (target - a) x (exp(factor x k) - 1) x normaliser, evaluated in this order as an
        // update of v. A pass computes the terms that do not depend on v and runs the update over
        // them, in one compilation (BlockMath::curvePasses, the same code for one pass or many).
        const double span = segmentTarget - a;
        // The passes: each the samples left of the segment (its remaining count rounded up), of
        // the block, and of a pass. The indices k, k + 1, ... and the count left are whole
        // numbers as long as they matter, so the sums are exact: the same values as adding one
        // per sample (and a count left beyond 2^53, which never ends, stays positive). Every pass
        // but the last is a whole pass, so one call runs them all, from the same indices.
        const uint64_t first = i;
        const double firstIndex = k;
        while (remaining > 0.0 && i < n)
        {
            const uint64_t limit = std::min (curvePass, n - i);
            // Below the limit, remaining rounds up to a small whole number.
            const uint64_t count =
                remaining >= double (int64_t (limit)) ? limit : uint64_t (int64_t (std::ceil (remaining)));
            i += count;
            k = k + double (int64_t (count));
            remaining = remaining - double (int64_t (count));
        }
        if (i > first)
            v = BlockMath::curvePasses (firstIndex, span, factor, normaliser, a, v, out + first, i - first);
        if (remaining > 0.0)
            break;
        k = 0.0;
        v = segmentTarget;
        a = segmentTarget;
        dropFront (segments, 4);
        if (segments.length == 0)
        {
            defaultTime = 0.0;
            scheduleEndNotice (clock, clockId);
        }
    }
    // A block that ramped to its end holds nothing: the buffer only forgets its held value (what
    // a fill of no samples would do, without the call).
    if (i < n || i == 0)
        output.hold (out, i, n, v);
    else
        output.forget();
    currentValue = v;
    segmentSampleIndex = k;
    segmentStartValue = a;
}

} // namespace Runtime
