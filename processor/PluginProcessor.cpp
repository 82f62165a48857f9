#include "processor/PluginProcessor.h"

#include "processor/FloatParameter.h"
#include "processor/HostParameters.h"
#include "processor/StateIdentifiers.h"

#include <BinaryData.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : AudioPluginAudioProcessor (makeVeltroPatch)
{
}

namespace
{
// The macro value that this thread is telling the listeners of (announceMacros,
// reportMacrosFromAudioThread): parameterValueChanged then hears our own telling, not a change
// made by someone else (a host that answers with another value, or sets another macro, is
// heard as usual). Per thread, as the audio thread and the message thread may each tell at the
// same time.
struct MacroTelling
{
    const AudioPluginAudioProcessor* processor = nullptr;
    size_t index = 0;
    float value = 0.0f;

    bool operator== (const MacroTelling& other) const
    {
        return processor == other.processor && index == other.index && value == other.value;
    }
};

thread_local MacroTelling macroBeingTold;

juce::uint32 bitsOf (float value)
{
    juce::uint32 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

class TellingOwnMacro
{
public:
    explicit TellingOwnMacro (const MacroTelling& telling)
        : previous (macroBeingTold)
    {
        macroBeingTold = telling;
    }
    ~TellingOwnMacro() { macroBeingTold = previous; }
    TellingOwnMacro (const TellingOwnMacro&) = delete;
    TellingOwnMacro& operator= (const TellingOwnMacro&) = delete;

private:
    MacroTelling previous;
};
} // namespace

// The parameter tree gets no undo manager: JUCE's tree would record every host automation and
// every note-on macro write-back into the undo history, and the next such write would drop the
// redo steps. The user's own gestures are recorded as actions of ours instead (randomize).
AudioPluginAudioProcessor::AudioPluginAudioProcessor (PatchFactory makePatch)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , patchFactory (std::move (makePatch))
    , apvts (*this, nullptr, stateIdentifiers::ZIVEK_VELTRO, createParameterLayout (*this))
{
    matterX = apvts.getParameter (stateIdentifiers::MatterX.toString());
    matterY = apvts.getParameter (stateIdentifiers::MatterY.toString());
    instability = apvts.getParameter (stateIdentifiers::Instability.toString());
    randomParameter = apvts.getParameter (stateIdentifiers::Random.toString());
    bleedParameter = apvts.getParameter (stateIdentifiers::Bleed.toString());
    stressParameter = apvts.getParameter (stateIdentifiers::Stress.toString());
    fluidParameter = apvts.getParameter (stateIdentifiers::Fluid.toString());
    spikeParameter = apvts.getParameter (stateIdentifiers::Spike.toString());
    jassert (matterX != nullptr && matterY != nullptr && instability != nullptr && randomParameter != nullptr);
    jassert (static_cast<size_t> (getParameters().size()) <= maxParameters);
    for (auto* pad : { matterX, matterY })
        static_cast<HostParameter<juce::AudioParameterFloat>*> (pad)->setEchoGate (this);
    static_cast<HostParameter<juce::AudioParameterInt>*> (instability)->setEchoGate (this);
    for (size_t i = 0; i < macroStateValues.size(); ++i)
        if (auto* macro = macroParameter (i))
            macroStateValues[i] = apvts.getRawParameterValue (macro->getParameterID());

    loadMappingPresets (mappingPresets);
    pendingMidiEvents.reserve (256);

    jassert (getListLength (stateIdentifiers::allParams) == numMappedValues);
    for (auto* vector : { &outputValues, &nnOutput, &jitter, &biasedValues })
        for (auto& value : *vector)
            value.store (0.0f);
    {
        // No network until setModelIndex below: a mapping before it is all zeros.
        const std::lock_guard<std::mutex> guard (mappingWriteLock);
        publishMappingLocked (std::make_unique<MappingData>());
    }

    coreObject = std::make_unique<Runtime::CoreObject> (this);
    if (patchFactory != nullptr)
        if (auto patch = patchFactory())
            coreObject->setPatcher (std::move (patch));

    // What a host hears of the macros before anything is announced: their defaults.
    for (size_t i = 0; i < heardMacroValues.size(); ++i)
    {
        heardMacroValues[i].store (macroParameter (i) != nullptr ? macroParameter (i)->getDefaultValue() : 0.0f);
        setMacroValues[i].store (macroParameter (i) != nullptr ? macroParameter (i)->getValue() : 0.0f);
    }

    setModelIndex (7);
    randomize();

    // Registered only now, so nothing that the two steps above did calls back. The macros'
    // mapped values reach the host with the first announcement, from drainTimer.
    matterX->addListener (this);
    matterY->addListener (this);
    randomParameter->addListener (this);
    for (size_t i = 0; i < heardMacroValues.size(); ++i)
        if (auto* macro = macroParameter (i))
            macro->addListener (this);

    setLatencySamples (InternalBlocks::latency);
    drainTimer.startTimerHz (60);
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor()
{
    matterX->removeListener (this);
    matterY->removeListener (this);
    randomParameter->removeListener (this);
    for (size_t i = 0; i < heardMacroValues.size(); ++i)
        if (auto* macro = macroParameter (i))
            macro->removeListener (this);
    drainTimer.stopTimer();
    cancelPendingUpdate();
}

juce::RangedAudioParameter* AudioPluginAudioProcessor::macroParameter (size_t index) const
{
    juce::RangedAudioParameter* const macros[] = { stressParameter, spikeParameter, bleedParameter, fluidParameter };
    return index < std::size (macros) ? macros[index] : nullptr;
}

size_t AudioPluginAudioProcessor::macroIndexOf (const juce::AudioProcessorParameter* parameter) const
{
    size_t i = 0;
    while (i < heardMacroValues.size() && (parameter == nullptr || macroParameter (i) != parameter))
        ++i;
    return i;
}

juce::AudioProcessorValueTreeState::ParameterLayout
AudioPluginAudioProcessor::createParameterLayout (AudioPluginAudioProcessor& p)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    namespace ids = stateIdentifiers;

    // The patch's own parameters, from the embedded patch description.
    const auto description =
        juce::JSON::parse (juce::String::fromUTF8 (BinaryData::description_json, BinaryData::description_jsonSize));

    if (const auto* entries = description.getProperty (ids::parameters, {}).getArray())
    {
        for (const auto& entry : *entries)
        {
            const auto paramId = entry.getProperty (ids::paramId, {}).toString();
            const auto name = entry.getProperty (ids::name, {}).toString();
            const auto minimum = static_cast<float> (static_cast<double> (entry.getProperty (ids::minimum, 0.0)));
            const auto maximum = static_cast<float> (static_cast<double> (entry.getProperty (ids::maximum, 1.0)));
            const int steps = entry.getProperty (ids::steps, 0);
            const auto exponent = static_cast<float> (static_cast<double> (entry.getProperty (ids::exponent, 1.0)));
            const auto initial = static_cast<float> (static_cast<double> (entry.getProperty (ids::initialValue, 0.0)));
            const auto unit = entry.getProperty (ids::unit, {}).toString();

            // A description entry of one step has no interval to speak of; it is treated as
            // continuous rather than divided by zero.
            const float interval = steps > 1 ? (maximum - minimum) / static_cast<float> (steps - 1) : 0.0f;
            juce::NormalisableRange<float> range (minimum, maximum, interval, 1.0f / exponent, false);

            layout.add (std::make_unique<FloatParameter> (p, paramId, name, range, initial,
                                                          juce::AudioParameterFloatAttributes().withLabel (unit)));
        }
    }

    using PadParameter = HostParameter<juce::AudioParameterFloat>;
    layout.add (std::make_unique<PadParameter> (juce::ParameterID{ ids::MatterX.toString(), 1 },
                                                ids::MatterX.toString(), juce::NormalisableRange<float> (0.0f, 1.0f),
                                                0.5f));
    layout.add (std::make_unique<PadParameter> (juce::ParameterID{ ids::MatterY.toString(), 1 },
                                                ids::MatterY.toString(), juce::NormalisableRange<float> (0.0f, 1.0f),
                                                0.5f));
    layout.add (std::make_unique<HostParameter<juce::AudioParameterInt>> (
        juce::ParameterID{ ids::Instability.toString(), 1 }, ids::Instability.toString(), 0, 100, 0));
    layout.add (std::make_unique<HostParameter<juce::AudioParameterBool>> (
        juce::ParameterID{ ids::Random.toString(), 1 }, ids::Random.toString(), false));
    return layout;
}

//==============================================================================
// The host's block size does not matter: the patch only ever renders internal blocks.
void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // What a list's times become in samples follows the rate: the list goes again.
    patchInputChanged();
    freshSignalStateIfNeeded();
    if (coreObject->prepareToProcess (sampleRate, InternalBlocks::blockSize))
        msPerSample = 1000.0 / sampleRate;
    internalBlocks.reset();
    setLatencySamples (InternalBlocks::latency);
}

