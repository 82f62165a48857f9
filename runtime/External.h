#pragma once

#include "runtime/DataRef.h"
#include "runtime/Interfaces.h"
#include "runtime/PlatformInterface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Runtime
{

class ExternalLoader;

// The C entry points of an external module, each called with the module's instance first.
// An entry point that a module does not provide is bound to an empty function that does
// nothing and answers 0, null or the value it was given.
struct ExternalEntryPoints
{
    void* (*createExternal)();
    void (*deleteExternal) (void* instance);
    void (*initialize) (void* instance, ExternalLoader* loader);
    Count (*getNumMidiInputPorts) (void* instance);
    Count (*getNumMidiOutputPorts) (void* instance);
    ParamIndex (*getNumParameters) (void* instance);
    const char* (*getParameterName) (void* instance, ParamIndex index);
    const char* (*getParameterId) (void* instance, ParamIndex index);
    void (*getParameterInfo) (void* instance, ParamIndex index, ParameterInfo* info);
    double (*getParameterValue) (void* instance, ParamIndex index);
    void (*setParameterValue) (void* instance, ParamIndex index, double value, TimeMs time);
    double (*convertToNormalizedParameterValue) (void* instance, ParamIndex index, double value);
    double (*convertFromNormalizedParameterValue) (void* instance, ParamIndex index, double normalizedValue);
    double (*constrainParameterValue) (void* instance, ParamIndex index, double value);
    void (*prepareToProcess) (void* instance, double sampleRate, Count maxBlockSize, bool force);
    void (*process) (void* instance, const Sample* const* inputs, Count numInputs, Sample* const* outputs,
                     Count numOutputs, Count sampleFrames);
    Count (*getNumInputChannels) (void* instance);
    Count (*getNumOutputChannels) (void* instance);
    void (*processMidiEvent) (void* instance, TimeMs time, MidiPort port, const uint8_t* data, int64_t length);
    void (*processClockEvent) (void* instance, TimeMs time, ClockIndex clockIndex, bool hasValue, double value);
};

// The entry-point names in binding order.
extern const char* const externalEntryPointNames[20];

// A module's symbol lookup: the function of that entry-point name, or null.
using GenericFunction = void (*)();
using SymbolLookup = std::function<GenericFunction (const char* name)>;

// One external module, shared through the module registry. This platform loads no modules:
// without a lookup every entry point is the empty function. A lookup (tests, or a platform
// that can load code) binds each entry point by name, keeping the empty function for a name
// it does not know.
class ExternalModule
{
public:
    ExternalModule (const char* moduleName, const char* moduleDirectory, SymbolLookup lookup = nullptr);

    String name;
    String directory;
    String path; // directory + "/" + name; formed, not used
    SymbolLookup symbolLookup;
    ExternalEntryPoints entryPoints;
};

// ProcessInterface with a virtual destructor: what a patcher state may own (kind 5).
class ExternalBase : public ProcessInterface
{
public:
    virtual ~ExternalBase() = default;
};

// A patcher-like object whose operations are forwarded to the entry points of a named module.
class ExternalLoader final
    : public ExternalBase
    , public EngineLink
    , public EventTarget
{
public:
    // Finds the module of that name in the registry or creates and registers it; instance =
    // the module's createExternal().
    ExternalLoader (const char* name, const char* directory);
    // Drops this loader's reference to the module (the registry keeps its own).
    ~ExternalLoader() override;

    ParamIndex getNumParameters() override;
    const char* getParameterName (ParamIndex index) override;
    const char* getParameterId (ParamIndex index) override;
    void getParameterInfo (ParamIndex index, ParameterInfo* info) override;
    double getParameterValue (ParamIndex index) override;
    void setParameterValue (ParamIndex index, double value, TimeMs time) override;
    double convertToNormalizedParameterValue (ParamIndex index, double value) override;
    double convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue) override;
    double constrainParameterValue (ParamIndex index, double value) override;
    // Passes this loader as well.
    void initialize() override;
    Count getNumMidiInputPorts() override;
    Count getNumMidiOutputPorts() override;
    Count getNumInputChannels() override;
    Count getNumOutputChannels() override;
    void prepareToProcess (double sampleRate, Count maxBlockSize, bool force) override;
    void process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                  Count sampleFrames) override;
    void processMidiEvent (TimeMs time, MidiPort port, const uint8_t* data, int64_t length) override;
    void processClockEvent (TimeMs time, ClockIndex clockIndex, bool hasValue, double value) override;

    void* getInstance() const { return instance; }
    const std::shared_ptr<ExternalModule>& getModule() const { return module; }

