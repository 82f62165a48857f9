// Judges a change of the signal code by what a listener could hear: renders a fixed phrase over a
// set of cases and compares what a listener hears of it (OutputFeatures.h: level, 1/3-octave
// bands, 100 ms loudness envelope, spectral centroid) with the renders of the build before the
// change. Not a test (the references come from another build); run by hand around a change.
//
// Every case is one model at one pad point, rate and block size: the runtime with the real patch,
// fed the mapping's 186 values for the pad point and dense, overlapping notes at sample offsets
// inside the blocks, 4 s in all. Every model at four pad points at 48 kHz / 64, and at the
// centre at 44.1 kHz / 64 and 96 kHz / 512.
//
// The feedback of some models is chaotic: a change of one unit in the last place of the pad's
// position already moves their samples far apart, though a listener hears the same instrument.
// So the reference build renders every case at the pad point and at its eight neighbours one
// float ulp away, and a candidate's figures count against both the fixed bounds and the spread
// those renders show among themselves.
//
// Usage: output_comparison --write DIR [--jobs N]    the reference build: writes DIR/features.txt,
//                                                     what a listener hears of every case's render
//                                                     and of its nudges' renders
//        output_comparison --compare DIR [--jobs N]  a later build: prints every case's figures
//                                                     against DIR's, the reference's spread and a
//                                                     verdict; exits 1 when a case fails or is
//                                                     missing from DIR
// The renders run on N threads (3).

#include "OutputFeatures.h"
#include "patch/VeltroPatch.h"
#include "processor/PluginProcessor.h"
#include "processor/StateIdentifiers.h"
#include "runtime/CoreObject.h"
#include "runtime/MidiEventList.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{

using OutputFeatures::criteria;
using OutputFeatures::Features;
using OutputFeatures::Figures;

constexpr int allParamsLength = 186;
constexpr double renderSeconds = 4.0;

struct PadPoint
{
    float x, y;
};
constexpr PadPoint padPoints[] = { { 0.5f, 0.5f }, { 0.1f, 0.9f }, { 0.9f, 0.2f }, { 0.3f, 0.35f } };

// The reference's own renders: the pad point, then its eight neighbours one float ulp away in x,
// in y or in both (steps in ulps).
struct Nudge
{
    int x, y;
};
constexpr Nudge nudges[] = { { 0, 0 }, { 1, 0 },   { -1, 0 }, { 0, 1 }, { 0, -1 },
                             { 1, 1 }, { -1, -1 }, { 1, -1 }, { -1, 1 } };
constexpr int nudgeCount = int (std::size (nudges));

PadPoint nudged (PadPoint p, int nudge)
{
    auto step = [] (float v, int ulps)
    { return ulps == 0 ? v : std::nextafter (v, ulps > 0 ? HUGE_VALF : -HUGE_VALF); };
    return { step (p.x, nudges[nudge].x), step (p.y, nudges[nudge].y) };
}

// What passes: at most the bound, and at most the spread times spreadMargin, or a tenth of the
// bound where that is larger. The spread is a sample of nine renders: a render at one of the
// nudges, judged against the other eight, passes their bare spread in only 94 % of the cases
// (721 of 768) but 1.5 times it in all but 3, which the bound failed. The tenth: where the nudges
// leave a case's output unmoved (a model whose feedback is not chaotic there), any other rounding
// would fail against a spread of zero, however far below hearing.
constexpr double spreadMargin = 1.5;
constexpr double resolution = 0.1;

struct Case
{
    int model;
    size_t pad;
    int rate;
    int block;

    std::string name() const
    {
        return "model" + std::to_string (model) + "_pad" + std::to_string (pad) + "_rate" + std::to_string (rate) +
               "_block" + std::to_string (block);
    }
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (int model = 0; model < 16; ++model)
    {
        for (size_t pad = 0; pad < std::size (padPoints); ++pad)
            cases.push_back ({ model, pad, 48000, 64 });
        cases.push_back ({ model, 0, 44100, 64 });
        cases.push_back ({ model, 0, 96000, 512 });
    }
    return cases;
}

class QuietHandler final : public Runtime::EventHandler
{
public:
    void onEventsQueued() override {}
};

// The mapping's values of a model at a pad point, from the real processor.
class Mapping
{
public:
    Mapping() { processor.prepareToPlay (48000.0, 512); }

