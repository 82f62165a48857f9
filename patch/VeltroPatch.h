#pragma once

// The generated synthesiser patch: one object that holds the state of every object of the
// main patch, its sample buffers, lists, ten data references and the four subpatchers it
// owns. The runtime drives it through the patcher interfaces only.
//
// Threads: constructed on the creating thread, initialised on the installing thread; every
// event handler, prepareToProcess and process run on the thread that drives the engine (the
// audio thread). No locks, no atomics.
//
// The control graph's core (parameter setters, note-on triggers, the MIDI path, the reporting
// objects) is in patch/control/ with the group handlers. The signal steps are generated from tools/steps/steps.txt (VeltroPatchSteps.generated.*).

#include "patch/PatchHelpers.h"
#include "patch/PatchTables.h"
#include "patch/control/EnvFeedbackGroup.h"
#include "patch/control/FlangeEnvelopeGroups.h"
#include "patch/control/FlangerSetGroup.h"
#include "patch/control/FmAmountGroups.h"
#include "patch/control/FmAmplitudeGroups.h"
#include "patch/control/FmParametersGroup.h"
#include "patch/control/GainOscGroup.h"
#include "patch/control/GroupOperators.h"
#include "patch/control/ListScale.h"
#include "patch/control/MultiPurposeEnvelopeGroups.h"
#include "patch/control/NoiseGeneratorGroup.h"
#include "patch/control/OnePolesGroup.h"
#include "patch/control/OscMixEnvelopeGroup.h"
#include "patch/control/PitchEnvelopeGroup.h"
#include "patch/control/VariousMasterGroup.h"
#include "patch/signal/PatchObjects.h"
#include "runtime/Interfaces.h"
#include "runtime/PatcherState.h"
#include "runtime/PlatformInterface.h"

#include <array>
#include <cstdint>

namespace Runtime
{

class VeltroPatch : public PatcherInterfaceImpl
{
public:
    class Subpatcher_09;
    class Subpatcher_10;
    class Subpatcher_11;
    class Subpatcher_12;

    VeltroPatch();
    ~VeltroPatch() override;
    VeltroPatch (const VeltroPatch&) = delete;
    VeltroPatch& operator= (const VeltroPatch&) = delete;

    // ---- ParameterInterface (parameters) ----
    ParamIndex getNumParameters() override;
    const char* getParameterName (ParamIndex index) override;
    const char* getParameterId (ParamIndex index) override;
    void getParameterInfo (ParamIndex index, ParameterInfo* info) override;
    double getParameterValue (ParamIndex index) override;
    void setParameterValue (ParamIndex index, double value, TimeMs time) override;
    double convertToNormalizedParameterValue (ParamIndex index, double value) override;
    double convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue) override;
    double constrainParameterValue (ParamIndex index, double value) override;

    // ---- BaseInterface ----
    void initialize() override;
    Count getNumMidiInputPorts() override { return 1; }
    Count getNumMidiOutputPorts() override { return 0; }

