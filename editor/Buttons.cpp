/*
 * Paints the editor's buttons and moves the randomize glyph. Parameter changes and note-ons reach
 * the glyph as spins and shakes; requests from other threads are only stored in an atomic and
 * handed over, and the message thread collects them. Both kinds set start, target and step, then
 * start the animator, whose frames move the angle until it reaches the target. A new movement
 * stops the running one and goes on from the current angle. The other buttons have no motion and
 * draw from their pressed state, toggle state or text.
 */
#include "editor/Buttons.h"

#include <BinaryData.h>

#include <cmath>

void Animator::start()
{
    running = true;

    if (fps > 0)
        startTimer (1000 / fps);
    else
        stopTimer();
}

void Animator::stop()
{
    running = false;
    stopTimer();
}

void Animator::timerCallback()
{
    if (onFrame != nullptr)
        onFrame();
}

//==============================================================================
ButtonRandomize::ButtonRandomize (juce::RangedAudioParameter& randomParameter, Listener& owner)
    : CommonButton ({})
    , listener (&owner)
    , parameter (&randomParameter)
{
    blurFrames[0] = juce::ImageCache::getFromMemory (BinaryData::veltr_blur_0_png, BinaryData::veltr_blur_0_pngSize);
    blurFrames[1] = juce::ImageCache::getFromMemory (BinaryData::veltr_blur_1_png, BinaryData::veltr_blur_1_pngSize);
    blurFrames[2] = juce::ImageCache::getFromMemory (BinaryData::veltr_blur_2_png, BinaryData::veltr_blur_2_pngSize);
    blurFrames[3] = juce::ImageCache::getFromMemory (BinaryData::veltr_blur_3_png, BinaryData::veltr_blur_3_pngSize);
    animator.onFrame = [this] { animate(); };
    parameter->addListener (this);
}

ButtonRandomize::~ButtonRandomize()
{
    // The parameter was given a pointer to this button and may outlive it, so the pointer has to
    // be withdrawn here.
    parameter->removeListener (this);
}

void ButtonRandomize::buttonPressed()
{
    parameter->setValueNotifyingHost (1.0f);
}

void ButtonRandomize::buttonReleased()
{
    parameter->setValueNotifyingHost (0.0f);
}

void ButtonRandomize::parameterValueChanged (int, float newValue)
{
    if (newValue != 1.0f)
        return;

    if (HandOver::isMessageThread())
    {
        spin();
        return;
    }

    // The flag is set before the request, so the collection that answers it finds the flag.
    // Several requests before one collection become a single spin.
    spinRequested.store (true, std::memory_order_release);
    handOver.request();
}

void ButtonRandomize::shake (float d)
{
    // The limit to 0 to 1 keeps a request distinct from -1, which means none. A newer shake
    // overwrites one that has not been taken yet.
    shakeRequested.store (juce::jlimit (0.0f, 1.0f, d), std::memory_order_release);
    handOver.request();
}

// Message thread. A spin and a shake requested within one poll run in that order.
void ButtonRandomize::takeHandOvers()
{
    if (spinRequested.exchange (false, std::memory_order_acquire))
        spin();

    const float d = shakeRequested.exchange (-1.0f, std::memory_order_acquire);
    if (d >= 0.0f)
        shakeNow (d);
}

void ButtonRandomize::spin()
{
    animator.stop();
    const float amount = listener->getRandomizeAmount();
    const int n = random.nextInt (360);
    const float direction = random.nextBool() ? -1.0f : 1.0f;
    // Between 360 and 719 degrees, scaled by the square of amount + 0.2: an amount of 0.5 with n
    // at 0 gives 0.49 * 360 = 176.4 degrees, and so a step of 35.28.
    const float spinDegrees = (amount + 0.2f) * (amount + 0.2f) * (360.0f + static_cast<float> (n));

    step = direction * spinDegrees / 5.0f;
    start = angle;
    target = angle + direction * spinDegrees;
    rest = std::fmod (target, 360.0f);
    animator.start();
    listener->randomizeStarted();
}

