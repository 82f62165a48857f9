// Feedback signal buffers and linear scalers. Audio thread.

#include "patch/signal/SignalFeedback.h"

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
    for (uint64_t i = 0; i < n; ++i)
        out[i] = ((x[i] - low) * factor) * range + offset;
}

} // namespace Runtime
