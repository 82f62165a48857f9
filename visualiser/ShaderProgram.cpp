/*
 * Compiles a vertex and a fragment shader into a program and draws one full-viewport quad with it,
 * either to the caller's target or into a texture of its own. ShaderProgram holds the shared work:
 * texts handed over from another thread, compiling, uniform lookup and drawing. ShaderProgramFbo
 * adds a framebuffer and two textures that change places after each pass, so that a pass can read
 * the previous picture while it draws the next. Compiling, drawing and release need the current GL
 * context, and release must run before that context goes, since the destructors free no GL
 * objects.
 */
#include "visualiser/ShaderProgram.h"

using namespace juce::gl;

namespace
{
// Four vertices of (position x, y, texture u, v), drawn as a triangle fan.
const float quadVertices[] = {
    -1.0f, -1.0f, 0.0f, 0.0f, //
    1.0f,  -1.0f, 1.0f, 0.0f, //
    1.0f,  1.0f,  1.0f, 1.0f, //
    -1.0f, 1.0f,  0.0f, 1.0f, //
};

// 16 bytes per vertex: the position at offset 0, the texture coordinate at offset 8.
constexpr GLsizei quadStride = 4 * sizeof (float);

// A name's place in this table is its index in locations, so the order must match the location
// constants used in setUniforms. A name added to one side alone would shift the values to the
// wrong uniforms.
const char* const uniformNames[] = {
    nullptr, // the input sampler: the program's own name
    "texture1", "texture2",   "texture3",   "texture4",      "data",           "rms",         "hf_rms",
    "lf_rms",   "feedback_a", "feedback_b", "note",          "velocity",       "mod_wheel",   "time",
    "swap",     "mouse",      "resolution", "random_effect", "show_crosshair", "extraParams",
};

// Compiles one shader; 0 and the compiler's message when it fails.
GLuint compileShader (GLenum kind, const std::string& text, juce::String& log)
{
    const GLuint shader = glCreateShader (kind);
    if (shader == 0)
        return 0;

    // The null length array below tells GL to read up to the terminating zero, which c_str
    // supplies.
    const GLchar* source = text.c_str();
    glShaderSource (shader, 1, &source, nullptr);
    glCompileShader (shader);

    GLint status = GL_FALSE;
    glGetShaderiv (shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return shader;

    // Longer compiler messages are cut to fit, with the terminating zero included.
    GLchar message[512] = {};
    glGetShaderInfoLog (shader, sizeof (message), nullptr, message);
    log << (kind == GL_VERTEX_SHADER ? "vertex" : "fragment") << " shader: " << message;
    glDeleteShader (shader);
    return 0;
}

// A location of -1 means that the linked program has no such active uniform, for instance because
// the shader does not use it. Shaders may thus leave out any of the names.
void setFloat (GLint location, double value)
{
    if (location >= 0)
        glUniform1f (location, static_cast<GLfloat> (value));
}

void setInt (GLint location, int value)
{
    if (location >= 0)
        glUniform1i (location, value);
}

void setVec2 (GLint location, const int (&value)[2])
{
    if (location >= 0)
        glUniform2f (location, static_cast<GLfloat> (value[0]), static_cast<GLfloat> (value[1]));
}

// Clamping keeps a shader that samples past the border on the edge pixels instead of wrapping to
// the opposite side. The null data only reserves storage.
void makeFeedbackTexture (GLuint& texture, int width, int height)
{
    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);
}

// Clears whichever framebuffer is bound, so the caller must bind its target first.
void clearToBackground()
{
    const auto colour = juce::Colour (visualiserBackgroundColour);
    glClearColor (colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha());
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}
} // namespace

//==============================================================================
ShaderProgram::ShaderProgram (const std::vector<float>* extraParameters, const char* inputSamplerText)
    : extraParams (extraParameters)
    , inputSamplerName (inputSamplerText)
{
}

// The GL objects belong to the context and are deleted by release() on the render thread.
ShaderProgram::~ShaderProgram() = default;

void ShaderProgram::setSources (const juce::String& vertexText, const juce::String& fragmentText)
{
    // The two texts are exchanged one after the other, so a compile may fall between them.
    // Requesting the recompile after this call makes a later compile see the matching pair.
    std::atomic_store (&vertexSource, std::make_shared<const std::string> (vertexText.toStdString()));
    std::atomic_store (&fragmentSource, std::make_shared<const std::string> (fragmentText.toStdString()));
}

juce::String ShaderProgram::getLastLog() const
{
    const std::lock_guard<std::mutex> guard (logLock);
    return lastLog;
}

void ShaderProgram::setLastLog (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (logLock);
    lastLog = text;
}

