#include "editor/CommonLooks.h"

CommonButton::CommonButton (const juce::String& buttonText)
    : text (buttonText)
{
}

void CommonButton::setName (const juce::String& newText)
{
    text = newText;
    repaint();
}

void CommonButton::paint (juce::Graphics& g)
{
    if (down || toggleState)
        g.fillAll (colours::pressedColour);
    else if (over)
        g.fillAll (colours::hoverColour);

    g.setColour (outline);
    g.drawRect (getLocalBounds(), 1);

    g.setColour (colours::textColour);
    g.drawText (text, 8, 8, juce::jmax (getWidth() - 16, 0), juce::jmax (getHeight() - 16, 0),
                juce::Justification (justification), true);
}

void CommonButton::mouseEnter (const juce::MouseEvent&)
{
    over = true;
    repaint();
}

void CommonButton::mouseExit (const juce::MouseEvent&)
{
    over = false;
    repaint();
}

void CommonButton::mouseDown (const juce::MouseEvent&)
{
    down = true;
    buttonPressed();
    repaint();
}

void CommonButton::mouseUp (const juce::MouseEvent&)
{
    down = false;
    buttonReleased();
    repaint();

    if (onClick != nullptr)
        onClick();
}

CommonButtonTransparent::CommonButtonTransparent()
    : CommonButton ("null")
{
}

//==============================================================================
CommonLabelLook::~CommonLabelLook()
{
    if (owner != nullptr && &owner->getLookAndFeel() == this)
        owner->setLookAndFeel (nullptr);
}

void CommonLabelLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (label.isBeingEdited())
        return;

    g.setColour (colour);
    auto f = font.withHeight (height);
    if (bold)
        f = f.boldened();
    g.setFont (f);
    g.drawText (label.getText(), label.getLocalBounds(), juce::Justification (justification), true);
}

CommonLabel::CommonLabel()
{
    look.owner = this;
    setLookAndFeel (&look);
    setup (juce::Font(), 19.0f, juce::Colour (0xff000000), true, false, juce::Justification::centred, "null");
}

CommonLabel::~CommonLabel()
{
    setLookAndFeel (nullptr);
}

void CommonLabel::setup (const juce::Font& baseFont, float height, juce::Colour colour, bool bold,
                         bool editOnSingleClick, int textJustification, const juce::String& text)
{
    look.colour = colour;
    look.font = baseFont;
    look.height = height;
    look.bold = bold;
    look.justification = textJustification;
    setEditable (editOnSingleClick, false, false);

    if (text.isNotEmpty())
        setText (text, juce::dontSendNotification);
}

void CommonLabel::mouseUp (const juce::MouseEvent& event)
{
    // JUCE's label takes a press held longer than 300 ms for a drag and then opens no editor,
    // so a slow click on a name field would leave nowhere to type: only a pointer that moved
    // counts as a drag here.
    if (isEditableOnSingleClick() && isEnabled() && !isBeingEdited() && contains (event.getPosition()) &&
        event.getDistanceFromDragStart() < 4 && !event.mods.isPopupMenu())
    {
        showEditor();
        return;
    }
    juce::Label::mouseUp (event);
}

void CommonLabel::editorShown (juce::TextEditor* inlineEditor)
{
    // The editor asked for the keyboard focus as it opened, which it gets only while its
    // desktop window holds the X input focus. A temporary window is not managed by the window
    // manager, which gives it no focus, and the host's window may still hold it: take it for
    // our window, then give it to the editor.
    if (auto* peer = getPeer(); peer != nullptr && !peer->isFocused())
        peer->grabFocus();
    if (!inlineEditor->hasKeyboardFocus (false))
        inlineEditor->grabKeyboardFocus();

    inlineEditor->setFont (look.font);
    inlineEditor->setJustification (juce::Justification::centred);
    inlineEditor->setSelectAllWhenFocused (true);
    inlineEditor->setColour (juce::TextEditor::shadowColourId, colours::shadowColour);
    inlineEditor->setColour (juce::TextEditor::focusedOutlineColourId, colours::shadowColour);
    inlineEditor->setColour (juce::TextEditor::highlightedTextColourId, look.colour);
    inlineEditor->setColour (juce::TextEditor::highlightColourId,
                             look.colour.withAlpha (static_cast<juce::uint8> (0x80)));
    inlineEditor->onTextChange = [this, inlineEditor]
    {
        if (onTextEdited != nullptr)
            onTextEdited (inlineEditor->getText());
    };
    inlineEditor->addKeyListener (&editorKeys);
}

bool CommonLabel::EditorKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // The inline editor is deleted by hideEditor: nothing of it is touched afterwards, and the
    // framework returns at once when a key listener used the key.
    if (key == juce::KeyPress::returnKey && label.onReturnKey != nullptr)
    {
        label.hideEditor (false);
        auto call = label.onReturnKey;
        call();
        return true;
    }
    if (key == juce::KeyPress::escapeKey && label.onEscapeKey != nullptr)
    {
        label.hideEditor (true);
        auto call = label.onEscapeKey;
        call();
        return true;
    }
    return false;
}

//==============================================================================
CommonSlider::CommonSlider()
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 1, 1);
}

void CommonSlider::parentHierarchyChanged()
{
    toFront (false);
}