void AudioPluginAudioProcessor::reset()
{
    if (isMessageThread())
        freshSignalStateIfNeeded();
    else if (outputNotFinite.load (std::memory_order_acquire))
        freshSignalStateAsked.store (true, std::memory_order_release);
}

void AudioPluginAudioProcessor::freshSignalStateIfNeeded()
{
    freshSignalStateAsked.store (false);
    if (patchFactory == nullptr || !outputNotFinite.load (std::memory_order_acquire))
        return;

    // A fresh patch takes memory, which a prepare may not get (a host under memory pressure):
    // nothing is thrown into the host. Until all of it is done the output still counts as not
    // finite, so that the next prepare or reset tries again from the start.
    try
    {
        // The patch's parameters start from their initial values in the new patch: they are
        // given again, and so is the mapping's list.
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> values;
        for (auto* parameter : getParameters())
            if (dynamic_cast<FloatParameter*> (parameter) != nullptr)
                values.emplace_back (parameter, parameter->getValue());

        if (auto patch = patchFactory())
            if (coreObject->setPatcher (std::move (patch)))
            {
                patchInputChanged();
                for (const auto& entry : values)
                    static_cast<FloatParameter*> (entry.first)->forgetPatchIndex();
                for (const auto& [parameter, value] : values)
                    static_cast<FloatParameter*> (parameter)->setValueUncounted (value);
                updateMapping();
                outputNotFinite.store (false, std::memory_order_release);
            }
    }
    catch (const std::exception&)
    {
    }
}

