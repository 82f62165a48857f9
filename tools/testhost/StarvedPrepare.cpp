#include "StarvedPrepare.h"

#include "HostSide.h"
#include "Plugin.h"

#include <cmath>
#include <exception>
#include <iostream>

#if VELTRO_STARVED_MALLOC
    #include "StarvedMalloc.h"

    #include <limits>

    #include <pluginterfaces/vst/ivstaudioprocessor.h>
    #include <pluginterfaces/vst/ivstcomponent.h>

namespace Vst2
{
    #include <pluginterfaces/vst2.x/aeffectx.h>
}
#endif

namespace TestHost
{
#if VELTRO_STARVED_MALLOC
namespace
{
// Prepares the plug-in for blocks of blockSize samples as a host does, straight through its
// own interface.
void preparePlugin (juce::AudioPluginInstance& instance, double rate, int blockSize)
{
    struct Finder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        void visitVSTClient (const VSTClient& client) override
        {
            effect = reinterpret_cast<Vst2::AEffect*> (client.getAEffectPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
        Vst2::AEffect* effect = nullptr;
    } finder;
    instance.getExtensions (finder);

    if (finder.effect != nullptr)
    {
        finder.effect->dispatcher (finder.effect, Vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
        finder.effect->dispatcher (finder.effect, Vst2::effSetBlockSize, 0, blockSize, nullptr, 0.0f);
        finder.effect->dispatcher (finder.effect, Vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
        return;
    }

    void* found = nullptr;
    if (finder.component == nullptr ||
        finder.component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, &found) != Steinberg::kResultOk)
        return;
    auto* processor = static_cast<Steinberg::Vst::IAudioProcessor*> (found);
    processor->setProcessing (false);
    finder.component->setActive (false);
    Steinberg::Vst::ProcessSetup setup{ Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, rate };
    processor->setupProcessing (setup);
    finder.component->setActive (true);
    processor->setProcessing (true);
    processor->release();
}

struct Played
{
    bool silent = true, finite = true;
    double rms = 0.0;
};

Played playNote (HostSide& side, int blockSize)
{
    Played played;
    juce::AudioBuffer<float> block (juce::jmax (2, side.instance.getTotalNumOutputChannels()), blockSize);
    double sumSquares = 0.0;
    const int blocks = juce::jmax (4, 4096 / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
        block.clear();
        side.process (block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float sample = block.getSample (c, i);
                played.silent = played.silent && sample == 0.0f;
                played.finite = played.finite && std::isfinite (sample);
                sumSquares += static_cast<double> (sample) * sample;
            }
    }
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    block.clear();
    side.process (block, midi);
    played.rms = std::sqrt (sumSquares / (2.0 * blocks * blockSize));
    return played;
}
} // namespace

bool starvePrepares (juce::AudioPluginFormatManager& formats, const Options& options)
{
    juce::PluginDescription description;
    auto instance = load (formats, options, description);
    if (instance == nullptr)
        return false;
    prepare (*instance, options);
    HostSide side (*instance, description);

    // What a block's size makes large: the patch's sample buffers (doubles), the conversion
    // buffers and the wrapper's scratch channels (floats); not the patch's lists or the
    // wrapper's small tables, whose failures the patch's own tests cover allocation by
    // allocation (the host's C++ library, and the plug-in's JUCE containers that treat a failed
    // allocation as none, would be tested there, not the plug-in).
    const auto blockSized = static_cast<size_t> (options.starvedBlockSize) * sizeof (float) / 2;

    // Round -1 counts the block-sized allocations of a prepare with all its memory. Each
    // round after it prepares for 64 samples more than the one before, so that every buffer
    // grows again (one instance for all: a fresh one per round would take most of the time),
    // and round k refuses the k-th such allocation and every one after it. The last round
    // refuses none.
    int64_t allocations = 0;
    for (int64_t round = -1;; ++round)
    {
        const bool last = round >= allocations;
        const int blockSize = options.starvedBlockSize + 64 * static_cast<int> (round + 1);
        starvedMallocArm (blockSized, round < 0 || last ? std::numeric_limits<int64_t>::max() : round);
        juce::String threw;
        try
        {
            preparePlugin (*instance, options.rate, blockSize);
        }
        catch (const std::exception& error)
        {
            threw = error.what();
        }
        catch (...)
        {
            threw = "an exception";
        }
        const auto counted = starvedMallocDisarm();

        if (threw.isNotEmpty())
        {
            say ("starvedPrepareThrew", "round " + juce::String (round) + ": " + threw);
            return false;
        }
        if (round < 0)
        {
            allocations = counted;
            say ("starvedPrepareAllocations", juce::String (allocations));
            continue;
        }

        const auto starved = playNote (side, options.blockSize);
        preparePlugin (*instance, options.rate, options.blockSize);
        const auto later = playNote (side, options.blockSize);
        say ("starvedRound", juce::String (round) + "|" + (starved.silent ? "1" : "0") + "|" +
                                 (starved.finite && later.finite ? "1" : "0") + "|" + juce::String (later.rms, 6));
        if (last)
            return true;
    }
}
#else
bool starvePrepares (juce::AudioPluginFormatManager&, const Options&)
{
    std::cerr << "--starved-prepare refuses allocations, which this host can do on Linux only, without a sanitizer"
              << std::endl;
    return false;
}
#endif
} // namespace TestHost
