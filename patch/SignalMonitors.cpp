// Signal number displays, scope monitors and outport snapshots. Audio thread: each perform
// runs at its step of the block; what it reports leaves through the engine's message and
// clock paths.

#include "patch/PatchObjects.h"

#include <cmath>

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
            for (uint64_t i = 0; i < n; ++i)
                out[i] = x[i];
        }
        else
        {
            const double s = setValue;
            const double length = rampLength;
            double last = lastSetValue;
            double value = current;
            double remaining = rampRemaining;
            double increment = rampIncrement;
            for (uint64_t i = 0; i < n; ++i)
            {
                // A NaN set value differs from the last one but never from the current value
                // in the sense that starts a ramp.
                if (!(s == last) && (s > value || s < value))
                {
                    const double m = length > 1.0 ? length : 1.0;
                    increment = (s - value) / m;
                    remaining = m;
                }
                last = s;
                if (remaining > 0.0)
                {
                    value += increment;
                    remaining -= 1.0;
                    out[i] = value;
                }
                else
                {
                    value = s;
                    out[i] = s;
                }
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

void Scope::perform (const double* x, const double*, uint64_t n, EngineInterface* engine, TimeMs currentTime)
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
        const double available = double (n - i);
        uint64_t run = n - i;
        bool due = false;
        if (left <= available)
        {
            run = left <= 1.0 ? 1 : uint64_t (std::ceil (left));
            due = true;
        }
        for (uint64_t j = i; j < i + run; ++j)
        {
            const double sample = x[j];
            const double magnitude = sample < 0.0 ? -sample : sample;
            // NaN fails the comparison; a tie keeps the earlier sample.
            if (magnitude > largest)
            {
                largest = magnitude;
                largestSign = sample < 0.0 ? -1.0 : 1.0;
            }
        }
        i += run;
        if (!due)
        {
            left -= double (run); // whole sample counts: the same as one at a time
            break;
        }
        left = entryInterval;
        // The row's storage grows to 128 items during its first row only.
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

void Snapshot::perform (const double* x, uint64_t n, EngineInterface* engine, EventTarget* target, TimeMs currentTime,
                        double sampleRate, double inverseSampleRate)
{
    if (!(intervalMs > 0.0))
        return;

    const double step = intervalMs * sampleRate * 0.001;
    const TimeMs blockEnd = currentTime + inverseSampleRate * 1000.0 * double (n);
    const int64_t counted = samplesCounted;
    double next = nextPosition;
    for (uint64_t i = 0; i < n; ++i)
    {
        if (double (int64_t (i) + counted) >= next)
        {
            output = x[i];
            if (engine != nullptr)
                engine->scheduleClockEventWithValue (target, clockIndex, blockEnd, x[i]);
            next = next + step;
        }
    }
    nextPosition = next;
    samplesCounted = counted + int64_t (n);
}

} // namespace Runtime
