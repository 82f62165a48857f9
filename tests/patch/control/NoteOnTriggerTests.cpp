// Note-on and start-up triggers: every curve ramp restarted at the note's sample, the buttons'
// order, the packs' lists before any "allParams" list, repeated note-ons, the buttons reached
// by "bangin", the phase resets, and a rendered block after a note-on.

#include "patch/PatchFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::hashOf;
using VeltroTest::PatchTest;

namespace
{
using VeltroTest::items;

// 100 samples into the first block at 48000 Hz.
constexpr TimeMs sample100 = 100.0 * 1000.0 / 48000.0;

class NoteOnTest : public PatchTest
{
protected:
    void noteOn (TimeMs time, uint8_t note = 60, uint8_t velocity = 100)
    {
        const uint8_t bytes[] = { 0x90, note, velocity };
        patch->processMidiEvent (time, 0, bytes, 3);
    }

    std::vector<CurveRamp*> curveRamps()
    {
        VeltroPatch& p = *patch;
        return { &p.curveramp_01, &p.curveramp_02, &p.curveramp_03, &p.curveramp_04, &p.curveramp_05,
                 &p.curveramp_06, &p.curveramp_07, &p.curveramp_08, &p.curveramp_09, &p.curveramp_10,
                 &p.curveramp_11, &p.curveramp_12, &p.curveramp_13, &p.curveramp_14 };
    }
};
} // namespace

TEST_F (NoteOnTest, EveryCurveRampRestartsAtTheNotesSample)
{
    initializeAndPrepare (48000.0, 512);
    noteOn (sample100);
    ASSERT_EQ (patch->sampleOffset, 100);
    int ramp = 1;
    for (CurveRamp* curve : curveRamps())
    {
        const std::vector<double> queue = items (curve->segments);
        ASSERT_GE (queue.size(), 8u) << "curveramp_" << ramp;
        // A hold of the current value up to the note's sample, then the new segments from it.
        EXPECT_EQ (queue[0], curve->currentValue) << ramp;
        EXPECT_EQ (queue[1], 100.0) << ramp;
        EXPECT_GT (queue[5], 100.0) << ramp;
        for (double item : queue)
            EXPECT_TRUE (std::isfinite (item)) << ramp;
        ++ramp;
    }
    // The gate: to 1 within one sample from the note's sample.
    EXPECT_EQ (items (patch->lineramp_17.segments), (std::vector<double>{ 0, 0, 100, 1, 1, 101 }));
}

TEST_F (NoteOnTest, ButtonsReportInOrder)
{
    initializeAndPrepare();
    noteOn (0.0);
    std::vector<std::string> ids;
    for (const auto& report : reports (EngineCall::bang))
        ids.push_back (report.objectId);
    EXPECT_EQ (ids, (std::vector<std::string>{ "button_obj-851", "button_obj-289", "button_obj-1027", "button_obj-1192",
                                               "button_obj-684" }));
}

