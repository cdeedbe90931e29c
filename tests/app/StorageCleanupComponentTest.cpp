// The Storage Cleanup window's content: sizes in words, safe rows ticked
// and only they toggled, the summary and its button, the details of the
// selected row, and pictures in two themes for a reviewer.
#include "library/views/StorageCleanupComponent.h"

#include "ui/UiTest.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// Builds a row by hand, with no folder scan behind it. juce::File holds only a path, so the folder
// need not exist on the machine that runs the test.
StorageCleanupEntry makeEntry (const juce::String& name, std::int64_t bytes, int files, int status,
                               const juce::String& reason)
{
    StorageCleanupEntry e;
    e.folder = juce::File ("/home/op/.config/Tarvelo/imported-media").getChildFile (name);
    e.totalBytes = bytes;
    e.fileCount = files;
    e.status = status;
    e.reason = reason;
    return e;
}

// The tests address these rows by index, so their order matters: 0 and 3 are safe, 1 is kept, 2 is
// skipped. The two safe rows differ in that one holds 734003200 bytes and the other none, which
// lets a test leave a ticked row that frees nothing.
std::vector<StorageCleanupEntry> fourRows()
{
    return { makeEntry ("media_2024_show", 734003200, 41, StorageCleanupEntry::safeToRemove, storageReasonUnreferenced),
             makeEntry ("media_jingles", 52428800, 12, StorageCleanupEntry::keptInUse, storageReasonReferenced),
             makeEntry ("media_offsite", 1536, 1, StorageCleanupEntry::skipped, storageReasonIncomplete),
             makeEntry ("media_empty", 0, 0, StorageCleanupEntry::safeToRemove, storageReasonEmpty) };
}

class StorageCleanupComponentTest : public test::UiTest
{
protected:
    void TearDown() override
    {
        // The view belongs to the fixture, so it is destroyed here, before the base class takes
        // down what it set up.
        view.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<StorageCleanupComponent> view;
};

TEST (StorageBytesText, EveryRange)
{
    // Each unit starts exactly at its power of 1024: 1023 is still in bytes, 1024 is "1.0 KB". KB
    // and MB carry one decimal, GB two, so 1610612736 / 1073741824 gives "1.50 GB". A negative
    // size reads as zero.
    const std::pair<std::int64_t, const char*> cases[] = {
        { -5, "0 bytes" },         { 0, "0 bytes" },          { 1, "1 bytes" },           { 1023, "1023 bytes" },
        { 1024, "1.0 KB" },        { 1536, "1.5 KB" },        { 1048576, "1.0 MB" },      { 52428800, "50.0 MB" },
        { 1073741824, "1.00 GB" }, { 1610612736, "1.50 GB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ (formatStorageBytes (bytes), text) << bytes;
}

TEST_F (StorageCleanupComponentTest, SafeRowsComeTickedAndOnlyTheyToggle)
{
    view = std::make_unique<StorageCleanupComponent>();
    EXPECT_EQ (view->getDetailsText(), StorageCleanupComponent::noSelectionText);
    EXPECT_FALSE (view->getCleanUpButton().isEnabled());

    std::vector<std::vector<juce::File>> cleaned;
    view->onCleanUp = [&] (const std::vector<juce::File>& folders) { cleaned.push_back (folders); };
    view->setEntries (fourRows());
    EXPECT_TRUE (view->isTicked (0));
    EXPECT_FALSE (view->isTicked (1));
    EXPECT_FALSE (view->isTicked (2));
    EXPECT_TRUE (view->isTicked (3));
    // Only ticked rows add to the size: 734003200 / 1048576 = 700.0 MB, plus 0 for the empty
    // folder. The kept row's 50 MB counts in "1 kept" alone.
    EXPECT_EQ (view->getSummaryText(), juce::String::fromUTF8 ("700.0 MB selected for cleanup  \xc2\xb7  2 safe, 1 kept, 1 skipped"));
    EXPECT_TRUE (view->getCleanUpButton().isEnabled());

    // A kept row does not tick but shows its details.
    view->getList().selectRow (1);
    view->toggleRow (1);
    EXPECT_FALSE (view->isTicked (1));
    EXPECT_EQ (view->getDetailsText(),
               "Folder: /home/op/.config/Tarvelo/imported-media/media_jingles\nStatus: Kept (still used)"
                   + juce::String::fromUTF8 ("  \xe2\x80\x94  ") + storageReasonReferenced);

    // Only the empty folder left ticked: nothing to free, button off.
    view->toggleRow (0);
    EXPECT_TRUE (view->getSummaryText().startsWith ("0 bytes selected for cleanup"));
    EXPECT_FALSE (view->getCleanUpButton().isEnabled());
    // Called directly, this gets past the disabled button and still hands over the ticked empty
    // folder. The callback has run by the time the call returns, so no message loop is needed
    // before the checks.
    view->cleanUpSelected();
    ASSERT_EQ (cleaned.size(), 1u);
    ASSERT_EQ (cleaned[0].size(), 1u);
    EXPECT_EQ (cleaned[0][0].getFileName(), "media_empty");

    // A new list ticks every safe row again.
    view->setEntries (fourRows());
    EXPECT_TRUE (view->isTicked (0));
    // triggerClick() posts the click instead of running it at once, so the callback arrives only
    // when the message loop turns.
    view->getCleanUpButton().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return cleaned.size() == 2; }));
    ASSERT_EQ (cleaned[1].size(), 2u);
    EXPECT_EQ (cleaned[1][0].getFileName(), "media_2024_show");
}

TEST_F (StorageCleanupComponentTest, PaintsInTwoThemes)
{
    for (const auto* theme : { builtInThemes()[0], builtInThemes()[1] })
    {
        // The theme is switched before the view is built, so colours read during construction also
        // come from it.
        useTheme (*theme);
        view = std::make_unique<StorageCleanupComponent>();
        view->setEntries (fourRows());
        view->getList().selectRow (1);
        const auto image = test::paintComponent (*view, theme->colour (1));
        test::savePicture (image, "library", "storage-cleanup-" + shortName (*theme));

        // The tick of the first row is drawn in accent colour 14; the kept
        // row's box is empty.
        const auto list = view->getList().getBoundsInParent();
        const auto rowTop = list.getY() + 1;
        // Rows are 24 pixels high with a 14 pixel box centred in them: (24 - 14) / 2 = 5, and 6
        // more lands inside the box, 11 below the row's top. The kept row's sample is the same
        // point 24 lower, at 35. A change to the row height or box size must be repeated here.
        const auto tick = image.getPixelAt (list.getX() + 18, rowTop + (24 - 14) / 2 + 6);
        EXPECT_TRUE (test::coloursClose (tick, theme->colour (14), 30)) << theme->id;
        const auto keptBox = image.getPixelAt (list.getX() + 18, rowTop + 24 + (24 - 14) / 2 + 6);
        EXPECT_FALSE (test::coloursClose (keptBox, theme->colour (14), 30)) << theme->id;
    }
}

} // namespace
} // namespace tarvelo
