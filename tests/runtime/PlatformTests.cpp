/*
 * Checks the runtime's platform layer and the services built on it: allocation, C strings, number
 * formatting, error raising, String growth, logging, factory registration and string keys. Tests
 * of the standard platform call standardPlatformInterface() directly, while those with a counting
 * platform put it behind the global platformInterface and read its counters and messages after the
 * call under test. The global platform pointer, the console logger and the factory list are shared
 * by the whole process, so tests restore the first and look at the end of the last. One static
 * object samples the globals before main, and a test checks its findings later.
 */
#include "CountingPlatform.h"

#include "runtime/List.h"
#include "runtime/PlatformInterface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Runtime;
using RuntimeTest::CountingPlatform;
using RuntimeTest::CountingPlatformTest;
using RuntimeTest::ScopedCountingPlatform;

// The sanitizers' allocators abort on an impossible size unless told to answer with null as
// the C runtime does; the allocation-failure test needs the null. Options given in the
// environment are read after these and keep their own keys.
extern "C" const char* __asan_default_options()
{
    // The sanitizer looks this hook up by its C name before main, hence the C linkage; the
    // returned literal lives for the whole run.
    return "allocator_may_return_null=1";
}

extern "C" const char* __tsan_default_options()
{
    // ThreadSanitizer asks for its own hook name, so the option is given a second time. In a build
    // without a sanitizer both hooks are ordinary functions that nothing calls.
    return "allocator_may_return_null=1";
}

namespace
{
// Runs during dynamic initialisation of this translation unit, in no guaranteed order
// relative to the runtime's own: the platform and the console logger must already be
// usable, virtual calls included (their objects need no constructor code to run).
struct SeenAtStartup
{
    // Only stores what it sees, because no test is running yet that could take an expectation. The
    // null check comes before typeid, which throws bad_typeid for a dereferenced null pointer to a
    // polymorphic type; an exception at this stage would end the process.
    SeenAtStartup()
        : platform (platformInterface)
        , measured (platformInterface->strlen ("four"))
        , compared (platformInterface->strcmp ("a", "b"))
        , loggerIsConsole (consoleLogger != nullptr && typeid (*consoleLogger) == typeid (Logger))
    {
    }
    PlatformInterface* platform;
    uint64_t measured;
    int compared;
    bool loggerIsConsole;
};
// Being at namespace scope with a constructor that has work to do, this is filled in before main
// and stays unchanged until the first test reads it.
SeenAtStartup seenAtStartup;

// More than any machine can give: the C runtime answers with null.
constexpr uint64_t impossibleSize = UINT64_MAX / 4;
} // namespace

// The first four expectations judge the startup sample. The last one reads the global pointer
// again now, so it also needs every earlier test to have put the standard platform back.
TEST (PlatformInterface, IsReadyBeforeDynamicInitialisation)
{
    EXPECT_EQ (seenAtStartup.platform, &standardPlatformInterface());
    EXPECT_EQ (seenAtStartup.measured, 4u);
    EXPECT_EQ (seenAtStartup.compared, -1);
    EXPECT_TRUE (seenAtStartup.loggerIsConsole);
    EXPECT_EQ (platformInterface, &standardPlatformInterface());
}

TEST (PlatformInterface, ReallocOfSizeZeroFreesAndReturnsNull)
{
    // C leaves realloc with size 0 to the implementation, so the platform's own rule is pinned
    // here, for a null block and for a live one.
    PlatformInterface& platform = standardPlatformInterface();
    EXPECT_EQ (platform.realloc (nullptr, 0), nullptr);

    void* block = platform.malloc (32);
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (platform.realloc (block, 0), nullptr); // a leak here shows under LeakSanitizer
}

