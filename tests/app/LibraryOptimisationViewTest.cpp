// The settings window's Library page: its texts and three tabs (pictures for
// a reviewer), the layout sums, the folder fields and their resets, the
// cache folder choice, and the storage actions whose sizes come back from a
// one-shot thread, with Clear storage deleting only the cache's own files.
#include "library/views/LibraryOptimisationView.h"

#include "audio/cache/MediaCacheFiles.h"
#include "audio/cache/SampleCache.h"
#include "library/WatchedFolders.h"
#include "support/TestEnvironment.h"
#include "ui/UiTest.h"
#include "ui/widgets/LayoutHelpers.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tarvelo
{
namespace
{

// Some expected texts carry bytes above 127, such as the middle dot written "\xc2\xb7".
// juce::String's plain char constructor is meant for ASCII, so the bytes are wrapped as UTF-8 to
// decode into the characters the page shows.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Makes the parent folders and fills the file with `size` zero bytes, replacing what was there.
// The file is returned so a call can stand inside another, as where a plain file is offered as a
// Sets folder.
juce::File writeBytes (const juce::File& file, int size)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock data ((size_t) size, true);
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

// Every label, button and toggle text the page holds, visible or not.
juce::StringArray textsOf (juce::Component& root)
{
    juce::StringArray texts;
    // A std::function rather than `auto`, since the lambda has to call itself by name. It captures
    // itself by reference, so it must not outlive this call.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            texts.add (label->getText());
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            texts.add (button->getButtonText());
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return texts;
}

// Each test fills in the callbacks it needs, builds the page with makeView() and reads the
// recorded calls back from the fixture's members. The page's callbacks write into this object, so
// the page must go before the members do.
class LibraryOptimisationViewTest : public test::UiTest
{
protected:
    void TearDown() override
    {
        view.reset();
        // A job still running posts into a view that is gone: let it finish
        // before the next test's view exists.
        EXPECT_TRUE (test::runMessageLoopUntil ([] { return LibraryOptimisationView::storageJobsRunning() == 0; }));
        // Comes after the wait above, so that the directory doesn't change while a storage job is
        // still running.
        cache.setCacheDirectory ({});
        UiTest::TearDown();
    }

    // Callbacks are handed over here, so a test sets them before the call and calls again after
    // changing one. On a second call the new page is built before the old one is destroyed. The
    // 123456 is the uploads size the page starts with, and getUploadsBytes() returns it until a
    // measurement replaces it.
    void makeView (const juce::String& uploadsFolder = {}, const juce::String& setsFolder = {})
    {
        view = std::make_unique<LibraryOptimisationView> (
            watched, cache, onCacheFolder, uploadsFolder, "/srv/default-uploads", false, 123456,
            [this] (const juce::String& f) { uploadsChanges.add (f); },
            [this] (bool on) { deleteToggles.push_back (on); }, [this] { ++cleanUps; }, [this] { ++resets; },
            [this] { ++reanalyses; }, computeUploads, setsFolder, "/srv/default-sets",
            [this] (const juce::String& f) { setsChanges.add (f); }, computeCache);
        view->setSize (720, 640);
    }

    // Waits until every job posted its result and the message thread ran it.
    void drainJobs()
    {
        // The count reaching zero isn't enough, because a finished job's result may still be
        // waiting in the message queue. An ASSERT that fails here leaves only this helper, and the
        // calling test runs on.
        ASSERT_TRUE (test::runMessageLoopUntil ([] { return LibraryOptimisationView::storageJobsRunning() == 0; }));
        std::atomic<bool> sentinel { false };
        // Posted behind the results already in the queue, so once the sentinel is set they have
        // been handled.
        juce::MessageManager::callAsync ([&] { sentinel = true; });
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return sentinel.load(); }));
    }

    test::TempDir dir;
    WatchedFolders watched;
    SampleCache cache;
    // While this is empty the page re-roots the cache itself. When it is set, the page calls it
    // and leaves the cache where it is.
    std::function<void (const juce::String&)> onCacheFolder;
    // An empty computeUploads leaves the clean-up button's text alone. An empty computeCache still
    // gives a size, measured from the files in the cache folder.
    std::function<std::int64_t()> computeUploads, computeCache;
    juce::StringArray uploadsChanges, setsChanges;
    std::vector<bool> deleteToggles;
    int cleanUps = 0, resets = 0, reanalyses = 0;
    // Declared last and so destroyed first, ahead of the cache, the watched folders and the lists
    // its callbacks write to.
    std::unique_ptr<LibraryOptimisationView> view;
};

