// Presets: "__presetid" "veltro", one sub-state {"value"} per parameter, and the subpatchers'
// (empty) sub-states under "__sps".

#include "patch/VeltroPatch.h"

#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

#include <exception>

namespace Runtime
{

void VeltroPatch::getPreset (PatcherStateInterface& preset)
{
    preset.add ("__presetid", "veltro");
    for (size_t i = 0; i < veltroNumParameters; ++i)
        preset.getSubState (veltroParameters[i].name).add ("value", parameterState[i].value);
    const std::array<PatcherInterface*, 4> subpatchers = { p_obj_1475, patcher_obj_163, patcher_obj_511,
                                                           patcher_obj_521 };
    for (size_t i = 0; i < subpatchers.size(); ++i)
    {
        PatcherStateInterface& subState = preset.getSubState ("__sps").getSubState (veltroSubpatcherIds[i]);
        if (subpatchers[i] != nullptr)
            subpatchers[i]->getPreset (subState);
    }
}

namespace
{
// The number under preset[name]["value"], read without adding anything to the caller's tree.
// False when the entry is missing, empty, not a sub-state or holds no number "value": a tree
// from elsewhere may have any shape, and such a parameter is skipped.
bool findParameterValue (PatcherStateInterface& preset, const char* name, double& value)
{
    if (!preset.containsValue (name))
        return false;
    try
    {
        PatcherStateInterface& subState = preset.findSubState (name);
        if (subState.isEmpty() || !subState.containsValue ("value"))
            return false;
        value = subState.getFloat ("value");
        return true;
    }
    catch (const std::exception&)
    {
        // Mistyped entries only: the runtime reports a kind mismatch by throwing, and the
        // state has no other way to ask for an entry's kind.
        return false;
    }
}
} // namespace

void VeltroPatch::setPreset (TimeMs time, PatcherStateInterface& preset)
{
    updateTime (time);
    noteControlInput();
    for (size_t i = 0; i < veltroNumParameters; ++i)
    {
        double value = 0.0;
        if (findParameterValue (preset, veltroParameters[i].name, value))
            applyParameterSetter (ParamIndex (i), value);
    }
}

} // namespace Runtime
