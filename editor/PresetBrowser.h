#pragma once

#include "editor/CommonLooks.h"

#include <functional>
#include <memory>
#include <vector>

// The two-column browser of the preset folders. The right column lists the folder of the
// current path with the current file selected; the left one the level above with the current
// folder selected, or, at the top, the top folders (factory and user presets). A click on a
// row goes there, and every navigation ends by reporting the current path (onPathChanged).
// Paths are ordered by their full text ignoring case. Message thread only; the listing reads
// the disk on it.

// False for a folder; otherwise true when the file name ends with one of the extensions
// (exactly, case counts) or there are none.
bool isPresetFile (const juce::File& path, const std::vector<juce::String>& extensions);

// One row: hover or selection highlight, a divider line, the name (" / " after a folder's).
void drawPresetItem (juce::Graphics& g, juce::Rectangle<int> bounds, bool over, bool selected, const juce::File& path);

class PresetItem : public juce::Component
{
public:
    explicit PresetItem (const juce::File& itemPath);

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool over = false;
    bool selected = false;
    juce::File path;
    std::function<void (PresetItem*)> onClick;
};

// A column's rows, stacked 32 pixels apart.
class PresetContainer : public juce::Component
{
public:
    void selectItem (PresetItem* item, bool notify);
    void updateLayout();

    void childrenChanged() override;
    void parentHierarchyChanged() override { updateLayout(); }
    void parentSizeChanged() override { updateLayout(); }

    static constexpr int rowHeight = 32;

    std::function<void (PresetItem*)> onItemClicked;
};

// A column's scroll bar, 10 pixels at its right edge, shown only when the rows do not fit.
class PresetScroller
    : public juce::Component
    , public juce::ComponentListener
{
public:
    explicit PresetScroller (juce::Component& scrolled);
    ~PresetScroller() override;

    void updateThumb();
    void dragThumb (const juce::MouseEvent& event, bool stillDragging);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override { dragThumb (event, true); }
    void mouseDrag (const juce::MouseEvent& event) override { dragThumb (event, true); }
    void mouseUp (const juce::MouseEvent& event) override { dragThumb (event, false); }
    void componentMovedOrResized (juce::Component&, bool, bool) override { updateThumb(); }
    void parentHierarchyChanged() override { updateThumb(); }
    void parentSizeChanged() override { updateThumb(); }

    bool dragging = false;
    int thumbHeight = 0;
    float thumbPos = 0.0f;
    float dragStart = 0.0f;
    juce::Component& target;
    std::function<void (float)> onScroll;
    std::function<void (int)> onScrollTo;
};

// Rows, the container and the scroll bar leave wheel events to the column (JUCE passes them
// to the parent).

// One column: its rows in a container that moves inside it, and the scroll bar.
class PresetViewer : public juce::Component
{
public:
    PresetViewer();

    void paint (juce::Graphics& g) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // The top of the container for an offset that puts the row of the path at the top, kept
    // so that no gap shows under the last row; 0 when no row has the path.
    int offsetFor (const juce::File& path) const;
    int rowsHeight() const { return container.getHeight(); }

    PresetContainer container;
    PresetScroller scroller{ container };
    std::vector<std::unique_ptr<PresetItem>> items;
    std::function<void (PresetItem*)> onItemClicked;
};

// A column that lists one folder: its sub-folders and preset files.
class PresetFileViewer : public PresetViewer
{
public:
    // Reads the folder (unless a row already has the selection) and selects the selection's
    // row, without reporting it.
    void listPresetFolder (const juce::File& selection);
    void rebuildPresetItems();

    std::function<void (juce::File)> onPathClicked;
    juce::File folder;
    std::vector<juce::String> extensions;
    juce::Array<juce::File> entries;
};

// The path bar above the columns. A text too long for the bar loses the middle of its
// folders, never the file name at its end.
class PresetPath : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
    virtual void setText (const juce::String& newText);
    const juce::String& getText() const { return text; }
    // The text as the bar draws it at its current width.
    juce::String getShownText() const;

    juce::Justification justification{ juce::Justification::centredLeft };

private:
    juce::String text;
};

class PresetBrowser : public juce::Component
{
public:
    PresetBrowser (const juce::File& path, const juce::Array<juce::File>* topFolders,
                   std::vector<juce::String> presetExtensions);

    void navigateToFolder (const juce::File& path);
    void scrollToItem (const juce::File& path);
    void goUp();

    void paint (juce::Graphics& g) override;
    void resized() override;

    const juce::File& getCurrentPath() const { return currentPath; }
    PresetFileViewer& getViewer (size_t index) { return *viewers[index]; }

    std::function<void()> onCancel;
    std::function<void()> onConfirm;
    std::function<void (juce::File)> onPathChanged;

private:
    void createViewers();
    bool isTopFolder (const juce::File& path) const;

    const juce::Array<juce::File>* roots;
    juce::File currentPath;
    std::vector<juce::String> extensions;

public:
    PresetPath pathDisplay;
    CommonButton upButton{ "up" };
    CommonButton cancelButton{ "cancel" };
    CommonButton confirmButton{ "confirm" };

private:
    std::vector<std::unique_ptr<PresetFileViewer>> viewers;
};
