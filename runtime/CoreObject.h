#pragma once

#include "runtime/Engine.h"
#include "runtime/Interfaces.h"
#include "runtime/MidiEventList.h"
#include "runtime/ParameterInterfaces.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Runtime
{

// numChannels arrays of numSamples doubles, owned. Storage is kept for the largest shape reserved
// or used so far: a smaller shape only changes the counts, so that blocks of changing sizes
// below the prepared maximum never allocate. Arrays that are allocated are zeroed, so a buffer
// never hands out memory that held nothing of its own.
class SampleBuffer
{
public:
    SampleBuffer() = default;
    SampleBuffer (const SampleBuffer&) = delete;
    SampleBuffer& operator= (const SampleBuffer&) = delete;
    ~SampleBuffer();

    // Makes room for a shape of up to maxChannels x maxSamples without changing the counts.
    // Not on the audio thread: it allocates when the room is not there yet.
    void reserve (Count maxChannels, Count maxSamples);
    // Sets the shape. Within the storage the arrays are kept and so are their contents;
    // otherwise the arrays are replaced by zeroed ones of the new shape.
    void resize (Count newNumChannels, Count newNumSamples);
    // Frees the arrays; the counts stay.
    void free();

    Count numChannels = 0;
    Count numSamples = 0;
    Sample** channels = nullptr; // null when nothing is allocated
    Count channelCapacity = 0;
    Count sampleCapacity = 0;

private:
    void allocate (Count channelCount, Count sampleCount);
};

// Widens numChannels float channels of numSamples samples into buffer (resized to that shape)
// and returns its channel array.
Sample** copyToDoubleBuffer (SampleBuffer& buffer, const float* const* channels, Count numChannels, Count numSamples);
// Rounds every sample of buffer to the nearest float into channels.
void copyFromDoubleBuffer (const SampleBuffer& buffer, float* const* channels);

// Errors of blocks, kept on the audio thread without blocking or allocating and logged later
// by another thread: the first error's text and how many blocks failed.
class BlockErrorLog
{
public:
    // Audio thread: counts the error and keeps the text of the first one (cut to fit).
    void record (const char* what) noexcept;
    // Never on the audio thread: logs, when blocks failed since the last report, the first
    // error's text once and then how many blocks failed. Returns whether it logged.
    bool report();
    // Blocks that failed so far.
    uint64_t count() const { return failures.load (std::memory_order_acquire); }

private:
    std::atomic<uint64_t> failures{ 0 };
    std::atomic<bool> firstWritten{ false };
    char first[256] = {};
    std::mutex reportMutex; // serialises the reporting threads, never taken by the audio thread
    uint64_t reported = 0;
};

// The runtime object that host code holds: owns the engine, the parameter interface through
// which host threads reach it, and the two sample-format conversion buffers.
//
// Threads: process (both forms) on the host's audio thread; setPatcher on the installing
// thread; the parameter operations, getParameterIndex and scheduleListMessage on any thread,
// without a lock. Errors that the runtime raises during a block do not leave process: the
// block's output is silence and the error is kept for reportBlockErrors, so that the audio
// thread never waits on a console.
class CoreObject
    : public BaseInterface
    , public ProbingInterface
{
public:
    explicit CoreObject (EventHandler* handler);
    virtual ~CoreObject();
    CoreObject (const CoreObject&) = delete;
    CoreObject& operator= (const CoreObject&) = delete;

    ParamIndex getNumParameters() override;
    const char* getParameterName (ParamIndex index) override;
    const char* getParameterId (ParamIndex index) override;
    void getParameterInfo (ParamIndex index, ParameterInfo* info) override;
    // The last known value (0.0 for an index that the patcher does not have).
    double getParameterValue (ParamIndex index) override;
    // Stored at once as the last known value and left for the engine's next block in the
    // parameter's slot, where a later write replaces it (the last value wins); an index that the
    // patcher does not have is ignored.
    void setParameterValue (ParamIndex index, double value, TimeMs time) override;
    void setNormalizedParameterValue (ParamIndex index, double normalizedValue, TimeMs time) override;
    double convertToNormalizedParameterValue (ParamIndex index, double value) override;
    double convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue) override;
    double constrainParameterValue (ParamIndex index, double value) override;
    void initialize() override;
    Count getNumMidiInputPorts() override;
    Count getNumMidiOutputPorts() override;
    Count getNumInputChannels();
    Count getNumOutputChannels();

    int64_t probe (int32_t request, void* argument) override;

    void createEngine (EventHandler* handler);
    // True when the patcher was installed; false for an empty pointer (the placeholder is
    // installed) or when a running block did not end within 10 seconds (patcher destroyed).
    bool setPatcher (UniquePatcherPtr patcher);
    // The first parameter with exactly this id, or noParameter (-1).
    ParamIndex getParameterIndex (const char* id);
    // False while a patcher swap is under way and for a rate that is not finite and positive
    // or a maximum block size of 0. The conversion buffers get room for blocks of up to
    // maxBlockSize samples on as many channels as the patcher has, and at least stereo; without
    // the memory for them it returns false and they keep the room they had (a host's block
    // that does not fit is then rendered as silence).
    bool prepareToProcess (double sampleRate, Count maxBlockSize);
    void process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                  Count sampleFrames, const MidiEventList* midiInput);
    // The float form: through the two conversion buffers.
    void process (const float* const* inputs, Count numInputs, float* const* outputs, Count numOutputs,
                  Count sampleFrames, const MidiEventList* midiInput);
    TimeMs getCurrentTime();
    // Audio thread, at the start of the host's block: see Engine::claimEngineThread.
    void claimEngineThread() { engine->claimEngineThread(); }
    // Logs the errors that blocks raised since the last call (the first error's text once, then
    // counts); never on the audio thread. setPatcher and the destructor call it too.
    void reportBlockErrors();
    const BlockErrorLog& getBlockErrors() const { return blockErrors; }
    // Queues a list message {tag, objectId 0, time, list} for the patcher; a time in the past
    // is handled at the start of the next block.
    void scheduleListMessage (TagHash tag, UniqueListPtr list, TimeMs time);
    // The same for count values, in a list of the engine's pool (from the heap while the pool
    // has none left): no allocation in steady use, on any thread.
    void scheduleListMessage (TagHash tag, const float* values, uint64_t count, TimeMs time);

    // What the audio thread could not hand to the host side because the room reserved for it
    // was full (the message thread drains late): events and list messages dropped. Parameter
    // reports are never among them (they wait for a later flush). Any thread.
    uint64_t getDroppedEventCount();
    // Events queued for the engine that found their reserved room full, so that the queue grew
    // (parameter changes never do: they wait in their slots).
    uint64_t getIncomingOverflowCount();
    // Lists of scheduleListMessage made on the heap because the engine's pool had none left.
    // Any thread.
    uint64_t getHeapListCount() const { return heapLists.load (std::memory_order_relaxed); }

    Engine& getEngine() { return *engine; }
    ParameterEventInterface& getParameterInterface() { return *parameterInterface; }
    const SampleBuffer& getInputBuffer() const { return inputBuffer; }
    const SampleBuffer& getOutputBuffer() const { return outputBuffer; }

private:
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ParameterEventInterface> parameterInterface;
    SampleBuffer inputBuffer;
    SampleBuffer outputBuffer;
    BlockErrorLog blockErrors;
    std::atomic<uint64_t> heapLists{ 0 };
};

} // namespace Runtime
