// Single steps of the main patch's signal graph checked by hand through what leaves the patch
// (snapshot clocks, number-display reports), and the order of the per-object set-ups.

#include "patch/PatchFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::listOf;

namespace
{

class Steps : public VeltroTest::PatchTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr Count block = 512;

    void SetUp() override { initializeAndPrepare (rate, block); }

    // Renders `blocks` blocks of `block` samples, the engine's clock following.
    void render (int blocks)
    {
        std::vector<double> l (block), r (block);
        double* outputs[] = { l.data(), r.data() };
        for (int i = 0; i < blocks; ++i)
        {
            patch->process (nullptr, 0, outputs, 2, block);
            engine.now = double (patch->sampleCounter) * 1000.0 / rate;
        }
    }

    std::vector<EngineCall> clocksOf (ClockIndex index)
    {
        std::vector<EngineCall> found;
        for (const auto& call : engine.callsOf (EngineCall::clockWithValue))
            if (call.index == index)
                found.push_back (call);
        return found;
    }

    // The "monitor" reports of one number display, as values.
    std::vector<double> monitorValues (const char* id)
    {
        std::vector<double> values;
        for (const auto& call : engine.callsOf (EngineCall::list))
            if (call.tag == tagHash ("monitor") && call.objectId == tagHash (id) && call.items.size() == 1)
                values.push_back (call.items[0]);
        return values;
    }
};

TEST_F (Steps, FeedbackAmountFollowsTheOnePoleClosedFormOnThe30msSchedule)
{
    // S246 to S253: curveramp_12 jumps to 0.5; times lineramp_02 (its starting 4) is 2,
    // clipped to 0.99, low-passed by onepole_32 at 500 Hz: y_k = 0.99 (1 - (1 - c)^(k + 1)),
    // sampled by snapshot_03 at samples 0, 1440, 2880 ... and scheduled for each block's end.
    patch->updateTime (0.0);
    patch->curveramp_12_segments_set (listOf ({ 0.5 }));
    render (20); // 10240 samples

    const double c = 1.0 - std::exp (-2.0 * 3.141592653589793 * 500.0 / rate);
    const auto sampled = clocksOf (patch->snapshot_03.clockIndex);
    ASSERT_EQ (sampled.size(), 8u); // samples 0, 1440, ..., 10080
    for (size_t k = 0; k < sampled.size(); ++k)
    {
        const double sample = double (k) * 1440.0;
        const double expected = 0.99 * (1.0 - std::pow (1.0 - c, sample + 1.0));
        EXPECT_NEAR (sampled[k].value, expected, 1e-12) << k;
        const double blockEnd = (std::floor (sample / double (block)) + 1.0) * double (block) * 1000.0 / rate;
        EXPECT_NEAR (sampled[k].time, blockEnd, 1e-9) << k;
    }
    // The other three snapshots keep the same schedule with their own clocks.
    for (const Snapshot* snapshot : { &patch->snapshot_01, &patch->snapshot_02, &patch->snapshot_04 })
        EXPECT_EQ (clocksOf (snapshot->clockIndex).size(), 8u) << snapshot->outport;
}

TEST_F (Steps, PitchChainToTheDelaySmootherCutoff)
{
    // S148 to S228 with note 69 and no pitch envelope: every glide jumps (times 0), so S222 is
    // the note; mtof_03 gives 440 Hz; times scalar_20 (0.125) and S82 = scale_03(0) x lineramp_12
    // (0.35 x 16, the Spike follower still at 0) is the target of smoother_01, which rises with
    // 17 ms = 816 samples: y_k = t (1 - (1 - 1/816)^(k + 1)). "number~_obj-388" reports the first
    // sample of the block in which its first interval (4800 samples at 48 kHz) runs out, the
    // tenth, which starts at sample 4608.
    patch->updateTime (0.0);
    patch->eventsig_32_set (69.0);
    render (10);

    const double target = (440.0 * 0.125) * (0.35 * 16.0);
    const double timeInSamples = 17.0 * rate * 0.001;
    const double expected = target * (1.0 - std::pow (1.0 - 1.0 / timeInSamples, 4608.0 + 1.0));
    const auto reported = monitorValues ("number~_obj-388");
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_NEAR (reported[0], expected, 1e-9 * target);
}

TEST_F (Steps, DelayGroupCrossfadeReportsTheMixOfItsTwoEnvelopes)
{
    // S232 to S236: the crossfade of lineramp_31 (12) and lineramp_32 (jumped to 20) by the
    // cleaned curveramp_10 (0.25) is 14, shown by "number~_obj-167".
    patch->updateTime (0.0);
    patch->lineramp_32_segments_set (listOf ({ 20.0 }));
    patch->curveramp_10_segments_set (listOf ({ 0.25 }));
    render (11);
    EXPECT_EQ (monitorValues ("number~_obj-167"), std::vector<double> ({ 14.0 }));
    // The raw curveramp_09 display (S211) and its product with the Spike glide (S216, 0 here).
    EXPECT_TRUE (monitorValues ("number~_obj-1089").empty());
    EXPECT_TRUE (monitorValues ("number~_obj-371").empty());
}

TEST_F (Steps, NonFiniteCurveValuesReachTheGraphAsZero)
{
    // curveramp_12 jumping to NaN is cleaned (S247) before it becomes the feedback amount.
    patch->updateTime (0.0);
    patch->curveramp_12_segments_set (listOf ({ std::numeric_limits<double>::quiet_NaN() }));
    patch->lineramp_17_segments_set (listOf ({ 1.0 }));
    patch->curveramp_13_segments_set (listOf ({ 1.0 }));
    render (10);
    for (const auto& call : clocksOf (patch->snapshot_03.clockIndex))
        EXPECT_EQ (call.value, 0.0);
}

TEST_F (Steps, SetUpsRunInStepOrder)
{
    // Seen outside: the scopes' "setup" lists and the delay lines' data-reference notices,
    // interleaved as their objects stand in the step list.
    patch->prepareToProcess (rate, block, true);
    // (The subpatchers' own scopes follow, from their preparations.)
    std::vector<std::string> seen;
    for (const auto& call : engine.calls)
    {
        const char* id = patch->resolveTag (call.objectId);
        const bool mainPatchScope = id != nullptr && std::string (id).rfind ("scope~_obj-", 0) == 0;
        if (call.kind == EngineCall::list && call.tag == tagHash ("setup") && mainPatchScope)
            seen.push_back (id);
        else if (call.kind == EngineCall::dataRefUpdated)
            seen.push_back ("delay " + std::to_string (call.index));
    }
    const std::vector<std::string> expected = {
        "scope~_obj-37",   "delay 4",        "scope~_obj-105", "scope~_obj-244",  "scope~_obj-1205", "scope~_obj-1040",
        "scope~_obj-1926", "scope~_obj-94",  "scope~_obj-734", "scope~_obj-1090", "scope~_obj-832",  "scope~_obj-777",
        "scope~_obj-255",  "scope~_obj-313", "scope~_obj-375", "scope~_obj-1325", "delay 7",         "scope~_obj-312",
        "scope~_obj-256",  "scope~_obj-133", "delay 1",        "delay 3",         "delay 2",         "delay 6",
        "delay 5",         "delay 8",        "scope~_obj-173", "scope~_obj-311",  "scope~_obj-310",  "scope~_obj-287",
    };
    EXPECT_EQ (seen, expected);
}

} // namespace
