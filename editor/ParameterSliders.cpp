/*
 * Draws the knobs and quarter rings and keeps the value arc of each in step. A control and its arc
 * are separate components, so the arc holds its own copy of the proportion, which the control
 * refreshes. For controls bound to a parameter, a change on any thread goes through
 * ParameterFollower to a hand-over that ends in parameterValueUpdated on the message thread, which
 * reads the slider and repaints the arc. Slider1 has no parameter and takes its proportion from
 * showValue instead. Presses and wheel turns reach the undo recorder before the slider base class
 * acts on them.
 */
#include "editor/ParameterSliders.h"

#include "processor/PluginProcessor.h"

#include <BinaryData.h>

namespace
{
juce::Image embeddedImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// The dial of a quarter ring: proportion v, ring on the left or the right of its box.
void paintQuarterDial (juce::Graphics& g, const juce::Image& dial, float v, bool leftSide, int w, int h)
{
    const float a = leftSide ? v : 1.0f - v;
    // In a square box the picture starts in the top left corner, at -45 degrees, so a turn of r
    // puts it at r - 45. On the left v runs from -135 to -45, on the right from 135 to 45. At v =
    // 0.5, r is -45 on the left (mark at -90) and 135 on the right (mark at 90), the same angles
    // at which RotaryFiller::paint ends its arcs.
    const float r = leftSide ? a * 90.0f - 90.0f : a * 90.0f + 90.0f;
    const auto centre = juce::Point<float> (static_cast<float> (w) / 2.0f, static_cast<float> (h) / 2.0f);

    juce::Graphics::ScopedSaveState state (g);
    // This turn carries the picture around the box; the opposite turn about its own centre below
    // keeps it upright.
    g.addTransform (juce::AffineTransform::rotation (juce::degreesToRadians (r), centre.x, centre.y));

    if (dial.isValid())
    {
        const float c = static_cast<float> (dial.getWidth());
        g.drawImageTransformed (
            dial,
            juce::AffineTransform::rotation (juce::degreesToRadians (-r), c / 2.0f, c / 2.0f).translated (5.0f, 5.0f));
    }
}

bool quarterRingHit (bool leftSide, int x, int y, int w, int h)
{
    // In a 136-pixel box the left strip is x 0 to 31 and the right one x 104 to 135, both for y 16
    // to 119. Refusing the rest lets two rings share one square and leaves the middle to the
    // control inside.
    const int s = juce::jmin (w, 32);
    const bool across = leftSide ? (x >= 0 && x < s) : (x >= w - s && x < w);
    return across && y >= 16 && y < h - 16;
}
} // namespace

//==============================================================================
RotaryFiller::RotaryFiller (bool leftSide)
    : side (leftSide)
{
    setInterceptsMouseClicks (false, false);
}

// Taking 10 pixels off the size leaves 5 at each edge, enough for the shadow, which reaches 2 past
// the radius. The white line must come second: it covers the middle of the shadow and leaves 1
// pixel on each side.
void RotaryFiller::strokeArc (juce::Graphics& g, float fromDegrees, float toDegrees) const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    juce::Path arc;
    arc.addCentredArc (w / 2.0f, h / 2.0f, (w - 10.0f) / 2.0f, (h - 10.0f) / 2.0f, 0.0f,
                       juce::degreesToRadians (fromDegrees), juce::degreesToRadians (toDegrees), true);

    g.setColour (colours::shadowColour);
    g.strokePath (arc, juce::PathStrokeType (4.0f));
    g.setColour (juce::Colour (0xffffffff));
    g.strokePath (arc, juce::PathStrokeType (2.0f));
}

void RotaryFiller::paint (juce::Graphics& g)
{
    // Both arcs grow from their lower end: at 0.5 the left one spans -135 to -90 and the right one
    // 90 to 135.
    if (side)
        strokeArc (g, -135.0f, proportion * 90.0f - 135.0f);
    else
        strokeArc (g, (1.0f - proportion) * 90.0f + 45.0f, 135.0f);
}

RotaryFiller2::RotaryFiller2()
    : RotaryFiller (true)
{
}

void RotaryFiller2::paint (juce::Graphics& g)
{
    strokeArc (g, -135.0f, proportion * 270.0f - 135.0f);
}

//==============================================================================
ParameterSlider::ParameterSlider (AudioPluginAudioProcessor& owner, const juce::String& parameterId)
    : paramId (parameterId)
    , processor (&owner)
{
    // With an unknown id the range stays 0 to 1 and no recorder is made, so the mouse methods test
    // gestureUndo before they use it.
    if (auto* parameter = owner.apvts.getParameter (parameterId))
    {
        range = parameter->getNormalisableRange();
        gestureUndo = SliderGestureUndo::forParameter (*this, owner.getUndoManager(), *parameter);
    }

    sliderAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (owner.apvts, parameterId, *this);
    follower = std::make_unique<ParameterFollower> (owner.apvts, parameterId, update);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 1, 1);
}

ParameterSlider::~ParameterSlider()
{
    // The follower goes first, so no parameter change can request a hand-over while the rest is
    // taken down.
    follower.reset();
    gestureUndo.reset();
    sliderAttachment.reset();
}

ParameterFollower::ParameterFollower (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                                      HandOver& handOver)
    : state (tree)
    , paramId (parameterId)
    , target (handOver)
{
    state.addParameterListener (paramId, this);
}

