// The shader programs in a real OpenGL 3.2 core context (Mesa's llvmpipe): every shader set
// compiles and links with the uniforms of the contract, broken texts fail safely, the
// feedback pass chains, clears and always gives the caller its framebuffer back, and every GL
// object goes with its program.

#include "visualiser/display/DisplayFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace juce::gl;

namespace
{
// One entry of the linker's uniform report. For an array, size is the element count the driver
// reports, and for a plain uniform it is 1.
struct ActiveUniform
{
    GLenum type;
    GLint size;
};

// The program's active uniforms by name ("extraParams[0]" reported as "extraParams").
std::map<std::string, ActiveUniform> activeUniforms (GLuint program)
{
    std::map<std::string, ActiveUniform> result;
    GLint count = 0;
    // Only uniforms the linker kept are listed, so a name that a shader declares but does not use
    // can be missing from the result.
    glGetProgramiv (program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        // The name's capacity goes into the call, so a longer name would be cut to 255 characters
        // and its terminator.
        GLchar name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform (program, static_cast<GLuint> (i), sizeof (name), nullptr, &size, &type, name);
        std::string text (name);
        // For "extraParams[0]" the bracket is at position 11, and cutting the text to 11
        // characters leaves "extraParams", which is how the contract spells it.
        if (const auto bracket = text.find ('['); bracket != std::string::npos)
            text.resize (bracket);
        result[text] = { type, size };
    }
    return result;
}

// The uniform contract: every name a set may use and its GLSL type.
const std::map<std::string, GLenum> contract = {
    { "uTexture", GL_SAMPLER_2D },
    { "textureBuffer", GL_SAMPLER_2D },
    { "data", GL_SAMPLER_2D },
    { "texture1", GL_SAMPLER_2D },
    { "texture2", GL_SAMPLER_2D },
    { "texture3", GL_SAMPLER_2D },
    { "texture4", GL_SAMPLER_2D },
    { "rms", GL_FLOAT },
    { "hf_rms", GL_FLOAT },
    { "lf_rms", GL_FLOAT },
    { "feedback_a", GL_FLOAT },
    { "feedback_b", GL_FLOAT },
    { "note", GL_FLOAT },
    { "velocity", GL_FLOAT },
    { "mod_wheel", GL_FLOAT },
    { "time", GL_FLOAT },
    { "resolution", GL_FLOAT_VEC2 },
    { "mouse", GL_FLOAT_VEC2 },
    { "swap", GL_INT },
    { "random_effect", GL_FLOAT },
    { "show_crosshair", GL_FLOAT },
    { "extraParams", GL_FLOAT },
    { "previousMouse", GL_FLOAT_VEC2 },
    { "mouseEmitterPos", GL_FLOAT_VEC2 },
};

// Which optional uniforms each set uses (index 0: the default set): random_effect and the
// length of extraParams (0: none), feedback pass then output pass.
struct OptionalUniforms
{
    bool feedbackEffect;
    int feedbackExtra;
    bool outputEffect;
    int outputExtra;
};
// Indexed by the loop counter of the first test, not by the number given to loadShaderSet, which
// is one lower. Row 9, { false, 16, false, 0 }, therefore belongs to loadShaderSet (8): no
// random_effect in either pass, and 16 extra parameters in the feedback pass alone.
const OptionalUniforms optional[17] = {
    { true, 32, true, 32 }, // default
    { true, 32, true, 0 },   { true, 32, true, 0 },   { true, 32, true, 0 },   { true, 32, true, 0 },
    { true, 32, true, 0 },   { false, 32, false, 0 }, { false, 32, false, 0 }, { false, 32, false, 0 },
    { false, 16, false, 0 }, { false, 16, false, 0 }, { false, 32, true, 0 },  { false, 32, false, 0 },
    { true, 32, true, 32 },  { true, 32, true, 32 },  { true, 32, true, 32 },  { true, 32, true, 32 },
};

// Checks one program in one direction only: what is active must be in the contract, but a contract
// name may be absent. An empty map passes, so callers have to rule that out first.
void expectContractTypes (const std::map<std::string, ActiveUniform>& uniforms)
{
    for (const auto& [name, uniform] : uniforms)
    {
        const auto entry = contract.find (name);
        // The assertion leaves this helper at the first unknown name, before entry is
        // dereferenced. It does not end the calling test.
        ASSERT_NE (entry, contract.end()) << "uniform outside the contract: " << name;
        EXPECT_EQ (uniform.type, entry->second) << name;
        // The array's length differs between sets, so expectOptional compares it with the table
        // instead.
        if (name != "extraParams")
        {
            EXPECT_EQ (uniform.size, 1) << name;
        }
    }
}

// Requires an exact match in both directions: an optional uniform that the table does not announce
// fails just as a missing one does.
void expectOptional (const std::map<std::string, ActiveUniform>& uniforms, bool effect, int extra)
{
    EXPECT_EQ (uniforms.count ("random_effect"), effect ? 1u : 0u);
    if (extra == 0)
    {
        EXPECT_EQ (uniforms.count ("extraParams"), 0u);
    }
    else
    {
        // Returns from the helper when the name is missing, as at() in the next check would throw.
        ASSERT_EQ (uniforms.count ("extraParams"), 1u);
        EXPECT_EQ (uniforms.at ("extraParams").size, extra);
    }
}

// Passes positions through unchanged and hands the texture coordinate on as vTexCoord. A fragment
// text that reads the coordinate must declare an input of that same name and type, or the link
// fails.
const char* const vertexText = "#version 330 core\n"
                               "in vec2 position; in vec2 texCoord; out vec2 vTexCoord;\n"
                               "void main() { vTexCoord = texCoord; gl_Position = vec4(position, 0.0, 1.0); }\n";
} // namespace

