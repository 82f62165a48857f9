// Initialisation and start-up, member starting values, and the data references with the
// views built on them. Runs on the installing thread, except processDataRefUpdate (audio).

#include "patch/VeltroPatch.h"

#include "patch/VeltroPatchMembers.h"
#include "patch/signal/PortableMath.h"
#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

#include <cmath>

namespace Runtime
{

namespace M = VeltroPatchMembers;

namespace
{
// The list-scale stages of the MIDI paths: inLow, inHigh, outLow, outHigh, power.
struct MidiStageDefault
{
    // A pointer to member rather than an address, so one constant table serves any patch object;
    // assignCoreControlDefaults binds it to its own patch with this->*.
    ListScale VeltroPatch::*member;
    StageParameters parameters;
};

// A row may run downward: stageN takes inputs 20 to 88 to outputs 1.0 down to 0.55. Each row names
// its stage directly, so the rows can stand in any order as long as no stage appears twice with
// different values.
const MidiStageDefault midiStageDefaults[] = {
    { &VeltroPatch::stageV1, { 1.0, 127.0, 0.2, 1.3, 1.0 } },
    { &VeltroPatch::stageV2, { 1.0, 127.0, 0.4, 1.0, 1.0 } },
    { &VeltroPatch::stageV3, { 1.0, 127.0, 0.75, 1.0, 1.0 } },
    { &VeltroPatch::stageV4, { 1.0, 127.0, 0.0, 0.0, 1.0 } },
    { &VeltroPatch::stageN, { 20.0, 88.0, 1.0, 0.55, 1.0 } },
    { &VeltroPatch::stageB, { -1.0, 1.0, 1.5, 0.5, 1.0 } },
    { &VeltroPatch::stageMW1, { 0.0, 127.0, 0.1, 1.2, 2.0 } },
    { &VeltroPatch::stageMW2, { 0.0, 127.0, 1.2, 0.3, 1.0 } },
    { &VeltroPatch::stageMW3, { 0.0, 127.0, 0.7, 1.2, 1.0 } },
    { &VeltroPatch::stageMW4, { 0.0, 127.0, 0.778, 1.1, 1.0 } },
};
} // namespace

// The order of the steps is binding. The data references must exist before views look at them, and
// the subpatchers before initializeObjects and allocateDataRefs use them. The views must be built
// before allocateDataRefs asks them for sizes. The delay lines state their buffer sizes in
// initializeObjects, so allocation can only follow it. startup comes last because it schedules
// clocks and queues parameter values for a patch that is already set up.
void VeltroPatch::initialize()
{
    noteControlInput();
    for (size_t i = 0; i < veltroNumDataRefs; ++i)
    {
        // The local lives for one pass only. What makeDataRef returns is moved into the array at
        // once, so no pointer to it is kept here after made goes out of scope.
        DataRef made;
        dataRefs[i] = std::move (*makeDataRef (&made, veltroDataRefNames[i]));
    }
    assignDefaults();
    createSubpatchers();
    buildAllViews();
    initializeObjects();
    allocateDataRefs();
    startup();
}

// Gives the patch's members their starting values before any object set-up reads them;
// allocateDataRefs, for example, passes the sampleRate set here on to the table views. Later
// assignments win over earlier ones, so a new default for a member that is set twice belongs in
// the later place.
void VeltroPatch::assignDefaults()
{
    // The core's control members first, so that a group's start-up values for members the core
    // declares (pack inputs, note-on values, stage parameters) are the ones that stay.
    assignCoreControlDefaults();
    assignGroupDefaults();
    // Each parameter takes its start from the veltroParameters table, so the table is the one
    // place to change an initial value.
    for (size_t i = 0; i < veltroNumParameters; ++i)
        parameterState[i] = { veltroParameters[i].initialValue, 0.0 };

    currentTime = 0.0;
    sampleOffset = 0;
    sampleCounter = 0;
    blockSize = 0;
    maxBlockSize = 0;
    // A pair with inverseSampleRate on the next line, which is written out as a number and not
    // computed from this one. Change both together.
    sampleRate = 44100.0;
    inverseSampleRate = 2.267573696e-05; // 1 / 44100 to ten digits
    signalsAllocated = false;
    objectsSetUp = false;

    // The starting tempo and state are held with their changed flags false, so they do not count
    // as changes that have just come in.
    heldTempo = 120.0;
    tempoChanged = false;
    heldState = 0.0;
    stateChanged = false;
    beatPoints = makeZeroList2();
    signaturePoints = makeList3i (4, 4, 0);
    transportInitialised = false;

    scalar_01 = scalar_02 = scalar_03 = scalar_04 = scalar_05 = scalar_06 = scalar_07 = scalar_08 = 0.0;
    scalar_09 = scalar_10 = scalar_11 = scalar_12 = scalar_13 = scalar_14 = scalar_15 = scalar_16 = 0.0;
    scalar_17 = 8.0;
    scalar_18 = 8.0;
    scalar_19 = 0.0;
    scalar_20 = 0.125;
    scalar_21 = 0.0;
    scalar_22 = 2.0;
    scalar_23 = 0.0;
    scalar_24 = 0.0;
    scalar_25 = 1.0;
    scalar_26 = 1.0;

    // Each family is reached through its list in VeltroPatchMembers. An instance missing from its
    // list is silently passed over by these loops, so a new object has to be added there as well
    // as to the class.
    for (auto m : M::lineRamps)
        (this->*m).assignDefaults();
    for (auto m : M::curveRamps)
        (this->*m).assignDefaults();
    for (auto m : M::eventSignals)
        (this->*m).assignDefaults();
    for (auto m : M::onePoles)
        (this->*m).assignDefaults();
    for (auto m : M::smoothers)
        (this->*m).assignDefaults();
    for (auto m : M::resonators)
        (this->*m).assignDefaults();
    for (auto m : M::delayLines)
        (this->*m).assignDefaults();
    for (auto m : M::sineOscillators)
        (this->*m).assignDefaults();
    for (auto m : M::phasors)
        (this->*m).assignDefaults();
    for (auto m : M::mtofs)
    {
        Mtof& converter = this->*m;
        converter.assignDefaults();
        // Set after the converter's own assignDefaults so that this list is the one that stays.
        // initializeObjects later gives each converter its scale through its scale_set method.
        converter.mapList = makeList6 (0, 0, nullptr, 60, 69, 440);
    }
    for (auto m : M::limiters)
        (this->*m).assignDefaults();
    for (auto m : M::highPasses)
        (this->*m).assignDefaults();
    for (auto m : M::numberDisplays)
        (this->*m).assignDefaults();
    for (auto m : M::scopesInSetUpOrder)
        (this->*m).assignDefaults();
    for (auto m : M::snapshots)
        (this->*m).assignDefaults();
    for (auto m : M::numberBoxes)
        (this->*m).assignDefaults();
}

void VeltroPatch::assignCoreControlDefaults()
{
    // Parameter setter stages.
    fluidProductFactor = 0.01;
    stressProductFactor = 0.028;
    bleedProductFactor = 0.014;
    spikeLevel = 0.0;
    bendRange = 12.0;

    // MIDI input path.
    midiStatus = -1;
    // Real MIDI bytes reach the patch as values from 0 to 255, so -1 cannot be mistaken for one
    // and stands for nothing received yet.
    midiPendingByte = -1;
    lastNoteNumber = 0.0;
    bendOffset = 0.0;
    // 127 is the largest seven-bit MIDI data value, so dividing by it keeps a data byte within 0
    // to 1; 64, for instance, gives about 0.504.
    velocityDivisor = 127.0;
    noteDivisor = 127.0;
    modWheelDivisor = 127.0;
    gateControllerNumber = 120.0;
    // Must come before the first message: processNumberMessage takes a working list from here and
    // counts on its storage being there already.
    scratchLists.reserve();
    // The MIDI and control paths' working lists: their storage now, not at the first note,
    // controller or bend on the audio thread.
    oneItemScratch.reserve (ScratchLists::reservedItems, false);
    controllerScratch.reserve (ScratchLists::reservedItems, false);
    // Emptied before the two pushes, so the list holds exactly 0.0 and 5.0 even if this method
    // runs again.
    gateList.length = 0;
    gateList.push (0.0);
    gateList.push (5.0);
    modWheelControllerNumber = 1.0;
    modWheelRoutedValue = 0.0;
    // These two bounds equal the input range of stageN in midiStageDefaults, 20 to 88. Move one
    // pair and the other has to follow, or clipped notes no longer span the whole stage.
    noteClipLow = 20.0;
    noteClipHigh = 88.0;
    keyboardMultiply = { 0.0, 0.0 };
    loadmess_obj_396_value = 64.0;
    for (const auto& stage : midiStageDefaults)
        (this->*stage.member).setParameters (stage.parameters);

    // Trigger units, note-on packs and phase resets.
    for (auto m : M::curveTriggers)
        (this->*m).assignDefaults();
    // The twelve-input pack of curve ramps 12 and 14.
    trigger_curveramp_12_14.packInputs = { 1.0, 2.0, 1.0, 1.1, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
    // Assigning a new pack also wipes anything an earlier use left behind. These six ramps, 2, 4,
    // 5, 9, 10 and 13, are the ones without a trigger unit in M::curveTriggers, so the two loops
    // together cover all fourteen curve ramps.
    for (EnvelopePack* pack : { &curveramp_02_pack, &curveramp_04_pack, &curveramp_05_pack, &curveramp_09_pack,
                                &curveramp_10_pack, &curveramp_13_pack })
        *pack = EnvelopePack();
    phaseReset_phasor_01 = phaseReset_phasor_02 = phaseReset_phasor_03 = phaseReset_phasor_04 = 0.0;
}

// The message handlers and processDataRefUpdate test these pointers for null, but
// initializeObjects and allocateDataRefs use the last three without a test. This method therefore
// has to run before either of them.
void VeltroPatch::createSubpatchers()
{
    // Linked to this patch's engine, with this patch as parent, then initialised; the offset
    // comes last because it is counted from the subpatchers' parameters.
    auto link = [this] (SubpatcherBase& subpatcher)
    {
        subpatcher.engine = getEngine();
        subpatcher.patcherEventTarget = this;
        subpatcher.initialize();
        subpatcher.parameterOffset = int64_t (parameterOffsetOf (&subpatcher));
    };
    // Unlike the three that follow, this one has no part in the crossfade set-up or in
    // allocateDataRefs. It is the receiver of the patch's allParams messages.
    p_obj_1475 = new Subpatcher_09();
    link (*p_obj_1475);
    patcher_obj_163 = new Subpatcher_10();
    link (*patcher_obj_163);
    patcher_obj_511 = new Subpatcher_11();
    link (*patcher_obj_511);
    patcher_obj_521 = new Subpatcher_12();
    link (*patcher_obj_521);
}

// A view that already looks at the reference is made new in place (the audio thread rebuilds
// views after a data reference update); only the first view of each is created.
void VeltroPatch::rebuildViews (int64_t dataRefIndex)
{
    if (dataRefIndex < 0 || dataRefIndex >= int64_t (dataRefs.size()))
        return; // a reference that the patch does not have
    DataRef& reference = dataRefs[size_t (dataRefIndex)];
    auto renew = [&reference] (Float64BufferRef& view)
    {
        // The null test has to come first, since an unset view has no ref to read. The match is by
        // address, so it relies on the elements of dataRefs staying where they are in memory once
        // views exist.
        if (view && view->ref == &reference)
            view->reattach();
        else
            view = new Float64Buffer (reference);
    };
    // The reference numbers are fixed: 0 is the cosine table shared by both oscillators, 1 to 8
    // belong to the delay lines, and 9 is the note table shared by the three converters.
    // allocateDataRefs uses the same numbers, so the two must change together.
    if (dataRefIndex == 0)
    {
        renew (sineosc_01.view);
        renew (sineosc_02.view);
    }
    else if (dataRefIndex >= 1 && dataRefIndex <= 8)
    {
        // Reference 0 is taken by the table, hence the shift by one: reference 3 renews
        // delayLines[2], which is delaytilde_03.
        renew ((this->*M::delayLines[size_t (dataRefIndex - 1)]).view);
    }
    else if (dataRefIndex == 9)
    {
        renew (mtof_01.view);
        renew (mtof_02.view);
        renew (mtof_03.view);
    }
}

void VeltroPatch::buildAllViews()
{
    for (size_t i = 0; i < veltroNumDataRefs; ++i)
    {
        // Each reference learns its own position, the same number that allocateDataRefs later
        // reports to the engine.
        dataRefs[i].index = int64_t (i);
        rebuildViews (int64_t (i));
    }
}

// Brings the objects from plain default values to their working start: holders take their feed
// values, delay lines ask for storage, displays and boxes are set up. The displays send their
// "setup" messages in the order written here, so moving a line changes what the engine receives
// first.
void VeltroPatch::initializeObjects()
{
    EngineInterface* engineInterface = getEngine();
    // The holder starts from the value of the control member that feeds it.
    auto hold = [] (EventSignal& holder) { holder.holdValue = holder.feedStartValue; };
    auto setUpBox = [this, engineInterface] (NumberBox& box) { box.setUp (engineInterface, currentTime); };
    auto setUpDisplay = [this, engineInterface] (NumberDisplay& display)
    {
        // This is the stored form of the mode, not the message form: processNumberMessage turns an
        // incoming "mode" of 1 into 0 and of 2 into 1, so a display starts as if it had been sent
        // 2.
        display.mode = 1;
        if (engineInterface != nullptr)
            engineInterface->sendNumberMessage (tagHash ("setup"), display.idHash, 1.0, currentTime);
    };
    // The last value kept for an outport is what its snapshot holds now.
    auto lastValue = [] (Snapshot& snapshot) { snapshot.lastDelivered = snapshot.output; };

    setUpBox (number_obj_343);
    setUpBox (number_obj_342);
    hold (eventsig_01);
    hold (eventsig_02);
    hold (eventsig_03);
    // Only asks for a size. The storage is made later in allocateDataRefs, which skips the
    // clearing and the notice for any line whose requested size is still zero.
    delaytilde_01.requestBuffer (delaytilde_01_dspsetup());
    lastValue (snapshot_01);
    setUpDisplay (numbertilde_obj_388);
    delaytilde_02.requestBuffer (delaytilde_02_dspsetup());
    hold (eventsig_04);
    hold (eventsig_05);
    hold (eventsig_06);
    lastValue (snapshot_02);
    hold (eventsig_07);
    setUpDisplay (numbertilde_obj_25);
    delaytilde_03.requestBuffer (delaytilde_03_dspsetup());
    hold (eventsig_08);
    lastValue (snapshot_03);
    hold (eventsig_09);
    hold (eventsig_10);
    hold (eventsig_11);
    setUpDisplay (numbertilde_obj_24);
    setUpDisplay (numbertilde_obj_384);
    delaytilde_04.requestBuffer (delaytilde_04_dspsetup());
    hold (eventsig_12);
    lastValue (snapshot_04);
    hold (eventsig_13);
    hold (eventsig_14);
    setUpDisplay (numbertilde_obj_371);
    delaytilde_05.requestBuffer (delaytilde_05_dspsetup());
    hold (eventsig_15);
    hold (eventsig_16);
    setUpDisplay (numbertilde_obj_136);
    hold (eventsig_17);
    hold (eventsig_18);
    delaytilde_06.requestBuffer (delaytilde_06_dspsetup());
    delaytilde_07.requestBuffer (delaytilde_07_dspsetup());
    setUpDisplay (numbertilde_obj_167);
    hold (eventsig_19);
    setUpDisplay (numbertilde_obj_285);
    hold (eventsig_20);
    delaytilde_08.requestBuffer (delaytilde_08_dspsetup());
    for (size_t i = 20; i < 30; ++i) // eventsig_21 to eventsig_30
        hold (this->*M::eventSignals[i]);
    message_obj_1557_init();
    hold (eventsig_31);
    setUpBox (number_obj_273);
    hold (eventsig_32);
    mtof_01_scale_set (makeDefaultScaleList());
    setUpBox (number_obj_407);
    setUpBox (number_obj_408);
    hold (eventsig_33);
    setUpBox (number_obj_409);
    mtof_02_scale_set (makeDefaultScaleList());
    setUpBox (number_obj_168);
    mtof_03_scale_set (makeDefaultScaleList());
    setUpDisplay (numbertilde_obj_1089);
    for (NumberBox* box : { &number_obj_257, &number_obj_347, &number_obj_349, &number_obj_345, &number_obj_348,
                            &number_obj_410, &number_obj_129 })
        setUpBox (*box);
    message_obj_1440_init();

    // Each audio subpatcher's holder starts at its crossfade target.
    for (AudioSubpatcher* subpatcher :
         std::initializer_list<AudioSubpatcher*>{ patcher_obj_163, patcher_obj_511, patcher_obj_521 })
        subpatcher->crossfadeHolder.holdValue = subpatcher->crossfadeTarget;
}

// Works in two passes over the shared tables: first every user states the size it needs, then
// storage is made. Contents are written only when a reference is marked fresh, so storage that was
// already there keeps its data. The engine is notified whenever a size was requested, fresh or
// not, and after the contents are complete.
void VeltroPatch::allocateDataRefs()
{
    EngineInterface* engineInterface = getEngine();
    auto notify = [engineInterface] (int64_t index)
    {
        if (engineInterface != nullptr)
            engineInterface->notifyDataRefUpdated (index);
    };

    patcher_obj_163->allocateDataRefs();
    patcher_obj_511->allocateDataRefs();
    patcher_obj_521->allocateDataRefs();

    for (SineOsc* oscillator : { &sineosc_01, &sineosc_02 })
    {
        // Both oscillators look at reference 0 and ask for the same 131072 items, which is 2 to
        // the power 17. At eight bytes an item the table takes 1 MiB.
        oscillator->view->requestSize (131072, 1);
        oscillator->view->setSampleRate (sampleRate);
    }
    for (Mtof* converter : { &mtof_01, &mtof_02, &mtof_03 })
    {
        // 524288 is 2 to the power 19. Spread over the 512 semitones of the note table, that gives
        // about 1024 items for each semitone.
        converter->view->requestSize (524288, 1);
        converter->view->setSampleRate (sampleRate);
    }
    // allocateIfNeeded returns the view to use from now on, so its result has to be stored back;
    // going on with the old pointer could miss the new storage.
    for (SineOsc* oscillator : { &sineosc_01, &sineosc_02 })
        oscillator->view = oscillator->view->allocateIfNeeded();

    DataRef& sineTable = dataRefs[0];
    if (sineTable.requestedSizeInBytes != 0)
    {
        if (sineTable.fresh)
        {
            Float64BufferRef table (new Float64Buffer (sineTable));
            const uint64_t n = table->size;
            // One full cosine period. Dividing by n and not n - 1 leaves out the closing point,
            // which would equal item 0, so the table repeats without a doubled value. With 131072
            // items, item 0 is 1, item 32768 is about 0 and item 65536 is -1.
            for (uint64_t i = 0; i < n; ++i)
                table->frameData[i] = PortableMath::cos (double (i) * 3.141592653589793 * 2.0 / double (n));
        }
        notify (0);
    }

    for (size_t line = 0; line < M::delayLines.size(); ++line)
    {
        DelayLine& delay = this->*M::delayLines[line];
        delay.view = delay.view->allocateIfNeeded();
        DataRef& buffer = dataRefs[line + 1];
        if (buffer.requestedSizeInBytes != 0)
        {
            // New storage has no defined contents, and all-zero bytes read as 0.0, so a new delay
            // line starts silent. Storage that is not fresh keeps what the line has recorded.
            if (buffer.fresh && buffer.data != nullptr)
                platformInterface->memset (buffer.data, 0, buffer.sizeInBytes);
            notify (int64_t (line + 1));
        }
    }

    for (Mtof* converter : { &mtof_01, &mtof_02, &mtof_03 })
        converter->view = converter->view->allocateIfNeeded();

    DataRef& noteTable = dataRefs[9];
    if (noteTable.requestedSizeInBytes != 0)
    {
        if (noteTable.fresh)
        {
            Float64BufferRef table (new Float64Buffer (noteTable));
            // Dividing by n - 1 puts the last item exactly on note 256, and needs n to be at least
            // 2. The stored values are ratios to note 69, not frequencies: note 69 gives 1, note
            // 81 gives about 2, and the last item about 49100.
            const uint64_t n = table->size;
            // Notes -256 to 256 spread evenly over n items; 0.057762265 is ln 2 / 12 to nine digits.
            for (uint64_t i = 0; i < n; ++i)
                table->frameData[i] =
                    VectorMath::exp ((512.0 / double (n - 1) * double (i) - 256.0 - 69.0) * 0.057762265);
        }
        notify (9);
    }
}

// Renews the patch's own views first, then passes the same index to each subpatcher that exists.
// An index that rebuildViews rejects is still passed on, so each subpatcher decides for itself
// what to do with it.
void VeltroPatch::processDataRefUpdate (int64_t dataRefIndex, TimeMs time)
{
    updateTime (time);
    noteControlInput();
    rebuildViews (dataRefIndex);
    const std::array<PatcherInterface*, 4> subpatchers = { p_obj_1475, patcher_obj_163, patcher_obj_511,
                                                           patcher_obj_521 };
    for (PatcherInterface* subpatcher : subpatchers)
        if (subpatcher != nullptr)
            subpatcher->processDataRefUpdate (dataRefIndex, time);
}

void VeltroPatch::startup()
{
    EngineInterface* engineInterface = getEngine();
    updateTime (engineTime());
    // The clocks are due at the current time, with no delay added. updateTime has to run first, or
    // they would be scheduled against the 0.0 left by assignDefaults.
    if (engineInterface != nullptr)
        for (ClockIndex clock : veltroStartupClocks)
            engineInterface->scheduleClockEvent (this, clock, currentTime + 0.0);

    // Builds two lists in step: item i of one is the parameter, item i of the other its sort key.
    // Both are appended to and not cleared here, so they are expected to be empty on entry. Every
    // key is 0, so the final order is whatever the sort leaves among equal keys.
    for (uint64_t i = 0; i < veltroNumParameters; ++i)
    {
        pushIndexItem (startupParameterIndices, i);
        pushIndexItem (startupOrderKeys, 0);
    }
    // The last argument is the position of the final item, not a count. The length is made signed
    // before 1 is taken off, so an empty list gives -1 and not a huge unsigned number.
    listQuickSort (startupOrderKeys, startupParameterIndices, 0, int64_t (startupOrderKeys.length) - 1);

    for (uint64_t i = 0; i < startupOrderKeys.length; ++i)
    {
        const ParamIndex index = startupParameterIndices[i];
        const double value = getParameterValue (index);
        // The values are handed to the engine's queue instead of being set on the patch here.
        // Without an engine, nothing is sent.
        if (engineInterface != nullptr)
            engineInterface->queueParameterChange (index, value, 0.0);
    }
}

} // namespace Runtime
