/*
 * Feeds two shader programs with the plug-in's state and draws the visualiser from them, paced by
 * a timer. The message thread gathers pad position, level, patch values and scene images into
 * members under frameMutex; a tick updates them and asks for a repaint, and render then copies
 * them and draws outside the lock. A scene is a ValueTree: loading it runs the setters, saving
 * fills it again from the members, and destruction writes it to disk. GL objects are touched on
 * the render thread, so new images and shader texts reach it through flags that the next frame
 * picks up.
 */
#include "visualiser/OglRenderer.h"

#include "runtime/List.h"

using namespace juce::gl;

namespace
{
const juce::Identifier rootType ("ROOT");
const juce::Identifier texturesType ("TEXTURES");
const juce::Identifier fpsId ("fps");
const juce::Identifier fbopassId ("fbopass");
const juce::Identifier clearOnSwapId ("clearOnSwap");
const juce::Identifier showPluginId ("showPlugin");
// Index k here is texture slot k: loading and saving both walk this array beside the images, so
// slot 0 belongs to the attribute texture1.
const juce::Identifier textureIds[4] = { "texture1", "texture2", "texture3", "texture4" };

const char* const defaultSceneText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                     "<ROOT fps=\"60\" fbopass=\"1\" clearOnSwap=\"1\" showPlugin=\"0\">\r\n"
                                     "  <TEXTURES texture1=\"\" texture2=\"\" texture3=\"\" texture4=\"\"/>\r\n"
                                     "</ROOT>\r\n";

// Text that is not well-formed XML gives an invalid tree instead of an error.
juce::ValueTree parseScene (const juce::String& text)
{
    if (auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

// The number a message carries: a number message's value, or a list's first item.
bool messageNumber (const Runtime::MessageEvent& event, double& value)
{
    if (event.kind == Runtime::MessageEvent::numberKind)
    {
        value = event.numberValue;
        return true;
    }
    // A null or empty list falls through to false with value untouched; handleMessage then drops
    // the message and the last number stands.
    if (event.kind == Runtime::MessageEvent::listKind && event.list != nullptr && event.list->length > 0)
    {
        value = (*event.list)[0];
        return true;
    }
    return false;
}
} // namespace

OglRenderer::OglRenderer (AudioPluginAudioProcessor& owner, Listener& rendererListener)
    : processor (owner)
    , listener (rendererListener)
    , defaultSceneXml (defaultSceneText)
{
    // The base attached the context already; the version must be chosen before attaching,
    // and frames are drawn only when the component asks for a repaint. The component paints
    // nothing, so the context does not paint components: with component painting on, JUCE
    // holds the message thread's lock for the whole of every frame, and a slow (software) GL
    // would stall the editor.
    openGLContext.detach();
    openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    openGLContext.setComponentPaintingEnabled (false);
    openGLContext.setContinuousRepainting (false);
    openGLContext.attachTo (*this);

    feedbackProgram.setClearOnSwap (true);
    applyShaderSet (loadDefaultShaderSet());
    startTimer (16);

    processor.removeMessageListener (this);
    processor.addMessageListener (this);
}

OglRenderer::~OglRenderer()
{
    // Messages and ticks stop before the context goes, so neither changes the frame inputs nor
    // asks for a repaint during the teardown.
    processor.removeMessageListener (this);
    stopTimer();
    // Runs shutdown() on the render thread while the context still exists.
    shutdownOpenGL();
    // Works from currentScene and the CPU-side images alone, so it can run after the GL objects
    // are gone.
    writeSettingsFile();
}

//==============================================================================
void OglRenderer::applyShaderSet (ShaderSet set)
{
    // Both programs share one vertex text. The texts are stored before either recompile is
    // requested: the render thread may take up a request at once, and would otherwise compile the
    // old texts and clear the request.
    feedbackProgram.setSources (set.vertexText, set.feedbackFragmentText);
    outputProgram.setSources (set.vertexText, set.outputFragmentText);
    loadVisualiserSettings (set.settings);
    outputProgram.requestRecompile();
    feedbackProgram.requestRecompile();
}

void OglRenderer::setPadPosition (float x, float y)
{
    const std::lock_guard<std::mutex> guard (frameMutex);
    padX = x;
    padY = y;
}

void OglRenderer::setRandomEffect (float amount)
{
    // The effect is lowered by timerCallback alone. With the timer stopped the amount would never
    // fade, so it is not taken at all.
    if (!isTimerRunning() || getTimerInterval() <= 0)
        return;

    const std::lock_guard<std::mutex> guard (frameMutex);
    randomEffect = amount;
}

void OglRenderer::handleMessage (const Runtime::MessageEvent& event)
{
    // The tags are hashed once, on the first message; later messages compare hashes only.
    static const Runtime::TagHash hfRmsTag = Runtime::tagHash ("hfRms");
    static const Runtime::TagHash lfRmsTag = Runtime::tagHash ("lfRms");
    static const Runtime::TagHash feedbackATag = Runtime::tagHash ("feedbackA");
    static const Runtime::TagHash feedbackBTag = Runtime::tagHash ("feedbackB");
    static const Runtime::TagHash noteTag = Runtime::tagHash ("note");
    static const Runtime::TagHash velocityTag = Runtime::tagHash ("velocity");
    static const Runtime::TagHash modWheelTag = Runtime::tagHash ("modWheel");

    // Picking an address reads no guarded value, so the lock is needed for the write alone. An
    // unknown tag leaves the pointer null and the message is dropped.
    double* member = nullptr;
    if (event.tag == hfRmsTag)
        member = &hfRms;
    else if (event.tag == lfRmsTag)
        member = &lfRms;
    else if (event.tag == feedbackATag)
        member = &feedbackA;
    else if (event.tag == feedbackBTag)
        member = &feedbackB;
    else if (event.tag == noteTag)
        member = &note;
    else if (event.tag == velocityTag)
        member = &velocity;
    else if (event.tag == modWheelTag)
        member = &modWheel;

    double value = 0.0;
    if (member == nullptr || !messageNumber (event, value))
        return;

    const std::lock_guard<std::mutex> guard (frameMutex);
    *member = value;
}

//==============================================================================
void OglRenderer::loadVisualiserSettings (juce::ValueTree scene)
{
    // Each load makes a new checkerboard, and a slot counts as unset while it holds this same
    // image. Comparing juce::Image objects compares the shared pixel data they refer to, not the
    // pixels, so the slots must be given this object and not an equal one.
    placeholderImage = createCheckerboardImage (juce::Colour (0xff000000), juce::Colour (0xffffffff));

    if (!scene.isValid())
    {
        {
            const std::lock_guard<std::mutex> guard (frameMutex);
            textureImages.fill (placeholderImage);
        }
        currentScene = parseScene (defaultSceneXml);
        clearOnSwap = true;
        return;
    }

    currentScene = scene;
    // A missing attribute reads as false or 0: a scene without fps stops the timer, and one
    // without fbopass draws no feedback pass.
    setClearOnSwap (static_cast<bool> (scene.getProperty (clearOnSwapId)));
    setShowPlugin (static_cast<bool> (scene.getProperty (showPluginId)));
    setFbPasses (static_cast<int> (scene.getProperty (fbopassId)));
    setFps (static_cast<int> (scene.getProperty (fpsId)));

    // Decoded outside the lock: a PNG takes a while, a frame must not wait for it.
    std::array<juce::Image, 4> images;
    // Without a TEXTURES child this tree is invalid, its properties read as empty text and all
    // four slots get the placeholder.
    const auto texturesTree = scene.getChildWithName (texturesType);
    for (size_t k = 0; k < images.size(); ++k)
    {
        const auto text = texturesTree.getProperty (textureIds[k]).toString();
        images[k] = text.isNotEmpty() ? imageFromBase64Png (text) : placeholderImage;
    }

    {
        const std::lock_guard<std::mutex> guard (frameMutex);
        textureImages = images;
    }
    // Raised after the images are in place. Render lowers the flag before it copies them, so a
    // load landing in between costs one more reload but is not missed.
    texturesDirty.store (true);
}

void OglRenderer::saveVisualiserSettings()
{
    if (!currentScene.isValid())
        return;

    // currentScene is a handle to the tree passed to loadVisualiserSettings, not a deep copy, so
    // these writes show through the caller's handle too. The null undo manager keeps them out of
    // any undo history.
    currentScene.setProperty (fpsId, fps, nullptr);
    currentScene.setProperty (fbopassId, fbopass.load(), nullptr);
    currentScene.setProperty (clearOnSwapId, clearOnSwap ? 1 : 0, nullptr);
    currentScene.setProperty (showPluginId, showPlugin ? 1 : 0, nullptr);

    auto texturesTree = currentScene.getChildWithName (texturesType);
    if (!texturesTree.isValid())
    {
        texturesTree = juce::ValueTree (texturesType);
        currentScene.appendChild (texturesTree, nullptr);
    }

    // A slot still showing the placeholder is not written, so the checkerboard does not turn into
    // a stored texture; its attribute keeps what it had.
    const auto images = getTextureImages();
    for (size_t k = 0; k < images.size(); ++k)
        if (images[k] != placeholderImage)
            texturesTree.setProperty (textureIds[k], imageToBase64Png (images[k]), nullptr);
}

void OglRenderer::writeSettingsFile()
{
    // The setters change members only, so the tree is brought up to date before it is turned into
    // text.
    saveVisualiserSettings();
    // A failure to write the file goes to JUCE's logger only: the scene file is a by-product,
    // and the editor must close whatever happens to it.
    const auto result =
        replaceFileAtomically (getVisualiserFolder().getChildFile ("settings.xml"), toXmlText (currentScene));
    if (result.failed())
        juce::Logger::writeToLog ("Visualiser scene not saved: " + result.getErrorMessage());
}

void OglRenderer::setFbPasses (int passes)
{
    fbopass.store (passes);
}

void OglRenderer::setFps (int newFps)
{
    // The division is whole: 60 gives 16 ms, a little over 60 ticks a second, and 25 gives exactly
    // 40 ms. Rates above 1000 give 0, which JUCE rounds up to 1 ms.
    fps = newFps;
    stopTimer();
    if (fps > 0)
        startTimer (1000 / fps);
}

void OglRenderer::setClearOnSwap (bool on)
{
    // Kept twice: this copy goes into the saved scene, the program's own flag is the one its
    // render pass reads.
    clearOnSwap = on;
    feedbackProgram.setClearOnSwap (on);
}

void OglRenderer::setShowPlugin (bool on)
{
    showPlugin = on;
}

std::array<juce::Image, 4> OglRenderer::getTextureImages() const
{
    const std::lock_guard<std::mutex> guard (frameMutex);
    return textureImages;
}

OglRenderer::FrameInputs OglRenderer::getFrameInputs() const
{
    // std::mutex is not recursive. Render already holds it when it needs the inputs, so it calls
    // copyFrameInputsLocked directly; calling this method there would deadlock.
    const std::lock_guard<std::mutex> guard (frameMutex);
    return copyFrameInputsLocked();
}

// With frameMutex held.
OglRenderer::FrameInputs OglRenderer::copyFrameInputsLocked() const
{
    FrameInputs inputs;
    inputs.padX = padX;
    inputs.padY = padY;
    inputs.rms = rms;
    inputs.frameCounter = frameCounter;
    inputs.randomEffect = randomEffect;
    inputs.hfRms = hfRms;
    inputs.lfRms = lfRms;
    inputs.feedbackA = feedbackA;
    inputs.feedbackB = feedbackB;
    inputs.note = note;
    inputs.velocity = velocity;
    inputs.modWheel = modWheel;
    inputs.renderScale = renderScale;
    inputs.width = width;
    inputs.height = height;
    return inputs;
}

// With w 832, h 640, scale 2 and the pad at (0.25, 0.25), the resolution is 1664 x 1280 and the
// mouse (416, 960). The mouse is scaled from the already truncated resolution, so it stays in the
// same pixel space as the pass.
OglRenderer::PassGeometry OglRenderer::computePassGeometry (int w, int h, float scale, float x, float y)
{
    PassGeometry geometry;
    geometry.resolution[0] = static_cast<int> (static_cast<float> (w) * scale);
    geometry.resolution[1] = static_cast<int> (static_cast<float> (h) * scale);
    geometry.mouse[0] = static_cast<int> (static_cast<float> (geometry.resolution[0]) * x);
    geometry.mouse[1] = static_cast<int> (static_cast<float> (geometry.resolution[1]) * (1.0f - y));
    return geometry;
}

bool OglRenderer::hasGlObjects() const
{
    return glObjectsExist.load();
}

//==============================================================================
void OglRenderer::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const std::lock_guard<std::mutex> guard (frameMutex);
    renderScale = scale;
}

void OglRenderer::resized()
{
    const std::lock_guard<std::mutex> guard (frameMutex);
    width = getWidth();
    height = getHeight();
}

void OglRenderer::timerCallback()
{
    // Asked before the lock is taken, so the owner's code does not run with frameMutex held.
    const float level = listener.getRmsLevel();
    {
        const std::lock_guard<std::mutex> guard (frameMutex);
        rms = level;
        ++frameCounter;
        // The clamp ends the fade at exactly 0: an amount of 1 goes to about 0.7, 0.4, 0.1 and
        // then 0, not -0.2.
        if (randomEffect > 0.0f)
            randomEffect = juce::jmax (0.0f, randomEffect - randomEffectStep);
    }
    // With continuous repainting off, this is what leads to the next call of render.
    repaint();
}

void OglRenderer::initialise()
{
    // The list's length fixes both this buffer and the width of the data texture, one texel per
    // value. Render uploads from the one into the other, so the two sizes must stay equal.
    frameValues.assign (static_cast<size_t> (getListLength ("allParams")), 0.0f);

    glGenTextures (1, &dataTexture);
    glBindTexture (GL_TEXTURE_2D, dataTexture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_R32F, static_cast<GLsizei> (frameValues.size()), 1, 0, GL_RED, GL_FLOAT,
                  nullptr);
    // Neighbouring texels are unrelated parameters, so a lookup must return one value and not a
    // blend of two.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);

    const auto inputs = getFrameInputs();
    // The size has to be set first, because compile also allocates the feedback textures with it.
    feedbackProgram.setSize (inputs.width, inputs.height);
    feedbackProgram.compile();
    outputProgram.compile();

    const auto images = getTextureImages();
    for (size_t k = 0; k < textures.size(); ++k)
        if (images[k].isValid())
            textures[k].loadImage (images[k]);

    glObjectsExist.store (true);
}

void OglRenderer::shutdown()
{
    outputProgram.release();
    feedbackProgram.release();

    for (auto& texture : textures)
        texture.release();

    // The data texture lives on unit 1. Its name is zeroed after deletion, so a second shutdown
    // does not delete it again.
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);
    if (dataTexture != 0)
        glDeleteTextures (1, &dataTexture);
    dataTexture = 0;