    // ---- ProcessInterface ----
    Count getNumInputChannels() override { return 0; }
    Count getNumOutputChannels() override { return 2; }
    void prepareToProcess (double newSampleRate, Count newMaxBlockSize, bool force) override;
    void process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                  Count sampleCount) override;

    // ---- PatcherInterface ----
    void getPreset (PatcherStateInterface& preset) override;
    void setPreset (TimeMs time, PatcherStateInterface& preset) override;
    Count getNumDataRefs() override { return veltroNumDataRefs; }
    DataRef* getDataRef (Count index) override;
    Count getNumExtraInputChannels() override { return 0; }
    Count getNumExtraOutputChannels() override { return 0; }
    const char* resolveTag (TagHash tag) override;
    Count getNumMessages() override { return veltroNumMessages; }
    const MessageInfo& getMessageInfo (Count index) override;
    Count getMaxBlockSize() override { return Count (maxBlockSize); }
    double getSampleRate() override { return sampleRate; }
    bool hasFixedVectorSize() override { return false; }
    void sendParameter (ParamIndex index, bool ignoreValue) override;

    // ---- EventTarget, PatcherEventTarget ----
    void processMidiEvent (TimeMs time, MidiPort port, const uint8_t* data, int64_t length) override;
    void processClockEvent (TimeMs time, ClockIndex clockIndex, bool hasValue, double value) override;
    void processNormalizedParameterEvent (ParamIndex index, double normalizedValue, TimeMs time) override;
    void processParameterEvent (ParamIndex index, double value, TimeMs time) override;
    void processOutletEvent (EngineLink* sender, OutletIndex outletIndex, double value, TimeMs time) override;
    void processOutletAtCurrentTime (EngineLink*, OutletIndex, double) override {}
    void processDataRefUpdate (int64_t dataRefIndex, TimeMs time) override;
    void processNumberMessage (TagHash tag, TagHash objectId, TimeMs time, double value) override;
    void processListMessage (TagHash tag, TagHash objectId, TimeMs time, const listbase<double>& list) override;
    void processBangMessage (TagHash tag, TagHash objectId, TimeMs time) override;
    void processTempoEvent (TimeMs time, double tempo) override;
    void processTransportEvent (TimeMs time, int32_t state) override;
    void processBeatTimeEvent (TimeMs time, double beatTime) override;
    void processTimeSignatureEvent (TimeMs time, int32_t numerator, int32_t denominator) override;

    // ---- ProbingInterface ----
    int64_t probe (int32_t, void*) override { return 0; }

    // ---- initialisation ----
    void assignDefaults();
    void createSubpatchers();
    void initializeObjects();
    void allocateDataRefs();
    void startup();

    // ---- parameters ----
    ParamIndex parameterOffsetOf (const PatcherInterface* subpatcher) const;

    // ---- time ----
    // The current time becomes `time` and the sample offset its position in the current block.
    void updateTime (TimeMs time);

    // ---- transport ----
    uint64_t transportSampleIndex (TimeMs t);
    double beatTimeAt (TimeMs t);
    struct TimeSignature
    {
        double numerator;
        double denominator;
    };
    TimeSignature timeSignatureAt (TimeMs t);
    void advanceTransport();
    double tempoAt (uint64_t sampleIndex) const;
    double transportStateAt (uint64_t sampleIndex) const;

    // ---- parameter setters (patch/control/ParameterSetters.cpp) ----
    // Each clamps, stores, reports and marks its value, then drives its targets. A value that
    // is not finite is ignored: no store, no report, no target touched.
    void param_fluid_set (double v);
    void param_stress_set (double v);
    void param_bleed_set (double v);
    void param_spike_set (double v);
    void param_bend_set (double v);
    // The Stress stages of the core (time factors of curve ramps 07, 01 and 06), then the
    // group chains through stressChanged.
    void stress_stages_set (double s);

    // ---- MIDI input path (patch/control/MidiInput.cpp) ----
    // A parsed message: [-1] while nothing is complete, else the typed message with the raw
    // parser state appended. Fixed storage: the parser allocates nothing.
    struct MidiMessage
    {
        std::array<double, 7> items{};
        uint64_t length = 0;
        double operator[] (uint64_t i) const { return i < length ? items[i] : 0.0; }
    };
    void midi_byte_receive (double byte);
    MidiMessage midi_byte_parse (int32_t byte);
    void note_number_set (double note);
    void controller_route (const listbase<double>& list);
    void modwheel_value_set (double x);
    void velocity_stages_run (int64_t velocity);
    void note_list_scale (const listbase<double>& list);
    void pitchbend_scale (const listbase<double>& list);
    void loadmess_obj_396_bang();

    // ---- start-up and note-on triggers (patch/control/NoteOnTriggers.cpp) ----
    // Runs what a start-up clock event starts; false for any other clock index.
    bool runStartupClock (ClockIndex clockIndex);
    void note_on_trigger (double velocity);
    void curveramp_01_trigger() { runCurveTrigger (trigger_curveramp_01, &VeltroPatch::curveramp_01_segments_set); }
    void curveramp_03_trigger() { runCurveTrigger (trigger_curveramp_03, &VeltroPatch::curveramp_03_segments_set); }
    void curveramp_06_trigger() { runCurveTrigger (trigger_curveramp_06, &VeltroPatch::curveramp_06_segments_set); }
    void curveramp_07_trigger() { runCurveTrigger (trigger_curveramp_07, &VeltroPatch::curveramp_07_segments_set); }
    void curveramp_08_trigger() { runCurveTrigger (trigger_curveramp_08, &VeltroPatch::curveramp_08_segments_set); }
    void curveramp_11_trigger() { runCurveTrigger (trigger_curveramp_11, &VeltroPatch::curveramp_11_segments_set); }
    void curveramp_12_14_trigger();
    // List packs: input 0 = value, then the unit's stored list = its inputs.
    void curveramp_01_list_pack (double value) { runListPack (trigger_curveramp_01, value, 6); }
    void curveramp_03_list_pack (double value);
    void curveramp_06_list_pack (double value) { runListPack (trigger_curveramp_06, value, 6); }
    void curveramp_07_list_pack (double value) { runListPack (trigger_curveramp_07, value, 6); }
    void curveramp_08_list_pack (double value) { runListPack (trigger_curveramp_08, value, 6); }
    void curveramp_11_list_pack (double value) { runListPack (trigger_curveramp_11, value, 6); }
    void curveramp_12_14_list_pack (double value) { runListPack (trigger_curveramp_12_14, value, 12); }
    // Envelope packs: their nine inputs to the curve ramp's segment input; those whose input 0
    // comes with the firing take it as the argument.
    void curveramp_02_envelope_pack() { runEnvelopePack (curveramp_02_pack, &VeltroPatch::curveramp_02_segments_set); }
    void curveramp_04_envelope_pack (double value);
    void curveramp_05_envelope_pack (double value);
    void curveramp_09_envelope_pack (double value);
    void curveramp_10_envelope_pack() { runEnvelopePack (curveramp_10_pack, &VeltroPatch::curveramp_10_segments_set); }
    void curveramp_13_envelope_pack() { runEnvelopePack (curveramp_13_pack, &VeltroPatch::curveramp_13_segments_set); }

    void number_obj_129_value_set (double v) { number_obj_129.valueSet (v, getEngine(), currentTime); }
    void number_obj_168_value_set (double v)
    {
        number_obj_168.valueSet (v, getEngine(), currentTime);
        scalar_12 = number_obj_168.value; // the box feeds the signal graph's operand
    }
    void number_obj_257_value_set (double v) { number_obj_257.valueSet (v, getEngine(), currentTime); }
    void number_obj_273_value_set (double v) { number_obj_273.valueSet (v, getEngine(), currentTime); }
    void number_obj_342_value_set (double v) { number_obj_342.valueSet (v, getEngine(), currentTime); }
    void number_obj_343_value_set (double v) { number_obj_343.valueSet (v, getEngine(), currentTime); }
    void number_obj_345_value_set (double v) { number_obj_345.valueSet (v, getEngine(), currentTime); }
    void number_obj_347_value_set (double v) { number_obj_347.valueSet (v, getEngine(), currentTime); }
    void number_obj_348_value_set (double v) { number_obj_348.valueSet (v, getEngine(), currentTime); }
    void number_obj_349_value_set (double v) { number_obj_349.valueSet (v, getEngine(), currentTime); }
    void number_obj_407_value_set (double v) { number_obj_407.valueSet (v, getEngine(), currentTime); }
    void number_obj_408_value_set (double v) { number_obj_408.valueSet (v, getEngine(), currentTime); }
    void number_obj_409_value_set (double v) { number_obj_409.valueSet (v, getEngine(), currentTime); }
    void number_obj_410_value_set (double v) { number_obj_410.valueSet (v, getEngine(), currentTime); }

    void message_obj_1557_set_number (double x) { message_obj_1557.setNumber (x, getEngine(), currentTime); }
    void message_obj_1440_set_number (double x) { message_obj_1440.setNumber (x, getEngine(), currentTime); }
    void message_obj_1557_set_list (const listbase<double>& list)
    {
        message_obj_1557.setList (list, getEngine(), currentTime);
    }
    void message_obj_1440_set_list (const listbase<double>& list)
    {
        message_obj_1440.setList (list, getEngine(), currentTime);
    }
    void message_obj_1557_init() { message_obj_1557.init (getEngine(), currentTime); }
    void message_obj_1440_init() { message_obj_1440.init (getEngine(), currentTime); }

    // Buttons: report "bangout", then act (fire a pack, or the phase resets of 851).
    void button_obj_289_bang();
    void button_obj_684_bang();
    void button_obj_851_bang();
    void button_obj_1027_bang();
    void button_obj_1192_bang();

    // Tuning inputs of the note-to-frequency converters: stored, read by nothing (the
    // converters use a fixed formula).
    void mtof_01_scale_set (listbase<double> list) { mtof_01.scaleList = list; }
    void mtof_02_scale_set (listbase<double> list) { mtof_02.scaleList = list; }
    void mtof_03_scale_set (listbase<double> list) { mtof_03.scaleList = list; }
    void mtof_01_map_set (listbase<double> list) { mtof_01.mapList = list; }
    void mtof_02_map_set (listbase<double> list) { mtof_02.mapList = list; }
    void mtof_03_map_set (listbase<double> list) { mtof_03.mapList = list; }

    // The holders with a fill of their own: samples up to the current event's offset.
    void eventsig_01_fill() { eventsig_01.fill (sampleOffset, blockSize); }
    void eventsig_02_fill() { eventsig_02.fill (sampleOffset, blockSize); }
    void eventsig_15_fill() { eventsig_15.fill (sampleOffset, blockSize); }
    void eventsig_24_fill() { eventsig_24.fill (sampleOffset, blockSize); }
    void eventsig_25_fill() { eventsig_25.fill (sampleOffset, blockSize); }
    void eventsig_33_fill() { eventsig_33.fill (sampleOffset, blockSize); }

    // A holder's new value from the current event's sample offset on (fill, then hold).
    void eventsig_01_set (double value) { eventsig_01.set (value, sampleOffset, blockSize); }
    void eventsig_02_set (double value) { eventsig_02.set (value, sampleOffset, blockSize); }
    void eventsig_03_set (double value) { eventsig_03.set (value, sampleOffset, blockSize); }
    void eventsig_04_set (double value) { eventsig_04.set (value, sampleOffset, blockSize); }
    void eventsig_05_set (double value) { eventsig_05.set (value, sampleOffset, blockSize); }
    void eventsig_06_set (double value) { eventsig_06.set (value, sampleOffset, blockSize); }
    void eventsig_07_set (double value) { eventsig_07.set (value, sampleOffset, blockSize); }
    void eventsig_08_set (double value) { eventsig_08.set (value, sampleOffset, blockSize); }
    void eventsig_09_set (double value) { eventsig_09.set (value, sampleOffset, blockSize); }
    void eventsig_10_set (double value) { eventsig_10.set (value, sampleOffset, blockSize); }
    void eventsig_11_set (double value) { eventsig_11.set (value, sampleOffset, blockSize); }
    void eventsig_12_set (double value) { eventsig_12.set (value, sampleOffset, blockSize); }
    void eventsig_13_set (double value) { eventsig_13.set (value, sampleOffset, blockSize); }
    void eventsig_14_set (double value) { eventsig_14.set (value, sampleOffset, blockSize); }
    void eventsig_15_set (double value) { eventsig_15.set (value, sampleOffset, blockSize); }
    void eventsig_16_set (double value) { eventsig_16.set (value, sampleOffset, blockSize); }
    void eventsig_17_set (double value) { eventsig_17.set (value, sampleOffset, blockSize); }
    void eventsig_18_set (double value) { eventsig_18.set (value, sampleOffset, blockSize); }
    void eventsig_19_set (double value) { eventsig_19.set (value, sampleOffset, blockSize); }
    void eventsig_20_set (double value) { eventsig_20.set (value, sampleOffset, blockSize); }
    void eventsig_21_set (double value) { eventsig_21.set (value, sampleOffset, blockSize); }
    void eventsig_22_set (double value) { eventsig_22.set (value, sampleOffset, blockSize); }
    void eventsig_23_set (double value) { eventsig_23.set (value, sampleOffset, blockSize); }
    void eventsig_24_set (double value) { eventsig_24.set (value, sampleOffset, blockSize); }
    void eventsig_25_set (double value) { eventsig_25.set (value, sampleOffset, blockSize); }
    void eventsig_26_set (double value) { eventsig_26.set (value, sampleOffset, blockSize); }
    void eventsig_27_set (double value) { eventsig_27.set (value, sampleOffset, blockSize); }
    void eventsig_28_set (double value) { eventsig_28.set (value, sampleOffset, blockSize); }
    void eventsig_29_set (double value) { eventsig_29.set (value, sampleOffset, blockSize); }
    void eventsig_30_set (double value) { eventsig_30.set (value, sampleOffset, blockSize); }
    void eventsig_31_set (double value) { eventsig_31.set (value, sampleOffset, blockSize); }
    void eventsig_32_set (double value) { eventsig_32.set (value, sampleOffset, blockSize); }
    void eventsig_33_set (double value) { eventsig_33.set (value, sampleOffset, blockSize); }

    // The segment inputs of the envelopes, one per envelope (VeltroPatchEntryPoints.cpp).
    void lineramp_01_segments_set (const listbase<double>& values);
    void lineramp_02_segments_set (const listbase<double>& values);
    void lineramp_03_segments_set (const listbase<double>& values);
    void lineramp_04_segments_set (const listbase<double>& values);
    void lineramp_05_segments_set (const listbase<double>& values);
    void lineramp_06_segments_set (const listbase<double>& values);
    void lineramp_07_segments_set (const listbase<double>& values);
    void lineramp_08_segments_set (const listbase<double>& values);
    void lineramp_09_segments_set (const listbase<double>& values);
    void lineramp_10_segments_set (const listbase<double>& values);
    void lineramp_11_segments_set (const listbase<double>& values);
    void lineramp_12_segments_set (const listbase<double>& values);
    void lineramp_13_segments_set (const listbase<double>& values);
    void lineramp_14_segments_set (const listbase<double>& values);
    void lineramp_15_segments_set (const listbase<double>& values);
    void lineramp_16_segments_set (const listbase<double>& values);
    void lineramp_17_segments_set (const listbase<double>& values);
    void lineramp_18_segments_set (const listbase<double>& values);
    void lineramp_19_segments_set (const listbase<double>& values);
    void lineramp_20_segments_set (const listbase<double>& values);
    void lineramp_21_segments_set (const listbase<double>& values);
    void lineramp_22_segments_set (const listbase<double>& values);
    void lineramp_23_segments_set (const listbase<double>& values);
    void lineramp_24_segments_set (const listbase<double>& values);
    void lineramp_25_segments_set (const listbase<double>& values);
    void lineramp_26_segments_set (const listbase<double>& values);
    void lineramp_27_segments_set (const listbase<double>& values);
    void lineramp_28_segments_set (const listbase<double>& values);
    void lineramp_29_segments_set (const listbase<double>& values);
    void lineramp_30_segments_set (const listbase<double>& values);
    void lineramp_31_segments_set (const listbase<double>& values);
    void lineramp_32_segments_set (const listbase<double>& values);
    void lineramp_33_segments_set (const listbase<double>& values);
    void lineramp_34_segments_set (const listbase<double>& values);
    void lineramp_35_segments_set (const listbase<double>& values);
    void lineramp_36_segments_set (const listbase<double>& values);
    void lineramp_37_segments_set (const listbase<double>& values);
    void lineramp_38_segments_set (const listbase<double>& values);
    void lineramp_39_segments_set (const listbase<double>& values);
    void lineramp_40_segments_set (const listbase<double>& values);
    void lineramp_41_segments_set (const listbase<double>& values);
    void lineramp_42_segments_set (const listbase<double>& values);
    void lineramp_43_segments_set (const listbase<double>& values);
    void curveramp_01_segments_set (const listbase<double>& values);
    void curveramp_02_segments_set (const listbase<double>& values);
    void curveramp_03_segments_set (const listbase<double>& values);
    void curveramp_04_segments_set (const listbase<double>& values);
    void curveramp_05_segments_set (const listbase<double>& values);
    void curveramp_06_segments_set (const listbase<double>& values);
    void curveramp_07_segments_set (const listbase<double>& values);
    void curveramp_08_segments_set (const listbase<double>& values);
    void curveramp_09_segments_set (const listbase<double>& values);
    void curveramp_10_segments_set (const listbase<double>& values);
    void curveramp_11_segments_set (const listbase<double>& values);
    void curveramp_12_segments_set (const listbase<double>& values);
    void curveramp_13_segments_set (const listbase<double>& values);
    void curveramp_14_segments_set (const listbase<double>& values);

    // The delay lines' buffer requests at the current sample rate.
    SizeRequest delaytilde_01_dspsetup() { return DelayLine::dspSetup (sampleRate); }
    SizeRequest delaytilde_02_dspsetup() { return DelayLine::dspSetup (sampleRate); }
    SizeRequest delaytilde_03_dspsetup() { return DelayLine::dspSetup (sampleRate); }
    SizeRequest delaytilde_04_dspsetup() { return DelayLine::dspSetup (sampleRate); }
    SizeRequest delaytilde_05_dspsetup() { return DelayLine::dspSetup (sampleRate); }
    SizeRequest delaytilde_06_dspsetup() { return DelayLine::dspSetup (sampleRate); }
    SizeRequest delaytilde_07_dspsetup() { return DelayLine::dspSetup (sampleRate); }
    SizeRequest delaytilde_08_dspsetup() { return DelayLine::dspSetup (sampleRate); }

    // The audio subpatchers as steps of the signal graph.
    void patcher_obj_163_perform (const double* frequency, const double* phaseModulation, double* out1, double* out2,
                                  uint64_t n);
    void patcher_obj_511_perform (const double* frequency, const double* phaseModulation, const double* blend,
                                  double* out, uint64_t n);
    void patcher_obj_521_perform (const double* frequency, const double* phaseModulation, double* out, uint64_t n);

    // Handlers of the 19 "allParams" groups, named by each group's first item (patch/control/).
    void allparams_group000_receive (const listbase<double>& list);
    void allparams_group008_receive (const listbase<double>& list);
    void allparams_group016_receive (const listbase<double>& list);
    void allparams_group024_receive (const listbase<double>& list);
    void allparams_group052_receive (const listbase<double>& list);
    void allparams_group068_receive (const listbase<double>& list);
    void allparams_group073_receive (const listbase<double>& list);
    void allparams_group078_receive (const listbase<double>& list);
    void allparams_group084_receive (const listbase<double>& list);
    void allparams_group092_receive (const listbase<double>& list);
    void allparams_group100_receive (const listbase<double>& list);
    void allparams_group108_receive (const listbase<double>& list);
    void allparams_group117_receive (const listbase<double>& list);
    void allparams_group126_receive (const listbase<double>& list);
    void allparams_group135_receive (const listbase<double>& list);
    void allparams_group141_receive (const listbase<double>& list);
    void allparams_group150_receive (const listbase<double>& list);
    void allparams_group156_receive (const listbase<double>& list);
    void allparams_group176_receive (const listbase<double>& list);
    // The handler of group `group` (0 to 18).
    void allparams_group_receive (size_t group, const listbase<double>& list);

    // ---- values handed from the setters and the MIDI paths to the group chains ----
    // (patch/control/CrossPaths.cpp calls each group's part, in group order)
    void stressChanged (double s);            // s = Stress x 0.028
    void fluidChanged (double f);             // f = Fluid x 0.01
    void modWheelOffsetChanged (double d);    // d = mod wheel x 0.007 + 0.3 (W)
    void modWheelCChanged (double w2);        // clip(MW2, 0.3, 1) (C)
    void modWheelAChanged (double w3);        // MW3 (A, M)
    void modWheelBChanged (double w4);        // MW4 (B)
    void velocityBChanged (double v2);        // V2
    void velocityAChanged (double v3);        // V3
    void velocityAmplitudeChanged (double k); // clip(10^(V4 x 0.05), 0.3, 1) + 0.1
    void bendChanged (double p);              // stage B's result (P)
    // Every group state to its start-up values (called by assignDefaults).
    void assignGroupDefaults();

    // ---- one-item sends: the core's paths and every group chain share one working list ----
    using SegmentSetter = void (VeltroPatch::*) (const listbase<double>&);
    // The one-item list [value] to a line envelope's segment input at the current event's
    // sample: the form of every jump.
    void jumpTo (LineRamp VeltroPatch::*ramp, double value);
    // [value] in oneItemScratch: valid until the next call; receivers copy what they keep. Takes
    // storage only on its first use, so steady messages allocate nothing on the audio thread.
    const listbase<double>& oneItemList (double value);

    // ---- operations of the group chains that other objects call (patch/control/) ----
    // groups 000-024:
    // Start-up values of the four groups' state and of the destinations they own.
    void group000_assignDefaults();
    void group008_assignDefaults();
    void group016_assignDefaults();
    void group024_assignDefaults();
    // What the four groups do with the values of the other paths (store, re-send).
    void group000_modWheelA (double w3);
    void group008_velocityAmplitude (double factor);
    void group024_fluid (double f);
    void group024_modWheelOffset (double d);
    void group024_modWheelA (double w3);
    void group024_velocityB (double v2);
    void group024_velocityA (double v3);
    void group024_bend (double p);
    // Pre- and post-gain of both limiters: the list through the gain's stage, then decibels to
    // amplitude (the pre-gain's decibels first times its velocity factor).
    void limiter_pregain_set (const listbase<double>& list);
    void limiter_postgain_set (const listbase<double>& list);

    // groups 052-117:
    // The third-segment times of curve ramps 02, 10 and 13 (items 89, 97 and 105): store x, run
    // the item's operators, write the pack input; 684's also shows the time ("number_obj-348").
    void button_obj_289_time3_stage_set (double x);
    void button_obj_684_time3_stage_set (double x);
    void note_envelope_13_time3_stage_set (double x);
    // Start-up values of the groups' state and of the destinations they own.
    void group052_assignDefaults();
    void flangeEnvelopes_assignDefaults();
    void fmAmplitudes_assignDefaults();
    void fmAmounts_assignDefaults();
    // The groups' parts of the hand-over points above.
    void group052_velocityA (double v3);
    void group068_modWheelA (double w3);
    void group073_modWheelB (double w4);
    void group084_stress (double s);
    void group084_modWheelC (double w2);
    void group084_modWheelA (double w3);
    void group084_modWheelB (double w4);
    void group092_stress (double s);
    void group092_modWheelC (double w2);
    void group092_modWheelB (double w4);
    void group100_stress (double s);
    void group100_modWheelOffset (double d);
    void group100_modWheelA (double w3);
    void group100_modWheelB (double w4);
    void group108_stress (double s);
    void group108_modWheelA (double w3);
    void group117_stress (double s);

    // groups 126-176:
    // The ratio converters behind the clips of items 126, 127 and 128: the clipped value (times
    // velocity factor A for 511, B for 521) as the subpatcher's [multiplier, multiplier, crossfade].
    void patcher_obj_163_ratio_set (double c);
    void patcher_obj_511_ratio_set (double c);
    void patcher_obj_521_ratio_set (double c);
    // Start-up values of the group states (stage parameters, operator inputs, pack inputs).
    void group126_assignDefaults();
    void group135_assignDefaults();
    void group141_assignDefaults();
    void group150_176_assignDefaults();
    void group156_assignDefaults();
    // Group 126's parts of the Fluid and velocity hand-overs.
    void group126_fluid (double f);
    void group126_velocityA (double v3);
    void group126_velocityB (double v2);
    // The Fluid products of items 132, 131 and 130 into their time factors and number boxes.
    void group126_curveramp_11_factor_send();
    void group126_curveramp_08_factor_send();
    void group126_curveramp_03_factor_send();

    // ---- note-on packs (data; what fires them is the note-on trigger) ----
    // Envelope pack: three (target, time ms, curve) triples; noteOnValue is the input 0 that a
    // group handler stores for packs whose input 0 comes with the firing.
    struct EnvelopePack
    {
        std::array<double, 9> inputs{ 1.0, 1.0, 0.0, 0.5, 11.0, -0.5, 0.0, 100.0, -0.2 };
        double noteOnValue = 0.0;
    };
    EnvelopePack curveramp_02_pack, curveramp_04_pack, curveramp_05_pack, curveramp_09_pack, curveramp_10_pack,
        curveramp_13_pack;

    // The list-scale stages of the MIDI paths (velocity, note, bend, mod wheel).
    ListScale stageV1, stageV2, stageV3, stageV4, stageN, stageB, stageMW1, stageMW2, stageMW3, stageMW4;

    // Phase-reset values written at note-ons into the oscillators' reset buffers when 0 or more
    // (01 and 02 by "button_obj-851", 03 and 04 by the note-on trigger).
    double phaseReset_phasor_01 = 0.0, phaseReset_phasor_02 = 0.0, phaseReset_phasor_03 = 0.0,
           phaseReset_phasor_04 = 0.0;

    // ---- group states (patch/control/) ----
    OnePolesGroup group000;
    GainOscGroup group008;
    EnvFeedbackGroup group016;
    FlangerSetGroup group024;
    NoiseGeneratorGroup group052;
    FlangeEnvelopeGroups flangeEnvelopes;
    FmAmplitudeGroups fmAmplitudes;
    FmAmountGroups fmAmounts;
    FmParametersGroup group126;
    OscMixEnvelopeGroup group135;
    PitchEnvelopeGroup group141;
    MultiPurposeEnvelopeGroups multiPurposeEnvelopes;
    VariousMasterGroup group156;

    // ---- time and block ----
    TimeMs currentTime = 0.0;
    int64_t sampleOffset = 0;  // of the event being handled, in the current block
    int64_t sampleCounter = 0; // samples rendered since creation
    int64_t blockSize = 0;
    int64_t maxBlockSize = 0;
    double sampleRate = 44100.0;
    double inverseSampleRate = 2.267573696e-05;

    // ---- parameters: value and the value last marked as a preset change ----
    struct ParameterSetterState
    {
        double value = 0.0;
        double lastMarked = 0.0;
    };
    std::array<ParameterSetterState, veltroNumParameters> parameterState{};

    // ---- parameter setter stages ----
    // The products f = Fluid x fluidProductFactor, s = Stress x stressProductFactor and
    // b = Bleed x bleedProductFactor (the factors never change).
    double fluidProductFactor = 0.01;
    double stressProductFactor = 0.028;
    double bleedProductFactor = 0.014;
    double spikeLevel = 0.0; // the Spike value the block processing reads (as scalar_01)
    double bendRange = 12.0; // semitones, from Bend

    // ---- MIDI input path ----
    int32_t midiStatus = -1;      // running status; -1: none yet
    int32_t midiPendingByte = -1; // first data byte of an incomplete message; -1: none
    double lastNoteNumber = 0.0;
    double bendOffset = 0.0;        // semitones
    double velocityDivisor = 127.0; // the reports divide by these; a divisor of 0 reports 0
    double noteDivisor = 127.0;
    double modWheelDivisor = 127.0;
    double gateControllerNumber = 120.0;
    listbase<double> gateList; // [0, 5]: to 0 in 5 ms
    double modWheelControllerNumber = 1.0;
    double modWheelRoutedValue = 0.0;
    double noteClipLow = 20.0;
    double noteClipHigh = 88.0;
    // The keyboard multiply K: velocity amplitude x note factor, to lineramp_24; either side
    // sends the product again.
    Multiply keyboardMultiply;
    double loadmess_obj_396_value = 64.0;
    // Working lists of the message paths, reused so that steady-state messages (controllers,
    // bend, parameter changes) allocate nothing once the lists have their storage.
    listbase<double> oneItemScratch;
    listbase<double> controllerScratch;
    // The lists that the note-on triggers build and hand on.
    ScratchLists scratchLists;

    // ---- "allParams" lists ----
    // Set by every input of the patch but the "allParams" lists, note-ons and note-offs (a
    // parameter, a controller, pitch bend, any other message, a preset, a preparation), cleared
    // when a list has gone through every group (a list of all the stored items). While it is
    // clear, a list equal to the one the groups hold sets what they set already, except in the
    // groups that keep a factor of the latest note-on's velocity: such a list goes to those
    // groups only (processListMessage).
    bool controlInputSinceList = true;
    void noteControlInput() { controlInputSinceList = true; }

    // ---- graph operands ----
    double scalar_01 = 0.0, scalar_02 = 0.0, scalar_03 = 0.0, scalar_04 = 0.0, scalar_05 = 0.0, scalar_06 = 0.0,
           scalar_07 = 0.0, scalar_08 = 0.0, scalar_09 = 0.0, scalar_10 = 0.0, scalar_11 = 0.0, scalar_12 = 0.0,
           scalar_13 = 0.0, scalar_14 = 0.0, scalar_15 = 0.0, scalar_16 = 0.0, scalar_17 = 0.0, scalar_18 = 0.0,
           scalar_19 = 0.0, scalar_20 = 0.0, scalar_21 = 0.0, scalar_22 = 0.0, scalar_23 = 0.0, scalar_24 = 0.0,
           scalar_25 = 0.0, scalar_26 = 0.0;

    // ---- line segment envelopes: clock id of the end notice, starting value ----
    LineRamp lineramp_01{ -611804912, 4.0 }, lineramp_02{ -229407789, 4.0 }, lineramp_03{ 947316561, 4.0 },
        lineramp_04{ -559258797, 5.0 }, lineramp_05{ 999862676, 5.0 }, lineramp_06{ -1788529262, 3.0 },
        lineramp_07{ -1376599158, 3.0 }, lineramp_08{ -1735983147, 5.0 }, lineramp_09{ -982695468, 1.0 },
        lineramp_10{ -994202035, 11.0 }, lineramp_11{ 182522315, 6.0 }, lineramp_12{ -281953904, 16.0 },
        lineramp_13{ -1365092591, 7.0 }, lineramp_14{ 2124040911, 16.0 }, lineramp_15{ 194028882, 4.0 },
        lineramp_16{ 1753150355, 12.0 }, lineramp_17{ -1841075377, 0.0 }, lineramp_18{ -240914356, 5.0 },
        lineramp_19{ -2129886837, 3.0 }, lineramp_20{ -1035241583, 3.0 }, lineramp_21{ -570765364, 3.0 },
        lineramp_22{ 141482767, 3.0 }, lineramp_23{ 523879890, 7.0 }, lineramp_24{ 564919438, 2.0 },
        lineramp_25{ 988356109, 3.0 }, lineramp_26{ 512373323, 3.3 }, lineramp_27{ -1747489714, 3.0 },
        lineramp_28{ -188368241, 3.0 }, lineramp_29{ 1700604240, 3.0 }, lineramp_30{ 1370753232, 5.0 },
        lineramp_31{ 2071494796, 12.0 }, lineramp_32{ 894770446, 12.0 }, lineramp_33{ -1800035829, 4.0 },
        lineramp_34{ -664351027, 12.0 }, lineramp_35{ 1318207117, 3.0 }, lineramp_36{ 935809994, 5.0 },
        lineramp_37{ -623311479, 4.0 }, lineramp_38{ -2118380270, 5.0 }, lineramp_39{ 1741643788, 2.0 },
        lineramp_40{ -1417638706, 2.0 }, lineramp_41{ 129976200, 4.0 }, lineramp_42{ 1689097673, 3.0 },
        lineramp_43{ -1046748150, 2.0 };

    // ---- curve segment envelopes: clock id of the end notice ----
    CurveRamp curveramp_01{ 478825112 }, curveramp_02{ 1273152339 }, curveramp_03{ 1284658906 },
        curveramp_04{ -1080296361 }, curveramp_05{ 96427989 }, curveramp_06{ 861222235 }, curveramp_07{ 2037946585 },
        curveramp_08{ -1451186917 }, curveramp_09{ 1655549462 }, curveramp_10{ -1462693484 }, curveramp_11{ 107934556 },
        curveramp_12{ -274462567 }, curveramp_13{ -697899238 }, curveramp_14{ 1667056029 };
    // The shapes of the curves that they met lately.
    CurveShapeMemo curveShapes;

    // ---- restart triggers of the curve envelopes ----
    CurveTrigger trigger_curveramp_01, trigger_curveramp_03, trigger_curveramp_06, trigger_curveramp_07,
        trigger_curveramp_08, trigger_curveramp_11, trigger_curveramp_12_14;

    // ---- event-to-signal holders: starting value of the member that feeds each ----
    EventSignal eventsig_01{ 0.0 }, eventsig_02{ 0.0 }, eventsig_03{ 0.0 }, eventsig_04{ 17.0 }, eventsig_05{ 2.0 },
        eventsig_06{ 0.0 }, eventsig_07{ 1.0 }, eventsig_08{ 4.0 }, eventsig_09{ 2.5 }, eventsig_10{ 6.0 },
        eventsig_11{ 1.0 }, eventsig_12{ 122.0 }, eventsig_13{ 0.0 }, eventsig_14{ 0.0 }, eventsig_15{ 1.0 },
        eventsig_16{ 1.0 }, eventsig_17{ 0.0 }, eventsig_18{ 17.0 }, eventsig_19{ 2.0 }, eventsig_20{ 0.0 },
        eventsig_21{ 0.0 }, eventsig_22{ 0.0 }, eventsig_23{ 0.0 }, eventsig_24{ 0.0 }, eventsig_25{ 0.0 },
        eventsig_26{ 0.0 }, eventsig_27{ 0.0 }, eventsig_28{ 0.0 }, eventsig_29{ 0.0 }, eventsig_30{ 0.0 },
        eventsig_31{ 0.0 }, eventsig_32{ 0.0 }, eventsig_33{ 0.0 };

    // ---- one-pole filters: fixed cutoff in Hz, 0 where the cutoff is a signal ----
    OnePole onepole_01, onepole_02, onepole_03, onepole_04, onepole_05, onepole_06, onepole_07, onepole_08{ 250.0 },
        onepole_09{ 200.0 }, onepole_10, onepole_11, onepole_12, onepole_13, onepole_14, onepole_15, onepole_16,
        onepole_17, onepole_18{ 441.0 }, onepole_19, onepole_20, onepole_21, onepole_22, onepole_23, onepole_24,
        onepole_25, onepole_26, onepole_27{ 760.0 }, onepole_28{ 531.0 }, onepole_29{ 421.0 }, onepole_30{ 541.0 },
        onepole_31{ 386.0 }, onepole_32{ 500.0 }, onepole_33{ 270.0 };

    Smoother smoother_01, smoother_02, smoother_03, smoother_04, smoother_05, smoother_06, smoother_07, smoother_08;

    Resonator resonator_01, resonator_02;

    // ---- delay lines: data reference index, crossfade time in ms ----
    DelayLine delaytilde_01{ 1, 1.0 }, delaytilde_02{ 2, 1.0 }, delaytilde_03{ 3, 0.3 }, delaytilde_04{ 4, 50.0 },
        delaytilde_05{ 5, 1.0 }, delaytilde_06{ 6, 0.4 }, delaytilde_07{ 7, 50.0 }, delaytilde_08{ 8, 0.77 };

    SineOsc sineosc_01, sineosc_02;
    Phasor phasor_01, phasor_02, phasor_03, phasor_04;
    Mtof mtof_01, mtof_02, mtof_03;
    Limiter limiter_01, limiter_02;
    // ---- output high-passes of channel 2 and channel 1, before their saturation ----
    // The corner in Hz, at the foot of hearing: -1 dB at 30 Hz, -0.3 dB at 40 Hz. The feedback
    // network drifts and swells below 10 Hz with some settings, strongly enough that a 10 Hz
    // corner left up to half of a note's power there.
    static constexpr double outputHighPassHz = 20.0;
    HighPass highpass_01{ outputHighPassHz }, highpass_02{ outputHighPassHz };
    SignalBufferObject sigbuffer_01, sigbuffer_02, sigbuffer_03, sigbuffer_04, sigbuffer_05, sigbuffer_06, sigbuffer_07;

    // ---- signal number displays: id, clock index of the notice ----
    NumberDisplay numbertilde_obj_24{ "number~_obj-24", -2112425490 },
        numbertilde_obj_25{ "number~_obj-25", 1480712303 }, numbertilde_obj_136{ "number~_obj-136", -708766484 },
        numbertilde_obj_167{ "number~_obj-167", -6936981 }, numbertilde_obj_285{ "number~_obj-285", 694892522 },
        numbertilde_obj_371{ "number~_obj-371", 1396722025 }, numbertilde_obj_384{ "number~_obj-384", 2098551528 },
        numbertilde_obj_388{ "number~_obj-388", -1494586265 }, numbertilde_obj_1089{ "number~_obj-1089", -1410595987 };

    // ---- scope monitors: id, samples per row entry ----
    Scope scopetilde_obj_37{ "scope~_obj-37", 256 }, scopetilde_obj_94{ "scope~_obj-94", 256 },
        scopetilde_obj_105{ "scope~_obj-105", 256 }, scopetilde_obj_133{ "scope~_obj-133", 256 },
        scopetilde_obj_173{ "scope~_obj-173", 256 }, scopetilde_obj_244{ "scope~_obj-244", 291 },
        scopetilde_obj_255{ "scope~_obj-255", 256 }, scopetilde_obj_256{ "scope~_obj-256", 256 },
        scopetilde_obj_287{ "scope~_obj-287", 256 }, scopetilde_obj_310{ "scope~_obj-310", 256 },
        scopetilde_obj_311{ "scope~_obj-311", 256 }, scopetilde_obj_312{ "scope~_obj-312", 256 },
        scopetilde_obj_313{ "scope~_obj-313", 256 }, scopetilde_obj_375{ "scope~_obj-375", 619 },
        scopetilde_obj_734{ "scope~_obj-734", 291 }, scopetilde_obj_777{ "scope~_obj-777", 291 },
        scopetilde_obj_832{ "scope~_obj-832", 256 }, scopetilde_obj_1040{ "scope~_obj-1040", 256 },
        scopetilde_obj_1090{ "scope~_obj-1090", 256 }, scopetilde_obj_1205{ "scope~_obj-1205", 256 },
        scopetilde_obj_1325{ "scope~_obj-1325", 256 }, scopetilde_obj_1926{ "scope~_obj-1926", 256 };

    // ---- snapshots to outports: clock index, outport ----
    Snapshot snapshot_01{ -368915887, "hfRms" }, snapshot_02{ 770648402, "lfRms" },
        snapshot_03{ -1508480176, "feedbackA" }, snapshot_04{ 1646922831, "feedbackB" };

    // ---- reporting objects ----
    NumberBox number_obj_129{ "number_obj-129" }, number_obj_168{ "number_obj-168" },
        number_obj_257{ "number_obj-257" }, number_obj_273{ "number_obj-273" }, number_obj_342{ "number_obj-342" },
        number_obj_343{ "number_obj-343" }, number_obj_345{ "number_obj-345" }, number_obj_347{ "number_obj-347" },
        number_obj_348{ "number_obj-348" }, number_obj_349{ "number_obj-349" }, number_obj_407{ "number_obj-407" },
        number_obj_408{ "number_obj-408" }, number_obj_409{ "number_obj-409" }, number_obj_410{ "number_obj-410" };

    MessageBox message_obj_1557{ "message_obj-1557", messageObj1557Initial.data(), messageObj1557Initial.size() };
    MessageBox message_obj_1440{ "message_obj-1440", messageObj1440Initial.data(), messageObj1440Initial.size() };

    // ---- sample buffers (maxBlockSize doubles each once prepared) ----
    static constexpr size_t numSignalBuffers = 194;
    // Those and the phasors' reset buffers, the holders', the event signals' and the four below.
    static constexpr size_t numSampleBuffers = numSignalBuffers + 4 + 7 + 33 + 4;
    std::array<double*, numSignalBuffers> signalBuffers{};
    double* zeroInputBuffer = nullptr;
    double* scratchOutputBuffer = nullptr;
    bool signalsAllocated = false;
    // Whether the last prepare set up every object: a scope or delay line that the platform had
    // no memory for keeps the patch silent until a later prepare sets it up.
    bool objectsSetUp = false;

    // ---- transport ----
    double heldTempo = 120.0;
    double* tempoBuffer = nullptr;
    bool tempoChanged = false;
    double heldState = 0.0;
    double* stateBuffer = nullptr;
    bool stateChanged = false;
    listbase<double> beatPoints;      // pairs (beat time, time in ms), oldest first
    listbase<double> signaturePoints; // triples (numerator, denominator, time in ms)
    bool transportInitialised = false;

    // ---- subpatchers, owned, in this order ----
    Subpatcher_09* p_obj_1475 = nullptr;
    Subpatcher_10* patcher_obj_163 = nullptr;
    Subpatcher_11* patcher_obj_511 = nullptr;
    Subpatcher_12* patcher_obj_521 = nullptr;

    // ---- data references, then the start-up order lists (destroyed first) ----
    std::array<DataRef, veltroNumDataRefs> dataRefs;
    listbase<uint64_t> startupParameterIndices;
    listbase<uint64_t> startupOrderKeys;

