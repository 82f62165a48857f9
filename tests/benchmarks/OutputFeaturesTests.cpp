// The listener's figures of output_comparison against closed forms: a sine's level, band and
// centroid, two sines' centroid, a level step's envelope, and the differences of known pairs.
#include "benchmarks/patch/OutputFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace OutputFeatures;

struct Tone
{
    double frequency, amplitude;
};

// Interleaved stereo, the same tones in both channels; `gains` scales successive equal parts.
std::vector<double> render (std::vector<Tone> tones, double rate, double seconds, std::vector<double> gains = { 1.0 })
{
    const double pi = std::acos (-1.0);
    const size_t n = size_t (seconds * rate);
    std::vector<double> stereo (2 * n);
    for (size_t i = 0; i < n; ++i)
    {
        double x = 0.0;
        for (const auto& tone : tones)
            x += tone.amplitude * std::sin (2.0 * pi * tone.frequency * double (i) / rate + 0.3);
        x *= gains[i * gains.size() / n];
        stereo[2 * i] = stereo[2 * i + 1] = x;
    }
    return stereo;
}

double sineDb (double amplitude)
{
    return 20.0 * std::log10 (amplitude / std::sqrt (2.0));
}

TEST (OutputFeatures, ASineLiesInItsBandAtItsLevelAndCentroid)
{
    const auto centres = bandCentres();
    struct Case
    {
        size_t band;
        double rate, amplitude;
    };
    // Bands 25 Hz (0), 100 Hz (6), 1 kHz (16), 5 kHz (23), 16 kHz (28) at the three rates.
    for (const auto& c : { Case{ 0, 48000.0, 0.5 }, Case{ 6, 44100.0, 0.25 }, Case{ 16, 48000.0, 0.9 },
                           Case{ 23, 96000.0, 0.1 }, Case{ 28, 44100.0, 0.5 } })
    {
        const double frequency = centres[c.band];
        SCOPED_TRACE (frequency);
        const auto features = analyse (render ({ { frequency, c.amplitude } }, c.rate, 4.0), c.rate);
        EXPECT_NEAR (features.level, sineDb (c.amplitude), 0.01);
        ASSERT_EQ (features.bands.size(), centres.size());
        EXPECT_NEAR (features.bands[c.band], sineDb (c.amplitude), 0.05);
        for (size_t b = 0; b < centres.size(); ++b)
        {
            if (b != c.band)
            {
                EXPECT_LT (features.bands[b], sineDb (c.amplitude) - 40.0) << "band " << centres[b];
            }
        }
        ASSERT_EQ (features.envelope.size(), 40u);
        for (size_t f = 0; f < features.envelope.size(); ++f)
        {
            EXPECT_NEAR (features.envelope[f], sineDb (c.amplitude), 0.05) << "frame " << f;
            // Below 100 Hz a frame of 100 ms holds too few periods for the centroid to mean much.
            if (frequency >= 100.0)
            {
                EXPECT_NEAR (1200.0 * std::log2 (features.centroids[f] / frequency), 0.0, 1.0) << "frame " << f;
            }
        }
    }
}

TEST (OutputFeatures, TwoEqualSinesCentreBetweenThem)
{
    const auto features = analyse (render ({ { 500.0, 0.3 }, { 2000.0, 0.3 } }, 48000.0, 1.0), 48000.0);
    ASSERT_EQ (features.centroids.size(), 10u);
    for (const double centroid : features.centroids)
        EXPECT_NEAR (centroid, 1250.0, 1.0);
    // Two tones of equal amplitude: twice the power of one.
    EXPECT_NEAR (features.level, sineDb (0.3) + 10.0 * std::log10 (2.0), 0.01);
}

TEST (OutputFeatures, ALevelStepShowsInTheEnvelopeAndItsDifference)
{
    // 2 s at full amplitude, then 2 s 20 dB down, against 4 s at full amplitude.
    const auto steady = analyse (render ({ { 1000.0, 0.5 } }, 48000.0, 4.0), 48000.0);
    const auto step = analyse (render ({ { 1000.0, 0.5 } }, 48000.0, 4.0, { 1.0, 0.1 }), 48000.0);
    ASSERT_EQ (step.envelope.size(), 40u);
    for (size_t f = 0; f < 40; ++f)
        EXPECT_NEAR (step.envelope[f], sineDb (0.5) - (f < 20 ? 0.0 : 20.0), 0.05) << "frame " << f;

    const auto figures = compare (steady, step);
    EXPECT_NEAR (figures[Figures::level], -10.0 * std::log10 ((1.0 + 0.01) / 2.0), 0.01);
    EXPECT_NEAR (figures[Figures::envelope95], 20.0, 0.05);
    // The tone's band as the level (the step's click spreads into the other bands).
    EXPECT_NEAR (steady.bands[16] - step.bands[16], -10.0 * std::log10 ((1.0 + 0.01) / 2.0), 0.05);
    EXPECT_NEAR (figures[Figures::centroidMedian], 0.0, 1.0);
}

TEST (OutputFeatures, FiguresOfKnownPairs)
{
    const auto a = analyse (render ({ { 1000.0, 0.5 } }, 48000.0, 2.0), 48000.0);
    const auto same = compare (a, a);
    for (int i = 0; i < Figures::count; ++i)
        EXPECT_EQ (same[i], 0.0) << criteria[i].name;

    // Half a semitone higher and 1 dB louder: 50 cents of centroid in every frame, 1 dB of level,
    // of envelope and of the one band both tones share (the two bands' difference is then 1 dB
    // in one and a whole tone's leakage in none: both lie in the 1 kHz band).
    const auto b = analyse (
        render ({ { 1000.0 * std::pow (2.0, 50.0 / 1200.0), 0.5 * std::pow (10.0, 1.0 / 20.0) } }, 48000.0, 2.0),
        48000.0);
    const auto figures = compare (a, b);
    EXPECT_NEAR (figures[Figures::level], 1.0, 0.01);
    EXPECT_NEAR (figures[Figures::envelope95], 1.0, 0.05);
    EXPECT_NEAR (figures[Figures::centroidMedian], 50.0, 1.0);
    EXPECT_NEAR (figures[Figures::centroid95], 50.0, 1.0);
    EXPECT_NEAR (a.bands[16] - b.bands[16], -1.0, 0.05);
}

TEST (OutputFeatures, PercentileIsTheNearestRank)
{
    struct Case
    {
        std::vector<double> values;
        double fraction, expected;
    };
    for (const auto& c :
         { Case{ { 3.0, 1.0, 2.0 }, 0.5, 2.0 }, Case{ { 4.0, 1.0, 3.0, 2.0 }, 0.5, 2.0 },
           Case{ { 5.0, 1.0, 4.0, 2.0, 3.0 }, 0.95, 5.0 }, Case{ { 7.0 }, 0.95, 7.0 }, Case{ {}, 0.5, 0.0 } })
        EXPECT_EQ (percentile (c.values, c.fraction), c.expected);
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back (i);
    EXPECT_EQ (percentile (hundred, 0.95), 95.0);
}

} // namespace