    std::vector<float> values (int model, PadPoint point)
    {
        processor.setModelIndex (model);
        processor.apvts.getParameter (stateIdentifiers::MatterX.toString())->setValueNotifyingHost (point.x);
        processor.apvts.getParameter (stateIdentifiers::MatterY.toString())->setValueNotifyingHost (point.y);
        processor.updateMapping();
        const auto outputs = processor.getOutputValues();
        return { outputs.begin(), outputs.end() };
    }

private:
    AudioPluginAudioProcessor processor;
};

// The case's samples, interleaved stereo.
std::vector<double> render (const Case& c, const std::vector<float>& values)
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
    // A note-on every 37 ms, held 130 ms (three or four sound at once), pitches and velocities
    // in cycles of co-prime lengths; its note-off at the matching time.
    constexpr double notePeriodMs = 37.0, noteLengthMs = 130.0;
    constexpr int pitches[] = { 36, 48, 55, 60, 64, 67, 72, 79, 84, 91, 43 };
    constexpr int velocities[] = { 100, 30, 127, 64, 1, 90, 110 };

    core.scheduleListMessage (Runtime::tagHash ("allParams"), values.data(), uint64_t (allParamsLength),
                              core.getCurrentTime());
    for (int b = 0; b < blocks; ++b)
    {
        const double start = b * blockMs, end = start + blockMs;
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

// FNV-1a over the samples' bits: whether two builds gave the same bits.
uint64_t bitsHash (const std::vector<double>& samples)
{
    uint64_t hash = 14695981039346656037ull;
    for (const double x : samples)
    {
        uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        for (int i = 0; i < 8; ++i, bits >>= 8)
            hash = (hash ^ (bits & 0xff)) * 1099511628211ull;
    }
    return hash;
}

struct Analysed
{
    uint64_t hash = 0;
    Features features;
};

Analysed analyse (const Case& c, const std::vector<float>& values)
{
    const auto samples = render (c, values);
    return { bitsHash (samples), OutputFeatures::analyse (samples, double (c.rate)) };
}

// One line per render: case, nudge, hash, level, then each list as its length and values.
void writeLine (std::ostream& out, const std::string& name, int nudge, const Analysed& a)
{
    out << name << ' ' << nudge << ' ' << a.hash << ' ' << a.features.level;
    for (const auto* list : { &a.features.bands, &a.features.envelope, &a.features.centroids })
    {
        out << ' ' << list->size();
        for (const double x : *list)
            out << ' ' << x;
    }
    out << '\n';
}

bool readLine (const std::string& line, std::string& name, int& nudge, Analysed& a)
{
    std::istringstream in (line);
    in >> name >> nudge >> a.hash >> a.features.level;
    for (auto* list : { &a.features.bands, &a.features.envelope, &a.features.centroids })
    {
        size_t n = 0;
        in >> n;
        list->assign (std::min<size_t> (n, 100000), 0.0);
        for (auto& x : *list)
            in >> x;
    }
    return bool (in) && nudge >= 0 && nudge < nudgeCount;
}

void printFigures (const char* label, const Figures& f)
{
    std::printf ("  %-10s", label);
    for (int i = 0; i < Figures::count; ++i)
        std::printf ("  %9.3f", f[i]);
    std::printf ("\n");
}

void printHeader()
{
    std::printf ("  %-10s", "");
    for (const auto& criterion : criteria)
        std::printf ("  %9s", criterion.name);
    std::printf ("\n  %-10s", "bound");
    for (const auto& criterion : criteria)
        std::printf ("  %9.3f", criterion.bound);
    std::printf ("   (dB, dB, dB, dB, cents, cents)\n");
}

// Renders and analyses every case at its pad point on `jobs` threads (the mapping has run on
// this one).
std::vector<Analysed> analyseAll (const std::vector<std::pair<Case, std::vector<float>>>& work, int jobs)
{
    std::vector<Analysed> results (work.size());
    std::atomic<size_t> next{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t)
        threads.emplace_back (
            [&]
            {
                for (size_t i = next++; i < work.size(); i = next++)
                    results[i] = analyse (work[i].first, work[i].second);
            });
    for (auto& thread : threads)
        thread.join();
    return results;
}

} // namespace

