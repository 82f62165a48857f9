#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's palette and the bases of its controls and windows.
namespace colours
{
inline const juce::Colour backgroundColour{ 0xffe4e7ee };
inline const juce::Colour textColour{ 0xff282727 };
inline const juce::Colour frameColour{ 0xffd9dde6 };
inline const juce::Colour headerLineColour{ 0xffedeff3 };
inline const juce::Colour pressedColour{ 0xffbabec5 };
inline const juce::Colour hoverColour{ 0xffced2d9 };
inline const juce::Colour outlineColour{ 0xffa0aabc };
inline const juce::Colour dividerColour{ 0x20282727 };
// Fully transparent black: the first, wider stroke of a value arc and the outer dot of a lit
// override switch are drawn in it, so they show nothing.
inline const juce::Colour shadowColour{ 0x00000000 };
} // namespace colours

// A flat rectangular button: pressed and hover fills, a 1-pixel outline and a text. The
// click is delivered at every mouse-up, also when the pointer has left the button.
class CommonButton : public juce::Component
{
public:
    explicit CommonButton (const juce::String& buttonText);

    // Replaces the drawn text; the component's own name stays as it was.
    void setName (const juce::String& newText) override;

    virtual void buttonReleased() {}
    virtual void buttonPressed() {}

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    const juce::String& getText() const { return text; }
    bool isOver() const { return over; }
    bool isDown() const { return down; }

    bool toggleState = false;
    juce::Colour outline{ 0xff000000 };
    int justification = juce::Justification::centred;
    std::function<void()> onClick;

protected:
    bool over = false;
    bool down = false;
    juce::String text;
};

// An invisible hit area over a graphic printed on a background picture.
class CommonButtonTransparent : public CommonButton
{
public:
    CommonButtonTransparent();
    void paint (juce::Graphics&) override {}
};

class CommonLabel;

class CommonLabelLook : public juce::LookAndFeel_V4
{
public:
    CommonLabelLook() = default;
    ~CommonLabelLook() override;

    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    bool bold = false;
    float height = 12.0f;
    juce::Font font;
    juce::Colour colour{ 0xff000000 };
    int justification = juce::Justification::centred;
    CommonLabel* owner = nullptr;
};

// A label drawn through its own look, editable in place when its owner asks for it.
class CommonLabel : public juce::Label
{
public:
    CommonLabel();
    ~CommonLabel() override;

    void setup (const juce::Font& baseFont, float height, juce::Colour colour, bool bold, bool editOnSingleClick,
                int textJustification, const juce::String& text);

    // Called with the inline editor's whole text after every change made in it.
    std::function<void (juce::String)> onTextEdited;
    // When set, Return in the inline editor commits the edit and then calls onReturnKey, and
    // Escape drops the edit and then calls onEscapeKey; either may delete the label. Unset,
    // the keys do what they do in any label.
    std::function<void()> onReturnKey;
    std::function<void()> onEscapeKey;

    void mouseUp (const juce::MouseEvent& event) override;

protected:
    void editorShown (juce::TextEditor* inlineEditor) override;

private:
    // Sees the inline editor's keys before the editor, which would take Return and Escape.
    struct EditorKeys : juce::KeyListener
    {
        explicit EditorKeys (CommonLabel& l)
            : label (l)
        {
        }
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        CommonLabel& label;
    };

    CommonLabelLook look;
    EditorKeys editorKeys{ *this };
};

// The slider base of the randomisation amount ring: no text box; brings itself to the front
// of its siblings whenever its parent hierarchy changes.
class CommonSlider : public juce::Slider
{
public:
    CommonSlider();
    void parentHierarchyChanged() override;
};
