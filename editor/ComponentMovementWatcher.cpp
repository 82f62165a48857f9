#include "editor/ComponentMovementWatcher.h"

namespace util
{
ComponentMovementWatcher::ComponentMovementWatcher (juce::Component* componentToWatch,
                                                    std::function<void (juce::Point<int>)> moved)
    : onMoved (std::move (moved))
    , component (componentToWatch)
{
    startTimer (10);
}

ComponentMovementWatcher::~ComponentMovementWatcher()
{
    stopTimer();
}

juce::Point<int> ComponentMovementWatcher::screenPositionOf (const juce::Component& watched)
{
    juce::Point<float> p;

    for (auto* c = &watched; c != nullptr; c = c->getParentComponent())
    {
        if (c->isOnDesktop())
        {
            if (auto* peer = c->getPeer())
                p = peer->localToGlobal (p);
            else
                p += c->getPosition().toFloat();
        }
        else
        {
            p += c->getPosition().toFloat();
        }

        if (c->isTransformed())
            p = p.transformedBy (c->getTransform());
    }

    return p.roundToInt();
}

void ComponentMovementWatcher::timerCallback()
{
    if (component == nullptr)
        return;

    const auto position = screenPositionOf (*component);

    if (!initialised)
    {
        lastPosition = position;
        initialised = true;
        return;
    }

    if (position != lastPosition)
    {
        const auto movement = position - lastPosition;
        lastPosition = position;

        if (onMoved != nullptr)
            onMoved (movement);
    }
}
} // namespace util
