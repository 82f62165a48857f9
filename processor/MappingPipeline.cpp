#include "processor/PluginProcessor.h"

#include "processor/FloatParameter.h"
#include "processor/StateIdentifiers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
#endif

void addAndReflect (const juce::Array<float>& a, juce::Array<float>& out, const juce::Array<float>& b)
{
    const int n = a.size();

    if (out.size() < n)
        out.insertMultiple (-1, 0.0f, n - out.size());

    for (int i = 0; i < n; ++i)
    {
        float v = a.getUnchecked (i) + (i < b.size() ? b.getUnchecked (i) : 0.0f);

        if (v < 0.0f)
            v = -v;
        else if (v > 1.0f)
            v = 2.0f - v;

        out.setUnchecked (i, v);
    }
}

int getListLength (const juce::Identifier& name)
{
    namespace ids = stateIdentifiers;
    static const std::pair<const juce::Identifier*, int> lengths[] = {
        { &ids::allParams, 186 },
        { &ids::OnePoles, 8 },
        { &ids::GainOsc, 8 },
        { &ids::EnvFeedback, 8 },
        { &ids::FlangerSet, 28 },
        { &ids::NoiseGenerator, 16 },
        { &ids::EnvOneSegmentFlangeA, 5 },
        { &ids::EnvOneSegmentFlangeB, 5 },
        { &ids::EnvOneSegmentFlangeMix, 6 },
        { &ids::FmSynth_OSCA_Amp, 8 },
        { &ids::FmSynth_OSCB_Amp, 8 },
        { &ids::FmSynth_OSCC_Amp, 8 },
        { &ids::FmSynth_FmAmountA, 9 },
        { &ids::FmSynth_FmAmountB, 9 },
        { &ids::FmSynth_Params, 9 },
        { &ids::EnvOneSegmentOscABMix, 6 },
        { &ids::FmSynth_PitchEnv, 9 },
        { &ids::EnvOneSegmentMultiPurpose, 6 },
        { &ids::VariousMaster, 20 },
        { &ids::EnvOneSegmentMultiPurposeB, 6 },
    };

    for (const auto& entry : lengths)
        if (*entry.first == name)
            return entry.second;

    return 0;
}

//==============================================================================
namespace
{
// v reflected once into [0, 1] (v < 0 gives -v, v > 1 gives 2 - v; NaN stays as it is).
inline float reflectOnce (float v)
{
    if (v < 0.0f)
        return -v;
    if (v > 1.0f)
        return 2.0f - v;
    return v;
}

#if defined(__SSE2__) || defined(_M_X64)
// reflectOnce on four values.
inline __m128 reflectOnce (__m128 v)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 above = _mm_cmpgt_ps (v, one), below = _mm_cmplt_ps (v, zero);
    const __m128 folded = _mm_or_ps (_mm_and_ps (above, _mm_sub_ps (two, v)), _mm_andnot_ps (above, v));
    return _mm_or_ps (_mm_and_ps (below, _mm_xor_ps (v, signBit)), _mm_andnot_ps (below, folded));
}
#endif

// The two folds of a mapping in one pass: biased[i] = a[i] + b[i] reflected once into [0, 1]
// (addAndReflect on raw arrays), out[i] = biased[i] + c[i] reflected once; four at a time where
// SSE2 is there (the same sums and the same folds per element).
void addAndReflectTwice (const float* a, const float* b, const float* c, float* biased, float* out, int n)
{
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    for (; i + 4 <= n; i += 4)
    {
        const __m128 first = reflectOnce (_mm_add_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)));
        _mm_storeu_ps (biased + i, first);
        _mm_storeu_ps (out + i, reflectOnce (_mm_add_ps (first, _mm_loadu_ps (c + i))));
    }
#endif
    for (; i < n; ++i)
    {
        biased[i] = reflectOnce (a[i] + b[i]);
        out[i] = reflectOnce (biased[i] + c[i]);
    }
}

