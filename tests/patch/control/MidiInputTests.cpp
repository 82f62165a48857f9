// The MIDI input path: the parser's results and running status over byte streams, and what the
// patch does with the messages (reports, velocity stages, note, bend, mod wheel, the gate).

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
// Copies just the first length entries, since the message's store can hold more than the result
// uses. Comparing the vectors therefore checks the length as well as the values.
std::vector<double> items (const VeltroPatch::MidiMessage& message)
{
    return std::vector<double> (message.items.begin(), message.items.begin() + long (message.length));
}

using VeltroTest::items;

// The reports with object id 0 ("velocity", "note", "modWheel") as (tag, value).
std::vector<std::pair<TagHash, double>> outportReports (const VeltroTest::FakeEngine& engine)
{
    // The pairs keep the order in which the engine got the calls, so a test that compares the
    // whole vector also fixes the order of the reports.
    std::vector<std::pair<TagHash, double>> found;
    for (const auto& call : engine.callsOf (EngineCall::number))
        if (call.objectId == 0)
            found.emplace_back (call.tag, call.value);
    return found;
}

class MidiTest : public PatchTest
{
protected:
    // All bytes go in as one event at the patch's current time, so a call may carry several
    // messages or just the data bytes of a running status. To place an event later in the block,
    // call updateTime first.
    void send (std::initializer_list<uint8_t> bytes)
    {
        const std::vector<uint8_t> data (bytes);
        patch->processMidiEvent (patch->currentTime, 0, data.data(), int64_t (data.size()));
    }
};
} // namespace

TEST_F (MidiTest, ParserResultsOverByteStreams)
{
    initializeAndPrepare();
    const struct
    {
        const char* name;
        std::vector<int32_t> bytes;
        // A completed message gives its kind (0 note to 5 bend), its values, the channel from 1,
        // the status byte and the two raw data bytes. Program change and channel pressure have one
        // data byte, so the first raw place holds -1. A lone -1 means that no message was
        // completed. For bend the value is (128 x high + low - 8192) / 8192: bytes 127, 127 give
        // 16383 - 8192 = 8191, hence 8191 / 8192, and bytes 0, 64 give 0.
        std::vector<double> last; // the result of the last byte
    } cases[] = {
        { "note-on", { 0x90, 60, 100 }, { 0, 60, 100, 1, 144, 60, 100 } },
        { "first data byte pending", { 0x90, 60 }, { -1 } },
        { "running status", { 0x90, 60, 100, 62, 90 }, { 0, 62, 90, 1, 144, 62, 90 } },
        { "note-on with velocity 0", { 0x90, 60, 0 }, { 0, 60, 0, 1, 144, 60, 0 } },
        { "note-off", { 0x80, 60, 64 }, { 0, 60, 0, 1, 128, 60, 64 } },
        { "channel 16", { 0x9F, 60, 100 }, { 0, 60, 100, 16, 159, 60, 100 } },
        { "poly pressure", { 0xA2, 60, 5 }, { 1, 60, 5, 3, 162, 60, 5 } },
        { "control change", { 0xB0, 1, 127 }, { 2, 1, 127, 1, 176, 1, 127 } },
        { "program change", { 0xC0, 5 }, { 3, 5, 1, 192, -1, 5 } },
        { "channel pressure", { 0xD1, 9 }, { 4, 9, 2, 209, -1, 9 } },
        { "bend centred", { 0xE0, 0, 64 }, { 5, 0, 1, 224, 0, 64 } },
        { "bend lowest", { 0xE0, 0, 0 }, { 5, -1, 1, 224, 0, 0 } },
        { "bend highest", { 0xE0, 127, 127 }, { 5, 8191.0 / 8192.0, 1, 224, 127, 127 } },
        { "data before any status", { 60, 100 }, { -1 } },
        { "data after a system status", { 0xF0, 60, 100 }, { -1 } },
        { "a status byte cancels the pending byte", { 0x90, 60, 0xB0, 1, 64 }, { 2, 1, 64, 1, 176, 1, 64 } },
        // Real-time bytes between data bytes leave the message alone.
        { "clock inside a note-on", { 0x90, 60, 0xF8, 100 }, { 0, 60, 100, 1, 144, 60, 100 } },
        { "active sensing before running status",
          { 0x90, 60, 100, 0xFE, 61, 0xFF, 70 },
          { 0, 61, 70, 1, 144, 61, 70 } },
        { "real-time byte alone", { 0xF8 }, { -1 } },
    };
    for (const auto& c : cases)
    {
        // The parser keeps its status and its pending byte in the patch between calls. Both are
        // set back to -1 before each case, or "data before any status" would run on the status
        // left by the case before it.
        patch->midiStatus = -1;
        patch->midiPendingByte = -1;
        VeltroPatch::MidiMessage result;
        for (int32_t b : c.bytes)
            result = patch->midi_byte_parse (b);
        // Each byte overwrites the result, so what is compared is the answer to the last byte. In
        // the running status case that is the second note, 62 at 90, and not the first.
        EXPECT_EQ (items (result), c.last) << c.name;
    }
}

