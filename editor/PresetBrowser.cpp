/*
 * Browses a folder tree in two side-by-side columns, the right one a level below the left. A click
 * passes from PresetItem through its container and viewer to PresetBrowser::navigateToFolder,
 * which splits the path into folder and selection pairs and gives the last pairs to the columns. A
 * column reads the disk only if its entries do not already hold the selection, which is also how
 * the list of top folders survives in the first column. Scrolling moves the container inside its
 * viewer, and the scroller watches the container to place its thumb. Rows may be deleted while
 * their own click is handled, so paths are copied along that way.
 */
#include "editor/PresetBrowser.h"

#include "editor/Windows.h"

#include <algorithm>

namespace
{
// Paths in order of their full text compared character by character in upper case.
bool pathBefore (const juce::File& a, const juce::File& b)
{
    // Paths that differ only in case count as equal, so their order among themselves is not fixed.
    return a.getFullPathName().toUpperCase().compare (b.getFullPathName().toUpperCase()) < 0;
}
} // namespace

bool isPresetFile (const juce::File& path, const std::vector<juce::String>& extensions)
{
    if (path.isDirectory())
        return false;

    // An empty list accepts any file. Otherwise the end of the file name is compared with case, so
    // an extension should include its dot: "abc" alone would also accept a file named "xabc".
    if (extensions.empty())
        return true;

    const auto name = path.getFileName();
    return std::any_of (extensions.begin(), extensions.end(),
                        [&name] (const juce::String& extension) { return name.endsWith (extension); });
}

void drawPresetItem (juce::Graphics& g, juce::Rectangle<int> bounds, bool over, bool selected, const juce::File& path)
{
    if (over || selected)
    {
        g.setColour (colours::hoverColour);
        g.fillRect (bounds);
    }

    // Drawn after the highlight, so the line stays visible on a marked row. It stops 8 pixels
    // short of both edges: a row 200 wide has a line of 184.
    g.setColour (colours::dividerColour);
    g.fillRect (bounds.getX() + 8, bounds.getBottom() - 1, bounds.getWidth() - 16, 1);

    auto name = path.getFileNameWithoutExtension();
    if (path.isDirectory())
        name << " / ";

    g.setColour (colours::textColour);
    g.drawText (name, bounds.withTrimmedLeft (8), juce::Justification::centredLeft, true);
}

//==============================================================================
PresetItem::PresetItem (const juce::File& itemPath)
    : path (itemPath)
{
}

void PresetItem::paint (juce::Graphics& g)
{
    drawPresetItem (g, getLocalBounds(), over, selected, path);
}

void PresetItem::mouseEnter (const juce::MouseEvent&)
{
    over = true;
    repaint();
}

void PresetItem::mouseExit (const juce::MouseEvent&)
{
    over = false;
    repaint();
}

void PresetItem::mouseUp (const juce::MouseEvent&)
{
    // A click may list the column again and so delete this row: the callback runs from a copy.
    if (auto callback = onClick)
        callback (this);
}

//==============================================================================
void PresetContainer::selectItem (PresetItem* item, bool notify)
{
    for (auto* child : getChildren())
        if (auto* row = dynamic_cast<PresetItem*> (child))
        {
            row->selected = row == item;
            row->repaint();
        }

    // This comes last because the callback may rebuild the column and delete item.
    if (notify && onItemClicked != nullptr)
        onItemClicked (item);
}

// JUCE calls this after a row is added or removed, so new rows get their click handler and the
// layout follows without a separate call.
void PresetContainer::childrenChanged()
{
    for (auto* child : getChildren())
        if (auto* row = dynamic_cast<PresetItem*> (child))
            row->onClick = [this] (PresetItem* clicked) { selectItem (clicked, true); };

    updateLayout();
}

