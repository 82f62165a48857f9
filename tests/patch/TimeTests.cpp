// Current time and sample offsets, clock events (start-up triggers, snapshots) and transport.

#include "patch/PatchFixture.h"
#include "support/Numbers.h"

#include <cmath>
#include <limits>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::hashOf;
using VeltroTest::PatchTest;

namespace
{
}

// Feeds clock, tempo, transport, beat-time and time-signature events straight into the patch and
// checks what they leave behind: the current time and sample offset, the reports recorded by the
// engine, the tempo buffer and the lists of beat and signature points. Event times are in
// milliseconds and become sample positions once the patch is prepared with a rate and a block
// size, so tests about positions prepare it first. Points pile up within a block, and
// advanceTransport then keeps just the latest one.
TEST_F (PatchTest, EventTimesLandOnTheNearestSampleOfTheBlock)
{
    initializeAndPrepare (48000.0, 512);
    engine.now = 1000.0;
    // At 48 samples per ms, 0.0104 ms is 0.4992 samples and rounds to 0, while 0.0105 ms is 0.504
    // and rounds to 1; exactly 1.5 samples rounds up to 2. A time before the block gives 0, 20 ms
    // (sample 960) is held at the last sample, 511, and NaN gives 0.
    const struct
    {
        TimeMs time;
        int64_t offset;
    } cases[] = { { 1000.0104, 0 }, { 1000.0105, 1 },           { 999.0, 0 },
                  { 1020.0, 511 },  { 1000.0 + 1.5 / 48.0, 2 }, { notANumber, 0 } };
    for (const auto& c : cases)
    {
        patch->processClockEvent (c.time, 1, false, 0.0);
        EXPECT_EQ (patch->sampleOffset, c.offset) << c.time;
        // NaN is unequal to itself, so an equality check on the stored time would fail even if it
        // had been stored.
        if (!std::isnan (c.time))
        {
            EXPECT_EQ (patch->currentTime, c.time);
        }
    }
    EXPECT_TRUE (engine.calls.empty()); // clock index 1 has no action
}

// With a block size of 0 there is no last sample to hold an offset at, so late, negative and NaN
// times alike must give 0.
TEST_F (PatchTest, BeforeTheFirstBlockEveryOffsetIsZero)
{
    initialize();
    EXPECT_EQ (patch->getSampleRate(), 44100.0);
    EXPECT_EQ (patch->getMaxBlockSize(), 0u);
    for (TimeMs time : { 0.0, 5.0, 1e6, -3.0, notANumber })
    {
        patch->updateTime (time);
        EXPECT_EQ (patch->sampleOffset, 0) << time;
    }
}

TEST_F (PatchTest, SnapshotClocksReportOnlyChanges)
{
    initializeAndPrepare();
    const ClockIndex lfRms = 770648402;
    patch->processClockEvent (0.0, lfRms, true, 0.0);  // same as the starting value: nothing
    patch->processClockEvent (0.0, lfRms, true, 0.25); // reported
    patch->processClockEvent (0.0, lfRms, true, 0.25); // unchanged
    patch->processClockEvent (0.0, lfRms, true, notANumber);
    patch->processClockEvent (0.0, lfRms, true, notANumber); // NaN always differs
    patch->processClockEvent (2.0, -368915887, true, 0.5);   // "hfRms"
    const auto numbers = engine.callsOf (EngineCall::number);
    // The first lfRms event and the repeated 0.25 stay silent, which leaves 0.25, two NaNs and the
    // hfRms value.
    ASSERT_EQ (numbers.size(), 4u);
    EXPECT_EQ (numbers[0].tag, hashOf ("lfRms"));
    EXPECT_EQ (numbers[0].objectId, 0u);
    EXPECT_EQ (numbers[0].value, 0.25);
    EXPECT_TRUE (std::isnan (numbers[1].value));
    EXPECT_TRUE (std::isnan (numbers[2].value));
    EXPECT_EQ (numbers[3].tag, hashOf ("hfRms"));
    EXPECT_EQ (numbers[3].time, 2.0);
}

