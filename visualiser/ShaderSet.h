#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

// A model's look: the three shader texts and the scene (a VisualiserSettings tree). Sets are
// built from the embedded resources: set n (n = 1 ... 16) from "vertex_<n>.frag",
// "fb_fragment_<n>.frag", "output_fragment_<n>.frag" and "settings_<n>.xml"; the default set
// from the same names without a number.
//
// VisualiserSettings: <ROOT fps fbopass clearOnSwap showPlugin><TEXTURES texture1 ... texture4/>
// </ROOT>; a texture attribute is a PNG file's bytes as JUCE MemoryBlock base-64 text
// ("<byte count>.<characters>"), or "" for none.
struct ShaderSet
{
    juce::String vertexText;
    juce::String feedbackFragmentText;
    juce::String outputFragmentText;
    // Invalid when the scene text did not parse.
    juce::ValueTree settings;
};

// The set of model 0 ... 15 (set modelIndex + 1); the default set for any other index or
// when a piece of the set is missing.
ShaderSet loadShaderSet (int modelIndex);
ShaderSet loadDefaultShaderSet();

// The folder the scene file is written to: the user's documents folder / "Quillharbor" /
// "ZivekPerc", created when missing. The documents folder is the shell's (CSIDL_PERSONAL) on
// Windows and $XDG_DOCUMENTS_DIR, else ~/Documents, on Linux.
juce::File getVisualiserFolder();

// Points the documents folder somewhere else, so tests never touch the real one. A default
// File restores the system's folder.
void setDocumentsFolder (const juce::File& documents);

// The texture attribute codec: PNG bytes as MemoryBlock base-64 text. A text that does not
// decode to a PNG gives an invalid image; an invalid image gives an empty text.
juce::Image imageFromBase64Png (const juce::String& text);
juce::String imageToBase64Png (const juce::Image& image);

// 512 x 512 ARGB, 8 x 8 squares of 64 pixels: colour a where column + row is even (so the
// top-left square), colour b where it is odd.
juce::Image createCheckerboardImage (juce::Colour a, juce::Colour b);

// Replaces the file's content with the text through a temporary file beside it that then
// replaces the target in one step (rename(2) on Linux, ReplaceFileW on Windows, both through
// juce::TemporaryFile), so the file is either the old or the new content, never a partial
// one. A failure leaves the target untouched and no temporary file behind, and says what
// failed and where.
juce::Result replaceFileAtomically (const juce::File& target, const juce::String& text);

// JUCE's default XML text of a tree (declaration, blank line, attributes wrapped at 60
// columns, CR LF line ends); empty for an invalid tree.
juce::String toXmlText (const juce::ValueTree& tree);
