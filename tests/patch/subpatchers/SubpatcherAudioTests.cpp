// The three audio subpatchers driven directly: prepared, given their parameter lists and run
// block by block against the closed forms of their phasors, table oscillators and crossfade
// slide, and against invariants (bounded output, block splitting, repeatability, no
// allocation once running).

#include "patch/PatchFixture.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"
#include "support/Numbers.h"

#include <cmath>
#include <vector>

namespace
{

using namespace Runtime;
using namespace VeltroTest;
using Subpatcher_10 = VeltroPatch::Subpatcher_10;
using Subpatcher_11 = VeltroPatch::Subpatcher_11;
using Subpatcher_12 = VeltroPatch::Subpatcher_12;

constexpr double fs = 48000.0;
// Table interpolation over 16384 points is good to a few 1e-8; phase accumulation adds far less.
constexpr double tableTolerance = 1e-7;

double cosCycles (double cycles)
{
    return std::cos (twoPi * cycles);
}

// The crossfade slide after sample k when its holder steps from 0 to `target` at `offset`:
// s = s + (t - s) / 1024 per sample, from s = 0.
double slideAt (int64_t k, double target, int64_t offset)
{
    if (k < offset)
        return 0.0;
    return target * (1.0 - std::pow (1.0 - 1.0 / 1024.0, double (k - offset + 1)));
}

// Deterministic values in [lo, hi).
struct Lcg
{
    uint64_t state = 0x2545f4914f6cdd1dull;
    double next (double lo, double hi)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * double (state >> 11) * (1.0 / 9007199254740992.0);
    }
};

struct Channels
{
    explicit Channels (size_t count, size_t length, double value = 0.0)
        : data (count, std::vector<double> (length, value))
    {
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    std::vector<std::vector<double>> data;
    std::vector<double*> pointers;
};

class SubpatcherAudioTest : public PatchTest
{
protected:
    SubpatcherAudioTest() { initialize(); } // the parent's cosine table and the subpatchers' views

    // Starts again from a new, initialised patch on the same engine.
    void freshPatch()
    {
        patch = std::make_unique<VeltroPatch>();
        patch->engine = &engine;
        initialize();
    }

    Subpatcher_10& sub10() { return *patch->patcher_obj_163; }
    Subpatcher_11& sub11() { return *patch->patcher_obj_511; }
    Subpatcher_12& sub12() { return *patch->patcher_obj_521; }

    void prepare (AudioSubpatcher& subpatcher, double rate = fs, Count maxBlock = 512)
    {
        subpatcher.prepareToProcess (rate, maxBlock, false);
        engine.clear();
    }

    // The list as the control graph sends it: time first, at `offset` samples into the block
    // that the engine's clock starts.
    void sendList (AudioSubpatcher& subpatcher, const std::vector<double>& items, double offset = 0.0)
    {
        listbase<double> list;
        for (double item : items)
            list.push (item);
        subpatcher.updateTime (engine.now + offset * 1000.0 / subpatcher.sampleRate);
        subpatcher.setParamList (list);
    }

    // Runs `total` samples of the constant inputs in blocks of the given sizes (cycled), and
    // returns every output channel over the whole run.
    static std::vector<std::vector<double>> run (AudioSubpatcher& subpatcher, const std::vector<double>& inputValues,
                                                 uint64_t total, std::vector<uint64_t> blockSizes = { 512 })
    {
        const size_t numIns = inputValues.size();
        const size_t numOuts = subpatcher.getNumOutputChannels();
        std::vector<std::vector<double>> inputs;
        for (double value : inputValues)
            inputs.emplace_back (total, value);
        return runSignals (subpatcher, inputs, total, blockSizes, numIns, numOuts);
    }