void PresetContainer::updateLayout()
{
    const auto* column = getParentComponent();
    if (column == nullptr)
        return;

    const int columnHeight = column->getHeight();
    const int rows = rowHeight * getNumChildComponents();
    // Rows that overflow the column leave 10 pixels free for the scroller's bar.
    const int width = columnHeight < rows ? column->getWidth() - 10 : column->getWidth();

    int top = 0;
    if (rows >= columnHeight)
    {
        // The scroll position is kept unless it would leave a gap below the last row: in a column
        // of 400 with rows of 600, a top of -300 ends at 300 and is moved to -200.
        top = getY();
        if (top + rows < columnHeight)
            top = columnHeight - rows;
    }

    setBounds (0, top, width, rows);

    int y = 0;
    for (auto* child : getChildren())
    {
        child->setBounds (0, y, width, std::min (rowHeight, rows - y));
        y += rowHeight;
    }
}

//==============================================================================
PresetScroller::PresetScroller (juce::Component& scrolled)
    : target (scrolled)
{
    // The scrolled component must outlive the scroller, which unregisters from it in its
    // destructor.
    target.addComponentListener (this);
}

PresetScroller::~PresetScroller()
{
    target.removeComponentListener (this);
}

void PresetScroller::updateThumb()
{
    // During a drag the thumb leads and the rows follow at whole pixels. Working the thumb out
    // again from the rows would make it jump away from the mouse.
    if (dragging)
    {
        repaint();
        return;
    }

    const auto* column = getParentComponent();
    if (column == nullptr)
        return;

    const int rows = target.getHeight();
    const int barWidth = std::min (10, column->getWidth());
    setBounds (column->getWidth() - barWidth, 0, barWidth, column->getHeight());

    const int barHeight = getHeight();
    // The thumb's share of the bar is the visible share of the rows: with a column of 400 and rows
    // of 1600 it is 100 high and can travel 300. At a container offset of -360 it stands at 360 /
    // 1200 * 300 = 90. The lower limits of 1 avoid a division by zero.
    thumbHeight = static_cast<int> (static_cast<float> (column->getHeight()) / static_cast<float> (std::max (rows, 1)) *
                                    static_cast<float> (barHeight));
    const int range = barHeight - thumbHeight;
    const int maxOffset = std::max (rows - barHeight, 1);
    thumbPos = juce::jlimit (0.0f, static_cast<float> (std::max (range, 1)),
                             static_cast<float> (std::abs (target.getY())) / static_cast<float> (maxOffset) *
                                 static_cast<float> (range));
    setVisible (rows > column->getHeight());
    repaint();
}

void PresetScroller::dragThumb (const juce::MouseEvent& event, bool stillDragging)
{
    float start = dragStart;

    // The first call of a drag fixes the thumb's starting place. A press inside the thumb keeps
    // it, a press above brings its top to the mouse and a press below its bottom: with a thumb 100
    // high at 50, a press at 180 starts it at 80.
    if (!dragging)
    {
        dragging = true;
        const auto y = static_cast<float> (event.getMouseDownY());
        if (y < thumbPos)
            start = y;
        else if (y > thumbPos + static_cast<float> (thumbHeight))
            start = y - static_cast<float> (thumbHeight);
        else
            start = thumbPos;
        thumbPos = start;
        dragStart = start;
    }

    // Cleared before onScroll, so that the last move of the rows lets updateThumb place the thumb
    // by their real position.
    if (!stillDragging)
        dragging = false;

    const int distance = juce::roundToInt (static_cast<float> (event.getDistanceFromDragStartY()));
    const auto range = static_cast<float> (std::max (getHeight() - thumbHeight, 1));
    thumbPos = juce::jlimit (0.0f, range, start + static_cast<float> (distance));

    // Reports a share of the travel, not pixels: 90 of 300 gives 0.3.
    if (onScroll != nullptr)
        onScroll (juce::jlimit (0.0f, 1.0f, thumbPos / range));
}

