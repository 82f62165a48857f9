// The VST2 interface of the built plug-in: the constants our shim gives JUCE's VST2 wrapper
// against their published values, and the built VELTRO.so loaded the way a VST2 host loads
// it, asked with the interface's own numbers.

#include "PluginHostSupport.h"

#include <dlfcn.h>

#include <cstring>
#include <regex>
#include <set>

namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffectx.h>
}

using namespace plugintest;

namespace
{
struct Constant
{
    const char* name;
    long long published;
    long long ours;
};

#define VELTRO_CONSTANT(name, published)                       \
    {                                                          \
        #name, published, static_cast < long long>(Vst2::name) \
    }

// The constants that fst-dev leaves as placeholders, with the published values of the VST 2.4
// interface (the table in the shared notes; the MIDI channel requests are the two opcodes after
// effSetProcessPrecision, 77, rather than the table's 60 and 61, which are editor requests).
const Constant unknownToFst[] = {
    VELTRO_CONSTANT (effSetBypass, 44),
    VELTRO_CONSTANT (effGetTailSize, 52),
    VELTRO_CONSTANT (effKeysRequired, 57),
    VELTRO_CONSTANT (effGetNumMidiInputChannels, 78),
    VELTRO_CONSTANT (effGetNumMidiOutputChannels, 79),
    VELTRO_CONSTANT (audioMasterIOChanged, 13),
    VELTRO_CONSTANT (audioMasterVendorSpecific, 35),
    VELTRO_CONSTANT (audioMasterUpdateDisplay, 42),
    VELTRO_CONSTANT (kVstPinIsActive, 1),
    VELTRO_CONSTANT (kVstPinIsStereo, 2),
    VELTRO_CONSTANT (kVstPinUseSpeaker, 4),
    VELTRO_CONSTANT (kSpeakerArrUserDefined, -2),
    VELTRO_CONSTANT (kSpeakerArrEmpty, -1),
    VELTRO_CONSTANT (kSpeakerArrMono, 0),
    VELTRO_CONSTANT (kSpeakerArrStereo, 1),
    VELTRO_CONSTANT (kSpeakerArrStereoSurround, 2),
    VELTRO_CONSTANT (kSpeakerArrStereoCenter, 3),
    VELTRO_CONSTANT (kSpeakerArrStereoSide, 4),
    VELTRO_CONSTANT (kSpeakerArrStereoCLfe, 5),
    VELTRO_CONSTANT (kSpeakerArr30Cine, 6),
    VELTRO_CONSTANT (kSpeakerArr30Music, 7),
    VELTRO_CONSTANT (kSpeakerArr31Cine, 8),
    VELTRO_CONSTANT (kSpeakerArr31Music, 9),
    VELTRO_CONSTANT (kSpeakerArr40Cine, 10),
    VELTRO_CONSTANT (kSpeakerArr40Music, 11),
    VELTRO_CONSTANT (kSpeakerArr41Cine, 12),
    VELTRO_CONSTANT (kSpeakerArr41Music, 13),
    VELTRO_CONSTANT (kSpeakerArr50, 14),
    VELTRO_CONSTANT (kSpeakerArr51, 15),
    VELTRO_CONSTANT (kSpeakerArr60Cine, 16),
    VELTRO_CONSTANT (kSpeakerArr60Music, 17),
    VELTRO_CONSTANT (kSpeakerArr61Cine, 18),
    VELTRO_CONSTANT (kSpeakerArr61Music, 19),
    VELTRO_CONSTANT (kSpeakerArr70Cine, 20),
    VELTRO_CONSTANT (kSpeakerArr70Music, 21),
    VELTRO_CONSTANT (kSpeakerArr71Cine, 22),
    VELTRO_CONSTANT (kSpeakerArr71Music, 23),
    VELTRO_CONSTANT (kSpeakerArr80Cine, 24),
    VELTRO_CONSTANT (kSpeakerArr80Music, 25),
    VELTRO_CONSTANT (kSpeakerArr81Cine, 26),
    VELTRO_CONSTANT (kSpeakerArr81Music, 27),
    VELTRO_CONSTANT (kSpeakerArr102, 28),
    VELTRO_CONSTANT (kNumSpeakerArr, 29),
    VELTRO_CONSTANT (kSpeakerUndefined, 0x7fffffff),
    VELTRO_CONSTANT (kSpeakerM, 0),
    VELTRO_CONSTANT (kSpeakerL, 1),
    VELTRO_CONSTANT (kSpeakerR, 2),
    VELTRO_CONSTANT (kSpeakerC, 3),
    VELTRO_CONSTANT (kSpeakerLfe, 4),
    VELTRO_CONSTANT (kSpeakerLs, 5),
    VELTRO_CONSTANT (kSpeakerRs, 6),
    VELTRO_CONSTANT (kSpeakerLc, 7),
    VELTRO_CONSTANT (kSpeakerRc, 8),
    VELTRO_CONSTANT (kSpeakerS, 9),
    VELTRO_CONSTANT (kSpeakerCs, 9),
    VELTRO_CONSTANT (kSpeakerSl, 10),
    VELTRO_CONSTANT (kSpeakerSr, 11),
    VELTRO_CONSTANT (kSpeakerTm, 12),
    VELTRO_CONSTANT (kSpeakerTfl, 13),
    VELTRO_CONSTANT (kSpeakerTfc, 14),
    VELTRO_CONSTANT (kSpeakerTfr, 15),
    VELTRO_CONSTANT (kSpeakerTrl, 16),
    VELTRO_CONSTANT (kSpeakerTrc, 17),
    VELTRO_CONSTANT (kSpeakerTrr, 18),
    VELTRO_CONSTANT (kSpeakerLfe2, 19),
    VELTRO_CONSTANT (kVstSmpte24fps, 0),
    VELTRO_CONSTANT (kVstSmpte25fps, 1),
    VELTRO_CONSTANT (kVstSmpte2997fps, 2),
    VELTRO_CONSTANT (kVstSmpte30fps, 3),
    VELTRO_CONSTANT (kVstSmpte2997dfps, 4),
    VELTRO_CONSTANT (kVstSmpte30dfps, 5),
    VELTRO_CONSTANT (kVstSmpteFilm16mm, 6),
    VELTRO_CONSTANT (kVstSmpteFilm35mm, 7),
    VELTRO_CONSTANT (kVstSmpte239fps, 10),
    VELTRO_CONSTANT (kVstSmpte249fps, 11),
    VELTRO_CONSTANT (kVstSmpte599fps, 12),
    VELTRO_CONSTANT (kVstSmpte60fps, 13),
};

// The wrapper's other constants, which fst-dev has; their published values.
const Constant knownToFst[] = {
    VELTRO_CONSTANT (audioMasterAutomate, 0),
    VELTRO_CONSTANT (audioMasterVersion, 1),
    VELTRO_CONSTANT (audioMasterWantMidi, 6),
    VELTRO_CONSTANT (audioMasterGetTime, 7),
    VELTRO_CONSTANT (audioMasterProcessEvents, 8),
    VELTRO_CONSTANT (audioMasterSizeWindow, 15),
    VELTRO_CONSTANT (audioMasterGetCurrentProcessLevel, 23),
    VELTRO_CONSTANT (audioMasterCanDo, 37),
    VELTRO_CONSTANT (audioMasterBeginEdit, 43),
    VELTRO_CONSTANT (audioMasterEndEdit, 44),
    VELTRO_CONSTANT (effOpen, 0),
    VELTRO_CONSTANT (effClose, 1),
    VELTRO_CONSTANT (effSetProgram, 2),
    VELTRO_CONSTANT (effGetProgram, 3),
    VELTRO_CONSTANT (effSetProgramName, 4),
    VELTRO_CONSTANT (effGetProgramName, 5),
    VELTRO_CONSTANT (effGetParamLabel, 6),
    VELTRO_CONSTANT (effGetParamDisplay, 7),
    VELTRO_CONSTANT (effGetParamName, 8),
    VELTRO_CONSTANT (effSetSampleRate, 10),
    VELTRO_CONSTANT (effSetBlockSize, 11),
    VELTRO_CONSTANT (effMainsChanged, 12),
    VELTRO_CONSTANT (effEditGetRect, 13),
    VELTRO_CONSTANT (effEditOpen, 14),
    VELTRO_CONSTANT (effEditClose, 15),
    VELTRO_CONSTANT (effEditIdle, 19),
    VELTRO_CONSTANT (effIdentify, 22),
    VELTRO_CONSTANT (effGetChunk, 23),
    VELTRO_CONSTANT (effSetChunk, 24),
    VELTRO_CONSTANT (effProcessEvents, 25),
    VELTRO_CONSTANT (effCanBeAutomated, 26),
    VELTRO_CONSTANT (effString2Parameter, 27),
    VELTRO_CONSTANT (effGetProgramNameIndexed, 29),
    VELTRO_CONSTANT (effGetInputProperties, 33),
    VELTRO_CONSTANT (effGetOutputProperties, 34),
    VELTRO_CONSTANT (effGetPlugCategory, 35),
    VELTRO_CONSTANT (effSetSpeakerArrangement, 42),
    VELTRO_CONSTANT (effGetEffectName, 45),
    VELTRO_CONSTANT (effGetVendorString, 47),
    VELTRO_CONSTANT (effGetProductString, 48),
    VELTRO_CONSTANT (effGetVendorVersion, 49),
    VELTRO_CONSTANT (effVendorSpecific, 50),
    VELTRO_CONSTANT (effCanDo, 51),
    VELTRO_CONSTANT (effGetVstVersion, 58),
    VELTRO_CONSTANT (effGetCurrentMidiProgram, 63),
    VELTRO_CONSTANT (effGetSpeakerArrangement, 69),
    VELTRO_CONSTANT (effSetTotalSampleToProcess, 73),
    VELTRO_CONSTANT (effSetProcessPrecision, 77),
    VELTRO_CONSTANT (effFlagsHasEditor, 1 << 0),
    VELTRO_CONSTANT (effFlagsCanReplacing, 1 << 4),
    VELTRO_CONSTANT (effFlagsProgramChunks, 1 << 5),
    VELTRO_CONSTANT (effFlagsIsSynth, 1 << 8),
    VELTRO_CONSTANT (effFlagsNoSoundInStop, 1 << 9),
    VELTRO_CONSTANT (effFlagsCanDoubleReplacing, 1 << 12),
    VELTRO_CONSTANT (kVstMidiType, 1),
    VELTRO_CONSTANT (kVstSysExType, 6),
    VELTRO_CONSTANT (kVstMaxLabelLen, 64),
    VELTRO_CONSTANT (kVstMaxShortLabelLen, 8),
    VELTRO_CONSTANT (kVstProcessPrecision64, 1),
    VELTRO_CONSTANT (kVstTransportPlaying, 1 << 1),
    VELTRO_CONSTANT (kVstTransportCycleActive, 1 << 2),
    VELTRO_CONSTANT (kVstTransportRecording, 1 << 3),
    VELTRO_CONSTANT (kVstNanosValid, 1 << 8),
    VELTRO_CONSTANT (kVstPpqPosValid, 1 << 9),
    VELTRO_CONSTANT (kVstTempoValid, 1 << 10),
    VELTRO_CONSTANT (kVstBarsValid, 1 << 11),
    VELTRO_CONSTANT (kVstCyclePosValid, 1 << 12),
    VELTRO_CONSTANT (kVstTimeSigValid, 1 << 13),
    VELTRO_CONSTANT (kVstSmpteValid, 1 << 14),
    VELTRO_CONSTANT (kVstClockValid, 1 << 15),
};
#undef VELTRO_CONSTANT

template <typename Function>
void forEachConstant (Function&& function)
{
    for (const auto& constant : unknownToFst)
        function (constant);
    for (const auto& constant : knownToFst)
        function (constant);
}
} // namespace