// Each test gets a fresh instance. The programs are given the address of extra, and as a member it
// outlives the programs that the test bodies create as locals.
class ShaderPrograms : public ::testing::Test
{
protected:
    TemporaryFolders folders;
    std::vector<float> extra = std::vector<float> (16, 0.0f);
};

TEST_F (ShaderPrograms, EverySetCompilesAndLinksWithTheContractsUniforms)
{
    GlWindow gl;
    // Covers the default set at 0 and then loadShaderSet (0) to loadShaderSet (15), 17 rounds to
    // match the 17 rows of the table.
    for (int n = 0; n <= 16; ++n)
    {
        SCOPED_TRACE ("set " + std::to_string (n));
        const auto set = n == 0 ? loadDefaultShaderSet() : loadShaderSet (n - 1);
        ShaderProgram output (&extra, "uTexture");
        ShaderProgramFbo feedback (&extra);
        output.setSources (set.vertexText, set.outputFragmentText);
        feedback.setSources (set.vertexText, set.feedbackFragmentText);

        // Filled inside the GL callback but judged after it, so the expectations need no context.
        std::map<std::string, ActiveUniform> outputUniforms, feedbackUniforms;
        ASSERT_TRUE (gl.run (
            [&]
            {
                output.compile();
                feedback.compile();
                // Program 0 is not queried, as that is a GL error. Its map stays empty and fails
                // the assertions below.
                if (output.getProgram() != 0)
                    outputUniforms = activeUniforms (output.getProgram());
                if (feedback.getProgram() != 0)
                    feedbackUniforms = activeUniforms (feedback.getProgram());
                // Released inside the callback, while the context that owns the objects can still
                // delete them.
                output.release();
                feedback.release();
            }));

        // The logs are compared before the maps are required to have entries, so that a compile
        // error shows its text before the test stops.
        EXPECT_EQ (output.getLastLog(), "");
        EXPECT_EQ (feedback.getLastLog(), "");
        // Without this stop a failed program would pass the contract check, which has nothing to
        // object to in an empty map.
        ASSERT_FALSE (outputUniforms.empty());
        ASSERT_FALSE (feedbackUniforms.empty());

        expectContractTypes (outputUniforms);
        expectContractTypes (feedbackUniforms);
        expectOptional (feedbackUniforms, optional[n].feedbackEffect, optional[n].feedbackExtra);
        expectOptional (outputUniforms, optional[n].outputEffect, optional[n].outputExtra);

        // Each pass reads only its own input sampler.
        EXPECT_EQ (outputUniforms.count ("uTexture"), 1u);
        EXPECT_EQ (outputUniforms.count ("textureBuffer"), 0u);
        EXPECT_EQ (outputUniforms.count ("swap"), 0u);
        EXPECT_EQ (outputUniforms.count ("show_crosshair"), 1u);
        EXPECT_EQ (feedbackUniforms.count ("textureBuffer"), 1u);
        EXPECT_EQ (feedbackUniforms.count ("uTexture"), 0u);
        EXPECT_EQ (feedbackUniforms.count ("show_crosshair"), 0u);

        // The picture follows the sound, the mapped values, the pad and the palette image.
        for (const auto* name : { "data", "rms", "hf_rms", "lf_rms", "note", "velocity", "mod_wheel", "time", "mouse",
                                  "resolution", "texture1" })
            EXPECT_EQ (feedbackUniforms.count (name) + outputUniforms.count (name) > 0, true) << name;
        // Stricter than the loop above, which accepts a name in either pass: these have to reach
        // the feedback pass itself.
        for (const auto* name : { "data", "note", "velocity", "mod_wheel", "mouse", "time" })
            EXPECT_EQ (feedbackUniforms.count (name), 1u) << name;
        EXPECT_EQ (outputUniforms.count ("texture1"), 1u);
    }
}

