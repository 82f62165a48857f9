// Number displays, scope monitors and outport snapshots: what they output and what they send
// through the engine, and when.

#include "patch/PatchFixture.h"
#include "patch/VeltroPatchMembers.h"
#include "patch/signal/BlockMath.h"
#include "support/Bits.h"
#include "support/Numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::FakeEngine;
using VeltroTest::hashOf;
using VeltroTest::PatchTest;

namespace
{

bool sameValue (double a, double b)
{
    return a == b || (std::isnan (a) && std::isnan (b));
}

// A fresh engine record and platform for the objects tested on their own.
class MonitorTest : public ::testing::Test
{
protected:
    RuntimeTest::ScopedCountingPlatform platform;
    FakeEngine engine;
    EventTarget* const target = nullptr;
};

// ---- number displays ----

class NumberDisplayTest : public MonitorTest
{
protected:
    NumberDisplayTest()
    {
        display.assignDefaults();
        display.mode = 1; // as initialisation leaves it
        display.setUp (48000.0);
    }

    // One block at block index `block` of blocks of n samples at 48 kHz; returns the output.
    std::vector<double> block (const std::vector<double>& x, int64_t blockIndex = 0)
    {
        std::vector<double> out (x.size(), -99.0);
        display.perform (x.data(), out.data(), x.size(), &engine, target, startOf (blockIndex, x.size()),
                         1.0 / 48000.0);
        return out;
    }

    static TimeMs startOf (int64_t blockIndex, size_t n) { return double (blockIndex) * double (n) / 48.0; }

    // Blocks of n samples with a new value in each; checks when and what is reported.
    void reportAndCheck (size_t n);

    NumberDisplay display{ "number~_obj-24", -2112425490 };
};
} // namespace

TEST_F (NumberDisplayTest, SetUpDerivesTheIntervalFromTheRate)
{
    for (double rate : { 48000.0, 44100.0, 96000.0, 22050.0 })
    {
        display.lastSetValue = 5.0;
        display.setUp (rate);
        EXPECT_EQ (display.interval, int64_t (rate / 10.0)) << rate;
        EXPECT_EQ (display.countdown, display.interval);
        EXPECT_EQ (display.rampLength, 0.0);
        EXPECT_EQ (display.lastSetValue, 0.0);
    }
}

TEST_F (NumberDisplayTest, ChangingInputIsReportedEveryInterval)
{
    // 4800-sample interval, a new value in every block: a report every 10 blocks, with the
    // block's first sample, from block 9 on; blocks of 480 bring the countdown to exactly 0.
    for (size_t n : { size_t (512), size_t (480) })
    {
        display.setUp (48000.0);
        display.lastReported = 0.0;
        reportAndCheck (n);
    }
}

void NumberDisplayTest::reportAndCheck (size_t n)
{
    std::vector<int64_t> reportedBlocks;
    for (int64_t b = 0; b < 40; ++b)
    {
        engine.clear();
        block (std::vector<double> (n, double (b) + 0.5), b);
        const auto lists = engine.callsOf (EngineCall::list);
        const auto clocks = engine.callsOf (EngineCall::clockWithValue);
        ASSERT_EQ (lists.size(), clocks.size());
        if (lists.empty())
            continue;
        reportedBlocks.push_back (b);
        EXPECT_EQ (lists[0].tag, hashOf ("monitor"));
        EXPECT_EQ (lists[0].objectId, hashOf ("number~_obj-24"));
        EXPECT_EQ (lists[0].items, std::vector<double>{ double (b) + 0.5 });
        EXPECT_EQ (lists[0].time, startOf (b, n));
        // The notice: one block ahead, with the value, on the display's clock index; it comes
        // before the list.
        EXPECT_EQ (engine.calls[0].kind, EngineCall::clockWithValue);
        EXPECT_EQ (clocks[0].index, -2112425490);
        EXPECT_EQ (clocks[0].value, double (b) + 0.5);
        EXPECT_EQ (clocks[0].time, 1.0 / 48000.0 * 1000.0 * double (n) + startOf (b, n));
    }
    EXPECT_EQ (reportedBlocks, (std::vector<int64_t>{ 9, 19, 29, 39 })) << "blocks of " << n;
    // Each report's copy is freed after the call; the display keeps only its own one-item list.
    EXPECT_EQ (platform->liveBlocks(), 1);
    EXPECT_EQ (display.report.capacity, listbase<double>::capacityFor (1));
}

