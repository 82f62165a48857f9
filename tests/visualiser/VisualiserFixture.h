#pragma once

// What the visualiser tests share: a processor with the test patch, a level source standing
// in for the editor, and temporary documents and user data folders for every test, so no
// test writes into the real ones.

#include "processor/EmbeddedResources.h"
#include "processor/PresetFiles.h"
#include "processor/support/ProcessorFixture.h"
#include "visualiser/OglRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>

struct LevelSource : OglRenderer::Listener
{
    virtual ~LevelSource() = default;
    float getRmsLevel() override { return level; }
    float level = 0.0f;
};

// Points $XDG_DOCUMENTS_DIR and the user data folder into a fresh temporary folder.
class TemporaryFolders
{
public:
    TemporaryFolders()
        : base (juce::File::createTempFile ("veltro-visualiser"))
    {
        base.createDirectory();
        documents = base.getChildFile ("Documents");
        documents.createDirectory();
        setenv ("XDG_DOCUMENTS_DIR", documents.getFullPathName().toRawUTF8(), 1);
        setDataFolderBases (base.getChildFile ("data"), base.getChildFile ("shared"));
    }

    ~TemporaryFolders()
    {
        unsetenv ("XDG_DOCUMENTS_DIR");
        setDataFolderBases ({}, {});
        base.deleteRecursively();
    }

    juce::File sceneFile() const
    {
        return documents.getChildFile ("Quillharbor").getChildFile ("ZivekPerc").getChildFile ("settings.xml");
    }

    juce::File settingsFile() const
    {
        return base.getChildFile ("data")
            .getChildFile ("Quillharbor")
            .getChildFile ("VELTRO")
            .getChildFile ("settings.xml");
    }

    juce::File base, documents;
};

class VisualiserTest : public ::testing::Test
{
protected:
    TemporaryFolders folders;
    TestProcessor processor;
    LevelSource levelSource;
};

// The scene text of a numbered set (1 ... 16) or of the default set (0), straight from the
// embedded resources.
inline juce::ValueTree embeddedScene (int set)
{
    const auto identifier = set == 0 ? juce::String ("settings_xml") : "settings_" + juce::String (set) + "_xml";
    int size = 0;
    const char* data = findEmbeddedResource (identifier.toRawUTF8(), size);
    if (data == nullptr)
        return {};
    if (auto xml = juce::parseXML (juce::String::fromUTF8 (data, size)))
        return juce::ValueTree::fromXml (*xml);
    return {};
}