    static std::vector<std::vector<double>> runSignals (AudioSubpatcher& subpatcher,
                                                        const std::vector<std::vector<double>>& inputs, uint64_t total,
                                                        const std::vector<uint64_t>& blockSizes, size_t numIns,
                                                        size_t numOuts)
    {
        std::vector<std::vector<double>> outputs (numOuts, std::vector<double> (total, -99.0));
        uint64_t done = 0;
        size_t which = 0;
        while (done < total)
        {
            const uint64_t n = std::min (blockSizes[which++ % blockSizes.size()], total - done);
            std::vector<const double*> in;
            std::vector<double*> out;
            for (size_t k = 0; k < numIns; ++k)
                in.push_back (inputs[k].data() + done);
            for (size_t k = 0; k < numOuts; ++k)
                out.push_back (outputs[k].data() + done);
            subpatcher.process (in.data(), Count (numIns), out.data(), Count (numOuts), n);
            done += n;
        }
        return outputs;
    }
};

// ---------------------------------------------------------------------------------------------
// Subpatcher_10 ("patcher_obj-163")

struct Sub10Case
{
    const char* name;
    double frequency;  // input 1, Hz
    double modulation; // input 2, cycles
    bool sendsList;    // else no list: ratios 0
    double ratioP;
    double ratioQ;
    double crossfade;
};

TEST_F (SubpatcherAudioTest, Subpatcher10FollowsTheClosedForms)
{
    const Sub10Case cases[] = {
        { "no list: both of the pair read the modulation alone", 480.0, 0.25, false, 0.0, 0.0, 0.0 },
        { "crossfade 0: P alone", 480.0, 0.0, true, 2.0, 3.0, 0.0 },
        { "crossfade 1 slides to Q", 480.0, 0.1, true, 2.0, 3.0, 1.0 },
        { "crossfade 0.25", 300.0, -0.3, true, 4.0, 5.0, 0.25 },
        { "crossfade 2 extrapolates", 300.0, 0.0, true, 1.0, 2.0, 2.0 },
        { "crossfade -1 extrapolates", 300.0, 0.0, true, 1.0, 2.0, -1.0 },
        { "a negative frequency runs the phasors backwards", -480.0, 0.25, true, 2.0, 3.0, 0.5 },
        { "input 1 at 0, modulation 0.25", 0.0, 0.25, true, 2.0, 3.0, 0.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshPatch();
        prepare (sub10());
        if (c.sendsList)
            sendList (sub10(), { c.ratioP, c.ratioQ, c.crossfade });
        const auto out = run (sub10(), { c.frequency, c.modulation }, 1024);
        const double step = c.frequency / fs;
        for (int64_t k = 0; k < 1024; ++k)
        {
            const double p = cosCycles (c.ratioP * step * double (k) + c.modulation);
            const double q = cosCycles (c.ratioQ * step * double (k) + c.modulation);
            const double t = slideAt (k, c.crossfade, 0);
            ASSERT_NEAR (out[0][size_t (k)], p + (q - p) * t, tableTolerance) << "output 1, sample " << k;
            ASSERT_NEAR (out[1][size_t (k)], cosCycles (step * double (k) - 0.7 * c.modulation), tableTolerance)
                << "output 2, sample " << k;
        }
    }
}

TEST_F (SubpatcherAudioTest, Subpatcher10FirstSamplesByHand)
{
    prepare (sub10());
    sendList (sub10(), { 2.0, 3.0, 1.0 });
    const auto out = run (sub10(), { 480.0, 0.0 }, 2);
    // Sample 0: every phasor at 0, the table's first point exactly.
    EXPECT_EQ (out[0][0], 1.0);
    EXPECT_EQ (out[1][0], 1.0);
    // Sample 1: phases 0.01, 0.02 and 0.03 cycles; slide 1 - (1023/1024)^2 = 2047/1048576.
    const double p = 0.99211470131447788; // cos(2 pi 0.02)
    const double q = 0.98228725072868872; // cos(2 pi 0.03)
    EXPECT_NEAR (out[1][1], 0.99802672842827156, tableTolerance);
    EXPECT_NEAR (out[0][1], p + (q - p) * (2047.0 / 1048576.0), tableTolerance);
    EXPECT_EQ (sub10().crossfadeSlide, 2047.0 / 1048576.0);
}

TEST_F (SubpatcherAudioTest, CrossfadeChangesAtTheEventOffsetAndRatiosForTheWholeBlock)
{
    prepare (sub10());
    engine.now = 1000.0; // block starts at 1 s
    sendList (sub10(), { 0.0, 1.0, 0.0 });
    run (sub10(), { 480.0, 0.0 }, 512);
    EXPECT_EQ (sub10().crossfadeSlide, 0.0);

    // The next block: a list 100 samples in. The ratio P of 2 holds from the block's first
    // sample, the crossfade of 1 from sample 100 on.
    const double start = 1000.0 + 512.0 * 1000.0 / fs;
    engine.now = start;
    sendList (sub10(), { 2.0, 1.0, 1.0 }, 100.0);
    EXPECT_EQ (sub10().sampleOffset, 100);
    EXPECT_EQ (sub10().crossfadeTarget, 1.0);
    // Phasors B and C ran 512 samples at ratios 1 and 0: phases 5.12 (wrapped) and 0.
    const auto out = run (sub10(), { 480.0, 0.0 }, 512);
    for (int64_t k = 0; k < 512; ++k)
    {
        const double p = cosCycles (0.02 * double (k));
        const double q = cosCycles (0.01 * double (k + 512));
        ASSERT_NEAR (out[0][size_t (k)], p + (q - p) * slideAt (k, 1.0, 100), tableTolerance) << k;
    }
    EXPECT_NEAR (out[0][99], cosCycles (0.02 * 99.0), tableTolerance); // still P alone
    EXPECT_EQ (sub10().crossfadeHolder.filledCount, 0);
}

TEST_F (SubpatcherAudioTest, ListItemsAreTakenByLength)
{
    struct Case
    {
        std::vector<double> items;
        double ratioP, ratioQ, target;
    };
    const Case cases[] = {
        { {}, 7.0, 8.0, 0.5 },
        { { 2.0 }, 2.0, 8.0, 0.5 },
        { { 2.0, 3.0 }, 2.0, 3.0, 0.5 },
        { { 2.0, 3.0, 0.25 }, 2.0, 3.0, 0.25 },
        { { 2.0, 3.0, 0.25, 99.0 }, 2.0, 3.0, 0.25 },
    };
    prepare (sub12());
    for (const auto& c : cases)
    {
        sub12().ratioP = 7.0;
        sub12().ratioQ = 8.0;
        sub12().crossfadeTarget = 0.5;
        sub12().crossfadeHolder.holdValue = 0.5;
        sendList (sub12(), c.items);
        EXPECT_EQ (sub12().ratioP, c.ratioP) << c.items.size();
        EXPECT_EQ (sub12().ratioQ, c.ratioQ) << c.items.size();
        EXPECT_EQ (sub12().crossfadeTarget, c.target) << c.items.size();
        EXPECT_EQ (sub12().crossfadeHolder.holdValue, c.target) << c.items.size();
    }
}

// ---------------------------------------------------------------------------------------------
// Subpatcher_11 ("patcher_obj-511") and Subpatcher_12 ("patcher_obj-521")

TEST_F (SubpatcherAudioTest, Subpatcher11BlendsTheThirdOscillatorWithThePair)
{
    struct Case
    {
        const char* name;
        double frequency, modulation, blend;
        bool sendsList;
    };
    const Case cases[] = {
        { "blend 0: oscillator A alone, ratios ignored", 480.0, 0.2, 0.0, true },
        { "blend 1, no list: cos(2 pi input 2)", 480.0, 0.2, 1.0, false },
        { "blend 0.5 with the pair", 240.0, -0.1, 0.5, true },
        { "blend 1.5 extrapolates", 240.0, 0.05, 1.5, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        freshPatch();
        prepare (sub11());
        const double ratioP = c.sendsList ? 2.0 : 0.0;
        const double ratioQ = c.sendsList ? 3.0 : 0.0;
        if (c.sendsList)
            sendList (sub11(), { ratioP, ratioQ, 0.25 });
        const auto out = run (sub11(), { c.frequency, c.modulation, c.blend }, 1024, { 512, 100, 412 });
        const double step = c.frequency / fs;
        for (int64_t k = 0; k < 1024; ++k)
        {
            const double o = cosCycles (2.0 * step * double (k) - 0.5 * c.modulation);
            const double p = cosCycles (ratioP * step * double (k) + c.modulation);
            const double q = cosCycles (ratioQ * step * double (k) + c.modulation);
            const double pair = p + (q - p) * slideAt (k, c.sendsList ? 0.25 : 0.0, 0);
            ASSERT_NEAR (out[0][size_t (k)], o + (pair - o) * c.blend, tableTolerance) << k;
        }
    }
}

TEST_F (SubpatcherAudioTest, Subpatcher12IsThePairAlone)
{
    // No list: cos(2 pi input 2) whatever input 1 is.
    prepare (sub12());
    const auto silentRatios = run (sub12(), { 1234.5, 0.125 }, 300);
    for (double value : silentRatios[0])
        ASSERT_NEAR (value, cosCycles (0.125), tableTolerance);

    // [2, 3, 0.25]: 0.75 of twice and 0.25 of three times the frequency once the slide settles.
    freshPatch();
    prepare (sub12());
    sendList (sub12(), { 2.0, 3.0, 0.25 });
    const auto out = run (sub12(), { 100.0, 0.3 }, 24000, { 480 });
    const double step = 100.0 / fs;
    for (int64_t k = 0; k < 24000; k += 7)
    {
        const double p = cosCycles (2.0 * step * double (k) + 0.3);
        const double q = cosCycles (3.0 * step * double (k) + 0.3);
        ASSERT_NEAR (out[0][size_t (k)], p + (q - p) * slideAt (k, 0.25, 0), 1e-6) << k;
        if (k > 20000) // (1023/1024)^20000 is about 3e-9
        {
            ASSERT_NEAR (out[0][size_t (k)], 0.75 * p + 0.25 * q, 1e-6) << k;
        }
    }
}

TEST_F (SubpatcherAudioTest, Subpatcher11ScopesReportEvery256SamplesInRowsOf128)
{
    prepare (sub11());
    sendList (sub11(), { 2.0, 3.0, 0.5 });
    Channels in (3, 32768);
    std::fill (in.data[0].begin(), in.data[0].end(), 480.0);
    std::fill (in.data[2].begin(), in.data[2].end(), -0.5); // the blend's scope keeps the sign
    std::vector<double> out (32768);

    auto block = [&] (uint64_t start, uint64_t n)
    {
        const double* ins[] = { in.pointers[0] + start, in.pointers[1] + start, in.pointers[2] + start };
        double* outs[] = { out.data() + start };
        sub11().process (ins, 3, outs, 1, n);
    };
    block (0, 255);
    EXPECT_EQ (sub11().scope_12.row.length, 0u);
    block (255, 1);
    ASSERT_EQ (sub11().scope_12.row.length, 1u);
    EXPECT_EQ (sub11().scope_12.row.items[0], -0.5);
    EXPECT_EQ (sub11().scope_10.row.items[0], 1.0); // oscillator A's first sample, cos(0)

    engine.clear();
    uint64_t done = 256;
    while (done < 32768)
    {
        engine.now = double (done) * 1000.0 / fs;
        const uint64_t n = std::min<uint64_t> (512, 32768 - done);
        block (done, n);
        done += n;
    }
    // Each scope sent one row, in step order, stamped with the start of the block that filled it.
    const auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 3u);
    const char* ids[] = { "patcher_obj-511/scope~_obj-10", "patcher_obj-511/scope~_obj-9",
                          "patcher_obj-511/scope~_obj-12" };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (lists[i].tag, hashOf ("monitor"));
        EXPECT_EQ (lists[i].objectId, hashOf (ids[i]));
        EXPECT_STREQ (sub11().resolveTag (lists[i].objectId), ids[i]);
        EXPECT_EQ (lists[i].time, 32512.0 * 1000.0 / fs); // the block of samples 32512 .. 32767
        ASSERT_EQ (lists[i].items.size(), 128u);
    }
    EXPECT_EQ (lists[2].items, std::vector<double> (128, -0.5));
    for (double peak : lists[1].items) // blend -0.5: 1.5 A - 0.5 pair
        EXPECT_LE (std::fabs (peak), 2.0);
    EXPECT_EQ (sub11().resolveTag (hashOf ("monitor")), std::string ("monitor"));
    EXPECT_EQ (sub11().resolveTag (hashOf ("scope~_obj-12")), nullptr);
}

TEST_F (SubpatcherAudioTest, PreparationSetsObjectsUpOnlyOnAChange)
{
    prepare (sub11(), fs, 512);
    const double* buffer = sub11().signalBuffers[4];
    const double* holderBuffer = sub11().crossfadeHolder.buffer;
    EXPECT_EQ (sub11().phasors[Subpatcher_11::oscillatorA].perSampleFactor, 1.0 / fs);

    // Same rate and size: nothing set up, no "setup" list.
    sendList (sub11(), { 1.0, 2.0, 0.5 }, 40.0);
    EXPECT_EQ (sub11().crossfadeHolder.filledCount, 40);
    sub11().prepareToProcess (fs, 512, false);
    EXPECT_TRUE (engine.callsOf (EngineCall::list).empty());
    EXPECT_EQ (sub11().crossfadeHolder.filledCount, 40);

    // Forced: every set-up again, the three scopes' "setup" lists in their order.
    sub11().prepareToProcess (fs, 512, true);
    const auto setups = engine.callsOf (EngineCall::list);
    ASSERT_EQ (setups.size(), 3u);
    EXPECT_EQ (setups[0].objectId, hashOf ("patcher_obj-511/scope~_obj-10"));
    EXPECT_EQ (setups[1].objectId, hashOf ("patcher_obj-511/scope~_obj-9"));
    EXPECT_EQ (setups[2].objectId, hashOf ("patcher_obj-511/scope~_obj-12"));
    EXPECT_EQ (setups[0].tag, hashOf ("setup"));
    EXPECT_EQ (setups[0].items, (std::vector<double>{ 1, 1, fs, 0, 1, 0, 0, 128, 1 }));
    EXPECT_EQ (sub11().crossfadeHolder.filledCount, 0);

    // A smaller size keeps the buffers, takes the new sizes and sets up again; a new rate
    // changes the phasors' increment; the phasors keep their phase.
    sub11().phasors[0].phase = 0.375;
    sub11().prepareToProcess (96000.0, 128, false);
    EXPECT_EQ (sub11().signalBuffers[4], buffer);
    EXPECT_EQ (sub11().crossfadeHolder.buffer, holderBuffer);
    EXPECT_EQ (sub11().getMaxBlockSize(), 128u);
    EXPECT_EQ (sub11().blockSize, 128);
    EXPECT_EQ (sub11().phasors[0].perSampleFactor, 1.0 / 96000.0);
    EXPECT_EQ (sub11().phasors[0].phase, 0.375);
    EXPECT_EQ (engine.callsOf (EngineCall::list).size(), 6u);
}

// ---------------------------------------------------------------------------------------------
// Invariants over all three

struct Shape
{
    const char* name;
    AudioSubpatcher* (*get) (VeltroPatch&);
    size_t inputs;
};

AudioSubpatcher* get10 (VeltroPatch& patch)
{
    return patch.patcher_obj_163;
}
AudioSubpatcher* get11 (VeltroPatch& patch)
{
    return patch.patcher_obj_511;
}
AudioSubpatcher* get12 (VeltroPatch& patch)
{
    return patch.patcher_obj_521;
}

const Shape shapes[] = { { "Subpatcher_10", get10, 2 }, { "Subpatcher_11", get11, 3 }, { "Subpatcher_12", get12, 2 } };

// Frequencies from -20 kHz to 20 kHz, modulation of a few cycles, blend in [0, 1].
std::vector<std::vector<double>> roughInputs (size_t count, uint64_t total)
{
    Lcg random;
    std::vector<std::vector<double>> inputs (count, std::vector<double> (total));
    for (uint64_t i = 0; i < total; ++i)
    {
        inputs[0][i] = random.next (-20000.0, 20000.0);
        inputs[1][i] = random.next (-3.0, 3.0);
        if (count > 2)
            inputs[2][i] = random.next (0.0, 1.0);
    }
    return inputs;
}

TEST_F (SubpatcherAudioTest, BlockSplittingAndRepeatsAreBitIdentical)
{
    constexpr uint64_t total = 3000;
    const std::vector<std::vector<uint64_t>> splits = { { 512 }, { 1, 63, 200, 511, 7 }, { 128 } };
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        const auto inputs = roughInputs (shape.inputs, total);
        std::vector<std::vector<std::vector<double>>> results;
        std::vector<std::vector<double>> rows;
        for (const auto& split : splits)
        {
            for (int repeat = 0; repeat < 2; ++repeat)
            {
                freshPatch();
                AudioSubpatcher& subpatcher = *shape.get (*patch);
                prepare (subpatcher);
                sendList (subpatcher, { 3.0, 4.0, 0.6 });
                const size_t outs = subpatcher.getNumOutputChannels();
                results.push_back (runSignals (subpatcher, inputs, total, split, shape.inputs, outs));
                if (shape.get == get11)
                {
                    const Scope& scope = patch->patcher_obj_511->scope_9;
                    rows.emplace_back (scope.row.items, scope.row.items + scope.row.length);
                }
            }
        }
        for (size_t i = 1; i < results.size(); ++i)
        {
            EXPECT_EQ (results[i], results[0]) << "run " << i;
            if (!rows.empty())
            {
                EXPECT_EQ (rows[i], rows[0]) << "scope row, run " << i;
            }
        }
    }
}