TEST_F (MidiTest, NoteOnReportsAndSetsTheNote)
{
    initializeAndPrepare (48000.0, 512);
    // The time is in milliseconds: 24 x 1000 / 48000 = 0.5 ms, which is sample 24 of the block. It
    // must be set before send, which stamps the event with the current time.
    patch->updateTime (24.0 * 1000.0 / 48000.0); // sample 24
    send ({ 0x90, 60, 100 });
    EXPECT_EQ (outportReports (engine),
               (std::vector<std::pair<TagHash, double>>{ { hashOf ("velocity"), 100.0 / 127.0 },
                                                         { hashOf ("note"), 60.0 / 127.0 } }));
    EXPECT_EQ (patch->lastNoteNumber, 60.0);
    // The note reaches the signal side from the event's sample on.
    std::vector<double> out (512);
    // The holder gives its old value, 0, for samples 0 to 23 and the note from sample 24 to the
    // end of the block, so both sides of the edge are checked.
    patch->eventsig_32.perform (out.data(), 512);
    EXPECT_EQ (out[23], 0.0);
    EXPECT_EQ (out[24], 60.0);
    EXPECT_EQ (out[511], 60.0);

    // Running status plays a second note.
    engine.clear();
    // There is no status byte here: 0x90 from the previous send still applies, so running status
    // has to outlast a single processMidiEvent call.
    send ({ 62, 90 });
    EXPECT_EQ (patch->lastNoteNumber, 62.0);
    EXPECT_EQ (outportReports (engine).size(), 2u);

    // Velocity 0 and note-off: nothing reported, no envelope restarted.
    engine.clear();
    // Taken before the two messages as the reference for the check below. A restarted envelope
    // would show as a changed number of queued items.
    const double queued = double (patch->curveramp_01.segments.length);
    send ({ 0x90, 64, 0, 0x80, 64, 64 });
    EXPECT_TRUE (engine.calls.empty());
    EXPECT_EQ (double (patch->curveramp_01.segments.length), queued);
    EXPECT_EQ (patch->lastNoteNumber, 62.0);
}

TEST_F (MidiTest, VelocityAndNoteStages)
{
    initializeAndPrepare();
    // Velocities 127 and 1 are the ends of the three velocity stages, and notes 100 and 10 lie
    // outside the note stage's range of 20 to 88 on either side.
    const struct
    {
        uint8_t note, velocity;
    } cases[] = { { 60, 127 }, { 60, 1 }, { 100, 64 }, { 10, 100 } };
    for (const auto& c : cases)
    {
        send ({ 0x90, c.note, c.velocity });
        const double v = c.velocity;
        // At velocity 1 the three stages give 0.2, 0.4 and 0.75, at velocity 127 they give 1.3, 1
        // and 1. The - 1 is there because the input range starts at 1, velocity 0 being a
        // note-off.
        const double y1 = 0.2 + 1.1 * (v - 1) / 126;
        const double y2 = 0.4 + 0.6 * (v - 1) / 126;
        const double y3 = 0.75 + 0.25 * (v - 1) / 126;
        // The note is clipped before it is scaled, unlike the bend stage, which extrapolates. Note
        // 100 counts as 88 and gives 0.55, note 10 counts as 20 and gives 1, and note 60 gives 1 -
        // 0.45 x 40 / 68, about 0.735.
        const double clipped = std::min (88.0, std::max (20.0, double (c.note)));
        const double noteFactor = 1.0 - 0.45 * (clipped - 20) / 68;
        EXPECT_NEAR (patch->lineramp_12.currentValue, y1, 1e-12) << int (c.velocity);
        EXPECT_NEAR (patch->scalar_09, y1 * 0.5 + 0.5, 1e-12);
        EXPECT_NEAR (patch->lineramp_06.currentValue, y2, 1e-12);
        EXPECT_NEAR (patch->lineramp_02.currentValue, y3, 1e-12);
        EXPECT_NEAR (patch->scalar_23, y3, 1e-12);
        EXPECT_NEAR (patch->scalar_21, noteFactor, 1e-12) << int (c.note);
        EXPECT_NEAR (patch->scalar_24, noteFactor, 1e-12);
        // Level 0 dB: amplitude 1, times 0.7, times the note factor.
        EXPECT_NEAR (patch->lineramp_24.currentValue, 0.7 * noteFactor, 1e-12);
    }
}

