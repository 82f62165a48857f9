/*
 * Shows a selector with previous and next areas, and a list that opens under it in a desktop
 * window of its own. A mouse release on the selector puts the list into the selector's parent and
 * shows it; from then on a global mouse listener is registered. A press picks a row and reports it
 * through optionChosen, and the release closes the list. Previous, next and a chosen row all end
 * in changed, which calls onChange and repaints, while setSelectedIndex only repaints.
 */
#include "editor/ComboSelector.h"

ComboSelectorOptions::ComboSelectorOptions (juce::Component* anchorComponent, Listener* optionsListener)
    : listener (optionsListener)
    , anchor (anchorComponent)
    , anchorWatcher (anchorComponent,
                     [this] (juce::Point<int> movement) { setTopLeftPosition (getPosition() + movement); })
{
    setAlwaysOnTop (true);
}

ComboSelectorOptions::~ComboSelectorOptions()
{
    // Without this the desktop would keep a pointer to globalPresses after the object is gone.
    close();
}

void ComboSelectorOptions::show (int selected, const std::vector<juce::String>& newItems)
{
    selectedIndex = selected;
    items = newItems;
    closing = false;

    const int numItems = static_cast<int> (items.size());
    // These are coordinates in the anchor's parent, so the list has to be a child of that parent
    // at this point; addToDesktop then detaches it and keeps its screen position.
    setBounds (anchor->getX(), anchor->getBottom(), anchor->getWidth(), rowHeight * numItems);

    if (auto* parent = anchor->getParentComponent())
    {
        parent->addAndMakeVisible (pressCatcher);
        pressCatcher.setBounds (parent->getLocalBounds());
    }

    addToDesktop (juce::ComponentPeer::windowIsTemporary);

    // Showing a list that is already open must not register the listener a second time; close
    // tests the same flag.
    if (!listening)
    {
        juce::Desktop::getInstance().addGlobalMouseListener (&globalPresses);
        listening = true;
    }
}

void ComboSelectorOptions::close()
{
    closing = false;

    if (listening)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (&globalPresses);
        listening = false;
    }

    if (isOnDesktop())
        removeFromDesktop();

    if (auto* parent = pressCatcher.getParentComponent())
        parent->removeChildComponent (&pressCatcher);
}

bool ComboSelectorOptions::PressCatcher::hitTest (int x, int y)
{
    // Claims every point except the anchor's area, so presses there reach the selector. x and y
    // are the catcher's own coordinates; adding its position turns them into the parent's, which
    // the anchor's bounds use.
    const auto* parent = getParentComponent();
    return parent == nullptr || anchor == nullptr || anchor->getParentComponent() != parent ||
           !anchor->getBounds().contains (getBounds().getPosition() + juce::Point<int> (x, y));
}

// A press on the open list reaches the desktop's global listener too, which handles it once.
void ComboSelectorOptions::mouseDown (const juce::MouseEvent&) {}

// The press chooses; the list leaves the desktop at the release. Removing its window while the
// button is still down on it would lose the release, and the framework would take the next
// press anywhere for a drag.
void ComboSelectorOptions::pressed (const juce::MouseEvent& event)
{
    if (closing)
        return;

    // Set for a press outside the list too: nothing is chosen then, but the release still closes
    // it.
    closing = true;
    const int numItems = static_cast<int> (items.size());
    const auto local = getLocalPoint (nullptr, event.getScreenPosition());

    if (numItems > 0 && getLocalBounds().contains (local))
    {
        const int height = juce::jmax (1, getHeight() / numItems);
        // With 3 items in 62 pixels a row counts as 20 high; a press at y 61 gives 3, and the
        // limit brings it back to the last row, 2.
        const int row = juce::jlimit (0, numItems - 1, local.y / height);

        if (listener != nullptr)
            listener->optionChosen (row);
    }
}

void ComboSelectorOptions::released()
{
    if (closing)
        close();
}

void ComboSelectorOptions::fillRow (juce::Graphics& g, int row)
{
    if (row < 0 || row >= static_cast<int> (items.size()))
        return;

    g.setColour (colours::hoverColour);
    g.fillRect (0, rowHeight * row, getWidth(), juce::jmin (getHeight(), rowHeight));
}

void ComboSelectorOptions::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll (colours::backgroundColour);
    g.setColour (colours::frameColour);
    g.drawRect (getLocalBounds(), 1);

    // The highlights are painted before the text so that they lie under it. fillRow ignores an
    // index outside the list, such as -1.
    fillRow (g, selectedIndex);
    fillRow (g, extraHighlightIndex);

    int y = 0;
    for (const auto& item : items)
    {
        const int rowH = juce::jmin (h - y, rowHeight);
        g.setColour (juce::Colour (0xff000000));
        g.drawText (item, 16, y, juce::jmax (w - 16, 0), rowH, juce::Justification::centredLeft, true);
        y += rowH;
        g.setColour (colours::headerLineColour);
        g.fillRect (0, y, w, 1);
    }
}

//==============================================================================
ComboSelector::ComboSelector()
    : popup (this, this)
{
    popup.setAlwaysOnTop (true);
    addAndMakeVisible (previousArea);
    addAndMakeVisible (nextArea);
    previousArea.onClick = [this] { selectPrevious(); };
    nextArea.onClick = [this] { selectNext(); };
}

void ComboSelector::addItem (const juce::String& text)
{
    items.push_back (text);
}

void ComboSelector::setSelectedIndex (int index)
{
    currentIndex = index;
    repaint();
}

void ComboSelector::changed()
{
    if (onChange != nullptr)
        onChange (currentIndex);
    repaint();
}

void ComboSelector::selectPrevious()
{
    if (items.empty())
        return;

    // Stops at the first item without wrapping round, and reports a change even if the index stays
    // the same. From -1 it lands on 0.
    currentIndex = juce::jmax (currentIndex - 1, 0);
    changed();
}

void ComboSelector::selectNext()
{
    if (items.empty())
        return;

    currentIndex = juce::jmin (currentIndex + 1, static_cast<int> (items.size()) - 1);
    changed();
}

void ComboSelector::optionChosen (int row)
{
    currentIndex = row;
    changed();
}

void ComboSelector::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setColour (juce::Colour (0xff000000));
    g.drawText ("Matter : ", 16, 0, juce::jmax (w - 16, 0), h, juce::Justification::centredLeft, true);

    if (currentIndex >= 0 && currentIndex < static_cast<int> (items.size()))
        g.drawText (items[static_cast<size_t> (currentIndex)], 0, 0, juce::jmax (w - 48, 0), h,
                    juce::Justification::centredRight, true);
}

void ComboSelector::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The next area gets its width first: at w 20 it takes 16 and the previous area the remaining
    // 4. At w 0 both are empty.
    const int nextWidth = juce::jmin (w, 16);
    const int previousWidth = juce::jmin (w - nextWidth, 16);
    nextArea.setBounds (w - nextWidth, 0, nextWidth, h);
    previousArea.setBounds (w - nextWidth - previousWidth, 0, previousWidth, h);
}

void ComboSelector::mouseUp (const juce::MouseEvent&)
{
    if (auto* parent = getParentComponent())
    {
        popup.setVisible (true);
        parent->addChildComponent (popup);
        popup.show (currentIndex, items);
    }
}