TEST_F (SubpatcherAudioTest, OutputStaysFiniteAndBounded)
{
    struct Extreme
    {
        const char* name;
        double frequency, modulation;
    };
    const Extreme extremes[] = {
        { "several cycles per sample", 3.5 * fs, 0.0 },
        { "a phase far out of the table's range", 1e15, 1e12 },
        { "NaN frequency", std::nan (""), 0.0 },
        { "infinite modulation", 100.0, INFINITY },
    };
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        freshPatch();
        AudioSubpatcher& subpatcher = *shape.get (*patch);
        prepare (subpatcher);
        sendList (subpatcher, { 6.0, 7.0, 0.9 });
        const auto inputs = roughInputs (shape.inputs, 4096);
        for (const auto& channel :
             runSignals (subpatcher, inputs, 4096, { 256 }, shape.inputs, subpatcher.getNumOutputChannels()))
            for (double value : channel)
                ASSERT_TRUE (std::isfinite (value) && std::fabs (value) <= 1.0 + 1e-12) << value;

        for (const auto& extreme : extremes)
        {
            std::vector<double> values = { extreme.frequency, extreme.modulation };
            if (shape.inputs > 2)
                values.push_back (0.5);
            for (const auto& channel : run (subpatcher, values, 600, { 300 }))
                for (double value : channel)
                    ASSERT_TRUE (std::isfinite (value) && std::fabs (value) <= 1.0 + 1e-12)
                        << extreme.name << ": " << value;
        }
    }
}