TEST_F (MidiTest, PitchBendMovesTheNoteAndTheBendFactor)
{
    initializeAndPrepare();
    // Before any bend message the bend factor is that of a centred wheel.
    EXPECT_EQ (patch->scalar_25, 1.0);
    EXPECT_EQ (patch->scalar_26, 1.0);

    // A bend range of 7 semitones, so the parser's value from -1 to 8191 / 8192 becomes an offset
    // from -7 to just under 7.
    patch->setParameterValue (bendParameter, 7, 0.0);
    send ({ 0x90, 60, 100 });
    const struct
    {
        uint8_t low, high;
        double offset;
    } cases[] = { { 0, 64, 0.0 }, { 127, 127, 7.0 * 8191.0 / 8192.0 }, { 0, 0, -7.0 } };
    for (const auto& c : cases)
    {
        engine.clear();
        send ({ 0xE0, c.low, c.high });
        EXPECT_DOUBLE_EQ (patch->bendOffset, c.offset);
        // An assertion that stops the test, because the next line reads the first report and must
        // not do so on an empty vector.
        ASSERT_EQ (outportReports (engine).size(), 1u);
        EXPECT_DOUBLE_EQ (outportReports (engine)[0].second, (60.0 + c.offset) / 127.0);
        // Stage B: -1 to 1 semitones onto 1.5 to 0.5, extrapolated beyond.
        EXPECT_DOUBLE_EQ (patch->scalar_25, 1.0 - c.offset / 2.0);
        EXPECT_DOUBLE_EQ (patch->scalar_26, 1.0 - c.offset / 2.0);
        EXPECT_DOUBLE_EQ (patch->eventsig_32.holdValue, 60.0 + c.offset);
    }
    // A new note takes the bend offset with it.
    send ({ 0x90, 50, 100 });
    // The last case left the wheel at its lowest, an offset of -7, and a note-on does not reset
    // it: 50 - 7 = 43.
    EXPECT_DOUBLE_EQ (patch->eventsig_32.holdValue, 43.0);
}

TEST_F (MidiTest, ControllersGateAndModWheel)
{
    initializeAndPrepare (48000.0, 512);
    // Controller 120: the gate falls to 0 over 5 ms.
    send ({ 0x90, 60, 100 });
    send ({ 0xB0, 120, 0 });
    // The ramp's queue is read from its end, because earlier segments may still stand before the
    // new one. Of the last three items the first is the target and the third the length in
    // samples: 5 ms x 48 = 240.
    const std::vector<double> gate = items (patch->lineramp_17.segments);
    ASSERT_GE (gate.size(), 3u);
    EXPECT_EQ (gate[gate.size() - 3], 0.0);
    EXPECT_EQ (gate[gate.size() - 1], 240.0);

    // Controller 1 at 127: "modWheel" 1, offset d = 1.189, the four stages.
    engine.clear();
    send ({ 0xB0, 1, 127 });
    ASSERT_EQ (outportReports (engine).size(), 1u);
    EXPECT_EQ (outportReports (engine)[0], (std::pair<TagHash, double> (hashOf ("modWheel"), 1.0)));
    // 127 x 0.007 + 0.3 = 1.189, and scalar_16 takes half of that plus 0.5, which is 1.0945. Both
    // must be updated by the same message.
    EXPECT_DOUBLE_EQ (patch->scalar_15, 127 * 0.007 + 0.3);
    EXPECT_DOUBLE_EQ (patch->scalar_16, (127 * 0.007 + 0.3) * 0.5 + 0.5);
    EXPECT_DOUBLE_EQ (patch->lineramp_26.currentValue, 1.2);
    // MW2 falls as the wheel rises, so the top position gives its low end, 1.2 - 0.9 = 0.3. MW4
    // rises to 0.778 + 0.322 = 1.1, which number_obj_168, number_obj_257 and scalar_12 all take.
    EXPECT_DOUBLE_EQ (patch->number_obj_273.value, 0.3);
    EXPECT_DOUBLE_EQ (patch->number_obj_168.value, 1.1);
    EXPECT_DOUBLE_EQ (patch->number_obj_257.value, 1.1);
    EXPECT_DOUBLE_EQ (patch->scalar_12, 1.1);
    EXPECT_EQ (patch->modWheelRoutedValue, 127.0);

    // Other controllers and program change leave the mod wheel alone.
    engine.clear();
    send ({ 0xB0, 7, 30, 0xC0, 5 });
    EXPECT_TRUE (outportReports (engine).empty());
    EXPECT_EQ (patch->modWheelRoutedValue, 127.0);

    // The routed value with a one-item list is the last one.
    patch->controller_route (VeltroTest::listOf ({ 1.0 }));
    // The list names controller 1 but brings no value, so the stored 127 is used again and
    // reported as 127 / 127 = 1.
    EXPECT_EQ (outportReports (engine).back().second, 1.0);
}