void PresetScroller::paint (juce::Graphics& g)
{
    g.setColour (colours::dividerColour);
    // Very long lists can shrink the thumb to nothing, so it is drawn at least 2 pixels high.
    g.fillRect (0.0f, thumbPos, static_cast<float> (getWidth()),
                static_cast<float> (thumbHeight < 3 ? 2 : thumbHeight));
}

//==============================================================================
PresetViewer::PresetViewer()
{
    addAndMakeVisible (container);
    addAndMakeVisible (scroller);
    // 0 shows the first row and 1 the last: with a height of 400 and rows of 1600, 0.3 moves the
    // container to -360. onScrollTo takes such an offset directly, 0 or negative.
    scroller.onScroll = [this] (float proportion)
    {
        container.setTopLeftPosition (
            0, static_cast<int> (static_cast<float> (getHeight() - container.getHeight()) * proportion));
    };
    scroller.onScrollTo = [this] (int offset) { container.setTopLeftPosition (0, offset); };
    // The viewer's callback is looked up at each click, so it may be set after construction. The
    // captured this means that a viewer must not change its address.
    container.onItemClicked = [this] (PresetItem* item)
    {
        if (onItemClicked != nullptr)
            onItemClicked (item);
    };
}

void PresetViewer::paint (juce::Graphics& g)
{
    if (items.empty())
    {
        g.setColour (colours::textColour);
        g.drawText ("no files to show", getLocalBounds(), juce::Justification::centred, true);
    }
}

void PresetViewer::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Returning early also keeps the limits below in order, since getHeight() - rows must not
    // exceed 0.
    const int rows = container.getHeight();
    if (rows < getHeight())
        return;

    // One row per notch, whatever the wheel's delta.
    const int top = container.getY() + (wheel.deltaY > 0.0f ? PresetContainer::rowHeight : -PresetContainer::rowHeight);
    scroller.onScrollTo (juce::jlimit (getHeight() - rows, 0, top));
}

// Gives the container offset that brings the row to the top, or as near as the end of the list
// allows: with a height of 400 and rows of 1600, a row at 1500 gives -1200. A path not in the list
// gives 0. Call it only when the rows fill the column, as both callers check, or the limits are
// reversed.
int PresetViewer::offsetFor (const juce::File& path) const
{
    for (const auto& item : items)
        if (item->path == path)
            return juce::jlimit (getHeight() - rowsHeight(), 0, -item->getY());
    return 0;
}

//==============================================================================
void PresetFileViewer::listPresetFolder (const juce::File& selection)
{
    // A selection already listed keeps the rows and skips the disk. An empty selection or a file
    // not yet in the list reads the folder again.
    if (!entries.contains (selection))
    {
        entries.clear();
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                        juce::File::FollowSymlinks::noCycles))
            if (child.isDirectory() || isPresetFile (child, extensions))
                entries.add (child);

        if (entries.size() > 1)
            std::sort (entries.begin(), entries.end(), pathBefore);

        rebuildPresetItems();
    }

    PresetItem* selected = nullptr;
    for (const auto& item : items)
        if (item->path == selection)
            selected = item.get();

    // No notification here: this runs inside navigateToFolder, which the notification would call
    // again.
    container.selectItem (selected, false);
}

void PresetFileViewer::rebuildPresetItems()
{
    // Deleting the items also takes them out of the container. The new rows follow the order of
    // entries, which sets their place in the column.
    items.clear();
    repaint();

    for (const auto& entry : entries)
    {
        items.push_back (std::make_unique<PresetItem> (entry));
        container.addAndMakeVisible (*items.back());
    }

    repaint();
}