TEST_F (LibraryOptimisationViewTest, EveryTextAndTheThreeTabsArePainted)
{
    // Set before the page is built, because the cache field is expected to show this path from the
    // start.
    cache.setCacheDirectory (dir.file ("cache"));
    makeView();

    // Hidden controls are collected too, so one pass covers all three tabs without switching
    // between them.
    const auto texts = textsOf (*view);
    for (const auto* text :
         { "Library", "Media Optimisation", "Cache Location", "Browse...", "Clear storage", "Uploads Folder", "Reset",
           "Default Sets Folder", "Delete uploaded copies when removing a folder", "Clean up uploads",
           "Re-analyze media files", "Reset Library", "Reset Library...", "Decode & cache to float32 PCM",
           "instant first-play", "Generate waveform thumbnails", "~1k buckets / min", "Extract loudness metadata",
           "LUFS \xc2\xb7 peak \xc2\xb7 RMS", "Detect BPM and musical key", "slower \xc2\xb7 music only",
           "Suggest auto-normalise gain", "from preset target", "Auto-tag by folder name",
           "Compute BPM & key on import", "Show \xe2\x80\x9cunused\xe2\x80\x9d media in library by default",
           "Where imported audio is copied. Applies on next app launch; existing assets keep their stored paths.",
           "The folder used for your Sets. Created if missing. Existing Sets keep their current paths." })
        EXPECT_TRUE (texts.contains (utf8 (text))) << text;
    EXPECT_TRUE (texts.contains (utf8 ("Every file added to the library \xe2\x80\x94 by drag, file chooser, or restore "
                                       "\xe2\x80\x94 runs a background optimise pass so triggers are instant. Cache "
                                       "survives restarts and dedupes by content hash, so the same file copied to two "
                                       "folders only optimises once. Engine lands in Phase 8.")));

    // An empty configured uploads folder shows the default; the Sets field
    // shows the configured text as it is, even empty.
    EXPECT_EQ (view->getUploadsField().getText(), "/srv/default-uploads");
    EXPECT_EQ (view->getSetsField().getText(), "");
    EXPECT_EQ (view->getCacheField().getText(), dir.file ("cache").getFullPathName());
    EXPECT_TRUE (view->getUploadsField().isReadOnly());
    EXPECT_TRUE (view->getSetsField().isReadOnly());
    EXPECT_TRUE (view->getCacheField().isReadOnly());

    // One entry per step, in row order. The loop's bound comes from the page, so this table has to
    // grow with it. Only the step at index 3 starts unticked, which the toggle test below relies
    // on when it clicks that one.
    const bool ticks[] = { true, true, true, false, true };
    for (int i = 0; i < LibraryOptimisationView::numOptimisationSteps; ++i)
        EXPECT_EQ (view->getStepRow (i).toggle.getToggleState(), ticks[i]) << i;
    EXPECT_TRUE (view->getOptionToggle (0).getToggleState());
    EXPECT_TRUE (view->getOptionToggle (1).getToggleState());
    EXPECT_FALSE (view->getOptionToggle (2).getToggleState());

    std::vector<juce::Image> pictures;
    // The outer index is the tab number. The loop below checks each control against every tab:
    // visible on its own, hidden on the other two.
    const std::vector<std::vector<juce::Component*>> shown {
        { &view->getSetsField(), &view->getUploadsResetButton(), &view->getCleanUpButton(),
          &view->getDeleteOnRemoveToggle() },
        { &view->getCacheField(), &view->getClearStorageButton(), &view->getStepRow (4).note,
          &view->getOptionToggle (2) },
        { &view->getReanalyzeButton(), &view->getResetButton() },
    };
    for (int tab = 0; tab < 3; ++tab)
    {
        view->showTab (tab);
        EXPECT_EQ (view->getCurrentTab(), tab);
        EXPECT_EQ (view->getTabBar().getSelectedIndex(), tab);
        for (int other = 0; other < 3; ++other)
            for (auto* control : shown[(size_t) other])
                EXPECT_EQ (control->isVisible(), other == tab) << "tab " << tab << " control of tab " << other;
        EXPECT_EQ (view->getOptimisationCardBounds().isEmpty(), tab != 1) << tab;
        pictures.push_back (test::paintComponent (*view, currentTheme().colour (0)));
        test::savePicture (pictures.back(), "library-settings", "tab-" + juce::String (tab));
    }

    // The card is painted only on its tab, with the accent bar at its left.
    view->showTab (1);
    // The loop ended on tab 2, where the card's bounds are empty, so tab 1 has to be shown again
    // before they are read. They then match the picture taken of that tab.
    const auto card = view->getOptimisationCardBounds();
    EXPECT_TRUE (test::coloursClose (pictures[1].getPixelAt (card.getX() + 1, card.getCentreY()),
                                     test::composited (currentTheme().colour (0), currentTheme().colour (16))));
    // A spot free of text and clear of the accent bar: the rows end 4 px above the card's bottom
    // edge, and this is 2 px above it.
    const juce::Point<int> insideCard { card.getX() + 8, card.getBottom() - 2 };
    EXPECT_TRUE (test::coloursClose (pictures[1].getPixelAt (insideCard.x, insideCard.y),
                                     test::composited (currentTheme().colour (0), currentTheme().colour (47))));
    EXPECT_FALSE (test::coloursClose (pictures[0].getPixelAt (insideCard.x, insideCard.y),
                                      pictures[1].getPixelAt (insideCard.x, insideCard.y)));

    // Each tab looks different from the others.
    auto differingPixels = [] (const juce::Image& a, const juce::Image& b) {
        int n = 0;
        // Every second pixel each way is enough to tell the pages apart. A 720 x 640 picture gives
        // 360 x 320 = 115200 samples, of which more than 500 must differ.
        for (int y = 0; y < a.getHeight(); y += 2)
            for (int x = 0; x < a.getWidth(); x += 2)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    EXPECT_GT (differingPixels (pictures[0], pictures[1]), 500);
    EXPECT_GT (differingPixels (pictures[1], pictures[2]), 500);
    EXPECT_GT (differingPixels (pictures[0], pictures[2]), 500);
}

TEST_F (LibraryOptimisationViewTest, TabLayoutsFollowTheirSums)
{
    makeView();
    // Content: 16 px in, 24 title, 10 gap, 38 tab bar, 12 gap.
    const int top = 16 + 24 + 10 + 38 + 12, left = 16, right = 720 - 16;

    view->showTab (0);
    // Here `top` is 100 and `right` is 704, so Reset starts at x 624 and Browse at 704 - 80 - 6 -
    // 88 = 530. The field gets what is left, 530 - 8 - 16 = 506 px.
    EXPECT_EQ (view->getSetsResetButton().getBounds(), juce::Rectangle<int> (right - 80, top + 24, 80, 30));
    EXPECT_EQ (view->getSetsBrowseButton().getBounds(), juce::Rectangle<int> (right - 80 - 6 - 88, top + 24, 88, 30));
    EXPECT_EQ (view->getSetsField().getBounds(),
               juce::Rectangle<int> (left, top + 25, right - 80 - 6 - 88 - 8 - left, 28));
    EXPECT_EQ (view->getCleanUpButton().getWidth(), 200);
    EXPECT_EQ (view->getDeleteOnRemoveToggle().getX(), left + 212);
    EXPECT_EQ (view->getDeleteOnRemoveToggle().getY(), view->getCleanUpButton().getY());

    view->showTab (1);
    const auto card = view->getOptimisationCardBounds();
    // Five rows of 24 px with 4 px above and 4 below make 128.
    EXPECT_EQ (card.getHeight(), 24 * 5 + 8);
    EXPECT_EQ (card.getWidth(), right - left);
    // The card is 688 px wide with 14 px of padding at each side, which leaves 660. The toggle
    // takes 480 of that, from x 30 to 510, and the 180-px note starts exactly there.
    const int inner = card.getWidth() - 28;
    for (int i = 0; i < 5; ++i)
    {
        auto& row = view->getStepRow (i);
        EXPECT_EQ (row.toggle.getBounds(), juce::Rectangle<int> (left + 14, card.getY() + 4 + 24 * i, inner - 180, 24));
        EXPECT_EQ (row.note.getBounds(), juce::Rectangle<int> (card.getRight() - 14 - 180, card.getY() + 4 + 24 * i, 180, 24));
    }
    const int blockTop = card.getBottom() + 8;
    // The three controls fill the row from 16 to 704: the field ends at 460, Browse runs from 468
    // to 538, and Clear storage starts at 544.
    EXPECT_EQ (view->getCacheField().getBounds(), juce::Rectangle<int> (left, blockTop + 24, right - left - 244, 26));
    EXPECT_EQ (view->getCacheBrowseButton().getBounds(), juce::Rectangle<int> (right - 236, blockTop + 23, 70, 30));
    EXPECT_EQ (view->getClearStorageButton().getBounds(), juce::Rectangle<int> (right - 160, blockTop + 23, 160, 30));
    EXPECT_EQ (view->getOptionToggle (1).getY() - view->getOptionToggle (0).getY(), 26);

    view->showTab (2);
    EXPECT_TRUE (view->getOptimisationCardBounds().isEmpty());
    // Moving the rectangle to the origin leaves only the size to compare.
    EXPECT_EQ (view->getReanalyzeButton().getBounds().withPosition (0, 0), juce::Rectangle<int> (0, 0, 200, 30));
    EXPECT_EQ (view->getResetButton().getBounds().withPosition (0, 0), juce::Rectangle<int> (0, 0, 160, 30));
    EXPECT_EQ (view->getReanalyzeButton().getX(), left);

    // The tab already shown is not laid out again.
    view->getResetButton().setBounds (1, 2, 3, 4);
    // The odd bounds set above are a marker: a fresh layout would overwrite them with the button's
    // 160 x 30 place.
    view->showTab (2);
    EXPECT_EQ (view->getResetButton().getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
}

TEST_F (LibraryOptimisationViewTest, FolderFieldsResetsAndToggles)
{
    makeView ("/srv/my-uploads", "/srv/my-sets");
    EXPECT_EQ (view->getUploadsField().getText(), "/srv/my-uploads");
    EXPECT_EQ (view->getSetsField().getText(), "/srv/my-sets");

    view->getUploadsResetButton().triggerClick();
    view->getSetsResetButton().triggerClick();
    // triggerClick() only posts the click, so nothing has happened until the message loop runs.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return uploadsChanges.size() == 1 && setsChanges.size() == 1; }));
    EXPECT_EQ (view->getUploadsField().getText(), "/srv/default-uploads");
    EXPECT_EQ (view->getSetsField().getText(), "/srv/default-sets");
    // A reset shows the default path in the field but reports an empty string, the same value that
    // made the page show the default uploads folder when it was built.
    EXPECT_EQ (uploadsChanges[0], "");
    EXPECT_EQ (setsChanges[0], "");

    // A chosen folder that exists is taken; anything else changes nothing.
    const auto chosen = dir.file ("uploads-here");
    chosen.createDirectory();
    view->applyChosenUploadsFolder (dir.file ("not-there"));
    view->applyChosenUploadsFolder ({});
    view->applyChosenSetsFolder (writeBytes (dir.file ("a-file"), 3));
    EXPECT_EQ (uploadsChanges.size(), 1);
    EXPECT_EQ (setsChanges.size(), 1);
    view->applyChosenUploadsFolder (chosen);
    view->applyChosenSetsFolder (chosen);
    EXPECT_EQ (view->getUploadsField().getText(), chosen.getFullPathName());
    EXPECT_EQ (uploadsChanges[1], chosen.getFullPathName());
    EXPECT_EQ (setsChanges[1], chosen.getFullPathName());

    view->getDeleteOnRemoveToggle().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return deleteToggles.size() == 1; }));
    EXPECT_TRUE (deleteToggles[0]);

    // Step and option toggles change their own tick and nothing else.
    view->getStepRow (3).toggle.triggerClick();
    view->getOptionToggle (2).triggerClick();
    // Clicks are handled in the order they were posted, so once the second shows, the first has
    // been handled as well. Option 2 starts unticked, so the wait can't end early.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return view->getOptionToggle (2).getToggleState(); }));
    EXPECT_TRUE (view->getStepRow (3).toggle.getToggleState());
    EXPECT_EQ (deleteToggles.size(), 1u);
    // Two each: one from the reset and one from the chosen folder.
    EXPECT_EQ (uploadsChanges.size() + setsChanges.size(), 4);
}