TEST_F (MidiTest, TuningInputsAreStoredAndChangeNoFrequency)
{
    initializeAndPrepare();
    std::vector<double> before (4), after (4);
    const double notes[] = { 69, 69, 81, 81 };
    patch->mtof_01.perform (notes, before.data(), 4);
    patch->mtof_01_map_set (VeltroTest::listOf ({ 1, 2, 3 }));
    patch->mtof_01_scale_set (VeltroTest::listOf ({ 1, 1200, 0 }));
    EXPECT_EQ (items (patch->mtof_01.mapList), (std::vector<double>{ 1, 2, 3 }));
    EXPECT_EQ (items (patch->mtof_01.scaleList), (std::vector<double>{ 1, 1200, 0 }));
    patch->mtof_01.perform (notes, after.data(), 4);
    // An exact comparison: even a rounding difference after the two lists are stored would fail.
    // The check of note 69 at 440 Hz then rules out that both runs are wrong in the same way.
    EXPECT_EQ (before, after);
    EXPECT_NEAR (after[0], 440.0, 1e-9);
}

TEST_F (MidiTest, Holder33FillsUpToTheEventsSampleWithoutANewValue)
{
    initializeAndPrepare (48000.0, 512);
    patch->eventsig_33.holdValue = 2.0;
    patch->updateTime (10.0 * 1000.0 / 48000.0);
    // The fill has to come before the new hold value. It writes the old 2 into samples 0 to 9, and
    // perform later completes the block from sample 10 with whatever is held then. In the other
    // order the whole block would read 5.
    patch->eventsig_33_fill();
    patch->eventsig_33.holdValue = 5.0; // what the pitch envelope's handler does after the fill
    std::vector<double> out (512);
    patch->eventsig_33.perform (out.data(), 512);
    EXPECT_EQ (out[9], 2.0);
    EXPECT_EQ (out[10], 5.0);
}

TEST_F (MidiTest, SteadyControllersBendAndParametersTakeNoPlatformStorage)
{
    initializeAndPrepare (48000.0, 64);
    // Adds up the three ways of taking storage from the platform. Releases are not counted.
    const auto platformCalls = [this]
    { return platform->mallocCalls.load() + platform->callocCalls.load() + platform->reallocCalls.load(); };
    std::vector<double> left (64), right (64);
    double* outputs[] = { left.data(), right.data() };
    int64_t taken = 0;
    for (int round = 0; round < 200; ++round)
    {
        patch->process (nullptr, 0, outputs, 2, 64); // not counted: the block renders the queues
        // Read after process, so that storage taken while rendering stays out of the difference.
        const auto before = platformCalls();
        const uint8_t value = uint8_t (round % 128);
        // Four messages in one event: mod wheel, the gate's controller 120, a controller the patch
        // does not route to the mod wheel, and a bend slightly above centre. The values change
        // from round to round, so handlers cannot pass by meeting an unchanged input.
        send ({ 0xB0, 1, value, 0xB0, 120, 0, 0xB0, 7, value, 0xE0, value, 64 });
        patch->setParameterValue (bleedParameter, round % 100, 0.0);
        patch->setParameterValue (stressParameter, round, 0.0);
        if (round >= 4) // the first rounds give the working lists their storage
            taken += platformCalls() - before;
    }
    EXPECT_EQ (taken, 0);
}