TEST_F (SubpatcherAudioTest, MissingAndSharedChannels)
{
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        // Reference: two blocks with every channel given.
        std::vector<std::vector<double>> reference;
        {
            freshPatch();
            AudioSubpatcher& subpatcher = *shape.get (*patch);
            prepare (subpatcher);
            sendList (subpatcher, { 2.0, 5.0, 0.3 });
            reference = run (subpatcher, std::vector<double> (shape.inputs, 0.375), 1024);
        }
        freshPatch();
        AudioSubpatcher& subpatcher = *shape.get (*patch);
        prepare (subpatcher);
        sendList (subpatcher, { 2.0, 5.0, 0.3 });
        const size_t outs = subpatcher.getNumOutputChannels();

        // First block: inputs given, no output channel at all; the state still advances.
        Channels in (shape.inputs, 512, 0.375);
        subpatcher.process (in.pointers.data(), Count (shape.inputs), nullptr, 0, 512);

        // Second block: every output written in place over input 1's buffer (and output 2 over
        // input 2's), as a graph that reuses its buffers would call it.
        std::vector<double*> shared = in.pointers;
        subpatcher.process (in.pointers.data(), Count (shape.inputs), shared.data(), Count (outs), 512);
        for (size_t k = 0; k < outs; ++k)
            for (size_t i = 0; i < 512; ++i)
                ASSERT_EQ (in.data[k][i], reference[k][512 + i]) << "output " << k << ", sample " << i;

        // Null input pointers read zeros: every phasor stands at 0 from a set-up, cos(0) = 1.
        std::vector<const double*> none (shape.inputs, nullptr);
        Channels out (outs, 64, -5.0);
        subpatcher.phasors = {};
        subpatcher.prepareToProcess (fs, 512, true);
        subpatcher.process (none.data(), Count (shape.inputs), out.pointers.data(), Count (outs), 64);
        for (size_t k = 0; k < outs; ++k)
            for (double value : out.data[k])
                ASSERT_EQ (value, 1.0);
    }
}