TEST_F (LibraryOptimisationViewTest, ChosenCacheFolderReRootsTheCacheAndMeasuresIt)
{
    cache.setCacheDirectory (dir.file ("cache"));
    makeView();

    // A folder that cannot be made (a file stands where its parent should be).
    writeBytes (dir.file ("blocker"), 1);
    view->applyChosenCacheFolder (dir.file ("blocker/cache"));
    view->applyChosenCacheFolder ({});
    drainJobs();
    EXPECT_EQ (cache.getCacheDirectory(), dir.file ("cache"));
    EXPECT_EQ (view->getClearStorageButton().getButtonText(), "Clear storage");

    // Without a callback the page re-roots the cache itself, then measures.
    const auto fresh = dir.file ("fresh-cache");
    // Written before the folder is chosen, so the measurement has a known size to find.
    writeBytes (fresh.getChildFile ("audio/0123456789abcdef.pcm"), 2048);
    view->applyChosenCacheFolder (fresh);
    drainJobs();
    EXPECT_EQ (cache.getCacheDirectory(), fresh);
    EXPECT_EQ (view->getCacheField().getText(), fresh.getFullPathName());
    EXPECT_EQ (view->getClearStorageButton().getButtonText(), "Clear storage (" + formatByteSize (2048) + ")");

    // With one the owner decides; the field shows where the cache now is.
    juce::StringArray chosen;
    onCacheFolder = [&] (const juce::String& f) { chosen.add (f); };
    // Differs from the 2048 bytes really in the cache folder, so the button's text proves that the
    // callback was asked.
    computeCache = [] { return std::int64_t { 5 * 1024 * 1024 }; };
    makeView();
    view->applyChosenCacheFolder (dir.file ("made/by/page"));
    drainJobs();
    EXPECT_TRUE (dir.file ("made/by/page").isDirectory());
    EXPECT_EQ (chosen, juce::StringArray (dir.file ("made/by/page").getFullPathName()));
    // The callback only records the path and doesn't move the cache, so the field still shows the
    // earlier folder.
    EXPECT_EQ (view->getCacheField().getText(), fresh.getFullPathName());
    EXPECT_EQ (view->getClearStorageButton().getButtonText(), "Clear storage (" + formatByteSize (5 * 1024 * 1024) + ")");
}

