// What a listener hears of a render, reduced to a few figures: its level, its 1/3-octave band
// levels, its loudness envelope in 100 ms frames and its spectral centroid frame by frame; and the
// differences of two renders' figures. Plain C++ (no JUCE), used by output_comparison and tested
// against closed forms (a sine's level, band and centroid; a level step).
//
// Every level is a mean square over both channels, in dB of full scale (a full-scale sine:
// -3.01 dB).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

namespace OutputFeatures
{

// Levels are floored here: the log of a silent frame stays finite.
constexpr double silenceDb = -140.0;
// Band, frame and centroid figures leave out what lies this far below the loudest band or frame
// of the two renders compared: a band 60 dB down is masked, and its level is noise.
constexpr double rangeDb = 60.0;
constexpr double frameSeconds = 0.1;
// The band levels' analysis window (Hann, half overlapped) is the first power of two of samples
// to last this long: 2^15 at 44.1 and 48 kHz, bins of 1.5 Hz that resolve the 25 Hz band.
constexpr double bandWindowSeconds = 0.5;
constexpr double highestFrequency = 20000.0;

inline double powerToDb (double power)
{
    return power > 0.0 ? std::max (silenceDb, 10.0 * std::log10 (power)) : silenceDb;
}

// The 1/3-octave bands' centres, 25 Hz to 20 kHz (base-2: 1000 * 2^(k/3), k = -16..13).
inline std::vector<double> bandCentres()
{
    std::vector<double> centres;
    for (int k = -16; k <= 13; ++k)
        centres.push_back (1000.0 * std::pow (2.0, k / 3.0));
    return centres;
}

// In place, size a power of two.
inline void fft (std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    const double pi = std::acos (-1.0);
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const std::complex<double> step = std::polar (1.0, -2.0 * pi / double (length));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto a = x[start + k], b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
}

inline size_t powerOfTwoAtLeast (size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The one-sided power spectrum of `length` samples from `first` of both channels (interleaved
// stereo; samples outside the render count as silence), Hann windowed and zero-padded to `size`:
// bin k holds the window-weighted mean square (over the two channels) that the frequencies of
// that bin carry, so that a sine's bins add up to A^2/2.
inline std::vector<double> powerSpectrum (const std::vector<double>& stereo, long first, size_t length, size_t size)
{
    const double pi = std::acos (-1.0);
    std::vector<double> window (length);
    double windowPower = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        window[i] = 0.5 - 0.5 * std::cos (2.0 * pi * (double (i) + 0.5) / double (length));
        windowPower += window[i] * window[i];
    }
    std::vector<double> power (size / 2 + 1, 0.0);
    std::vector<std::complex<double>> x (size);
    const long samples = long (stereo.size() / 2);
    for (size_t channel = 0; channel < 2; ++channel)
    {
        std::fill (x.begin(), x.end(), std::complex<double> (0.0));
        for (size_t i = 0; i < length; ++i)
            if (const long at = first + long (i); at >= 0 && at < samples)
                x[i] = stereo[2 * size_t (at) + channel] * window[i];
        fft (x);
        for (size_t k = 0; k <= size / 2; ++k)
            power[k] += (k == 0 || k == size / 2 ? 1.0 : 2.0) * std::norm (x[k]) / (2.0 * windowPower * double (size));
    }
    return power;
}

struct Features
{
    double level = silenceDb;      // dB, the whole render
    std::vector<double> bands;     // dB per band of bandCentres()
    std::vector<double> envelope;  // dB per 100 ms frame
    std::vector<double> centroids; // Hz per 100 ms frame (0 for a silent frame)
};

// `stereo`: interleaved left and right samples at `rate` Hz.
inline Features analyse (const std::vector<double>& stereo, double rate)
{
    Features features;
    const size_t samples = stereo.size() / 2;
    double sum = 0.0;
    for (const double x : stereo)
        sum += x * x;
    features.level = powerToDb (samples > 0 ? sum / double (2 * samples) : 0.0);

    // Bands: Welch's average of half-overlapped windows inside the render, their grid centred on
    // it (the first and last quarter window weigh less, both ends alike); a bin belongs to the
    // band whose edges (the centre times 2^(+-1/6)) hold its frequency.
    const auto centres = bandCentres();
    const size_t window = powerOfTwoAtLeast (size_t (bandWindowSeconds * rate)), hop = window / 2;
    std::vector<double> bandPower (centres.size(), 0.0);
    size_t windows = 0;
    if (samples >= window)
        for (size_t first = (samples - window) % hop / 2; first + window <= samples; first += hop, ++windows)
        {
            const auto power = powerSpectrum (stereo, long (first), window, window);
            size_t b = 0;
            for (size_t k = 1; k < power.size() && b < centres.size(); ++k)
            {
                const double frequency = double (k) * rate / double (window);
                while (b < centres.size() && frequency >= centres[b] * std::pow (2.0, 1.0 / 6.0))
                    ++b;
                if (b < centres.size() && frequency >= centres[b] * std::pow (2.0, -1.0 / 6.0))
                    bandPower[b] += power[k];
            }
        }
    for (const double p : bandPower)
        features.bands.push_back (powerToDb (windows > 0 ? p / double (windows) : 0.0));

    // Frames: the mean square of each 100 ms, and the centroid of its spectrum up to 20 kHz.
    const size_t frame = size_t (std::lround (frameSeconds * rate));
    const size_t size = powerOfTwoAtLeast (2 * frame);
    for (size_t first = 0; frame > 0 && first + frame <= samples; first += frame)
    {
        double frameSum = 0.0;
        for (size_t i = 2 * first; i < 2 * (first + frame); ++i)
            frameSum += stereo[i] * stereo[i];
        features.envelope.push_back (powerToDb (frameSum / double (2 * frame)));
        const auto power = powerSpectrum (stereo, long (first), frame, size);
        double weighted = 0.0, total = 0.0;
        for (size_t k = 1; k < power.size(); ++k)
        {
            const double frequency = double (k) * rate / double (size);
            if (frequency > highestFrequency)
                break;
            weighted += frequency * power[k];
            total += power[k];
        }
        features.centroids.push_back (total > 0.0 ? weighted / total : 0.0);
    }
    return features;
}

// Nearest rank: the smallest value that at least `fraction` of the values do not exceed.
inline double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const size_t rank = size_t (std::ceil (fraction * double (values.size())));
    return values[std::min (values.size(), std::max<size_t> (rank, 1)) - 1];
}

// How far two renders of the same phrase lie apart, each figure an absolute difference: the
// level (dB), the band that moved most and the mean over the bands within range (dB), the
// envelope's 95th percentile over the frames within range (dB), and the centroid's median and
// 95th percentile over the frames within range (cents).
struct Figures
{
    enum Index
    {
        level,
        bandMax,
        bandMean,
        envelope95,
        centroidMedian,
        centroid95,
        count
    };
    std::array<double, count> values{};

