// The Media Library panel keeps painting while a worker imports into and
// removes from the library it shows. Each commit reloads the library's asset
// list; the panel's rows are copies, so a paint that runs meanwhile never
// reads a row the reload freed. Built in the AddressSanitizer tree too, where
// such a read would end the run.
#include "library/MediaLibrary.h"
#include "library/views/LibraryWidgetComponent.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/Theme.h"

#include "LibraryTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/GuiSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tarvelo;

namespace
{

class LibraryViewsUnderCommitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession());
        builtInDarkTheme().makeCurrent();
        lookAndFeel = std::make_unique<TarveloLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
        ASSERT_TRUE (library.open (root.getFile()));
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
    }

    struct Root
    {
        Root() { folder.createDirectory(); }
        ~Root() { folder.deleteRecursively(); }
        juce::File getFile() const { return folder; }
        juce::File folder = juce::File::createTempFile ("library-views-root");
    } root;
    juce::File sources = juce::File::createTempFile ("library-views-sources");
    std::unique_ptr<TarveloLookAndFeel> lookAndFeel;
    MediaLibrary library;
};

TEST_F (LibraryViewsUnderCommitsTest, PaintsWhileAWorkerImportsAndRemovesNeverReadAFreedRow)
{
    constexpr int fileCount = 24;
    ASSERT_TRUE (sources.createDirectory());
    juce::Array<juce::File> files;
    for (int i = 0; i < fileCount; ++i)
    {
        const auto f = sources.getChildFile ("tone" + juce::String (i).paddedLeft ('0', 2) + ".wav");
        ASSERT_TRUE (test::writeWav (f, 48000.0, 2, 2400 + 480 * i, test::sine (220.0 + 10 * i, 48000.0)));
        files.add (f);
    }

    LibraryWidgetComponent panel;
    panel.setMediaLibrary (&library);
    panel.setSize (320, 900);
    juce::Image canvas (juce::Image::ARGB, 320, 900, true);

    // The worker imports every file, removing every third one it imported
    // again, the way an import and a removal commit on a worker thread.
    std::atomic<bool> done { false };
    std::atomic<int> removed { 0 };
    std::thread worker ([&] {
        juce::StringArray imported;
        for (int i = 0; i < fileCount; ++i)
        {
            const auto id = library.importFile (files[i], sources.getFullPathName());
            imported.add (id);
            if (i % 3 == 2 && library.removeAssetWithTombstone (imported[i - 1]))
                ++removed;
            library.reloadAssets();
        }
        done = true;
    });

    int paints = 0;
    auto paintOnce = [&] {
        juce::Graphics g (canvas);
        panel.paintEntireComponent (g, true);
        ++paints;
    };
    while (! done.load())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        paintOnce();
    }
    worker.join();
    test::deliverLibraryMessages();
    paintOnce();

    const int expected = fileCount - removed.load();
    EXPECT_GT (removed.load(), 0);
    EXPECT_EQ ((int) library.getAssets().size(), expected);
    EXPECT_EQ ((int) panel.getFileList().getRows().size(), expected);
    EXPECT_GT (paints, 1);
    sources.deleteRecursively();
}

} // namespace