bool AudioPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    // What the note-ons of this block queue for the engine takes the engine thread's own queue.
    coreObject->claimEngineThread();

    const int numSamples = buffer.getNumSamples();

    // The listeners hear of a note when the host brings it; the patch takes it in with the
    // internal block that holds its sample.
    for (const auto metadata : midiMessages)
        if (metadata.numBytes == 3 && (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] != 0)
            tellNoteOnListeners (metadata.getMessage());

    internalBlocks.process (midiMessages, buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, *this);

    const float rms = numSamples > 0 && buffer.getNumChannels() > 0 ? buffer.getRMSLevel (0, 0, numSamples) : 0.0f;
    rmsLevel.exchange (rms);

    if (wrapperType == wrapperType_VST3 && !messageThreadTakesEdits.load (std::memory_order_acquire))
        reportMacrosFromAudioThread();
}

// Each event is taken in at its own sample: the block's start on the engine clock plus its
// offset in the block. The jitter and the mapping of a note-on are made here rather than when
// the host brings the note, so that what they queue lands on the same samples at every host
// block size.
void AudioPluginAudioProcessor::renderBlock (int64_t blockStart, const InternalBlocks::Event* events, int numEvents,
                                             double* const* channels)
{
    const Runtime::TimeMs blockTime = coreObject->getCurrentTime();

    // The latest mapping of other threads (or of host automation in this block's host block),
    // at the block's start: one pooled list however many moves made it.
    if (const float* latest = latestMapping.take())
        coreObject->scheduleListMessage (allParamsTag, latest, static_cast<uint64_t> (numMappedValues), 0.0);

    for (int i = 0; i < numEvents; ++i)
    {
        const auto& source = events[i];
        Runtime::MidiEvent event;
        event.time = blockTime + static_cast<double> (source.sample - blockStart) * msPerSample;
        event.port = 0;
        event.length = source.size;
        std::copy (source.data, source.data + source.size, event.data);

        // After every event whose time is not later: equal times keep the buffer's order.
        pendingMidiEvents.insert (event);

        const int status = source.data[0] & 0xf0;
        const bool noteMessage = source.size == 3 && (status == 0x80 || status == 0x90);
        if (noteMessage && status == 0x90 && source.data[2] != 0)
            noteOn (source.data[2], event.time);
        else if (!noteMessage)
            patchInputChanged(); // a controller, pitch bend or anything else but a note-off
    }

    const Runtime::Sample* const* noInputs = nullptr;
    coreObject->process (noInputs, 0, channels, InternalBlocks::numChannels, InternalBlocks::blockSize,
                         &pendingMidiEvents);
    pendingMidiEvents.clear();

    // A host never gets a sample that is not a finite number: it would reach its mix and stay
    // in the host's own filters. The block is given silent (so the delayed output never holds
    // one either), and the next preparation or reset gives the patch a fresh signal state. The
    // test is on the floats the host gets: a double beyond the float range becomes infinite.
    bool finite = true;
    for (int c = 0; c < InternalBlocks::numChannels; ++c)
    {
        float samples[InternalBlocks::blockSize];
        for (int i = 0; i < InternalBlocks::blockSize; ++i)
            samples[i] = static_cast<float> (channels[c][i]);
        finite = allFinite (samples, InternalBlocks::blockSize) && finite;
    }
    if (!finite)
    {
        for (int c = 0; c < InternalBlocks::numChannels; ++c)
            std::fill (channels[c], channels[c] + InternalBlocks::blockSize, 0.0);
        outputNotFinite.store (true, std::memory_order_release);
    }
}