TEST_F (NumberDisplayTest, ConstantInputIsReportedOnceAndALateChangeAtOnce)
{
    int64_t b = 0;
    for (; b < 600; ++b) // about 6.4 s of 0.25
        block (std::vector<double> (512, 0.25), b);
    ASSERT_EQ (engine.callsOf (EngineCall::list).size(), 1u);
    engine.clear();

    // The change shows in the second sample of one block (not reported: only the first
    // sample counts) and in the first sample of the next one.
    std::vector<double> x (512, 0.25);
    x[1] = 0.75;
    block (x, b++);
    EXPECT_TRUE (engine.callsOf (EngineCall::list).empty());
    block (std::vector<double> (512, 0.75), b);
    const auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].items, std::vector<double>{ 0.75 });
}

TEST_F (NumberDisplayTest, NaNIsReportedAtEveryInterval)
{
    for (int64_t b = 0; b < 40; ++b)
        block (std::vector<double> (512, notANumber), b);
    const auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 4u);
    for (const auto& list : lists)
        EXPECT_TRUE (std::isnan (list.items.at (0)));
}

TEST_F (NumberDisplayTest, PassesTheInputOnInPlace)
{
    std::vector<double> x = { 1.5, -2.0, notANumber, 4.0 };
    const std::vector<double> original = x;
    display.perform (x.data(), x.data(), x.size(), &engine, target, 0.0, 1.0 / 48000.0);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_TRUE (sameValue (x[i], original[i])) << i;
}

TEST_F (NumberDisplayTest, RampModeReachesTheSetValue)
{
    display.mode = 0;
    display.current = 0.2;
    display.setValue = 0.9;
    // Ramp time 0: a one-sample ramp, current + (0.9 - current) (which rounds to a neighbour
    // of 0.9), then exactly 0.9.
    std::vector<double> out = block (std::vector<double> (8, -1.0));
    EXPECT_EQ (out[0], 0.2 + (0.9 - 0.2));
    EXPECT_NE (out[0], 0.9);
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_EQ (out[i], 0.9) << i;

    // A ramp time of 1 ms at 48 kHz: 48 steps of (value - current) / 48, then the value.
    display.rampTimeMs = 1.0;
    display.setUp (48000.0);
    display.setValue = -1.8;
    out = block (std::vector<double> (64, 0.0));
    const double increment = (-1.8 - 0.9) / 48.0;
    double expected = 0.9;
    for (size_t i = 0; i < 48; ++i)
    {
        expected += increment;
        ASSERT_EQ (out[i], expected) << i;
    }
    for (size_t i = 48; i < out.size(); ++i)
        EXPECT_EQ (out[i], -1.8) << i;

    // The input is still what is monitored.
    EXPECT_EQ (display.lastReported, 0.0);

    // A ramp across blocks of 20 goes on where the last block left it.
    display.setValue = 0.6;
    std::vector<double> pieces;
    for (int k = 0; k < 4; ++k)
    {
        const std::vector<double> piece = block (std::vector<double> (20, 0.0));
        pieces.insert (pieces.end(), piece.begin(), piece.end());
    }
    const double step = (0.6 - -1.8) / 48.0;
    expected = -1.8;
    for (size_t i = 0; i < 48; ++i)
    {
        expected += step;
        ASSERT_EQ (pieces[i], expected) << i;
    }
    for (size_t i = 48; i < pieces.size(); ++i)
        EXPECT_EQ (pieces[i], 0.6) << i;

    // A NaN set value starts no ramp: it is the output at once, and the next number replaces it
    // at once too (no comparison with NaN starts a ramp).
    display.setValue = notANumber;
    out = block (std::vector<double> (8, 0.0));
    for (double y : out)
        EXPECT_TRUE (std::isnan (y));
    display.setValue = 0.25;
    out = block (std::vector<double> (8, 0.0));
    for (double y : out)
        EXPECT_EQ (y, 0.25);
}

