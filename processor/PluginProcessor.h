#pragma once

#include "processor/HostParameters.h"
#include "processor/InternalBlocks.h"
#include "processor/LatestList.h"
#include "processor/MappingPreset.h"
#include "processor/NeuralNetwork.h"
#include "processor/PatchRuntime.h"
#include "processor/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The plug-in's audio processor: one per plug-in instance. It owns the host parameters, the
// patch runtime with the synthesiser patch, the mapping network with its 16 models, the
// mapping pipeline's vectors and what the editor keeps between its openings.
//
// Threads and order. Every change that reaches the instrument's state belongs to an epoch: a
// state load starts the next one (epoch, counted under mappingWriteLock before the load
// changes anything and again when it is done), and a request made in an earlier epoch changes
// nothing after it began:
// - a note's mapping and its jitter are published only when no load began or ran since the
//   note read the epoch (a note's jitter is drawn from the Instability of its epoch);
// - a Random press carries the epoch it was made in (randomRequests) to the message thread,
//   and its step (RandomizeVector) is refused, performed or undone, in any later epoch;
// - a value a parameter took or told to the host carries the epoch it was told in
//   (toldValues); a host's write that echoes a value of only an earlier epoch is refused once
//   (JUCE's VST3 controller hands the processor what the host gives back while the transport
//   is stopped, and a host can give back a value told before a load, a load's own values
//   among them, after the next load); the host is then told the parameter's value again;
// - a load is whole: loads, and saves (createStateTree), take stateLoadLock for their whole
//   length, so a save sees one state and two loads at once end with one of them;
// - within an epoch, mappings are ordered by mappingVersion (a mapping of an older pad or
//   MappingData is not published) and the patch's parameters by the last write: the runtime
//   keeps one slot per parameter with its latest value, stamped in one order across threads,
//   so a write made before a load (a note's macro write-back on the audio thread among them)
//   reaches the patch before the load's own and never after it;
// - the mapping reaches the audio thread as the latest value: a mapping off the note-on path
//   leaves its list in a mailbox (latestMapping), which the audio thread takes at its next
//   internal block, so a burst of moves costs it one list and queues no list at all; a
//   note's own lists are queued at the note's time and drop a list still waiting.
//
// Threads: processBlock and the note-on path run on the host's audio thread; pad moves,
// randomisation, undo and redo, model changes and the drain of the runtime's events run on
// the message thread; host automation of MatterX and MatterY may arrive on either. The
// network, the biases and the model index form one MappingData that the changing thread
// builds aside and publishes whole; a mapping reads the current one without waiting. The
// mapped vectors are atomics, and the one lock a mapping takes (mappingLock) covers only
// the publication of its result.
class AudioPluginAudioProcessor
    : public juce::AudioProcessor
    , public juce::AudioProcessorParameter::Listener
    , public juce::AsyncUpdater
    , public Runtime::EventHandler
    , public EchoGate
    , private InternalBlocks::Renderer
{
public:
    // Receives the patch's outport messages on the message thread.
    class MessageListener
    {
    public:
        virtual void handleMessage (const Runtime::MessageEvent& event) = 0;

    protected:
        ~MessageListener() = default;
    };

    // Told of every note-on (velocity above 0) on the audio thread, inside processBlock of the
    // host block that brings it; the message's time stamp is its sample position in that block.
    class NoteOnListener
    {
    public:
        virtual void handleNoteOn (const juce::MidiMessage& message) = 0;

    protected:
        ~NoteOnListener() = default;
    };

    // The open editor's side of a state load: told on the message thread once a state has
    // been applied, so that it shows the switches and the model the processor now has.
    class StateLoadListener
    {
    public:
        // modelLoaded: the state named a model, which the processor has selected.
        virtual void stateLoaded (bool modelLoaded) = 0;

    protected:
        ~StateLoadListener() = default;
    };

    // The patch the runtime gets at construction; tests install one of their own.
    using PatchFactory = std::function<Runtime::UniquePatcherPtr()>;

    AudioPluginAudioProcessor();
    explicit AudioPluginAudioProcessor (PatchFactory makePatch);
    ~AudioPluginAudioProcessor() override;

    //==============================================================================
    // juce::AudioProcessor
    // The patch is rendered in blocks of InternalBlocks::blockSize whatever the host's blocks,
    // each MIDI event at its own sample, and the output reaches the host InternalBlocks::latency
    // samples late (the latency reported to the host from construction on).
    // Both also give the patch a fresh signal state when its output has held a value that is
    // not a finite number since it was last prepared (a filter or delay of the patch that took
    // one in keeps it for good): prepareToPlay at once, reset (which a host may call on its
    // audio thread) by asking the message thread. The parameters and the mapping carry over.
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void reset() override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    // A new editor from createPluginEditor (below).
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "VELTRO"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program is named after the plug-in: hosts and validators list it by name.
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}

    // The host state is the UTF-8 XML text of createStateTree, with no terminating zero.
    // Bytes that are not a ZIVEK_VELTRO state, or that are larger or nest deeper than the
    // format, are ignored. Message thread, or a host's own thread for setStateInformation.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // Whether the last setStateInformation took its state (the VST3 wrapper tells the host).
    bool wasLastStateTaken() const { return lastStateTaken.load(); }

    //==============================================================================
    // State (see PluginStateIO.cpp). Message thread.

    // A copy of the parameter state with the biases, the model and the override switches.
    PluginStateTree createStateTree();

    // Applies a state: the switches, the parameters (the format's part of the tree becomes
    // the parameter state; whatever else it holds is dropped), the model, the biases and
    // Instability, then maps; clears the undo history (on the message thread; a load on
    // another thread leaves that to it). A tree that is invalid or not of type ZIVEK_VELTRO
    // changes nothing and gives false. A parameter without an entry keeps its value; Random,
    // a momentary trigger, is loaded as 0 and never randomises. Values that do not fit are
    // handled as the parameters handle them: out-of-range numbers are clamped, non-numbers and
    // non-finite numbers leave the setting as it was; a model index outside 0..15 and bias
    // entries with an index outside 0..185 are ignored. Any thread.
    bool loadStateFromTree (const PluginStateTree& tree);

    //==============================================================================
    // juce::AudioProcessorParameter::Listener (MatterX, MatterY, Random and the four macros,
    // whose changes are only noted)
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    // juce::AsyncUpdater: message thread. Drains the runtime's queued events and carries out
    // randomisations that host automation requested on another thread (what drainTimer also
    // does; nothing on the audio thread triggers the update).
    void handleAsyncUpdate() override;

    // Runtime::EventHandler
    void onEventsQueued() override;
    void onMessageEvent (const Runtime::MessageEvent& event) override;

    //==============================================================================
    // Mapping pipeline (see MappingPipeline.cpp)

    // Recomputes the 186 values from pad, biases, jitter and macros, writes the macros whose
    // override is off, and sends the list to the patch's inport "allParams". Any thread.
    void updateMapping();

    // One undoable randomisation of the biases. Message thread.
    void randomize();
    // The same, asked for in the given epoch (see "Threads and order"): nothing when a load
    // came since. Message thread.
    void randomizeInEpoch (juce::uint32 requestEpoch);

    // Whether a host's write of this value to a parameter (any but Random, whose presses carry
    // their epoch) is the echo of a value that the parameter took or told in an earlier epoch
    // and not in this one: such a write changes nothing. Each value so kept answers one echo
    // only: the host gives a value it heard back once, and a later write of it is the host's
    // own. After a refusal the host shows a value the parameter does not hold: the
    // parameter's own value is told again (a macro once the write's listeners have heard it,
    // any other by announceMacros). Any thread.
    bool refusesEcho (const juce::AudioProcessorParameter& parameter, float normalised) override;
    // Keeps the value a parameter took, in the epoch of now, for refusesEcho. Any thread.
    void noteTaken (const juce::AudioProcessorParameter& parameter, float normalised) override;

    // Selects model 0 to 15: rebuilds the network, zeroes the biases (not undoable) and
    // maps. An index outside 0..15, or a model that does not load, is ignored. Message thread.
    void setModelIndex (int index);
    int getModelIndex() const { return modelIndex.load(); }

    // Writes one slot of outputValues (the editor's macro controls write slots 182 to 185). An
    // index outside the array is ignored. Message thread.
    void setOutputValue (int slot, float value);

    // Sends the floats as a list message with the given tag to the patch, due at once.
    void sendListToPatcher (Runtime::TagHash tag, const float* values, int numValues);

    // Counts something that reached the patch other than the mapping's lists and its macro
    // write-back, a note-on or a note-off: a note-on's mapping then sends its list ahead of the
    // note again (see noteOn). The processor's parameters call it for every write. Any thread.
    void patchInputChanged() { patchInputsSeen.fetch_add (1); }

    // Copies of the pipeline's vectors, each taken inside the mapping guard (for the
    // renderer's frames, the editor and tests).
    juce::Array<float> getOutputValues() const;
    juce::Array<float> getBiases() const;
    juce::Array<float> getJitter() const;
    juce::Array<float> getNetworkOutput() const;
    juce::Array<float> getBiasedValues() const;
    // The renderer's per-frame copy of outputValues into a buffer of its own: no allocation
    // inside the guard, so a note-on never waits for one. Copies at most maxValues and gives
    // the number copied.
    int copyOutputValues (float* destination, int maxValues) const;

    // The user's randomisations are undoable; host automation and note-on write-backs are not.
    juce::UndoManager& getUndoManager() { return undoManager; }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (AudioPluginAudioProcessor& p);

    // The runtime, or null while the constructor has not created it yet.
    Runtime::CoreObject* getCoreObject() const { return coreObject.get(); }

    void addMessageListener (MessageListener* listener);
    void removeMessageListener (MessageListener* listener);
    // Message thread (or any thread but the audio thread). At most maxNoteOnListeners at a
    // time; adding more is refused (false). Removing waits for a note-on call that may be
    // using the listener to end, so that it can be destroyed once this returns.
    bool addNoteOnListener (NoteOnListener* listener);
    void removeNoteOnListener (NoteOnListener* listener);
    static constexpr size_t maxNoteOnListeners = 16;

    // The longest time the mapping guard (mappingLock) was held since construction, in
    // nanoseconds: the critical section that a note-on's mapping shares with other threads. Any
    // thread; for benchmarks and diagnostics.
    juce::int64 getLongestMappingGuardHoldNs() const { return longestMappingGuardHoldNs.load(); }

    // The randomisation step that the undo manager keeps: its draws, and the biases before and
    // after it, taken when it is first performed (so that it moves the biases of the moment it
    // is applied). A step of an earlier epoch than the current one (requestEpoch, without one
    // the epoch of now) is refused, performed or undone.
    class RandomizeVector : public juce::UndoableAction
    {
    public:
        RandomizeVector (AudioPluginAudioProcessor& owner, float amount,
                         std::optional<juce::uint32> requestEpoch = std::nullopt);

        bool perform() override;
        bool undo() override;

        const std::vector<float>& getPrevious() const { return previous; }
        const std::vector<float>& getNext() const { return next; }

    private:
        AudioPluginAudioProcessor* processor;
        float amount;
        std::vector<float> draws, previous, next;
        juce::uint32 epoch = 0;
    };

    // Members in construction order. The runtime is created in the constructor's body, after
    // the parameters that read it; its pointer comes first so that it already reads null while
    // the parameters are built.