bool allFinite (const float* samples, int count)
{
    // x - x is 0 for every finite sample and NaN otherwise, and a sum with a NaN in it is NaN
    // in any order: eight sums side by side, which the compiler runs as vector lanes.
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] += samples[i + j] - samples[i + j];
    for (; i < count; ++i)
        lanes[0] += samples[i] - samples[i];
    float sum = 0.0f;
    for (float lane : lanes)
        sum += lane;
    return sum == 0.0f;
}

// Audio thread: a note-on with a velocity above 0. Its mapping reaches the patch twice. First
// at the note's time, ahead of it (the engine takes in what the host side queued before the
// block's MIDI, and keeps that order at equal times), so that the note's envelopes start from
// it. Then right after the note, a quarter of a sample later (the same sample): the patch
// computes several chains from the velocity of the latest note when a list arrives (levels,
// the FM ratios, a filter range), and this second list gives them this note's velocity at the
// note's start, as the first gave its envelopes its mapping.
//
// The first list is left out when the patch already holds exactly these values (with the pad
// at rest and Instability at 0, every note's): the patch computes what a list sets from the
// list and from inputs that only notes, controllers, pitch bend, its parameters and other
// messages change, so the same list again changes nothing while none of those came in since,
// apart from note-offs (which the patch ignores), note-ons (see below: the velocity chains
// hold what the latest velocity gives) and the mapping's own macro write-back (the same values
// again, written ahead of either list). Anything else counts (patchInputChanged) and the list
// is sent again, as it is after a preparation or a new patch. (A new patch's start-up events,
// due at its start, come before every list queued after it was installed.)
//
// The second list is left out too when the first is and the list the patch holds came right
// after a note of this velocity: a note-on writes velocity factors from its velocity and from
// what that list set, so the chains the second list would compute hold those values already
// (repeated notes of one velocity, as sequencers and chords send them, then queue no list).
void AudioPluginAudioProcessor::noteOn (int velocity, Runtime::TimeMs noteTime)
{
    // The epoch before Instability is read for the draws.
    const auto noteEpoch = epoch.load();
    float freshJitter[numMappedValues];
    refillJitter (freshJitter);
    updateMappingAndRepeatAt (noteTime, noteTime + 0.25 * msPerSample, freshJitter, velocity, noteEpoch);
}

