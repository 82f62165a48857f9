#pragma once

#include "runtime/Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Runtime
{

// Every allocation, memory copy, string operation, number formatting, console print and
// error of the runtime and the patch goes through the one global object `platformInterface`.
//
// The toString overloads are declared in reverse of their slot order (double first,
// pointer last). The 64-bit kinds get distinct C++ types so that no two overloads collide
// on LP64 platforms, where int64_t is long: long long, unsigned long long, long, unsigned long.
class PlatformInterface
{
public:
    constexpr PlatformInterface() = default;
    virtual ~PlatformInterface() = default;

    PlatformInterface (const PlatformInterface&) = delete;
    PlatformInterface& operator= (const PlatformInterface&) = delete;

    virtual void printMessage (const char* text) = 0;
    virtual void printErrorMessage (const char* text) = 0;
    virtual void* malloc (uint64_t size) = 0;
    virtual void* calloc (uint64_t count, uint64_t size) = 0;
    virtual void* realloc (void* block, uint64_t size) = 0;
    virtual void free (void* block) = 0;
    virtual void* memcpy (void* dst, const void* src, uint64_t n) = 0;
    virtual void* memmove (void* dst, const void* src, uint64_t n) = 0;
    virtual void* memset (void* dst, int value, uint64_t n) = 0;
    virtual uint64_t strlen (const char* text) = 0;
    virtual int strcmp (const char* a, const char* b) = 0;
    virtual char* strcpy (char* dst, const char* src) = 0;
    virtual void toString (char* buffer, uint64_t size, double value) = 0;
    virtual void toString (char* buffer, uint64_t size, int32_t value) = 0;
    virtual void toString (char* buffer, uint64_t size, uint32_t value) = 0;
    virtual void toString (char* buffer, uint64_t size, long value) = 0;
    virtual void toString (char* buffer, uint64_t size, long long value) = 0;
    virtual void toString (char* buffer, uint64_t size, unsigned long value) = 0;
    virtual void toString (char* buffer, uint64_t size, unsigned long long value) = 0;
    virtual void toString (char* buffer, uint64_t size, const void* value) = 0;
    virtual void abort() = 0;
    // kind 0 raises an out-of-range error, any other kind a runtime error; does not return.
    virtual void raiseError (int kind, const char* text) = 0;
    virtual void assertTrue (bool condition, const char* text) = 0;

    // Set once "list index out of range" was printed; shared by every list of the process.
    // Lists on any thread test-and-set it with exchange, so the message prints at most once.
    std::atomic<bool> outOfRangeReported{ false };
};

// The standard implementation over the C runtime. malloc, calloc and realloc return null when
// the memory cannot be had, as C does (a failed realloc leaves the old block allocated and
// untouched): a caller that can do without checks for it, and platformMalloc and
// platformCalloc turn it into "out of memory" for those that cannot.
class PlatformInterfaceStdLib final : public PlatformInterface
{
public:
    constexpr PlatformInterfaceStdLib() = default;
    ~PlatformInterfaceStdLib() override = default;

    void printMessage (const char* text) override;
    void printErrorMessage (const char* text) override;
    void* malloc (uint64_t size) override;
    void* calloc (uint64_t count, uint64_t size) override;
    void* realloc (void* block, uint64_t size) override;
    void free (void* block) override;
    void* memcpy (void* dst, const void* src, uint64_t n) override;
    void* memmove (void* dst, const void* src, uint64_t n) override;
    void* memset (void* dst, int value, uint64_t n) override;
    uint64_t strlen (const char* text) override;
    int strcmp (const char* a, const char* b) override;
    char* strcpy (char* dst, const char* src) override;
    void toString (char* buffer, uint64_t size, double value) override;
    void toString (char* buffer, uint64_t size, int32_t value) override;
    void toString (char* buffer, uint64_t size, uint32_t value) override;
    void toString (char* buffer, uint64_t size, long value) override;
    void toString (char* buffer, uint64_t size, long long value) override;
    void toString (char* buffer, uint64_t size, unsigned long value) override;
    void toString (char* buffer, uint64_t size, unsigned long long value) override;
    void toString (char* buffer, uint64_t size, const void* value) override;
    void abort() override;
    void raiseError (int kind, const char* text) override;
    void assertTrue (bool condition, const char* text) override;
};

// Constant-initialised with the address of a static PlatformInterfaceStdLib, so it is valid
// before any dynamic initialisation runs. Written only at load (or by tests before they start
// threads); read from every thread.
extern PlatformInterface* platformInterface;

// The standard platform object (never destroyed, so code running at exit can still use it).
PlatformInterface& standardPlatformInterface();

// Allocation helpers for runtime code: they call platformInterface and, when a platform
// hands back null for a non-zero size, raise "out of memory" through raiseError. They return
// null only when the platform's raiseError returned, and the caller must then give up.
void* platformMalloc (uint64_t size);
void* platformCalloc (uint64_t count, uint64_t size);

// Growable zero-terminated text, the key of every text-keyed runtime map. Its storage comes
// from array new/delete; only measuring and copying go through platformInterface.
// Invariant once anything was appended: data holds length characters and a terminating zero,
// and capacity > length.
class String
{
public:
    String() = default;
    explicit String (const char* text);
    String (const String& other);
    String (String&& other) noexcept;
    String& operator= (const String& other);
    String& operator= (String&& other) noexcept;
    ~String();

    void append (const char* text);

    // The text, or "" when nothing was appended yet.
    const char* c_str() const { return data != nullptr ? data : ""; }

    char* data = nullptr;
    uint64_t length = 0;
    uint64_t capacity = 0;
};

// Hash (tagHash) and equality (platformInterface strcmp) of String keys.
struct StringHash
{
    std::size_t operator() (const String& key) const;
};

struct StringEqual
{
    bool operator() (const String& a, const String& b) const;
};

class LoggerInterface
{
public:
    constexpr LoggerInterface() = default;
    virtual ~LoggerInterface() = default;
    virtual void log (int level, const char* text) = 0;
};

class Logger final : public LoggerInterface
{
public:
    using OutputFunction = void (*) (int level, const char* text);

    constexpr explicit Logger (OutputFunction outputFunction)
        : output (outputFunction)
    {
    }

    void log (int level, const char* text) override;

private:
    OutputFunction output;
};

// Log levels: indexes into the level names "[INFO]", "[WARNING]", "[ERROR]".
enum LogLevel : int
{
    logInfo = 0,
    logWarning = 1,
    logError = 2
};

// The console output of the global logger: prints "<level name>\t<text>\n" through
// printMessage (which adds its own line end). Levels outside 0..2 are clamped.
void consoleOutput (int level, const char* text);

// The global cell that points to the global console logger (registered as "console").
extern LoggerInterface* consoleLogger;

struct NamedFactory
{
    char name[256];
    void* object;
};

// Appends {name, object} to the named factory registry and returns anchor, so that a
// registration can initialise a static variable. Names of 256 bytes or more are cut to 255.
void* registerNamedFactory (void* anchor, const char* name, void* object);

// The registry, created on first use. Appended to at load only.
const std::vector<NamedFactory>& namedFactories();

// Module registry of the external loader: module name to shared module record. Created
// empty with 8 buckets on first use; not locked.
class ExternalModule;
using ModuleRegistry = std::unordered_map<String, std::shared_ptr<ExternalModule>, StringHash, StringEqual>;
ModuleRegistry& moduleRegistry();

} // namespace Runtime
