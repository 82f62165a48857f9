// Feedback signal buffers and linear scalers. Audio thread.

#include "patch/signal/SignalFeedback.h"

#include "patch/signal/BlockMath.h"
#include "patch/signal/PatchObjects.h"

#include <algorithm>

namespace Runtime
{

void SignalBufferObject::write (const double* x, uint64_t n)
{
    if (buffer == nullptr) // not prepared: nothing to keep
        return;
    std::copy (x, x + n, buffer);
}

void SignalBufferObject::read (double* out, uint64_t n) const
{
    if (buffer == nullptr)
    {
        std::fill (out, out + n, 0.0);
        return;
    }
    std::copy (buffer, buffer + n, out);
}

void LinearScaler::perform (const double* x, double* out, uint64_t n) const
{
    const double low = inputLow;
    const double factor = 1.0 / (inputHigh - inputLow);
    const double range = outputHigh - outputLow;
    const double offset = outputLow;
    // Each sample reads its own input only: in place alike.
    BlockMath::run (
        [=]
        {
            const double* const in = x;
            double* const scaled = out;
            const double from = low, by = factor, across = range, to = offset;
            const uint64_t length = n;
            VELTRO_INDEPENDENT_SAMPLES
            for (uint64_t i = 0; i < length; ++i)
                scaled[i] = ((in[i] - from) * by) * across + to;
        });
}

} // namespace Runtime
