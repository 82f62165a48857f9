// The five parameters: table queries, normalisation, setting and reporting. Indexes from 5
// upwards would belong to the subpatchers, which declare none.

#include "patch/VeltroPatch.h"

#include "patch/subpatchers/Subpatcher_09.h"
#include "patch/subpatchers/Subpatcher_10.h"
#include "patch/subpatchers/Subpatcher_11.h"
#include "patch/subpatchers/Subpatcher_12.h"

#include <algorithm>

namespace Runtime
{

namespace
{
// Every query, conversion and setter in this class first asks whether an index is below
// veltroNumParameters. Below it, the answer comes from the veltroParameters table and
// parameterState; from there upwards it is looked up among the subpatchers, whose ranges follow
// one another in a fixed order. Values come in through setParameterValue, are dispatched by
// applyParameterSetter, and are clamped, stored and reported by storeParameter, so the table must
// be indexed only after this test has passed.
bool isOwnParameter (ParamIndex index)
{
    return index < veltroNumParameters;
}

// Bend is the one parameter kept to whole numbers, so the conversions, the constraint and
// storeParameter each branch on it.
bool isBend (ParamIndex index)
{
    return index == bendParameter;
}

// The subpatcher that answers for an index from 5 upwards, with the index it knows it by.
struct SubpatcherParameter
{
    // Stays null when no subpatcher covers the index; callers test it before they use the index
    // beside it.
    PatcherInterface* subpatcher = nullptr;
    ParamIndex index = 0;
};

// Walks the subpatchers in order and takes each one's count off the remainder until the remainder
// falls inside a range. With counts of 0 and 3, index 7 starts as remainder 2, passes the first
// and gives the second with local index 2. The index must not be below veltroNumParameters, or the
// first subtraction has no meaning.
SubpatcherParameter findSubpatcherParameter (const std::array<PatcherInterface*, 4>& subpatchers, ParamIndex index)
{
    ParamIndex remainder = index - veltroNumParameters;
    for (PatcherInterface* subpatcher : subpatchers)
    {
        if (subpatcher == nullptr)
            continue;
        const ParamIndex count = subpatcher->getNumParameters();
        if (remainder < count)
            return { subpatcher, remainder };
        remainder -= count;
    }
    return {};
}
} // namespace

// Null subpatchers add nothing here and are skipped by the index lookup as well, so the total and
// the index ranges agree.
ParamIndex VeltroPatch::getNumParameters()
{
    ParamIndex count = veltroNumParameters;
    for (PatcherInterface* subpatcher :
         std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
        if (subpatcher != nullptr)
            count += subpatcher->getNumParameters();
    return count;
}

// The table name is also the key under which getPreset and setPreset file the value, so renaming
// an entry makes presets saved under the old name lose that parameter. An index beyond all ranges
// gives "bogus", not null.
const char* VeltroPatch::getParameterName (ParamIndex index)
{
    if (isOwnParameter (index))
        return veltroParameters[index].name;
    const auto found =
        findSubpatcherParameter ({ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 }, index);
    return found.subpatcher != nullptr ? found.subpatcher->getParameterName (found.index) : "bogus";
}

// For the patch's own parameters the id is the same string as the name; only a subpatcher can
// answer the two differently.
const char* VeltroPatch::getParameterId (ParamIndex index)
{
    if (isOwnParameter (index))
        return veltroParameters[index].name;
    const auto found =
        findSubpatcherParameter ({ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 }, index);
    return found.subpatcher != nullptr ? found.subpatcher->getParameterId (found.index) : "bogus";
}

// Fills the caller's struct in place. A null info is ignored, and when no range covers the index
// the struct keeps whatever the caller had in it.
void VeltroPatch::getParameterInfo (ParamIndex index, ParameterInfo* info)
{
    if (info == nullptr)
        return;
    if (!isOwnParameter (index))
    {
        // Every subpatcher is offered the running remainder; none has parameters here.
        ParamIndex remainder = index - veltroNumParameters;
        for (PatcherInterface* subpatcher :
             { static_cast<PatcherInterface*> (p_obj_1475), static_cast<PatcherInterface*> (patcher_obj_163),
               static_cast<PatcherInterface*> (patcher_obj_511), static_cast<PatcherInterface*> (patcher_obj_521) })
        {
            if (subpatcher == nullptr)
                continue;
            const ParamIndex count = subpatcher->getNumParameters();
            if (remainder < count)
                subpatcher->getParameterInfo (remainder, info);
            remainder -= count;
        }
        return;
    }
    const PatchParameterEntry& entry = veltroParameters[index];
    info->type = 0;
    info->ioType = 2;
    info->minimum = entry.minimum;
    info->maximum = entry.maximum;
    info->initialValue = entry.initialValue;
    // Matches the plain linear scaling that the two conversion methods apply.
    info->exponent = 1.0;
    info->steps = entry.steps;
    info->debug = false;
    for (bool& flag : info->flags)
        flag = true;
    info->displayName = "";
    info->unit = "";
    info->signalIndex = -1;
}

// Gives the value as storeParameter left it, already clamped and, for bend, rounded. An index that
// nobody covers reads as 0.0.
double VeltroPatch::getParameterValue (ParamIndex index)
{
    if (isOwnParameter (index))
        return parameterState[index].value;
    const auto found =
        findSubpatcherParameter ({ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 }, index);
    return found.subpatcher != nullptr ? found.subpatcher->getParameterValue (found.index) : 0.0;
}

void VeltroPatch::setParameterValue (ParamIndex index, double value, TimeMs time)
{
    // The time is moved on before the setter runs, so that whatever the setter triggers happens at
    // the event's time and not at the previous one.
    updateTime (time);
    noteControlInput();
    if (applyParameterSetter (index, value))
        return;
    ParamIndex remainder = index - veltroNumParameters;
    for (PatcherInterface* subpatcher :
         std::array<PatcherInterface*, 4>{ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 })
    {
        if (subpatcher == nullptr)
            continue;
        const ParamIndex count = subpatcher->getNumParameters();
        if (remainder < count)
            subpatcher->setParameterValue (remainder, value, time);
        remainder -= count;
    }
}

// Touches neither the time nor the control-input note: setParameterValue and setPreset do both
// beforehand, and setPreset does them once for the whole set. False means the index is not one of
// the patch's own, which setParameterValue takes as the cue to try the subpatchers.
bool VeltroPatch::applyParameterSetter (ParamIndex index, double value)
{
    switch (index)
    {
        case fluidParameter:
            param_fluid_set (value);
            return true;
        case stressParameter:
            param_stress_set (value);
            return true;
        case bleedParameter:
            param_bleed_set (value);
            return true;
        case spikeParameter:
            param_spike_set (value);
            return true;
        case bendParameter:
            param_bend_set (value);
            return true;
        default:
            return false;
    }
}

// Maps a plain value to 0..1 after clamping it to 0..maximum. The lower end is a literal 0, not
// the table's minimum, so an entry with another minimum would need this method and its inverse
// changed together. An index that nobody covers returns the value unchanged.
double VeltroPatch::convertToNormalizedParameterValue (ParamIndex index, double value)
{
    if (!isOwnParameter (index))
    {
        const auto found =
            findSubpatcherParameter ({ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 }, index);
        return found.subpatcher != nullptr ? found.subpatcher->convertToNormalizedParameterValue (found.index, value)
                                           : value;
    }
    const double maximum = veltroParameters[index].maximum;
    const double clamped = value < 0.0 ? 0.0 : std::min (maximum, value);
    if (isBend (index))
    {
        // Snaps the ratio to the nearest multiple of bendNormalizedStep. The divisor is the fixed
        // 12.0, not the table's maximum: a bend of 6 is 0.5 before the snap.
        const double steps = roundHalfAwayFromZero ((clamped / 12.0) / bendNormalizedStep);
        return steps * bendNormalizedStep;
    }
    return (clamped - 0.0) / maximum;
}

// The inverse of convertToNormalizedParameterValue: clamps to 0..1 and scales by the maximum, so
// 0.25 gives a quarter of it.
double VeltroPatch::convertFromNormalizedParameterValue (ParamIndex index, double normalizedValue)
{
    if (!isOwnParameter (index))
    {
        const auto found =
            findSubpatcherParameter ({ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 }, index);
        return found.subpatcher != nullptr
                   ? found.subpatcher->convertFromNormalizedParameterValue (found.index, normalizedValue)
                   : clampNormalizedValue (int64_t (index), normalizedValue);
    }
    const double m = normalizedValue < 0.0 ? 0.0 : std::min (1.0, normalizedValue);
    if (isBend (index))
    {
        // Uses the same grid as the opposite direction, and snaps before scaling by 12.0, so both
        // conversions settle on the same positions.
        const double steps = roundHalfAwayFromZero (m / bendNormalizedStep);
        return (steps * bendNormalizedStep) * 12.0;
    }
    return m * veltroParameters[index].maximum;
}

// Limits a value without storing it. NaN ends up as 0, because std::max keeps its first argument
// when the comparison fails.
double VeltroPatch::constrainParameterValue (ParamIndex index, double value)
{
    if (!isOwnParameter (index))
    {
        const auto found =
            findSubpatcherParameter ({ p_obj_1475, patcher_obj_163, patcher_obj_511, patcher_obj_521 }, index);
        return found.subpatcher != nullptr ? found.subpatcher->constrainParameterValue (found.index, value) : value;
    }
    const double clamped = std::min (veltroParameters[index].maximum, std::max (0.0, value));
    // Rounding follows the clamp, and halves move away from zero: a bend of 2.5 becomes 3, while
    // other parameters keep their fraction.
    return isBend (index) ? roundHalfAwayFromZero (clamped) : clamped;
}

// With ignoreValue set, the engine gets 0.0 and the flag, and the stored value is not read.
// Without an engine nothing is reported.
void VeltroPatch::sendParameter (ParamIndex index, bool ignoreValue)
{
    EngineInterface* engineInterface = getEngine();
    if (engineInterface != nullptr)
        engineInterface->reportParameterChange (index, ignoreValue ? 0.0 : getParameterValue (index), ignoreValue);
}

// Adds up the counts of the subpatchers before the given one. Real offsets start at
// veltroNumParameters, so 0 can only mean not found; a null argument also gives 0, since null
// candidates are skipped. The order of the list must stay the same as in the lookups, or offsets
// and indexes would disagree.
ParamIndex VeltroPatch::parameterOffsetOf (const PatcherInterface* subpatcher) const
{
    const std::array<PatcherInterface*, 4> subpatchers = { p_obj_1475, patcher_obj_163, patcher_obj_511,
                                                           patcher_obj_521 };
    ParamIndex offset = veltroNumParameters;
    for (PatcherInterface* candidate : subpatchers)
    {
        if (candidate == nullptr)
            continue;
        if (candidate == subpatcher)
            return offset;
        offset += candidate->getNumParameters();
    }
    return 0;
}

void VeltroPatch::processParameterEvent (ParamIndex index, double value, TimeMs time)
{
    setParameterValue (index, value, time);
}

// The value is passed on still normalised; no conversion takes place here.
void VeltroPatch::processNormalizedParameterEvent (ParamIndex index, double normalizedValue, TimeMs time)
{
    setNormalizedParameterValue (index, normalizedValue, time);
}

// Returns the value actually stored, which differs from v when v was out of range or, for bend,
// fractional.
double VeltroPatch::storeParameter (VeltroParameter index, double v)
{
    const PatchParameterEntry& entry = veltroParameters[index];
    // NaN fails both comparisons and is taken as the minimum rather than stored.
    double clamped = v > entry.maximum ? entry.maximum : (v >= entry.minimum ? v : entry.minimum);
    if (index == bendParameter)
        clamped = roundHalfAwayFromZero (clamped); // after the clamp: -0.5 gives 0
    ParameterSetterState& state = parameterState[index];
    // Must be stored before sendParameter, which reads it back through getParameterValue. The
    // report goes out even if the value is unchanged.
    state.value = clamped;
    sendParameter (index, false);
    // Marks the preset as changed only when the value differs from the one last marked, so setting
    // the same value repeatedly marks it once.
    if (state.value != state.lastMarked)
    {
        if (EngineInterface* engineInterface = getEngine())
            engineInterface->markPresetChanged();
        state.lastMarked = state.value;
    }
    return clamped;
}

} // namespace Runtime
