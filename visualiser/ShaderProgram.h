#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One GLSL 3.30 program drawing a full-screen quad with the visualiser's uniforms. The
// renderer owns one for the output pass (drawing the feedback result to the screen) and one
// ShaderProgramFbo for the feedback pass.
//
// Threads: setSources and requestRecompile on any thread (the message thread in practice);
// everything else on the OpenGL render thread with the context current. The uniform values
// below are filled by the renderer on the render thread before each draw.
//
// Uniforms (each optional: a text that does not declare one does not receive it):
//   uTexture / textureBuffer  sampler2D  unit 0: the pass's input
//   data                      sampler2D  unit 1: the 186 mapped values, one row, red channel
//   texture1 ... texture4     sampler2D  units 2 ... 5: the scene's images
//   rms, hf_rms, lf_rms, feedback_a, feedback_b, note, velocity, mod_wheel  float
//   time float, resolution vec2, mouse vec2, swap int (feedback only), random_effect float,
//   show_crosshair float, extraParams float[] (16 values; longer arrays keep 0 beyond)
class ShaderProgram
{
public:
    // The input sampler's name: "uTexture" for the output pass, "textureBuffer" for feedback.
    ShaderProgram (const std::vector<float>* extraParams, const char* inputSamplerName = "uTexture");
    virtual ~ShaderProgram();

    ShaderProgram (const ShaderProgram&) = delete;
    ShaderProgram& operator= (const ShaderProgram&) = delete;

    // Replaces the shader texts; each is one atomic exchange, so a compile in progress keeps
    // the texts it started with.
    void setSources (const juce::String& vertexText, const juce::String& fragmentText);
    // Recompile before the next draw.
    void requestRecompile() { recompileRequested.store (true); }
    bool isRecompileRequested() const { return recompileRequested.load(); }

    // Builds program, quad and uniform locations from the current texts. A text that fails to
    // compile or link leaves no program (the pass then draws nothing); the compiler's message
    // is logged and kept in getLastLog.
    void compile();
    // Deletes every GL object of the program (and its framebuffer), then compiles again.
    virtual void recompile();
    virtual void createFramebuffer() {}
    virtual void deleteFramebuffer() {}
    // Uploads the stored values to the uniforms the program has (program in use).
    virtual void setUniforms();
    // Points "position" and "texCoord" at the quad's buffer (vertex array bound).
    virtual void bindAttributes (GLuint programName);
    // One draw into the currently bound target; nothing without a program or input texture.
    virtual void render();
    // Deletes every GL object (the context's shutdown); names go back to 0.
    void release();

    GLuint getProgram() const { return program; }
    GLuint getVertexArray() const { return vertexArray; }
    GLuint getVertexBuffer() const { return vertexBuffer; }
    // The last compile or link message; empty after a clean compile.
    juce::String getLastLog() const;

    // The values of the uniforms of the same names.
    int time = 0;
    double rms = 0, hfRms = 0, lfRms = 0, feedbackA = 0, feedbackB = 0, note = 0, velocity = 0, modWheel = 0;
    double randomEffect = 0;
    double showCrosshair = 0;
    int resolution[2] = { 0, 0 };
    int mouse[2] = { 0, 0 };
    // Texture sampled on unit 0; 0 means that the output pass draws nothing.
    GLuint inputTexture = 0;

protected:
    void deleteProgramObjects();
    void drawQuad();

    const std::vector<float>* extraParams;
    const char* inputSamplerName;

    GLuint vertexArray = 0, vertexBuffer = 0, program = 0;

    enum Location
    {
        inputSampler,
        texture1,
        texture2,
        texture3,
        texture4,
        data,
        rmsLocation,
        hfRmsLocation,
        lfRmsLocation,
        feedbackALocation,
        feedbackBLocation,
        noteLocation,
        velocityLocation,
        modWheelLocation,
        timeLocation,
        swapLocation,
        mouseLocation,
        resolutionLocation,
        randomEffectLocation,
        showCrosshairLocation,
        extraParamsLocation,
        numLocations
    };
    GLint locations[numLocations]{};

    std::atomic<bool> recompileRequested{ false };

private:
    using Text = std::shared_ptr<const std::string>;
    Text vertexSource = std::make_shared<const std::string>();
    Text fragmentSource = std::make_shared<const std::string>();

    mutable std::mutex logLock;
    juce::String lastLog;
    void setLastLog (const juce::String& text);
};

// The feedback pass: draws into its own framebuffer, reading its previous result, and swaps
// its two textures after every pass, so readTexture always holds the latest result.
class ShaderProgramFbo : public ShaderProgram
{
public:
    explicit ShaderProgramFbo (const std::vector<float>* extraParams);
    ~ShaderProgramFbo() override;

    void recompile() override;
    void createFramebuffer() override;
    void deleteFramebuffer() override;
    void setUniforms() override;
    // One feedback pass. Whatever happens, the framebuffer that was bound when it started is
    // bound again when it returns: on an incomplete framebuffer the pass draws nothing and
    // the caller's target is restored, so the output pass still reaches the screen.
    void render() override;

    // Size of both textures and of the viewport; takes effect at the next (re)compile.
    void setSize (int newWidth, int newHeight);
    // Clear the new write texture to the background colour after each swap (any thread).
    void setClearOnSwap (bool on) { clearOnSwap.store (on); }
    bool getClearOnSwap() const { return clearOnSwap.load(); }

    GLuint getFramebuffer() const { return framebuffer; }
    GLuint getReadTexture() const { return readTexture; }
    GLuint getWriteTexture() const { return writeTexture; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }

    // The value of "swap"; stays 0.
    int swap = 0;

private:
    GLuint framebuffer = 0, readTexture = 0, writeTexture = 0;
    std::atomic<bool> clearOnSwap{ true };
    int width = 1, height = 1;
};

// The clear colour of both the screen and the feedback textures: the editor's background.
constexpr juce::uint32 visualiserBackgroundColour = 0xffe4e7ee;