int main (int argc, char** argv)
{
    const bool writing = argc >= 3 && std::strcmp (argv[1], "--write") == 0;
    int jobs = 3;
    if (argc == 5 && std::strcmp (argv[3], "--jobs") == 0)
        jobs = std::max (1, std::atoi (argv[4]));
    if ((argc != 3 && argc != 5) || jobs < 1 || (!writing && std::strcmp (argv[1], "--compare") != 0))
    {
        std::fprintf (stderr, "usage: %s --write DIR | --compare DIR  [--jobs N]\n", argv[0]);
        return 2;
    }
    const std::string path = std::string (argv[2]) + "/features.txt";

    juce::ScopedJuceInitialiser_GUI juce;
    Mapping mapping;
    const auto cases = allCases();

    if (writing)
    {
        std::vector<std::pair<Case, std::vector<float>>> work;
        for (const auto& c : cases)
            for (int nudge = 0; nudge < nudgeCount; ++nudge)
                work.emplace_back (c, mapping.values (c.model, nudged (padPoints[c.pad], nudge)));
        const auto results = analyseAll (work, jobs);
        std::ofstream file (path);
        file.precision (17);
        for (size_t i = 0; i < work.size(); ++i)
            writeLine (file, work[i].first.name(), int (i % size_t (nudgeCount)), results[i]);
        file.flush();
        if (!file)
        {
            std::fprintf (stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf ("wrote %zu cases, each with its %d nudges, to %s\n", cases.size(), nudgeCount - 1, path.c_str());
        return 0;
    }

    std::map<std::string, std::vector<Analysed>> reference;
    {
        std::ifstream file (path);
        if (!file)
        {
            std::fprintf (stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        for (std::string line; std::getline (file, line);)
        {
            std::string name;
            int nudge = 0;
            Analysed a;
            if (!readLine (line, name, nudge, a))
            {
                std::fprintf (stderr, "%s: unreadable line\n", path.c_str());
                return 1;
            }
            auto& renders = reference[name];
            renders.resize (nudgeCount);
            renders[size_t (nudge)] = a;
        }
    }

    std::vector<std::pair<Case, std::vector<float>>> work;
    for (const auto& c : cases)
        work.emplace_back (c, mapping.values (c.model, padPoints[c.pad]));
    const auto candidates = analyseAll (work, jobs);

    std::printf ("Each case: its figures against the reference's render, the spread (the largest figure between\n"
                 "any two of the reference's renders at the pad point and its %d one-ulp nudges) and what passes\n"
                 "(%.1f times the spread, or a tenth of the bound where that is larger; never more than the bound).\n",
                 nudgeCount - 1, spreadMargin);
    printHeader();
    int failedCases = 0, sameBits = 0;
    Figures worst, worstRatio;
    for (size_t n = 0; n < cases.size(); ++n)
    {
        const auto& c = cases[n];
        const auto found = reference.find (c.name());
        const bool complete =
            found != reference.end() && std::all_of (found->second.begin(), found->second.end(),
                                                     [] (const Analysed& a) { return !a.features.envelope.empty(); });
        if (!complete)
        {
            std::printf ("%s: FAIL, missing from the reference\n", c.name().c_str());
            ++failedCases;
            continue;
        }
        const auto& renders = found->second;
        const auto& candidate = candidates[n];
        const auto figures = OutputFeatures::compare (candidate.features, renders[0].features);
        Figures spread, allowed;
        for (size_t i = 0; i < renders.size(); ++i)
            for (size_t j = i + 1; j < renders.size(); ++j)
            {
                const auto pair = OutputFeatures::compare (renders[i].features, renders[j].features);
                for (int k = 0; k < Figures::count; ++k)
                    spread[k] = std::max (spread[k], pair[k]);
            }
        bool pass = true;
        for (int k = 0; k < Figures::count; ++k)
        {
            allowed[k] =
                std::min (criteria[k].bound, std::max (spreadMargin * spread[k], resolution * criteria[k].bound));
            pass = pass && figures[k] <= allowed[k];
            worst[k] = std::max (worst[k], figures[k]);
            worstRatio[k] = std::max (worstRatio[k], figures[k] / allowed[k]);
        }
        const bool same = candidate.hash == renders[0].hash;
        sameBits += same ? 1 : 0;
        failedCases += pass ? 0 : 1;
        std::printf ("%s: %s%s\n", c.name().c_str(), pass ? "pass" : "FAIL", same ? " (same bits)" : "");
        if (!same)
        {
            printFigures ("figures", figures);
            printFigures ("spread", spread);
            printFigures ("allowed", allowed);
        }
    }
    std::printf ("\nover all %zu cases (%d with the reference's bits):\n", cases.size(), sameBits);
    printHeader();
    printFigures ("largest", worst);
    printFigures ("/ allowed", worstRatio);
    std::printf ("verdict: %s (%d of %zu cases fail)\n", failedCases == 0 ? "pass" : "FAIL", failedCases, cases.size());
    return failedCases == 0 ? 0 : 1;
}
