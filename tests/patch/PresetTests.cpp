// Presets: layout, round trip, partial and foreign trees.

#include "patch/PatchFixture.h"
#include "runtime/PatcherState.h"

using namespace Runtime;
using VeltroTest::EngineCall;
using VeltroTest::PatchTest;

TEST_F (PatchTest, PresetLayout)
{
    initialize();
    PatcherState preset;
    patch->getPreset (preset);
    EXPECT_STREQ (preset.getString ("__presetid"), "veltro");
    const char* names[] = { "Fluid", "Stress", "Bleed", "Spike", "Bend" };
    const double values[] = { 100, 100, 100, 100, 7 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (preset.findSubState (names[i]).getFloat ("value"), values[i]);
    PatcherStateInterface& subpatchers = preset.findSubState ("__sps");
    for (const char* id : { "p_obj-1475", "patcher_obj-163", "patcher_obj-511", "patcher_obj-521" })
        EXPECT_TRUE (subpatchers.findSubState (id).isEmpty()) << id;
}

// Every parameter away from its default (100, 100, 100, 100, 7) and from the others, so a
// preset that drops or swaps any of them shows in the second patch.
TEST_F (PatchTest, PresetRoundTripToASecondPatch)
{
    initialize();
    const double values[] = { 321.5, 42.25, 63.0, 171.5, 3.0 };
    for (ParamIndex i = 0; i < 5; ++i)
        patch->setParameterValue (i, values[i], 0.0);
    PatcherState preset;
    patch->getPreset (preset);

    {
        VeltroTest::FakeEngine otherEngine;
        VeltroPatch other;
        other.engine = &otherEngine;
        other.initialize();
        other.setPreset (0.0, preset);
        for (ParamIndex i = 0; i < 5; ++i)
            EXPECT_EQ (other.getParameterValue (i), values[i]) << i;
        // Restoring reports every restored parameter.
        EXPECT_EQ (otherEngine.callsOf (EngineCall::parameterReport).size(), 5u);
    }
}

TEST_F (PatchTest, PartialPresetsChangeOnlyWhatTheyHold)
{
    initialize();
    {
        PatcherState preset;
        preset.getSubState ("Bend").add ("value", 3.6);
        patch->setPreset (0.0, preset);
        EXPECT_EQ (patch->getParameterValue (4), 4.0);
        for (ParamIndex i = 0; i < 4; ++i)
            EXPECT_EQ (patch->getParameterValue (i), 100.0);
        // Reading did not add the missing parameters to the caller's tree.
        EXPECT_FALSE (preset.containsValue ("Fluid"));
        EXPECT_EQ (preset.getNumEntries(), 1u);
    }
    {
        PatcherState preset;
        preset.getSubState ("Stress").add ("value", 900.0);
        patch->setPreset (0.0, preset);
        EXPECT_EQ (patch->getParameterValue (1), 500.0);
    }
}

TEST_F (PatchTest, ForeignPresetEntriesAreSkipped)
{
    initialize();
    PatcherState preset;
    preset.add ("Fluid", 250.0);                         // a number, not a sub-state
    preset.getSubState ("Stress").add ("value", "text"); // "value" of another kind
    preset.getSubState ("Bleed").add ("other", 5.0);     // no "value"
    preset.getSubState ("Spike");                        // empty
    preset.getSubState ("Bend").add ("value", 2.0);      // the one good entry
    EXPECT_NO_THROW (patch->setPreset (0.0, preset));
    EXPECT_EQ (patch->getParameterValue (0), 100.0);
    EXPECT_EQ (patch->getParameterValue (1), 100.0);
    EXPECT_EQ (patch->getParameterValue (2), 100.0);
    EXPECT_EQ (patch->getParameterValue (3), 100.0);
    EXPECT_EQ (patch->getParameterValue (4), 2.0);
    // The caller's tree is as it was.
    EXPECT_EQ (preset.getFloat ("Fluid"), 250.0);
    EXPECT_FALSE (preset.findSubState ("Bleed").containsValue ("value"));

    PatcherStateDummy dummy;
    EXPECT_NO_THROW (patch->setPreset (0.0, dummy));
    EXPECT_NO_THROW (patch->getPreset (dummy));
}