// Creates new GL names without freeing old ones, so it may be called only on a program that holds
// none; recompile deletes first for that reason.
void ShaderProgram::compile()
{
    // Counted copies: a text exchanged meanwhile stays alive until this compile is done.
    const Text vertexText = std::atomic_load (&vertexSource);
    const Text fragmentText = std::atomic_load (&fragmentSource);

    juce::String log;
    // Both are compiled even if the first one fails, so the log can report errors of both.
    const GLuint vertexShader = compileShader (GL_VERTEX_SHADER, *vertexText, log);
    const GLuint fragmentShader = compileShader (GL_FRAGMENT_SHADER, *fragmentText, log);

    if (vertexShader != 0 && fragmentShader != 0)
    {
        program = glCreateProgram();
        glAttachShader (program, vertexShader);
        glAttachShader (program, fragmentShader);
        glLinkProgram (program);

        GLint status = GL_FALSE;
        glGetProgramiv (program, GL_LINK_STATUS, &status);
        if (status != GL_TRUE)
        {
            GLchar message[512] = {};
            glGetProgramInfoLog (program, sizeof (message), nullptr, message);
            log << "link: " << message;
            // A program that did not link is never used: the pass draws nothing.
            glDeleteProgram (program);
            program = 0;
        }
    }

    // Once linked, the program no longer needs the shader objects; they are freed on the failure
    // paths as well.
    if (vertexShader != 0)
        glDeleteShader (vertexShader);
    if (fragmentShader != 0)
        glDeleteShader (fragmentShader);

    setLastLog (log);
    if (log.isNotEmpty())
        juce::Logger::writeToLog ("Visualiser shader (" + juce::String (inputSamplerName) + " pass): " + log);

    // The buffer, the vertex array and the framebuffer are made even when the program failed, and
    // the draw is then skipped by the test for program 0.
    glGenBuffers (1, &vertexBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (quadVertices), quadVertices, GL_STATIC_DRAW);

    glGenVertexArrays (1, &vertexArray);
    // The vertex array records the attribute layout together with the buffer bound at that moment.
    // The buffer must therefore be bound while bindAttributes runs, and may be unbound afterwards.
    glBindVertexArray (vertexArray);
    bindAttributes (program);
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);

    createFramebuffer();

    // Without a program each location becomes -1, which makes the uniform setters do nothing.
    for (int i = 0; i < numLocations; ++i)
    {
        const char* name = i == inputSampler ? inputSamplerName : uniformNames[i];
        locations[i] = program != 0 ? glGetUniformLocation (program, name) : -1;
    }
}

void ShaderProgram::deleteProgramObjects()
{
    if (program != 0)
        glDeleteProgram (program);
    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);
    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);

    // Zeroed names make a second call harmless and mark the program as not drawable.
    program = vertexBuffer = vertexArray = 0;
}

void ShaderProgram::recompile()
{
    deleteProgramObjects();
    deleteFramebuffer();
    compile();
}

void ShaderProgram::release()
{
    deleteProgramObjects();
    deleteFramebuffer();
}

void ShaderProgram::bindAttributes (GLuint programName)
{
    if (programName == 0)
        return;

    // Looked up by name, since the shader text decides the location. An attribute it does not use
    // gives -1 and stays disabled.
    const GLint position = glGetAttribLocation (programName, "position");
    if (position >= 0)
    {
        glEnableVertexAttribArray (static_cast<GLuint> (position));
        glVertexAttribPointer (static_cast<GLuint> (position), 2, GL_FLOAT, GL_FALSE, quadStride, nullptr);
    }

    const GLint texCoord = glGetAttribLocation (programName, "texCoord");
    if (texCoord >= 0)
    {
        glEnableVertexAttribArray (static_cast<GLuint> (texCoord));
        glVertexAttribPointer (static_cast<GLuint> (texCoord), 2, GL_FLOAT, GL_FALSE, quadStride,
                               reinterpret_cast<const void*> (2 * sizeof (float)));
    }
}