TEST_F (LibraryOptimisationViewTest, ClearStorageDeletesOnlyCacheFilesInAPickedFolder)
{
    // The operator picked a folder that holds their own notes beside the cache.
    const auto root = dir.file ("picked");
    cache.setCacheDirectory (root);
    // The notes lie inside the cache's own audio folder, so a clear that removed whole subfolders
    // would take them too.
    const auto notes = writeBytes (root.getChildFile ("audio/notes.txt"), 700);
    const auto pcm = writeBytes (mediaCacheAudioFile (root, "0123456789abcdef"), 4096);
    const auto wf = writeBytes (mediaCacheWaveformFile (root, "0123456789abcdef"), 512);
    const auto leftover = writeBytes (root.getChildFile ("meta/0123456789abcdef_temp3c9a77e1.json"), 64);
    makeView();

    view->showTab (1);
    view->getClearStorageButton().triggerClick();
    // The click is still in the queue here, so drainJobs() alone could find no job running and
    // return before the clear had begun. The changed text shows that it has started.
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&] { return view->getClearStorageButton().getButtonText() != "Clear storage"; }));
    drainJobs();

    EXPECT_FALSE (pcm.exists());
    EXPECT_FALSE (wf.exists());
    EXPECT_FALSE (leftover.exists());
    EXPECT_TRUE (notes.existsAsFile());
    EXPECT_TRUE (notes.getParentDirectory().isDirectory());
    // 4096 + 512 + 64 bytes are gone, and the notes' 700 still count: the size includes files that
    // the clear leaves alone.
    EXPECT_EQ (view->getClearStorageButton().getButtonText(), "Clear storage (" + formatByteSize (700) + ")");
}

