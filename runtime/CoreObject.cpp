/*
 * Runs an audio engine behind one object: parameter names and info come from the engine, while
 * values and events go through the parameter interface created from it. Float blocks are converted
 * into double buffers, rendered by the double overload of process and converted back;
 * prepareToProcess sizes those buffers ahead, so blocks within the prepared size allocate nothing
 * for the conversion. An exception during rendering does not leave process: the block becomes
 * silence and the error is recorded without a lock. Its text is logged later, by
 * reportBlockErrors, setPatcher or the destructor.
 */
#include "runtime/CoreObject.h"

#include "runtime/PlatformInterface.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

namespace Runtime
{

// ---------------------------------------------------------------------------------------------
// SampleBuffer

SampleBuffer::~SampleBuffer()
{
    free();
}

// Builds the new storage completely before releasing the old, so a failed allocation leaves the
// buffer as it was. Old samples are not carried over, and numChannels and numSamples are left to
// the caller.
void SampleBuffer::allocate (Count channelCount, Count sampleCount)
{
    // The parentheses null every channel pointer, so the cleanup below can delete all of them even
    // when only some channels were allocated.
    auto* newChannels = new Sample*[channelCount]();
    try
    {
        for (Count c = 0; c < channelCount; ++c)
            newChannels[c] = new Sample[sampleCount](); // zeroed
    }
    catch (...)
    {
        for (Count c = 0; c < channelCount; ++c)
            delete[] newChannels[c];
        delete[] newChannels;
        throw;
    }
    free();
    channels = newChannels;
    channelCapacity = channelCount;
    sampleCapacity = sampleCount;
}

// Grows the capacity without shrinking either dimension: with room for 2 x 512, a request for 4 x
// 256 gives 4 x 512. The sizes in use stay the same, but growing replaces the samples with zeros.
void SampleBuffer::reserve (Count maxChannels, Count maxSamples)
{
    if (channels != nullptr && maxChannels <= channelCapacity && maxSamples <= sampleCapacity)
        return;
    const Count keptChannels = numChannels, keptSamples = numSamples;
    allocate (std::max (maxChannels, channelCapacity), std::max (maxSamples, sampleCapacity));
    numChannels = keptChannels;
    numSamples = keptSamples;
}

// Sets the sizes in use and allocates only when one exceeds its capacity. The allocation is then
// exactly the requested size, unlike in reserve: from 2 x 512, a resize to 4 x 64 leaves room for
// 4 x 64. Without an allocation the old samples stay in place.
void SampleBuffer::resize (Count newNumChannels, Count newNumSamples)
{
    if (channels == nullptr || newNumChannels > channelCapacity || newNumSamples > sampleCapacity)
        allocate (newNumChannels, newNumSamples);
    numChannels = newNumChannels;
    numSamples = newNumSamples;
}

void SampleBuffer::free()
{
    if (channels == nullptr)
        return;
    // Runs over the capacity, not numChannels, since channels beyond those in use are allocated
    // too.
    for (Count c = 0; c < channelCapacity; ++c)
        delete[] channels[c];
    delete[] channels;
    channels = nullptr;
    channelCapacity = 0;
    sampleCapacity = 0;
}

// The returned pointers belong to the buffer and hold until it next allocates or is freed.
Sample** copyToDoubleBuffer (SampleBuffer& buffer, const float* const* channels, Count numChannels, Count numSamples)
{
    buffer.resize (numChannels, numSamples);
    for (Count c = 0; c < numChannels; ++c)
    {
        const float* source = channels[c];
        Sample* destination = buffer.channels[c];
        for (Count i = 0; i < numSamples; ++i)
            destination[i] = static_cast<Sample> (source[i]);
    }
    return buffer.channels;
}

void copyFromDoubleBuffer (const SampleBuffer& buffer, float* const* channels)
{
    // free leaves numChannels and numSamples unchanged, so the null pointer is the only sign that
    // there is nothing to read.
    if (buffer.channels == nullptr)
        return;
    for (Count c = 0; c < buffer.numChannels; ++c)
    {
        const Sample* source = buffer.channels[c];
        float* destination = channels[c];
        for (Count i = 0; i < buffer.numSamples; ++i)
            destination[i] = static_cast<float> (source[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// BlockErrorLog

void BlockErrorLog::record (const char* what) noexcept
{
    // fetch_add returns the count before this error, so exactly one caller sees 0 and goes on to
    // write the text, even when several threads fail at once.
    if (failures.fetch_add (1, std::memory_order_acq_rel) != 0)
        return;
    // Only the first error writes the text, and only once: readers wait for firstWritten.
    std::size_t i = 0;
    // Stops one short of the array's size to keep room for the terminator; a longer message is
    // cut, and a null one gives an empty text.
    if (what != nullptr)
        for (; i + 1 < sizeof (first) && what[i] != '\0'; ++i)
            first[i] = what[i];
    first[i] = '\0';
    // The release store pairs with the acquire load in report: a reader that sees true also sees
    // the finished text.
    firstWritten.store (true, std::memory_order_release);
}

// Logs the errors added since the last report and returns whether there were any. With 3 errors at
// first, the message ends in "(3 blocks abandoned)"; when the total has reached 5, the next one
// starts with "2 more blocks abandoned (5 in all".
bool BlockErrorLog::report()
{
    // Keeps two reporters from reading the same value of reported and logging the same errors
    // twice.
    const std::lock_guard<std::mutex> lock (reportMutex);
    const uint64_t total = failures.load (std::memory_order_acquire);
    // When an error is counted but its text is not finished, reported stays as it is, so a later
    // call picks the error up.
    if (total == reported || !firstWritten.load (std::memory_order_acquire))
        return false;
    std::string text;
    if (reported == 0)
    {
        text = "block abandoned: ";
        text += first;
        if (total > 1)
            text += " (" + std::to_string (total) + " blocks abandoned)";
    }
    else
    {
        text = std::to_string (total - reported) + " more blocks abandoned (" + std::to_string (total) +
               " in all; the first: " + first + ")";
    }
    reported = total;
    consoleLogger->log (logError, text.c_str());
    return true;
}

// ---------------------------------------------------------------------------------------------
// CoreObject

CoreObject::CoreObject (EventHandler* handler)
{
    createEngine (handler);
    setPatcher (nullptr);
}

CoreObject::~CoreObject()
{
    reportBlockErrors();
    outputBuffer.free();
    inputBuffer.free();
    // The interface goes before the engine it is bound to.
    parameterInterface.reset();
    engine.reset();
}

void CoreObject::createEngine (EventHandler* handler)
{
    // Both objects are made before a member changes, so an exception here leaves the previous pair
    // working.
    auto newEngine = std::make_unique<Engine>();
    auto newInterface = newEngine->createParameterInterface (1, handler);
    // The previous interface belongs to the previous engine: it goes first.
    parameterInterface.reset();
    engine = std::move (newEngine);
    parameterInterface = std::move (newInterface);
}

ParamIndex CoreObject::getNumParameters()
{
    return engine->getNumParameters();
}

const char* CoreObject::getParameterName (ParamIndex index)
{
    return engine->getParameterName (index);
}

const char* CoreObject::getParameterId (ParamIndex index)
{
    return engine->getParameterId (index);
}

void CoreObject::getParameterInfo (ParamIndex index, ParameterInfo* info)
{
    engine->getParameterInfo (index, info);
}

double CoreObject::getParameterValue (ParamIndex index)
{
    return parameterInterface->getParameterValue (index);
}

void CoreObject::setParameterValue (ParamIndex index, double value, TimeMs time)
{
    parameterInterface->setParameterValue (index, value, time);
}

void CoreObject::setNormalizedParameterValue (ParamIndex index, double normalizedValue, TimeMs time)
{
    parameterInterface->setNormalizedParameterValue (index, normalizedValue, time);
}

double CoreObject::convertToNormalizedParameterValue (ParamIndex index, double value)
{
    return parameterInterface->convertToNormalizedParameterValue (index, value);
}

double CoreObject::convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue)
{
    return parameterInterface->convertFromNormalizedParameterValue (index, normalizedValue);
}

double CoreObject::constrainParameterValue (ParamIndex index, double value)
{
    return parameterInterface->constrainParameterValue (index, value);
}

void CoreObject::initialize() {}

Count CoreObject::getNumMidiInputPorts()
{
    return engine->getPatcher().getNumMidiInputPorts();
}

Count CoreObject::getNumMidiOutputPorts()
{
    return engine->getPatcher().getNumMidiOutputPorts();
}

Count CoreObject::getNumInputChannels()
{
    return engine->getPatcher().getNumInputChannels();
}

Count CoreObject::getNumOutputChannels()
{
    return engine->getPatcher().getNumOutputChannels();
}

int64_t CoreObject::probe (int32_t request, void* argument)
{
    return engine->probe (request, argument);
}

bool CoreObject::setPatcher (UniquePatcherPtr patcher)
{
    // Logs what is pending before the patcher that was in use during those blocks is replaced.
    reportBlockErrors();
    return engine->setPatcher (std::move (patcher));
}

ParamIndex CoreObject::getParameterIndex (const char* id)
{
    return engine->getParameterIdMap().indexOf (id);
}

bool CoreObject::prepareToProcess (double sampleRate, Count maxBlockSize)
{
    if (!engine->prepareToProcess (sampleRate, maxBlockSize, false))
        return false;
    PatcherInterface& patcher = engine->getPatcher();
    // At least two channels, and the same number for both buffers: 1 input and 6 outputs reserve 6
    // channels each.
    const Count channelCount = std::max<Count> ({ 2, patcher.getNumInputChannels(), patcher.getNumOutputChannels() });
    try
    {
        inputBuffer.reserve (channelCount, maxBlockSize);
        outputBuffer.reserve (channelCount, maxBlockSize);
    }
    catch (const std::bad_alloc&)
    {
        // A host asking for blocks that this machine has no memory for: not an error to throw
        // into the host. A later prepare may get the memory.
        return false;
    }
    return true;
}

void CoreObject::process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                          Count sampleFrames, const MidiEventList* midiInput)
{
    try
    {
        engine->process (inputs, numInputs, outputs, numOutputs, sampleFrames, midiInput, nullptr);
    }
    catch (const std::exception& error)
    {
        blockErrors.record (error.what());
        // The engine may have written part of the block before it threw, so the whole block is
        // overwritten.
        for (Count c = 0; c < numOutputs; ++c)
            std::fill (outputs[c], outputs[c] + sampleFrames, 0.0);
    }
    catch (...)
    {
        blockErrors.record ("unknown error");
        for (Count c = 0; c < numOutputs; ++c)
            std::fill (outputs[c], outputs[c] + sampleFrames, 0.0);
    }
}

void CoreObject::process (const float* const* inputs, Count numInputs, float* const* outputs, Count numOutputs,
                          Count sampleFrames, const MidiEventList* midiInput)
{
    try
    {
        copyToDoubleBuffer (inputBuffer, inputs, numInputs, sampleFrames);
        outputBuffer.resize (numOutputs, sampleFrames);
    }
    catch (const std::exception& error)
    {
        // No memory for the conversion buffers: nothing to render into.
        blockErrors.record (error.what());
        for (Count c = 0; c < numOutputs; ++c)
            std::fill (outputs[c], outputs[c] + sampleFrames, 0.0f);
        return;
    }
    // The Sample pointers select the double overload, which handles its own exceptions. After a
    // failed render outputBuffer holds zeros, and the copy below passes that silence on.
    process (inputBuffer.channels, numInputs, outputBuffer.channels, numOutputs, sampleFrames, midiInput);
    copyFromDoubleBuffer (outputBuffer, outputs);
}

void CoreObject::reportBlockErrors()
{
    blockErrors.report();
}

TimeMs CoreObject::getCurrentTime()
{
    return engine->getCurrentTime();
}

void CoreObject::scheduleListMessage (TagHash tag, UniqueListPtr list, TimeMs time)
{
    parameterInterface->scheduleEvent (EventVariant (MessageEvent (tag, time, std::move (list), 0, nullptr)));
}

// Copies the values into a list from the engine's pool, so the caller's array is free for reuse on
// return. When the pool gives none, a list is made on the heap and counted in heapLists.
void CoreObject::scheduleListMessage (TagHash tag, const float* values, uint64_t count, TimeMs time)
{
    SharedListPtr list = engine->getListPool().acquire (count);
    if (list == nullptr)
    {
        heapLists.fetch_add (1, std::memory_order_relaxed);
        auto heapList = std::make_unique<listbase<double>>();
        heapList->reserve (count, false);
        // A capacity still below count means the reserve did not succeed; the message is then
        // given up before anything is written to the list.
        if (heapList->capacity < count)
            return;
        heapList->length = count;
        list = SharedListPtr (std::move (heapList));
    }
    for (uint64_t i = 0; i < count; ++i)
        list->items[i] = static_cast<double> (values[i]);
    parameterInterface->scheduleEvent (EventVariant (MessageEvent (tag, time, std::move (list), 0, nullptr)));
}

uint64_t CoreObject::getDroppedEventCount()
{
    // The cast gives null for an interface of another kind, which then adds nothing to the
    // engine's own count.
    const auto* async = dynamic_cast<const ParameterInterfaceAsync*> (parameterInterface.get());
    return engine->getDroppedListMessageCount() + (async != nullptr ? async->getDroppedEventCount() : 0);
}

uint64_t CoreObject::getIncomingOverflowCount()
{
    const auto* async = dynamic_cast<const ParameterInterfaceAsync*> (parameterInterface.get());
    return async != nullptr ? async->getIncomingOverflowCount() : 0;
}

} // namespace Runtime
