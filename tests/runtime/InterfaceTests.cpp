/*
 * Checks what a patcher inherits when it overrides only a few methods, and the order in which its
 * owning pointer lets go of it. A recording patcher stores what reaches it; a test calls an
 * inherited method and then reads the record to see where the call ended. The last test uses the
 * patcher's destructor as its probe, which reports through a flag, an owner pointer and a static
 * member because the object itself is gone by then.
 */
#include "runtime/NullPatcher.h"
#include "runtime/PatcherState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Runtime;

namespace
{
struct SetCall
{
    ParamIndex index;
    double value;
    TimeMs time;
};

// A patcher with one parameter over [-10, 10] whose normalisation clamps to [0, 1]; it keeps
// the library defaults for everything it does not record.
class RecordingPatcher : public NullPatcher
{
public:
    ParamIndex getNumParameters() override { return 1; }
    double getParameterValue (ParamIndex) override { return stored; }
    void setParameterValue (ParamIndex index, double value, TimeMs time) override
    {
        sets.push_back ({ index, value, time });
        stored = value;
    }
    double convertToNormalizedParameterValue (ParamIndex, double value) override
    {
        // A stored 5.0 gives (5 + 10) / 20 = 0.75; without the clamp, 55.0 would give 3.25 and
        // leave the unit range.
        return std::clamp ((value + 10.0) / 20.0, 0.0, 1.0);
    }
    double convertFromNormalizedParameterValue (ParamIndex, double normalized) override
    {
        return -10.0 + 20.0 * std::clamp (normalized, 0.0, 1.0);
    }
    void initialize() override { ++initializeCalls; }

    ~RecordingPatcher() override
    {
        if (destroyedFlag != nullptr)
            *destroyedFlag = true;
        // Reads the owner while it is still in use by reset(), so the owner must outlive this
        // destructor. With no owner set, the static result keeps its previous value.
        if (owner != nullptr)
            ownerWasClearedFirst = owner->get() == nullptr;
    }

    double stored = 0.0;
    std::vector<SetCall> sets;
    int initializeCalls = 0;
    bool* destroyedFlag = nullptr;
    UniquePatcherPtr* owner = nullptr;
    // Static so that it can be read after the patcher is destroyed; one value serves all
    // instances, so a test sets it to false first.
    static inline bool ownerWasClearedFirst = false;
};
} // namespace

TEST (ParameterInterfaceDefaults, SetNormalizedConvertsAndSetsOnce)
{
    RecordingPatcher patcher;
    patcher.setNormalizedParameterValue (0, 0.5, 12.5);
    ASSERT_EQ (patcher.sets.size(), 1u);
    // The midpoint 0.5 converts to -10 + 20 * 0.5 = 0.0, and the time must pass through unchanged.
    EXPECT_EQ (patcher.sets[0].index, 0u);
    EXPECT_EQ (patcher.sets[0].value, 0.0);
    EXPECT_EQ (patcher.sets[0].time, 12.5);
}

TEST (ParameterInterfaceDefaults, GetNormalizedStaysInTheUnitRange)
{
    RecordingPatcher patcher;
    for (double stored : { -1e9, -10.0, -3.0, 0.0, 10.0, 55.0, 1e300 })
    {
        patcher.stored = stored;
        const double normalized = patcher.getNormalizedParameterValue (0);
        EXPECT_GE (normalized, 0.0) << stored;
        EXPECT_LE (normalized, 1.0) << stored;
    }
    patcher.stored = 5.0;
    EXPECT_EQ (patcher.getNormalizedParameterValue (0), 0.75);
}

TEST (PatcherInterfaceDefaults, ContextCallsAreThePlainOnes)
{
    RecordingPatcher patcher;
    int context = 0;
    patcher.setParameterValueWithContext (&context, 0, 4.0, 3.0);
    ASSERT_EQ (patcher.sets.size(), 1u);
    EXPECT_EQ (patcher.sets[0].value, 4.0);
    EXPECT_EQ (patcher.sets[0].time, 3.0);
    EXPECT_EQ (patcher.getParameterValueWithContext (&context, 0), 4.0);
}

TEST (PatcherInterfaceDefaults, InitializeFromStateIsInitialize)
{
    RecordingPatcher patcher;
    PatcherState state;
    state.add ("ignored", 1.0);
    patcher.initializeFromState (state);
    EXPECT_EQ (patcher.initializeCalls, 1);
    // The state is only read: its one entry is still there afterwards.
    EXPECT_EQ (state.getNumEntries(), 1u);
    PatcherState written;
    patcher.getState (written);
    EXPECT_TRUE (written.isEmpty());
}

TEST (UniquePatcherPtr, ResetClearsThePointerBeforeDestroying)
{
    bool destroyed = false;
    UniquePatcherPtr owner (new RecordingPatcher());
    auto* patcher = static_cast<RecordingPatcher*> (owner.get());
    patcher->destroyedFlag = &destroyed;
    patcher->owner = &owner;
    RecordingPatcher::ownerWasClearedFirst = false;
    owner.reset();
    EXPECT_TRUE (destroyed);
    EXPECT_TRUE (RecordingPatcher::ownerWasClearedFirst);

    bool alsoDestroyed = false;
    {
        // Here the end of the scope destroys the patcher, with no call to reset().
        UniquePatcherPtr scoped (new RecordingPatcher());
        static_cast<RecordingPatcher*> (scoped.get())->destroyedFlag = &alsoDestroyed;
    }
    EXPECT_TRUE (alsoDestroyed);
}
