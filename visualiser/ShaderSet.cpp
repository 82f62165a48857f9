/*
 * Loads a model's shader texts and scene from resources built into the binary, and supplies the
 * helpers for keeping a scene on disk. A numbered set is either complete or replaced whole by the
 * default set, so pieces of different sets never mix. Images travel as text inside the scene tree,
 * which toXmlText turns into the kind of text that replaceFileAtomically can store under
 * getVisualiserFolder. The one piece of shared mutable state is the documents folder override, and
 * each access to it takes its lock.
 */
#include "visualiser/ShaderSet.h"

#include "processor/EmbeddedResources.h"

#include <BinaryData.h>

#include <mutex>

namespace
{
// A resource as text: the bytes up to the terminator (every resource is followed by a 0).
juce::String resourceText (const char* identifier, int& size)
{
    const char* data = findEmbeddedResource (identifier, size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

juce::ValueTree sceneFromText (const juce::String& text)
{
    // parseXML gives null for malformed text, so the caller gets an invalid tree instead of a
    // failure.
    if (auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

struct DocumentsOverride
{
    std::mutex lock;
    juce::File folder;
};

DocumentsOverride& documentsOverride()
{
    // Built on the first call, so it is ready even if another static's initialiser asks for it.
    static DocumentsOverride override;
    return override;
}

juce::File documentsFolder()
{
    {
        // A default File means no override is set. The inner scope releases the lock before the
        // system lookup below.
        auto& chosen = documentsOverride();
        const std::lock_guard<std::mutex> guard (chosen.lock);
        if (chosen.folder != juce::File())
            return chosen.folder;
    }

#if JUCE_WINDOWS
    // The shell's documents folder (CSIDL_PERSONAL); an empty path when the shell cannot say.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
#else
    const auto documents = juce::SystemStats::getEnvironmentVariable ("XDG_DOCUMENTS_DIR", {});
    // An unset or relative value falls through to the home folder, since juce::File needs an
    // absolute path.
    if (juce::File::isAbsolutePath (documents))
        return juce::File (documents);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Documents");
#endif
}
} // namespace

ShaderSet loadShaderSet (int modelIndex)
{
    if (modelIndex < 0 || modelIndex > 15)
        return loadDefaultShaderSet();

    // Index 0 gives "1", so the first lookup is "vertex_1_frag": the resource's identifier, with
    // an underscore for the dot in its file name.
    const juce::String n (modelIndex + 1);
    int sizes[4] = {};
    ShaderSet set;
    set.vertexText = resourceText (("vertex_" + n + "_frag").toRawUTF8(), sizes[0]);
    set.feedbackFragmentText = resourceText (("fb_fragment_" + n + "_frag").toRawUTF8(), sizes[1]);
    set.outputFragmentText = resourceText (("output_fragment_" + n + "_frag").toRawUTF8(), sizes[2]);
    const auto sceneText = resourceText (("settings_" + n + "_xml").toRawUTF8(), sizes[3]);

    // Size 0 marks a missing piece. A scene that is present but does not parse is not caught here:
    // the set keeps its shaders and has invalid settings.
    for (const int size : sizes)
        if (size == 0)
            return loadDefaultShaderSet();

    set.settings = sceneFromText (sceneText);
    return set;
}

ShaderSet loadDefaultShaderSet()
{
    ShaderSet set;
    set.vertexText = juce::String::fromUTF8 (BinaryData::vertex_frag, BinaryData::vertex_fragSize);
    set.feedbackFragmentText = juce::String::fromUTF8 (BinaryData::fb_fragment_frag, BinaryData::fb_fragment_fragSize);
    set.outputFragmentText =
        juce::String::fromUTF8 (BinaryData::output_fragment_frag, BinaryData::output_fragment_fragSize);
    set.settings = sceneFromText (juce::String::fromUTF8 (BinaryData::settings_xml, BinaryData::settings_xmlSize));
    return set;
}

juce::File getVisualiserFolder()
{
    const auto folder = documentsFolder().getChildFile ("Quillharbor").getChildFile ("ZivekPerc");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

void setDocumentsFolder (const juce::File& documents)
{
    auto& chosen = documentsOverride();
    const std::lock_guard<std::mutex> guard (chosen.lock);
    chosen.folder = documents;
}

juce::Image imageFromBase64Png (const juce::String& text)
{
    juce::MemoryBlock bytes;
    // The decoder refuses text without the leading byte count, and a count of 0 decodes to an
    // empty block, hence the last test.
    if (text.isEmpty() || !bytes.fromBase64Encoding (text) || bytes.isEmpty())
        return {};

    juce::PNGImageFormat png;
    // The stream reads the block in place (false means no copy), so bytes has to outlive it.
    juce::MemoryInputStream stream (bytes, false);
    if (!png.canUnderstand (stream))
        return {};

    // The format check has consumed the signature bytes, and decoding must begin at the first one.
    stream.setPosition (0);
    return png.decodeImage (stream);
}

juce::String imageToBase64Png (const juce::Image& image)
{
    if (!image.isValid())
        return {};

    juce::MemoryOutputStream stream;
    juce::PNGImageFormat png;
    if (!png.writeImageToStream (image, stream))
        return {};

    // MemoryBlock's own encoding, not standard base-64; only fromBase64Encoding reads it back.
    return stream.getMemoryBlock().toBase64Encoding();
}

juce::Image createCheckerboardImage (juce::Colour a, juce::Colour b)
{
    constexpr int size = 512, square = 64;
    // Left uncleared because the squares cover every pixel.
    juce::Image image (juce::Image::ARGB, size, size, false);
    juce::Graphics g (image);

    for (int row = 0; row < size / square; ++row)
        for (int column = 0; column < size / square; ++column)
        {
            // Row 1, column 2 sums to 3, so the square at x 128, y 64 gets colour b.
            g.setColour ((column + row) % 2 == 0 ? a : b);
            g.fillRect (column * square, row * square, square, square);
        }

    return image;
}

juce::Result replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    // The path completes each message, which is why some end in "beside": "cannot write a
    // temporary file beside: <path>".
    const auto fail = [&target] (const juce::String& what)
    { return juce::Result::fail (what + ": " + target.getFullPathName()); };

    if (!target.getParentDirectory().isDirectory())
        return fail ("no folder to write into");
    // JUCE's move would remove an empty folder standing where the file goes.
    if (target.isDirectory())
        return fail ("a folder stands where the file goes");

    // Beside the target ("<name>_temp<hex>.<extension>"), so that the replace is one step on
    // one file system; it is deleted with the object when the replace has not moved it.
    const juce::TemporaryFile temporary (target);
    // Counts UTF-8 bytes without the terminator, so it can be compared with the file's size below.
    const auto numBytes = text.getNumBytesAsUTF8();
    {
        // The scope closes the stream before the size check and the replace; Windows can refuse to
        // move a file that is still open.
        juce::FileOutputStream out (temporary.getFile(), 0);
        if (!out.openedOk())
            return fail ("cannot create a temporary file (" + out.getStatus().getErrorMessage() + ") beside");
        if (!out.write (text.toRawUTF8(), numBytes))
            return fail ("cannot write a temporary file beside");
        out.flush();
        // Catches an error that appears only when buffered bytes are flushed, after write has
        // already reported success.
        if (out.getStatus().failed())
            return fail ("cannot write a temporary file (" + out.getStatus().getErrorMessage() + ") beside");
    }
    if (temporary.getFile().getSize() != static_cast<juce::int64> (numBytes))
        return fail ("the temporary file came out short beside");

    if (!temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot replace the file with its temporary file");

    return juce::Result::ok();
}

juce::String toXmlText (const juce::ValueTree& tree)
{
    if (!tree.isValid())
        return {};
    if (auto xml = tree.createXml())
        return xml->toString();
    return {};
}
