/*
 * Renders notes offline through a newly made processor and reduces the samples to figures. The
 * render functions turn their notes into a list of sample positions, set up one processor for the
 * point, drive it block by block and collect interleaved stereo. The measuring functions take such
 * a vector and need no processor. They share one Fourier transform, used on short windowed frames
 * for the centroid and on a whole padded signal for the power below a frequency. No processor
 * outlives its render, so nothing carries over from one point to the next, while the notes of a
 * sequence do share an instance.
 */
#include "tools/models/ModelRender.h"

#include "processor/PluginProcessor.h"
#include "processor/StateIdentifiers.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <utility>

namespace ModelRender
{
namespace
{
constexpr double pi = 3.14159265358979323846;
// At 48 kHz a frame of 2048 gives bins 23.4 Hz apart, and the hop of half a frame makes
// neighbouring windows overlap by half.
constexpr int frameSize = 2048;
constexpr int hopSize = 1024;

// In-place radix-2 transform of a power-of-two length.
void fft (std::vector<std::complex<double>>& data)
{
    // A length that is not a power of two would break both the reordering and the pairing below.
    // Lengths 0 and 1 pass through unchanged.
    const size_t n = data.size();
    // Puts the elements in bit-reversed order, with j counting up from its highest bit. For n = 8,
    // i = 1, 2, 3 gives j = 4, 2, 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swaps each pair once; without the condition the second visit would undo the first.
        if (i < j)
            std::swap (data[i], data[j]);
    }
    // Merges transforms of half the length into ones of the full length, doubling until the whole
    // array is one. Nothing is scaled, so the total power comes out n times the signal's sum of
    // squares.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * pi / double (length);
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto a = data[start + k];
                const auto b = data[start + k + length / 2] * w;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
}

size_t powerOfTwoAtLeast (size_t count)
{
    // Counts 0 and 1 both give 1, and one second at 48 kHz, 48000 samples, gives 65536.
    size_t n = 1;
    while (n < count)
        n <<= 1;
    return n;
}

// The power of a signal below `hz` and in all, by Parseval's relation over one zero-padded
// transform of the whole signal.
std::pair<double, double> powerBelow (const std::vector<float>& signal, double hz)
{
    // An empty signal becomes a single zero, so both powers are 0 and callers must check the total
    // before dividing.
    const size_t n = powerOfTwoAtLeast (signal.size());
    std::vector<std::complex<double>> data (n);
    for (size_t i = 0; i < signal.size(); ++i)
        data[i] = { double (signal[i]), 0.0 };
    fft (data);
    double below = 0.0, total = 0.0;
    for (size_t k = 0; k < n; ++k)
    {
        const double power = std::norm (data[k]);
        // Bin k stands for k * rate / n Hz, and bin n - k for its negative twin.
        const double hzOfBin = double (std::min (k, n - k)) * sampleRate / double (n);
        // Bin 0, the constant offset, counts as below. With n = 65536 and 20 Hz, bins 0 to 27 and
        // their twins qualify, as bin 27 is 19.8 Hz and bin 28 is 20.5 Hz.
        below += hzOfBin < hz ? power : 0.0;
        total += power;
    }
    return { below, total };
}

// A note-on at a sample counted from the first block's start.
struct NoteOn
{
    int64_t sample;
    int note;
    int velocity;
};

// Renders whole blocks until at least `seconds` are out, with the note-ons at their samples.
void renderInto (AudioPluginAudioProcessor& processor, double seconds, const std::vector<NoteOn>& notes,
                 std::vector<float>* out)
{
    // Rounds up to whole blocks: 3 s is 281.25 blocks, so 282 are rendered and 144384 frames come
    // out.
    const int blocks = int (std::ceil (seconds * sampleRate / blockSize));
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        // The buffer is reused, so without this the last block's output would go in as input.
        buffer.clear();
        juce::MidiBuffer midi;
        const int64_t start = int64_t (b) * blockSize;
        // The range includes a block's start and excludes its end, so a note on a boundary is sent
        // once. The note at 3.2 s is sample 153600, offset 0 of block 300.
        for (const auto& n : notes)
            if (n.sample >= start && n.sample < start + blockSize)
                midi.addEvent (juce::MidiMessage::noteOn (1, n.note, juce::uint8 (n.velocity)), int (n.sample - start));
        processor.processBlock (buffer, midi);
        if (out != nullptr)
            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < 2; ++c)
                    out->push_back (buffer.getSample (c, i));
    }
}