// A display whose output nothing reads is given none: it moves on and reports as one that writes.
TEST_F (NumberDisplayTest, WithoutAnOutputItMovesOnAndReportsAlike)
{
    for (int64_t mode : { int64_t (0), int64_t (1) })
    {
        NumberDisplay kept{ "number~_obj-24", -2112425490 }, dropped{ "number~_obj-24", -2112425490 };
        FakeEngine keptEngine, droppedEngine;
        for (NumberDisplay* d : { &kept, &dropped })
        {
            d->assignDefaults();
            d->mode = mode;
            d->rampTimeMs = 0.5;
            d->setUp (48000.0);
        }
        std::vector<double> x (64), out (64);
        for (int round = 0; round < 300; ++round)
        {
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = double (round / 40) + 0.001 * double (i);
            kept.setValue = dropped.setValue = double (round / 50) * 0.5;
            const TimeMs time = double (round) * 64.0 / 48.0;
            kept.perform (x.data(), out.data(), 64, &keptEngine, target, time, 1.0 / 48000.0);
            dropped.perform (x.data(), nullptr, 64, &droppedEngine, target, time, 1.0 / 48000.0);
        }
        EXPECT_EQ (valueBits (dropped.current), valueBits (kept.current)) << mode;
        EXPECT_EQ (valueBits (dropped.rampRemaining), valueBits (kept.rampRemaining)) << mode;
        EXPECT_EQ (valueBits (dropped.lastSetValue), valueBits (kept.lastSetValue)) << mode;
        EXPECT_EQ (dropped.countdown, kept.countdown) << mode;
        const auto keptReports = keptEngine.callsOf (EngineCall::list),
                   droppedReports = droppedEngine.callsOf (EngineCall::list);
        ASSERT_EQ (droppedReports.size(), keptReports.size()) << mode;
        EXPECT_GT (keptReports.size(), 3u) << mode;
        for (size_t k = 0; k < keptReports.size(); ++k)
            EXPECT_EQ (droppedReports[k].items, keptReports[k].items) << mode << ", report " << k;
    }
}

TEST_F (NumberDisplayTest, EmptyBlockWritesNothingButStillReports)
{
    display.countdown = 0;
    const double x[] = { 0.125 };
    double out[] = { -99.0 };
    display.perform (x, out, 0, &engine, target, 10.0, 1.0 / 48000.0);
    EXPECT_EQ (out[0], -99.0);
    const auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].items, std::vector<double>{ 0.125 });
    EXPECT_EQ (display.countdown, display.interval);
}

// ---- scopes ----

namespace
{
class ScopeTest : public MonitorTest
{
protected:
    ScopeTest()
    {
        scope.assignDefaults();
        scope.setUp (&engine, 0.0, 44100.0);
        engine.clear();
    }

    // Runs x through the scope in pieces of `piece` samples.
    void feed (const std::vector<double>& x, size_t piece)
    {
        for (size_t start = 0; start < x.size(); start += piece)
            scope.perform (x.data() + start, zeros.data(), std::min (piece, x.size() - start), &engine, double (start));
    }

    Scope scope{ "scope~_obj-37", 256 };
    std::vector<double> zeros = std::vector<double> (4096, 0.0);
};

std::vector<double> wobble (size_t n)
{
    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin (double (i) * 0.013) * std::cos (double (i) * 0.0007);
    return x;
}
} // namespace

TEST_F (ScopeTest, SetUpAnnouncesTheScope)
{
    scope.setUp (&engine, 12.5, 48000.0);
    const auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].tag, hashOf ("setup"));
    EXPECT_EQ (lists[0].objectId, hashOf ("scope~_obj-37"));
    EXPECT_EQ (lists[0].items, (std::vector<double>{ 1, 1, 48000.0, 0, 1, 0, 0, 128, 1 }));
    EXPECT_EQ (lists[0].time, 12.5);
    EXPECT_EQ (scope.countdown, 256.0);
}