    glObjectsExist.store (false);
}

void OglRenderer::render()
{
    const double crosshairValue = appSettings->getShowCrosshair();

    // The context paints no components, so paint is not called while frames are drawn: the
    // scale of the display the frame goes to is taken here.
    const auto scale = static_cast<float> (openGLContext.getRenderingScale());

    // Everything the frame reads, copied under the lock; the drawing runs outside it.
    FrameInputs inputs;
    std::array<juce::Image, 4> newImages;
    // Reading and lowering the flag is one atomic step, done before the images are copied. A
    // request that arrives later stays raised for the next frame.
    const bool reloadTextures = texturesDirty.exchange (false);
    {
        const std::lock_guard<std::mutex> guard (frameMutex);
        crosshair = static_cast<float> (crosshairValue);
        if (scale > 0.0f)
            renderScale = scale;
        inputs = copyFrameInputsLocked();
        if (reloadTextures)
            newImages = textureImages;
    }

    if (reloadTextures)
        for (size_t k = 0; k < textures.size(); ++k)
        {
            // The old texture goes first, so a slot whose new image is invalid ends up with no
            // texture and not with the previous scene's picture.
            textures[k].release();
            if (newImages[k].isValid())
                textures[k].loadImage (newImages[k]);
        }

    // frameValues keeps its size and is passed with its capacity; the returned count decides how
    // many texels are uploaded below.
    const int numValues = processor.copyOutputValues (frameValues.data(), static_cast<int> (frameValues.size()));

    const auto fill = [&inputs] (ShaderProgram& program, const PassGeometry& geometry)
    {
        program.resolution[0] = geometry.resolution[0];
        program.resolution[1] = geometry.resolution[1];
        program.mouse[0] = geometry.mouse[0];
        program.mouse[1] = geometry.mouse[1];
        program.time = inputs.frameCounter;
        program.rms = inputs.rms;
        program.hfRms = inputs.hfRms;
        program.lfRms = inputs.lfRms;
        program.feedbackA = inputs.feedbackA;
        program.feedbackB = inputs.feedbackB;
        program.note = inputs.note;
        program.velocity = inputs.velocity;
        program.modWheel = inputs.modWheel;
        program.randomEffect = inputs.randomEffect;
    };
    // The output pass works in physical pixels, the feedback pass in logical ones. On a display
    // with scale 2 the same pad position therefore gives the output pass mouse coordinates twice
    // as large.
    fill (outputProgram,
          computePassGeometry (inputs.width, inputs.height, inputs.renderScale, inputs.padX, inputs.padY));
    outputProgram.showCrosshair = crosshairValue;
    fill (feedbackProgram, computePassGeometry (inputs.width, inputs.height, 1.0f, inputs.padX, inputs.padY));

    const auto background = juce::Colour (visualiserBackgroundColour);
    glClearColor (background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue(),
                  background.getFloatAlpha());
    // Clearing comes before both passes, so the background is what shows when the output program
    // has nothing to draw.
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // The units are a contract with ShaderProgram::setUniforms: 1 for the data, 2 to 5 for the
    // four images. With no new values the texture keeps the last upload.
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, dataTexture);
    if (numValues > 0)
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, numValues, 1, GL_RED, GL_FLOAT, frameValues.data());

    for (size_t k = 0; k < textures.size(); ++k)
    {
        glActiveTexture (static_cast<GLenum> (GL_TEXTURE2 + k));
        glBindTexture (GL_TEXTURE_2D, textures[k].getTextureID());
    }

    // Read once, so a change from the message thread cannot alter the loop midway. The uniforms
    // stay the same for all passes of a frame, but each pass reads the picture the one before it
    // drew.
    const int passes = fbopass.load();
    for (int pass = 0; pass < passes; ++pass)
        feedbackProgram.render();

    // A recompile requested since the last frame happens inside the feedback pass; with no
    // feedback pass this frame, the output pass still shows the last result.
    outputProgram.inputTexture = feedbackProgram.getReadTexture();
    // Must come after the feedback passes: ShaderProgram::render unbinds unit 1 when it has drawn,
    // and a feedback pass after it would find no data texture.
    outputProgram.render();

    for (GLenum unit = GL_TEXTURE1; unit <= GL_TEXTURE5; ++unit)
    {
        glActiveTexture (unit);
        glBindTexture (GL_TEXTURE_2D, 0);
    }
    glActiveTexture (GL_TEXTURE0);
}
