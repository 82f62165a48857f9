// The output high-pass: its response against the analogue Butterworth prototype through the
// bilinear transform (evaluated here with the C library's tan, which the kernel does without),
// its prewarp against tan, block splitting, set-up, and its place in the patch's output chain.

#include "patch/PatchFixture.h"
#include "patch/VeltroPatch.h"
#include "patch/signal/PatchObjects.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Runtime;
using VeltroTest::PatchTest;

namespace
{

constexpr double highPassPi = 3.14159265358979323846;

// The prototype's magnitude at f: the second-order Butterworth high-pass |H| = w^2 / sqrt(1 + w^4)
// at the prewarped frequency ratio w = tan(pi f / fs) / tan(pi fc / fs).
double butterworthHighPassGain (double f, double corner, double fs)
{
    const double w = std::tan (highPassPi * f / fs) / std::tan (highPassPi * corner / fs);
    return w * w / std::sqrt (1.0 + w * w * w * w);
}

// The steady amplitude of a unit sine at f through the filter: two seconds to settle (over fifty
// time constants of a 10 Hz corner), then the sine and cosine parts of one second.
double measuredGain (HighPass& filter, double f, double fs)
{
    const auto settle = size_t (2.0 * fs), span = size_t (fs);
    std::vector<double> x (settle + span);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (twoPi * f * double (i) / fs);
    filter.perform (x.data(), x.data(), x.size());
    double s = 0.0, c = 0.0;
    for (size_t i = settle; i < x.size(); ++i)
    {
        s += x[i] * std::sin (twoPi * f * double (i) / fs);
        c += x[i] * std::cos (twoPi * f * double (i) / fs);
    }
    return 2.0 * std::sqrt (s * s + c * c) / double (span);
}

std::vector<double> highPassTestSignal (size_t n)
{
    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.3 + std::sin (0.37 * double (i)) + 0.25 * std::cos (0.00071 * double (i) * double (i % 13));
    return x;
}

// A filter with its defaults, set up at fs.
HighPass setUpHighPass (double cornerHz, double fs)
{
    HighPass filter{ cornerHz };
    filter.assignDefaults();
    filter.setUp (fs);
    return filter;
}

} // namespace