TEST_F (ScopeTest, EntriesCoverWholeIntervalsWhateverTheBlocks)
{
    // 255 samples add nothing; the 256th adds the first entry.
    feed (std::vector<double> (255, 0.5), 255);
    EXPECT_EQ (scope.row.length, 0u);
    feed ({ 0.25 }, 1);
    ASSERT_EQ (scope.row.length, 1u);
    EXPECT_EQ (scope.row[0], 0.5);

    // Two rows and a bit of a signal: every block size gives the same rows.
    const std::vector<double> x = wobble (256 * 300 + 17);
    std::vector<std::vector<double>> rowsOfOneBlock;
    for (size_t piece : { size_t (4096), size_t (1), size_t (100), size_t (256), size_t (300), size_t (512) })
    {
        engine.clear();
        scope.assignDefaults();
        scope.row.length = 0;
        scope.setUp (nullptr, 0.0, 44100.0);
        feed (x, piece);
        std::vector<std::vector<double>> rows;
        for (const auto& call : engine.callsOf (EngineCall::list))
            rows.push_back (call.items);
        ASSERT_EQ (rows.size(), 2u) << piece;
        EXPECT_EQ (scope.row.length, 300u - 256u) << piece;
        if (rowsOfOneBlock.empty())
            rowsOfOneBlock = rows;
        EXPECT_EQ (rows, rowsOfOneBlock) << piece;
    }

    // Each entry is the signed sample of largest magnitude of its interval.
    for (size_t entry = 0; entry < 128; ++entry)
    {
        double best = 0.0;
        for (size_t i = entry * 256; i < (entry + 1) * 256; ++i)
            if (std::fabs (x[i]) > std::fabs (best))
                best = x[i];
        EXPECT_EQ (rowsOfOneBlock[0][entry], best) << entry;
    }
}

namespace
{
// 256 zeros with the given samples placed.
std::vector<double> paddedInterval (std::initializer_list<std::pair<size_t, double>> samples)
{
    std::vector<double> x (256, 0.0);
    for (const auto& [at, value] : samples)
        x[at] = value;
    return x;
}
} // namespace

TEST_F (ScopeTest, EntryKeepsTheSignOfItsPeak)
{
    struct Case
    {
        const char* name;
        std::vector<double> interval; // padded with zeros to 256 samples
        double expected;
        bool negativeZero;
    };
    std::vector<double> fall (256);
    for (size_t i = 0; i < 256; ++i)
        fall[i] = -0.5 + 0.8 * double (i) / 255.0; // -0.5 up to 0.3
    const Case cases[] = {
        { "ramp from -0.5 to 0.3", fall, -0.5, false },
        { "a tie keeps the first", { 0.4, -0.4 }, 0.4, false },
        { "NaN never becomes the peak", { notANumber, -0.1, notANumber }, -0.1, false },
        // Ties and peaks at every place of a group of four samples, NaN in each of them.
        { "a negative first of a tie", { 0.1, 0.2, -0.4, 0.3, 0.4, -0.4, 0.4 }, -0.4, false },
        { "a positive first of a tie later on", { 0.1, 0.2, 0.3, 0.4, 0.1, 0.7, -0.7, 0.7 }, 0.7, false },
        { "the peak last of its group", { 0.1, 0.1, 0.1, -0.9, 0.1, 0.9, 0.2 }, -0.9, false },
        { "NaN at every place", { notANumber, notANumber, notANumber, notANumber, 0.3, notANumber, -0.2 }, 0.3, false },
        { "an infinity is the peak", { 0.5, -infinity, infinity, 1.0e308 }, -infinity, false },
        { "the peak last of a group of eight", { 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, -0.8, 0.8 }, -0.8, false },
        { "only negative peaks", { 0.1, -0.6, 0.5, -0.6, 0.59 }, -0.6, false },
        { "a positive peak after a smaller negative one", { -0.3, 0.2, 0.31, -0.31 }, 0.31, false },
        // Pieces of 64: the earlier blocks' peak is the one to beat.
        { "a tie in a later block keeps the earlier", paddedInterval ({ { 10, -0.5 }, { 70, 0.5 }, { 200, -0.5 } }),
          -0.5, false },
        { "a later block beats it by one sign", paddedInterval ({ { 10, -0.5 }, { 70, 0.25 }, { 130, 0.6 } }), 0.6,
          false },
        { "a later block beats it by both", paddedInterval ({ { 10, 0.5 }, { 140, -0.7 }, { 150, 0.7 } }), -0.7,
          false },
        { "silence after a negative entry", {}, 0.0, true },
    };
    // On both compilations: the AVX2 one runs four lanes twice.
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
        for (const Case& test : cases)
        {
            const BlockMath::ScopedPath scopedPath (path);
            std::vector<double> x = test.interval;
            x.resize (256, 0.0);
            const uint64_t before = scope.row.length;
            feed (x, 64);
            ASSERT_EQ (scope.row.length, before + 1) << test.name;
            const double entry = scope.row[before];
            EXPECT_EQ (entry, test.expected) << test.name;
            EXPECT_EQ (std::signbit (entry), test.negativeZero || test.expected < 0.0) << test.name;
        }
}

