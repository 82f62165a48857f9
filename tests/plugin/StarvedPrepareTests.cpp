// A host that prepares the plug-in for blocks that the machine has no memory for (huge blocks,
// or a machine under memory pressure): the prepare throws nothing into the host, the
// instrument stays silent while it lacks the memory, and plays once a later prepare gets it.
// The test host refuses the prepare the memory from each of its block-sized allocations on in
// turn, every one of them. The instrument renders in internal blocks of a fixed size, so what
// grows with the host's block is the wrappers' own room (none at all in some); the patch's
// buffers and small allocations are refused one by one in the patch's tests.

#include "PluginHostSupport.h"

#include <regex>

using namespace plugintest;

namespace
{
class StarvedPrepare : public PluginHostTest
{
};
} // namespace

TEST_P (StarvedPrepare, AHostKeepsRunningAndTheInstrumentPlaysAfterALaterPrepare)
{
#ifdef _WIN32
    GTEST_SKIP() << "the test host refuses allocations on Linux only";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer's runtime owns malloc, which the test host would have to replace.
    GTEST_SKIP() << "the test host refuses allocations with the C library's own allocator only";
#endif
    const auto r = host ("--starved-prepare 65536 --block-size 512");
    ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 3000);
    EXPECT_EQ (r["starvedPrepareThrew"], "");

    const auto counted = r["starvedPrepareAllocations"];
    ASSERT_FALSE (counted.empty()) << r.output.substr (0, 3000);
    const int allocations = std::stoi (counted);
    const auto rounds = r.all ("starvedRound");
    ASSERT_EQ (rounds.size(), static_cast<size_t> (allocations) + 1) << r.output.substr (0, 3000);
    const std::regex line (R"re((\d+)\|([01])\|([01])\|([0-9.]+))re");
    for (const auto& round : rounds)
    {
        SCOPED_TRACE (round);
        std::smatch fields;
        ASSERT_TRUE (std::regex_match (round, fields, line));
        const int refusedFrom = std::stoi (fields[1].str());
        // With all it asked for, it plays at once.
        if (refusedFrom == allocations)
        {
            EXPECT_EQ (fields[2].str(), "0") << "silence from a prepare that got all its memory";
        }
        EXPECT_EQ (fields[3].str(), "1") << "output that is not finite";
        EXPECT_GT (std::stod (fields[4].str()), 1e-3) << "no sound after a prepare with memory";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, StarvedPrepare, ::testing::ValuesIn (formats), formatName);
