#pragma once

// Windows on the test's own virtual display (see with_display.sh): a renderer in a window of
// the editor's visualiser size, screenshots of it taken from the X server as a user would see
// them (ImageMagick's import), and work run on a window's OpenGL thread.

#include "visualiser/VisualiserFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Runs the message loop until the condition holds or the time is up; false on time-out.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// The screen as the X server has it, cropped to the component; a copy goes to the
// screenshot folder under the given name.
inline juce::Image screenshot (juce::Component& component, const juce::String& name)
{
    const auto folder = juce::File (VELTRO_SCREENSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + "-screen.png");
    file.deleteFile();

    juce::ChildProcess import;
    if (!import.start (juce::StringArray{ "import", "-window", "root", file.getFullPathName() }))
        return {};
    import.waitForProcessToFinish (20000);

    const auto screen = juce::ImageFileFormat::loadFrom (file);
    if (!screen.isValid())
        return {};

    const auto bounds = component.getScreenBounds();
    auto crop = screen.getClippedImage (bounds).convertedToFormat (juce::Image::ARGB).createCopy();
    juce::FileOutputStream out (folder.getChildFile (name + ".png"));
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (crop, out);
    }
    file.deleteFile();
    return crop;
}

inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
           std::abs (a.getBlue() - b.getBlue());
}

// Share of the pixels (sampled every other pixel) farther than the tolerance from a colour.
inline double shareUnlike (const juce::Image& image, juce::Colour colour, int tolerance = 12)
{
    int unlike = 0, total = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2, ++total)
            if (colourDistance (image.getPixelAt (x, y), colour) > tolerance)
                ++unlike;
    return total > 0 ? static_cast<double> (unlike) / total : 0.0;
}

// Share of the pixels (sampled every other pixel) that differ between two equal-sized images.
inline double shareChanged (const juce::Image& a, const juce::Image& b, int tolerance = 6)
{
    if (a.getBounds() != b.getBounds())
        return 1.0;
    int changed = 0, total = 0;
    for (int y = 0; y < a.getHeight(); y += 2)
        for (int x = 0; x < a.getWidth(); x += 2, ++total)
            if (colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance)
                ++changed;
    return total > 0 ? static_cast<double> (changed) / total : 0.0;
}

// A borderless top-level window.
struct TestWindow : juce::Component
{
    explicit TestWindow (juce::Rectangle<int> bounds)
    {
        setOpaque (true);
        setBounds (bounds);
        addToDesktop (0);
        setVisible (true);
    }

    ~TestWindow() override
    {
        removeAllChildren();
        removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// A renderer in a window of the editor's visualiser size (576 x 575).
class RendererWindow
{
public:
    RendererWindow (AudioPluginAudioProcessor& processor, OglRenderer::Listener& listener)
        : window ({ 20, 20, 576, 575 })
    {
        renderer = std::make_unique<OglRenderer> (processor, listener);
        renderer->setBounds (0, 0, 576, 575);
        window.addAndMakeVisible (*renderer);
    }

    ~RendererWindow()
    {
        window.removeAllChildren();
        renderer.reset();
    }

    OglRenderer& operator*() { return *renderer; }
    OglRenderer* operator->() { return renderer.get(); }

    // Waits until the context has drawn n more frames.
    bool waitForFrames (int n)
    {
        const int target = renderer->getFrameCounter() + n;
        return pumpUntil ([&] { return renderer->getFrameCounter() >= target; });
    }

    juce::Image shot (const juce::String& name) { return screenshot (*renderer, name); }

    TestWindow window;
    std::unique_ptr<OglRenderer> renderer;
};

// A window with a bare OpenGL context (3.2 core, as the renderer asks for), to run GL work on
// its render thread.
class GlWindow
{
public:
    GlWindow()
        : window ({ 700, 20, 64, 64 })
    {
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.attachTo (window);
    }

    ~GlWindow() { context.detach(); }

    // Runs the work on the context's thread (context current) and waits for it.
    bool run (std::function<void()> work)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        context.executeOnGLThread (
            [work, done] (juce::OpenGLContext&)
            {
                work();
                done->store (true);
            },
            false);
        return pumpUntil ([done] { return done->load(); });
    }

    TestWindow window;
    juce::OpenGLContext context;
};
