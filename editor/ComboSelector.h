#pragma once

#include "editor/CommonLooks.h"
#include "editor/ComponentMovementWatcher.h"

#include <functional>
#include <vector>

// The model selector's pop-up list: a temporary desktop window directly below its anchor,
// closed by the next mouse press anywhere (choosing a row when the press is on the list).
class ComboSelectorOptions : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void optionChosen (int row) = 0;
    };

    ComboSelectorOptions (juce::Component* anchorComponent, Listener* optionsListener);
    ~ComboSelectorOptions() override;

    void show (int selected, const std::vector<juce::String>& newItems);
    void close();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;

    bool isOpen() const { return isOnDesktop(); }

    static constexpr int rowHeight = 32;

    int selectedIndex = 0;
    // A second highlighted row; none (-1) unless an owner sets one.
    int extraHighlightIndex = -1;
    std::vector<juce::String> items;

private:
    // Sees presses anywhere while the list is open.
    struct GlobalPresses : juce::MouseListener
    {
        explicit GlobalPresses (ComboSelectorOptions& o)
            : owner (o)
        {
        }
        void mouseDown (const juce::MouseEvent& event) override { owner.pressed (event); }
        void mouseUp (const juce::MouseEvent&) override { owner.released(); }
        ComboSelectorOptions& owner;
    };

    // Lies over the anchor's parent (the editor) while the list is open, except over the anchor
    // itself, and takes the press that closes the list, so that the press reaches nothing
    // beneath it. A press on the anchor still reaches the anchor, whose release opens the list
    // again.
    struct PressCatcher : juce::Component
    {
        explicit PressCatcher (juce::Component* anchorComponent)
            : anchor (anchorComponent)
        {
            setAlwaysOnTop (true);
        }
        bool hitTest (int x, int y) override;
        juce::Component* anchor;
    };

    void pressed (const juce::MouseEvent& event);
    void released();
    void fillRow (juce::Graphics& g, int row);

    Listener* listener;
    juce::Component* anchor;
    util::ComponentMovementWatcher anchorWatcher;
    PressCatcher pressCatcher{ anchor };
    GlobalPresses globalPresses{ *this };
    bool listening = false;
    // A press was seen: the list closes when the button comes up again.
    bool closing = false;
};

// The model selector: "Matter : " and the current item's name, arrows printed on the
// background at its right end, a pop-up list of all items on click.
class ComboSelector
    : public juce::Component
    , public ComboSelectorOptions::Listener
{
public:
    ComboSelector();

    void addItem (const juce::String& text);
    void setSelectedIndex (int index);
    int getSelectedIndex() const { return currentIndex; }
    void selectPrevious();
    void selectNext();
    void optionChosen (int row) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;

    ComboSelectorOptions& getPopup() { return popup; }

    std::function<void (int)> onChange;

private:
    void changed();

    int currentIndex = 0;
    ComboSelectorOptions popup;
    std::vector<juce::String> items;
    CommonButtonTransparent previousArea;
    CommonButtonTransparent nextArea;
};
