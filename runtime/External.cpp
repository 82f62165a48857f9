/*
 * Connects named external modules to the runtime through a table of C function pointers.
 * Constructing a loader finds or creates the module in the registry, takes a reference to its
 * bound table and creates an instance, which each forwarded call then passes as its first
 * argument. A module calls back through the extern "C" functions, which find the engine by way of
 * the loader handed over in initialize, so the loader has to be linked to an engine before they
 * have an effect. The data reference at the end swaps the memory behind a patcher's buffer and
 * tells the lender when its block is let go.
 */
#include "runtime/External.h"

#include "runtime/Engine.h"

namespace Runtime
{

// Position matters: the ExternalModule constructor picks names by literal index, so n[8] must stay
// "getParameterInfo". The cast in bindEntryPoint checks no signature, so swapping two names would
// bind a function under the wrong type without a compile error.
const char* const externalEntryPointNames[20] = {
    "createExternal",
    "deleteExternal",
    "initialize",
    "getNumMidiInputPorts",
    "getNumMidiOutputPorts",
    "getNumParameters",
    "getParameterName",
    "getParameterId",
    "getParameterInfo",
    "getParameterValue",
    "setParameterValue",
    "convertToNormalizedParameterValue",
    "convertFromNormalizedParameterValue",
    "constrainParameterValue",
    "prepareToProcess",
    "process",
    "getNumInputChannels",
    "getNumOutputChannels",
    "processMidiEvent",
    "processClockEvent",
};

namespace
{
// The empty functions that stand in for entry points a module does not provide.
namespace Empty
{
// The loader keeps this null as its instance and passes it on, so the other functions here ignore
// their first argument.
void* createExternal()
{
    return nullptr;
}
void deleteExternal (void*) {}
void initialize (void*, ExternalLoader*) {}
// Shared by four entry points: the MIDI input and output port counts and the input and output
// channel counts.
Count countOf (void*)
{
    return 0;
}
ParamIndex getNumParameters (void*)
{
    return 0;
}
const char* textOf (void*, ParamIndex)
{
    return "";
}
// Leaves info untouched, so the caller sees whatever the structure held before the call.
void getParameterInfo (void*, ParamIndex, ParameterInfo*) {}
double getParameterValue (void*, ParamIndex)
{
    return 0.0;
}
void setParameterValue (void*, ParamIndex, double, TimeMs) {}
// Serves both conversions and the constraint. As an identity it keeps the two conversions inverse
// to each other: 0.25 normalises to 0.25 and comes back as 0.25.
double convertValue (void*, ParamIndex, double value)
{
    return value;
}
void prepareToProcess (void*, double, Count, bool) {}
// Writes no silence: the output channels keep the contents they had.
void process (void*, const Sample* const*, Count, Sample* const*, Count, Count) {}
void processMidiEvent (void*, TimeMs, MidiPort, const uint8_t*, int64_t) {}
void processClockEvent (void*, TimeMs, ClockIndex, bool, double) {}
} // namespace Empty

// Function is deduced from the table slot and from the fallback, so a fallback whose signature
// differs from its slot does not compile. A function found by lookup gets no such check.
template <typename Function>
void bindEntryPoint (Function& entryPoint, Function fallback, const SymbolLookup& lookup, const char* name)
{
    // Set first, so that the slot is callable on both paths that find nothing: no lookup at all,
    // or a null answer for this name.
    entryPoint = fallback;
    // Calling an empty std::function would throw std::bad_function_call.
    if (!lookup)
        return;
    if (GenericFunction found = lookup (name))
        entryPoint = reinterpret_cast<Function> (found);
}

// The runtime's load-time registrations, in this order: "ExternalLoaderFactory", then
// "console" (the address of the global logger cell). Both live here, run by one static
// initialiser, so that their order does not depend on the order in which the linker
// initialises this library's files.
bool registerLoadTimeFactories()
{
    moduleRegistry(); // created empty before the loader's factory is registered
    registerNamedFactory (nullptr, "ExternalLoaderFactory", reinterpret_cast<void*> (&createExternalLoader));
    // The address of the pointer variable is registered, not the logger itself, so a reader must
    // dereference once more and sees a logger that is installed later.
    registerNamedFactory (nullptr, "console", &consoleLogger);
    return true;
}

// Exists for the side effect of its initialiser; nothing reads the value.
[[maybe_unused]] const bool loadTimeFactoriesRegistered = registerLoadTimeFactories();
} // namespace

ExternalModule::ExternalModule (const char* moduleName, const char* moduleDirectory, SymbolLookup lookup)
    : name (moduleName)
    , directory (moduleDirectory)
    , symbolLookup (std::move (lookup))
{
    // Directory "ext" and name "gain" give "ext/gain". The separator is added unconditionally, so
    // an empty directory gives "/gain".
    path.append (moduleDirectory);
    path.append ("/");
    path.append (moduleName);

    ExternalEntryPoints& e = entryPoints;
    // Must be the member: the lookup parameter was moved from in the initialiser list.
    const SymbolLookup& l = symbolLookup;
    const char* const* n = externalEntryPointNames;
    bindEntryPoint (e.createExternal, &Empty::createExternal, l, n[0]);
    bindEntryPoint (e.deleteExternal, &Empty::deleteExternal, l, n[1]);
    bindEntryPoint (e.initialize, &Empty::initialize, l, n[2]);
    bindEntryPoint (e.getNumMidiInputPorts, &Empty::countOf, l, n[3]);
    bindEntryPoint (e.getNumMidiOutputPorts, &Empty::countOf, l, n[4]);
    bindEntryPoint (e.getNumParameters, &Empty::getNumParameters, l, n[5]);
    bindEntryPoint (e.getParameterName, &Empty::textOf, l, n[6]);
    bindEntryPoint (e.getParameterId, &Empty::textOf, l, n[7]);
    bindEntryPoint (e.getParameterInfo, &Empty::getParameterInfo, l, n[8]);
    bindEntryPoint (e.getParameterValue, &Empty::getParameterValue, l, n[9]);
    bindEntryPoint (e.setParameterValue, &Empty::setParameterValue, l, n[10]);
    bindEntryPoint (e.convertToNormalizedParameterValue, &Empty::convertValue, l, n[11]);
    bindEntryPoint (e.convertFromNormalizedParameterValue, &Empty::convertValue, l, n[12]);
    bindEntryPoint (e.constrainParameterValue, &Empty::convertValue, l, n[13]);
    bindEntryPoint (e.prepareToProcess, &Empty::prepareToProcess, l, n[14]);
    bindEntryPoint (e.process, &Empty::process, l, n[15]);
    bindEntryPoint (e.getNumInputChannels, &Empty::countOf, l, n[16]);
    bindEntryPoint (e.getNumOutputChannels, &Empty::countOf, l, n[17]);
    bindEntryPoint (e.processMidiEvent, &Empty::processMidiEvent, l, n[18]);
    bindEntryPoint (e.processClockEvent, &Empty::processClockEvent, l, n[19]);
}

// ---------------------------------------------------------------------------------------------
// ExternalLoader

namespace
{
// The name alone is the key. After a request for "gain" in "a", a request for "gain" in "b"
// returns the first module, whose path is still "a/gain"; the directory counts only on creation.
std::shared_ptr<ExternalModule> findOrCreateModule (const char* name, const char* directory)
{
    ModuleRegistry& registry = moduleRegistry();
    const String key (name);
    const auto found = registry.find (key);
    if (found != registry.end())
        return found->second;
    auto module = std::make_shared<ExternalModule> (name, directory);
    registry.emplace (key, module);
    return module;
}
} // namespace

// The initialisers rely on the declaration order in the class: module first, then entryPoints, a
// reference into it, then instance, which calls through that reference. The shared pointer keeps
// the table alive as long as the loader.
ExternalLoader::ExternalLoader (const char* name, const char* directory)
    : module (findOrCreateModule (name, directory))
    , entryPoints (module->entryPoints)
    , instance (entryPoints.createExternal())
{
}

ExternalLoader::~ExternalLoader() = default;

ParamIndex ExternalLoader::getNumParameters()
{
    return entryPoints.getNumParameters (instance);
}

const char* ExternalLoader::getParameterName (ParamIndex index)
{
    return entryPoints.getParameterName (instance, index);
}

const char* ExternalLoader::getParameterId (ParamIndex index)
{
    return entryPoints.getParameterId (instance, index);
}

void ExternalLoader::getParameterInfo (ParamIndex index, ParameterInfo* info)
{
    entryPoints.getParameterInfo (instance, index, info);
}

double ExternalLoader::getParameterValue (ParamIndex index)
{
    return entryPoints.getParameterValue (instance, index);
}

// The value is forwarded as given; a caller that wants it limited calls constrainParameterValue
// first.
void ExternalLoader::setParameterValue (ParamIndex index, double value, TimeMs time)
{
    entryPoints.setParameterValue (instance, index, value, time);
}

double ExternalLoader::convertToNormalizedParameterValue (ParamIndex index, double value)
{
    return entryPoints.convertToNormalizedParameterValue (instance, index, value);
}

double ExternalLoader::convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue)
{
    return entryPoints.convertFromNormalizedParameterValue (instance, index, normalizedValue);
}

