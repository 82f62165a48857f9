#pragma once

#include "processor/PluginProcessor.h"
#include "visualiser/AppSettings.h"
#include "visualiser/ShaderProgram.h"
#include "visualiser/ShaderSet.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

// The visualiser that the editor places under the XY pad: an OpenGL component drawing, once
// per timer tick, the feedback pass fbopass times and then the output pass to the screen,
// from the processor's 186 mapped values (a one-row float texture), the output level, the
// patch's outport values, the pad position, the randomise effect, the scene's four images and
// the display setting showCrosshair.
//
// Threads: construction, destruction, timer ticks, handleMessage, applyShaderSet, the
// setters and the scene operations on the message thread; initialise, render and shutdown on
// the context's render thread. The frame inputs are guarded by frameMutex, which render holds
// only while it copies them: the drawing itself runs outside it, so a slow GL never stalls
// the message thread.
class OglRenderer
    : public juce::OpenGLAppComponent
    , public juce::Timer
    , public AudioPluginAudioProcessor::MessageListener
{
public:
    // The renderer's owner (the editor).
    class Listener
    {
    public:
        // The current output level (the processor's rmsLevel). Message thread.
        virtual float getRmsLevel() = 0;

    protected:
        ~Listener() = default;
    };

    OglRenderer (AudioPluginAudioProcessor& processor, Listener& listener);
    ~OglRenderer() override;

    // Installs a shader set: its texts (both programs recompile at their next draw) and its
    // scene. Message thread.
    void applyShaderSet (ShaderSet set);

    // The pad position, each 0 to 1, y counted from the top edge (the pad reports it so).
    void setPadPosition (float x, float y);
    // Starts the fading randomise effect at the amount (it falls by 0.3 per tick); ignored
    // while the frame timer is stopped.
    void setRandomEffect (float amount);

    // AudioPluginAudioProcessor::MessageListener: the patch's outports hfRms, lfRms,
    // feedbackA, feedbackB, note, velocity and modWheel; other tags are ignored.
    void handleMessage (const Runtime::MessageEvent& event) override;

    // The scene: reader, writer (into currentScene) and file writer (getVisualiserFolder() /
    // "settings.xml", through a temporary file; a failure goes to JUCE's logger only).
    void loadVisualiserSettings (juce::ValueTree scene);
    void saveVisualiserSettings();
    void writeSettingsFile();

    // Scene operations.
    void setFbPasses (int passes);
    // Frame rate of the timer: period 1000 / fps ms; 0 or less stops the frames.
    void setFps (int newFps);
    void setClearOnSwap (bool on);
    void setShowPlugin (bool on);

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;

    // juce::OpenGLAppComponent: render thread.
    void initialise() override;
    void shutdown() override;
    void render() override;

    // juce::Timer: one frame (level, counter, effect, repaint).
    void timerCallback() override;

    // What one frame reads, copied together under frameMutex.
    struct FrameInputs
    {
        float padX = 0, padY = 0;
        float rms = 0;
        int frameCounter = 0;
        float randomEffect = 0;
        double hfRms = 0, lfRms = 0, feedbackA = 0, feedbackB = 0, note = 0, velocity = 0, modWheel = 0;
        float renderScale = 1.0f;
        int width = 832, height = 640;
    };
    FrameInputs getFrameInputs() const;

    // The resolution and mouse uniforms of a pass, from the component's logical size, the
    // scale to physical pixels (1 for the feedback pass) and the pad position. Conversions
    // truncate; the mouse's y counts from the bottom, as GL's window coordinates do.
    struct PassGeometry
    {
        int resolution[2];
        int mouse[2];
    };
    static PassGeometry computePassGeometry (int width, int height, float scale, float padX, float padY);

    juce::ValueTree getCurrentScene() const { return currentScene; }
    int getFps() const { return fps; }
    int getFbPasses() const { return fbopass.load(); }
    bool getClearOnSwap() const { return clearOnSwap; }
    bool getShowPlugin() const { return showPlugin; }
    // Copies of the four slot images (slot 0 ... 3 for texture1 ... texture4).
    std::array<juce::Image, 4> getTextureImages() const;
    // True while any GL object of the renderer exists (between initialise and shutdown).
    bool hasGlObjects() const;

    ShaderProgram& getOutputProgram() { return outputProgram; }
    ShaderProgramFbo& getFeedbackProgram() { return feedbackProgram; }

    // Extra shader parameters, uploaded as "extraParams"; both programs read this vector.
    std::vector<float> extraParams = std::vector<float> (16, 0.0f);

private:
    // The frame inputs, with frameMutex held by the caller.
    FrameInputs copyFrameInputsLocked() const;

    AudioPluginAudioProcessor& processor;
    Listener& listener;

    juce::ValueTree currentScene;
    const juce::String defaultSceneXml;

    float padX = 0, padY = 0;
    bool showPlugin = false;
    bool clearOnSwap = false;
    int fps = 60;
    int frameCounter = 0;
    int width = 832, height = 640;
    float rms = 0;
    double hfRms = 0, lfRms = 0, feedbackA = 0, feedbackB = 0, note = 0, velocity = 0, modWheel = 0;
    float randomEffect = 0;
    const float randomEffectStep = 0.3f;
    float crosshair = 0;

    mutable std::mutex frameMutex;
    std::atomic<int> fbopass{ 1 };
    std::atomic<bool> texturesDirty{ false };

    ShaderProgram outputProgram{ &extraParams, "uTexture" };
    ShaderProgramFbo feedbackProgram{ &extraParams };

    GLuint dataTexture = 0;
    float renderScale = 1.0f;

    juce::Image placeholderImage;
    std::array<juce::Image, 4> textureImages;
    std::array<juce::OpenGLTexture, 4> textures;

    // Render thread: this frame's copy of the mapped values.
    std::vector<float> frameValues;
    // Held for the renderer's life, so frames never create or destroy the settings.
    AppSettingsHolder appSettings;
    std::atomic<bool> glObjectsExist{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OglRenderer)
};