    double& operator[] (int i) { return values[size_t (i)]; }
    double operator[] (int i) const { return values[size_t (i)]; }
};

// The figure names, units and bounds a listener would not notice, in Figures' order.
struct Criterion
{
    const char* name;
    const char* unit;
    double bound;
};
constexpr Criterion criteria[Figures::count] = {
    { "level", "dB", 0.2 },    { "band max", "dB", 2.5 },     { "band mean", "dB", 0.25 },
    { "env p95", "dB", 0.75 }, { "cent med", "cents", 35.0 }, { "cent p95", "cents", 300.0 },
};

inline Figures compare (const Features& a, const Features& b)
{
    Figures figures;
    figures[Figures::level] = std::fabs (a.level - b.level);

    // Each list's levels are floored at rangeDb below the loudest of the two renders'.
    auto differences = [] (const std::vector<double>& x, const std::vector<double>& y)
    {
        const size_t n = std::min (x.size(), y.size());
        double loudest = silenceDb;
        for (size_t i = 0; i < n; ++i)
            loudest = std::max ({ loudest, x[i], y[i] });
        const double floor = loudest - rangeDb;
        std::vector<double> result;
        for (size_t i = 0; i < n; ++i)
            if (x[i] > floor || y[i] > floor)
                result.push_back (std::fabs (std::max (x[i], floor) - std::max (y[i], floor)));
        return result;
    };
    const auto bands = differences (a.bands, b.bands);
    for (const double d : bands)
    {
        figures[Figures::bandMax] = std::max (figures[Figures::bandMax], d);
        figures[Figures::bandMean] += d / double (bands.size());
    }
    figures[Figures::envelope95] = percentile (differences (a.envelope, b.envelope), 0.95);

    // The centroid of the frames loud enough in both renders.
    const size_t n = std::min ({ a.envelope.size(), b.envelope.size(), a.centroids.size(), b.centroids.size() });
    double loudest = silenceDb;
    for (size_t i = 0; i < n; ++i)
        loudest = std::max ({ loudest, a.envelope[i], b.envelope[i] });
    std::vector<double> cents;
    for (size_t i = 0; i < n; ++i)
        if (a.envelope[i] > loudest - rangeDb && b.envelope[i] > loudest - rangeDb && a.centroids[i] > 0.0 &&
            b.centroids[i] > 0.0)
            cents.push_back (std::fabs (1200.0 * std::log2 (a.centroids[i] / b.centroids[i])));
    figures[Figures::centroidMedian] = percentile (cents, 0.5);
    figures[Figures::centroid95] = percentile (cents, 0.95);
    return figures;
}

} // namespace OutputFeatures