// An input that holds one value over the block needs no scan: the held form must leave the scope
// as the block form does, over runs of held values (edge values among them) in blocks of every
// size, crossing the entries at every place, on both paths.
TEST_F (ScopeTest, HeldInputGivesTheBlockFormsResult)
{
    const double values[] = { 0.25, -0.5, 0.0, -0.0, notANumber, 0.75, -infinity, 1.0e-310, -0.75, 0.1, 0.9, -0.9 };
    const uint64_t sizes[] = { 64, 1, 300, 0, 255, 512, 17, 256, 3 };
    for (BlockMath::Path path : { BlockMath::Path::plain, BlockMath::Path::avx2 })
    {
        const BlockMath::ScopedPath scopedPath (path);
        Scope general{ "scope~_obj-37", 256 }, held{ "scope~_obj-37", 256 };
        for (Scope* s : { &general, &held })
        {
            s->assignDefaults();
            s->setUp (nullptr, 0.0, 44100.0);
        }
        std::vector<double> block;
        for (int round = 0; round < 40; ++round)
        {
            const double value = values[size_t (round) % std::size (values)];
            const uint64_t n = sizes[size_t (round * 7) % std::size (sizes)];
            block.assign (std::max<uint64_t> (n, 1), value);
            general.perform (block.data(), zeros.data(), n, nullptr, 0.0);
            held.performHeld (value, n, nullptr, 0.0);
            ASSERT_EQ (held.row.length, general.row.length) << "round " << round;
            for (uint64_t i = 0; i < general.row.length; ++i)
                ASSERT_EQ (valueBits (held.row[i]), valueBits (general.row[i])) << "round " << round << ", entry " << i;
            ASSERT_EQ (valueBits (held.countdown), valueBits (general.countdown)) << "round " << round;
            ASSERT_EQ (valueBits (held.peak), valueBits (general.peak)) << "round " << round;
            ASSERT_EQ (valueBits (held.sign), valueBits (general.sign)) << "round " << round;
        }
    }
}

TEST_F (ScopeTest, FullRowIsSentAndStorageReused)
{
    std::vector<double> x = wobble (256 * 128);
    feed (x, 512);
    auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].tag, hashOf ("monitor"));
    EXPECT_EQ (lists[0].objectId, hashOf ("scope~_obj-37"));
    EXPECT_EQ (lists[0].items.size(), 128u);
    EXPECT_EQ (lists[0].time, double (256 * 128 - 512)); // the start of the sending block
    EXPECT_EQ (scope.row.length, 0u);

    // The 129th entry starts the next row; the second row allocates nothing.
    const int64_t allocationsBefore = platform->allocations.load();
    feed (std::vector<double> (256, -0.75), 256);
    ASSERT_EQ (scope.row.length, 1u);
    EXPECT_EQ (scope.row[0], -0.75);
    feed (wobble (256 * 127), 333);
    EXPECT_EQ (engine.callsOf (EngineCall::list).size(), 2u);
    EXPECT_EQ (platform->allocations.load(), allocationsBefore);
}

TEST_F (PatchTest, ScopePreparationsSendSetupOnlyOnAChange)
{
    initializeAndPrepare (48000.0, 512);
    Scope& scope = patch->scopetilde_obj_244;
    EXPECT_EQ (scope.interval, 291);
    const std::vector<double> x (100, 0.5);
    scope.perform (x.data(), patch->zeroInputBuffer, x.size(), patch->getEngine(), patch->currentTime);
    EXPECT_EQ (scope.countdown, 191.0);

    // Unchanged rate and size, no force: no "setup", the countdown runs on.
    patch->prepareToProcess (48000.0, 512, false);
    for (const auto& call : engine.callsOf (EngineCall::list))
        EXPECT_NE (call.tag, hashOf ("setup"));
    EXPECT_EQ (scope.countdown, 191.0);

    // Forced: every scope announces itself again, the countdown restarts, the peak stays.
    patch->prepareToProcess (48000.0, 512, true);
    std::vector<TagHash> announced;
    for (const auto& call : engine.callsOf (EngineCall::list))
        if (call.tag == hashOf ("setup"))
            announced.push_back (call.objectId);
    // The 22 of the main patch, then the three of its oscillator subpatcher.
    ASSERT_EQ (announced.size(), 25u);
    EXPECT_EQ (announced.front(), hashOf ("scope~_obj-37"));
    EXPECT_EQ (announced[21], hashOf ("scope~_obj-287"));
    EXPECT_EQ (announced.back(), hashOf ("patcher_obj-511/scope~_obj-12"));
    EXPECT_EQ (scope.countdown, 291.0);
    EXPECT_EQ (scope.peak, 0.5);
}