TEST_F (LibraryOptimisationViewTest, ResetAndCleanUpRelabelTheStorageButtonsWhateverTheAnswer)
{
    cache.setCacheDirectory (dir.file ("cache"));
    writeBytes (mediaCacheMetaFile (dir.file ("cache"), "00000000000000aa"), 100);
    computeUploads = [] { return std::int64_t { 4096 }; };
    makeView();

    view->resetLibrary(); // the owner's confirmation is left open
    drainJobs();
    EXPECT_EQ (resets, 1);
    // Nothing was deleted, as the reset callback here only counts, so the 100 bytes of the meta
    // file are still measured.
    EXPECT_EQ (view->getClearStorageButton().getButtonText(), "Clear storage (" + formatByteSize (100) + ")");
    EXPECT_EQ (view->getCleanUpButton().getButtonText(), "Clean up uploads (" + formatByteSize (4096) + ")");
    EXPECT_EQ (view->getUploadsBytes(), 4096);

    computeUploads = [] { return std::int64_t { 0 }; };
    makeView();
    EXPECT_EQ (view->getUploadsBytes(), 123456);
    EXPECT_EQ (view->getCleanUpButton().getButtonText(), "Clean up uploads");
    view->cleanUpUploads();
    drainJobs();
    EXPECT_EQ (cleanUps, 1);
    // A measured zero is shown as a size, unlike the plain text of a page that hasn't measured
    // yet.
    EXPECT_EQ (view->getCleanUpButton().getButtonText(), "Clean up uploads (0 B)");
    // Cleaning up uploads measures only the uploads, whereas the reset above relabelled both
    // buttons.
    EXPECT_EQ (view->getClearStorageButton().getButtonText(), "Clear storage");

    // Without a measuring callback the clean-up button keeps its text.
    computeUploads = nullptr;
    makeView();
    view->cleanUpUploads();
    drainJobs();
    EXPECT_EQ (cleanUps, 2);
    EXPECT_EQ (view->getCleanUpButton().getButtonText(), "Clean up uploads");

    view->reanalyzeMedia();
    EXPECT_EQ (reanalyses, 1);
}

