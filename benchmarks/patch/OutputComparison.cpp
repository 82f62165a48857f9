// Renders the patch over a fixed set of cases and writes the samples, or compares them with the
// samples an earlier build wrote: how far a faster evaluation moves the output. Not a test (the
// references come from another build); run by hand around a change of the signal code.
//
// Every case is one model at one rate and block size: the runtime with the real patch, fed the
// mapping's 186 values for four pad points in turn (the pad moves every 0.75 s) and dense,
// overlapping notes at sample offsets inside the blocks, 3 s in all.
//
// Usage: output_comparison --write DIR     writes one file of doubles per case into DIR
//        output_comparison --compare DIR   prints the largest sample difference per case and over
//                                          all, in dB of full scale; exits 1 above -120 dB or when
//                                          a case is missing or of another length

#include "patch/VeltroPatch.h"
#include "processor/PluginProcessor.h"
#include "processor/StateIdentifiers.h"
#include "runtime/CoreObject.h"
#include "runtime/MidiEventList.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{

constexpr int allParamsLength = 186;
constexpr double renderSeconds = 3.0;
constexpr double padPeriodSeconds = 0.75;
constexpr double limitDb = -120.0;

struct PadPoint
{
    float x, y;
};
constexpr PadPoint padPoints[] = { { 0.5f, 0.5f }, { 0.1f, 0.9f }, { 0.9f, 0.2f }, { 0.3f, 0.35f } };

struct Case
{
    int model;
    int rate;
    int block;
};

class QuietHandler final : public Runtime::EventHandler
{
public:
    void onEventsQueued() override {}
};

// The mapping's values of every model at every pad point, from the real processor.
std::vector<std::vector<std::vector<float>>> mappedValues()
{
    AudioPluginAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    std::vector<std::vector<std::vector<float>>> values (16);
    for (int model = 0; model < 16; ++model)
    {
        processor.setModelIndex (model);
        for (const auto point : padPoints)
        {
            processor.apvts.getParameter (stateIdentifiers::MatterX.toString())->setValueNotifyingHost (point.x);
            processor.apvts.getParameter (stateIdentifiers::MatterY.toString())->setValueNotifyingHost (point.y);
            processor.updateMapping();
            const auto outputs = processor.getOutputValues();
            values[size_t (model)].emplace_back (outputs.begin(), outputs.end());
        }
    }
    return values;
}

// The case's samples, interleaved stereo.
std::vector<double> render (const Case& c, const std::vector<std::vector<float>>& points)
{
    QuietHandler handler;
    Runtime::CoreObject core (&handler);
    core.setPatcher (Runtime::UniquePatcherPtr (new Runtime::VeltroPatch()));
    core.prepareToProcess (double (c.rate), Runtime::Count (c.block));

    std::vector<double> left (size_t (c.block)), right (size_t (c.block));
    double* outputs[] = { left.data(), right.data() };
    Runtime::MidiEventList midi (64);
    std::vector<double> samples;
    const int blocks = int (std::ceil (renderSeconds * c.rate / c.block));
    samples.reserve (size_t (2 * blocks * c.block));

    const double blockMs = 1000.0 * c.block / c.rate;
    const double padPeriodMs = 1000.0 * padPeriodSeconds;
    // A note-on every 37 ms, held 130 ms (three or four sound at once), pitches and velocities
    // in cycles of co-prime lengths; its note-off at the matching time.
    constexpr double notePeriodMs = 37.0, noteLengthMs = 130.0;
    constexpr int pitches[] = { 36, 48, 55, 60, 64, 67, 72, 79, 84, 91, 43 };
    constexpr int velocities[] = { 100, 30, 127, 64, 1, 90, 110 };

    int padIndex = -1;
    for (int b = 0; b < blocks; ++b)
    {
        const double start = b * blockMs, end = start + blockMs;
        const int wantedPad = int (start / padPeriodMs) % int (std::size (padPoints));
        if (wantedPad != padIndex)
        {
            padIndex = wantedPad;
            const auto& values = points[size_t (padIndex)];
            core.scheduleListMessage (Runtime::tagHash ("allParams"), values.data(), uint64_t (allParamsLength),
                                      core.getCurrentTime());
        }
        midi.clear();
        const double now = core.getCurrentTime();
        for (int k = int (std::floor ((start - noteLengthMs) / notePeriodMs)); k * notePeriodMs < end; ++k)
        {
            if (k < 0)
                continue;
            const int pitch = pitches[size_t (k) % std::size (pitches)];
            const double on = k * notePeriodMs, off = on + noteLengthMs;
            for (const auto& [time, status, velocity] :
                 { std::tuple{ on, 0x90, velocities[size_t (k) % std::size (velocities)] },
                   std::tuple{ off, 0x80, 0 } })
                if (time >= start && time < end)
                {
                    Runtime::MidiEvent event;
                    event.time = now + (time - start);
                    event.length = 3;
                    event.data[0] = uint8_t (status);
                    event.data[1] = uint8_t (pitch);
                    event.data[2] = uint8_t (velocity);
                    midi.insert (event);
                }
        }
        core.process (nullptr, 0, outputs, 2, Runtime::Count (c.block), &midi);
        for (int i = 0; i < c.block; ++i)
        {
            samples.push_back (left[size_t (i)]);
            samples.push_back (right[size_t (i)]);
        }
    }
    handler.linkedInterface->drainEvents();
    return samples;
}

