#include "visualiser/ShaderSet.h"

#include "processor/EmbeddedResources.h"

#include <BinaryData.h>

#include <cstdio>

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
    if (auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

juce::File documentsFolder()
{
#if JUCE_WINDOWS
    // The shell's documents folder (CSIDL_PERSONAL); an empty path when the shell cannot say.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
#else
    const auto documents = juce::SystemStats::getEnvironmentVariable ("XDG_DOCUMENTS_DIR", {});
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

    const juce::String n (modelIndex + 1);
    int sizes[4] = {};
    ShaderSet set;
    set.vertexText = resourceText (("vertex_" + n + "_frag").toRawUTF8(), sizes[0]);
    set.feedbackFragmentText = resourceText (("fb_fragment_" + n + "_frag").toRawUTF8(), sizes[1]);
    set.outputFragmentText = resourceText (("output_fragment_" + n + "_frag").toRawUTF8(), sizes[2]);
    const auto sceneText = resourceText (("settings_" + n + "_xml").toRawUTF8(), sizes[3]);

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

juce::Image imageFromBase64Png (const juce::String& text)
{
    juce::MemoryBlock bytes;
    if (text.isEmpty() || !bytes.fromBase64Encoding (text) || bytes.isEmpty())
        return {};

    juce::PNGImageFormat png;
    juce::MemoryInputStream stream (bytes, false);
    if (!png.canUnderstand (stream))
        return {};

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

    return stream.getMemoryBlock().toBase64Encoding();
}

juce::Image createCheckerboardImage (juce::Colour a, juce::Colour b)
{
    constexpr int size = 512, square = 64;
    juce::Image image (juce::Image::ARGB, size, size, false);
    juce::Graphics g (image);

    for (int row = 0; row < size / square; ++row)
        for (int column = 0; column < size / square; ++column)
        {
            g.setColour ((column + row) % 2 == 0 ? a : b);
            g.fillRect (column * square, row * square, square, square);
        }

    return image;
}

bool replaceFileAtomically (const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory())
        return false;

    // Beside the target, so that rename(2) replaces it in one step on the same file system
    // (juce::File::moveFileTo deletes the target first).
    const auto temporary = folder.getNonexistentChildFile (
        "." + target.getFileName() + ".tmp" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), {},
        false);
    const auto numBytes = text.getNumBytesAsUTF8();
    bool written = false;
    {
        juce::FileOutputStream out (temporary, 0);
        written = out.openedOk() && out.write (text.toRawUTF8(), numBytes);
        if (written)
        {
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    if (written && temporary.getSize() == static_cast<juce::int64> (numBytes) &&
        std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;

    temporary.deleteFile();
    return false;
}

juce::String toXmlText (const juce::ValueTree& tree)
{
    if (!tree.isValid())
        return {};
    if (auto xml = tree.createXml())
        return xml->toString();
    return {};
}
