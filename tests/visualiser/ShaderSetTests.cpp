// Shader sets and scenes from the embedded resources, and the texture attribute codec.

#include "visualiser/ShaderSet.h"
#include "visualiser/VisualiserFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#if JUCE_WINDOWS
    #include <shlobj.h>
#endif

namespace
{
// The lookup sets size, which bounds the read, so the data needs no terminating zero. An unknown
// name gives an empty string and no failure, so a comparison of two such texts says nothing about
// whether the resource exists; the "#version" check further down does that.
juce::String resourceText (const juce::String& identifier)
{
    int size = 0;
    const char* data = findEmbeddedResource (identifier.toRawUTF8(), size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

// The pieces of set n (0: the default set) as the resource names give them.
ShaderSet expectedSet (int n)
{
    // Set 8 gives "vertex_8_frag" and so on, while the default set has no number at all:
    // "vertex_frag".
    const auto suffix = n == 0 ? juce::String() : "_" + juce::String (n);
    // The settings member stays unset here; callers compare the scene separately, against
    // embeddedScene.
    ShaderSet set;
    set.vertexText = resourceText ("vertex" + suffix + "_frag");
    set.feedbackFragmentText = resourceText ("fb_fragment" + suffix + "_frag");
    set.outputFragmentText = resourceText ("output_fragment" + suffix + "_frag");
    return set;
}

// Every file in the folder, hidden ones included.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    // Lists the folder's own files only: subfolders, such as the Documents folder TemporaryFolders
    // makes, neither count nor are searched.
    return folder.findChildFiles (juce::File::findFiles, false);
}

// EXPECT rather than ASSERT, so one run reports each of the three texts that differs. The callers'
// SCOPED_TRACE tells which set it was.
void expectSameTexts (const ShaderSet& actual, const ShaderSet& expected)
{
    EXPECT_EQ (actual.vertexText, expected.vertexText);
    EXPECT_EQ (actual.feedbackFragmentText, expected.feedbackFragmentText);
    EXPECT_EQ (actual.outputFragmentText, expected.outputFragmentText);
}
} // namespace

TEST (ShaderSets, ModelIndexSelectsSetOneHigherAndOutOfRangeGivesTheDefault)
{
    // Indices 0 to 15 are valid and map to sets 1 to 16, so 7 must give set 8. Both -1 and 16 lie
    // just outside the range and must fall back to set 0.
    const struct
    {
        int modelIndex, set;
    } cases[] = { { 0, 1 }, { 7, 8 }, { 9, 10 }, { 15, 16 }, { -1, 0 }, { 16, 0 }, { 1000, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("model index " + std::to_string (c.modelIndex));
        const auto set = loadShaderSet (c.modelIndex);
        expectSameTexts (set, expectedSet (c.set));
        EXPECT_TRUE (set.settings.isValid());
        // Compares type, properties and children. The == of a ValueTree would only ask whether
        // both refer to the same node, which two separately parsed scenes never do.
        EXPECT_TRUE (set.settings.isEquivalentTo (embeddedScene (c.set)));
    }

    expectSameTexts (loadDefaultShaderSet(), expectedSet (0));
}

TEST (ShaderSets, EverySetHasItsPiecesAndTheScenesCarryTheirValues)
{
    // clearOnSwap per set (index 0: the default set); every scene has fps 60, one feedback
    // pass, showPlugin off, a palette image in texture1 and no other image.
    const int clearOnSwap[17] = { 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1 };

    for (int n = 0; n <= 16; ++n)
    {
        SCOPED_TRACE ("set " + std::to_string (n));
        // loadShaderSet takes a model index, one lower than the set number: set 16 is loaded with
        // 15.
        const auto set = n == 0 ? loadDefaultShaderSet() : loadShaderSet (n - 1);

        for (const auto* text : { &set.vertexText, &set.feedbackFragmentText, &set.outputFragmentText })
            EXPECT_TRUE (text->startsWith ("#version 330 core"));
        // The numbered sets are not the default one in disguise.
        if (n > 0)
        {
            EXPECT_NE (set.feedbackFragmentText, loadDefaultShaderSet().feedbackFragmentText);
        }

        const auto& scene = set.settings;
        // Stops here on a wrong tree, because a property that is missing reads as 0 when cast to
        // int and could pass for an expected 0 below.
        ASSERT_TRUE (scene.hasType ("ROOT"));
        EXPECT_EQ (static_cast<int> (scene["fps"]), 60);
        EXPECT_EQ (static_cast<int> (scene["fbopass"]), 1);
        EXPECT_EQ (static_cast<int> (scene["showPlugin"]), 0);
        // Indexed by set number, not by model index: clearOnSwap[6] is 0 and belongs to model
        // index 5.
        EXPECT_EQ (static_cast<int> (scene["clearOnSwap"]), clearOnSwap[n]);

        const auto textures = scene.getChildWithName ("TEXTURES");
        ASSERT_TRUE (textures.isValid());
        const auto image = imageFromBase64Png (textures["texture1"].toString());
        ASSERT_TRUE (image.isValid());
        EXPECT_LE (image.getWidth(), 256);
        EXPECT_LE (image.getHeight(), 256);
        for (const auto* slot : { "texture2", "texture3", "texture4" })
        {
            // Checked apart from the text, since a missing property would read as an empty string
            // too. The slot has to be present and empty.
            EXPECT_TRUE (textures.hasProperty (slot));
            EXPECT_TRUE (textures[slot].toString().isEmpty());
        }
    }
}

TEST (ShaderSets, EveryNumberedSetLooksDifferent)
{
    juce::StringArray looks;
    for (int n = 0; n <= 16; ++n)
    {
        const auto set = n == 0 ? loadDefaultShaderSet() : loadShaderSet (n - 1);
        // A look is both fragment texts plus the palette image. The vertex text is left out, so
        // sets that differ only there would count as one look.
        looks.add (set.feedbackFragmentText + set.outputFragmentText +
                   set.settings.getChild (0)["texture1"].toString());
    }
    // The false keeps the comparison case-sensitive, which the encoded image text needs: there,
    // letter case carries data.
    looks.removeDuplicates (false);
    // The default set and the 16 numbered ones; any two equal looks would bring this below 17.
    EXPECT_EQ (looks.size(), 17);
}

TEST (TextureCodec, ImageRoundTripsThroughBase64PngAndTheTextStartsWithTheByteCount)
{
    // Width and height differ so that swapped dimensions would show.
    juce::Image image (juce::Image::ARGB, 7, 5, true);
    // Each position gets its own colour, and no channel wraps: the last pixel (6, 4) has red 180,
    // green 200 and blue 10. Full alpha keeps the colours exact, as JUCE stores ARGB pixels
    // premultiplied.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixelAt (x, y,
                              juce::Colour (static_cast<juce::uint8> (x * 30), static_cast<juce::uint8> (y * 50),
                                            static_cast<juce::uint8> (x + y), static_cast<juce::uint8> (255)));

    const auto text = imageToBase64Png (image);
    juce::MemoryBlock bytes;
    // This is JUCE's own text form, the byte count in decimal, a dot and then the data, so it has
    // to be decoded with MemoryBlock and not with a standard Base64 decoder.
    ASSERT_TRUE (bytes.fromBase64Encoding (text));
    EXPECT_TRUE (text.startsWith (juce::String (bytes.getSize()) + "."));
    // A PNG file's signature.
    EXPECT_EQ (std::memcmp (bytes.getData(), "\x89PNG\r\n\x1a\n", 8), 0);

    const auto back = imageFromBase64Png (text);
    ASSERT_TRUE (back.isValid());
    ASSERT_EQ (back.getWidth(), 7);
    ASSERT_EQ (back.getHeight(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ (back.getPixelAt (x, y).getARGB(), image.getPixelAt (x, y).getARGB());
}

TEST (TextureCodec, TextsThatAreNoPngGiveAnInvalidImage)
{
    // The 14 leaves out the terminating zero. Encoded properly, these bytes get through the text
    // decoding and have to be turned down as an image.
    juce::MemoryBlock notPng ("not a png file", 14);
    for (const auto& text :
         { juce::String(), juce::String ("garbage"), juce::String ("12."), notPng.toBase64Encoding() })
        EXPECT_FALSE (imageFromBase64Png (text).isValid()) << text;

    EXPECT_TRUE (imageToBase64Png (juce::Image()).isEmpty());
}

TEST (Checkerboard, EightByEightSquaresOf64PixelsStartingWithColourA)
{
    const juce::Colour a (0xff000000), b (0xffffffff);
    const auto image = createCheckerboardImage (a, b);
    ASSERT_EQ (image.getWidth(), 512);
    ASSERT_EQ (image.getHeight(), 512);

    // Steps of 16 sample each square at four positions per axis, without visiting all 262144
    // pixels.
    for (int y = 0; y < 512; y += 16)
        for (int x = 0; x < 512; x += 16)
        {
            // Column and row of the square are added: pixel (64, 0) gives 1 + 0, odd, so colour b;
            // pixel (64, 64) gives 2, so colour a again.
            const bool odd = ((x / 64) + (y / 64)) % 2 == 1;
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), (odd ? b : a).getARGB()) << x << ", " << y;
        }
    // The edges of a square.
    EXPECT_EQ (image.getPixelAt (63, 63).getARGB(), a.getARGB());
    // The sampling above only meets multiples of 16, so the last pixel of a square, such as 63 or
    // 511, is checked only here. For (511, 511) the sum is 7 + 7 = 14, hence colour a.
    EXPECT_EQ (image.getPixelAt (64, 63).getARGB(), b.getARGB());
    EXPECT_EQ (image.getPixelAt (511, 511).getARGB(), a.getARGB());
}

TEST (AtomicFileReplacement, MakesOrReplacesTheFileAndLeavesNoTemporaryFileBehind)
{
    TemporaryFolders folders;
    // A folder and a file with letters outside ASCII, as a user's name may have them.
    const auto nonAscii = folders.base.getChildFile (juce::CharPointer_UTF8 ("Zo\xc3\xab \xc3\x85str\xc3\xb6m"))
                              .getChildFile (juce::CharPointer_UTF8 ("sc\xc3\xa8ne \xe6\x99\xaf.xml"));
    // The folder has to be there first; replaceFileAtomically does not make it, as the next test
    // shows.
    ASSERT_TRUE (nonAscii.getParentDirectory().createDirectory());

    for (const auto& target : { folders.base.getChildFile ("scene.xml"), nonAscii })
    {
        SCOPED_TRACE (target.getFullPathName());
        // No file yet, then twice over the one that is there (longer, then shorter).
        for (const char* content : { "first", "second, and longer", "3" })
        {
            const auto result = replaceFileAtomically (target, content);
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            // The shorter text comes last so that remains of the longer one would show after the
            // "3".
            EXPECT_EQ (target.loadFileAsString(), content);
            const auto files = filesIn (target.getParentDirectory());
            // A temporary file left beside the target would make this 2.
            ASSERT_EQ (files.size(), 1);
            EXPECT_EQ (files[0], target);
        }
    }
}

TEST (AtomicFileReplacement, AFailureSaysWhereAndLeavesWhatWasThere)
{
    TemporaryFolders folders;

    // A folder that does not exist: nothing is made.
    const auto missing = folders.base.getChildFile ("missing").getChildFile ("scene.xml");
    auto result = replaceFileAtomically (missing, "x");
    EXPECT_TRUE (result.failed());
    // The message has to end with the full path of the target, not that of a temporary file.
    EXPECT_TRUE (result.getErrorMessage().endsWith (missing.getFullPathName())) << result.getErrorMessage();
    EXPECT_FALSE (missing.getParentDirectory().exists());

    // An empty folder where the file goes: it stays a folder.
    const auto occupied = folders.base.getChildFile ("scene.xml");
    ASSERT_TRUE (occupied.createDirectory());
    result = replaceFileAtomically (occupied, "x");
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().endsWith (occupied.getFullPathName())) << result.getErrorMessage();
    EXPECT_TRUE (occupied.isDirectory());
    // The base folder holds only folders at this point, so any file found is a leftover of the
    // failed replacement.
    EXPECT_TRUE (filesIn (folders.base).isEmpty());
}

