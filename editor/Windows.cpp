/*
 * Lays out, paints and wires up the editor's modal windows, along with the click-catching overlay
 * and the holder that delays their deletion. Adding a window to a parent triggers everything else:
 * parentHierarchyChanged sizes and centres it, moves it onto the desktop, then calls
 * placedOnDesktop. No window here closes itself or touches a preset file; clicks and keys end in a
 * call to its listener, which decides what happens next. Since that call may retire the window, a
 * handler does nothing more after it. The paint methods share the drawing helpers and use fixed
 * pixel coordinates that must agree with the child bounds set in the constructors.
 */
#include "editor/Windows.h"

#include "editor/WindowManager.h"

#include <random>

// shuffleNames decodes these bytes as UTF-8 and splits at every comma, so a name must not contain
// one. Each literal except the last ends in a comma, which keeps the names at the joins apart.
const char* const creditsNames =
    "Ada Morrow, Björn Ekwall, Céline Vautrin, Dario Pellegrini, Elif Şahin, Farid Nazari, Greta Lindqvist, "
    "Hamish Tulloch, Inès Moreau, Jonas Wybranietz, Kaito Arakawa, Lena Dvořák, Mateo Quiroga, Nadia Okafor, "
    "Oskar Brandt, Paulina Zielińska, Quentin Larue, Rosa Albrecht, Søren Holt, Tomasz Wrona, Ulla Mäkinen, "
    "Vera Kostadinova, Wendell Pike, Ximena Duarte, Yusuf Demir, Zoë Hartmann, Arvid Ståhl, Bianca Ferraz, "
    "Cormac Ó Briain, Dagny Rust, Emeric Faure, Fiona Galbraith, Gábor Kertész";

const char* const WindowSettings::websiteAddress = "https://example.com/veltro";

namespace
{
const juce::Colour black{ 0xff000000 };
constexpr float textHeight = 14.0f;

// The height is left at the default because the drawing helpers set it themselves through
// withHeight.
juce::Font windowFont()
{
    return juce::Font();
}

void setUpWindowButton (CommonButton& button, juce::Justification justification)
{
    button.justification = justification.getFlags();
    button.outline = colours::outlineColour;
}

juce::String pluginVersion()
{
#ifdef JucePlugin_VersionString
    return JucePlugin_VersionString;
#else
    return "1.1.1";
#endif
}
} // namespace

//==============================================================================
void drawWindowFrame (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const int w = bounds.getWidth();
    const int h = bounds.getHeight();
    g.setColour (colours::backgroundColour);
    g.fillRect (bounds);
    g.setColour (colours::frameColour);
    g.drawRect (bounds, 1);
    // The header takes 32 pixels, or the whole height if there is less. At h = 20 the band is 20
    // and the line below gets min(0, 1) = 0 pixels, so nothing is drawn past the bounds.
    const int band = std::min (h, 32);
    g.fillRect (bounds.getX(), bounds.getY(), w, band);
    g.setColour (colours::headerLineColour);
    g.fillRect (bounds.getX(), bounds.getY() + band, w, std::min (h - band, 1));
}

// Insets a row by 16 pixels on each side: a 256-pixel row gives text from x = 16, 224 wide. Rows
// narrower than 32 give width 0, not a negative one.
static juce::Rectangle<int> textRow (juce::Rectangle<int> row)
{
    return { row.getX() + 16, row.getY(), std::max (row.getWidth() - 32, 0), row.getHeight() };
}

// Draws a single line; text too long for the inset row is cut short with an ellipsis, so longer
// messages belong in drawWindowText.
void drawWindowTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> row, const juce::Font& font,
                      float height, juce::Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font.withHeight (height));
    g.drawText (text, textRow (row), justification, true);
}

float measureTextHeight (const juce::String& text, const juce::Font& font, float height, float width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font.withHeight (height), text, 0.0f, 0.0f, width, juce::Justification::left);
    // The -1 takes in the glyphs to the end, and false leaves out whitespace, so blank lines at
    // the start or end add nothing to the height.
    return glyphs.getBoundingBox (0, -1, false).getHeight();
}

void drawWindowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> row, const juce::Font& font,
                     float height, juce::Colour colour, juce::Justification justification)
{
    const auto r = textRow (row);
    // drawMultiLineText takes the baseline of the first line as its y. The leading newline makes
    // that line an empty one, so the visible text starts below y and y can be treated as the top
    // of the block.
    const auto block = "\n" + text + "\n";
    const auto blockHeight = measureTextHeight (block, font, height, static_cast<float> (r.getWidth()));
    g.setColour (colour);
    g.setFont (font.withHeight (height));
    // Half the spare height goes above the text: in a row 64 high, a block 28 high starts 18 down.
    // A row of height 0 gives a negative offset, which centres the text on the row's y. Only the
    // horizontal part of the justification matters here.
    g.drawMultiLineText (block, r.getX(),
                         r.getY() + static_cast<int> ((static_cast<float> (r.getHeight()) - blockHeight) * 0.5f),
                         r.getWidth(), justification, 0.0f);
}

// Uses the same 16-pixel inset as the texts; the line is one pixel thick whatever the row's
// height.
void drawSeparator (juce::Graphics& g, juce::Rectangle<int> row, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRect (row.getX() + 16, row.getY(), std::max (row.getWidth() - 32, 0), 1);
}

void drawFieldFrame (juce::Graphics& g, juce::Rectangle<int> rectangle, juce::Colour colour)
{
    g.setColour (colour);
    g.drawRect (rectangle, 1);
}

//==============================================================================
RetiredComponents::~RetiredComponents()
{
    // An update still queued must not call back into a destroyed object.
    cancelPendingUpdate();
    deleteAll();
}

// Takes ownership; null is ignored. The component is detached from desktop and parent at once, so
// it gets no more input while it waits. Several calls in one callback share a single asynchronous
// update.
void RetiredComponents::retire (std::unique_ptr<juce::Component> component)
{
    if (component == nullptr)
        return;

    component->setVisible (false);
    if (component->isOnDesktop())
        component->removeFromDesktop();
    if (auto* parent = component->getParentComponent())
        parent->removeChildComponent (component.get());

    retired.push_back (std::move (component));
    triggerAsyncUpdate();
}

void RetiredComponents::deleteAll()
{
    // A deletion may retire more; take the list first.
    while (!retired.empty())
    {
        // If deleting A retires B, B lands in the emptied member list and the next pass of the
        // loop deletes it. Without the move, B would be pushed into the vector while that vector
        // is being cleared. The explicit clear is needed because a moved-from vector has no
        // guaranteed content.
        auto batch = std::move (retired);
        retired.clear();
        batch.clear();
    }
}

//==============================================================================
Window::Window (WindowManager* creator)
    : manager (creator)
{
    setAlwaysOnTop (true);
}

void Window::parentHierarchyChanged()
{
    auto* parent = getParentComponent();
    if (parent == nullptr || placed)
        return;

    // Set before addToDesktop, because that call takes the window out of its parent and so brings
    // on this callback again. The flag also keeps a later change of parent from placing the window
    // twice.
    placed = true;
    // A 640-pixel browser over a 600-pixel editor becomes 536 wide at x = 32. The bounds are
    // relative to the parent and must be set before addToDesktop, which keeps the screen position
    // they give.
    const int w = std::min (getWindowWidth(), parent->getWidth() - 64);
    const int h = std::min (getWindowHeight(), parent->getHeight() - 64);
    setBounds ((parent->getWidth() - w) / 2, (parent->getHeight() - h) / 2, w, h);

    // Unless a subclass asks for keyboard input, its desktop window ignores key presses.
    // WindowPresetSave asks for it, since a name has to be typed there.
    int styleFlags = juce::ComponentPeer::windowIsTemporary;
    if (!wantsKeyboardInput())
        styleFlags |= juce::ComponentPeer::windowIgnoresKeyPresses;
    addToDesktop (styleFlags);
    placedOnDesktop();
}

//==============================================================================
WindowContrast::WindowContrast (Listener* contrastListener)
    : listener (contrastListener)
{
    // The overlay itself takes the clicks and its children would get none. Being always on top
    // keeps it above ordinary siblings, so the press cannot land on a control.
    setInterceptsMouseClicks (true, false);
    setAlwaysOnTop (true);
}