// A processor prepared and set to the point, its biases loaded through a state.
std::unique_ptr<AudioPluginAudioProcessor> processorAt (const Point& point, const juce::Array<juce::var>& models)
{
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    // The replacement has to be in the preset before setModelIndex selects it. A void entry or a
    // shorter array keeps the built-in model.
    if (point.model < models.size() && !models.getReference (point.model).isVoid())
        processor->mappingPresets.getUnchecked (point.model)->model = models.getReference (point.model);
    // Comes before the biases are loaded, because a model change sets them to zero.
    processor->setModelIndex (point.model);
    processor->apvts.getParameter (stateIdentifiers::MatterX.toString())->setValueNotifyingHost (point.x);
    processor->apvts.getParameter (stateIdentifiers::MatterY.toString())->setValueNotifyingHost (point.y);

    // The biases go in as a state load, the way a saved state or preset brings them back.
    auto state = processor->createStateTree();
    // A ValueTree is a handle to shared data, so changes made through biasTree and its entries
    // land in state itself.
    auto biasTree = state.getChildWithName (stateIdentifiers::RANDOM_BIASES);
    const auto biases = biasDraw (point.model, point.draw);
    for (auto entry : biasTree)
    {
        const int index = entry[stateIdentifiers::index];
        if (index >= 0 && index < int (biases.size()))
            entry.setProperty (stateIdentifiers::value, double (biases[size_t (index)]), nullptr);
    }
    processor->loadStateFromTree (state);
    return processor;
}

std::vector<float> render (const Point& point, const juce::Array<juce::var>& models, double seconds,
                           const std::vector<NoteOn>& notes)
{
    auto processor = processorAt (point, models);
    std::vector<float> out;
    // Allows for the rounding up to a whole block, so the vector does not grow while rendering.
    out.reserve (size_t (2 * (seconds * sampleRate + blockSize)));
    renderInto (*processor, seconds, notes, &out);
    return out;
}

int64_t sampleAt (double seconds)
{
    // Rounds rather than truncates, since a product such as 3.2 * 48000 might fall just under the
    // whole number and lose a sample.
    return int64_t (std::llround (seconds * sampleRate));
}
} // namespace

// The seed is 1000 * (model + 1) + draw, so model 2 with draw 3 uses 3003. Draws from 1 to 1000 do
// not share a seed between models.
std::vector<float> biasDraw (int model, int draw)
{
    std::vector<float> biases (186, 0.0f);
    if (draw <= 0)
        return biases;
    // mt19937's sequence is fixed by the standard; the conversion to [0, 1) is our own, as the
    // standard's distributions differ between libraries.
    std::mt19937 generator (std::uint32_t (1000 * (model + 1) + draw));
    for (auto& bias : biases)
    {
        // Keeps the upper 24 of 32 bits, giving multiples of 2^-24 from 0 to just under 1, which a
        // double holds exactly.
        const double r = double (generator() >> 8) / double (1 << 24);
        bias = float (std::clamp (r - 0.5, -0.5, 0.5));
    }
    return biases;
}

std::vector<float> renderNote (const Point& point, const juce::Array<juce::var>& models)
{
    return render (point, models, noteSeconds, { { 0, note, velocity } });
}

std::vector<double> sequenceNoteStarts()
{
    std::vector<double> starts{ 0.0 };
    for (const auto& n : laterNotes)
        starts.push_back (n.seconds);
    return starts;
}

std::vector<float> renderSequence (const Point& point, const juce::Array<juce::var>& models)
{
    std::vector<NoteOn> notes{ { 0, note, velocity } };
    for (const auto& n : laterNotes)
        notes.push_back ({ sampleAt (n.seconds), n.note, n.velocity });
    auto out = render (point, models, sequenceSeconds, notes);
    // Cuts off the surplus of the last block: 7.12 s is 341760 frames or 667.5 blocks, so half a
    // block is dropped.
    out.resize (2 * size_t (sampleAt (sequenceSeconds)));
    return out;
}

