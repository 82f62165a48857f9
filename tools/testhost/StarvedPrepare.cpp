#include "StarvedPrepare.h"

#include "HostSide.h"
#include "Plugin.h"

#include <cmath>
#include <exception>
#include <iostream>

#if VELTRO_STARVED_MALLOC
    #include "StarvedMalloc.h"

    #include <cstring>
    #include <dlfcn.h>
    #include <elf.h>
    #include <fstream>
    #include <limits>
    #include <link.h>
    #include <string>
    #include <vector>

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
// The plug-in's own interface behind an instance of the hosting classes: its VST3 component or
// its VST2 effect.
struct Interfaces : juce::ExtensionsVisitor
{
    explicit Interfaces (juce::AudioPluginInstance& instance) { instance.getExtensions (*this); }
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    void visitVSTClient (const VSTClient& client) override
    {
        effect = reinterpret_cast<Vst2::AEffect*> (client.getAEffectPtr());
    }
    Steinberg::Vst::IComponent* component = nullptr;
    Vst2::AEffect* effect = nullptr;
};

// Prepares the plug-in for blocks of blockSize samples as a host does, straight through its
// own interface.
void preparePlugin (juce::AudioPluginInstance& instance, double rate, int blockSize)
{
    const Interfaces finder (instance);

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

namespace
{
// The plug-in's runtime entry for a prepare (Runtime::CoreObject::prepareToProcess, as the
// compiler names it, and the parts it splits off that function): the engine, the patch and its
// subpatchers prepare under it, and the runtime makes its conversion buffers there.
constexpr const char* patchPrepareEntry = "_ZN7Runtime10CoreObject16prepareToProcessE";

// The functions of the ELF file whose names start with prefix, as [begin, end) pairs of offsets
// from the address the library is loaded at; none when the file has no symbol table (a
// stripped library: its functions are hidden from the dynamic symbols).
std::vector<uintptr_t> functionOffsets (const char* path, const char* prefix)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto within = [&bytes] (uint64_t offset, uint64_t size)
    { return offset <= bytes.size() && size <= bytes.size() - offset; };
    std::vector<uintptr_t> offsets;

    Elf64_Ehdr header{};
    if (!within (0, sizeof header))
        return offsets;
    std::memcpy (&header, bytes.data(), sizeof header);
    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof (Elf64_Shdr))
        return offsets;
    const auto section = [&] (uint64_t index)
    {
        Elf64_Shdr found{};
        const auto at = header.e_shoff + index * sizeof found;
        if (index < header.e_shnum && within (at, sizeof found))
            std::memcpy (&found, bytes.data() + at, sizeof found);
        return found;
    };

    const auto prefixLength = std::strlen (prefix);
    for (uint64_t i = 0; i < header.e_shnum; ++i)
    {
        const auto symbols = section (i);
        const auto names = section (symbols.sh_link);
        // A string table ends with a zero, so that each name read from it ends inside it.
        if (symbols.sh_type != SHT_SYMTAB || !within (symbols.sh_offset, symbols.sh_size) || names.sh_size == 0 ||
            !within (names.sh_offset, names.sh_size) || bytes[names.sh_offset + names.sh_size - 1] != 0)
            continue;
        for (uint64_t at = 0; at + sizeof (Elf64_Sym) <= symbols.sh_size; at += sizeof (Elf64_Sym))
        {
            Elf64_Sym symbol{};
            std::memcpy (&symbol, bytes.data() + symbols.sh_offset + at, sizeof symbol);
            if (ELF64_ST_TYPE (symbol.st_info) != STT_FUNC || symbol.st_size == 0 || symbol.st_name >= names.sh_size)
                continue;
            if (std::strncmp (bytes.data() + names.sh_offset + symbol.st_name, prefix, prefixLength) == 0)
            {
                offsets.push_back (symbol.st_value);
                offsets.push_back (symbol.st_value + symbol.st_size);
            }
        }
    }
    return offsets;
}

// JUCE's hosting classes catch whatever a VST2 plug-in's dispatcher throws, as a host need not
// (and many do not: the exception ends them). While a starved prepare runs, the effect's
// dispatcher is called through this guard, which notes what the plug-in throws and lets it go
// on; the hosting classes see the plug-in's own calls.
class GuardedDispatcher
{
public:
    explicit GuardedDispatcher (Vst2::AEffect* effectToGuard)
        : effect (effectToGuard)
    {
        threw.clear();
        if (effect == nullptr)
            return;
        // The same function for every instance of the library: later instances find it here.
        plugins = effect->dispatcher;
        effect->dispatcher = &call;
    }
    ~GuardedDispatcher()
    {
        if (effect != nullptr)
            effect->dispatcher = plugins;
    }
    GuardedDispatcher (const GuardedDispatcher&) = delete;
    GuardedDispatcher& operator= (const GuardedDispatcher&) = delete;