void AudioPluginAudioProcessor::tellNoteOnListeners (const juce::MidiMessage& message)
{
    // No lock: a removal waits for this pass to end (removeNoteOnListener).
    noteOnCalls.fetch_add (1);
    for (auto& slot : noteOnListeners)
        if (auto* listener = slot.load())
            listener->handleNoteOn (message);
    noteOnCalls.fetch_sub (1);
}

void AudioPluginAudioProcessor::setOutputValue (int slot, float value)
{
    if (slot >= 0 && slot < static_cast<int> (outputValues.size()))
        outputValues[static_cast<size_t> (slot)].store (value, std::memory_order_relaxed);
}

//==============================================================================
void AudioPluginAudioProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (getParameters()[parameterIndex]);

    if (parameter == nullptr)
        return;

    if (parameter == matterX || parameter == matterY)
    {
        // A mapping that another thread is computing from the previous position is not
        // published (see updateMapping): a state load's pad would otherwise be overtaken by a
        // note-on's mapping of the previous state's pad.
        mappingVersion.fetch_add (1);
        updateMapping();
    }
    else if (parameter == randomParameter && newValue != 1.0f)
    {
        heardRandomValue.store (newValue);
    }
    else if (parameter == randomParameter)
    {
        heardRandomValue.store (newValue);
        // Host automation can arrive on the audio thread, where the undo manager and the
        // amount value must not be touched and posting to the message queue would lock and
        // may allocate: the request is counted here and carried out by drainTimer on the
        // message thread.
        if (isMessageThread())
            randomize();
        else
        {
            const juce::uint64 current = loadNumber (epoch.load());
            auto known = randomRequests.load();
            juce::uint64 counted = 0;
            do
                counted = (known >> 32) == current ? known + 1 : (current << 32) | 1u;
            while (!randomRequests.compare_exchange_weak (known, counted));
        }
    }
    else
    {
        // A macro: what its listeners (the host among them) now know of it, and the value it
        // now holds, as the parameter reads it back (the runtime keeps legal values only).
        // Our own telling (announceMacros, reportMacrosFromAudioThread) has stored what it told.
        const auto i = macroIndexOf (parameter);
        if (i < heardMacroValues.size() && !(macroBeingTold == MacroTelling{ this, i, newValue }))
        {
            heardMacroValues[i].store (newValue);
            setMacroValues[i].store (parameter->getValue());
            // The host wrote an echo that was refused: it shows what it wrote, so the value
            // the macro holds is told again (by announceMacros, or under VST3 from the audio
            // thread at its next block).
            if (echoRefused[echoIndexOf (*parameter)].exchange (false))
            {
                heardMacroValues[i].store (std::numeric_limits<float>::quiet_NaN());
                macrosToAnnounce.store (true, std::memory_order_release);
            }
        }
    }
}

// MessageManager::isThisTheMessageThread takes a mutex; the message thread's id is only
// written while the message manager is set up, so reading it needs none.
bool AudioPluginAudioProcessor::isMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}

