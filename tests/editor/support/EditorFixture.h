#pragma once

// An editor on a processor with the test patch, on the virtual display, and JUCE mouse
// events delivered to its real components.

#include "editor/PluginEditor.h"
#include "processor/support/ProcessorFixture.h"

#include <memory>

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
        pumpMessages (50);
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