//==============================================================================
namespace
{
// The text shortened to the width by leaving out the middle: its last path component (the
// file name) stays whole, and as much as fits of what comes before it; only when the name
// alone is too wide does its own start go.
juce::String elideMiddle (const juce::String& text, const juce::Font& font, float width)
{
    const auto fits = [&] (const juce::String& t) { return font.getStringWidthFloat (t) <= width; };
    if (fits (text))
        return text;

    const juce::String dots ("...");
    const auto nameStart = text.lastIndexOfChar (juce::File::getSeparatorChar());
    const auto tail = nameStart >= 0 ? text.substring (nameStart) : text;

    // The longest start that fits before the tail (binary search on its length).
    int low = -1, high = nameStart;
    while (low < high)
    {
        const int middle = (low + high + 1) / 2;
        if (middle >= 0 && fits (text.substring (0, middle) + dots + tail))
            low = middle;
        else
            high = middle - 1;
    }
    if (low >= 0)
        return text.substring (0, low) + dots + tail;

    // The longest end of the tail that fits after the dots.
    int drop = 0;
    while (drop < tail.length() && !fits (dots + tail.substring (drop)))
        ++drop;
    return dots + tail.substring (drop);
}
} // namespace

void PresetPath::paint (juce::Graphics& g)
{
    g.setColour (colours::dividerColour);
    g.drawRect (getLocalBounds(), 1);
    g.setColour (colours::textColour);
    // Must stay the font that getShownText measures with, or the shortened text may not fit.
    g.setFont (juce::Font());
    g.drawText (getShownText(), getLocalBounds().withTrimmedLeft (8), justification, true);
}

juce::String PresetPath::getShownText() const
{
    // A pixel to spare, so that the drawing's own measure never shortens it again at the end.
    return elideMiddle (text, juce::Font(), static_cast<float> (juce::jmax (0, getWidth() - 9)));
}

void PresetPath::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