TEST_F (LibraryOptimisationViewTest, APageClosedWhileItsClearRunsGetsNothing)
{
    cache.setCacheDirectory (dir.file ("cache"));
    const auto pcm = writeBytes (mediaCacheAudioFile (dir.file ("cache"), "0123456789abcdef"), 64);
    // These hold the job at a known point: it signals `measuring` from inside the size callback,
    // then stays there until `release`.
    juce::WaitableEvent measuring, release;
    std::atomic<int> measured { 0 };
    // The callback uses this test's local variables by reference, so the job has to finish before
    // the test returns. drainJobs() below sees to that.
    computeCache = [&] {
        measuring.signal();
        release.wait (-1);
        ++measured;
        return std::int64_t { 1 };
    };
    makeView();
    view->clearStorage();
    ASSERT_TRUE (measuring.wait (60000));
    // The job is now waiting inside the callback, so the page goes away in the middle of it.
    // Releasing the job first could let it finish while the page still existed.
    view.reset(); // the settings window closed meanwhile
    release.signal();
    drainJobs();
    // The job ran to its end without its page, and its posted result was handled with no page left
    // to relabel.
    EXPECT_EQ (measured.load(), 1);
    EXPECT_FALSE (pcm.exists());
}

} // namespace
} // namespace tarvelo