std::string fileName (const std::string& folder, const Case& c)
{
    return folder + "/model" + std::to_string (c.model) + "_rate" + std::to_string (c.rate) + "_block" +
           std::to_string (c.block) + ".f64";
}

double toDb (double difference)
{
    return difference > 0.0 ? 20.0 * std::log10 (difference) : -HUGE_VAL;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 || (std::strcmp (argv[1], "--write") != 0 && std::strcmp (argv[1], "--compare") != 0))
    {
        std::fprintf (stderr, "usage: %s --write DIR | --compare DIR\n", argv[0]);
        return 2;
    }
    const bool writing = std::strcmp (argv[1], "--write") == 0;
    const std::string folder = argv[2];

    juce::ScopedJuceInitialiser_GUI juce;
    const auto values = mappedValues();

    std::vector<Case> cases;
    for (int model = 0; model < 16; ++model)
        for (const auto& [rate, block] :
             { std::pair{ 44100, 64 }, std::pair{ 48000, 64 }, std::pair{ 48000, 512 }, std::pair{ 96000, 512 } })
            cases.push_back ({ model, rate, block });

    bool failed = false;
    double largest = 0.0;
    for (const auto& c : cases)
    {
        const auto samples = render (c, values[size_t (c.model)]);
        const auto path = fileName (folder, c);
        if (writing)
        {
            std::ofstream file (path, std::ios::binary);
            file.write (reinterpret_cast<const char*> (samples.data()),
                        std::streamsize (samples.size() * sizeof (double)));
            if (!file)
            {
                std::fprintf (stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            continue;
        }
        std::ifstream file (path, std::ios::binary);
        std::vector<double> reference (samples.size() + 1);
        file.read (reinterpret_cast<char*> (reference.data()), std::streamsize (reference.size() * sizeof (double)));
        if (size_t (file.gcount()) != samples.size() * sizeof (double))
        {
            std::printf ("model %2d  %6d Hz  block %3d: reference missing or of another length\n", c.model, c.rate,
                         c.block);
            failed = true;
            continue;
        }
        double difference = 0.0;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const bool bothNaN = std::isnan (samples[i]) && std::isnan (reference[i]);
            const double d = bothNaN ? 0.0 : std::fabs (samples[i] - reference[i]);
            difference = std::isnan (d) ? HUGE_VAL : std::max (difference, d);
        }
        largest = std::max (largest, difference);
        std::printf ("model %2d  %6d Hz  block %3d: largest difference %.3g (%.1f dB)\n", c.model, c.rate, c.block,
                     difference, toDb (difference));
    }
    if (!writing)
    {
        std::printf ("over all %zu cases: largest difference %.3g (%.1f dB of full scale)\n", cases.size(), largest,
                     toDb (largest));
        failed = failed || toDb (largest) > limitDb;
    }
    return failed ? 1 : 0;
}