TEST (Vst2Constants, AreThePublishedValues)
{
    forEachConstant ([] (const Constant& constant) { EXPECT_EQ (constant.ours, constant.published) << constant.name; });
}

// Every constant that JUCE's VST2 wrapper names is one of the two tables above, so none of
// them can be a placeholder unseen.
TEST (Vst2Constants, CoverEveryConstantTheWrapperUses)
{
    std::set<std::string> checked;
    forEachConstant ([&checked] (const Constant& constant) { checked.insert (constant.name); });

    const std::regex constantName (R"(Vst2::((eff|audioMaster|kSpeaker|kVst)[A-Za-z0-9_]*))");
    std::set<std::string> used;
    std::stringstream sources (VELTRO_VST2_WRAPPER_SOURCES);
    std::string path;
    while (std::getline (sources, path, '|'))
    {
        const auto text = readFile (path);
        ASSERT_FALSE (text.empty()) << path;
        for (std::sregex_iterator it (text.begin(), text.end(), constantName), end; it != end; ++it)
            if ((*it)[1] != "audioMasterCallback") // the host callback's type
                used.insert ((*it)[1]);
    }

    EXPECT_GT (used.size(), 100u);
    for (const auto& name : used)
        EXPECT_EQ (checked.count (name), 1u) << name << " is used by the wrapper but not checked";
}