private:
    std::unique_ptr<Runtime::CoreObject> coreObject;
    // Makes the patch; kept for a fresh signal state (see prepareToPlay).
    PatchFactory patchFactory;

public:
    // The length of "allParams" and of the pipeline's vectors.
    static constexpr int numMappedValues = 186;

private:
    // What a mapping reads besides the pad, the jitter and the macros: built aside by the
    // thread that changes it (model change, randomisation, state load), then published whole
    // and never changed. The network is shared by the snapshots of one model.
    struct MappingData
    {
        std::shared_ptr<const NeuralNetwork> network;
        std::array<float, numMappedValues> biases{};
    };

    // The current MappingData for as long as it lives: a thread that publishes another one
    // while this reader lives leaves the old one alive until no reader is left.
    class MappingReader
    {
    public:
        explicit MappingReader (const AudioPluginAudioProcessor& owner);
        ~MappingReader();
        MappingReader (const MappingReader&) = delete;
        MappingReader& operator= (const MappingReader&) = delete;
        const MappingData& operator*() const { return *data; }
        const MappingData* operator->() const { return data; }

    private:
        const AudioPluginAudioProcessor& processor;
        const MappingData* data;
    };

    // The user's own gestures: randomisations (and, with the editor, pad and control drags).
    juce::UndoManager undoManager;