TEST_F (ShaderPrograms, ATextThatDoesNotCompileOrLinkLeavesNoProgramAndALog)
{
    GlWindow gl;
    // The first case names an undeclared variable in the fragment text, the second does so in the
    // vertex text, the third fails only at the link, and the last has no text at all.
    const struct
    {
        const char* vertex;
        const char* fragment;
    } cases[] = {
        { vertexText, "#version 330 core\nout vec4 fragColor; void main() { fragColor = oops; }\n" },
        { "#version 330 core\nvoid main() { gl_Position = nothing; }\n", "#version 330 core\nvoid main() {}\n" },
        // Compiles, but there is no main to link.
        { vertexText, "#version 330 core\nout vec4 c;\nvoid helper() { c = vec4(1.0); }\n" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        ShaderProgram program (&extra);
        program.setSources (c.vertex, c.fragment);
        // Starts at a value other than the expected 0, so the check also proves that the callback
        // stored the program's name.
        GLuint name = 1;
        ASSERT_TRUE (gl.run (
            [&]
            {
                program.compile();
                name = program.getProgram();
                // Drawing without a program does nothing, and nothing breaks.
                program.inputTexture = 1;
                // The input texture and the resolution are both non-zero, which leaves the missing
                // program as the unusual thing about this call.
                program.resolution[0] = program.resolution[1] = 4;
                program.render();
                // Release is exercised after a failed compile too, when there is no program to
                // delete.
                program.release();
            }));
        EXPECT_EQ (name, 0u) << c.fragment;
        EXPECT_TRUE (program.getLastLog().isNotEmpty()) << c.fragment;
    }
}

TEST_F (ShaderPrograms, FeedbackPassesChainClearTheNextTargetAndGiveTheCallerItsFramebufferBack)
{
    GlWindow gl;
    ShaderProgramFbo feedback (&extra);
    // time 0 writes black; later passes add 0.2 to what the previous pass left.
    feedback.setSources (vertexText, "#version 330 core\n"
                                     "in vec2 vTexCoord; out vec4 fragColor;\n"
                                     "uniform sampler2D textureBuffer; uniform float time; uniform int swap;\n"
                                     "void main() {\n"
                                     "  float previous = texture(textureBuffer, vTexCoord).r;\n"
                                     "  fragColor = time < 0.5 ? vec4(0.0, 0.0, 0.0, 1.0)\n"
                                     "                         : vec4(previous + 0.2, float(swap), 0.0, 1.0);\n"
                                     "}\n");
    // The passes draw into 8 by 8 textures while the caller's target is 4 by 4, and the pixel read
    // back later, (4, 4), lies inside the larger size only.
    feedback.setSize (8, 8);

    GLubyte readBack[4] = {}, cleared[4] = {};
    // The two bindings start at -1 and the target at 0, so values that were never written could
    // not compare equal.
    GLint afterPasses = -1, afterIncomplete = -1, target = 0;
    GLuint names[5] = {};
    ASSERT_TRUE (gl.run (
        [&]
        {
            // The caller's own target, as the component's framebuffer is.
            GLuint targetTexture = 0, targetFramebuffer = 0;
            glGenTextures (1, &targetTexture);
            glBindTexture (GL_TEXTURE_2D, targetTexture);
            // The null pointer reserves storage without filling it. The contents do not matter, as
            // only the binding of this target is checked.
            glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glGenFramebuffers (1, &targetFramebuffer);
            glBindFramebuffer (GL_FRAMEBUFFER, targetFramebuffer);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetTexture, 0);
            target = static_cast<GLint> (targetFramebuffer);

            feedback.setClearOnSwap (true);
            feedback.compile();
            // The first pass ignores what its input texture holds and writes black, which gives
            // the later sums a known start of 0.
            feedback.time = 0;
            feedback.render();
            feedback.time = 1;
            // Each pass has to read the result of the one before it: red goes 0.2, 0.4, 0.6. If
            // the textures did not change roles between passes, the sum would not reach 0.6.
            for (int pass = 0; pass < 3; ++pass)
                feedback.render();
            // Has to be read before the probe below is bound, which replaces the binding under
            // test.
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &afterPasses);

            // The latest result, and the texture the next pass writes into.
            GLuint probe = 0;
            // A texture's pixels are read through a framebuffer, so a temporary one takes first
            // the read texture and then the write texture as its colour attachment.
            glGenFramebuffers (1, &probe);
            glBindFramebuffer (GL_FRAMEBUFFER, probe);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, feedback.getReadTexture(), 0);
            glReadPixels (4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, readBack);
            glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, feedback.getWriteTexture(), 0);
            glReadPixels (4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, cleared);
            // Deleting the bound framebuffer sets the binding to 0, which is why the caller's
            // target is bound again before the next render.
            glDeleteFramebuffers (1, &probe);

            // A framebuffer of no size is incomplete: the pass draws nothing and the caller's
            // target is bound again.
            feedback.setSize (0, 0);
            feedback.recompile();
            glBindFramebuffer (GL_FRAMEBUFFER, targetFramebuffer);
            feedback.render();
            glGetIntegerv (GL_FRAMEBUFFER_BINDING, &afterIncomplete);

            // The names are taken before release, after which the getters no longer give them.
            names[0] = feedback.getProgram();
            names[1] = feedback.getFramebuffer();
            names[2] = feedback.getReadTexture();
            names[3] = feedback.getVertexArray();
            names[4] = feedback.getVertexBuffer();
            feedback.release();

            // The target is unbound before it is deleted, so the callback ends on the default
            // framebuffer.
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers (1, &targetFramebuffer);
            glDeleteTextures (1, &targetTexture);
        }));

    EXPECT_EQ (feedback.getLastLog(), "");
    // 0 + 3 x 0.2 = 0.6 of 255; swap stays 0.
    EXPECT_NEAR (readBack[0], 153, 2);
    // Green carries the swap uniform, so any other value of swap in the last pass would show here
    // as 255.
    EXPECT_EQ (readBack[1], 0);
    // The next write target was filled with the background colour 0xffe4e7ee.
    EXPECT_EQ (cleared[0], 0xe4);
    EXPECT_EQ (cleared[1], 0xe7);
    EXPECT_EQ (cleared[2], 0xee);
    // The colour constant has its alpha first, while the pixel is read as RGBA, so the leading ff
    // is expected last.
    EXPECT_EQ (cleared[3], 0xff);
    EXPECT_EQ (afterPasses, target);
    EXPECT_EQ (afterIncomplete, target);
    EXPECT_NE (names[0], 0u);
    EXPECT_NE (names[1], 0u);
}