// A VST3 host takes the component handler's calls (begin, perform and end of an edit, which
// JUCE's wrapper makes for every change its listeners hear on the message thread) on its own
// UI thread only: its parameter objects are not guarded against any other. On Linux the
// wrapper runs JUCE's message loop on a thread of its own until the host attaches its run loop
// (when it opens the editor); an edit made from that thread races the host's own work on the
// same objects (JUCE's host crashes when it lands while the host sets the instance up). The
// host's threads are none of ours, so a thread that this library started is not the host's.
// VST2's host callbacks carry no such rule: hosts take automation from any thread, the audio
// thread among them.
bool AudioPluginAudioProcessor::messageThreadIsTheHosts() const
{
    return wrapperType != wrapperType_VST3 || juce::Thread::getCurrentThread() == nullptr;
}

void AudioPluginAudioProcessor::handleAsyncUpdate()
{
    drainRuntimeEvents();
    messageThreadWork();
}

// Message thread: the work that other threads leave to it, in this order.
void AudioPluginAudioProcessor::messageThreadWork()
{
    messageThreadTakesEdits.store (messageThreadIsTheHosts(), std::memory_order_release);
    clearUndoHistoryIfAsked();
    if (freshSignalStateAsked.load (std::memory_order_acquire))
        freshSignalStateIfNeeded();
    freeUnreadMappings();
    runPendingRandomizations();
    announceMacros();
}

// Message thread, outside any host callback: each macro whose value its listeners have not
// heard is announced as one whole edit (gesture begin, value, gesture end), as hosts expect
// of changes that the plug-in makes on its own. The value is not set again, so nothing is
// recomputed. The value told is the one the macro was last given (setMacroValues), never the
// runtime's copy: a drain while a state load runs on another thread leaves that copy holding a
// report from before the load (the pass that gives the value again waits for the load), and
// telling it would make it the value given. Nothing is announced while the message thread is
// not the host's (see messageThreadIsTheHosts): the flag stays set for the first run on a
// host's thread.
void AudioPluginAudioProcessor::announceMacros()
{
    if (!messageThreadIsTheHosts())
        return;

    // Not while a load runs on another thread: a value read before the load sets its own would
    // be told after it, and telling a value sets the parameter state's copy of it (a save would
    // then hold the earlier state's macro). Tried again once the load is done.
    const std::unique_lock<std::recursive_mutex> noLoad (stateLoadLock, std::try_to_lock);
    if (!noLoad.owns_lock())
    {
        if (macrosToAnnounce.load (std::memory_order_acquire))
            triggerAsyncUpdate();
        return;
    }

    if (!macrosToAnnounce.exchange (false, std::memory_order_acquire))
        return;

    retellRefusedParameters();

    for (size_t i = 0; i < heardMacroValues.size(); ++i)
    {
        auto* macro = macroParameter (i);
        if (macro == nullptr)
            continue;

        // The epoch first: a value read while a load runs is noted as the earlier epoch's (the
        // load has noted its own values in its epoch already).
        const auto toldEpoch = toldNumber (epoch.load());
        const float value = setMacroValues[i].load();
        if (value == heardMacroValues[i].load())
            continue;

        heardMacroValues[i].store (value);
        noteTold (echoIndexOf (*macro), value, toldEpoch);
        macro->beginChangeGesture();
        {
            const TellingOwnMacro telling ({ this, i, value });
            macro->sendValueChangedMessageToListeners (value);
        }
        macro->endChangeGesture();

        // Given another value meanwhile (a state load on another thread): told next time.
        if (setMacroValues[i].load() != value)
            macrosToAnnounce.store (true, std::memory_order_release);
    }
}