void WindowContrast::parentHierarchyChanged()
{
    // Covers the parent when attached; on removal the parent is null and the old bounds stay.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void WindowContrast::mouseDown (const juce::MouseEvent& event)
{
    if (listener != nullptr)
        listener->contrastClicked (event);
}

//==============================================================================
WindowPresetBrowser::WindowPresetBrowser (WindowManager* creator)
    : Window (creator)
{
}

void WindowPresetBrowser::paint (juce::Graphics& g)
{
    drawWindowFrame (g, getLocalBounds());
    // The title row follows the actual width, as this window may have been shrunk to fit the
    // editor.
    drawWindowTitle (g, "Select Preset", { 0, 0, getWidth(), 32 }, windowFont(), textHeight, black,
                     juce::Justification::centredLeft);
}

//==============================================================================
WindowPresetSave::WindowPresetSave (WindowManager* creator, Listener* saveListener)
    : Window (creator)
    , listener (saveListener)
{
    setUpWindowButton (cancelButton, juce::Justification::centred);
    setUpWindowButton (confirmButton, juce::Justification::centred);
    nameLabel.setup (juce::Font(), textHeight, black, false, true, juce::Justification::centred, "untitled preset");
    nameLabel.setColour (juce::Label::textWhenEditingColourId, black);

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (confirmButton);
    // Must match the field frame drawn in paint. The field ends at 16 + 224 = 240, as does the
    // confirm button at 144 + 96, leaving a 16-pixel margin in the 256-pixel window.
    nameLabel.setBounds (16, 76, 224, 24);
    cancelButton.setBounds (16, 124, 96, 24);
    confirmButton.setBounds (144, 124, 96, 24);

    cancelButton.onClick = [this] { cancel(); };
    confirmButton.onClick = [this] { confirm(); };
    // While the name is being edited, Return and Escape arrive through the label; otherwise
    // keyPressed handles them. Both routes end in the same confirm and cancel.
    nameLabel.onReturnKey = [this] { confirm(); };
    nameLabel.onEscapeKey = [this] { cancel(); };
    setWantsKeyboardFocus (true);
}

WindowPresetSave::~WindowPresetSave()
{
    focusTaker.stopTimer();
}

// Only reports the name, empty or not. The listener either ends the window or calls showError and
// leaves it open.
void WindowPresetSave::confirm()
{
    if (listener != nullptr)
        listener->saveConfirmed (getEnteredName());
}

void WindowPresetSave::cancel()
{
    if (listener != nullptr)
        listener->saveCancelled();
}

// Returning true consumes the key; any other key is passed on.
bool WindowPresetSave::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        confirm();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }
    return false;
}

void WindowPresetSave::placedOnDesktop()
{
    // The inline editor is opened first so that the timer finds it as its focus target. Focus is
    // left to the timer because the desktop window may not be able to take it yet.
    nameLabel.showEditor();
    focusTaker.ticks = 0;
    focusTaker.startTimer (20);
}

// Works in two stages: first the desktop window must get the focus, then the component inside it.
// The timer stops once the second stage has been tried.
void WindowPresetSave::FocusTaker::timerCallback()
{
    auto* peer = window.getPeer();
    auto* field = window.nameLabel.getCurrentTextEditor();
    // The count goes up on each tick that has a peer, so ticks 1 to 250 try and the 251st gives
    // up, after about 5 seconds at 20 ms each.
    if (peer == nullptr || ++ticks > focusTries)
    {
        stopTimer();
        return;
    }

    if (!peer->isFocused())
    {
        // The request may take effect only later, so this tick ends here and the next one checks
        // the result.
        if (window.isShowing())
            peer->grabFocus();
        return;
    }

    // If the edit has already ended there is no text editor, and the window takes the focus itself
    // so that Return and Escape still reach keyPressed.
    juce::Component& target = field != nullptr ? static_cast<juce::Component&> (*field) : window;
    if (!target.hasKeyboardFocus (false))
        target.grabKeyboardFocus();
    stopTimer();
}

juce::String WindowPresetSave::getEnteredName()
{
    // A click on Confirm does not take the keyboard focus from the inline editor, so its text
    // is not committed yet: commit it now.
    if (nameLabel.isBeingEdited())
        nameLabel.hideEditor (false);

    return nameLabel.getText();
}

// The message replaces the prompt until another is set; an empty one brings the prompt back.
void WindowPresetSave::showError (const juce::String& message)
{
    error = message;
    repaint();
}

