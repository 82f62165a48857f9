// Values that are not finite, offered at every control input the core owns, leave no NaN or
// infinity in any ramp's queue or current value.

#include "patch/PatchFixture.h"
#include "patch/VeltroPatchMembers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Runtime;
using VeltroTest::hashOf;
using VeltroTest::listOf;
using VeltroTest::PatchTest;

// Feeds bad values in through the public setters and also straight into each listed ramp, then
// looks at the ramps before and between audio blocks. A single NaN in a queue would spread through
// later arithmetic, so finiteness is checked where it is stored and not in the output.
TEST_F (PatchTest, NonFiniteInputsLeaveEveryQueueFinite)
{
    initializeAndPrepare (48000.0, 512);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Start the envelopes (note-on, with curves of exactly 1 from the packs' defaults).
    const uint8_t noteOn[] = { 0x90, 60, 100 };
    patch->processMidiEvent (1.0, 0, noteOn, 3);

    for (double bad : { nan, inf, -inf })
    {
        for (ParamIndex index = 0; index < 5; ++index)
            patch->setParameterValue (index, bad, 1.5);
        patch->midi_byte_receive (bad);
        patch->modwheel_value_set (64);
        // A bad value is tried as the first item and then as the second, because the two positions
        // mean different things to a ramp. The raw pointer is taken with get() because unique_ptr
        // has no ->* operator.
        for (auto member : VeltroPatchMembers::lineRamps)
        {
            (patch.get()->*member).setSegments (listOf ({ bad }), patch->sampleCounter, 10, 48000.0);
            (patch.get()->*member).setSegments (listOf ({ 1.0, bad }), patch->sampleCounter, 10, 48000.0);
        }
        // Curve segments take three items, so the bad value visits the first, third and second
        // position in turn.
        for (auto member : VeltroPatchMembers::curveRamps)
        {
            (patch.get()->*member).setSegments (listOf ({ bad }), patch->sampleCounter, 10, 48000.0);
            (patch.get()->*member).setSegments (listOf ({ 1.0, 5.0, bad }), patch->sampleCounter, 10, 48000.0);
            (patch.get()->*member).setSegments (listOf ({ 1.0, bad, 0.0 }), patch->sampleCounter, 10, 48000.0);
        }
        // A note-on after the bad values restarts everything from the same state.
        patch->processMidiEvent (2.0, 0, noteOn, 3);
    }

    // An empty queue counts as finite, since a ramp that has nothing left to do is valid.
    auto finite = [] (const listbase<double>& list)
    {
        for (uint64_t i = 0; i < list.length; ++i)
            if (!std::isfinite (list.items[i]))
                return false;
        return true;
    };
    std::vector<double> left (512), right (512);
    double* outputs[] = { left.data(), right.data() };
    // The checks come before the processing call, so the first round sees the queues just as the
    // inputs left them and later rounds see them after one, two and three blocks of 512 samples.
    for (int block = 0; block < 4; ++block)
    {
        // Counts from 1 to match the numbers in the member names, so a failure names the ramp.
        int index = 1;
        for (auto member : VeltroPatchMembers::lineRamps)
        {
            EXPECT_TRUE (finite ((patch.get()->*member).segments)) << "lineramp_" << index;
            EXPECT_TRUE (std::isfinite ((patch.get()->*member).currentValue)) << "lineramp_" << index;
            ++index;
        }
        index = 1;
        for (auto member : VeltroPatchMembers::curveRamps)
        {
            EXPECT_TRUE (finite ((patch.get()->*member).segments)) << "curveramp_" << index;
            EXPECT_TRUE (std::isfinite ((patch.get()->*member).currentValue)) << "curveramp_" << index;
            ++index;
        }
        patch->process (nullptr, 0, outputs, 2, 512);
    }
}