TEST_F (PatchTest, StartupClocksRunTheirTriggers)
{
    initializeAndPrepare();
    for (ClockIndex clock : veltroStartupClocks)
        patch->processClockEvent (0.0, clock, false, 0.0);
    // The seven units restarted their ramps; the load-time message set the mod wheel to 64.
    for (const CurveRamp* ramp :
         { &patch->curveramp_01, &patch->curveramp_03, &patch->curveramp_06, &patch->curveramp_07, &patch->curveramp_08,
           &patch->curveramp_11, &patch->curveramp_12, &patch->curveramp_14 })
        EXPECT_EQ (ramp->inletList.length, 6u);
    const auto numbers = engine.callsOf (EngineCall::number);
    ASSERT_FALSE (numbers.empty());
    EXPECT_EQ (numbers[0].tag, hashOf ("modWheel"));
    EXPECT_EQ (numbers[0].value, 64.0 / 127.0);
    // Factor 1.1: to 1 in 1.1 ms, to 0 in 24.2 ms; curve 14 uses its own factor 0.5.
    const listbase<double>& scaled = patch->curveramp_01.inletList;
    ASSERT_EQ (scaled.length, 6u);
    // Items 1 and 4 are the times and take the factor; the targets and curve values at the other
    // positions pass unscaled.
    const double expected01[] = { 1, 1 * 1.1, 0, 0, 22 * 1.1, 0 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (scaled.items[i], expected01[i]) << i;
    const double expected14[] = { 1, 0.5, 0, 0, 11, 0 };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ (patch->curveramp_14.inletList.items[i], expected14[i]) << i;
    EXPECT_EQ (patch->curveramp_12.inletList.items[4], 22 * 1.1);
    // The stored lists themselves are not scaled.
    EXPECT_EQ (patch->trigger_curveramp_01.storedList.items[4], 22.0);
}

TEST_F (PatchTest, TempoEventsFillTheBlockFromTheirSample)
{
    initializeAndPrepare (48000.0, 512);
    patch->processTempoEvent (0.0, 120.0); // the held tempo: nothing happens
    EXPECT_EQ (patch->beatPoints.length, 2u);

    patch->processTempoEvent (5.0, 90.0);
    // 5 ms x 48 samples per ms = sample 240, the first one at the new tempo.
    for (uint64_t i = 0; i < 512; ++i)
        ASSERT_EQ (patch->tempoBuffer[i], i < 240 ? 120.0 : 90.0) << i;
    EXPECT_EQ (patch->beatPoints.length, 4u);
    // A beat point is two numbers, beat then time, so item 3 is the second point's time in ms.
    EXPECT_EQ (patch->beatPoints.items[3], 5.0);
    EXPECT_EQ (patch->heldTempo, 90.0);

    patch->advanceTransport();
    // The new block starts out filled with the held tempo, with no further event.
    for (uint64_t i = 0; i < 512; ++i)
        ASSERT_EQ (patch->tempoBuffer[i], 90.0) << i;
    EXPECT_EQ (patch->beatPoints.length, 2u);
    EXPECT_EQ (patch->beatPoints.items[1], 5.0);
}

TEST_F (PatchTest, BeatTimeFollowsTheTransportState)
{
    initializeAndPrepare (48000.0, 512);
    EXPECT_EQ (patch->beatTimeAt (1000.0), 0.0); // stopped
    patch->processTransportEvent (0.0, 1);
    EXPECT_EQ (patch->heldState, 1.0);
    EXPECT_DOUBLE_EQ (patch->beatTimeAt (1000.0), 2.0); // 120 bpm from beat 0 at 0 ms

    patch->processTransportEvent (0.0, 1); // no change
    EXPECT_EQ (patch->beatPoints.length, 2u);
    patch->processTransportEvent (0.0, 0); // stopping appends the previous beat point
    EXPECT_EQ (patch->beatPoints.length, 4u);
    EXPECT_EQ (patch->beatTimeAt (1000.0), 0.0);
}

// Unlike a repeated tempo or transport state, a repeated beat time is not filtered: 2 + 2 + 2
// numbers.
TEST_F (PatchTest, BeatTimeEventsAlwaysAppend)
{
    initializeAndPrepare();
    patch->processBeatTimeEvent (0.0, 0.0);
    patch->processBeatTimeEvent (0.0, 0.0);
    EXPECT_EQ (patch->beatPoints.length, 6u);
}

TEST_F (PatchTest, TimeSignatureChangePoints)
{
    initializeAndPrepare();
    patch->processTimeSignatureEvent (0.0, 4, 4); // the starting signature
    EXPECT_EQ (patch->signaturePoints.length, 3u);
    patch->processTimeSignatureEvent (10.0, 3, 4);
    EXPECT_EQ (patch->signaturePoints.length, 6u);
    // A signature point is three numbers, numerator first and time last. A lookup takes the point
    // in force at that time: 20 ms finds 3/4 from 10 ms, 5 ms still finds 4/4.
    const auto later = patch->timeSignatureAt (20.0);
    EXPECT_EQ (later.numerator, 3.0);
    EXPECT_EQ (later.denominator, 4.0);
    const auto earlier = patch->timeSignatureAt (5.0);
    EXPECT_EQ (earlier.numerator, 4.0);
    patch->advanceTransport();
    EXPECT_EQ (patch->signaturePoints.length, 3u);
    EXPECT_EQ (patch->signaturePoints.items[0], 3.0);
    EXPECT_EQ (patch->signaturePoints.items[2], 10.0);
}

TEST_F (PatchTest, TransportBeforePreparationOnlyKeepsHeldValues)
{
    initialize();
    patch->processTempoEvent (0.0, 100.0);
    patch->processTransportEvent (0.0, 1);
    EXPECT_EQ (patch->heldTempo, 100.0);
    EXPECT_EQ (patch->heldState, 1.0);
    // The buffer does not exist until preparation, so these events must not try to fill it.
    EXPECT_EQ (patch->tempoBuffer, nullptr);
}