// Measures how long the enclosing critical section is held and keeps the longest (steady
// clock: no lock, no allocation).
class HoldTimer
{
public:
    explicit HoldTimer (std::atomic<juce::int64>& longestNs)
        : longest (longestNs)
        , start (std::chrono::steady_clock::now())
    {
    }
    ~HoldTimer()
    {
        const auto held =
            std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start);
        auto known = longest.load();
        while (held.count() > known && !longest.compare_exchange_weak (known, held.count()))
        {
        }
    }
    HoldTimer (const HoldTimer&) = delete;
    HoldTimer& operator= (const HoldTimer&) = delete;

private:
    std::atomic<juce::int64>& longest;
    const std::chrono::steady_clock::time_point start;
};

using MappedValues = std::array<std::atomic<float>, AudioPluginAudioProcessor::numMappedValues>;

// The three vectors of a mapping stored in one pass (each value on its own, relaxed).
void storeValues (MappedValues& first, const float* firstValues, MappedValues& second, const float* secondValues,
                  MappedValues& third, const float* thirdValues)
{
    for (size_t i = 0; i < first.size(); ++i)
    {
        first[i].store (firstValues[i], std::memory_order_relaxed);
        second[i].store (secondValues[i], std::memory_order_relaxed);
        third[i].store (thirdValues[i], std::memory_order_relaxed);
    }
}

juce::Array<float> loadValues (const std::array<std::atomic<float>, AudioPluginAudioProcessor::numMappedValues>& source)
{
    juce::Array<float> values;
    values.ensureStorageAllocated (static_cast<int> (source.size()));
    for (const auto& value : source)
        values.add (value.load (std::memory_order_relaxed));
    return values;
}
} // namespace

AudioPluginAudioProcessor::MappingReader::MappingReader (const AudioPluginAudioProcessor& owner)
    : processor (owner)
{
    // Counted before the pointer is read: a publisher that then sees no reader knows that
    // every later reader gets the new pointer.
    processor.mappingReaders.fetch_add (1);
    data = processor.currentMapping.load();
}

AudioPluginAudioProcessor::MappingReader::~MappingReader()
{
    processor.mappingReaders.fetch_sub (1);
}

void AudioPluginAudioProcessor::publishMappingLocked (std::unique_ptr<MappingData> data)
{
    currentMapping.store (data.get());
    mappingVersion.fetch_add (1);
    mappingStore.push_back (std::move (data));
    freeUnreadMappingsLocked();
}

// Not on the audio thread: frees every MappingData but the current one once no reader is left.
// A reader that starts after the publication reads the new one, so none can hold an old one
// then. With readers still at work, the old ones wait for the next publication or timer tick.
void AudioPluginAudioProcessor::freeUnreadMappingsLocked()
{
    if (mappingStore.size() < 2 || mappingReaders.load() != 0)
        return;

    const MappingData* current = currentMapping.load();
    mappingStore.erase (std::remove_if (mappingStore.begin(), mappingStore.end(),
                                        [current] (const auto& data) { return data.get() != current; }),
                        mappingStore.end());
}

void AudioPluginAudioProcessor::freeUnreadMappings()
{
    const std::lock_guard<std::mutex> guard (mappingWriteLock);
    freeUnreadMappingsLocked();
}

std::unique_ptr<AudioPluginAudioProcessor::MappingData>
AudioPluginAudioProcessor::mappingWithBiases (const float* values, size_t count) const
{
    auto data = std::make_unique<MappingData>();
    const MappingReader reader (*this);
    data->network = reader->network;
    std::copy (values, values + std::min (count, data->biases.size()), data->biases.begin());
    return data;
}

// Any thread. The mapping is computed from the pad and the current MappingData without a lock
// and then published under mappingLock: the vectors stored, the macros settled, the list sent.
// A mapping whose pad or MappingData changed meanwhile (mappingVersion) is computed again from
// the new ones, so the patch and the macros always end with a mapping of the newest pad, model
// and biases, whichever threads map at once. The write-back only stores the values (see
// writeMacro); the host and the parameters' listeners hear of them from announceMacros.
void AudioPluginAudioProcessor::updateMapping()
{
    updateMappingAndRepeatAt (0.0, -1.0, nullptr, 0);
}

