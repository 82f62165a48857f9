#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace util
{
// Polls a component's screen position every 10 ms and reports each change as a movement
// (new position minus the last one). The first tick only records the position. Windows that
// live on the desktop of their own (the model list, modal windows) use it to follow the
// editor when the host moves the plug-in window.
class ComponentMovementWatcher : public juce::Timer
{
public:
    ComponentMovementWatcher (juce::Component* componentToWatch, std::function<void (juce::Point<int>)> moved);
    ~ComponentMovementWatcher() override;

    void timerCallback() override;

    // The watched component's origin on screen.
    static juce::Point<int> screenPositionOf (const juce::Component& component);

    std::function<void (juce::Point<int>)> onMoved;

private:
    juce::Component* component;
    juce::Point<int> lastPosition;
    bool initialised = false;
};
} // namespace util
