// Event-to-signal holders: values that the control graph sets during event dispatch reach the
// signal at the sample of their event. Fills run during dispatch, the perform in the block
// that follows; both on the audio thread.

#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"

#include <algorithm>

namespace Runtime
{

void HeldOutput::write (double* out, uint64_t start, uint64_t n, double value)
{
    BlockMath::fillSignal (out + start, n - start, value);
    if (own && start == 0)
    {
        filled = out;
        filledCount = n;
        valueBits = bitsOfDouble (value);
        heldValue = value;
    }
    else
    {
        filled = nullptr;
    }
}

void EventSignal::fill (int64_t sampleOffset, int64_t blockSize)
{
    if (buffer == nullptr)
        return;
    // The dispatch clamps the offset already; this keeps a fill inside the buffer regardless.
    const int64_t end = std::min (sampleOffset, blockSize - 1);
    // A block size of 0 leaves a filled count of -1: start at 0, never before the buffer.
    for (int64_t i = std::max<int64_t> (filledCount, 0); i < end; ++i)
    {
        if (pendingOnes > 0)
        {
            buffer[i] = 1.0;
            --pendingOnes;
        }
        else
        {
            buffer[i] = holdValue;
        }
    }
    filledCount = end; // also when it moves back: the later write wins from its offset on
}

void EventSignal::performFilled (double* out, uint64_t n)
{
    const uint64_t filled = std::min (uint64_t (filledCount), n);
    for (uint64_t i = 0; i < filled; ++i)
        out[i] = buffer[i];
    output.hold (out, filled, n, holdValue);
}

} // namespace Runtime