#if JUCE_WINDOWS
// Without a folder set, the scene folder is under the shell's documents folder, as the shell
// itself names it.
TEST (VisualiserFolder, IsUnderTheShellsDocumentsFolder)
{
    WCHAR path[MAX_PATH] = {};
    // FALSE asks the shell not to create the folder, only to name it.
    ASSERT_TRUE (SHGetSpecialFolderPathW (nullptr, path, CSIDL_PERSONAL, FALSE));
    const auto company = juce::File (juce::String (path)).getChildFile ("Quillharbor");
    const auto expected = company.getChildFile ("ZivekPerc");
    // Has to be read before getVisualiserFolder, which creates the folders. This test works in the
    // real documents folder, and the clean-up removes only what was not there: if just the inner
    // folder is new, the outer one stays.
    const bool companyExisted = company.isDirectory(), existed = expected.isDirectory();

    setDocumentsFolder ({});
    EXPECT_EQ (getVisualiserFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());

    // A folder that was there before (a user's scene) is left alone.
    if (!companyExisted)
        company.deleteRecursively();
    else if (!existed)
        expected.deleteRecursively();
}
#else
// Without a folder set, the scene folder is under $XDG_DOCUMENTS_DIR when that is an absolute
// path, else under ~/Documents.
TEST (VisualiserFolder, IsUnderTheXdgDocumentsFolderElseHomeDocuments)
{
    TemporaryFolders folders;
    // Copies the value, since a pointer from getenv may not survive a later setenv. An empty
    // optional means the variable was not set, which differs from set but empty.
    const auto saved = [] (const char* name)
    {
        const char* value = std::getenv (name);
        return value == nullptr ? std::optional<std::string>() : std::optional<std::string> (value);
    };
    const auto documentsDir = saved ("XDG_DOCUMENTS_DIR"), home = saved ("HOME");

    // TemporaryFolders has set a documents folder, which must be cleared for the environment to
    // count.
    setDocumentsFolder ({});
    // Keeps the ~/Documents cases inside the temporary folder, away from the real home.
    setenv ("HOME", folders.base.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    const struct
    {
        const char* documentsDir;
        juce::File expected;
    } cases[] = {
        { "xdg-documents", folders.base.getChildFile ("home/Documents/Quillharbor/ZivekPerc") }, // relative: ignored
        { "", folders.base.getChildFile ("home/Documents/Quillharbor/ZivekPerc") },
        { nullptr, folders.base.getChildFile ("xdg-documents/Quillharbor/ZivekPerc") }, // absolute
    };
    for (const auto& c : cases)
    {
        // A null entry stands for the absolute path, which is only known at run time.
        const auto value = c.documentsDir != nullptr ? juce::String (c.documentsDir)
                                                     : folders.base.getChildFile ("xdg-documents").getFullPathName();
        setenv ("XDG_DOCUMENTS_DIR", value.toRawUTF8(), 1);
        // The expected folder changes between cases in one process, so each call has to look at
        // the environment again. EXPECT lets a failed case run on to the restoring below, which an
        // ASSERT would skip.
        EXPECT_EQ (getVisualiserFolder(), c.expected) << value;
        EXPECT_TRUE (c.expected.isDirectory()) << value;
    }

    const auto restore = [] (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    };
    // The environment belongs to the whole process: without this, later tests would see paths in a
    // folder that is deleted when this test ends.
    restore ("XDG_DOCUMENTS_DIR", documentsDir);
    restore ("HOME", home);
}
#endif