TEST_F (ShaderPrograms, EveryGlObjectGoesWithItsProgramOverManyRecompiles)
{
    GlWindow gl;
    const auto set = loadShaderSet (3);
    ShaderProgram output (&extra, "uTexture");
    ShaderProgramFbo feedback (&extra);
    output.setSources (set.vertexText, set.outputFragmentText);
    feedback.setSources (set.vertexText, set.feedbackFragmentText);
    feedback.setSize (64, 48);

    // alive counts names that GL still knows after their release. With 9 names a cycle, 200 cycles
    // that freed nothing would reach 1800.
    int alive = 0, cycles = 0;
    ASSERT_TRUE (gl.run (
        [&]
        {
            // cycles goes up only when a round is complete, so the check for 200 shows that the
            // callback ran to its end.
            for (int i = 0; i < 200; ++i, ++cycles)
            {
                output.compile();
                feedback.compile();
                // The names are copied while the objects exist, because the getters return 0 after
                // release and glIsProgram (0) is false whatever was leaked.
                const GLuint programs[] = { output.getProgram(), feedback.getProgram() };
                const GLuint buffers[] = { output.getVertexBuffer(), feedback.getVertexBuffer() };
                const GLuint arrays[] = { output.getVertexArray(), feedback.getVertexArray() };
                const GLuint framebuffer = feedback.getFramebuffer();
                const GLuint textures[] = { feedback.getReadTexture(), feedback.getWriteTexture() };
                // Even rounds release the first compile directly and odd rounds leave that to
                // recompile, so both ways of dropping it are covered 100 times.
                if (i % 2 == 0)
                {
                    output.release();
                    feedback.release();
                }
                else
                {
                    // A recompile first drops everything the last compile made.
                    output.recompile();
                    // GL may give the names just freed to the new objects. Releasing those as
                    // well, before the count, keeps a reused name from looking like a leak.
                    feedback.recompile();
                    output.release();
                    feedback.release();
                }
                // A program deleted while it is still current stays a program until it is
                // replaced, so one left in use would be counted here.
                for (const auto p : programs)
                    alive += glIsProgram (p) ? 1 : 0;
                for (const auto b : buffers)
                    alive += glIsBuffer (b) ? 1 : 0;
                for (const auto a : arrays)
                    alive += glIsVertexArray (a) ? 1 : 0;
                alive += glIsFramebuffer (framebuffer) ? 1 : 0;
                for (const auto t : textures)
                    alive += glIsTexture (t) ? 1 : 0;
            }
        }));

    EXPECT_EQ (cycles, 200);
    EXPECT_EQ (alive, 0);
    // The getters must go back to 0 too, so that a released program does not hand out names GL may
    // since have given to something else.
    EXPECT_EQ (output.getProgram(), 0u);
    EXPECT_EQ (feedback.getFramebuffer(), 0u);
}
