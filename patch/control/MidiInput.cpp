// The MIDI input path: the byte parser with running status, note-on (velocity stages, note
// number, note stage), controllers (the all-sound-off gate, the mod wheel), pitch bend, the
// "note", "velocity" and "modWheel" reports and the load-time mod-wheel message. Audio thread,
// inside the engine's event dispatch.

#include "patch/VeltroPatch.h"

#include <cmath>

namespace Runtime
{

namespace
{
// The reports' tags, hashed at compile time.
constexpr TagHash velocityTag = tagHash ("velocity");
constexpr TagHash noteTag = tagHash ("note");
constexpr TagHash modWheelTag = tagHash ("modWheel");

// A zero divisor makes the report 0.0, so a divisor left at zero never sends an infinity or NaN to
// the engine.
double dividedOrZero (double x, double divisor)
{
    return divisor == 0.0 ? 0.0 : x / divisor;
}

} // namespace

// Collects one byte per call and returns the one-item list [-1] until a message is complete. A
// complete list holds the type, its values and the channel, then the raw status, pending byte and
// current byte. The types are 0 note, 1 key pressure, 2 controller, 3 program, 4 channel pressure
// and 5 bend.
VeltroPatch::MidiMessage VeltroPatch::midi_byte_parse (int32_t b)
{
    MidiMessage result;
    result.items[0] = -1.0;
    result.length = 1;
    if (b > 127)
    {
        // A real-time byte may come between the data bytes of any message; it leaves the
        // running status and the pending data byte as they are.
        if (b >= 0xF8)
            return result;
        // A new status drops a half-collected message, so its first data byte can't pair with one
        // that follows the new status.
        midiStatus = b & 0xFF;
        midiPendingByte = -1;
        return result;
    }
    // Data bytes that arrive before the first status have no meaning yet and are dropped.
    if (midiStatus < 0)
        return result;

    const int32_t hi = midiStatus & 0xF0;
    const double channel = double ((midiStatus & 15) + 1);
    const int32_t data = b & 0x7F;
    // Reads midiPendingByte, so it must run before that is reset. Bytes 144, 60, 100 give [0, 60,
    // 100, 1, 144, 60, 100]; these seven items are the longest message.
    auto complete = [&] (std::initializer_list<double> items)
    {
        result.length = 0;
        for (double item : items)
            result.items[result.length++] = item;
        result.items[result.length++] = double (midiStatus);
        result.items[result.length++] = double (midiPendingByte);
        result.items[result.length++] = double (b);
    };
    switch (hi)
    {
        case 0x80:
        case 0x90:
        case 0xA0:
        case 0xB0:
        case 0xE0:
            // These messages carry two data bytes: the first is kept here and the second completes
            // the message.
            if (midiPendingByte == -1)
            {
                midiPendingByte = data;
                return result;
            }
            // A note-off gets velocity 0 whatever its release velocity, so it looks like a 0x90
            // message with velocity 0. Bend takes the second byte as the high seven bits: bytes 0
            // and 64 give (8192 - 8192) / 8192 = 0, bytes 0 and 0 give -1, and 127 and 127 give
            // 8191 / 8192, just under 1.
            if (hi == 0x80)
                complete ({ 0.0, double (midiPendingByte), 0.0, channel });
            else if (hi == 0x90)
                complete ({ 0.0, double (midiPendingByte), double (data), channel });
            else if (hi == 0xA0)
                complete ({ 1.0, double (midiPendingByte), double (data), channel });
            else if (hi == 0xB0)
                complete ({ 2.0, double (midiPendingByte), double (data), channel });
            else
                complete ({ 5.0, (double (data) * 128.0 + double (midiPendingByte) - 8192.0) / 8192.0, channel });
            midiPendingByte = -1; // running status: the next two data bytes form a new message
            return result;
        case 0xC0:
            complete ({ 3.0, double (data), channel });
            return result;
        case 0xD0:
            complete ({ 4.0, double (data), channel });
            return result;
        default:
            return result; // a system status: its data bytes are ignored
    }
}

// Acts on types 0, 2 and 5; incomplete messages, pressure and program changes fall through without
// effect.
void VeltroPatch::midi_byte_receive (double byte)
{
    if (!std::isfinite (byte))
        return;
    // The mask keeps the parser's input within 0 to 255: 400 becomes 144, for example.
    const MidiMessage message = midi_byte_parse (int32_t (truncateToInt64 (byte) & 0xFF));
    const double type = message[0];
    if (type == 0.0)
    {
        const double note = message[1];
        const double velocity = message[2];
        if (velocity == 0.0)
            return; // note-off
        if (EngineInterface* engineInterface = getEngine())
            engineInterface->sendNumberMessage (velocityTag, 0, dividedOrZero (velocity, velocityDivisor), currentTime);
        // The velocity stages in here send lineramp_24 a product with the previous note's key
        // factor; note_list_scale below then sends it again with this note's.
        note_on_trigger (velocity);
        // Kept without the bend, so that a later bend message adds its offset to the plain note
        // and not to an already bent one.
        lastNoteNumber = note;
        note_number_set (note + bendOffset);
        // The clip limits the key scaling alone; the pitch set above keeps the full note range.
        note_list_scale (oneItemList (ControlOps::clip (note, noteClipLow, noteClipHigh)));
    }
    else if (type == 2.0)
    {
        const double controller = message[1];
        const double value = message[2];
        // The gate acts on the controller number whatever its value, and the message still goes on
        // to controller_route.
        if (controller == gateControllerNumber)
            lineramp_17_segments_set (gateList);
        controllerScratch.length = 0;
        controllerScratch.push (controller);
        controllerScratch.push (value);
        controller_route (controllerScratch);
    }
    else if (type == 5.0)
    {
        const double semitones = message[1] * bendRange;
        pitchbend_scale (oneItemList (semitones));
        bendOffset = semitones;
        // Moves the sounding pitch at once, without a new note-on, and also sends a fresh "note"
        // report.
        note_number_set (lastNoteNumber + bendOffset);
    }
}

void VeltroPatch::note_number_set (double note)
{
    if (EngineInterface* engineInterface = getEngine())
        engineInterface->sendNumberMessage (noteTag, 0, dividedOrZero (note, noteDivisor), currentTime);
    eventsig_32_set (note);
}

void VeltroPatch::controller_route (const listbase<double>& list)
{
    // The list is [controller, value]. Without a second item the last routed value is sent again.
    if (list.length == 0 || list[0] != modWheelControllerNumber)
        return;
    if (list.length > 1)
        modWheelRoutedValue = list[1];
    modwheel_value_set (double (truncateToInt64 (modWheelRoutedValue)));
}

void VeltroPatch::modwheel_value_set (double x)
{
    if (EngineInterface* engineInterface = getEngine())
        engineInterface->sendNumberMessage (modWheelTag, 0, dividedOrZero (x, modWheelDivisor), currentTime);
    // x = 0 gives d = 0.3 and scalar_16 = 0.65; x = 127 gives 1.189 and 1.0945.
    const double d = x * 0.007 + 0.3;
    scalar_15 = d;
    scalar_16 = d * 0.5 + 0.5;
    modWheelOffsetChanged (d);

    jumpTo (&VeltroPatch::lineramp_26, stageMW1.receiveValue (x));

    const double w2 = ControlOps::clip (stageMW2.receiveValue (x), 0.3, 1.0);
    number_obj_273_value_set (w2);
    modWheelCChanged (w2);

    modWheelAChanged (stageMW3.receiveValue (x));

    // The group chains of w4 first (the Stress stage that w4 scales shows its time in
    // "number_obj-348"), then w4's own number boxes.
    const double w4 = stageMW4.receiveValue (x);
    modWheelBChanged (w4);
    number_obj_168_value_set (w4); // also the signal graph's operand scalar_12
    number_obj_257_value_set (w4);
}

// Runs at each note-on. The OnePoles group changes the outLow of stageV2 and stageV4 between
// notes, and those changes are first heard here.
void VeltroPatch::velocity_stages_run (int64_t velocity)
{
    const double v = double (velocity);

    const double y1 = stageV1.receiveValue (v);
    jumpTo (&VeltroPatch::lineramp_12, y1);
    scalar_09 = y1 * 0.5 + 0.5;

    const double y2 = stageV2.receiveValue (v);
    jumpTo (&VeltroPatch::lineramp_06, y2);
    velocityBChanged (y2);

    const double y3 = stageV3.receiveValue (v);
    jumpTo (&VeltroPatch::lineramp_02, y3);
    scalar_23 = y3;
    velocityAChanged (y3);

    // At -20 dB a is 0.1: the clip lifts it to 0.3, so 0.4 is passed on, while keyboardMultiply
    // takes the unclipped 0.07. At 0 dB the two are 1.1 and 0.7.
    const double a = ControlOps::dbToAmplitude (stageV4.receiveValue (v));
    velocityAmplitudeChanged (ControlOps::clip (a, 0.3, 1.0) + 0.1);
    keyboardMultiply.value = a * 0.7;
    jumpTo (&VeltroPatch::lineramp_24, keyboardMultiply.product());
}

// Supplies the other operand of keyboardMultiply; whichever side changes, the product is sent
// again. An empty list gives the factor 0.0.
void VeltroPatch::note_list_scale (const listbase<double>& list)
{
    const double factor = stageN.receive (list);
    scalar_21 = factor;
    scalar_24 = factor;
    keyboardMultiply.factor = factor;
    jumpTo (&VeltroPatch::lineramp_24, keyboardMultiply.product());
}

void VeltroPatch::pitchbend_scale (const listbase<double>& list)
{
    const double p = stageB.receive (list);
    scalar_25 = p;
    scalar_26 = p;
    bendChanged (p);
}

void VeltroPatch::loadmess_obj_396_bang()
{
    // Stored as well as sent, so that a later controller list without a value repeats the
    // load-time setting.
    modWheelRoutedValue = loadmess_obj_396_value;
    modwheel_value_set (loadmess_obj_396_value);
}

} // namespace Runtime
