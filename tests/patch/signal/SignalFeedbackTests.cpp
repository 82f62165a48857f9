// Feedback signal buffers (one block of delay between write and read, on the patch's own
// buffers) and the four linear scalers.

#include "patch/PatchFixture.h"
#include "patch/VeltroPatchMembers.h"
#include "patch/signal/BlockMath.h"
#include "patch/signal/SignalFeedback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Runtime;
using VeltroTest::PatchTest;

namespace
{
// Each sample gets its own value, so a shifted or repeated sample shows up in a comparison. The
// ramps from 1 (1 to 64) and from 100 (100 to 131) share no value, which tells the two blocks
// apart.
std::vector<double> ramp (size_t n, double start)
{
    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = start + double (i);
    return x;
}

std::vector<double> readBack (const SignalBufferObject& buffer, size_t n)
{
    // Prefilled with -1, a value no test here expects, so a sample that the read leaves untouched
    // fails the comparison instead of passing as silence.
    std::vector<double> out (n, -1.0);
    buffer.read (out.data(), n);
    return out;
}
} // namespace

TEST_F (PatchTest, FeedbackBuffersReadZerosBeforeTheFirstWrite)
{
    initializeAndPrepare (48000.0, 64);
    for (auto member : VeltroPatchMembers::signalBufferObjects)
        EXPECT_EQ (readBack (patch.get()->*member, 64), std::vector<double> (64, 0.0));
}

TEST_F (PatchTest, FeedbackBufferReturnsThePreviousBlock)
{
    initializeAndPrepare (48000.0, 64);
    SignalBufferObject& feedback = patch->sigbuffer_01;

    // Block of 64: written late in the block.
    const std::vector<double> first = ramp (64, 1.0);
    feedback.write (first.data(), 64);

    // Block of 32: its read sees the first 32 samples of the previous block.
    EXPECT_EQ (readBack (feedback, 32), std::vector<double> (first.begin(), first.begin() + 32));
    const std::vector<double> second = ramp (32, 100.0);
    // Replaces samples 0 to 31 only; samples 32 to 63 keep 33 to 64 from the first block.
    feedback.write (second.data(), 32);

    // Block of 64 again: 32 samples from the short block, then the tail of the long one.
    std::vector<double> expected = second;
    // The expected block is therefore 100 to 131 followed by 33 to 64.
    expected.insert (expected.end(), first.begin() + 32, first.end());
    EXPECT_EQ (readBack (feedback, 64), expected);

    // The seven buffers are separate.
    EXPECT_EQ (readBack (patch->sigbuffer_02, 64), std::vector<double> (64, 0.0));
}

TEST_F (PatchTest, GrowingTheBlockSizeKeepsFeedbackAndZeroesTheNewTail)
{
    initializeAndPrepare (48000.0, 64);
    const std::vector<double> first = ramp (64, 1.0);
    patch->sigbuffer_05.write (first.data(), 64);

    // Prepares again after the write, at the same rate, so only the block size differs.
    patch->prepareToProcess (48000.0, 256, false);
    std::vector<double> expected = first;
    // Keeps the 64 written values and fills samples 64 to 255 with 0.
    expected.resize (256, 0.0);
    EXPECT_EQ (readBack (patch->sigbuffer_05, 256), expected);
}

TEST (SignalFeedback, UnpreparedBufferReadsSilenceAndDropsWrites)
{
    SignalBufferObject feedback;
    const std::vector<double> x = ramp (8, 1.0);
    // Comes before the read, so a write that was kept would show as 1 to 8 instead of zeros.
    feedback.write (x.data(), 8);
    EXPECT_EQ (readBack (feedback, 8), std::vector<double> (8, 0.0));
}

TEST (SignalFeedback, ScalersMatchTheirWrittenFormulas)
{
    // Each scaler against its formula with the literal constants, bit for bit.
    struct Case
    {
        const char* name;
        const LinearScaler& scaler;
        double (*formula) (double);
    };
    // The factors stay separate and in this order because the comparison is exact: folding them,
    // or shortening 0.30000000000000004 to 0.3, can change the last bit of a result.
    const Case cases[] = {
        { "scale_01", Scalers::scale_01, [] (double x) { return x * 0.005 * 0.30000000000000004 + 0.7; } },
        { "scale_02", Scalers::scale_02, [] (double x) { return x * 0.005 * 1.3699999999999999 + 0.33; } },
        { "scale_03", Scalers::scale_03, [] (double x) { return x * 0.005 * 1.4500000000000002 + 0.35; } },
        { "scale_04", Scalers::scale_04, [] (double x) { return x * 1.0 * 0.6000000000000001 + 0.3; } },
    };
    // On both compilations, over and beside the input.
    const std::vector<double> inputs = { 0.0, 1.0, 0.5, 17.25, 100.0, 199.999, 200.0, -50.0, 350.0, 1e-300, -0.0 };
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (bool inPlace : { false, true })
            for (const Case& test : cases)
            {
                // A named local lives until the end of the iteration and so spans the call below;
                // an unnamed temporary would be destroyed before it.
                const BlockMath::ScopedPath scopedPath (path);
                std::vector<double> out (inputs);
                // Eleven inputs are not a multiple of the four doubles in an AVX2 register, so a
                // remainder is exercised too.
                test.scaler.perform (inPlace ? out.data() : inputs.data(), out.data(), inputs.size());
                for (size_t i = 0; i < inputs.size(); ++i)
                    EXPECT_EQ (out[i], test.formula (inputs[i]))
                        << test.name << " at " << inputs[i] << (path == BlockMath::Path::avx2 ? ", AVX2" : ", plain");
            }
}

TEST (SignalFeedback, SpikeScalerMapsItsRangeAndExtrapolates)
{
    // For 100: 100 * 0.005 = 0.5, times 0.3 is 0.15, plus 0.7 gives 0.85. The rows at -100 and 400
    // lie outside 0 to 200 and show that nothing is clamped.
    const struct
    {
        double spike;
        double drive;
    } cases[] = { { 0.0, 0.7 }, { 100.0, 0.85 }, { 200.0, 1.0 }, { -100.0, 0.55 }, { 400.0, 1.3 } };
    for (const auto& c : cases)
    {
        double out = 0.0;
        Scalers::scale_01.perform (&c.spike, &out, 1);
        EXPECT_NEAR (out, c.drive, 1e-15) << c.spike;
    }
    double x[] = { 0.0, 1.0 };
    Scalers::scale_04.perform (x, x, 2); // in place
    EXPECT_NEAR (x[0], 0.3, 1e-15);
    EXPECT_NEAR (x[1], 0.9, 1e-15);
    double nan = std::nan ("");
    // NaN must pass through the multiply and add; it never equals itself, hence the isnan check.
    Scalers::scale_02.perform (&nan, &nan, 1);
    EXPECT_TRUE (std::isnan (nan));
}