// Audio thread, at the end of processBlock, under VST3 while the message thread is not one that
// the host takes edits from (see messageThreadIsTheHosts): each macro whose value the host has
// not heard is told from here, as a plain value change without a gesture. JUCE's VST3 wrapper
// keeps a change that it hears off the message thread and hands it to the host as an output
// parameter change of this same process call, the way VST3 lets a processor report the
// changes it makes itself, and from the thread the host made the call on (a host built on
// JUCE's hosting classes shows such a change once its controller, handed the value back, has
// asked it to read the values again: see cmake/juce-patches/vst3-wrapper.patch). The value
// told is the one the macro was last given (setMacroValues), never the runtime's copy, which a
// drain can hold stale for a moment. A value that the host gives back (JUCE's host passes output
// changes on to the plug-in's controller, which sets a parameter that differs) arrives as the
// host's own change, which is heard and never told again, so a late echo of an older value is
// followed by the newer one that was reported after it. Locks: each macro told takes the
// parameter's listener lock and the parameter state's listener lock, and JUCE's wrapper takes
// the message manager's thread-id lock: sections that no thread holds for long.
void AudioPluginAudioProcessor::reportMacrosFromAudioThread()
{
    for (size_t i = 0; i < setMacroValues.size(); ++i)
    {
        auto* macro = macroParameter (i);
        const auto toldEpoch = toldNumber (epoch.load());
        const float value = setMacroValues[i].load();

        if (macro == nullptr || value == heardMacroValues[i].load())
            continue;

        heardMacroValues[i].store (value);
        noteTold (echoIndexOf (*macro), value, toldEpoch);
        const TellingOwnMacro telling ({ this, i, value });
        macro->sendValueChangedMessageToListeners (value);
    }
}

void AudioPluginAudioProcessor::forgetWhatTheHostHeard()
{
    for (auto& heard : heardMacroValues)
        heard.store (std::numeric_limits<float>::quiet_NaN());
    macrosToAnnounce.store (true, std::memory_order_release);
}

void AudioPluginAudioProcessor::clearUndoHistoryIfAsked()
{
    if (undoHistoryToClear.exchange (false, std::memory_order_acquire))
        undoManager.clearUndoHistory();
}

// Each step carries the epoch of its requests: the steps of requests made before a load are
// refused after it.
void AudioPluginAudioProcessor::runPendingRandomizations()
{
    const auto requests = randomRequests.exchange (0);
    const auto requestEpoch = static_cast<juce::uint32> (requests >> 32);
    for (auto count = requests & 0xffffffffu; count > 0; --count)
        randomizeInEpoch (requestEpoch);
}

size_t AudioPluginAudioProcessor::echoIndexOf (const juce::AudioProcessorParameter& parameter) const
{
    const auto index = parameter.getParameterIndex();
    return &parameter == randomParameter || index < 0 ? maxParameters
                                                      : juce::jmin (static_cast<size_t> (index), maxParameters);
}

void AudioPluginAudioProcessor::noteTold (size_t parameterIndex, float normalised, juce::uint32 inEpoch)
{
    if (parameterIndex >= toldValues.size())
        return;
    const auto told = (static_cast<juce::uint64> (inEpoch) << 32) | bitsOf (normalised);
    for (const auto& slot : toldValues[parameterIndex])
        if (slot.load() == told)
            return;
    const auto slot = toldNext[parameterIndex].fetch_add (1) % toldRingSize;
    toldValues[parameterIndex][slot].store (told);
}

thread_local const AudioPluginAudioProcessor* AudioPluginAudioProcessor::loadingOnThisThread = nullptr;

void AudioPluginAudioProcessor::noteTaken (const juce::AudioProcessorParameter& parameter, float normalised)
{
    if (loadingOnThisThread == this)
        return;
    noteTold (echoIndexOf (parameter), normalised, toldNumber (epoch.load()));
}

