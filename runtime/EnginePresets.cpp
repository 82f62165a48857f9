// Presets of the engine: direct loads and reads, preset events and the touched notice.

#include "runtime/Engine.h"

namespace Runtime
{

void EngineCore::sendPresetNotice (TimeMs time, int32_t kind)
{
    pushToInterfaces (EventVariant (PresetEvent (time, kind, nullptr, nullptr)));
}

void EngineCore::loadPreset (TimeMs time, PatcherStateInterface& preset)
{
    // A load may nest inside another (a preset event during start-up): it gives back the
    // outer value of stateLoading instead of clearing it, also when the patcher throws.
    struct Restore
    {
        bool& flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{ stateLoading, stateLoading };

    stateLoading = true;
    sendPresetNotice (time, PresetEvent::presetAboutToBeSet);
    patcher->setPreset (time, preset);
    sendPresetNotice (time, PresetEvent::presetWasSet);
}

bool EngineCore::setPreset (std::unique_ptr<PatcherState> preset)
{
    if (preset == nullptr)
        return false;
    loadPreset (currentTime, *preset);
    return true;
}

std::shared_ptr<PatcherState> EngineCore::getPreset()
{
    auto preset = std::make_shared<PatcherState>();
    patcher->getPreset (*preset);
    return preset;
}

void EngineCore::processPresetEvent (const PresetEvent& event)
{
    switch (event.kind)
    {
        case PresetEvent::setPreset:
        {
            // Held for the call; a request without a preset has nothing to load.
            const std::shared_ptr<PatcherState> preset = event.preset;
            if (preset != nullptr)
                loadPreset (event.time, *preset);
            break;
        }
        case PresetEvent::getPreset:
        {
            // Nobody to hand the preset to: the request is dropped.
            if (!event.callback)
                break;
            auto preset = std::make_shared<PatcherState>();
            patcher->getPreset (*preset);
            event.callback (std::move (preset));
            break;
        }
        default:
            break;
    }
}

void EngineCore::markPresetChanged()
{
    if (!stateLoading)
        sendPresetNotice (currentTime, PresetEvent::presetTouched);
}

bool Engine::setPreset (std::unique_ptr<PatcherState> preset)
{
    if (!enterProcess())
        return false;
    const ProcessClaim claim (*this);
    return EngineCore::setPreset (std::move (preset));
}

std::shared_ptr<PatcherState> Engine::getPreset()
{
    if (!enterProcess())
        return std::make_shared<PatcherState>();
    const ProcessClaim claim (*this);
    return EngineCore::getPreset();
}

} // namespace Runtime
