#include "editor/ComponentMovementWatcher.h"

#include <optional>

#if JUCE_LINUX || JUCE_BSD
    // After JUCE's headers: Xlib defines macros (None, Bool, Status) that would clash with them.
    #include <X11/Xlib.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD
// A connection of the watchers' own to the X server, open while any watcher lives: it is
// closed with the last one, not at the process's exit, when the server may already be gone
// (and Xlib would end the process). Message thread only.
struct ServerConnection
{
    ::Display* display = nullptr;
    int users = 0;
};

ServerConnection& serverConnection()
{
    static ServerConnection connection;
    return connection;
}

void acquireServerConnection()
{
    auto& connection = serverConnection();
    if (connection.users++ == 0)
        connection.display = XOpenDisplay (nullptr);
}

void releaseServerConnection()
{
    auto& connection = serverConnection();
    if (--connection.users == 0 && connection.display != nullptr)
    {
        XCloseDisplay (connection.display);
        connection.display = nullptr;
    }
}

// Where the X server has the window's origin now, in physical pixels. A window embedded in a
// host's window (a plug-in's) learns from JUCE where it lies on the screen only when an event
// reaches it (the pointer entering it, a button), so a move of the host's window would go
// unseen until then; the server always knows. Nothing when there is no server to ask.
std::optional<juce::Point<int>> serverPositionOf (const juce::ComponentPeer& peer)
{
    auto* display = serverConnection().display;
    if (display == nullptr || peer.getNativeHandle() == nullptr)
        return {};

    int x = 0, y = 0;
    ::Window child = 0;
    const auto window = static_cast<::Window> (reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle()));
    if (!XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        return {};
    return juce::Point<int> (x, y);
}
#else
void acquireServerConnection() {}
void releaseServerConnection() {}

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
    acquireServerConnection();
    startTimer (10);
}

ComponentMovementWatcher::~ComponentMovementWatcher()
{
    stopTimer();
    releaseServerConnection();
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