void AudioPluginAudioProcessor::updateMappingAndRepeatAt (Runtime::TimeMs firstAt, Runtime::TimeMs repeatAt,
                                                          const float* freshJitter, int velocity,
                                                          juce::uint32 noteEpoch)
{
    constexpr int n = numMappedValues;

    for (;;)
    {
        float network[n] = {}, biased[n], out[n];
        // The version first: a pad change stores the position before it counts.
        const juce::uint64 version = mappingVersion.load();
        const double x = static_cast<double> (matterX->getValue());
        const double y = static_cast<double> (matterY->getValue());
        uint64_t networkSerial = 0;
        // Set when the memo held this input's outputs: it then needs no write.
        bool remembered = false;
        float jittered[n];
        if (freshJitter == nullptr)
            for (int i = 0; i < n; ++i)
                jittered[i] = jitter[static_cast<size_t> (i)].load (std::memory_order_relaxed);
        {
            const MappingReader reader (*this);
            if (reader->network != nullptr)
            {
                networkSerial = reader->network->getSerial();
                remembered = networkMemo.read (networkSerial, x, y, network);
                if (!remembered)
                {
                    std::fill (network, network + n, 0.0f); // a torn read may have written some
                    reader->network->forward (x, y, network, n);
                }
            }
            addAndReflectTwice (network, reader->biases.data(), freshJitter != nullptr ? freshJitter : jittered, biased,
                                out, n);
        }

        const std::lock_guard<std::mutex> guard (mappingLock);
        // A note of an earlier epoch, or one that came while a load ran: nothing of it.
        if (freshJitter != nullptr && (noteEpoch != epoch.load() || noteEpoch % 2 != 0))
            return;
        if (version != mappingVersion.load())
            continue;
        const HoldTimer holdTimer (longestMappingGuardHoldNs);

        bool written = false;
        const auto settle = [&] (int slot, bool overridden, juce::RangedAudioParameter* parameter)
        {
            if (parameter == nullptr)
                return;

            if (overridden)
            {
                // The value given last, not the runtime's copy, which a drain can hold stale
                // for a moment (see setMacroValues).
                const auto i = macroIndexOf (parameter);
                out[slot] = i < setMacroValues.size() ? setMacroValues[i].load() : parameter->getValue();
            }
            else
            {
                writeMacro (*parameter, out[slot]);
                written = true;
            }
        };

        settle (n - 3, stressOverride.load(), stressParameter);
        settle (n - 1, spikeOverride.load(), spikeParameter);
        // One switch covers Bleed and Fluid.
        const bool bleedOn = bleedOverride.load();
        settle (n - 4, bleedOn, bleedParameter);
        settle (n - 2, bleedOn, fluidParameter);

        storeValues (nnOutput, network, biasedValues, biased, outputValues, out);
        if (freshJitter != nullptr)
            for (size_t i = 0; i < jitter.size(); ++i)
                jitter[i].store (freshJitter[i], std::memory_order_relaxed);
        if (networkSerial != 0 && !remembered)
            networkMemo.write (networkSerial, x, y, network);

        if (written)
            macrosToAnnounce.store (true, std::memory_order_release);

        // Counted before the list is queued: an input that reaches the patch after the list
        // has counted by the time the next mapping compares.
        const auto inputs = patchInputsSeen.load();
        // A note's lists land at the note's time, ahead of a list still in the mailbox, which
        // would then land after them at the next internal block: it is dropped, and the note's
        // own list goes in its place.
        const bool noteMapping = repeatAt >= 0.0;
        const bool mailboxDropped = noteMapping && latestMapping.discard();
        const bool heldAlready = noteMapping && !mailboxDropped && listInPatchKnown && listInPatchInputs == inputs &&
                                 std::memcmp (listInPatch.data(), out, sizeof (out)) == 0;
        if (!heldAlready && noteMapping)
            coreObject->scheduleListMessage (allParamsTag, out, static_cast<uint64_t> (n), firstAt);
        else if (!heldAlready)
            latestMapping.put (out);
        // The list after the note gives the velocity chains this note's velocity: nothing to
        // give when the list the patch holds came after a note of the same velocity.
        const bool velocityHeldAlready = heldAlready && velocity == listInPatchVelocity;
        if (repeatAt >= 0.0 && !velocityHeldAlready)
            coreObject->scheduleListMessage (allParamsTag, out, static_cast<uint64_t> (n), repeatAt);
        std::copy (out, out + n, listInPatch.begin());
        listInPatchInputs = inputs;
        listInPatchKnown = true;
        listInPatchVelocity = repeatAt >= 0.0 ? velocity : 0;
        return;
    }
}