//==============================================================================
// The built VST2 library as a host sees it: its entry point called, then its dispatcher asked
// with the interface's opcode numbers (written out here, not taken from any header).
namespace
{
intptr_t hostCallback (Vst2::AEffect*, int opcode, int, intptr_t, void*, float)
{
    return opcode == 1 ? 2400 : 0; // audioMasterVersion: the interface version
}

struct LoadedVst2
{
    LoadedVst2()
    {
        library = dlopen (VELTRO_VST2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        using Entry = Vst2::AEffect* (*) (decltype (&hostCallback));
        if (auto entry = reinterpret_cast<Entry> (dlsym (library, "VSTPluginMain")))
            effect = entry (&hostCallback);
    }

    ~LoadedVst2()
    {
        if (effect != nullptr)
            dispatch (1); // effClose
        if (library != nullptr)
            dlclose (library);
    }

    intptr_t dispatch (int opcode, int index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    void* library = nullptr;
    Vst2::AEffect* effect = nullptr;
};

// The pin record of the interface: label[64], flags, arrangement type, shortLabel[8], 48
// reserved bytes.
struct PinProperties
{
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char reserved[48];
};
} // namespace

TEST (Vst2Interface, StereoActiveOutputsBypassAndTail)
{
    LoadedVst2 plugin;
    ASSERT_NE (plugin.library, nullptr) << dlerror();
    ASSERT_NE (plugin.effect, nullptr);
    EXPECT_EQ (plugin.effect->magic, 0x56737450); // "VstP"
    EXPECT_EQ (plugin.effect->numInputs, 0);
    EXPECT_EQ (plugin.effect->numOutputs, 2);

    plugin.dispatch (0);                          // effOpen
    plugin.dispatch (10, 0, 0, nullptr, 48000.f); // effSetSampleRate
    plugin.dispatch (11, 0, 256);                 // effSetBlockSize

    // Both output pins active and under a stereo arrangement (1), the first marking the
    // start of the stereo pair; flags: active 1, stereo 2, speaker 4.
    const int expectedFlags[] = { 1 | 2 | 4, 1 | 4 };
    for (int pin = 0; pin < 2; ++pin)
    {
        PinProperties properties{};
        EXPECT_EQ (plugin.dispatch (34, pin, 0, &properties), 1) << pin; // effGetOutputProperties
        EXPECT_EQ (properties.flags, expectedFlags[pin]) << pin;
        EXPECT_EQ (properties.arrangementType, 1) << pin;
    }
    PinProperties none{};
    EXPECT_EQ (plugin.dispatch (34, 2, 0, &none), 0);
    EXPECT_EQ (plugin.dispatch (33, 0, 0, &none), 0); // effGetInputProperties: no inputs

    // Bypass: announced, and taken (effSetBypass answers 1 when it handles the request).
    char bypass[] = "bypass";
    EXPECT_EQ (plugin.dispatch (51, 0, 0, bypass), 1); // effCanDo
    EXPECT_EQ (plugin.dispatch (44, 0, 1), 1);         // effSetBypass on
    EXPECT_EQ (plugin.dispatch (44, 0, 0), 1);         // and off

    // The tail: the processor has none (0 samples); MIDI: 16 input channels, no output.
    EXPECT_EQ (plugin.dispatch (52), 0);  // effGetTailSize
    EXPECT_EQ (plugin.dispatch (78), 16); // effGetNumMidiInputChannels
    EXPECT_EQ (plugin.dispatch (79), 0);  // effGetNumMidiOutputChannels
}