private:
    TimeMs engineTime();
    // The parameter stages, the MIDI path, the trigger units and the note-on packs.
    void assignCoreControlDefaults();
    // Clamp, store, report, mark: the part every parameter setter shares. Returns the value.
    double storeParameter (VeltroParameter index, double v);
    // The setter of parameter index 0 to 4; false for any other index.
    bool applyParameterSetter (ParamIndex index, double value);
    void runCurveTrigger (CurveTrigger& trigger, SegmentSetter setter);
    void runListPack (CurveTrigger& trigger, double value, size_t inputCount);
    void runEnvelopePack (EnvelopePack& pack, SegmentSetter setter);
    void reportBang (TagHash id);
    void writePhaseReset (Phasor& phasor, double value);
    void rebuildViews (int64_t dataRefIndex);
    void buildAllViews();
    // Visits all 172 sample buffers: signal buffers, per-object buffers, transport, zero, scratch.
    template <typename Function>
    void forEachSampleBuffer (Function&& function);
    // A delay line's set-up for the current rate, then the engine's data-reference notice.
    void setUpDelayLine (DelayLine& line, const SizeRequest& request);
    void renderBlock (Sample* channel1, Sample* channel2, uint64_t n);

public:
    // The signal steps, their per-object set-ups and the per-instance entry points of the
    // signal objects, generated from tools/steps/steps.txt. Kept last in the class: the
    // formatter cannot see into the included declarations.
#include "patch/steps/VeltroPatchSteps.generated.inc"
};

// Creates a patch with new; the caller owns it.
PatcherInterface* createPatcher();

using PatcherFactoryFunction = PatcherInterface* (*) ();

// Makes `platform` the runtime's platform object and returns createPatcher.
PatcherFactoryFunction getPatcherFactory (PlatformInterface* platform);

} // namespace Runtime
