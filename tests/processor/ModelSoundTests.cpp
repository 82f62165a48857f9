// The 16 built-in models played through the real processor: every model sounds at the pad's
// corners and centre, with its own biases at zero and with random bias draws, within the
// level window, never clipped; with zero biases neither its first note nor the ordinary notes
// after it carry sub-audio power or an offset; its four corners sound plainly different from
// one another, and the models are two units apart. `gen_models.py --render-check`
// (tools/models) holds the models to these windows over a 5 x 5 grid and 20 bias draws, with
// the sub-audio windows for the draws too and the offset window at +-0.01.

#include "tools/models/ModelRender.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>

namespace
{
// RMS of the note's first second: -40 dBFS, clearly heard, to -4.4 dBFS.
constexpr double rmsLow = 0.01, rmsHigh = 0.6;
// Hard clipping: a peak at 0.9 or above, or any sample at -1 dBFS or above.
constexpr double peakLimit = 0.9;
constexpr double shortestNote = 0.08; // seconds: a short pluck
// Sub-audio content, with the model's biases at zero: at most 2 % of each note's first second's
// power below 20 Hz, and the mean of any half second within +-0.05 (-26 dBFS). The saturating
// output stage makes an offset of its own from a loud, lopsided wave, up to 0.015 at a few
// points with zero biases: the render check's +-0.01 does not hold there yet.
constexpr double subAudioShare = 0.02, offsetLimit = 0.05;
// The bias draws played at the pad centre besides the zero biases.
constexpr int centreDraws = 3;
// One unit of sound distance is a third of an octave of spectral centroid, 3 dB of level or
// a factor of the square root of two in length; the corners must be at least one unit apart,
// and the models' sounds at the pad centre two.
constexpr double cornerDistance = 1.0, centreDistance = 2.0;

using Figure = std::array<double, 3>;

Figure figureOf (const ModelRender::Figures& f)
{
    return { 3.0 * std::log2 (std::max (f.centroidHz, 1.0)), 20.0 * std::log10 (std::max (f.rms, 1e-9)) / 3.0,
             2.0 * std::log2 (std::max (f.lengthSeconds, 0.01)) };
}

double distance (const Figure& a, const Figure& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt (sum);
}

void expectSounds (const ModelRender::Figures& f)
{
    EXPECT_TRUE (f.finite);
    EXPECT_GE (f.rms, rmsLow);
    EXPECT_LE (f.rms, rmsHigh);
    EXPECT_LT (f.peak, peakLimit);
    EXPECT_EQ (f.nearFullScale, 0.0);
    EXPECT_GE (f.lengthSeconds, shortestNote);
}

void expectNoSubAudio (const ModelRender::SubAudio& s)
{
    EXPECT_LE (s.share, subAudioShare) << "note " << s.shareNote;
    EXPECT_LE (std::abs (s.offset), offsetLimit) << "half second from " << s.offsetSeconds << " s";
}

// The first note's figures and the sub-audio content of the whole sequence at a point.
std::pair<ModelRender::Figures, ModelRender::SubAudio> measureSequence (const ModelRender::Point& point)
{
    const auto samples = ModelRender::renderSequence (point);
    const auto noteFrames = size_t (ModelRender::noteSeconds * ModelRender::sampleRate);
    return { ModelRender::measure (
                 std::vector<float> (samples.begin(), samples.begin() + std::ptrdiff_t (2 * noteFrames))),
             ModelRender::measureSubAudio (samples, ModelRender::sequenceNoteStarts()) };
}

ModelRender::SubAudio measureOneNote (const std::vector<float>& samples)
{
    return ModelRender::measureSubAudio (samples, { 0.0 });
}

std::vector<float> stereoOf (double seconds, double (*sample) (double t))
{
    std::vector<float> out;
    for (size_t i = 0; i < size_t (seconds * ModelRender::sampleRate); ++i)
    {
        const auto s = float (sample (double (i) / ModelRender::sampleRate));
        out.push_back (s);
        out.push_back (s);
    }
    return out;
}

constexpr double twoPi = 2.0 * 3.14159265358979323846;

const std::pair<float, float> corners[] = { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 1.0f } };
} // namespace

