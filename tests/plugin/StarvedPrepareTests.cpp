// A host that prepares the plug-in when the machine has no memory for it (huge blocks, or a
// machine under memory pressure): the prepare throws nothing into the host, the output stays
// finite (silent while the instrument lacks the memory), and the instrument plays once a later
// prepare gets it. The instrument renders in internal blocks of a fixed size, so what grows
// with the host's block is the wrappers' own room (none at all in some), and the patch takes
// its memory at an instance's first prepare only. Two tests: the wrappers' block-sized
// allocations refused from each one on in turn, on one instance; and each of the patch's own
// allocations in a fresh instance's first prepare refused in turn, whatever its size.

#include "PluginHostSupport.h"

#include <regex>

using namespace plugintest;

namespace
{
class StarvedPrepare : public PluginHostTest
{
protected:
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "the test host refuses allocations on Linux only";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizer's runtime owns malloc, which the test host would have to replace.
        GTEST_SKIP() << "the test host refuses allocations with the C library's own allocator only";
#endif
    }
};
} // namespace

TEST_P (StarvedPrepare, AHostKeepsRunningAndTheInstrumentPlaysAfterALaterPrepare)
{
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

TEST_P (StarvedPrepare, EachAllocationOfThePatchRefusedInAFreshInstanceLeavesItPlayingAfterALaterPrepare)
{
    // One allocation refused while the prepare's later ones get their memory (a half-made
    // set of buffers must be undone), and every one from it on (what the prepare does when
    // it retries or goes on without memory).
    for (const char* mode : { "one", "onward" })
    {
        SCOPED_TRACE (mode);
        // At 96 kHz the delay lines need more memory than the patch gave them when it was made
        // (for 44.1 kHz), so their data is among the prepare's allocations with the sample
        // buffers, the scopes' lists and the runtime's conversion buffers, of the main patch
        // and of the subpatchers.
        const auto r = host (std::string ("--starved-patch ") + mode + " --rate 96000 --block-size 512");
        ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 3000);
        EXPECT_EQ (r["starvedPatchEntry"], "");
        EXPECT_TRUE (r.all ("starvedPatchThrew").empty()) << r.output.substr (0, 3000);

        const auto counted = r["starvedPatchAllocations"];
        ASSERT_FALSE (counted.empty()) << r.output.substr (0, 3000);
        const int allocations = std::stoi (counted);
        // The sample buffers alone make more than 250.
        EXPECT_GT (allocations, 250);
        const auto rounds = r.all ("starvedPatchRound");
        ASSERT_EQ (rounds.size(), static_cast<size_t> (allocations) + 1) << r.output.substr (0, 3000);
        const std::regex line (R"re((none|\d+)\|(\d+)\|([01])\|([01])\|([0-9.]+))re");
        for (const auto& round : rounds)
        {
            SCOPED_TRACE (round);
            std::smatch fields;
            ASSERT_TRUE (std::regex_match (round, fields, line));
            if (fields[1].str() == "none")
            {
                EXPECT_EQ (std::stoi (fields[2].str()), allocations);
                EXPECT_EQ (fields[3].str(), "0") << "silence from a prepare that got all its memory";
            }
            else
            {
                EXPECT_GT (std::stoi (fields[2].str()), std::stoi (fields[1].str()))
                    << "the prepare never made the allocation to refuse";
            }
            EXPECT_EQ (fields[4].str(), "1") << "output that is not finite";
            EXPECT_GT (std::stod (fields[5].str()), 1e-3) << "no sound after a prepare with memory";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, StarvedPrepare, ::testing::ValuesIn (formats), formatName);
