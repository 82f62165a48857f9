// The renderer in a window on a virtual display, checked on screenshots the X server gives:
// every model draws a moving picture of its own, the crosshair follows the display setting,
// a broken shader draws nothing and breaks nothing, frames never touch the settings file,
// and renderers come and go without leaving GL objects behind.

#include "visualiser/display/DisplayFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
const juce::Colour background (visualiserBackgroundColour);

Runtime::MessageEvent numberMessage (Runtime::TagHash tag, double value)
{
    Runtime::MessageEvent event;
    event.tag = tag;
    event.kind = Runtime::MessageEvent::numberKind;
    event.numberValue = value;
    return event;
}

// Sound arriving: the level, a note with its velocity, the mod wheel and the two band levels.
void playSomething (AudioPluginAudioProcessor& processor, LevelSource& level)
{
    level.level = 0.2f;
    processor.onMessageEvent (numberMessage (889882610u, 64.0));   // note
    processor.onMessageEvent (numberMessage (2845405629u, 100.0)); // velocity
    processor.onMessageEvent (numberMessage (582378233u, 40.0));   // modWheel
    processor.onMessageEvent (numberMessage (1250678554u, 0.1));   // hfRms
    processor.onMessageEvent (numberMessage (1513968414u, 0.15));  // lfRms
}

long residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return resident * sysconf (_SC_PAGESIZE) / (1024 * 1024);
}

// Share of a column's (or row's) pixels that are the crosshair's white, best of the line and
// its two neighbours.
double whiteShare (const juce::Image& image, int position, bool column)
{
    double best = 0.0;
    for (int p = position - 1; p <= position + 1; ++p)
    {
        const int length = column ? image.getHeight() : image.getWidth();
        int white = 0;
        for (int i = 0; i < length; ++i)
        {
            const auto c = column ? image.getPixelAt (p, i) : image.getPixelAt (i, p);
            if (c.getRed() >= 250 && c.getGreen() >= 250 && c.getBlue() >= 250)
                ++white;
        }
        best = juce::jmax (best, static_cast<double> (white) / length);
    }
    return best;
}
} // namespace

using RendererWindowTest = VisualiserTest;

TEST_F (RendererWindowTest, EveryModelDrawsAMovingPictureOfItsOwn)
{
    RendererWindow window (*processor, levelSource);
    window->setPadPosition (0.3f, 0.6f);
    playSomething (*processor, levelSource);
    ASSERT_TRUE (window.waitForFrames (5));

    juce::Image previous;
    for (int model = -1; model < 16; ++model)
    {
        SCOPED_TRACE ("model index " + std::to_string (model));
        window->applyShaderSet (loadShaderSet (model));
        ASSERT_TRUE (window.waitForFrames (40));
        const auto name = "model_" + juce::String (model + 1);
        const auto first = window.shot (name);
        ASSERT_TRUE (first.isValid());
        ASSERT_EQ (first.getWidth(), 576);
        ASSERT_EQ (first.getHeight(), 575);
        ASSERT_TRUE (window.waitForFrames (20));
        const auto later = window.shot (name + "_later");

        EXPECT_EQ (window->getOutputProgram().getLastLog(), "");
        EXPECT_EQ (window->getFeedbackProgram().getLastLog(), "");
        // A picture, not the clear colour.
        EXPECT_GT (shareUnlike (first, background), 0.3);
        // It moves.
        EXPECT_GT (shareChanged (first, later), 0.01);
        // It is not the previous model's.
        if (previous.isValid())
        {
            EXPECT_GT (shareChanged (previous, first), 0.2);
        }
        previous = first;
    }
}

