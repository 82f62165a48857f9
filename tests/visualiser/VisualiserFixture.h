#pragma once

// What the visualiser tests share: a processor with the test patch, a level source standing
// in for the editor, and temporary documents and user data folders for every test, so no
// test writes into the real ones.

#include "processor/EmbeddedResources.h"
#include "processor/PresetFiles.h"
#include "processor/support/ProcessorFixture.h"
#include "visualiser/OglRenderer.h"

#include <gtest/gtest.h>

#include <mutex>

struct LevelSource : OglRenderer::Listener
{
    virtual ~LevelSource() = default;
    float getRmsLevel() override { return level; }
    float level = 0.0f;
};

// Points the documents and user data folders into a fresh temporary folder.
class TemporaryFolders
{
public:
    TemporaryFolders()
        : base (juce::File::createTempFile ("veltro-visualiser"))
    {
        base.createDirectory();
        documents = base.getChildFile ("Documents");
        documents.createDirectory();
        setDocumentsFolder (documents);
        setDataFolderBases (base.getChildFile ("data"), base.getChildFile ("shared"));
    }

    ~TemporaryFolders()
    {
        setDocumentsFolder ({});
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

// Keeps what is written to JUCE's logger while it exists.
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return written;
    }

private:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        written.add (message);
    }

    std::mutex lock;
    juce::StringArray written;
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
