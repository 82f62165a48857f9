// The renderer without a window: its scene, frame timer, randomise effect, outport messages
// and uniform geometry. No GL context exists in these tests (the component is never shown).

#include "visualiser/VisualiserFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Gives the Base64 PNG text of a plain image, the form in which a scene's TEXTURES child holds a
// picture, so that a test can tell by size and colour whether its own image came through.
juce::String pngText (juce::Colour colour, int width, int height)
{
    // The last argument leaves the new pixels uncleared; the fill that follows sets the whole
    // area, so no undefined pixel reaches the encoder.
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return imageToBase64Png (image);
}

// Builds a ROOT tree with its four settings as text, "0" or "1" for the flags, as attributes read
// from XML would be. It adds no TEXTURES child: a test that needs pictures appends one, and the
// saving test relies on its absence.
juce::ValueTree scene (const juce::String& fps, const juce::String& passes, const juce::String& clear,
                       const juce::String& showPlugin)
{
    juce::ValueTree root ("ROOT");
    root.setProperty ("fps", fps, nullptr);
    root.setProperty ("fbopass", passes, nullptr);
    root.setProperty ("clearOnSwap", clear, nullptr);
    root.setProperty ("showPlugin", showPlugin, nullptr);
    return root;
}

bool isCheckerboard (const juce::Image& image)
{
    return image.isValid() && image.getWidth() == 512 && image.getPixelAt (0, 0) == juce::Colour (0xff000000) &&
           image.getPixelAt (64, 0) == juce::Colour (0xffffffff) &&
           image.getPixelAt (64, 64) == juce::Colour (0xff000000);
}

// Makes the event that a numeric outport message arrives as. Only the tag, the kind and the number
// are set; the other fields keep what the default constructor gives them.
Runtime::MessageEvent numberMessage (Runtime::TagHash tag, double value)
{
    Runtime::MessageEvent event;
    event.tag = tag;
    event.kind = Runtime::MessageEvent::numberKind;
    event.numberValue = value;
    return event;
}
} // namespace

using RendererScene = VisualiserTest;

TEST_F (RendererScene, StartsWithTheDefaultSetsScene)
{
    OglRenderer renderer (*processor, levelSource);
    // isEquivalentTo compares type, properties and children, whereas == on two ValueTrees asks
    // whether they share one node.
    EXPECT_TRUE (renderer.getCurrentScene().isEquivalentTo (embeddedScene (0)));
    EXPECT_EQ (renderer.getFps(), 60);
    // Whole milliseconds by integer division: 1000 / 60 is 16, not 16.67.
    EXPECT_EQ (renderer.getTimerInterval(), 1000 / 60);
    EXPECT_EQ (renderer.getFbPasses(), 1);
    EXPECT_TRUE (renderer.getClearOnSwap());
    EXPECT_FALSE (renderer.getShowPlugin());
    EXPECT_EQ (renderer.extraParams, std::vector<float> (16, 0.0f));
    // The default scene's texture1 is its palette; the other slots show the checkerboard.
    const auto images = renderer.getTextureImages();
    EXPECT_TRUE (images[0].isValid());
    EXPECT_FALSE (isCheckerboard (images[0]));
    for (size_t k = 1; k < 4; ++k)
        EXPECT_TRUE (isCheckerboard (images[k])) << k;
}