double ExternalLoader::constrainParameterValue (ParamIndex index, double value)
{
    return entryPoints.constrainParameterValue (instance, index, value);
}

// The module needs the loader pointer as the first argument of its callbacks, and may use it only
// while this loader lives.
void ExternalLoader::initialize()
{
    entryPoints.initialize (instance, this);
}

Count ExternalLoader::getNumMidiInputPorts()
{
    return entryPoints.getNumMidiInputPorts (instance);
}

Count ExternalLoader::getNumMidiOutputPorts()
{
    return entryPoints.getNumMidiOutputPorts (instance);
}

Count ExternalLoader::getNumInputChannels()
{
    return entryPoints.getNumInputChannels (instance);
}

Count ExternalLoader::getNumOutputChannels()
{
    return entryPoints.getNumOutputChannels (instance);
}

void ExternalLoader::prepareToProcess (double sampleRate, Count maxBlockSize, bool force)
{
    entryPoints.prepareToProcess (instance, sampleRate, maxBlockSize, force);
}

void ExternalLoader::process (const Sample* const* inputs, Count numInputs, Sample* const* outputs, Count numOutputs,
                              Count sampleFrames)
{
    entryPoints.process (instance, inputs, numInputs, outputs, numOutputs, sampleFrames);
}

void ExternalLoader::processMidiEvent (TimeMs time, MidiPort port, const uint8_t* data, int64_t length)
{
    entryPoints.processMidiEvent (instance, time, port, data, length);
}

