#pragma once

#include "editor/CommonLooks.h"
#include "visualiser/AppSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class WindowManager;

// The look shared by every modal window: the frame with its 32-pixel header, titles and texts
// in black at 14 pixels, separators and field outlines.
void drawWindowFrame (juce::Graphics& g, juce::Rectangle<int> bounds);
void drawWindowTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> row, const juce::Font& font,
                      float height, juce::Colour colour, juce::Justification justification);
void drawWindowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> row, const juce::Font& font,
                     float height, juce::Colour colour, juce::Justification justification);
// The height of the glyphs of the text laid out in lines at most width wide.
float measureTextHeight (const juce::String& text, const juce::Font& font, float height, float width);
void drawSeparator (juce::Graphics& g, juce::Rectangle<int> row, juce::Colour colour);
void drawFieldFrame (juce::Graphics& g, juce::Rectangle<int> rectangle, juce::Colour colour);

// Components whose own callback ended their life: kept until the message loop is back in
// charge, then deleted, so the callback never runs on in a freed object. Message thread.
class RetiredComponents : private juce::AsyncUpdater
{
public:
    ~RetiredComponents() override;

    // Hides the component, takes it off the desktop and deletes it after the current callback.
    void retire (std::unique_ptr<juce::Component> component);

    // Deletes the retired components now.
    void deleteAll();

private:
    void handleAsyncUpdate() override { deleteAll(); }

    std::vector<std::unique_ptr<juce::Component>> retired;
};

// A modal window: once added to a parent it takes its preferred size (at most the parent's
// less 64 pixels each way), centres itself over the parent and becomes a temporary desktop
// window of its own, always on top.
class Window : public juce::Component
{
public:
    explicit Window (WindowManager* creator);

    void parentHierarchyChanged() override;

    virtual int getWindowHeight() const { return 256; }
    virtual int getWindowWidth() const { return 384; }
    virtual bool wantsKeyboardInput() const { return false; }

protected:
    // Called once the window has become a desktop window of its own.
    virtual void placedOnDesktop() {}

    WindowManager* manager;

private:
    bool placed = false;
};

// The transparent overlay over the editor while a window is open: a press on it closes the
// window instead of reaching a control.
class WindowContrast : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual void contrastClicked (const juce::MouseEvent& event) = 0;

    protected:
        ~Listener() = default;
    };

    explicit WindowContrast (Listener* contrastListener);

    void parentHierarchyChanged() override;
    void mouseDown (const juce::MouseEvent& event) override;

private:
    Listener* listener;
};

// The frame around the preset browser, which the window manager puts under the header.
class WindowPresetBrowser : public Window
{
public:
    explicit WindowPresetBrowser (WindowManager* creator);

    int getWindowHeight() const override { return 512; }
    int getWindowWidth() const override { return 640; }
    void paint (juce::Graphics& g) override;
};

class WindowPresetSave : public Window
{
public:
    class Listener
    {
    public:
        virtual void saveConfirmed (const juce::String& name) = 0;
        virtual void saveCancelled() = 0;

    protected:
        ~Listener() = default;
    };

    WindowPresetSave (WindowManager* creator, Listener* saveListener);
    ~WindowPresetSave() override;

    int getWindowHeight() const override { return 160; }
    int getWindowWidth() const override { return 256; }
    bool wantsKeyboardInput() const override { return true; }
    void paint (juce::Graphics& g) override;
    // Return saves and Escape closes, also when the name field is not being edited.
    bool keyPressed (const juce::KeyPress& key) override;

    // Shows why the name was not saved in place of the prompt; the window stays open.
    void showError (const juce::String& message);
    const juce::String& getError() const { return error; }

    // The name as typed: the inline editor's text while an edit is still open (it is committed
    // first), else the label's.
    juce::String getEnteredName();

    CommonButton cancelButton{ "Cancel" };
    CommonButton confirmButton{ "Confirm" };
    CommonLabel nameLabel;

protected:
    void placedOnDesktop() override;

private:
    // Opens the name field for typing once the window is on the desktop, and keeps asking for
    // the keyboard focus until the X server has mapped the window and given it (a window that is
    // not yet shown cannot take it), for at most focusTries ticks.
    struct FocusTaker : juce::Timer
    {
        explicit FocusTaker (WindowPresetSave& w)
            : window (w)
        {
        }
        void timerCallback() override;
        WindowPresetSave& window;
        int ticks = 0;
    };
    static constexpr int focusTries = 250; // of 20 ms

    void confirm();
    void cancel();

    Listener* listener;
    juce::String error;
    FocusTaker focusTaker{ *this };
};

class WindowPresetOverwrite : public Window
{
public:
    class Listener
    {
    public:
        virtual void overwriteConfirmed (const juce::File& target) = 0;
        virtual void overwriteCancelled() = 0;

    protected:
        ~Listener() = default;
    };

    WindowPresetOverwrite (WindowManager* creator, Listener* overwriteListener);

    int getWindowHeight() const override { return 160; }
    int getWindowWidth() const override { return 320; }
    void paint (juce::Graphics& g) override;

    void setPresetPath (const juce::File& path);
    const juce::File& getPresetPath() const { return presetPath; }
    juce::String getMessage() const;

    // Shows why the preset was not written in place of the question; the window stays open.
    void showError (const juce::String& message);

    CommonButton cancelButton{ "Cancel" };
    CommonButton confirmButton{ "Confirm" };

private:
    juce::File presetPath;
    Listener* listener;
    juce::String error;
};

class WindowSettings : public Window
{
public:
    class Listener
    {
    public:
        virtual void creditsRequested() = 0;
        virtual void settingsClosed() = 0;

    protected:
        ~Listener() = default;
    };

    WindowSettings (WindowManager* creator, Listener* settingsListener);
    ~WindowSettings() override;

    int getWindowHeight() const override { return 320; }
    int getWindowWidth() const override { return 256; }
    void paint (juce::Graphics& g) override;

    // The maker's web page that the website button opens.
    static const char* const websiteAddress;

    CommonButton websiteButton{ "Go to the quillharbor website" };
    CommonButton creditsButton{ "Credits" };
    CommonButton crosshairToggle{ "on" };
    CommonLabel crosshairLabel, pitchbendLabel;
    juce::Slider pitchbendSlider;
    CommonButton closeButton{ "Close" };

private:
    void toggleCrosshair();

    Listener* listener;
    AppSettingsHolder appSettings;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> pitchbendAttachment;
};

class WindowCredits : public Window
{
public:
    class Listener
    {
    public:
        virtual void creditsClosed() = 0;

    protected:
        ~Listener() = default;
    };

    WindowCredits (WindowManager* creator, Listener* creditsListener);

    int getWindowHeight() const override { return 336; }
    int getWindowWidth() const override { return 256; }
    void paint (juce::Graphics& g) override;

    // Splits the names at the commas, trims them, shuffles them with a freshly seeded
    // mt19937 and joins them with ", " into creditsText.
    void shuffleNames();

    const juce::String& getCreditsText() const { return creditsText; }

    juce::String creditsText;
    CommonButton closeButton{ "Close" };

private:
    Listener* listener;
};

// The thank-you list of the credits window, names separated by commas.
extern const char* const creditsNames;
