// The controls on their own: the common button, the randomize glyph's spin and its hand-over
// from other threads, the movement watcher.

#include "editor/support/EditorFixture.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

TEST (CommonButton, AClickIsDeliveredAtEveryReleaseEvenOffTheButton)
{
    CommonButton button ("text");
    button.setBounds (0, 0, 40, 20);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    dragThrough (button, { { 5, 5 }, { 200, 200 } });
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (button.isDown());

    button.setName ("other");
    EXPECT_EQ (button.getName(), juce::String());
}

// A spin turns by (amount + 0.2)^2 * (360 + n) degrees for n in 0..359 and comes to rest
// where its motion ended, modulo 360.
TEST (ButtonRandomize, APressSetsRandomAndSpinsWithinTheSpinsRange)
{
    EditorFixture e;
    auto& button = e->getRandomizeButton();
    auto& random = e.processor.parameter ("Random");
    e->getAmountRing().setValue (0.5);

    const float before = button.getAngle();
    button.mouseDown (mouseEventAt (button, { 32, 32 }, true, { 32, 32 }));
    EXPECT_EQ (random.getValue(), 1.0f);
    EXPECT_TRUE (button.isMoving());
    button.mouseUp (mouseEventAt (button, { 32, 32 }, false, { 32, 32 }));
    EXPECT_EQ (random.getValue(), 0.0f);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return !button.isMoving(); }, 20000));

    // The turn, modulo 360, lies within the spin's range in one direction or the other.
    const double minimum = 0.49 * 360.0, maximum = 0.49 * 719.0;
    const double turned = std::fmod (static_cast<double> (button.getAngle() - before) + 720.0, 360.0);
    bool reachable = false;
    for (double spin = minimum; spin <= maximum; spin += 0.49)
        for (double direction : { 1.0, -1.0 })
            reachable = reachable || std::abs (std::fmod (direction * spin + 720.0, 360.0) - turned) < 0.6;
    EXPECT_TRUE (reachable) << turned;
    EXPECT_EQ (button.getCurrentFrame(), 0);
}

// Random set to 1 by host automation on another thread spins the glyph on the message
// thread; 0.5 does nothing.
TEST (ButtonRandomizeThreads, AutomationFromAnotherThreadIsHandedOver)
{
    EditorFixture e;
    auto& button = e->getRandomizeButton();
    auto& random = e.processor.parameter ("Random");

    // A wait for nothing to happen: a slow machine can only let it pass, never fail it.
    std::thread ([&] { random.setValueNotifyingHost (0.5f); }).join();
    pumpMessages (60);
    EXPECT_FALSE (button.isMoving());

    std::thread ([&] { random.setValueNotifyingHost (1.0f); }).join();
    EXPECT_FALSE (button.isMoving());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return button.isMoving(); }, 10000));
    random.setValueNotifyingHost (0.0f);
}

TEST (ComponentMovementWatcher, ReportsMovesAfterItsFirstTick)
{
    juce::Component component;
    component.setBounds (10, 10, 50, 50);
    std::vector<juce::Point<int>> moves;
    util::ComponentMovementWatcher watcher (&component, [&] (juce::Point<int> m) { moves.push_back (m); });

    component.setTopLeftPosition (20, 20);
    watcher.timerCallback();
    EXPECT_TRUE (moves.empty());

    component.setTopLeftPosition (50, 0);
    watcher.timerCallback();
    component.setSize (80, 80);
    watcher.timerCallback();
    component.setTopLeftPosition (52, 3);
    component.setTopLeftPosition (55, 5);
    watcher.timerCallback();
    EXPECT_EQ (moves, (std::vector<juce::Point<int>>{ { 30, -20 }, { 5, 5 } }));
}

// Host and note-on traffic while editors come and go: 200 editors (40 under the sanitizers:
// support/Sanitizers.h) opened and closed on the message thread while an audio thread plays
// note-ons into the processor, whose note-on listener is each editor in turn.
TEST (EditorThreads, OpenAndCloseWhileNotesPlay)
{
    TestProcessor processor;
    processor.parameter ("Instability").setValueNotifyingHost (0.6f);
    // A model whose scene is small, so that most of the time goes to opening and closing.
    processor->setModelIndex (5);
    std::atomic<bool> stop{ false };
    std::atomic<int> notes{ 0 };

    std::thread audio (
        [&]
        {
            for (int b = 0; !stop.load(); ++b)
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, static_cast<juce::uint8> (100)), 0);
                juce::AudioBuffer<float> buffer (2, 64);
                buffer.clear();
                processor->processBlock (buffer, midi);
                notes.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

    for (int i = 0; i < editorOpenCloseCycles; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (i % 20 == 0 ? 60 : 4);
        processor->editorBeingDeleted (editor.get());
    }

    stop = true;
    audio.join();
    EXPECT_GT (notes.load(), 200);
    EXPECT_EQ (processor->getActiveEditor(), nullptr);
}
