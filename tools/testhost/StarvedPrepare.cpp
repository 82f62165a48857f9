#include "StarvedPrepare.h"

#include "HostSide.h"
#include "Plugin.h"

#include <cmath>
#include <exception>
#include <iostream>

#if JUCE_LINUX
    #include <malloc.h>
    #include <sys/resource.h>
    #include <unistd.h>

    #include <pluginterfaces/vst/ivstaudioprocessor.h>
    #include <pluginterfaces/vst/ivstcomponent.h>

namespace Vst2
{
    #include <pluginterfaces/vst2.x/aeffectx.h>
}
#endif

namespace TestHost
{
#if JUCE_LINUX
namespace
{
// The process's address space in bytes, as the cap counts it.
size_t addressSpace()
{
    size_t pages = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%zu", &pages) != 1)
            pages = 0;
        std::fclose (statm);
    }
    return pages * static_cast<size_t> (sysconf (_SC_PAGESIZE));
}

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
    // Blocks of memory are taken from the system and given back to it at once, never kept in
    // the heap for later: what the cap counts is then what the process holds.
    mallopt (M_MMAP_THRESHOLD, 16 * 1024);
    mallopt (M_TOP_PAD, 0);
    mallopt (M_TRIM_THRESHOLD, 16 * 1024);

    // Round -1 measures what the prepare takes with no cap; rounds 0 to 10 cap it at tenths of
    // that, and round 11 at all of it and a buffer more.
    const auto bufferBytes = static_cast<size_t> (options.starvedBlockSize) * sizeof (double);
    size_t needed = 0;
    for (int round = -1; round <= 11; ++round)
    {
        juce::PluginDescription description;
        auto instance = load (formats, options, description);
        if (instance == nullptr)
            return false;
        prepare (*instance, options);
        HostSide side (*instance, description);

        rlimit unlimited{}, capped{};
        getrlimit (RLIMIT_AS, &unlimited);
        const auto before = addressSpace();
        capped = unlimited;
        if (round >= 0)
            capped.rlim_cur = before + needed * static_cast<size_t> (juce::jmin (round, 10)) / 10 + bufferBytes / 2 +
                              (round == 11 ? bufferBytes : 0);
        setrlimit (RLIMIT_AS, &capped);
        juce::String threw;
        try
        {
            preparePlugin (*instance, options.rate, options.starvedBlockSize);
        }
        catch (const std::exception& error)
        {
            threw = error.what();
        }
        catch (...)
        {
            threw = "an exception";
        }
        const auto after = addressSpace();
        setrlimit (RLIMIT_AS, &unlimited);

        if (threw.isNotEmpty())
        {
            say ("starvedPrepareThrew", "round " + juce::String (round) + ": " + threw);
            return false;
        }
        if (round < 0)
        {
            needed = after - before;
            say ("starvedPrepareNeeds", juce::String (static_cast<juce::int64> (needed)));
            continue;
        }

        const auto starved = playNote (side, options.blockSize);
        preparePlugin (*instance, options.rate, options.blockSize);
        const auto later = playNote (side, options.blockSize);
        say ("starvedRound", juce::String (round) + "|" + (starved.silent ? "1" : "0") + "|" +
                                 (starved.finite && later.finite ? "1" : "0") + "|" + juce::String (later.rms, 6));
    }
    return true;
}
#else
bool starvePrepares (juce::AudioPluginFormatManager&, const Options&)
{
    std::cerr << "--starved-prepare caps the address space, which this host can do on Linux only" << std::endl;
    return false;
}
#endif
} // namespace TestHost