TEST_F (RendererWindowTest, TheCrosshairFollowsTheDisplaySettingAndThePad)
{
    RendererWindow window (*processor, levelSource);
    window->applyShaderSet (loadShaderSet (7));
    // The pad at (0.5, 0.25): the lines run through column 288 and row 143 (575 x 0.25,
    // counted from the top).
    window->setPadPosition (0.5f, 0.25f);
    ASSERT_TRUE (window.waitForFrames (30));
    const auto on = window.shot ("crosshair_on");
    EXPECT_GT (whiteShare (on, 288, true), 0.9);
    EXPECT_GT (whiteShare (on, 143, false), 0.9);
    // Nowhere else.
    EXPECT_LT (whiteShare (on, 100, true), 0.1);
    EXPECT_LT (whiteShare (on, 400, false), 0.1);
    // Frames read the setting but never write its file.
    EXPECT_FALSE (folders.settingsFile().exists());

    acquireAppSettings()->setShowCrosshair (false);
    ASSERT_TRUE (window.waitForFrames (5));
    const auto off = window.shot ("crosshair_off");
    EXPECT_LT (whiteShare (off, 288, true), 0.1);
    EXPECT_LT (whiteShare (off, 143, false), 0.1);
    EXPECT_TRUE (folders.settingsFile().existsAsFile());

    // The pad moved: the lines follow it.
    acquireAppSettings()->setShowCrosshair (true);
    window->setPadPosition (0.25f, 0.5f);
    ASSERT_TRUE (window.waitForFrames (5));
    const auto moved = window.shot ("crosshair_moved");
    EXPECT_GT (whiteShare (moved, 144, true), 0.9);
    EXPECT_GT (whiteShare (moved, 287, false), 0.9);
    EXPECT_LT (whiteShare (moved, 288, true), 0.1);
}

TEST_F (RendererWindowTest, ABrokenShaderDrawsNothingAndTheNextGoodSetDrawsAgain)
{
    RendererWindow window (*processor, levelSource);
    ASSERT_TRUE (window.waitForFrames (10));

    auto broken = loadShaderSet (2);
    broken.outputFragmentText = "#version 330 core\nout vec4 fragColor;\nvoid main() { fragColor = nonsense; }\n";
    broken.feedbackFragmentText =
        broken.feedbackFragmentText.replace ("void main()", "void main() { broken(); }\nvoid x()");
    window->applyShaderSet (broken);
    ASSERT_TRUE (window.waitForFrames (10));
    const auto blank = window.shot ("broken_shader");

    EXPECT_EQ (window->getOutputProgram().getProgram(), 0u);
    EXPECT_EQ (window->getFeedbackProgram().getProgram(), 0u);
    EXPECT_TRUE (window->getOutputProgram().getLastLog().isNotEmpty());
    EXPECT_TRUE (window->getFeedbackProgram().getLastLog().isNotEmpty());
    // Only the clear colour.
    EXPECT_LT (shareUnlike (blank, background, 6), 0.01);

    window->applyShaderSet (loadShaderSet (2));
    ASSERT_TRUE (window.waitForFrames (20));
    EXPECT_GT (shareUnlike (window.shot ("after_broken_shader"), background), 0.3);
}

TEST_F (RendererWindowTest, WithoutFeedbackPassesTheOutputKeepsShowingTheLastResult)
{
    RendererWindow window (*processor, levelSource);
    window->applyShaderSet (loadShaderSet (0));
    playSomething (*processor, levelSource);
    ASSERT_TRUE (window.waitForFrames (30));

    window->setFbPasses (0);
    ASSERT_TRUE (window.waitForFrames (3));
    const auto first = window.shot ("no_feedback_pass");
    ASSERT_TRUE (window.waitForFrames (10));
    const auto later = window.shot ("no_feedback_pass_later");

    EXPECT_GT (shareUnlike (first, background), 0.3);
    EXPECT_LT (shareChanged (first, later, 2), 0.001);

    // Three passes a frame run the field on faster than one.
    window->setFbPasses (3);
    ASSERT_TRUE (window.waitForFrames (10));
    EXPECT_GT (shareChanged (later, window.shot ("three_feedback_passes")), 0.01);
}