// ---- snapshots ----

namespace
{
class SnapshotTest : public MonitorTest
{
protected:
    SnapshotTest() { snapshot.assignDefaults(); }

    struct Taken
    {
        double value;
        TimeMs time;
    };

    // Feeds `total` samples whose values are their running positions, in blocks of blockSize.
    std::vector<Taken> run (double rate, size_t blockSize, size_t total)
    {
        std::vector<double> x (blockSize);
        size_t done = 0;
        while (done < total)
        {
            const size_t n = std::min (blockSize, total - done);
            for (size_t i = 0; i < n; ++i)
                x[i] = double (done + i);
            snapshot.perform (x.data(), n, &engine, target, double (done) * 1000.0 / rate, rate, 1.0 / rate);
            done += n;
        }
        std::vector<Taken> taken;
        for (const auto& call : engine.callsOf (EngineCall::clockWithValue))
        {
            EXPECT_EQ (call.index, snapshot.clockIndex);
            taken.push_back ({ call.value, call.time });
        }
        return taken;
    }

    static std::vector<double> positionsOf (const std::vector<Taken>& taken)
    {
        std::vector<double> positions;
        for (const auto& t : taken)
            positions.push_back (t.value);
        return positions;
    }

    Snapshot snapshot{ 770648402, "lfRms" };
};
} // namespace

// The snapshot finds the next sample to take without testing each: the same samples and state as
// testing each, over intervals that are and are not whole numbers of samples, blocks of every
// size, a NaN interval position and running counts where positions stop being whole doubles.
TEST_F (SnapshotTest, TakesTheSamplesOfTheSampleBySampleTest)
{
    struct Start
    {
        int64_t counted;
        double next;
    };
    const Start starts[] = { { 0, 0.0 },
                             { 0, -5.5 },
                             { 100, 130.25 },
                             { 7, notANumber },
                             { 0, 1.0e300 },
                             { (int64_t (1) << 52) - 100, 4503599627370400.5 },
                             { (int64_t (1) << 53) + 1, 9007199254740994.0 } };
    for (const Start& start : starts)
        for (double intervalMs : { 30.0, 0.5, 0.01, 1.0 / 48.0 })
            for (uint64_t block : { uint64_t (1), uint64_t (7), uint64_t (64), uint64_t (512) })
            {
                Snapshot fast{ 1, "lfRms" };
                fast.assignDefaults();
                fast.intervalMs = intervalMs;
                fast.samplesCounted = start.counted;
                fast.nextPosition = start.next;
                // The rule sample by sample.
                int64_t counted = start.counted;
                double next = start.next;
                std::vector<double> expected;
                std::vector<double> x (block);
                engine.clear();
                for (int round = 0; round < 6; ++round)
                {
                    for (uint64_t i = 0; i < block; ++i)
                        x[i] = double (round) * 1000.0 + double (i);
                    fast.perform (x.data(), block, &engine, target, 0.0, 48000.0, 1.0 / 48000.0);
                    const double step = intervalMs * 48000.0 * 0.001;
                    for (uint64_t i = 0; i < block; ++i)
                        if (double (int64_t (i) + counted) >= next)
                        {
                            expected.push_back (x[i]);
                            next = next + step;
                        }
                    counted += int64_t (block);
                }
                std::vector<double> taken;
                for (const auto& call : engine.callsOf (EngineCall::clockWithValue))
                    taken.push_back (call.value);
                ASSERT_EQ (taken, expected)
                    << "from " << start.counted << ", interval " << intervalMs << ", blocks of " << block;
                EXPECT_EQ (valueBits (fast.nextPosition), valueBits (next));
                EXPECT_EQ (fast.samplesCounted, counted);
            }
}