TEST_F (RendererScene, LoadingASceneSetsTimingFlagsAndImagesSlotBySlot)
{
    OglRenderer renderer (*processor, levelSource);
    auto root = scene ("25", "3", "0", "1");
    juce::ValueTree textures ("TEXTURES");
    textures.setProperty ("texture1", pngText (juce::Colour (0xffff0000), 3, 2), nullptr);
    // The four slots cover four inputs: a real picture, empty text, no property at all, and text
    // that is no PNG.
    textures.setProperty ("texture2", "", nullptr);
    // texture3 absent
    textures.setProperty ("texture4", "no picture", nullptr);
    root.appendChild (textures, nullptr);

    renderer.loadVisualiserSettings (root);

    EXPECT_EQ (renderer.getFps(), 25);
    EXPECT_EQ (renderer.getTimerInterval(), 40);
    EXPECT_EQ (renderer.getFbPasses(), 3);
    EXPECT_FALSE (renderer.getClearOnSwap());
    EXPECT_FALSE (renderer.getFeedbackProgram().getClearOnSwap());
    EXPECT_TRUE (renderer.getShowPlugin());
    // == holds only for the same underlying node, so the renderer keeps the tree it was given and
    // not a copy; a later change to root would show in its current scene.
    EXPECT_TRUE (renderer.getCurrentScene() == root);

    const auto images = renderer.getTextureImages();
    ASSERT_TRUE (images[0].isValid());
    EXPECT_EQ (images[0].getWidth(), 3);
    // (2, 1) is the far corner of the 3 x 2 picture, so its whole extent was decoded.
    EXPECT_EQ (images[0].getPixelAt (2, 1), juce::Colour (0xffff0000));
    EXPECT_TRUE (isCheckerboard (images[1]));
    EXPECT_TRUE (isCheckerboard (images[2]));
    // Empty or absent text brings the checkerboard, but text that does not decode leaves the slot
    // with an invalid image.
    EXPECT_FALSE (images[3].isValid());
}

TEST_F (RendererScene, AnInvalidSceneShowsTheCheckerboardAndKeepsTimingAndTheProgramsFlag)
{
    OglRenderer renderer (*processor, levelSource);
    // These values differ from the defaults (60, 1 pass, clearing on), so that what the invalid
    // scene leaves alone can be told from what it resets.
    renderer.loadVisualiserSettings (scene ("25", "3", "0", "0"));

    renderer.loadVisualiserSettings (juce::ValueTree());

    for (const auto& image : renderer.getTextureImages())
        EXPECT_TRUE (isCheckerboard (image));
    // The current scene is replaced by a default one that says 60 frames, while the timer below
    // still runs at the 25 of the scene before: after an invalid load the tree and the running
    // state differ.
    const auto current = renderer.getCurrentScene();
    EXPECT_EQ (current.getType().toString(), "ROOT");
    EXPECT_EQ (static_cast<int> (current["fps"]), 60);
    EXPECT_EQ (current.getChildWithName ("TEXTURES")["texture1"].toString(), "");
    // The flag exists twice. The renderer's own goes back to true, while the feedback program
    // keeps the false from the earlier load.
    EXPECT_TRUE (renderer.getClearOnSwap());
    EXPECT_FALSE (renderer.getFeedbackProgram().getClearOnSwap());
    EXPECT_EQ (renderer.getFps(), 25);
    EXPECT_EQ (renderer.getTimerInterval(), 40);
    EXPECT_EQ (renderer.getFbPasses(), 3);
}

TEST_F (RendererScene, SavingWritesTheRenderersStateAndReencodesOnlyRealImages)
{
    OglRenderer renderer (*processor, levelSource);
    renderer.applyShaderSet (loadShaderSet (4));
    const auto original = imageFromBase64Png (embeddedScene (5).getChildWithName ("TEXTURES")["texture1"].toString());

    renderer.setFps (30);
    renderer.setFbPasses (2);
    renderer.setClearOnSwap (false);
    renderer.setShowPlugin (true);
    // Brings the renderer's present state into its scene tree; the values are then read back as
    // text, with the flags as "0" and "1".
    renderer.saveVisualiserSettings();

    const auto saved = renderer.getCurrentScene();
    EXPECT_EQ (saved["fps"].toString(), "30");
    EXPECT_EQ (saved["fbopass"].toString(), "2");
    EXPECT_EQ (saved["clearOnSwap"].toString(), "0");
    EXPECT_EQ (saved["showPlugin"].toString(), "1");

    const auto textures = saved.getChildWithName ("TEXTURES");
    const auto image = imageFromBase64Png (textures["texture1"].toString());
    ASSERT_TRUE (image.isValid());
    // Equal bounds are asserted first because the loop reads both images at the same coordinates.
    ASSERT_EQ (image.getBounds(), original.getBounds());
    // Pixels are compared, not the Base64 text, since encoding the same picture again may give
    // other bytes. Every third pixel in each direction is enough of a sample, and the assertion
    // stops at the first difference.
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), original.getPixelAt (x, y).getARGB());
    for (const auto* slot : { "texture2", "texture3", "texture4" })
        EXPECT_EQ (textures[slot].toString(), "") << slot;

    // A scene without TEXTURES gets one.
    renderer.loadVisualiserSettings (scene ("60", "1", "1", "0"));
    renderer.saveVisualiserSettings();
    EXPECT_TRUE (renderer.getCurrentScene().getChildWithName ("TEXTURES").isValid());
}