TEST (HighPassKernel, PrewarpIsTheTangentAtEveryRate)
{
    for (double fs : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (double corner : { 10.0, 20.0, 1000.0, 0.2 * fs })
        {
            const double expected = std::tan (highPassPi * corner / fs);
            EXPECT_NEAR (HighPass::prewarp (corner, fs), expected, 4e-16 * expected) << corner << " Hz at " << fs;
        }
    // No rate, or a corner that no longer fits below a quarter of it: no coefficients.
    for (double fs : { 0.0, -48000.0, notANumber, 40.0, 20.0 })
        EXPECT_EQ (HighPass::prewarp (10.0, fs), 0.0) << fs;
}

struct HighPassGainCase
{
    double corner;
    double fs;
    double f;
    double expectedDb; // NaN: the prototype's gain alone
};

class HighPassGain : public testing::TestWithParam<HighPassGainCase>
{
};

TEST_P (HighPassGain, MatchesTheButterworthPrototype)
{
    const auto c = GetParam();
    auto filter = setUpHighPass (c.corner, c.fs);
    const double gain = measuredGain (filter, c.f, c.fs);
    EXPECT_NEAR (gain, butterworthHighPassGain (c.f, c.corner, c.fs), 1e-4);
    if (!std::isnan (c.expectedDb))
    {
        EXPECT_NEAR (20.0 * std::log10 (gain), c.expectedDb, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P (
    CornerAndAudibleBand, HighPassGain,
    testing::Values (HighPassGainCase{ 20.0, 48000.0, 20.0, -3.0103 }, HighPassGainCase{ 20.0, 44100.0, 20.0, -3.0103 },
                     HighPassGainCase{ 20.0, 96000.0, 20.0, -3.0103 }, HighPassGainCase{ 10.0, 48000.0, 10.0, -3.0103 },
                     HighPassGainCase{ 20.0, 48000.0, 1000.0, 0.0 }, HighPassGainCase{ 20.0, 44100.0, 1000.0, 0.0 },
                     HighPassGainCase{ 20.0, 48000.0, 40.0, notANumber },
                     HighPassGainCase{ 20.0, 48000.0, 10.0, notANumber },
                     HighPassGainCase{ 20.0, 48000.0, 5.0, notANumber },
                     HighPassGainCase{ 10.0, 48000.0, 2.5, notANumber }),
    [] (const testing::TestParamInfo<HighPassGainCase>& caseInfo)
    {
        return "corner" + std::to_string (int (caseInfo.param.corner)) + "Hz_at" +
               std::to_string (int (caseInfo.param.fs)) + "Hz_" + std::to_string (int (caseInfo.param.f * 10.0)) +
               "dHz";
    });

TEST (HighPassKernel, HeldInputLeavesNoOffset)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (double level : { 1.0, -0.37, 1e6 })
        {
            auto filter = setUpHighPass (20.0, fs);
            std::vector<double> x (size_t (2.0 * fs), level);
            filter.perform (x.data(), x.data(), x.size());
            // The step rings out; after two seconds nothing of it is left.
            EXPECT_LT (std::abs (x.back()), 1e-12 * std::abs (level)) << level << " at " << fs;
            // The step's response has no mean: its sum is the numerator's taps summed, 0.
            double sum = 0.0;
            for (double v : x)
                sum += v;
            EXPECT_LT (std::abs (sum / double (x.size())), 1e-9 * std::abs (level)) << level << " at " << fs;
        }
}

TEST (HighPassKernel, SplittingTheBlockChangesNothingAndInPlaceWorks)
{
    const auto input = highPassTestSignal (4096);
    auto whole = setUpHighPass (20.0, 48000.0);
    std::vector<double> expected (input.size());
    whole.perform (input.data(), expected.data(), input.size());

    for (size_t split : { size_t (1), size_t (7), size_t (64), size_t (100), size_t (4095) })
    {
        auto parts = setUpHighPass (20.0, 48000.0);
        auto out = input;
        for (size_t start = 0; start < out.size(); start += split)
        {
            const size_t n = std::min (split, out.size() - start);
            parts.perform (out.data() + start, out.data() + start, n);
        }
        EXPECT_EQ (out, expected) << "blocks of " << split;
    }
}

TEST (HighPassKernel, SetUpClearsTheHistoryAtTheNewRate)
{
    const auto input = highPassTestSignal (2048);
    auto fresh = setUpHighPass (20.0, 96000.0);
    std::vector<double> expected (input.size());
    fresh.perform (input.data(), expected.data(), input.size());

    auto used = setUpHighPass (20.0, 48000.0);
    std::vector<double> scratch (input.size());
    used.perform (input.data(), scratch.data(), input.size());
    used.setUp (96000.0);
    std::vector<double> out (input.size());
    used.perform (input.data(), out.data(), input.size());
    EXPECT_EQ (out, expected);

    // Before any set-up, and at a rate without coefficients, the output is silence.
    HighPass idle{ 20.0 };
    idle.assignDefaults();
    idle.perform (input.data(), out.data(), input.size());
    EXPECT_EQ (out, std::vector<double> (input.size(), 0.0));
    idle.setUp (0.0);
    idle.perform (input.data(), out.data(), input.size());
    EXPECT_EQ (out, std::vector<double> (input.size(), 0.0));
}

// Each output channel has its own high-pass, which the patch's preparation sets up for its rate
// (the corner at -3 dB there) and clears.
TEST_F (PatchTest, OutputHighPassesFollowThePreparation)
{
    initializeAndPrepare (48000.0, 512);
    for (HighPass* filter : { &patch->highpass_01, &patch->highpass_02 })
    {
        EXPECT_LE (filter->cornerHz, 20.0) << "well below hearing";
        filter->x1 = filter->y1 = 0.5;
    }
    patch->prepareToProcess (96000.0, 512, false);
    for (HighPass* filter : { &patch->highpass_01, &patch->highpass_02 })
    {
        EXPECT_EQ (filter->x1, 0.0);
        EXPECT_EQ (filter->y1, 0.0);
        HighPass copy = *filter;
        EXPECT_NEAR (20.0 * std::log10 (measuredGain (copy, filter->cornerHz, 96000.0)), -3.0103, 0.01);
    }
}