void WindowPresetSave::paint (juce::Graphics& g)
{
    drawWindowFrame (g, getLocalBounds());
    drawWindowTitle (g, "Save Preset", { 0, 0, 256, 32 }, windowFont(), textHeight, black,
                     juce::Justification::centredLeft);
    drawWindowTitle (g, error.isEmpty() ? juce::String ("Please, enter a preset name.") : error, { 0, 40, 256, 32 },
                     windowFont(), textHeight, black, juce::Justification::centredLeft);
    drawFieldFrame (g, { 16, 76, 224, 24 }, colours::outlineColour);
    drawSeparator (g, { 0, 112, 256, 1 }, colours::outlineColour);
}

//==============================================================================
WindowPresetOverwrite::WindowPresetOverwrite (WindowManager* creator, Listener* overwriteListener)
    : Window (creator)
    , listener (overwriteListener)
{
    setUpWindowButton (cancelButton, juce::Justification::centred);
    setUpWindowButton (confirmButton, juce::Justification::centred);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (confirmButton);
    cancelButton.setBounds (16, 124, 128, 24);
    confirmButton.setBounds (176, 124, 128, 24);

    cancelButton.onClick = [this]
    {
        if (listener != nullptr)
            listener->overwriteCancelled();
    };
    // The listener gets a reference to this window's own presetPath, so the window must outlive
    // the call even if the listener closes it. Retiring it instead of deleting it ensures that.
    confirmButton.onClick = [this]
    {
        if (listener != nullptr)
            listener->overwriteConfirmed (presetPath);
    };
}

void WindowPresetOverwrite::setPresetPath (const juce::File& path)
{
    presetPath = path;
    repaint();
}

// An error takes precedence over the question, also after a new path is set. For "Warm Pad.preset"
// the question names "Warm Pad"; with no path set the quotes are empty.
juce::String WindowPresetOverwrite::getMessage() const
{
    if (error.isNotEmpty())
        return error;

    const auto name = presetPath == juce::File() ? juce::String() : presetPath.getFileNameWithoutExtension();
    return "A preset with the name \"" + name + "\" already exists, would you like to overwrite?";
}

void WindowPresetOverwrite::showError (const juce::String& message)
{
    error = message;
    repaint();
}

void WindowPresetOverwrite::paint (juce::Graphics& g)
{
    drawWindowFrame (g, getLocalBounds());
    drawWindowTitle (g, "Overwrite Preset", { 0, 0, 320, 32 }, windowFont(), textHeight, black,
                     juce::Justification::centredLeft);
    drawWindowText (g, getMessage(), { 0, 40, 320, 64 }, windowFont(), textHeight, black, juce::Justification::centred);
    drawSeparator (g, { 0, 112, 320, 1 }, colours::outlineColour);
}

//==============================================================================
WindowSettings::WindowSettings (WindowManager* creator, Listener* settingsListener)
    : Window (creator)
    , listener (settingsListener)
    , appSettings (acquireAppSettings())
{
    crosshairLabel.setup (juce::Font(), textHeight, black, false, false, juce::Justification::centredLeft,
                          "show crosshair");
    pitchbendLabel.setup (juce::Font(), textHeight, black, false, false, juce::Justification::centredLeft, "pitchbend");

    pitchbendSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    pitchbendSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 32);
    pitchbendSlider.setColour (juce::Slider::textBoxTextColourId, black);
    pitchbendSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff808080));
    pitchbendSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xffd3d3d3));
    pitchbendSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xffd3d3d3));
    // Creating the attachment below replaces this range with the parameter's own; 0 to 12 in whole
    // steps stays only when there is no listener to attach to.
    pitchbendSlider.setRange (0.0, 12.0, 1.0);
    pitchbendSlider.setTextValueSuffix (" st");
    pitchbendSlider.setNumDecimalPlacesToDisplay (0);

    // Without an attached editor the slider stays unbound. The attachment refers to the
    // processor's state, so the window must be gone before that state is.
    if (manager != nullptr && manager->getListener() != nullptr)
        pitchbendAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            manager->getListener()->getValueTreeState(), "Bend", pitchbendSlider);

    // The rows fit between the separators that paint draws at 144, 200 and 272: the crosshair row,
    // for example, spans 156 to 188. Move both together.
    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
        { &websiteButton, { 16, 76, 224, 24 } },   { &creditsButton, { 16, 108, 224, 24 } },
        { &crosshairToggle, { 32, 156, 32, 32 } }, { &crosshairLabel, { 72, 156, 144, 32 } },
        { &pitchbendLabel, { 40, 204, 176, 32 } }, { &pitchbendSlider, { 32, 236, 192, 24 } },
        { &closeButton, { 144, 284, 96, 24 } },
    };
    for (const auto& [component, bounds] : layout)
    {
        addAndMakeVisible (component);
        component->setBounds (bounds);
    }

    setUpWindowButton (websiteButton, juce::Justification::centredLeft);
    setUpWindowButton (creditsButton, juce::Justification::centredLeft);
    setUpWindowButton (crosshairToggle, juce::Justification::centred);
    setUpWindowButton (closeButton, juce::Justification::centred);

    crosshairToggle.toggleState = static_cast<bool> (appSettings->getProperty (AppSettings::showCrosshair));
    crosshairToggle.setName (crosshairToggle.toggleState ? "on" : "off");

    websiteButton.onClick = [] { juce::URL (websiteAddress).launchInDefaultBrowser(); };
    creditsButton.onClick = [this]
    {
        if (listener != nullptr)
            listener->creditsRequested();
    };
    crosshairToggle.onClick = [this] { toggleCrosshair(); };
    closeButton.onClick = [this]
    {
        if (listener != nullptr)
            listener->settingsClosed();
    };
}

