// The shared display settings and their file, in a temporary user data folder.

#include "visualiser/VisualiserFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
juce::ValueTree readSettingsFile (const juce::File& file)
{
    if (auto xml = juce::parseXML (file))
        return juce::ValueTree::fromXml (*xml);
    return {};
}
} // namespace

class AppSettingsFile : public ::testing::Test
{
protected:
    TemporaryFolders folders;
};

TEST_F (AppSettingsFile, WithoutAFileTheCrosshairShowsAndHoldersComingAndGoingNeverWrite)
{
    for (int i = 0; i < 100; ++i)
    {
        const auto settings = acquireAppSettings();
        EXPECT_EQ (settings->getShowCrosshair(), 1.0);
    }
    EXPECT_FALSE (folders.settingsFile().exists());
    EXPECT_EQ (AppSettings::getSettingsFile(), folders.settingsFile());
}

TEST_F (AppSettingsFile, AChangeIsWrittenOnceAndReadByTheNextInstance)
{
    {
        const auto settings = acquireAppSettings();
        settings->setShowCrosshair (false);
        EXPECT_EQ (settings->getShowCrosshair(), 0.0);

        const auto text = folders.settingsFile().loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<SETTINGS"));
        EXPECT_EQ (readSettingsFile (folders.settingsFile())["showCrosshair"].toString(), "0");

        // Setting the value it already has writes nothing.
        ASSERT_TRUE (folders.settingsFile().deleteFile());
        settings->setShowCrosshair (false);
        EXPECT_FALSE (folders.settingsFile().exists());
        settings->setShowCrosshair (true);
        EXPECT_EQ (readSettingsFile (folders.settingsFile())["showCrosshair"].toString(), "1");
        settings->setShowCrosshair (false);
    }

    // Dropping the last holder destroyed the instance; the next one reads the file.
    const auto settings = acquireAppSettings();
    EXPECT_EQ (settings->getShowCrosshair(), 0.0);
    // Only the settings file, no temporary file beside it.
    EXPECT_EQ (folders.settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}

// A file that cannot be replaced (here a folder stands in its place): the setting holds in
// memory, the failure is logged with the file's path, and the next change tries again.
TEST_F (AppSettingsFile, AFailedWriteIsLoggedAndTheNextChangeWritesAgain)
{
    LogCapture log;
    const auto settings = acquireAppSettings();
    ASSERT_TRUE (folders.settingsFile().createDirectory());

    settings->setShowCrosshair (false);
    EXPECT_EQ (settings->getShowCrosshair(), 0.0);
    EXPECT_FALSE (settings->save());
    ASSERT_EQ (log.lines().size(), 2);
    for (const auto& line : log.lines())
    {
        EXPECT_TRUE (line.startsWith ("Display settings not saved: ")) << line;
        EXPECT_TRUE (line.endsWith (folders.settingsFile().getFullPathName())) << line;
    }

    ASSERT_TRUE (folders.settingsFile().deleteRecursively());
    settings->setShowCrosshair (true);
    EXPECT_EQ (readSettingsFile (folders.settingsFile())["showCrosshair"].toString(), "1");
    EXPECT_EQ (log.lines().size(), 2);
}

TEST_F (AppSettingsFile, WhateverValidTreeTheFileHoldsIsUsed)
{
    const struct
    {
        const char* text;
        double crosshair;
    } cases[] = {
        { "<SETTINGS showCrosshair=\"0\"/>", 0.0 },
        { "<OTHER showCrosshair=\"1\"/>", 1.0 },
        { "<SETTINGS/>", 0.0 },    // no property: no crosshair
        { "not xml at all", 1.0 }, // the defaults
        { "", 1.0 },               // the defaults
    };
    ASSERT_TRUE (folders.settingsFile().getParentDirectory().createDirectory());
    for (const auto& c : cases)
    {
        ASSERT_TRUE (folders.settingsFile().replaceWithText (c.text));
        const auto settings = acquireAppSettings();
        EXPECT_EQ (settings->getShowCrosshair(), c.crosshair) << c.text;
    }
}

TEST_F (AppSettingsFile, ARendererHoldsTheInstanceForItsWholeLife)
{
    TestProcessor processor;
    LevelSource levelSource;
    auto renderer = std::make_unique<OglRenderer> (*processor, levelSource);

    // Another process changes the file meanwhile: the instance the renderer holds is not
    // read again, so a new holder still sees the value it was created with.
    ASSERT_TRUE (folders.settingsFile().replaceWithText ("<SETTINGS showCrosshair=\"0\"/>"));
    EXPECT_EQ (acquireAppSettings()->getShowCrosshair(), 1.0);

    renderer.reset();
    EXPECT_EQ (acquireAppSettings()->getShowCrosshair(), 0.0);
}

TEST (AppSettingsThreads, RenderThreadsReadWhileTheMessageThreadWrites)
{
    TemporaryFolders folders;
    const auto settings = acquireAppSettings();
    std::atomic<bool> done{ false };
    std::atomic<int> strange{ 0 };

    std::thread reader (
        [&]
        {
            while (!done.load())
            {
                const auto value = settings->getShowCrosshair();
                if (value != 0.0 && value != 1.0)
                    ++strange;
            }
        });

    for (int i = 0; i < 200; ++i)
        settings->setShowCrosshair (i % 2 == 0);
    done.store (true);
    reader.join();

    EXPECT_EQ (strange.load(), 0);
    EXPECT_EQ (readSettingsFile (folders.settingsFile())["showCrosshair"].toString(), "0");
}