// Any thread, with mappingLock held: the macro's value goes to the runtime, and the parameter
// state's copy of it is kept equal (JUCE's parameter state skips a loaded value that equals its
// copy). Nobody is told: the listeners and the host would be called on the audio thread, and a
// host that hears a value there echoes it back later, after newer ones (a state load's).
void AudioPluginAudioProcessor::writeMacro (juce::RangedAudioParameter& parameter, float normalised)
{
    const auto i = macroIndexOf (&parameter);

    // The mapping's own write-back comes with its list (see noteOn): not counted as another
    // input of the patch. Nothing is queued when the runtime holds this very value and it is
    // the value given last (not a stale report, see setMacroValues): the patch's setter would
    // store it again and recompute its targets from the same operands (every note-on with
    // the pad at rest writes back the values of the last mapping).
    if (auto* patchParameter = dynamic_cast<FloatParameter*> (&parameter))
    {
        const bool held = i < setMacroValues.size() && parameter.getValue() == setMacroValues[i].load() &&
                          patchParameter->runtimeHolds (normalised);
        if (!held)
            patchParameter->setValueUncounted (normalised);
    }
    else
        parameter.setValue (normalised);
    const float value = parameter.getValue();

    if (i < setMacroValues.size())
    {
        if (auto* copy = macroStateValues[i])
            copy->store (parameter.convertFrom0to1 (value));
        setMacroValues[i].store (value);
    }
}

namespace
{
// juce::Random's 48-bit linear congruential step and its float of the upper 32 bits (what
// nextFloat gives), with the state in a variable of the caller's instead of the object.
inline float nextUnitFloat (uint64_t& seed)
{
    const float range = static_cast<float> (std::numeric_limits<uint32_t>::max()) + 1.0f;
    seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
    const float f = static_cast<float> (static_cast<uint32_t> (seed >> 16)) / range;
    return f == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : f;
}
} // namespace

void drawUnitFloats (juce::Random& random, float* out, int count)
{
    // The state held in a register for the whole run instead of a call and a store per draw.
    auto seed = static_cast<uint64_t> (random.getSeed());
    for (int i = 0; i < count; ++i)
        out[i] = nextUnitFloat (seed);
    random.setSeed (static_cast<juce::int64> (seed));
}

// Audio thread, on a note-on: the draws of drawUnitFloats, each made into its jitter value at
// once.
void AudioPluginAudioProcessor::refillJitter (float* values)
{
    const float amount = instability->getValue() * 0.2f;

    auto seed = jitterSeed;
    for (size_t i = 0; i < jitter.size(); ++i)
    {
        values[i] = (nextUnitFloat (seed) - 0.5f) * amount;
    }
    jitterSeed = seed;
}

void AudioPluginAudioProcessor::sendListToPatcher (Runtime::TagHash tag, const float* values, int numValues)
{
    // Time 0 lies in the past: the patch takes the list in at the start of its next block. The
    // list comes from the runtime's pool, so a note-on's list allocates nothing. (The mapping
    // queues its own lists.)
    coreObject->scheduleListMessage (tag, values, static_cast<uint64_t> (juce::jmax (0, numValues)), 0.0);
    patchInputChanged();
}

//==============================================================================
void AudioPluginAudioProcessor::setModelIndex (int index)
{
    // A state or an editor can hand over any number; only the 16 models exist.
    if (index < 0 || index >= mappingPresets.size())
        return;

    // The new network is built before anything is published. A model that does not load
    // leaves the selection as it was.
    auto fresh = std::make_shared<NeuralNetwork>();
    if (!fresh->loadFromJson (mappingPresets.getUnchecked (index)->model))
    {
        jassertfalse;
        return;
    }

    {
        auto data = std::make_unique<MappingData>();
        data->network = std::move (fresh);
        const std::lock_guard<std::mutex> guard (mappingWriteLock);
        publishMappingLocked (std::move (data));
        modelIndex.store (index);
    }
    updateMapping();
}