TEST_F (SnapshotTest, TakesAValueEveryThirtyMilliseconds)
{
    const struct
    {
        double rate;
        std::vector<double> positions;
    } cases[] = {
        { 44100.0, { 0, 1323, 2646, 3969, 5292 } },
        { 48000.0, { 0, 1440, 2880, 4320 } },
        { 22050.0, { 0, 662, 1323, 1985, 2646, 3308, 3969, 4631, 5292 } }, // step 661.5
    };
    for (const auto& c : cases)
    {
        engine.clear();
        snapshot.assignDefaults();
        EXPECT_EQ (positionsOf (run (c.rate, 512, 5300)), c.positions) << c.rate;
        EXPECT_EQ (snapshot.samplesCounted, 5300);
    }
}

TEST_F (SnapshotTest, ValuesAreStampedWithTheEndOfTheirBlock)
{
    // 44100 Hz, blocks of 512: values at 0, 1323, 2646 fall in blocks 0, 2 and 5 (offsets 0,
    // 299 and 86) and are due at the start of blocks 1, 3 and 6.
    const std::vector<Taken> taken = run (44100.0, 512, 512 * 6);
    ASSERT_EQ (taken.size(), 3u);
    const int64_t blocks[] = { 0, 2, 5 };
    const int64_t offsets[] = { 0, 299, 86 };
    for (size_t k = 0; k < 3; ++k)
    {
        const double blockStart = double (blocks[k] * 512) * 1000.0 / 44100.0;
        EXPECT_EQ (taken[k].value, double (blocks[k] * 512 + offsets[k]));
        EXPECT_EQ (taken[k].time, blockStart + 1.0 / 44100.0 * 1000.0 * 512.0);
    }

    // A block of 4096 holds four values, all due at its end, in sample order.
    engine.clear();
    snapshot.assignDefaults();
    const std::vector<Taken> long4096 = run (44100.0, 4096, 4096);
    EXPECT_EQ (positionsOf (long4096), (std::vector<double>{ 0, 1323, 2646, 3969 }));
    for (const auto& t : long4096)
        EXPECT_EQ (t.time, long4096[0].time);
}

TEST_F (SnapshotTest, BlockSizeDoesNotMoveThePositions)
{
    const std::vector<double> reference = positionsOf (run (44100.0, 4096, 50000));
    for (size_t blockSize : { size_t (1), size_t (37), size_t (441), size_t (1323), size_t (2048) })
    {
        engine.clear();
        snapshot.assignDefaults();
        EXPECT_EQ (positionsOf (run (44100.0, blockSize, 50000)), reference) << blockSize;
    }
}

TEST_F (SnapshotTest, NoIntervalTakesNothing)
{
    for (double interval : { 0.0, -30.0, notANumber })
    {
        engine.clear();
        snapshot.assignDefaults();
        snapshot.intervalMs = interval;
        EXPECT_TRUE (run (44100.0, 512, 2048).empty()) << interval;
        EXPECT_EQ (snapshot.samplesCounted, 0);
        EXPECT_EQ (snapshot.nextPosition, 0.0);
    }
}

TEST_F (PatchTest, SnapshotValuesReachTheirOutportOnlyWhenChanged)
{
    initializeAndPrepare (44100.0, 512);
    // Deliver what each block scheduled, as the engine would at the next block's start.
    std::vector<EngineCall> reported;
    auto runBlocks = [this, &reported] (Snapshot& snapshot, double value, int blocks)
    {
        const std::vector<double> x (512, value);
        for (int b = 0; b < blocks; ++b)
        {
            engine.calls.clear();
            snapshot.perform (x.data(), 512, patch->getEngine(), patch.get(), patch->currentTime,
                              patch->getSampleRate(), patch->inverseSampleRate);
            const auto scheduled = engine.callsOf (EngineCall::clockWithValue);
            engine.calls.clear();
            for (const auto& call : scheduled)
                patch->processClockEvent (call.time, call.index, true, call.value);
            reported.insert (reported.end(), engine.calls.begin(), engine.calls.end());
        }
    };

    runBlocks (patch->snapshot_03, 0.0, 20); // exactly 0 from the start: nothing
    EXPECT_TRUE (reported.empty());
    runBlocks (patch->snapshot_03, 0.4, 20); // a constant: its first value only
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0].kind, EngineCall::number);
    EXPECT_EQ (reported[0].tag, hashOf ("feedbackA"));
    EXPECT_EQ (reported[0].value, 0.4);
}
