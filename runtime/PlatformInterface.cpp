#include "runtime/PlatformInterface.h"

#include "runtime/List.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Runtime
{

void PlatformInterfaceStdLib::printMessage (const char* text)
{
    std::fputs (text, stdout);
    std::fputc ('\n', stdout);
    std::fflush (stdout);
}

void PlatformInterfaceStdLib::printErrorMessage (const char* text)
{
    printMessage (text);
}

// Null when the memory cannot be had, as in C: a caller that can do without (a prepare's
// sample buffers: the patch stays silent until a later prepare gets them) sees it, and the
// runtime's own allocations go through platformMalloc and platformCalloc, which raise.
void* PlatformInterfaceStdLib::malloc (uint64_t size)
{
    return std::malloc (size);
}

void* PlatformInterfaceStdLib::calloc (uint64_t count, uint64_t size)
{
    return std::calloc (count, size);
}

void* PlatformInterfaceStdLib::realloc (void* block, uint64_t size)
{
    if (size == 0)
    {
        if (block != nullptr)
            std::free (block);
        return nullptr;
    }
    // On failure C realloc returns null and leaves the old block allocated and untouched; the
    // caller still owns it.
    return std::realloc (block, size);
}

void PlatformInterfaceStdLib::free (void* block)
{
    std::free (block);
}

void* PlatformInterfaceStdLib::memcpy (void* dst, const void* src, uint64_t n)
{
    return n > 0 ? std::memcpy (dst, src, n) : dst;
}

void* PlatformInterfaceStdLib::memmove (void* dst, const void* src, uint64_t n)
{
    return n > 0 ? std::memmove (dst, src, n) : dst;
}

void* PlatformInterfaceStdLib::memset (void* dst, int value, uint64_t n)
{
    return n > 0 ? std::memset (dst, value, n) : dst;
}

uint64_t PlatformInterfaceStdLib::strlen (const char* text)
{
    return std::strlen (text);
}

int PlatformInterfaceStdLib::strcmp (const char* a, const char* b)
{
    // Byte by byte as unsigned values, up to and including the first zero of a.
    for (uint64_t i = 0;; ++i)
    {
        const auto x = static_cast<unsigned char> (a[i]);
        const auto y = static_cast<unsigned char> (b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

char* PlatformInterfaceStdLib::strcpy (char* dst, const char* src)
{
    return std::strcpy (dst, src);
}

void PlatformInterfaceStdLib::toString (char* buffer, uint64_t size, double value)
{
    std::snprintf (buffer, size, "%f", value);
}

void PlatformInterfaceStdLib::toString (char* buffer, uint64_t size, int32_t value)
{
    std::snprintf (buffer, size, "%d", value);
}

void PlatformInterfaceStdLib::toString (char* buffer, uint64_t size, uint32_t value)
{
    std::snprintf (buffer, size, "%u", value);
}

void PlatformInterfaceStdLib::toString (char* buffer, uint64_t size, long value)
{
    std::snprintf (buffer, size, "%ld", value);
}

void PlatformInterfaceStdLib::toString (char* buffer, uint64_t size, long long value)
{
    std::snprintf (buffer, size, "%lld", value);
}

void PlatformInterfaceStdLib::toString (char* buffer, uint64_t size, unsigned long value)
{
    std::snprintf (buffer, size, "%lu", value);
}

void PlatformInterfaceStdLib::toString (char* buffer, uint64_t size, unsigned long long value)
{
    std::snprintf (buffer, size, "%llu", value);
}

void PlatformInterfaceStdLib::toString (char* buffer, uint64_t size, const void* value)
{
    std::snprintf (buffer, size, "%p", value);
}

void PlatformInterfaceStdLib::abort()
{
    std::abort();
}

void PlatformInterfaceStdLib::raiseError (int kind, const char* text)
{
    if (kind == 0)
        throw std::out_of_range (text);
    throw std::runtime_error (text);
}

void PlatformInterfaceStdLib::assertTrue (bool condition, const char* text)
{
    if (!condition)
        throw std::runtime_error (text);
}

namespace
{
// Holds the standard platform without ever destroying it: statics of other libraries or
// translation units may still free list or data memory through platformInterface at exit.
// The constexpr constructor makes this constant initialisation, done before any code runs.
union StandardPlatformStorage
{
    constexpr StandardPlatformStorage()
        : platform()
    {
    }
    ~StandardPlatformStorage() {}

    PlatformInterfaceStdLib platform;
};

StandardPlatformStorage standardPlatformStorage;

const char* const levelNames[] = { "[INFO]", "[WARNING]", "[ERROR]" };

Logger globalLogger (&consoleOutput);
} // namespace

PlatformInterface* platformInterface = &standardPlatformStorage.platform;

PlatformInterface& standardPlatformInterface()
{
    return standardPlatformStorage.platform;
}

void* platformMalloc (uint64_t size)
{
    void* block = platformInterface->malloc (size);
    if (block == nullptr && size > 0)
        platformInterface->raiseError (1, "out of memory");
    return block;
}

void* platformCalloc (uint64_t count, uint64_t size)
{
    void* block = platformInterface->calloc (count, size);
    if (block == nullptr && count > 0 && size > 0)
        platformInterface->raiseError (1, "out of memory");
    return block;
}

String::String (const char* text)
{
    append (text);
}

String::String (const String& other)
{
    if (other.data != nullptr)
        append (other.data);
}

String::String (String&& other) noexcept
    : data (other.data)
    , length (other.length)
    , capacity (other.capacity)
{
    other.data = nullptr;
    other.length = 0;
    other.capacity = 0;
}

String& String::operator= (const String& other)
{
    if (this != &other)
    {
        String copy (other);
        *this = std::move (copy);
    }
    return *this;
}

String& String::operator= (String&& other) noexcept
{
    if (this != &other)
    {
        delete[] data;
        data = other.data;
        length = other.length;
        capacity = other.capacity;
        other.data = nullptr;
        other.length = 0;
        other.capacity = 0;
    }
    return *this;
}

String::~String()
{
    delete[] data;
}

void String::append (const char* text)
{
    if (text == nullptr)
        text = "";
    const uint64_t n = platformInterface->strlen (text);
    const uint64_t newLength = length + n;
    if (newLength >= capacity)
    {
        uint64_t newCapacity = capacity < 16 ? 16 : capacity;
        while (newLength >= newCapacity)
            newCapacity *= 2;
        char* block = new char[newCapacity]; // throws std::bad_alloc rather than returning null
        if (data != nullptr)
            platformInterface->memcpy (block, data, length);
        // Copy the text before the old array goes: text may point into it.
        platformInterface->memcpy (block + length, text, n);
        delete[] data;
        data = block;
        capacity = newCapacity;
    }
    else
    {
        platformInterface->memmove (data + length, text, n);
    }
    data[newLength] = 0;
    length = newLength;
}

std::size_t StringHash::operator() (const String& key) const
{
    return tagHash (key.c_str(), 0);
}

bool StringEqual::operator() (const String& a, const String& b) const
{
    return platformInterface->strcmp (a.c_str(), b.c_str()) == 0;
}

void Logger::log (int level, const char* text)
{
    output (level, text);
}

void consoleOutput (int level, const char* text)
{
    const int clamped = level < logInfo ? logInfo : (level > logError ? logError : level);
    String line;
    line.append (levelNames[clamped]);
    line.append ("\t");
    line.append (text);
    line.append ("\n");
    platformInterface->printMessage (line.c_str());
}

LoggerInterface* consoleLogger = &globalLogger;

namespace
{
std::vector<NamedFactory>& namedFactoryRegistry()
{
    static std::vector<NamedFactory> registry;
    return registry;
}
} // namespace

void* registerNamedFactory (void* anchor, const char* name, void* object)
{
    NamedFactory entry{};
    if (name != nullptr)
    {
        // Bounded copy: a longer name is cut, and the field always ends with a zero.
        std::size_t length = 0;
        while (length < sizeof (entry.name) - 1 && name[length] != 0)
            ++length;
        std::memcpy (entry.name, name, length);
        entry.name[length] = 0;
    }
    entry.object = object;
    namedFactoryRegistry().push_back (entry);
    return anchor;
}

const std::vector<NamedFactory>& namedFactories()
{
    return namedFactoryRegistry();
}

ModuleRegistry& moduleRegistry()
{
    static ModuleRegistry registry (8);
    return registry;
}

// "console" is registered at load by registerLoadTimeFactories (External.cpp), after
// "ExternalLoaderFactory".

} // namespace Runtime