private:
    std::shared_ptr<ExternalModule> module;
    const ExternalEntryPoints& entryPoints;
    void* instance;
};

// The C-callable functions that a loaded module's instance calls back into the runtime with,
// through the loader that its initialize entry point was given. Each reaches the engine that
// the loader is linked to (its EngineLink), with the loader as the target of the clocks and the
// sender of the outlets; while the loader is linked to no engine they do nothing, and the
// current time is 0. They run on the engine's thread, as the module's entry points do.
extern "C"
{
    // A line through the global logger (levels as LogLevel).
    void externalLog (int level, const char* text);
    // The runtime's platform object, for the module's allocations and texts.
    PlatformInterface* externalGetPlatform();
    void externalScheduleClock (ExternalLoader* loader, ClockIndex clockIndex, TimeMs time);
    void externalScheduleClockWithValue (ExternalLoader* loader, ClockIndex clockIndex, TimeMs time, double value);
    void externalFlushClockEvents (ExternalLoader* loader, ClockIndex clockIndex, bool execute);
    void externalFlushClockEventsWithValue (ExternalLoader* loader, ClockIndex clockIndex, double value, bool execute);
    void externalSendMidiEvent (ExternalLoader* loader, MidiPort port, uint8_t status, uint8_t data1, uint8_t data2);
    void externalSendOutlet (ExternalLoader* loader, OutletIndex outletIndex, double value, int32_t sampleOffset);
    TimeMs externalGetCurrentTime (ExternalLoader* loader);
}

// The factory registered as "ExternalLoaderFactory": a new ExternalLoader (owned by the
// caller); the first argument is ignored.
ExternalLoader* createExternalLoader (void* ignored, const char* name, const char* directory);

// Called with (name, data) when memory lent to a data reference is replaced or taken back.
using ExternalDataReleaseCallback = std::function<void (const char* name, void* data)>;

// One external data reference of the current patcher, shared by the engine's name map and
// its index list.
class ExternalDataRef
{
public:
    // Copies ref's name, file and tag; data = ref.data.
    ExternalDataRef (int64_t dataRefIndex, DataRef* dataRef);

    // Lends data (size bytes) to the reference: the release callback gets the old memory when
    // it differs, owned memory is freed, and the reference borrows data from now on.
    // Throws (assertTrue) when the patcher no longer has the reference.
    void update (void* newData, uint64_t size);

    int64_t index;
    DataRef* ref; // null while the patcher has no such reference
    String name;
    String file;
    String tag;
    void* data;
    ExternalDataReleaseCallback releaseCallback;
};

using ExternalDataRefList = std::vector<std::shared_ptr<ExternalDataRef>>;

// A request from the host thread to lend memory to, or take it back from, a named external
// data reference; applied by the engine at the start of its next block.
struct ExternalDataEvent
{
    enum Kind : int32_t
    {
        setData = 1,
        releaseData = 2
    };

    std::shared_ptr<String> name;
    void* data = nullptr;
    uint64_t sizeInBytes = 0;
    DataType type;
    int32_t kind = 0;
    ExternalDataReleaseCallback releaseCallback;
};

// A host-side listener that lends memory to external data references (none in this system).
// Both operations run on the engine's thread.
class ExternalDataRefListener
{
public:
    using SetFunction = std::function<void (std::size_t listIndex, void* data, uint64_t size, DataType type)>;
    using ReleaseFunction = std::function<void (std::size_t listIndex)>;

    virtual ~ExternalDataRefListener() = default;
    // At the start of every block: set or release memory through the two functions.
    virtual void updateDataRefs (const ExternalDataRefList& refs, const SetFunction& set,
                                 const ReleaseFunction& release) = 0;
    // At the end of every block, before the updated flags are cleared.
    virtual void dataRefsUpdated (const ExternalDataRefList& refs) = 0;
};

} // namespace Runtime