    // What the plug-in's dispatcher threw on this thread since the guard was set, or "".
    static std::string thrown() { return threw; }

private:
    static Vst2::t_fstPtrInt call (Vst2::AEffect* called, int opcode, int index, Vst2::t_fstPtrInt value,
                                   void* const pointer, float number)
    {
        try
        {
            return plugins (called, opcode, index, value, pointer, number);
        }
        catch (const std::exception& error)
        {
            threw = error.what();
            throw;
        }
        catch (...)
        {
            threw = "an exception";
            throw;
        }
    }

    Vst2::AEffect* effect;
    static inline Vst2::AEffectDispatcherProc plugins = nullptr;
    static inline thread_local std::string threw;
};

// The library that holds the instance's plug-in code: its file and the address it is loaded
// at. What is looked up is the VST2 effect's dispatcher, or the VST3 component's table of
// functions; either lies in that library.
bool findLibrary (juce::AudioPluginInstance& instance, std::string& path, uintptr_t& base)
{
    const Interfaces found (instance);
    const void* inside = nullptr;
    if (found.effect != nullptr)
        inside = reinterpret_cast<const void*> (found.effect->dispatcher);
    else if (found.component != nullptr)
        inside = *reinterpret_cast<const void* const*> (found.component);

    Dl_info library{};
    link_map* map = nullptr;
    if (inside == nullptr || dladdr1 (inside, &library, reinterpret_cast<void**> (&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr || library.dli_fname == nullptr)
        return false;
    path = library.dli_fname;
    base = map->l_addr;
    return true;
}
} // namespace

bool starvePatchPrepares (juce::AudioPluginFormatManager& formats, const Options& options)
{
    // The first round's instance stays until the end, and with it the plug-in's library.
    juce::PluginDescription description;
    auto first = load (formats, options, description);
    if (first == nullptr)
        return false;
    std::string path;
    uintptr_t base = 0;
    if (!findLibrary (*first, path, base))
    {
        std::cerr << "--starved-patch: cannot find the plug-in's library in the process" << std::endl;
        return false;
    }
    const auto offsets = functionOffsets (path.c_str(), patchPrepareEntry);
    if (offsets.empty())
    {
        say ("starvedPatchEntry", "missing");
        std::cerr << "--starved-patch: no " << patchPrepareEntry << " in the symbol table of " << path << std::endl;
        return false;
    }

    int64_t allocations = 0;
    for (int64_t round = -1; round < allocations; ++round)
    {
        std::unique_ptr<juce::AudioPluginInstance> fresh;
        if (round >= 0)
        {
            juce::String error;
            fresh = formats.createPluginInstance (description, options.rate, options.blockSize, error);
            if (fresh == nullptr || !findLibrary (*fresh, path, base))
            {
                std::cerr << "cannot create an instance: " << error << std::endl;
                return false;
            }
        }
        auto& instance = round < 0 ? *first : *fresh;
        std::vector<uintptr_t> ranges (offsets);
        for (auto& address : ranges)
            address += base;
        const juce::String name = round < 0 ? juce::String ("none") : juce::String (round);

        instance.enableAllBuses();
        instance.setRateAndBufferSizeDetails (options.rate, options.blockSize);
        juce::String threw;
        int64_t counted = 0;
        {
            const GuardedDispatcher guard (Interfaces (instance).effect);
            starvedMallocArmWithin (ranges.data(), static_cast<int> (ranges.size() / 2),
                                    round < 0 ? std::numeric_limits<int64_t>::max() : round,
                                    options.starvedPatch == "onward");
            try
            {
                instance.prepareToPlay (options.rate, options.blockSize);
            }
            catch (const std::exception& error)
            {
                threw = error.what();
            }
            catch (...)
            {
                threw = "an exception";
            }
            counted = starvedMallocDisarm();
            if (threw.isEmpty())
                threw = GuardedDispatcher::thrown();
        }
        if (threw.isNotEmpty())
            say ("starvedPatchThrew", name + ": " + threw);
        if (round < 0)
        {
            allocations = counted;
            say ("starvedPatchAllocations", juce::String (allocations));
        }

        HostSide side (instance, description);
        const auto starved = playNote (side, options.blockSize);
        preparePlugin (instance, options.rate, options.blockSize);
        const auto later = playNote (side, options.blockSize);
        say ("starvedPatchRound", name + "|" + juce::String (counted) + "|" + (starved.silent ? "1" : "0") + "|" +
                                      (starved.finite && later.finite ? "1" : "0") + "|" + juce::String (later.rms, 6));
    }
    return true;
}
#else
bool starvePrepares (juce::AudioPluginFormatManager&, const Options&)
{
    std::cerr << "--starved-prepare refuses allocations, which this host can do on Linux only, without a sanitizer"
              << std::endl;
    return false;
}

bool starvePatchPrepares (juce::AudioPluginFormatManager&, const Options&)
{
    std::cerr << "--starved-patch refuses allocations, which this host can do on Linux only, without a sanitizer"
              << std::endl;
    return false;
}
#endif
} // namespace TestHost
