// A host that prepares the plug-in for blocks that the machine has no memory for (huge blocks,
// or a machine under memory pressure): the prepare throws nothing into the host, the
// instrument stays silent while it lacks the memory, and plays once a later prepare gets it.
// The test host caps its address space at tenths of what the prepare takes, so that the
// prepare runs out at points of the wrapper's own buffers. The instrument itself renders in
// internal blocks of a fixed size and takes no memory by the host's block size: the VST2
// wrapper, which keeps no buffers of that size either, has nothing to run out of.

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
    GTEST_SKIP() << "the test host caps its address space on Linux only";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator maps its own memory and stops the program when a mapping fails:
    // a capped address space tests the sanitizer there, not the plug-in.
    GTEST_SKIP() << "the address space cap needs the C library's own allocator";
#endif
    const auto r = host ("--starved-prepare 65536 --block-size 512");
    ASSERT_EQ (r.exitCode, 0) << r.output.substr (0, 3000);
    EXPECT_EQ (r["starvedPrepareThrew"], "");

    // The round's cap leaves half a buffer of the block over what it counts out of the
    // prepare's needs (in bytes): a prepare that takes less is never starved.
    constexpr long long halfBuffer = 65536LL * 8 / 2;
    const auto needs = r["starvedPrepareNeeds"];
    ASSERT_FALSE (needs.empty()) << r.output.substr (0, 3000);
    const bool preparesTakeMemory = std::stoll (needs) > halfBuffer;
    if (!isVst3())
    {
        EXPECT_FALSE (preparesTakeMemory) << needs;
    }

    const auto rounds = r.all ("starvedRound");
    ASSERT_EQ (rounds.size(), 12u) << r.output.substr (0, 3000);
    const std::regex line (R"re((\d+)\|([01])\|([01])\|([0-9.]+))re");
    for (const auto& round : rounds)
    {
        SCOPED_TRACE (round);
        std::smatch fields;
        ASSERT_TRUE (std::regex_match (round, fields, line));
        const int tenths = std::stoi (fields[1].str());
        // Without even the first buffer the instance is silent; with all it asked for, it plays.
        if (tenths == 0 && preparesTakeMemory)
        {
            EXPECT_EQ (fields[2].str(), "1") << "sound from a patch without its buffers";
        }
        if (tenths == 11)
        {
            EXPECT_EQ (fields[2].str(), "0") << "silence from a prepare that got all its memory";
        }
        EXPECT_EQ (fields[3].str(), "1") << "output that is not finite";
        EXPECT_GT (std::stod (fields[4].str()), 1e-3) << "no sound after a prepare with memory";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, StarvedPrepare, ::testing::ValuesIn (formats), formatName);
