// The built plug-in files as shared libraries: what they export to the host process, and
// whether a host can unload them after releasing them.

#include "../support/Wait.h"
#include "PluginHostSupport.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <set>

using namespace plugintest;

namespace
{
// The file inside the VST3 bundle that a Linux host loads.
std::string vst3Library()
{
    return std::string (VELTRO_VST3_BUNDLE) + "/Contents/x86_64-linux/VELTRO.so";
}

// The defined symbols of the file's dynamic symbol table, as nm lists them: "name binding".
std::set<std::string> exportedSymbols (const std::string& file)
{
    const auto r = run ("nm -D --defined-only " + quoted (file));
    EXPECT_EQ (r.exitCode, 0) << r.output;
    std::set<std::string> symbols;
    std::istringstream lines (r.output);
    std::string address, type, name;
    while (lines >> address >> type >> name)
        symbols.insert (name + " " + type);
    return symbols;
}
} // namespace

// Only each format's entry points: two plug-ins in one host must not bind to each other's
// code or data (our runtime, JUCE, the standard library's inline objects).
TEST (PluginLibrary, ExportsOnlyTheFormatsEntryPoints)
{
    const std::pair<std::string, std::set<std::string>> files[] = {
        { vst3Library(), { "GetPluginFactory T", "ModuleEntry T", "ModuleExit T" } },
        { VELTRO_VST2_LIBRARY, { "VSTPluginMain T", "main T" } },
    };

    for (const auto& [file, expected] : files)
        EXPECT_EQ (exportedSymbols (file), expected) << file;
}

//==============================================================================
namespace
{
bool isLoaded (const std::string& file)
{
    void* handle = dlopen (file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose (handle);
    return true;
}

// The few VST 2.4 interface pieces a host needs to open and close an instance.
struct Effect
{
    int32_t magic;
    intptr_t (*dispatcher) (Effect*, int32_t, int32_t, intptr_t, void*, float);
};

intptr_t vst2HostCallback (Effect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == 1 ? 2400 : 0; // audioMasterVersion
}

// One host session of the VST2 library: load, create an instance, play a block's worth of
// set-up, close it, unload.
void vst2Session (const std::string& file)
{
    void* library = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    using Entry = Effect* (*) (decltype (&vst2HostCallback));
    auto entry = reinterpret_cast<Entry> (dlsym (library, "VSTPluginMain"));
    ASSERT_NE (entry, nullptr);
    Effect* effect = entry (&vst2HostCallback);
    ASSERT_NE (effect, nullptr);
    effect->dispatcher (effect, 0, 0, 0, nullptr, 0.0f);      // effOpen
    effect->dispatcher (effect, 10, 0, 0, nullptr, 48000.0f); // effSetSampleRate
    effect->dispatcher (effect, 11, 0, 256, nullptr, 0.0f);   // effSetBlockSize
    effect->dispatcher (effect, 12, 0, 1, nullptr, 0.0f);     // effMainsChanged on
    effect->dispatcher (effect, 12, 0, 0, nullptr, 0.0f);     // and off
    effect->dispatcher (effect, 1, 0, 0, nullptr, 0.0f);      // effClose
    dlclose (library);
}

} // namespace

// The VST3 interfaces as far as creating and releasing a component goes: the order of the
// virtual functions is the interface's binary layout. Outside the anonymous namespace: the
// compiler would otherwise see that no class implements them and call the pure functions.
namespace vst3interface
{
class Unknown
{
public:
    virtual int32_t queryInterface (const char* iid, void** object) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

protected:
    ~Unknown() = default;
};

struct ClassInfo
{
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};

class PluginFactory : public Unknown
{
public:
    virtual int32_t getFactoryInfo (void* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual int32_t getClassInfo (int32_t index, ClassInfo* info) = 0;
    virtual int32_t createInstance (const char* cid, const char* iid, void** object) = 0;

protected:
    ~PluginFactory() = default;
};
} // namespace vst3interface

namespace
{
using vst3interface::ClassInfo;
using vst3interface::PluginFactory;
using vst3interface::Unknown;

// FUnknown's interface id, in the byte order of the non-Windows builds.
const char unknownIid[16] = { 0, 0, 0, 0, 0, 0, 0, 0, '\xc0', 0, 0, 0, 0, 0, 0, 0x46 };

void vst3Session (const std::string& file)
{
    void* library = dlopen (file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit"));
    auto getFactory = reinterpret_cast<PluginFactory* (*) ()> (dlsym (library, "GetPluginFactory"));
    ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (moduleEntry (library));

    PluginFactory* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    int created = 0;
    for (int32_t i = 0; i < factory->countClasses(); ++i)
    {
        ClassInfo info{};
        ASSERT_EQ (factory->getClassInfo (i, &info), 0);
        if (std::strcmp (info.category, "Audio Module Class") != 0)
            continue;

        void* object = nullptr;
        ASSERT_EQ (factory->createInstance (info.cid, unknownIid, &object), 0);
        static_cast<Unknown*> (object)->release();
        ++created;
    }
    EXPECT_EQ (created, 1);
    factory->release();
    EXPECT_TRUE (moduleExit());
    dlclose (library);
}
} // namespace

// A host that releases every instance and closes the library gets it unloaded: nothing keeps
// it in the process (unique symbols, a thread or an object still alive), so three sessions
// in a row each start from a fresh copy.
TEST (PluginLibrary, UnloadsAfterTheHostReleasesIt)
{
    const std::pair<std::string, void (*) (const std::string&)> formats[] = {
        { vst3Library(), vst3Session },
        { VELTRO_VST2_LIBRARY, vst2Session },
    };

    for (const auto& [file, session] : formats)
        for (int cycle = 0; cycle < 3; ++cycle)
        {
            SCOPED_TRACE (file + " cycle " + std::to_string (cycle));
            ASSERT_FALSE (isLoaded (file));
            session (file);
            // The C library unloads a library only once the last thread that ran its
            // thread-local destructors has ended; on a busy machine that may come a moment
            // after the session returned.
            EXPECT_TRUE (waitUntil ([&] { return !isLoaded (file); }, std::chrono::seconds (30)));
        }
}