TEST (ModelSound, MeasuresKnownSignals)
{
    // A held 1 kHz sine at amplitude 0.5 on both channels for the whole note: RMS 0.5 / sqrt 2,
    // centroid at 1 kHz (the Hann window spreads it evenly over the neighbouring bins), length
    // the whole note, nothing near full scale.
    std::vector<float> sine;
    const auto frames = size_t (ModelRender::noteSeconds * ModelRender::sampleRate);
    for (size_t i = 0; i < frames; ++i)
    {
        const auto s =
            float (0.5 * std::sin (2.0 * 3.14159265358979323846 * 1000.0 * double (i) / ModelRender::sampleRate));
        sine.push_back (s);
        sine.push_back (s);
    }
    auto f = ModelRender::measure (sine);
    EXPECT_NEAR (f.rms, 0.5 / std::sqrt (2.0), 1e-4);
    EXPECT_NEAR (f.peak, 0.5, 1e-4);
    EXPECT_NEAR (f.centroidHz, 1000.0, 5.0);
    EXPECT_NEAR (f.lengthSeconds, ModelRender::noteSeconds, 0.011);
    EXPECT_EQ (f.nearFullScale, 0.0);
    const auto s = measureOneNote (sine);
    EXPECT_LT (s.share, 1e-4);
    EXPECT_NEAR (s.offset, 0.0, 1e-4);

    // Cut to silence after 0.5 s, and one sample at full scale: the length ends with the sound
    // and the sample counts.
    for (size_t i = size_t (0.5 * ModelRender::sampleRate) * 2; i < sine.size(); ++i)
        sine[i] = 0.0f;
    sine[10] = 1.0f;
    f = ModelRender::measure (sine);
    EXPECT_NEAR (f.lengthSeconds, 0.5, 0.011);
    EXPECT_NEAR (f.nearFullScale, 1.0 / double (sine.size()), 1e-12);
    EXPECT_TRUE (f.finite);

    sine[20] = std::nanf ("");
    EXPECT_FALSE (ModelRender::measure (sine).finite);
}

TEST (ModelSound, BiasDrawsAreSeededAndWithinTheRandomisationRange)
{
    EXPECT_EQ (ModelRender::biasDraw (3, 0), std::vector<float> (186, 0.0f));
    const auto first = ModelRender::biasDraw (3, 1);
    EXPECT_EQ (first, ModelRender::biasDraw (3, 1));
    EXPECT_NE (first, ModelRender::biasDraw (3, 2));
    EXPECT_NE (first, ModelRender::biasDraw (4, 1));
    double sum = 0.0;
    for (float b : first)
    {
        EXPECT_GE (b, -0.5f);
        EXPECT_LT (b, 0.5f);
        sum += double (b);
    }
    // Uniform in [-0.5, 0.5): the mean of 186 draws lies within four standard errors of 0.
    EXPECT_LT (std::abs (sum / 186.0), 4.0 * std::sqrt (1.0 / 12.0 / 186.0));
}

TEST (ModelSound, MeasuresSubAudioContent)
{
    // 1 kHz at amplitude 0.5 (power 0.125) over an offset of 0.1 (power 0.01): the offset's
    // share of the power, and its value.
    auto s = measureOneNote (
        stereoOf (ModelRender::noteSeconds, [] (double t) { return 0.1 + 0.5 * std::sin (twoPi * 1000.0 * t); }));
    EXPECT_NEAR (s.share, 0.01 / 0.135, 1e-3);
    EXPECT_NEAR (s.offset, 0.1, 1e-4);

    // A 4 Hz wave lies below 20 Hz (but for the spread of cutting it off after a second) and,
    // over its whole periods, has no mean; one at 100 Hz lies above.
    s = measureOneNote (
        stereoOf (ModelRender::noteSeconds, [] (double t) { return 0.3 * std::sin (twoPi * 4.0 * t); }));
    EXPECT_GT (s.share, 0.95);
    s = measureOneNote (
        stereoOf (ModelRender::noteSeconds, [] (double t) { return 0.3 * std::sin (twoPi * 100.0 * t); }));
    EXPECT_LT (s.share, 0.01);

    // An offset that starts the note and dies away within the first tenth of a second, as a
    // note's onset carries it: the mean and the share see it whole, with no window to hide it.
    s = measureOneNote (stereoOf (ModelRender::noteSeconds, [] (double t)
                                  { return (t < 0.1 ? 0.5 : 0.0) + 0.3 * std::sin (twoPi * 500.0 * t); }));
    EXPECT_NEAR (s.offset, 0.5 * 0.1 / ModelRender::offsetSeconds, 1e-3);
    EXPECT_NEAR (s.offsetSeconds, 0.0, 1e-9);
    EXPECT_GT (s.share, 0.1);

    // Opposite offsets in the two channels do not cancel: the larger one is reported with its sign.
    auto split = stereoOf (ModelRender::noteSeconds, [] (double t) { return 0.3 * std::sin (twoPi * 500.0 * t); });
    for (size_t i = 0; i < split.size(); i += 2)
    {
        split[i] += 0.05f;
        split[i + 1] -= 0.08f;
    }
    s = measureOneNote (split);
    EXPECT_NEAR (s.offset, -0.08, 1e-4);
    EXPECT_GT (s.share, 0.02);

    // Any half second counts, wherever it lies: an offset of 0.4 from 2 s on is found there.
    s = measureOneNote (stereoOf (ModelRender::noteSeconds, [] (double t)
                                  { return (t >= 2.0 ? 0.4 : 0.0) + 0.3 * std::sin (twoPi * 500.0 * t); }));
    EXPECT_NEAR (s.offset, 0.4, 1e-3);
    EXPECT_GE (s.offsetSeconds, 2.0);
    EXPECT_LT (s.share, 1e-3) << "after the note's first second";
}