TEST_F (NoteOnTest, PacksBeforeAnyAllParamsList)
{
    initializeAndPrepare();
    noteOn (0.0);
    // Unit 1: [0, 10, 1, 0, 20, 2] scaled by its factor 1.1.
    EXPECT_EQ (items (patch->trigger_curveramp_01.storedList), (std::vector<double>{ 0, 10, 1, 0, 20, 2 }));
    EXPECT_EQ (items (patch->curveramp_01.inletList), (std::vector<double>{ 0, 10 * 1.1, 1, 0, 20 * 1.1, 2 }));
    // Unit 7 feeds curve ramps 12 and 14 with factors 1.1 and 0.5.
    EXPECT_EQ (items (patch->trigger_curveramp_12_14.storedList),
               (std::vector<double>{ 0, 2, 1, 1.1, 1, 1, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (items (patch->curveramp_14.inletList),
               (std::vector<double>{ 0, 2 * 0.5, 1, 1.1, 1 * 0.5, 1, 0, 0, 0, 0, 0, 0 }));
    // Envelope packs with a stored input 0 send their defaults; curve ramp 09's input 0 is the
    // group's note-on value (0 until a list sets it).
    const std::vector<double> defaults{ 1, 1, 0, 0.5, 11, -0.5, 0, 100, -0.2 };
    EXPECT_EQ (items (patch->curveramp_13.inletList), defaults);
    EXPECT_EQ (items (patch->curveramp_02.inletList), defaults);
    EXPECT_EQ (items (patch->curveramp_09.inletList), (std::vector<double>{ 0, 1, 0, 0.5, 11, -0.5, 0, 100, -0.2 }));
    // Unit 2's list is also shown by "message_obj-1557".
    bool shown = false;
    for (const auto& call : engine.callsOf (EngineCall::list))
        if (call.objectId == hashOf ("message_obj-1557"))
            shown = call.items == std::vector<double>{ 0, 10, 1, 0, 20, 2 };
    EXPECT_TRUE (shown);
}

TEST_F (NoteOnTest, ASecondNoteAtTheSameSampleCutsTheFirst)
{
    initializeAndPrepare (48000.0, 512);
    noteOn (sample100);
    const std::vector<double> first = items (patch->curveramp_07.segments);
    noteOn (sample100);
    const std::vector<double> second = items (patch->curveramp_07.segments);
    // The first note's hold stays, its first segment is cut to end at the note's sample holding
    // the current value, and the second note's segments follow as the first note's did.
    ASSERT_EQ (second.size(), first.size() + 4);
    EXPECT_EQ (std::vector<double> (second.begin(), second.begin() + 4),
               std::vector<double> (first.begin(), first.begin() + 4));
    EXPECT_EQ (second[4], patch->curveramp_07.currentValue);
    EXPECT_EQ (second[5], 100.0);
    EXPECT_EQ (std::vector<double> (second.begin() + 8, second.end()),
               std::vector<double> (first.begin() + 4, first.end()));
}

TEST_F (NoteOnTest, BanginFiresOnlyItsButtonsPack)
{
    initializeAndPrepare();
    patch->curveramp_05_pack.noteOnValue = 0.3;
    patch->processBangMessage (hashOf ("bangin"), hashOf ("button_obj-1027"), 0.0);
    EXPECT_EQ (items (patch->curveramp_05.inletList), (std::vector<double>{ 0.3, 1, 0, 0.5, 11, -0.5, 0, 100, -0.2 }));
    for (CurveRamp* curve : curveRamps())
    {
        if (curve != &patch->curveramp_05)
        {
            EXPECT_EQ (curve->inletList.length, 0u);
        }
    }
}

TEST_F (NoteOnTest, PhaseResetsLandAtTheNotesSample)
{
    initializeAndPrepare (48000.0, 512);
    patch->phaseReset_phasor_01 = 0.5;
    patch->phaseReset_phasor_02 = 0.0;
    patch->phaseReset_phasor_03 = 0.25;
    patch->phaseReset_phasor_04 = -0.1; // negative: the oscillator runs on
    const double untouched = patch->phasor_04.resetBuffer[100];
    noteOn (sample100);
    EXPECT_EQ (patch->phasor_01.resetBuffer[100], 0.5);
    EXPECT_EQ (patch->phasor_02.resetBuffer[100], 0.0);
    EXPECT_EQ (patch->phasor_03.resetBuffer[100], 0.25);
    EXPECT_EQ (patch->phasor_04.resetBuffer[100], untouched);
    EXPECT_NE (patch->phasor_03.resetBuffer[99], 0.25);

    // "button_obj-851" alone writes only the first two.
    patch->phaseReset_phasor_01 = 0.75;
    patch->phaseReset_phasor_03 = 0.125;
    patch->processBangMessage (hashOf ("bangin"), hashOf ("button_obj-851"), 0.0);
    EXPECT_EQ (patch->phasor_01.resetBuffer[0], 0.75);
    EXPECT_NE (patch->phasor_03.resetBuffer[0], 0.125);
}

TEST_F (NoteOnTest, TheBlockAfterANoteOnIsFinite)
{
    initializeAndPrepare (48000.0, 512);
    patch->setParameterValue (fluidParameter, 100, 0.0);
    patch->setParameterValue (stressParameter, 100, 0.0);
    noteOn (sample100);
    std::vector<double> left (512), right (512);
    double* outputs[] = { left.data(), right.data() };
    for (int block = 0; block < 8; ++block)
    {
        patch->process (nullptr, 0, outputs, 2, 512);
        for (size_t i = 0; i < 512; ++i)
        {
            ASSERT_TRUE (std::isfinite (left[i])) << block << " " << i;
            ASSERT_TRUE (std::isfinite (right[i])) << block << " " << i;
        }
    }
    // The curve ramps themselves hold no non-finite value either.
    for (CurveRamp* curve : curveRamps())
        EXPECT_TRUE (std::isfinite (curve->currentValue));
}

TEST_F (NoteOnTest, TriggerUnitsAndPacksStartWithTheirDefaults)
{
    initialize();
    VeltroPatch& p = *patch;
    const std::vector<double> startList{ 1, 1, 0, 0, 22, 0 };
    const std::vector<double> sixInputs{ 1, 10, 1, 0, 20, 2 };
    for (CurveTrigger* unit : { &p.trigger_curveramp_01, &p.trigger_curveramp_03, &p.trigger_curveramp_06,
                                &p.trigger_curveramp_07, &p.trigger_curveramp_08, &p.trigger_curveramp_11 })
    {
        EXPECT_EQ (items (unit->storedList), startList);
        EXPECT_EQ (unit->timeFactor, 1.1);
        EXPECT_EQ (std::vector<double> (unit->packInputs.begin(), unit->packInputs.begin() + 6), sixInputs);
        EXPECT_EQ (unit->noteOnValue, 0.0);
    }
    EXPECT_EQ (items (p.trigger_curveramp_12_14.storedList), startList);
    EXPECT_EQ (p.trigger_curveramp_12_14.timeFactor, 1.1);
    EXPECT_EQ (p.trigger_curveramp_12_14.secondTimeFactor, 0.5);
    EXPECT_EQ (std::vector<double> (p.trigger_curveramp_12_14.packInputs.begin() + 1,
                                    p.trigger_curveramp_12_14.packInputs.end()),
               (std::vector<double>{ 2, 1, 1.1, 1, 1, 0, 0, 0, 0, 0, 0 }));
    const std::array<double, 9> envelopeDefaults{ 1, 1, 0, 0.5, 11, -0.5, 0, 100, -0.2 };
    for (const VeltroPatch::EnvelopePack* pack : { &p.curveramp_02_pack, &p.curveramp_04_pack, &p.curveramp_05_pack,
                                                   &p.curveramp_09_pack, &p.curveramp_10_pack, &p.curveramp_13_pack })
        EXPECT_EQ (pack->inputs, envelopeDefaults);
    for (double reset :
         { p.phaseReset_phasor_01, p.phaseReset_phasor_02, p.phaseReset_phasor_03, p.phaseReset_phasor_04 })
        EXPECT_EQ (reset, 0.0);
    EXPECT_EQ (p.keyboardMultiply.value, 0.0);
    EXPECT_EQ (p.keyboardMultiply.factor, 0.0);
}