//==============================================================================
PresetBrowser::PresetBrowser (const juce::File& path, const juce::Array<juce::File>* topFolders,
                              std::vector<juce::String> presetExtensions)
    : roots (topFolders)
    , currentPath (path)
    , extensions (std::move (presetExtensions))
{
    for (auto* button : { &upButton, &cancelButton, &confirmButton })
    {
        button->outline = colours::outlineColour;
        button->justification = juce::Justification::centred;
    }

    addAndMakeVisible (pathDisplay);
    addAndMakeVisible (upButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (confirmButton);

    upButton.onClick = [this] { goUp(); };
    cancelButton.onClick = [this]
    {
        if (onCancel != nullptr)
            onCancel();
    };
    confirmButton.onClick = [this]
    {
        if (onConfirm != nullptr)
            onConfirm();
    };

    // The columns must exist before navigateToFolder fills them.
    createViewers();
    navigateToFolder (currentPath);
}

bool PresetBrowser::isTopFolder (const juce::File& path) const
{
    // Without a list of top folders none counts as one, and navigation can then climb to the root
    // of the file system.
    return roots != nullptr && roots->contains (path);
}

void PresetBrowser::createViewers()
{
    viewers.clear();

    for (int i = 0; i < 2; ++i)
    {
        auto viewer = std::make_unique<PresetFileViewer>();
        // The raw pointer stays valid after the move below, since only the unique_ptr moves and
        // not the viewer.
        auto* v = viewer.get();
        v->extensions = extensions;
        v->onItemClicked = [v] (PresetItem* item)
        {
            if (item != nullptr && v->onPathClicked != nullptr)
                v->onPathClicked (item->path);
        };
        // The path is taken by value, because navigateToFolder may delete the row that holds the
        // original.
        v->onPathClicked = [this] (juce::File path) { navigateToFolder (path); };
        addAndMakeVisible (*v);
        viewers.push_back (std::move (viewer));
    }

    if (roots != nullptr)
        viewers.front()->entries = *roots;
    viewers.front()->rebuildPresetItems();
    resized();
}

void PresetBrowser::navigateToFolder (const juce::File& path)
{
    currentPath = path;
    pathDisplay.setText (currentPath.getFullPathName());

    // (folder, selection) pairs from the top level down to the current folder.
    std::vector<std::pair<juce::File, juce::File>> chain;
    // A path that is not a folder becomes the selection in its parent. For "/p/lib/bass/one" with
    // "/p/lib" as a top folder, the chain is ("/p", "/p/lib"), ("/p/lib", "/p/lib/bass"),
    // ("/p/lib/bass", "/p/lib/bass/one"). The right column takes the last pair and the left the
    // one before it.
    if (path.isDirectory())
        chain.emplace_back (path, juce::File());
    else
        chain.emplace_back (path.getParentDirectory(), path);

    for (auto current = chain.front().first;;)
    {
        const auto parent = current.getParentDirectory();
        // The root of the file system is its own parent, which ends the climb when no top folder
        // was met.
        if (parent == current)
            break;
        chain.emplace (chain.begin(), parent, current);
        if (isTopFolder (current))
            break;
        current = parent;
    }

    int pairIndex = static_cast<int> (chain.size()) - 1;
    for (int column = static_cast<int> (viewers.size()) - 1; column >= 0; --column)
    {
        auto& viewer = *viewers[static_cast<size_t> (column)];

        if (column > pairIndex)
        {
            viewer.folder = juce::File();
            viewer.rebuildPresetItems();
            continue;
        }

        const auto& [folder, selection] = chain[static_cast<size_t> (pairIndex--)];

        // The same folder as before keeps its scroll position and only updates the selection.
        if (viewer.folder == folder)
        {
            viewer.listPresetFolder (selection);
            continue;
        }

        viewer.folder = folder;
        viewer.rebuildPresetItems();
        viewer.listPresetFolder (selection);
        // Only a newly shown folder is scrolled, and only when its rows fill the column, as
        // offsetFor requires.
        if (viewer.rowsHeight() >= viewer.getHeight())
            viewer.scroller.onScrollTo (viewer.offsetFor (selection));
    }

    if (onPathChanged != nullptr)
        onPathChanged (currentPath);
}

// A scrollable column that does not hold the path goes back to its top, because offsetFor then
// returns 0.
void PresetBrowser::scrollToItem (const juce::File& path)
{
    for (auto& viewer : viewers)
        if (viewer->rowsHeight() >= viewer->getHeight())
            viewer->scroller.onScrollTo (viewer->offsetFor (path));
}

void PresetBrowser::goUp()
{
    const auto parent = currentPath.getParentDirectory();
    // Top folders are the upper limit, as is the root of the file system.
    if (parent == currentPath || isTopFolder (currentPath))
        return;

    navigateToFolder (parent);

    // Navigation may have listed the disk folder around the top folder, so the first column is
    // given the top folders again.
    if (isTopFolder (currentPath) && roots != nullptr)
    {
        viewers.front()->entries = *roots;
        viewers.front()->rebuildPresetItems();
    }
}

void PresetBrowser::paint (juce::Graphics& g)
{
    drawSeparator (g, { 0, getHeight() - 48, getWidth(), 48 }, colours::outlineColour);
}

void PresetBrowser::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int u = std::min (w, 96);
    upButton.setBounds (w - u + 16, 12, u - 32, 24);
    pathDisplay.setBounds (16, 12, w - u - 32, 24);

    const int n = static_cast<int> (viewers.size());
    if (n > 0)
    {
        // One gap fewer than there are columns: at a width of 600 two columns are 268 wide, at x
        // 16 and 316, and end at 584, 16 pixels from the edge.
        const int columnWidth = (w - 32 - 32 * n + 32) / n;
        for (int i = 0; i < n; ++i)
            viewers[static_cast<size_t> (i)]->setBounds (16 + i * (columnWidth + 32), 56, columnWidth, h - 112);
    }

    cancelButton.setBounds (16, h - 36, w / 2 - 32, 24);
    // Taking w / 2 from w gives this button the odd pixel, so its right margin stays 16 at any
    // width.
    confirmButton.setBounds (w / 2 + 16, h - 36, w - w / 2 - 32, 24);
}