public:
    // The host parameters and their state tree, built without an undo manager.
    juce::AudioProcessorValueTreeState apvts;

public:
    std::atomic<float> rmsLevel{ 0.0f };
    // The randomisation amount (0.1 to 1); an editor makes it refer to its amount control.
    juce::Value randomAmount{ juce::var (1.0) };
    std::atomic<bool> stressOverride{ false }, spikeOverride{ false }, bleedOverride{ false };
    juce::OwnedArray<MappingPreset> mappingPresets;
    // What the editor keeps from one opening to the next (its window manager and preset
    // selector): made by the editor on the first createEditor, since it holds components and
    // reads the preset folders, which a processor built on a host's scanning thread must not;
    // destroyed with the processor, so it outlives every editor. Message thread.
    struct EditorKeep
    {
        virtual ~EditorKeep() = default;
    };
    std::unique_ptr<EditorKeep> editorKeep;

private:
    std::atomic<int> modelIndex{ 0 };
    // Draws the randomisation steps; guarded by mappingWriteLock.
    juce::Random random;
    // The state of the jitter's draws (those of a juce::Random with this seed, started from a
    // random one); audio thread only (the note-on path).
    uint64_t jitterSeed = static_cast<uint64_t> (juce::Random().getSeed());
    using MappedValues = std::array<std::atomic<float>, numMappedValues>;
    // The last published mapping's vectors and the last note's jitter. Each value is read and
    // written on its own (relaxed): a reader on another thread may see parts of two mappings.
    MappedValues outputValues, nnOutput, jitter, biasedValues;
    // The network's outputs of the last published mapping: a note-on with the pad where it was
    // takes them instead of running the network again. Written with mappingLock held.
    NetworkOutputMemo<numMappedValues> networkMemo;

    // The published MappingData, the count of threads reading one, and every MappingData not
    // yet freed (the current one among them); the list and the publishing are guarded by
    // mappingWriteLock, which the audio thread never takes.
    std::atomic<const MappingData*> currentMapping{ nullptr };
    mutable std::atomic<int> mappingReaders{ 0 };
    // Counts publications and pad moves, so that a mapping made from an older MappingData or
    // pad position is not published.
    std::atomic<juce::uint64> mappingVersion{ 0 };
    std::vector<std::unique_ptr<const MappingData>> mappingStore;
    std::mutex mappingWriteLock;
    Runtime::MidiEventList pendingMidiEvents;
    juce::ListenerList<MessageListener> messageListeners;
    // The note-on listeners, read by the audio thread without a lock; noteOnCalls counts the
    // audio thread's passes over them, for a removal to wait on.
    std::array<std::atomic<NoteOnListener*>, maxNoteOnListeners> noteOnListeners{};
    std::atomic<int> noteOnCalls{ 0 };
    std::atomic<juce::int64> longestMappingGuardHoldNs{ 0 };

    // Held by a state load for its whole length, and by saves; the macros' announcement runs
    // only while it can take it, so that it never tells a value from before a load after the
    // load's own (it runs again later). Recursive: a load may drain on its own thread.
    std::recursive_mutex stateLoadLock;
    // What the patch holds of the mapping, for a note-on whose values it already has (see
    // noteOn): the last "allParams" list queued or left in latestMapping (none before the
    // first), and the count of other inputs (patchInputsSeen) when it was. Guarded by
    // mappingLock.
    std::array<float, numMappedValues> listInPatch{};
    juce::uint64 listInPatchInputs = 0;
    bool listInPatchKnown = false;
    // The velocity of the note-on that the last list queued came right after, 0 when that list
    // came from anything but a note-on.
    int listInPatchVelocity = 0;
    // The latest "allParams" list of a mapping made off the note-on path, written with
    // mappingLock held and taken by the audio thread at the start of its next internal block.
    LatestList<numMappedValues> latestMapping;
    static constexpr Runtime::TagHash allParamsTag = Runtime::tagHash ("allParams");
    // See patchInputChanged.
    std::atomic<juce::uint64> patchInputsSeen{ 0 };

    // Orders the publications of mappings: held for storing one mapping's three vectors,
    // writing up to four macros and queueing or leaving one list, nothing slower (no allocation,
    // no network, no model). The audio thread takes it once per note-on mapping.
    std::mutex mappingLock;
    // Serialises adding and removing note-on listeners (never taken by the audio thread).
    std::mutex noteOnListenersLock;

    // Set on the audio thread when the runtime queued events; drainTimer (message thread)
    // drains them. Posting an asynchronous update from the audio thread would take the
    // message queue's lock and may allocate.
    std::atomic<bool> runtimeEventsPending{ false };
    // Randomisations requested by host automation off the message thread, for drainTimer to
    // carry out: (the epoch of the requests << 32) | their count. A request of another epoch
    // than the one counted replaces the count.
    std::atomic<juce::uint64> randomRequests{ 0 };
    // Set when the mapping wrote macros back. The write-back tells nobody (writeMacro);
    // announceMacros, on the message thread, tells the listeners and the host of every macro
    // whose value is not the one they last heard, as one whole edit each: gesture begin,
    // value, gesture end. It runs from drainTimer and handleAsyncUpdate, outside any callback
    // of a plug-in wrapper (JUCE's VST3 wrapper passes on nothing that happens inside one), and
    // waits while the message thread is not one that the host takes edits from
    // (messageThreadIsTheHosts). Under VST3 the audio thread tells the host meanwhile
    // (reportMacrosFromAudioThread).
    std::atomic<bool> macrosToAnnounce{ false };
    // Per parameter (by its index): a host's echo of it was refused, so what the host hears of
    // that write is not what the parameter holds (refusesEcho).
    static constexpr size_t maxParameters = 16;
    std::array<std::atomic<bool>, maxParameters> echoRefused{};
    // The value of each macro (Stress, Spike, Bleed, Fluid) that its listeners heard last,
    // from us or from anyone else; normalised. NaN after a VST3 state load: the host then
    // reads the parameters at a moment we cannot see, so every macro is told again.
    std::array<std::atomic<float>, 4> heardMacroValues;
    // Whether the message thread was one that the host takes edits from when it last ran its
    // work (messageThreadIsTheHosts), for the audio thread to read. False until it first runs.
    std::atomic<bool> messageThreadTakesEdits{ false };
    // The value each macro was last given: by the mapping's write-back or by anyone who told
    // its listeners (host, editor, state load); normalised, as the parameter reads it back.
    // What is announced and what an overridden slot of the mapping takes, rather than the
    // runtime's copy, which reads a value from before a newer write until the engine took it.
    std::array<std::atomic<float>, 4> setMacroValues;
    // The parameter state's copies of the macros' values (Stress, Spike, Bleed, Fluid), found
    // once: the mapping guard's section looks nothing up by name.
    std::array<std::atomic<float>*, 4> macroStateValues{};
    // Counts the starts and the ends of state loads (odd while one runs): the epoch of a
    // request is loadNumber (epoch), the loads begun before it; a note's mapping needs the raw
    // count unchanged and even (see "Threads and order" above). Written under mappingWriteLock.
    std::atomic<juce::uint32> epoch{ 0 };
    // The epoch of a request made while epoch read raw: 1 plus the loads begun by then (from 1,
    // so that no told value packs to 0).
    static juce::uint32 loadNumber (juce::uint32 raw) { return (raw + 1) / 2 + 1; }
    // The epoch of a value told to the host while epoch read raw: while a load runs, the one
    // before it (the value may have been read before the load changed it).
    static juce::uint32 toldNumber (juce::uint32 raw) { return raw / 2 + 1; }
    // The values each parameter (by its index; Random has none) took or told to the host's
    // side, in a ring of the last ones: (the epoch it was told in << 32) | the float's bits;
    // 0 for none or for one that answered an echo already.
    static constexpr size_t toldRingSize = 8;
    std::array<std::array<std::atomic<juce::uint64>, toldRingSize>, maxParameters> toldValues{};
    std::array<std::atomic<juce::uint32>, maxParameters> toldNext{};
    // The ring of the parameter, or maxParameters for one without.
    size_t echoIndexOf (const juce::AudioProcessorParameter& parameter) const;
    // Noted only when the ring does not hold it already.
    void noteTold (size_t parameterIndex, float normalised, juce::uint32 inEpoch);
    // The processor whose state a load on this thread is setting, if any.
    static thread_local const AudioPluginAudioProcessor* loadingOnThisThread;
    // Message thread: tells the host the own value of each parameter besides the macros whose
    // echo was refused.
    void retellRefusedParameters();
    // Set by a state load off the message thread: the undo history belongs to the message
    // thread, which clears it (drainTimer, handleAsyncUpdate).
    std::atomic<bool> undoHistoryToClear{ false };
    // Set on the audio thread when a block's output held a value that is not a finite number
    // (the block is then given to the host silent); cleared by a fresh signal state.
    std::atomic<bool> outputNotFinite{ false };
    // See wasLastStateTaken.
    std::atomic<bool> lastStateTaken{ false };
    // Set by reset: the message thread gives the patch a fresh signal state if it needs one.
    std::atomic<bool> freshSignalStateAsked{ false };
    // The last value that Random's listeners heard (normalised). A state load leaves Random
    // at 0, and JUCE's parameter state only tells the host of values that differ from its own
    // copy, which never holds a fraction: a host that wrote 0.3 is told the 0 again.
    std::atomic<float> heardRandomValue{ 0.0f };

    struct DrainTimer : juce::Timer
    {
        explicit DrainTimer (AudioPluginAudioProcessor& p)
            : processor (p)
        {
        }
        void timerCallback() override;
        AudioPluginAudioProcessor& processor;
    };
    DrainTimer drainTimer{ *this };

    juce::RangedAudioParameter* matterX = nullptr;
    juce::RangedAudioParameter* matterY = nullptr;
    juce::RangedAudioParameter* instability = nullptr;
    juce::RangedAudioParameter* randomParameter = nullptr;
    juce::RangedAudioParameter* bleedParameter = nullptr;
    juce::RangedAudioParameter* stressParameter = nullptr;
    juce::RangedAudioParameter* fluidParameter = nullptr;
    juce::RangedAudioParameter* spikeParameter = nullptr;

    // Mapping pieces.
    // updateMapping, and the list goes to the patch a second time, due at repeatAt on the
    // engine clock (none when repeatAt is negative), after a note-on of the given velocity
    // (1 to 127). With repeatAt given, the first list is left out when the patch already holds
    // exactly these values and nothing else has reached it since, and the second too when the
    // list it holds came after a note of the same velocity (see noteOn). freshJitter, when
    // given, is the note-on's own jitter, drawn in noteEpoch (the epoch read before the draw):
    // it is stored and the mapping published only while no load began or ran since.
    // The first list is due at firstAt (0: at once).
    void updateMappingAndRepeatAt (Runtime::TimeMs firstAt, Runtime::TimeMs repeatAt, const float* freshJitter,
                                   int velocity, juce::uint32 noteEpoch = 0);
    // Draws the jitter into values (numMappedValues of them).
    void refillJitter (float* values);
    void writeMacro (juce::RangedAudioParameter& parameter, float normalised);
    // Stress, Spike, Bleed, Fluid: 0 to 3; 4 for any other parameter.
    size_t macroIndexOf (const juce::AudioProcessorParameter* parameter) const;
    // With mappingWriteLock held: makes data the current MappingData (the model index with it)
    // and frees the ones that no reader can still hold.
    void publishMappingLocked (std::unique_ptr<MappingData> data);
    void freeUnreadMappingsLocked();
    // With mappingWriteLock held: a copy of the current MappingData with the given biases.
    std::unique_ptr<MappingData> mappingWithBiases (const float* values, size_t count) const;

    // Message thread.
    void drainRuntimeEvents();
    // A new patch from patchFactory in place of the current one when the output has held a
    // value that is not finite; the parameters carry over and the mapping is sent again.
    void freshSignalStateIfNeeded();
    void runPendingRandomizations();
    void announceMacros();
    void clearUndoHistoryIfAsked();
    void freeUnreadMappings();
    void messageThreadWork();
    // Stress, Spike, Bleed, Fluid by index 0 to 3.
    juce::RangedAudioParameter* macroParameter (size_t index) const;
    static bool isMessageThread();
    // Called on the message thread: false while it is a thread of the plug-in's own that a
    // VST3 host does not take edits from.
    bool messageThreadIsTheHosts() const;
    // Audio thread, at the end of processBlock: see the definition.
    void reportMacrosFromAudioThread();
    // Any thread: every macro is told again, by whichever of the two ways is in use.
    void forgetWhatTheHostHeard();
    // Audio thread: a note-on's jitter and mapping; noteTime is the note's time on the engine
    // clock.
    void noteOn (int velocity, Runtime::TimeMs noteTime);
    // Audio thread: the note-on listeners, for a note-on of the host's MIDI buffer.
    void tellNoteOnListeners (const juce::MidiMessage& message);
    // Audio thread: one internal block, its MIDI taken in at the events' own samples.
    void renderBlock (int64_t blockStart, const InternalBlocks::Event* events, int numEvents,
                      double* const* channels) override;
    InternalBlocks internalBlocks;
    // 1000 / the prepared sample rate: a sample's length on the engine clock. Audio thread
    // (written by prepareToPlay, which hosts never call during a block).
    Runtime::TimeMs msPerSample = 1000.0 / 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessor)
};

// The processor's answer to the VST3 wrapper: whether the last state given to the processor was
// taken (false for a processor that is not ours).
bool veltroLastStateWasTaken (const juce::AudioProcessor& processor);

// The plug-in's editor for a processor. Defined by the editor, the layer above, and linked into
// the same library: the processor names nothing of the layers above it.
juce::AudioProcessorEditor* createPluginEditor (AudioPluginAudioProcessor& processor);

// The fold used by the pipeline: out[i] = a[i] + b[i] (b[i] = 0 past the end of b), reflected
// once into [0, 1] (v < 0 gives -v, v > 1 gives 2 - v). out grows to the size of a.
void addAndReflect (const juce::Array<float>& a, juce::Array<float>& out, const juce::Array<float>& b);

// Whether every one of the count samples is a finite number (neither NaN nor infinite).
bool allFinite (const float* samples, int count);

// Fills out[0..count) with what count calls of random.nextFloat() would give, in order, and
// leaves random as those calls would (the note-on's jitter draws).
void drawUnitFloats (juce::Random& random, float* out, int count);

// The length of a list of the patch by its name: 186 for "allParams", each group's size for
// the 19 group names, 0 for anything else.
int getListLength (const juce::Identifier& name);