TEST_F (SubpatcherAudioTest, LongBlocksGoInPiecesAndUnpreparedBlocksAreSilent)
{
    // Before any preparation there is no buffer: the given channels are cleared.
    Channels out (2, 100, 0.5);
    Channels in (2, 100, 440.0);
    sub10().process (in.pointers.data(), 2, out.pointers.data(), 2, 100);
    EXPECT_EQ (out.data[0], std::vector<double> (100, 0.0));
    EXPECT_EQ (out.data[1], std::vector<double> (100, 0.0));
    EXPECT_EQ (sub10().phasors[0].phase, 0.0);

    // A block of 1300 with a maximum of 512 renders as 512 + 512 + 276.
    prepare (sub10(), fs, 512);
    sendList (sub10(), { 2.0, 3.0, 0.8 });
    const auto whole = run (sub10(), { 700.0, 0.1 }, 1300, { 1300 });
    EXPECT_EQ (sub10().blockSize, 276);

    freshPatch();
    prepare (sub10(), fs, 512);
    sendList (sub10(), { 2.0, 3.0, 0.8 });
    EXPECT_EQ (run (sub10(), { 700.0, 0.1 }, 1300, { 512 }), whole);
}

TEST_F (SubpatcherAudioTest, RunningAllocatesNothing)
{
    for (const Shape& shape : shapes)
    {
        SCOPED_TRACE (shape.name);
        AudioSubpatcher& subpatcher = *shape.get (*patch);
        prepare (subpatcher);
        Channels in (shape.inputs, 512, 0.25);
        Channels out (subpatcher.getNumOutputChannels(), 512);
        listbase<double> list;
        for (double item : { 2.0, 3.0, 0.5 })
            list.push (item);
        auto block = [&] (int64_t i)
        {
            subpatcher.updateTime (engine.now + double (i % 512) * 1000.0 / fs);
            subpatcher.setParamList (list);
            subpatcher.process (in.pointers.data(), Count (shape.inputs), out.pointers.data(),
                                Count (out.pointers.size()), 512);
        };
        // Warm-up (the scopes' rows have their storage from the initialisation on).
        for (int64_t i = 0; i < 80; ++i)
            block (i);
        const int64_t before = platform->mallocCalls + platform->callocCalls + platform->reallocCalls;
        for (int64_t i = 0; i < 200; ++i)
            block (i * 37);
        EXPECT_EQ (platform->mallocCalls + platform->callocCalls + platform->reallocCalls, before);
    }
}

TEST_F (SubpatcherAudioTest, ViewsFollowTheCosineTable)
{
    prepare (sub12());
    Float64Buffer* before = sub12().oscillators[Subpatcher_12::oscillatorP].view.get();
    sub12().processDataRefUpdate (3, 5.0);
    EXPECT_EQ (sub12().oscillators[Subpatcher_12::oscillatorP].view.get(), before);
    EXPECT_EQ (sub12().currentTime, 5.0);
    sub12().processDataRefUpdate (0, 6.0);
    // Renewed in place (the audio thread dispatches the update): the view reads the table again.
    EXPECT_EQ (sub12().oscillators[Subpatcher_12::oscillatorP].view.get(), before);
    const auto out = run (sub12(), { 0.0, 0.5 }, 16);
    for (double value : out[0])
        EXPECT_EQ (value, -1.0); // cos(pi), the table's middle point
}

} // namespace