void AudioPluginAudioProcessor::randomize()
{
    undoManager.beginNewTransaction();
    const auto amount = static_cast<float> (static_cast<double> (randomAmount.getValue()));
    undoManager.perform (new RandomizeVector (*this, amount));
}

void AudioPluginAudioProcessor::randomizeInEpoch (juce::uint32 requestEpoch)
{
    undoManager.beginNewTransaction();
    const auto amount = static_cast<float> (static_cast<double> (randomAmount.getValue()));
    undoManager.perform (new RandomizeVector (*this, amount, requestEpoch));
}

// All random draws happen here, so a redo re-applies the same biases.
AudioPluginAudioProcessor::RandomizeVector::RandomizeVector (AudioPluginAudioProcessor& owner, float amountToMove,
                                                             std::optional<juce::uint32> requestEpoch)
    : processor (&owner)
    , amount (amountToMove)
{
    const auto length = static_cast<size_t> (getListLength (stateIdentifiers::allParams));
    const std::lock_guard<std::mutex> guard (owner.mappingWriteLock);
    epoch = requestEpoch.value_or (loadNumber (owner.epoch.load()));
    draws.resize (length);
    for (auto& draw : draws)
        draw = owner.random.nextFloat();
}

// The biases before and after are those of the moment the step is first applied, inside the
// same guard as the epoch's check and the publication: a load that begins after the check
// publishes after the step.
bool AudioPluginAudioProcessor::RandomizeVector::perform()
{
    {
        const std::lock_guard<std::mutex> guard (processor->mappingWriteLock);
        if (epoch != loadNumber (processor->epoch.load()))
            return false;

        if (next.empty())
        {
            {
                const MappingReader reader (*processor);
                previous.assign (reader->biases.begin(), reader->biases.end());
            }
            next.resize (draws.size());
            for (size_t i = 0; i < draws.size(); ++i)
            {
                const float p = i < previous.size() ? previous[i] : 0.0f;
                next[i] = juce::jlimit (-0.5f, 0.5f, p + (draws[i] - 0.5f) * amount);
            }
        }
        processor->publishMappingLocked (processor->mappingWithBiases (next.data(), next.size()));
    }
    processor->updateMapping();
    return true;
}

// A step of an earlier epoch is refused, and the undo manager then drops its whole history
// (a load on another thread leaves the clearing to the message thread, so such a step can
// still be in it for a moment).
bool AudioPluginAudioProcessor::RandomizeVector::undo()
{
    {
        const std::lock_guard<std::mutex> guard (processor->mappingWriteLock);
        if (epoch != loadNumber (processor->epoch.load()) || previous.empty())
            return false;
        processor->publishMappingLocked (processor->mappingWithBiases (previous.data(), previous.size()));
    }
    processor->updateMapping();
    return true;
}

//==============================================================================
juce::Array<float> AudioPluginAudioProcessor::getOutputValues() const
{
    return loadValues (outputValues);
}

int AudioPluginAudioProcessor::copyOutputValues (float* destination, int maxValues) const
{
    const int count = juce::jmin (maxValues, static_cast<int> (outputValues.size()));
    for (int i = 0; i < count; ++i)
        destination[i] = outputValues[static_cast<size_t> (i)].load (std::memory_order_relaxed);
    return count;
}

juce::Array<float> AudioPluginAudioProcessor::getBiases() const
{
    const MappingReader reader (*this);
    return juce::Array<float> (reader->biases.data(), static_cast<int> (reader->biases.size()));
}

juce::Array<float> AudioPluginAudioProcessor::getJitter() const
{
    return loadValues (jitter);
}

juce::Array<float> AudioPluginAudioProcessor::getNetworkOutput() const
{
    return loadValues (nnOutput);
}

juce::Array<float> AudioPluginAudioProcessor::getBiasedValues() const
{
    return loadValues (biasedValues);
}