void ButtonRandomize::shakeNow (float d)
{
    animator.stop();

    if (d < 0.1f)
    {
        currentImage = 0;
        // A faint shake adopts the current angle as the resting place, so the pull back towards
        // rest in g below is zero.
        rest = angle;
    }

    const int n = random.nextInt (100);
    start = angle;
    // A random offset plus the way back to rest, so the target is rest plus the offset and
    // successive shakes do not add up. With d 0.5, n 80, rest 30 and angle 40, g is 15 - 10 = 5
    // and the target 45.
    const float g = static_cast<float> (n - 50) * d + rest - angle;
    step = g / 5.0f;
    target = angle + g;

    if (std::abs (g) > 1.0f)
        animator.start();
}

void ButtonRandomize::animate()
{
    const float p = std::abs (angle - start) / juce::jmax (std::abs (target - start), 1.0f);
    // Speeds up over the first half of the way and slows down over the second. The floor of 0.05
    // in speed keeps the glyph moving near the target, where f falls to 0; without it p might
    // never reach 1.
    const float f = p < 0.5f ? p + 0.1f : 1.0f - p;
    const float speed = juce::jlimit (0.05f, 0.9f, f);
    angle += step * speed;

    const float b = std::abs (step) * speed / 25.0f;
    currentImage = b > 1.25f ? 3 : b > 0.75f ? 2 : b > 0.1f ? 1 : 0;

    if (p >= 1.0f)
    {
        currentImage = 0;
        // The last step may overshoot, so the angle is set to the exact target, reduced to less
        // than one turn in either direction.
        angle = std::fmod (target, 360.0f);
        animator.stop();
    }

    repaint();
}

void ButtonRandomize::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    g.setColour (juce::Colour (0xff000000));
    g.drawEllipse (1.0f, 1.0f, static_cast<float> (juce::jmax (w - 2, 0)), static_cast<float> (juce::jmax (h - 2, 0)),
                   2.0f);

    const auto& image = blurFrames[static_cast<size_t> (currentImage)];
    if (image.isValid())
        g.drawImageTransformed (image, juce::AffineTransform::rotation (juce::degreesToRadians (angle),
                                                                        static_cast<float> (w) / 2.0f,
                                                                        static_cast<float> (h) / 2.0f));
}

//==============================================================================
ButtonLed::ButtonLed()
    : CommonButton ({})
{
    pressedImage = juce::ImageCache::getFromMemory (BinaryData::btn_led_down_png, BinaryData::btn_led_down_pngSize);
}

void ButtonLed::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (down && pressedImage.isValid())
        g.drawImage (pressedImage, getLocalBounds().toFloat());

    if (toggleState)
    {
        g.setColour (colours::shadowColour);
        g.fillEllipse (static_cast<float> ((w - 6) / 2), static_cast<float> ((h - 6) / 2), 6.0f, 6.0f);
        g.setColour (juce::Colour (0xffffffff));
        g.fillEllipse (static_cast<float> ((w - 4) / 2), static_cast<float> ((h - 4) / 2), 4.0f, 4.0f);
    }
}

ButtonUndoRedo::ButtonUndoRedo (bool redo)
    : CommonButton ({})
{
    pressedImage =
        redo ? juce::ImageCache::getFromMemory (BinaryData::btn_redo_down_png, BinaryData::btn_redo_down_pngSize)
             : juce::ImageCache::getFromMemory (BinaryData::btn_undo_down_png, BinaryData::btn_undo_down_pngSize);
}

void ButtonUndoRedo::paint (juce::Graphics& g)
{
    if (down && pressedImage.isValid())
        g.drawImage (pressedImage, getLocalBounds().toFloat());
}

ButtonBrowse::ButtonBrowse (const juce::String& buttonText)
    : CommonButton (buttonText)
{
}

void ButtonBrowse::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff000000));
    g.drawText (getShownText (g.getCurrentFont()), getLocalBounds(),
                juce::Justification::horizontallyCentred | juce::Justification::top, true);
}

juce::String ButtonBrowse::getShownText (const juce::Font& font) const
{
    const auto width = static_cast<float> (getWidth());
    if (keptEnding.isEmpty() || !text.endsWith (keptEnding) || font.getStringWidthFloat (text) <= width)
        return text;

    const juce::String ellipsis ("...");
    auto head = text.dropLastCharacters (keptEnding.length());
    // Shortens the head one character at a time until the whole fits. If it is still too wide with
    // an empty head, the ellipsis and the ending are returned all the same.
    while (head.isNotEmpty() && font.getStringWidthFloat (head + ellipsis + keptEnding) > width)
        head = head.dropLastCharacters (1);
    return head + ellipsis + keptEnding;
}