TEST_F (RendererWindowTest, TwoHundredRenderersComeAndGoWithoutLeavingGlObjects)
{
    TestWindow host ({ 20, 20, 576, 575 });
    int drawn = 0, leftBehind = 0;
    long residentAfterWarmUp = 0;
    for (int i = 0; i < 200; ++i)
    {
        if (i == 20)
            residentAfterWarmUp = residentMegabytes();
        auto renderer = std::make_unique<OglRenderer> (*processor, levelSource);
        renderer->setBounds (0, 0, 576, 575);
        host.addAndMakeVisible (*renderer);
        if (pumpUntil ([&] { return renderer->getFrameCounter() >= 2; }, 20000) && renderer->hasGlObjects())
            ++drawn;
        // Closing the context releases every GL object of the renderer on its render thread.
        renderer->openGLContext.detach();
        leftBehind += renderer->hasGlObjects() ? 1 : 0;
        host.removeChildComponent (renderer.get());
    }
    EXPECT_EQ (drawn, 200);
    EXPECT_EQ (leftBehind, 0);
    // Each renderer holds about 4 MB of images (the scene's and three 512 x 512
    // checkerboards) besides its GL objects: 180 leaked renderers would be far above this.
    EXPECT_LT (residentMegabytes() - residentAfterWarmUp, 40);
    // The settings were shared and never written; the scene was written at every close.
    EXPECT_FALSE (folders.settingsFile().exists());
    EXPECT_TRUE (folders.sceneFile().existsAsFile());
}

namespace
{
// Holds whoever logs (the render thread reporting a shader that does not compile, in the
// middle of drawing a frame) until the test opens the gate, or for ten seconds at most: a
// frame that held the message thread's lock would otherwise hold the test's own message pump
// for ever. A gate that had to open itself says so.
struct GateLogger : juce::Logger
{
    void logMessage (const juce::String&) override
    {
        std::unique_lock<std::mutex> lock (mutex);
        entered = true;
        if (!opened.wait_for (lock, std::chrono::seconds (10), [this] { return open; }))
            open = openedItself = true;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            open = true;
        }
        opened.notify_all();
    }

    bool hasEntered()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return entered;
    }

    bool hasOpenedItself()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return openedItself;
    }

    std::mutex mutex;
    std::condition_variable opened;
    bool entered = false, open = false, openedItself = false;
};
} // namespace

TEST_F (RendererWindowTest, AFrameStuckInTheMiddleOfDrawingBlocksNoOtherThread)
{
    RendererWindow window (*processor, levelSource);
    ASSERT_TRUE (window.waitForFrames (3));

    GateLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    auto broken = loadShaderSet (1);
    broken.outputFragmentText = "#version 330 core\nvoid main() { undefined(); }\n";
    window->applyShaderSet (broken);
    const bool stuck = pumpUntil ([&] { return logger.hasEntered(); });

    // The render thread now stands inside a frame's output pass. Everything the message
    // thread does with the frame state goes through.
    std::atomic<bool> done{ false };
    std::thread writer (
        [&]
        {
            window->setPadPosition (0.7f, 0.2f);
            window->setRandomEffect (0.5f);
            window->handleMessage (numberMessage (889882610u, 72.0));
            window->loadVisualiserSettings (embeddedScene (4));
            done.store (true);
        });
    // A deadlock guard, not a measurement: the writer needs microseconds.
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (!done.load() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    const bool wentThrough = done.load();

    logger.release();
    writer.join();
    juce::Logger::setCurrentLogger (nullptr);

    ASSERT_TRUE (stuck);
    // The test's message pump ran on while the frame stood still.
    EXPECT_FALSE (logger.hasOpenedItself()) << "the stuck frame held the message thread until its gate gave up";
    EXPECT_TRUE (wentThrough);
    const auto inputs = window->getFrameInputs();
    EXPECT_EQ (inputs.padX, 0.7f);
    EXPECT_EQ (inputs.note, 72.0);
    // Frames go on after the gate opens.
    EXPECT_TRUE (window.waitForFrames (3));
}