// glUniform calls act on the program in use, so glUseProgram must come first. Samplers receive
// texture unit numbers, not texture names: 0 is the pass's input, 1 the data row, 2 to 5 the scene
// images.
void ShaderProgram::setUniforms()
{
    setInt (locations[inputSampler], 0);
    setInt (locations[data], 1);
    setInt (locations[texture1], 2);
    setInt (locations[texture2], 3);
    setInt (locations[texture3], 4);
    setInt (locations[texture4], 5);

    setFloat (locations[rmsLocation], rms);
    setFloat (locations[hfRmsLocation], hfRms);
    setFloat (locations[lfRmsLocation], lfRms);
    setFloat (locations[feedbackALocation], feedbackA);
    setFloat (locations[feedbackBLocation], feedbackB);
    setFloat (locations[noteLocation], note);
    setFloat (locations[velocityLocation], velocity);
    setFloat (locations[modWheelLocation], modWheel);

    setVec2 (locations[resolutionLocation], resolution);
    setFloat (locations[timeLocation], time);
    setVec2 (locations[mouseLocation], mouse);

    // The whole vector is uploaded from the array's first element, so its size sets the count.
    if (locations[extraParamsLocation] >= 0 && extraParams != nullptr && !extraParams->empty())
        glUniform1fv (locations[extraParamsLocation], static_cast<GLsizei> (extraParams->size()), extraParams->data());

    setFloat (locations[randomEffectLocation], randomEffect);
    setFloat (locations[showCrosshairLocation], showCrosshair);
}

void ShaderProgram::drawQuad()
{
    glBindVertexArray (vertexArray);
    glDrawArrays (GL_TRIANGLE_FAN, 0, 4);
    glBindVertexArray (0);
}

void ShaderProgram::render()
{
    // The request is lowered before compiling, so one raised during the compile is served at the
    // next draw instead of being lost.
    if (recompileRequested.exchange (false))
        recompile();

    if (inputTexture == 0 || program == 0)
        return;

    glViewport (0, 0, resolution[0], resolution[1]);
    glUseProgram (program);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, inputTexture);
    setUniforms();
    drawQuad();

    // Unit 1 is emptied as well, so the caller has to bind the data texture again before the next
    // draw that reads it.
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE1);
    glBindTexture (GL_TEXTURE_2D, 0);
    glActiveTexture (GL_TEXTURE0);
    glUseProgram (0);
}

//==============================================================================
ShaderProgramFbo::ShaderProgramFbo (const std::vector<float>* extraParameters)
    : ShaderProgram (extraParameters, "textureBuffer")
{
}

ShaderProgramFbo::~ShaderProgramFbo() = default;

// The textures take this size when createFramebuffer next makes them, so set it before compile.
void ShaderProgramFbo::setSize (int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
}

void ShaderProgramFbo::recompile()
{
    deleteProgramObjects();
    deleteFramebuffer();
    compile();
}

void ShaderProgramFbo::createFramebuffer()
{
    // Restored at the end, because a recompile can happen in the middle of a frame while the
    // caller's own target is bound.
    GLint previous = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &previous);

    glGenFramebuffers (1, &framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    makeFeedbackTexture (writeTexture, width, height);
    makeFeedbackTexture (readTexture, width, height);
    // Only the write texture is attached. The read texture must stay detached, since GL leaves
    // sampling from the attached texture undefined.
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, writeTexture, 0);
    glBindFramebuffer (GL_FRAMEBUFFER, static_cast<GLuint> (previous));
}

// Both pictures go with the framebuffer, so after a recompile the feedback starts anew.
void ShaderProgramFbo::deleteFramebuffer()
{
    if (readTexture != 0)
        glDeleteTextures (1, &readTexture);
    if (writeTexture != 0)
        glDeleteTextures (1, &writeTexture);
    if (framebuffer != 0)
        glDeleteFramebuffers (1, &framebuffer);

    readTexture = writeTexture = framebuffer = 0;
}

void ShaderProgramFbo::setUniforms()
{
    ShaderProgram::setUniforms();
    setInt (locations[swapLocation], swap);
}

void ShaderProgramFbo::render()
{
    if (recompileRequested.exchange (false))
        recompile();

    if (program == 0 || framebuffer == 0)
        return;

    // The caller's target (the component's own framebuffer, not necessarily 0).
    GLint target = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);
    const auto restoreTarget = [target] { glBindFramebuffer (GL_FRAMEBUFFER, static_cast<GLuint> (target)); };

    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    // An incomplete framebuffer ends the pass before the swap, so the read texture stays the same.
    if (glCheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        restoreTarget();
        return;
    }

    // The viewport follows the textures' size; the resolution member reaches this pass only as a
    // uniform.
    glViewport (0, 0, width, height);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, readTexture);
    glUseProgram (program);
    setUniforms();
    drawQuad();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, 0);
    glUseProgram (0);

    // The texture just drawn becomes the one to read, for the next pass and for the output pass.
    // With textures A (write) and B (read), the first pass reads B and draws A, the second reads A
    // and draws B. The attachment is changed to match, or the next pass would draw into the
    // texture it samples.
    std::swap (readTexture, writeTexture);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, writeTexture, 0);
    // This clears the newly attached texture, which holds the older picture; the one just drawn is
    // already detached and stays intact.
    if (clearOnSwap.load())
    {
        glViewport (0, 0, width, height);
        clearToBackground();
    }

    restoreTarget();
}
