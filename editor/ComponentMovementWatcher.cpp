#include "editor/ComponentMovementWatcher.h"

#include <optional>

#if JUCE_LINUX || JUCE_BSD
    // After JUCE's headers: Xlib defines macros (None, Bool, Status) that would clash with them.
    #include <X11/Xlib.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD
// Where the X server has the window's origin now, in physical pixels. A window embedded in a
// host's window (a plug-in's) learns from JUCE where it lies on the screen only when an event
// reaches it (the pointer entering it, a button), so a move of the host's window would go
// unseen until then; the server always knows. Asked over a connection of our own, on the
// message thread only; nothing when there is no server to ask.
std::optional<juce::Point<int>> serverPositionOf (const juce::ComponentPeer& peer)
{
    struct Connection
    {
        Connection()
            : display (XOpenDisplay (nullptr))
        {
        }
        ~Connection()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }
        ::Display* display;
    };
    static Connection connection;

    if (connection.display == nullptr || peer.getNativeHandle() == nullptr)
        return {};

    int x = 0, y = 0;
    ::Window child = 0;
    const auto window = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle()));
    if (!XTranslateCoordinates (connection.display, window, DefaultRootWindow (connection.display), 0, 0, &x, &y,
                                &child))
        return {};
    return juce::Point<int> (x, y);
}
#else
std::optional<juce::Point<int>> serverPositionOf (const juce::ComponentPeer&)
{
    return {};
}
#endif
} // namespace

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
            {
                if (const auto origin = serverPositionOf (*peer))
                    p += origin->toFloat() / static_cast<float> (peer->getPlatformScaleFactor());
                else
                    p = peer->localToGlobal (p);
            }
            else
            {
                p += c->getPosition().toFloat();
            }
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