ParameterFollower::~ParameterFollower()
{
    state.removeParameterListener (paramId, this);
}

void ParameterFollower::parameterChanged (const juce::String& parameterID, float)
{
    // The new value is dropped: the hand-over carries no data, and parameterValueUpdated reads the
    // slider.
    if (parameterID == paramId)
        target.request();
}

void ParameterSlider::parentHierarchyChanged()
{
    toFront (false);
}

void ParameterSlider::mouseDown (const juce::MouseEvent& event)
{
    // The recorder must hear of the press first, because the base class can already move the value
    // on a press.
    if (gestureUndo != nullptr)
        gestureUndo->pressStarted (event);
    juce::Slider::mouseDown (event);
}

void ParameterSlider::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (gestureUndo != nullptr)
        gestureUndo->wheelTurned (event);
    juce::Slider::mouseWheelMove (event, wheel);
}

float ParameterSlider::normalisedValue() const
{
    // The parameter's own range is used, so a skewed parameter gives the host's normalised value
    // and not a linear one. The clamp keeps the result within 0 to 1.
    return range.convertTo0to1 (juce::jlimit (range.start, range.end, static_cast<float> (getValue())));
}

//==============================================================================
Rotary1::Rotary1 (AudioPluginAudioProcessor& owner, const juce::String& parameterId)
    : ParameterSlider (owner, parameterId)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    dialImage = embeddedImage (BinaryData::rotary_dial_png, BinaryData::rotary_dial_pngSize);
    // parameterValueUpdated runs only after a change, so the arc takes its first value here.
    filler.proportion = normalisedValue();
    filler.repaint();
    setBufferedToImage (true);
}

void Rotary1::paint (juce::Graphics& g)
{
    // The mark starts at the top centre: 0 turns it to -135 degrees, 0.5 leaves it at 12 o'clock
    // and 1 turns it to 135.
    const float a = normalisedValue() * 270.0f - 135.0f;
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());

    g.addTransform (juce::AffineTransform::rotation (juce::degreesToRadians (a), w / 2.0f, h / 2.0f));

    if (dialImage.isValid())
        g.drawImageTransformed (dialImage, juce::AffineTransform::rotation (juce::degreesToRadians (-a), 4.0f, 4.0f)
                                               .translated (w / 2.0f - 4.0f, 16.0f));
}

void Rotary1::parameterValueUpdated()
{
    filler.proportion = normalisedValue();
    filler.repaint();
}

//==============================================================================
SliderParameter1::SliderParameter1 (AudioPluginAudioProcessor& owner, const juce::String& parameterId, bool leftSide)
    : ParameterSlider (owner, parameterId)
    , side (leftSide)
    , filler (leftSide)
{
    setSliderStyle (juce::Slider::LinearVertical);
    dialImage = embeddedImage (BinaryData::slider_dial_png, BinaryData::slider_dial_pngSize);
    filler.proportion = normalisedValue();
    filler.repaint();
}

void SliderParameter1::paint (juce::Graphics& g)
{
    paintQuarterDial (g, dialImage, normalisedValue(), side, getWidth(), getHeight());
}

bool SliderParameter1::hitTest (int x, int y)
{
    return quarterRingHit (side, x, y, getWidth(), getHeight());
}

void SliderParameter1::parameterValueUpdated()
{
    filler.proportion = normalisedValue();
    filler.repaint();
}

//==============================================================================
Slider1::Slider1 (bool leftSide)
    : side (leftSide)
    , filler (leftSide)
{
    setSliderStyle (juce::Slider::LinearVertical);
    dialImage = embeddedImage (BinaryData::slider_dial_png, BinaryData::slider_dial_pngSize);
    showValue();
    getValueObject().addListener (&follower);
}

Slider1::~Slider1()
{
    // The value object belongs to the base class and outlives the follower member, so the follower
    // must unregister here.
    getValueObject().removeListener (&follower);
}

void Slider1::paint (juce::Graphics& g)
{
    paintQuarterDial (g, dialImage, filler.proportion, side, getWidth(), getHeight());
}

bool Slider1::hitTest (int x, int y)
{
    return quarterRingHit (side, x, y, getWidth(), getHeight());
}

void Slider1::valueChanged()
{
    showValue();
}

void Slider1::showValue()
{
    const auto minimum = static_cast<float> (getMinimum());
    const auto maximum = static_cast<float> (getMaximum());
    const auto value = juce::jlimit (minimum, maximum, static_cast<float> (getValue()));
    // With a range of 0.1 to 1.0, a value of 0.55 gives 0.45 / 0.9 = 0.5. An empty range gives 0
    // instead of dividing by zero. The ring's paint reads the same proportion, so mark and arc
    // agree.
    filler.proportion = maximum > minimum ? (value - minimum) / (maximum - minimum) : 0.0f;
    filler.repaint();
    repaint();
}

void Slider1::mouseDown (const juce::MouseEvent& event)
{
    if (gestureUndo != nullptr)
        gestureUndo->pressStarted (event);
    CommonSlider::mouseDown (event);
}

void Slider1::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (gestureUndo != nullptr)
        gestureUndo->wheelTurned (event);
    CommonSlider::mouseWheelMove (event, wheel);
}