double spectralCentroid (const std::vector<float>& mono)
{
    std::vector<double> power (frameSize / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame (frameSize);
    // Only whole frames are used. One second gives 45 of them, and a signal shorter than 2048
    // samples gives none and a centroid of 0.
    for (size_t start = 0; start + frameSize <= mono.size(); start += hopSize)
    {
        for (int i = 0; i < frameSize; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (2.0 * pi * i / frameSize);
            frame[size_t (i)] = { double (mono[start + size_t (i)]) * window, 0.0 };
        }
        fft (frame);
        // The input is real, so the upper half of the bins mirrors the lower and adds nothing.
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm (frame[k]);
    }
    double weighted = 0.0, total = 0.0;
    // Bin 0 is left out of both sums, so the exact zero-frequency bin adds no weight at 0 Hz.
    for (size_t k = 1; k < power.size(); ++k)
    {
        weighted += power[k] * double (k) * sampleRate / frameSize;
        total += power[k];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double powerShareBelow (const std::vector<float>& mono, double hz)
{
    const auto [below, total] = powerBelow (mono, hz);
    return total > 0.0 ? below / total : 0.0;
}

Figures measure (const std::vector<float>& samples)
{
    Figures f;
    const size_t frames = samples.size() / 2;
    // A note shorter than a second is measured over what there is.
    const size_t bodyFrames = std::min (frames, size_t (bodySeconds * sampleRate));

    double sum = 0.0;
    size_t loud = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const float s = samples[i];
        f.finite = f.finite && std::isfinite (s);
        f.peak = std::max (f.peak, double (std::abs (s)));
        loud += std::abs (s) >= nearFullScale ? 1 : 0;
        if (i < 2 * bodyFrames)
            sum += double (s) * double (s);
    }
    // With a NaN or an infinity the figures below would mean nothing, so they stay 0 and finite
    // tells the caller. The same exit keeps an empty input from dividing by zero.
    if (!f.finite || frames == 0)
        return f;
    f.rms = std::sqrt (sum / double (2 * bodyFrames));
    f.nearFullScale = double (loud) / double (samples.size());

    // Averaging the channels cancels what is in opposite phase: 0.4 and -0.4 give 0. The level
    // above is taken from both channels and does not have this effect.
    std::vector<float> mono (bodyFrames);
    for (size_t i = 0; i < bodyFrames; ++i)
        mono[i] = 0.5f * (samples[2 * i] + samples[2 * i + 1]);
    f.centroidHz = spectralCentroid (mono);

    // Energy of each 10 ms window; the length runs to the end of the last window within range.
    const size_t window = size_t (sampleRate / 100);
    std::vector<double> energy;
    for (size_t start = 0; start + window <= frames; start += window)
    {
        double e = 0.0;
        for (size_t i = 2 * start; i < 2 * (start + window); ++i)
            e += double (samples[i]) * double (samples[i]);
        energy.push_back (e);
    }
    const double loudest = energy.empty() ? 0.0 : *std::max_element (energy.begin(), energy.end());
    // Energy is a squared quantity, so decibels are divided by 10: 40 dB down is a factor of
    // 0.0001.
    const double floor = loudest * std::pow (10.0, -lengthRangeDb / 10.0);
    // Searches from the end, so a quiet gap inside the note does not shorten it. If window 149 is
    // the last loud enough, the length is 150 * 480 / 48000 = 1.5 s. Silence leaves the length at
    // 0.
    for (size_t w = energy.size(); w-- > 0;)
        if (loudest > 0.0 && energy[w] >= floor)
        {
            f.lengthSeconds = double ((w + 1) * window) / sampleRate;
            break;
        }
    return f;
}

SubAudio measureSubAudio (const std::vector<float>& samples, const std::vector<double>& noteStarts)
{
    SubAudio result;
    const size_t frames = samples.size() / 2;
    const auto channelOf = [&] (size_t c, size_t first, size_t count)
    {
        std::vector<float> channel (count);
        for (size_t i = 0; i < count; ++i)
            channel[i] = samples[2 * (first + i) + c];
        return channel;
    };

    // Each note over its first second; the channels apart, so that offsets of opposite sign do
    // not hide each other.
    for (size_t index = 0; index < noteStarts.size(); ++index)
    {
        // A start past the end is limited to the end, which makes the count 0 and gives that note
        // a share and a level of 0.
        const auto first = std::min (frames, size_t (sampleAt (noteStarts[index])));
        const auto count = std::min (frames - first, size_t (bodySeconds * sampleRate));
        double below = 0.0, total = 0.0;
        for (size_t c = 0; c < 2; ++c)
        {
            const auto [channelBelow, channelTotal] = powerBelow (channelOf (c, first, count), subAudioHz);
            below += channelBelow;
            total += channelTotal;
        }
        const double share = total > 0.0 ? below / total : 0.0;
        // Each note adds an entry to both lists, even an empty one, so their indices match
        // noteStarts.
        result.noteShares.push_back (share);
        // Parseval: the transform's total power is n times the signal's sum of squares.
        result.noteRms.push_back (
            count > 0 ? std::sqrt (total / double (powerOfTwoAtLeast (count)) / double (2 * count)) : 0.0);
        // Only a larger share replaces the current one, so the earliest note wins a tie.
        if (share > result.share)
        {
            result.share = share;
            result.shareNote = int (index);
        }
    }

    // Sliding means from running sums (in double: 7 s of float samples lose nothing).
    const auto window = std::min (frames, size_t (offsetSeconds * sampleRate));
    // At least one frame, or the loop over the windows would not advance.
    const auto hop = std::max (size_t (1), size_t (offsetHopSeconds * sampleRate));
    // The window is empty only when there are no frames, and the mean would then divide by zero.
    if (window == 0)
        return result;
    for (size_t c = 0; c < 2; ++c)
    {
        // running[i] is the sum of the first i samples, so the sum of a window is one subtraction
        // however long it is.
        std::vector<double> running (frames + 1, 0.0);
        for (size_t i = 0; i < frames; ++i)
            running[i + 1] = running[i] + double (samples[2 * i + c]);
        for (size_t start = 0; start + window <= frames; start += hop)
        {
            const double mean = (running[start + window] - running[start]) / double (window);
            // Compares magnitudes but stores the signed mean, so -0.02 replaces 0.01 and keeps its
            // direction.
            if (std::abs (mean) > std::abs (result.offset))
            {
                result.offset = mean;
                result.offsetSeconds = double (start) / sampleRate;
            }
        }
    }
    return result;
}
} // namespace ModelRender