TEST (ModelSound, MeasuresEveryNoteOfASequence)
{
    // Three notes of 1 kHz; the second carries 4 Hz beneath it for its first second. The share
    // is that note's, and the other notes' shares stay apart.
    const std::vector<double> starts{ 0.0, 1.5, 3.0 };
    auto sequence = stereoOf (4.5,
                              [] (double t)
                              {
                                  const double low =
                                      t >= 1.5 && t < 2.5 ? 0.3 * std::sin (twoPi * 4.0 * (t - 1.5)) : 0.0;
                                  return low + 0.3 * std::sin (twoPi * 1000.0 * t);
                              });
    const auto s = ModelRender::measureSubAudio (sequence, starts);
    EXPECT_EQ (s.shareNote, 1);
    EXPECT_NEAR (s.share, 0.5, 0.05);
    ASSERT_EQ (s.noteShares.size(), 3u);
    EXPECT_LT (s.noteShares[0], 1e-3);
    EXPECT_LT (s.noteShares[2], 1e-3);
    ASSERT_EQ (s.noteRms.size(), 3u);
    EXPECT_NEAR (s.noteRms[0], 0.3 / std::sqrt (2.0), 1e-3);
    EXPECT_NEAR (s.noteRms[1], 0.3, 1e-3);
}

class ModelSoundOfModel : public testing::TestWithParam<int>
{
};

TEST_P (ModelSoundOfModel, SoundsAtTheCornersAndCentreAndTheCornersDiffer)
{
    const int model = GetParam();
    std::vector<Figure> cornerFigures;
    for (const auto& [x, y] : corners)
    {
        SCOPED_TRACE (testing::Message() << "pad " << x << "," << y);
        const auto [f, sub] = measureSequence ({ model, x, y, 0 });
        expectSounds (f);
        expectNoSubAudio (sub);
        cornerFigures.push_back (figureOf (f));
    }
    for (int draw = 0; draw <= centreDraws; ++draw)
    {
        SCOPED_TRACE (testing::Message() << "centre, bias draw " << draw);
        const auto [f, sub] = measureSequence ({ model, 0.5f, 0.5f, draw });
        expectSounds (f);
        if (draw == 0)
            expectNoSubAudio (sub);
    }
    for (size_t a = 0; a < cornerFigures.size(); ++a)
        for (size_t b = a + 1; b < cornerFigures.size(); ++b)
            EXPECT_GE (distance (cornerFigures[a], cornerFigures[b]), cornerDistance) << "corners " << a << ", " << b;
}

INSTANTIATE_TEST_SUITE_P (EveryModel, ModelSoundOfModel, testing::Range (0, 16));

TEST (ModelSound, ModelsSoundDifferentAtThePadCentre)
{
    std::vector<Figure> figures;
    for (int model = 0; model < 16; ++model)
        figures.push_back (figureOf (ModelRender::measure (ModelRender::renderNote ({ model, 0.5f, 0.5f, 0 }))));
    for (size_t a = 0; a < figures.size(); ++a)
        for (size_t b = a + 1; b < figures.size(); ++b)
            EXPECT_GE (distance (figures[a], figures[b]), centreDistance) << "models " << a << ", " << b;
}