void ExternalLoader::processClockEvent (TimeMs time, ClockIndex clockIndex, bool hasValue, double value)
{
    entryPoints.processClockEvent (instance, time, clockIndex, hasValue, value);
}

// Registered as a void pointer, which erases the type, so a change to this signature must be
// matched wherever the factory is cast back and called.
ExternalLoader* createExternalLoader (void*, const char* name, const char* directory)
{
    return new ExternalLoader (name, directory);
}

// ---------------------------------------------------------------------------------------------
// Functions for a loaded module's instance

namespace
{
// Folds a null loader and an unlinked one into a single null result, so callers need one test.
EngineInterface* engineOf (ExternalLoader* loader)
{
    return loader != nullptr ? loader->getEngine() : nullptr;
}
} // namespace

extern "C"
{
    void externalLog (int level, const char* text)
    {
        consoleLogger->log (level, text != nullptr ? text : "");
    }

    PlatformInterface* externalGetPlatform()
    {
        return platformInterface;
    }

    // The typed loader pointer lets the compiler adjust it to its EventTarget base, which need not
    // share the loader's address.
    void externalScheduleClock (ExternalLoader* loader, ClockIndex clockIndex, TimeMs time)
    {
        if (EngineInterface* engine = engineOf (loader))
            engine->scheduleClockEvent (loader, clockIndex, time);
    }

    void externalScheduleClockWithValue (ExternalLoader* loader, ClockIndex clockIndex, TimeMs time, double value)
    {
        if (EngineInterface* engine = engineOf (loader))
            engine->scheduleClockEventWithValue (loader, clockIndex, time, value);
    }

    void externalFlushClockEvents (ExternalLoader* loader, ClockIndex clockIndex, bool execute)
    {
        if (EngineInterface* engine = engineOf (loader))
            engine->flushClockEvents (loader, clockIndex, execute);
    }

    void externalFlushClockEventsWithValue (ExternalLoader* loader, ClockIndex clockIndex, double value, bool execute)
    {
        if (EngineInterface* engine = engineOf (loader))
            engine->flushClockEventsWithValue (loader, clockIndex, value, execute);
    }

    void externalSendMidiEvent (ExternalLoader* loader, MidiPort port, uint8_t status, uint8_t data1, uint8_t data2)
    {
        if (EngineInterface* engine = engineOf (loader))
            engine->sendMidiEvent (port, status, data1, data2);
    }

    void externalSendOutlet (ExternalLoader* loader, OutletIndex outletIndex, double value, int32_t sampleOffset)
    {
        if (EngineInterface* engine = engineOf (loader))
            engine->sendOutlet (loader, outletIndex, value, sampleOffset);
    }

    // A result of 0 is ambiguous: no engine, or an engine whose time is 0.
    TimeMs externalGetCurrentTime (ExternalLoader* loader)
    {
        EngineInterface* engine = engineOf (loader);
        return engine != nullptr ? engine->getCurrentTime() : 0.0;
    }
}

// ---------------------------------------------------------------------------------------------
// ExternalDataRef

ExternalDataRef::ExternalDataRef (int64_t dataRefIndex, DataRef* dataRef)
    : index (dataRefIndex)
    , ref (dataRef)
    , name (dataRef != nullptr && dataRef->name != nullptr ? dataRef->name : "")
    , file (dataRef != nullptr && dataRef->file != nullptr ? dataRef->file : "")
    , tag (dataRef != nullptr && dataRef->tag != nullptr ? dataRef->tag : "")
    , data (dataRef != nullptr ? dataRef->data : nullptr)
{
}

void ExternalDataRef::update (void* newData, uint64_t size)
{
    // Comes first because the lines below dereference ref.
    platformInterface->assertTrue (ref != nullptr, "_dataRef must be non null");
    // Runs before the old block is freed or replaced, so the callback receives the pointer while
    // the reference still holds it. Lending the same block again, say with a new size, reports no
    // release.
    if (releaseCallback && ref->data != nullptr && ref->data != newData)
        releaseCallback (name.c_str(), ref->data);
    if (ref->ownsData && ref->data != nullptr)
        platformInterface->free (ref->data);
    ref->data = newData;
    ref->sizeInBytes = size;
    // Cleared only after the test above has used it; from here on a later update leaves the lent
    // block to its lender.
    ref->ownsData = false;
    data = newData;
}

} // namespace Runtime
