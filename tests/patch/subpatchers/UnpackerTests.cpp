// The "allParams" unpacker: the groups a list of a given length sends, the store, bangs, and
// floatModulo.

#include "patch/PatchFixture.h"
#include "patch/subpatchers/Subpatcher_09.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::hashOf;
using VeltroTest::PatchTest;

TEST_F (PatchTest, ListLengthsDecideWhichGroupsAreSent)
{
    const struct
    {
        uint64_t length;
        size_t groupsSent; // groups 1 to groupsSent have their lists
    } cases[] = { { 0, 0 }, { 95, 10 }, { 100, 10 }, { 186, 19 }, { 190, 19 } };
    for (const auto& c : cases)
    {
        patch = std::make_unique<VeltroPatch>();
        patch->engine = &engine;
        initializeAndPrepare();
        auto& unpacker = *patch->p_obj_1475;
        listbase<double> list;
        for (uint64_t i = 0; i < c.length; ++i)
            list.push (i < 182 ? double (i) : 999.0); // the four macro slots and beyond: 999
        patch->processListMessage (hashOf ("allParams"), 0, 0.0, list);
        for (size_t g = 0; g < allParamsNumGroups; ++g)
        {
            const listbase<double>& sent = unpacker.groupLists[g];
            if (g >= c.groupsSent)
            {
                EXPECT_EQ (sent.length, 0u) << c.length << ", group " << g;
                continue;
            }
            ASSERT_EQ (sent.length, allParamsGroups[g].size) << c.length << ", group " << g;
            for (uint32_t k = 0; k < sent.length; ++k)
            {
                const uint32_t item = allParamsGroups[g].first + k;
                EXPECT_EQ (sent.items[k], item < c.length ? double (item) : 0.0) << c.length << ", item " << item;
            }
        }
        // Group 18 is shown by "message_obj-1440" whenever it is sent.
        EXPECT_EQ (engine.callsOf (EngineCall::list).size(), c.groupsSent > 17 ? 1u : 0u) << c.length;
    }
}

TEST_F (PatchTest, ABangBeforeAnyListSendsEveryGroupFilledWithZeros)
{
    initializeAndPrepare();
    patch->processBangMessage (hashOf ("allParams"), 0, 0.0);
    for (size_t g = 0; g < allParamsNumGroups; ++g)
    {
        const listbase<double>& sent = patch->p_obj_1475->groupLists[g];
        ASSERT_EQ (sent.length, allParamsGroups[g].size) << g;
        for (uint32_t k = 0; k < sent.length; ++k)
            EXPECT_EQ (sent.items[k], 0.0);
    }
    const auto lists = engine.callsOf (EngineCall::list);
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].items, std::vector<double> (20, 0.0));
}

TEST (FloatModulo, WorkedValuesAndValuesNoIntegerHolds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double a, b, expected;
    } cases[] = {
        { 7, 3, 1 },
        { -7, 3, -1 },
        { 5.5, 2, 1.5 },
        { 3.5, 2, 1.5 },
        { 1.5, 2, 1.5 },
        { -2.5, 2, -0.5 },
        { 4, 0, 0 },
        { 7, -3, 1 },
        { -7, -3, -1 },
        { 1e300, 0, 0 },
        { 0.5, inf, 0.5 },
        { -0.5, inf, -0.5 },
        // Beyond 2^63: (a/m - trunc(a/m)) x m, where a/m has no fraction left.
        { 1e19, 3, 0 },
        { -1e19, 3, 0 },
        { 9.5e18, 1e18, 0.5e18 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (floatModulo (c.a, c.b), c.expected) << c.a << " % " << c.b;
    // Values no 64-bit integer holds take the floating-point path: a NaN, not undefined behaviour.
    EXPECT_TRUE (std::isnan (floatModulo (nan, 3)));
    EXPECT_TRUE (std::isnan (floatModulo (3, nan)));
    EXPECT_TRUE (std::isnan (floatModulo (inf, 3)));
    EXPECT_TRUE (std::isnan (floatModulo (-inf, 3)));
    EXPECT_TRUE (std::isfinite (floatModulo (1e300, 7)));
}