TEST_F (RendererScene, ClosingWritesTheSceneFileInTheDocumentsFolderThroughARename)
{
    {
        // The destructor writes the file, so the renderer lives in a scope of its own and the file
        // is read after it.
        OglRenderer renderer (*processor, levelSource);
        renderer.applyShaderSet (loadShaderSet (2));
        renderer.setFps (50);
    }

    const auto file = folders.sceneFile();
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ROOT"));
    EXPECT_TRUE (text.endsWith ("</ROOT>\r\n"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    const auto written = juce::ValueTree::fromXml (*xml);
    EXPECT_EQ (written["fps"].toString(), "50");
    EXPECT_TRUE (imageFromBase64Png (written.getChildWithName ("TEXTURES")["texture1"].toString()).isValid());
    // Nothing but the file in its folder (no temporary file left).
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);

    // Every close writes it again.
    {
        OglRenderer renderer (*processor, levelSource);
    }
    // 60 and not 50: the second close replaced the file, and the new renderer had started from the
    // default scene instead of reading what the first one wrote.
    EXPECT_EQ (juce::ValueTree::fromXml (*juce::parseXML (file))["fps"].toString(), "60");
}

TEST_F (RendererScene, AFailedSceneFileWriteLeavesTheEditorAndTheTargetAloneAndIsLogged)
{
    // Must exist before the renderers close, since their destructors log the failures.
    LogCapture log;

    // The documents "folder" is a file: the scene folder cannot be made.
    const auto blocker = folders.base.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    setDocumentsFolder (blocker);
    {
        OglRenderer renderer (*processor, levelSource);
    }
    EXPECT_EQ (blocker.loadFileAsString(), "x");
    ASSERT_EQ (log.lines().size(), 1);
    EXPECT_TRUE (log.lines()[0].startsWith ("Visualiser scene not saved: ")) << log.lines()[0];
    EXPECT_TRUE (log.lines()[0].endsWith (blocker.getFullPathName() + juce::File::getSeparatorString() + "Quillharbor" +
                                          juce::File::getSeparatorString() + "ZivekPerc" +
                                          juce::File::getSeparatorString() + "settings.xml"))
        << log.lines()[0];

    // The target is a folder: the replace fails, the folder stays and no temporary file stays.
    setDocumentsFolder (folders.documents);
    // Creates a folder at the very path of the scene file, with its parents, so that here the
    // scene folder can be made and only the last step, the replacing, fails.
    ASSERT_TRUE (folders.sceneFile().createDirectory());
    {
        OglRenderer renderer (*processor, levelSource);
    }
    EXPECT_TRUE (folders.sceneFile().isDirectory());
    // Only files are counted, so the folder standing in the target's place does not show up and
    // the result is 0.
    EXPECT_EQ (folders.sceneFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 0);
    ASSERT_EQ (log.lines().size(), 2);
    EXPECT_TRUE (log.lines()[1].endsWith (folders.sceneFile().getFullPathName())) << log.lines()[1];
}

TEST_F (RendererScene, FrameRateSetsTheTimerPeriodAndZeroStopsIt)
{
    OglRenderer renderer (*processor, levelSource);
    const struct
    {
        // The period is 1000 / fps with the fraction dropped: 7 frames give 142 ms (142.86) and 60
        // give 16.
        int fps, period;
    } cases[] = { { 100, 10 }, { 7, 142 }, { 60, 16 }, { 1000, 1 } };
    for (const auto& c : cases)
    {
        renderer.setFps (c.fps);
        EXPECT_TRUE (renderer.isTimerRunning());
        EXPECT_EQ (renderer.getTimerInterval(), c.period) << c.fps;
    }

    renderer.setFps (0);
    EXPECT_FALSE (renderer.isTimerRunning());
    renderer.setFps (-5);
    EXPECT_FALSE (renderer.isTimerRunning());

    // Starts the timer again after the stops above; otherwise the check after loading a scene with
    // 0 frames would hold without the load doing anything.
    renderer.setFps (60);
    renderer.loadVisualiserSettings (scene ("0", "1", "1", "0"));
    EXPECT_FALSE (renderer.isTimerRunning());
}

TEST_F (RendererScene, TicksReadTheLevelCountFramesAndFadeTheRandomEffect)
{
    OglRenderer renderer (*processor, levelSource);
    levelSource.level = 0.25f;
    renderer.setRandomEffect (1.0f);
    EXPECT_FLOAT_EQ (renderer.getFrameInputs().randomEffect, 1.0f);

    // Each tick takes 0.3 off the effect and stops at zero: 1.0, 0.7, 0.4, 0.1, then 0 instead of
    // -0.2.
    const float expected[] = { 0.7f, 0.4f, 0.1f, 0.0f, 0.0f };
    for (int tick = 0; tick < 5; ++tick)
    {
        // The tick is called directly and no message loop runs in the test, so the timer adds no
        // ticks of its own and the frame counter can be compared exactly.
        renderer.timerCallback();
        const auto inputs = renderer.getFrameInputs();
        EXPECT_NEAR (inputs.randomEffect, expected[tick], 1.0e-6f) << tick;
        EXPECT_EQ (inputs.frameCounter, tick + 1);
        EXPECT_FLOAT_EQ (inputs.rms, 0.25f);
    }

    // While the frames stand still the effect is not started.
    renderer.setFps (0);
    // It is the ticks that fade the effect; started while the timer stands still, it would stay at
    // full strength. The request is dropped, not kept until the frames run again.
    renderer.setRandomEffect (1.0f);
    EXPECT_EQ (renderer.getFrameInputs().randomEffect, 0.0f);
    renderer.setFps (60);
    renderer.setRandomEffect (0.5f);
    EXPECT_EQ (renderer.getFrameInputs().randomEffect, 0.5f);
}

TEST_F (RendererScene, OutportMessagesReachTheirValuesAndOtherTagsChangeNothing)
{
    OglRenderer renderer (*processor, levelSource);
    // The outports' tags as the runtime hashes their names.
    const struct
    {
        Runtime::TagHash tag;
        // A pointer to member lets one loop check the field each tag should reach and also the
        // fields it should leave alone.
        double OglRenderer::FrameInputs::*member;
    } outports[] = {
        { 1250678554u, &OglRenderer::FrameInputs::hfRms },     { 1513968414u, &OglRenderer::FrameInputs::lfRms },
        { 1832876668u, &OglRenderer::FrameInputs::feedbackA }, { 1832876669u, &OglRenderer::FrameInputs::feedbackB },
        { 889882610u, &OglRenderer::FrameInputs::note },       { 2845405629u, &OglRenderer::FrameInputs::velocity },
        { 582378233u, &OglRenderer::FrameInputs::modWheel },
    };

    // Rises by one per outport, from 1.5 to 7.5, so no two messages carry the same number and a
    // message that also landed in another field would be noticed.
    double value = 1.5;
    for (const auto& outport : outports)
    {
        // Through the processor, as the patch's messages arrive.
        processor->onMessageEvent (numberMessage (outport.tag, value));
        const auto inputs = renderer.getFrameInputs();
        EXPECT_EQ (inputs.*outport.member, value) << outport.tag;
        for (const auto& other : outports)
        {
            if (other.member != outport.member)
            {
                EXPECT_NE (inputs.*other.member, value);
            }
        }
        value += 1.0;
    }

    const auto before = renderer.getFrameInputs();
    // One above the first tag in the table: tags have to match exactly, and a near one must not be
    // taken for its neighbour.
    processor->onMessageEvent (numberMessage (1250678555u, 99.0));
    processor->onMessageEvent (numberMessage (allParamsTag, 99.0));
    const auto after = renderer.getFrameInputs();
    for (const auto& outport : outports)
        EXPECT_EQ (after.*outport.member, before.*outport.member);
}

TEST_F (RendererScene, DestroyedRendererNoLongerListensToTheProcessor)
{
    {
        // Two renderers on one processor, destroyed in reverse order: each has to take only itself
        // off the list.
        OglRenderer first (*processor, levelSource);
        OglRenderer second (*processor, levelSource);
    }
    // Would reach freed renderers if either had stayed in the list.
    processor->onMessageEvent (numberMessage (889882610u, 60.0));

    OglRenderer renderer (*processor, levelSource);
    processor->onMessageEvent (numberMessage (889882610u, 61.0));
    EXPECT_EQ (renderer.getFrameInputs().note, 61.0);
}

TEST (PassGeometry, ScaledOutputAndLogicalFeedbackFromThePadPosition)
{
    // 576 x 575 at scale 1.5 with the pad at (0.5, 0.25), truncating: output 864 x 862
    // (862.5), mouse (432, 0.75 * 862 = 646.5); feedback 576 x 575, mouse (288, 431.25).
    const auto output = OglRenderer::computePassGeometry (576, 575, 1.5f, 0.5f, 0.25f);
    EXPECT_EQ (output.resolution[0], 864);
    EXPECT_EQ (output.resolution[1], 862);
    EXPECT_EQ (output.mouse[0], 432);
    EXPECT_EQ (output.mouse[1], 646);

    const auto feedback = OglRenderer::computePassGeometry (576, 575, 1.0f, 0.5f, 0.25f);
    EXPECT_EQ (feedback.resolution[0], 576);
    EXPECT_EQ (feedback.resolution[1], 575);
    EXPECT_EQ (feedback.mouse[0], 288);
    EXPECT_EQ (feedback.mouse[1], 431);

    // The pad's top-left corner is GL's top row: y counts from the bottom.
    const auto corner = OglRenderer::computePassGeometry (100, 80, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ (corner.mouse[0], 0);
    // With the pad's y at 0 the result is (1 - 0) * 80, the full height, so mouse y runs from 0 up
    // to and including the height.
    EXPECT_EQ (corner.mouse[1], 80);
}

using RendererThreads = VisualiserTest;

// One thread writes the pad position while another copies the frame inputs. Since both coordinates
// get the same value, a copy in which they differ must have mixed two writes.
TEST_F (RendererThreads, AFramesCopyOfTheInputsIsNeverTorn)
{
    OglRenderer renderer (*processor, levelSource);
    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 };

    // The render thread's side: the pad's two coordinates are always written together.
    std::thread reader (
        [&]
        {
            while (!done.load())
            {
                const auto inputs = renderer.getFrameInputs();
                if (inputs.padX != inputs.padY)
                    ++torn;
            }
        });

    for (int i = 0; i < 20000; ++i)
    {
        // Runs from 0 to 0.999 and starts over, so neighbouring writes differ and a mixed pair
        // cannot look equal. The reader may copy before the first write, so the starting position
        // needs equal coordinates too.
        const float v = static_cast<float> (i % 1000) / 1000.0f;
        renderer.setPadPosition (v, v);
    }
    // Has to come before the join, as the reader loops until it sees the flag; the join in turn
    // comes before the locals that the thread uses by reference go away.
    done.store (true);
    reader.join();
    EXPECT_EQ (torn.load(), 0);
}