bool AudioPluginAudioProcessor::refusesEcho (const juce::AudioProcessorParameter& parameter, float normalised)
{
    const auto i = echoIndexOf (parameter);
    if (i >= toldValues.size())
        return false;

    const auto current = loadNumber (epoch.load());
    const auto bits = bitsOf (normalised);
    std::atomic<juce::uint64>* earlier = nullptr;
    juce::uint64 earlierTold = 0;
    for (auto& slot : toldValues[i])
    {
        const auto told = slot.load();
        if (told == 0 || static_cast<juce::uint32> (told) != bits)
            continue;
        if (static_cast<juce::uint32> (told >> 32) == current)
            return false;
        earlier = &slot;
        earlierTold = told;
    }
    if (earlier == nullptr)
        return false;

    // Lost to a newer value told meanwhile: the echo is refused all the same.
    earlier->compare_exchange_strong (earlierTold, 0);
    echoRefused[i].store (true);
    if (macroIndexOf (&parameter) >= heardMacroValues.size())
        macrosToAnnounce.store (true, std::memory_order_release);
    return true;
}

// Message thread, with the macros' announcement: the value a parameter besides the macros
// holds, after its echo was refused (the host shows the echo), as one whole edit.
void AudioPluginAudioProcessor::retellRefusedParameters()
{
    for (auto* parameter : getParameters())
    {
        const auto i = echoIndexOf (*parameter);
        if (i >= echoRefused.size() || macroIndexOf (parameter) < heardMacroValues.size() ||
            !echoRefused[i].exchange (false))
            continue;
        const float value = parameter->getValue();
        noteTold (i, value, toldNumber (epoch.load()));
        parameter->beginChangeGesture();
        parameter->sendValueChangedMessageToListeners (value);
        parameter->endChangeGesture();
    }
}

// Audio thread, after a block: only a flag. Posting to JUCE's message queue here would take
// its lock and may allocate; the message thread polls the flag instead.
void AudioPluginAudioProcessor::onEventsQueued()
{
    runtimeEventsPending.store (true, std::memory_order_release);
}

void AudioPluginAudioProcessor::DrainTimer::timerCallback()
{
    if (processor.runtimeEventsPending.exchange (false, std::memory_order_acquire))
        processor.drainRuntimeEvents();

    processor.messageThreadWork();
    // Errors of blocks are only counted on the audio thread; they are logged from here.
    processor.coreObject->reportBlockErrors();
}

void AudioPluginAudioProcessor::drainRuntimeEvents()
{
    if (linkedInterface != nullptr)
        linkedInterface->drainEvents();
}

void AudioPluginAudioProcessor::onMessageEvent (const Runtime::MessageEvent& event)
{
    messageListeners.call ([&event] (MessageListener& l) { l.handleMessage (event); });
}

void AudioPluginAudioProcessor::addMessageListener (MessageListener* listener)
{
    messageListeners.add (listener);
}

void AudioPluginAudioProcessor::removeMessageListener (MessageListener* listener)
{
    messageListeners.remove (listener);
}

bool AudioPluginAudioProcessor::addNoteOnListener (NoteOnListener* listener)
{
    const std::lock_guard<std::mutex> guard (noteOnListenersLock);
    for (auto& slot : noteOnListeners)
        if (slot.load() == listener)
            return true;
    for (auto& slot : noteOnListeners)
        if (slot.load() == nullptr)
        {
            slot.store (listener);
            return true;
        }
    jassertfalse; // more listeners than slots
    return false;
}

// The slot is cleared first; a pass that starts after that no longer sees the listener, and one
// that started before ends within the listeners' own calls (a note-on's few atomic stores), so
// the wait is short and never on the audio thread.
void AudioPluginAudioProcessor::removeNoteOnListener (NoteOnListener* listener)
{
    {
        const std::lock_guard<std::mutex> guard (noteOnListenersLock);
        for (auto& slot : noteOnListeners)
            if (slot.load() == listener)
                slot.store (nullptr);
    }
    while (noteOnCalls.load() != 0)
        std::this_thread::yield();
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    return createPluginEditor (*this);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}