TEST (PlatformInterface, ReallocKeepsContentsWhenGrowing)
{
    PlatformInterface& platform = standardPlatformInterface();
    // Four bytes hold "abc" and its terminating zero exactly, and the zero has to survive the move
    // to 4096 bytes for the string comparison to work.
    auto* block = static_cast<char*> (platform.malloc (4));
    std::memcpy (block, "abc", 4);
    block = static_cast<char*> (platform.realloc (block, 4096));
    ASSERT_NE (block, nullptr);
    EXPECT_STREQ (block, "abc");
    platform.free (block);

    // 16 elements of 4 bytes are 64 bytes, and the loop looks at each of them.
    auto* zeroed = static_cast<unsigned char*> (platform.calloc (16, 4));
    ASSERT_NE (zeroed, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (zeroed[i], 0);
    platform.free (zeroed);
}

// The platform hands back null, as C does, so that a caller that can do without the memory
// (a prepare's sample buffers) sees it; the runtime's helpers raise "out of memory" for the
// callers that cannot.
TEST (PlatformInterface, AllocationFailureIsNullAndTheHelpersRaiseOutOfMemory)
{
    PlatformInterface& platform = standardPlatformInterface();
    // The size is about 4.6e18 bytes. Multiplied by 1 in the calloc call it does not overflow, so
    // both calls fail for the size itself and not in an overflow check.
    EXPECT_EQ (platform.malloc (impossibleSize), nullptr);
    EXPECT_EQ (platform.calloc (impossibleSize, 1), nullptr);

    // A failed reallocation leaves the old block allocated and its contents intact.
    auto* block = static_cast<char*> (platform.malloc (8));
    std::memcpy (block, "keepme!", 8);
    // The result is compared but not assigned to block: the old pointer is still needed to read
    // the contents and to free them.
    EXPECT_EQ (platform.realloc (block, impossibleSize), nullptr);
    EXPECT_STREQ (block, "keepme!");
    platform.free (block);

    // Runs one allocation that has to throw. ADD_FAILURE records a missing exception without
    // leaving the test, so the second helper is tried even if the first one fails to throw; an
    // exception of another type passes through and fails the test.
    auto expectOutOfMemory = [] (auto&& allocate)
    {
        try
        {
            allocate();
            ADD_FAILURE() << "no error raised";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ (error.what(), "out of memory");
        }
    };
    expectOutOfMemory ([&] { platformMalloc (impossibleSize); });
    expectOutOfMemory ([&] { platformCalloc (impossibleSize, 1); });
}

TEST (PlatformInterface, ZeroSizedAllocationIsNoFailure)
{
    PlatformInterface& platform = standardPlatformInterface();
    // C lets malloc(0) answer with null or with a unique pointer. Either is accepted, as the
    // result goes straight to free, which takes both.
    EXPECT_NO_THROW (platform.free (platform.malloc (0)));
    EXPECT_NO_THROW (platform.free (platform.calloc (0, 8)));
}

TEST (PlatformInterface, StrcmpComparesUnsignedBytesUpToTheFirstZero)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // The expected values are compared for equality, not just for sign, so the platform has to
    // return exactly -1, 0 or 1, which is stricter than C's strcmp. As a signed char the byte 0x80
    // would be -128 and sort below 'z' (122); as an unsigned one it is 128 and sorts above.
    const Case cases[] = {
        { "", "", 0 },        { "abc", "abc", 0 },   { "abc", "abcd", -1 }, // a prefix is smaller
        { "abcd", "abc", 1 }, { "a", "b", -1 },      { "b", "a", 1 },
        { "\x80", "z", 1 }, // bytes from 128 up are larger than ASCII letters
        { "z", "\xE9", -1 },  { "\xFF", "\xFE", 1 }, { "Zebra", "apple", -1 }, // no case folding
    };
    PlatformInterface& platform = standardPlatformInterface();
    for (const auto& c : cases)
        EXPECT_EQ (platform.strcmp (c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST (PlatformInterface, StrcpyCopiesTheTerminatingZeroAndStrlenCountsBytes)
{
    PlatformInterface& platform = standardPlatformInterface();
    char buffer[8];
    // The fill shows where the copy stops: after "abc" and its zero, index 4 must still hold 'x'.
    // The check builds both strings with an explicit length of 5 so that the comparison goes past
    // the embedded zero.
    std::memset (buffer, 'x', sizeof (buffer));
    EXPECT_EQ (platform.strcpy (buffer, "abc"), buffer);
    EXPECT_EQ (std::string (buffer, 5), std::string ("abc\0x", 5));
    EXPECT_EQ (platform.strlen (""), 0u);
    // The hex escape ends at 't', which is no hex digit, so the literal has three bytes; each byte
    // counts as one, whatever the encoding.
    EXPECT_EQ (platform.strlen ("\xE9t\xE9"), 3u);
}

TEST (PlatformInterface, ToStringFormatsEachOverloadWithItsOwnFormat)
{
    PlatformInterface& platform = standardPlatformInterface();
    char buffer[64];
    // The argument's static type picks the toString overload, so the suffixes and casts below
    // decide which one is tested: -5L is the long overload, int32_t (-7) the 32-bit one.
    auto text = [&] (auto value)
    {
        platform.toString (buffer, sizeof (buffer), value);
        return std::string (buffer);
    };
    EXPECT_EQ (text (1.5), "1.500000");
    EXPECT_EQ (text (-0.25), "-0.250000");
    EXPECT_EQ (text (int32_t (-7)), "-7");
    EXPECT_EQ (text (uint32_t (4000000000u)), "4000000000");
    EXPECT_EQ (text (-5L), "-5");
    EXPECT_EQ (text (LLONG_MIN), "-9223372036854775808");
    // unsigned long is 32 bits wide on some platforms and 64 on others, so the expected text is
    // computed, not written out.
    EXPECT_EQ (text (ULONG_MAX), std::to_string (ULONG_MAX));
    EXPECT_EQ (text (ULLONG_MAX), "18446744073709551615");
    // How a pointer is printed depends on the C library; only that something is printed can be
    // checked.
    EXPECT_EQ (text (static_cast<const void*> (nullptr)).empty(), false);

    // The size counts the terminating zero: with 4 bytes, 123456 keeps its first three digits.
    char small[4];
    platform.toString (small, sizeof (small), int32_t (123456));
    EXPECT_STREQ (small, "123"); // at most size bytes, terminated
}

TEST (PlatformInterface, RaiseErrorThrowsByKindWithTheText)
{
    PlatformInterface& platform = standardPlatformInterface();
    try
    {
        // Kind 0 stands for a bad index and becomes std::out_of_range. FAIL() returns from the
        // test, so nothing below runs if the call comes back.
        platform.raiseError (0, "index bad");
        FAIL() << "kind 0 returned";
    }
    catch (const std::out_of_range& error)
    {
        EXPECT_STREQ (error.what(), "index bad");
    }
    // The other kinds tried, a negative one included, end in std::runtime_error. out_of_range
    // derives from logic_error, so the last handler would not catch it; its own handler makes a
    // wrong kind show up with a clear message.
    for (int kind : { 1, 2, -1 })
    {
        try
        {
            platform.raiseError (kind, "state bad");
            FAIL() << "kind " << kind << " returned";
        }
        catch (const std::out_of_range&)
        {
            FAIL() << "kind " << kind << " raised an out-of-range error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ (error.what(), "state bad");
        }
    }
}

TEST (PlatformInterface, AssertTrueThrowsOnlyWhenTheConditionFails)
{
    PlatformInterface& platform = standardPlatformInterface();
    EXPECT_NO_THROW (platform.assertTrue (true, "never"));
    try
    {
        // The message has to reach what() unchanged, since the condition itself is not part of the
        // text.
        platform.assertTrue (false, "_dataRef must be non null");
        FAIL() << "returned";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ (error.what(), "_dataRef must be non null");
    }
}

TEST (PlatformInterface, PrintMessageAndPrintErrorMessageWriteALineToStandardOutput)
{
    PlatformInterface& platform = standardPlatformInterface();
    // Both kinds of message are expected in standard output, in call order and with one line end
    // added to each. GetCapturedStdout also ends the capture, so the two calls must stay paired.
    testing::internal::CaptureStdout();
    platform.printMessage ("hello");
    platform.printErrorMessage ("list index out of range");
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "hello\nlist index out of range\n");
}

TEST (RuntimeString, CapacityGrowsFromSixteenByDoubling)
{
    struct Case
    {
        uint64_t length;
        uint64_t capacity;
    };
    // Capacity includes the terminating zero: 15 characters need 16 bytes and fit, 16 need 17 and
    // go to 32, 100 need 101 and go to 128. Appending an empty text to a new String still
    // allocates the first 16 bytes.
    const Case cases[] = { { 0, 16 }, { 1, 16 }, { 15, 16 }, { 16, 32 }, { 31, 32 }, { 32, 64 }, { 100, 128 } };
    for (const auto& c : cases)
    {
        String text;
        text.append (std::string (c.length, 'x').c_str());
        EXPECT_EQ (text.length, c.length);
        EXPECT_EQ (text.capacity, c.capacity) << "length " << c.length;
        EXPECT_EQ (text.data[c.length], '\0');
    }

    // One character at a time: 15 give capacity 16, the 16th makes it 32.
    String grown;
    for (int i = 0; i < 15; ++i)
        grown.append ("a");
    EXPECT_EQ (grown.capacity, 16u);
    grown.append ("b");
    EXPECT_EQ (grown.capacity, 32u);
    EXPECT_STREQ (grown.c_str(), "aaaaaaaaaaaaaaab");
}

TEST (RuntimeString, EmptyUntilAppendedAndSafeToAppendItself)
{
    String empty;
    // No array exists before the first append, so data is null; c_str() gives an empty text
    // instead and can be handed to C functions.
    EXPECT_EQ (empty.data, nullptr);
    EXPECT_STREQ (empty.c_str(), "");

    String text ("0123456789abcde"); // 15 characters, capacity 16
    // 15 + 15 characters and the zero need 31 bytes, so capacity goes from 16 to 32 and the array
    // is replaced. The source must be read before the old array is released.
    text.append (text.data);         // grows while the text points into the old array
    EXPECT_STREQ (text.c_str(), "0123456789abcde0123456789abcde");

    String copy (text);
    EXPECT_STREQ (copy.c_str(), text.c_str());
    EXPECT_NE (copy.data, text.data);
}

TEST_F (CountingPlatformTest, StringStorageDoesNotComeFromThePlatform)
{
    String text ("a key");
    text.append (" and more");
    // Building and appending have both allocated by now, yet the installed platform has counted
    // nothing.
    EXPECT_EQ (counting().allocations.load(), 0);
    EXPECT_STREQ (text.c_str(), "a key and more");
}

namespace
{
// recordOutput has no context argument, so it stores its calls in this file-level vector, which
// the test clears before use.
std::vector<std::pair<int, std::string>> forwarded;
void recordOutput (int level, const char* text)
{
    forwarded.emplace_back (level, text);
}
} // namespace

TEST (Logger, ForwardsLevelAndTextUnchanged)
{
    forwarded.clear();
    Logger logger (&recordOutput);
    // Level 7 has no name and -1 is negative, yet both arrive as given: the clamping belongs to
    // consoleOutput, not to Logger::log.
    logger.log (7, "seven");
    logger.log (-1, "");
    ASSERT_EQ (forwarded.size(), 2u);
    EXPECT_EQ (forwarded[0], std::make_pair (7, std::string ("seven")));
    EXPECT_EQ (forwarded[1], std::make_pair (-1, std::string ("")));
}

TEST_F (CountingPlatformTest, ConsoleOutputPrintsLevelNameTabTextAndLineEnd)
{
    struct Case
    {
        int level;
        const char* expected;
    };
    // Levels outside 0..2 are clamped to the nearest valid name.
    const Case cases[] = { { 0, "[INFO]\ttext\n" },      { 1, "[WARNING]\ttext\n" }, { 2, "[ERROR]\ttext\n" },
                           { -5, "[INFO]\ttext\n" },     { 3, "[ERROR]\ttext\n" },   { INT_MAX, "[ERROR]\ttext\n" },
                           { INT_MIN, "[INFO]\ttext\n" } };
    for (const auto& c : cases)
    {
        // Cleared for each case, so the comparison with a one-element vector also proves that one
        // call gives exactly one message.
        counting().clearMessages();
        consoleOutput (c.level, "text");
        EXPECT_EQ (counting().messages(), std::vector<std::string>{ c.expected }) << "level " << c.level;
    }

    counting().clearMessages();
    // The global logger existed before this fixture, yet its output lands in the counting
    // platform, so the platform is looked up at each call and not kept.
    consoleLogger->log (logWarning, "through the global logger");
    EXPECT_EQ (counting().messages(), std::vector<std::string>{ "[WARNING]\tthrough the global logger\n" });
}

TEST (Logger, ConsoleEntryIsFollowedByAnEmptyLine)
{
    testing::internal::CaptureStdout();
    consoleOutput (logWarning, "text");
    // consoleOutput ends its text with a line end and printMessage adds another, hence two. The
    // standard platform has to be the active one here, as the capture sees only real output.
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "[WARNING]\ttext\n\n");
}

TEST (NamedFactories, ConsoleIsRegisteredWithTheGlobalLoggerCell)
{
    bool found = false;
    for (const auto& entry : namedFactories())
    {
        if (std::strcmp (entry.name, "console") == 0)
        {
            found = true;
            // The entry holds the address of the consoleLogger variable, not of the logger, so a
            // user has to dereference it once more and sees a later change of the global.
            EXPECT_EQ (entry.object, static_cast<void*> (&consoleLogger));
        }
    }
    EXPECT_TRUE (found);
    ASSERT_NE (consoleLogger, nullptr);
}

TEST (NamedFactories, RegistrationReturnsTheAnchorAndBoundsTheName)
{
    int anchor = 0;
    int object = 0;
    const std::string longName (300, 'n');
    const std::string exactName (255, 'e');

    // Three names in turn: one of 300 characters that is cut, one of 255 that just fits, and a
    // short one with a null object, which is accepted.
    EXPECT_EQ (registerNamedFactory (&anchor, longName.c_str(), &object), &anchor);
    EXPECT_EQ (registerNamedFactory (&anchor, exactName.c_str(), &object), &anchor);
    EXPECT_EQ (registerNamedFactory (&anchor, "short", nullptr), &anchor);

    const auto& entries = namedFactories();
    ASSERT_GE (entries.size(), 3u);
    // Counted from the end, because other entries such as "console" were registered earlier and
    // their number is not fixed.
    const auto& cut = entries[entries.size() - 3];
    EXPECT_EQ (std::string (cut.name), std::string (255, 'n')); // 255 bytes and a terminating zero
    EXPECT_EQ (cut.object, &object);
    EXPECT_EQ (std::string (entries[entries.size() - 2].name), exactName);
    EXPECT_STREQ (entries.back().name, "short");
    EXPECT_EQ (entries.back().object, nullptr);
}

TEST (ModuleRegistry, StartsEmptyWithEightBuckets)
{
    ModuleRegistry& registry = moduleRegistry();
    // Holds only as long as nothing in this test program has registered a module before.
    EXPECT_TRUE (registry.empty());
    EXPECT_GE (registry.bucket_count(), 8u);
    EXPECT_EQ (&registry, &moduleRegistry());
}

TEST (StringKeys, HashWithTagHashAndCompareWithStrcmp)
{
    EXPECT_EQ (StringHash() (String ("allParams")), std::size_t (0xB4FCECA7u));
    // A default String has null data, so hashing and comparing must cope with that. Keys that
    // compare equal must also hash alike for a hash table to find them.
    EXPECT_EQ (StringHash() (String()), std::size_t (0));
    EXPECT_TRUE (StringEqual() (String ("abc"), String ("abc")));
    EXPECT_FALSE (StringEqual() (String ("abc"), String ("abd")));
    EXPECT_TRUE (StringEqual() (String(), String ("")));
}

TEST (CountingPlatform, InstallsAndRestoresThePreviousPlatform)
{
    PlatformInterface* before = platformInterface;
    {
        // The counting platform is active only within this inner scope; its destructor puts the
        // previous pointer back. The block is freed inside the scope so that the platform that
        // counted it also sees it go.
        ScopedCountingPlatform scoped;
        EXPECT_EQ (platformInterface, &*scoped);
        void* block = platformMalloc (8);
        EXPECT_EQ (scoped->liveBlocks(), 1);
        platformInterface->free (block);
        EXPECT_EQ (scoped->liveBlocks(), 0);
    }
    EXPECT_EQ (platformInterface, before);
}

TEST_F (CountingPlatformTest, PlatformHelpersRaiseOutOfMemoryForANullBlock)
{
    // The next two allocations answer with null, one for each helper. Each helper raises its error
    // through the platform, which gives two counted errors and no live block.
    counting().failAllocations (2);
    EXPECT_THROW (platformMalloc (16), std::runtime_error);
    EXPECT_THROW (platformCalloc (4, 4), std::runtime_error);
    EXPECT_EQ (counting().raisedErrors.load(), 2);
    EXPECT_EQ (counting().liveBlocks(), 0);

    // A zero-sized request that yields null is no failure.
    counting().failAllocations (1);
    void* nothing = platformMalloc (0);
    // Cancels any failure still pending, so that later allocations are not affected; the null from
    // above may be passed to free.
    counting().failAllocations (0);
    platformInterface->free (nothing);
    EXPECT_EQ (counting().raisedErrors.load(), 2);
}