WindowSettings::~WindowSettings()
{
    // The attachment is registered with the slider, so it has to go while the slider still exists;
    // resetting it here does not depend on the order of the members.
    pitchbendAttachment.reset();
}

// Keeps the button's state, its name and the stored setting in step. The setting is written at
// once, so Close has nothing to save.
void WindowSettings::toggleCrosshair()
{
    crosshairToggle.toggleState = !crosshairToggle.toggleState;
    crosshairToggle.repaint();
    crosshairToggle.setName (crosshairToggle.toggleState ? "on" : "off");
    appSettings->setShowCrosshair (crosshairToggle.toggleState);
}

void WindowSettings::paint (juce::Graphics& g)
{
    drawWindowFrame (g, getLocalBounds());
    const juce::Rectangle<int> header{ 0, 0, 256, 32 };
    drawWindowTitle (g, "Settings", header, windowFont(), textHeight, black, juce::Justification::centredLeft);
    drawWindowTitle (g, pluginVersion(), header, windowFont(), textHeight, black, juce::Justification::centredRight);
    for (const int y : { 144, 200, 272 })
        drawSeparator (g, { 0, y, 256, 1 }, colours::outlineColour);
}

//==============================================================================
WindowCredits::WindowCredits (WindowManager* creator, Listener* creditsListener)
    : Window (creator)
    , listener (creditsListener)
{
    // Shuffled once per window, so repaints keep the order while each newly opened window gets its
    // own.
    shuffleNames();
    setUpWindowButton (closeButton, juce::Justification::centred);
    addAndMakeVisible (closeButton);
    closeButton.setBounds (144, 300, 96, 24);
    closeButton.onClick = [this]
    {
        if (listener != nullptr)
            listener->creditsClosed();
    };
}

void WindowCredits::shuffleNames()
{
    juce::StringArray names;
    // The empty quote set makes quotation marks ordinary characters. Splitting "A, B" leaves " B",
    // and trim removes that space.
    names.addTokens (juce::String::fromUTF8 (creditsNames), ",", {});
    names.trim();

    std::random_device seedSource;
    std::mt19937 generator (seedSource());
    // A Fisher-Yates shuffle: with four names, i runs 3, 2, 1 and each swaps with a place from 0
    // to i. Including i lets a name stay where it is, which an even shuffle needs. Lists of one
    // name or none skip the loop.
    for (int i = names.size() - 1; i > 0; --i)
    {
        std::uniform_int_distribution<int> pick (0, i);
        names.getReference (i).swapWith (names.getReference (pick (generator)));
    }

    creditsText = names.joinIntoString (", ");
}

void WindowCredits::paint (juce::Graphics& g)
{
    drawWindowFrame (g, getLocalBounds());
    drawWindowTitle (g, "Credits", { 0, 0, 256, 32 }, windowFont(), textHeight, black,
                     juce::Justification::centredLeft);
    // The row has height 0, so the heading is centred on y = 56, while the names below are centred
    // in a 248-pixel row, around y = 180.
    drawWindowText (g, "QUILLHARBOR & ZIVEK would like to thank:", { 0, 56, 256, 0 }, windowFont(), textHeight, black,
                    juce::Justification::left);
    drawWindowText (g, creditsText, { 0, 56, 256, 248 }, windowFont(), textHeight, black, juce::Justification::left);
}
