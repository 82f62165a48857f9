#pragma once

// An editor on a processor with the test patch, on the virtual display, and JUCE mouse
// events delivered to its real components.

#include "editor/PluginEditor.h"
#include "processor/support/ProcessorFixture.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> position, bool buttonDown,
                                      juce::Point<int> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (
        juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(),
        buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(), 1.0f, 0.0f,
        0.0f, 0.0f, 0.0f, &component, &component, now, downPosition.toFloat(), now, 1, position != downPosition);
}

// A press at from, drags through the points, a release at the last one.
inline void dragThrough (juce::Component& component, std::initializer_list<juce::Point<int>> points)
{
    const auto from = *points.begin();
    component.mouseDown (mouseEventAt (component, from, true, from));
    juce::Point<int> last = from;
    for (const auto& p : points)
    {
        component.mouseDrag (mouseEventAt (component, p, true, from));
        last = p;
    }
    component.mouseUp (mouseEventAt (component, last, false, from));
}

inline void clickAt (juce::Component& component, juce::Point<int> position)
{
    dragThrough (component, { position });
}

// Delivers every message already posted to the message thread (a text editor's change, a
// window deleted once its click is over), until none is left or ten seconds have passed.
inline void drainMessages()
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (juce::dispatchNextMessageOnSystemQueue (true) && juce::Time::getMillisecondCounter() < end)
    {
    }
}

// Whether the X server shows the component's window (mapped and viewable): only then does a
// click at its place reach it.
inline bool isViewable (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;
    const auto command = "xwininfo -id " + std::to_string (reinterpret_cast<std::uintptr_t> (peer->getNativeHandle())) +
                         " | grep -q IsViewable";
    return std::system (command.c_str()) == 0;
}

struct EditorFixture
{
    EditorFixture() { open(); }

    ~EditorFixture() { close(); }

    void open()
    {
        editor.reset (dynamic_cast<AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        editor->setTopLeftPosition (60, 60);
        editor->addToDesktop (0);
        editor->setVisible (true);
        EXPECT_TRUE (pumpMessagesUntil ([this] { return isViewable (*editor); }, 20000))
            << "the editor's window was not shown within 20 seconds";
    }

    // As a host does: the processor is told before its editor goes.
    void close()
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    AudioPluginAudioProcessorEditor& operator*() { return *editor; }
    AudioPluginAudioProcessorEditor* operator->() { return editor.get(); }

    TestProcessor processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};
