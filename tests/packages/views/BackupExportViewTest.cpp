// The Backup page with an access record of the test's: the summary comes
// when the page first shows and not on a later visit, but again after
// "Reset"; the rows feed the options in their order (the fifth is "App
// settings", the sixth "MIDI bindings"); the list, its count line and
// Delete's refresh. Both tabs are painted into PNG files for a reviewer, at
// two widths, and every control's bounds are read back against the page's
// layout.
#include "packages/views/BackupExportView.h"

#include "ui/theme/Theme.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// The callbacks made here capture this, so a PageAccess has to stay in place and outlive the view
// that holds them. They read summary at the moment of the call, which lets a test change it
// between two requests.
struct PageAccess
{
    // Goes up when the view asks, before the answer is delivered: a wait on this count proves a
    // request, not that the rows have arrived.
    int summaries = 0;
    std::optional<BackupBundlePackage::ExportOptions> created;
    juce::File createdFolder;
    juce::String createdName;
    juce::Array<juce::File> deleted;
    juce::Array<juce::File> foldersSet;
    BackupExportAccess::Summary summary;

    BackupExportAccess make()
    {
        BackupExportAccess access;
        access.listBackups = [this] (std::function<void (BackupExportAccess::Summary)> onSummary)
        {
            ++summaries;
            // The answer comes through the message loop after listBackups has returned, so a test
            // must run the loop to see it. It carries a copy of summary as it was at the request.
            juce::MessageManager::callAsync ([onSummary, copy = summary] { onSummary (copy); });
        };
        access.createBackup = [this] (const BackupBundlePackage::ExportOptions& options, const juce::String& name,
                                      const juce::File& folder, BackupExportAccess::Completion done)
        {
            created = options;
            createdName = name;
            createdFolder = folder;
            done();
        };
        access.setBackupFolder = [this] (const juce::File& folder)
        {
            foldersSet.add (folder);
            // An empty File stands for the default folder. The change lands in summary, so the
            // next request reports the folder in force.
            summary.backupFolder = folder != juce::File() ? folder : summary.defaultBackupFolder;
            return true;
        };
        access.deleteBackup = [this] (const juce::File& file, BackupExportAccess::Completion done)
        {
            // Only the call is recorded; summary.rows keeps the entry. The refresh after Delete
            // therefore shows in the request count and not in a shorter list.
            deleted.add (file);
            done();
        };
        return access;
    }
};

// Returns void because the ASSERT macros leave the function with a bare return. A failure marks
// the test as failed, but the caller goes on after this call.
void savePicture (juce::Component& component, const juce::String& name)
{
    const auto image = paintComponent (component, currentTheme().dialogBackground);
    const auto file = artifactDir ("backup-page").getChildFile (name);
    // FileOutputStream appends to a file that exists, so a picture of an earlier run has to go
    // first, or the new PNG would land behind the old bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

} // namespace

TEST (BackupExportViewTest, TheSummaryComesAtTheFirstVisitTheRowsFeedTheOptionsAndTheListActs)
{
    ASSERT_TRUE (ensureGuiSession());
    TempDir dir;
    PageAccess pageAccess;
    pageAccess.summary.setCount = 3;
    pageAccess.summary.mediaAssetCount = 12;
    pageAccess.summary.mediaBytes = 5 * 1024 * 1024;
    // Widened before the multiplication: 3 GiB is 3,221,225,472, above what a 32-bit int holds.
    pageAccess.summary.cacheBytes = (std::int64_t) 3 * 1024 * 1024 * 1024;
    pageAccess.summary.backupFolder = dir.file ("chosen");
    pageAccess.summary.defaultBackupFolder = dir.file ("default");
    for (int i = 0; i < 5; ++i)
        pageAccess.summary.rows.push_back ({ dir.file ("b" + juce::String (i) + ".tarvelopkg"), "Backup " + juce::String (i),
                                             "2026-12-17 01:0" + juce::String (i) + ":00", "1.5 MB", false });

    BackupExportView view (pageAccess.make());
    int closes = 0;
    view.onCloseHost = [&] (int result) { closes += result; };
    view.setSize (720, 600);
    EXPECT_EQ (view.getStatusLabel().getText(), "Open Backup to calculate source media and cache size");
    EXPECT_EQ (pageAccess.summaries, 0);

    // In JUCE a component without a parent counts as showing only once it has a desktop peer, so
    // setVisible alone would not make it so.
    view.addToDesktop (0);
    view.setVisible (true);
    // Waits for the rows rather than for the request count, since the labels read below are filled
    // from the answer.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.getNumRows() == 5; }, 10000));
    EXPECT_EQ (pageAccess.summaries, 1);
    EXPECT_EQ (view.getOptionDetail (0).getText(), "3 sets");
    EXPECT_EQ (view.getOptionDetail (1).getText(), "12 assets");
    EXPECT_EQ (view.getOptionDetail (2).getText(), "5.0 MB");
    EXPECT_EQ (view.getOptionDetail (6).getText(), "3.0 GB");
    EXPECT_EQ (view.getStatusLabel().getText(), "Estimated source media 5.0 MB + cache 3.0 GB");
    EXPECT_EQ (view.getDestinationEditor().getText(), dir.file ("chosen").getFullPathName());
    EXPECT_TRUE (view.getCountLabel().getText().startsWith ("5 backups       Location: "));
    savePicture (view, "create-tab.png");

    // A second visit keeps what is shown.
    view.setVisible (false);
    view.setVisible (true);
    // No event marks a request that does not come, so the loop runs for a fixed 100 ms in which a
    // repeated one would be counted.
    runMessageLoopFor (100);
    EXPECT_EQ (pageAccess.summaries, 1);

    // Rows 4 and 5 off (Processing preset, App settings), MIDI bindings kept.
    view.getOption (3).setToggleState (false, juce::dontSendNotification);
    view.getOption (4).setToggleState (false, juce::dontSendNotification);
    view.getNameEditor().setText ("  Night  ", false);
    // triggerClick posts the click, so nothing has happened yet when it returns; each click in
    // this test is followed by a wait.
    view.getCreateButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return pageAccess.created.has_value(); }, 10000));
    EXPECT_FALSE (pageAccess.created->includeProcessingPreset);
    EXPECT_FALSE (pageAccess.created->includeAppSettings);
    EXPECT_TRUE (pageAccess.created->includeMidiBindings);
    EXPECT_TRUE (pageAccess.created->includeSets && pageAccess.created->includeOptimisationCache);
    EXPECT_EQ (pageAccess.createdName, "Night");
    EXPECT_EQ (pageAccess.createdFolder, dir.file ("chosen"));
    EXPECT_EQ (closes, 1);

    // "Reset": the default folder, and the summary again.
    view.getResetButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return pageAccess.foldersSet.size() == 1; }, 10000));
    // The view passes an empty File and leaves the choice of folder to the access; its own current
    // folder must still become the default one.
    EXPECT_EQ (pageAccess.foldersSet, juce::Array<juce::File> ({ juce::File() }));
    EXPECT_EQ (view.getCurrentFolder(), dir.file ("default"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return pageAccess.summaries == 2; }, 10000));

    view.selectTab (1);
    EXPECT_TRUE (view.getImportButton().isVisible());
    EXPECT_FALSE (view.getCreateButton().isVisible());
    savePicture (view, "existing-tab.png");

    // Delete, then the list is fetched again.
    auto* deleteButton = dynamic_cast<juce::TextButton*> (view.getRow (2).getChildComponent (5));
    ASSERT_NE (deleteButton, nullptr);
    EXPECT_EQ (deleteButton->getButtonText(), "Delete");
    deleteButton->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return pageAccess.summaries == 3; }, 10000));
    EXPECT_EQ (pageAccess.deleted, juce::Array<juce::File> ({ dir.file ("b2.tarvelopkg") }));
    view.removeFromDesktop();
}

TEST (BackupExportViewTest, BothTabsAreLaidOutAsThePageSaysAtTwoWidths)
{
    ASSERT_TRUE (ensureGuiSession());
    TempDir dir;
    for (const int width : { 760, 560 })
    {
        BackupExportView view ({});
        std::vector<BackupExportAccess::BackupRow> rows;
        for (int i = 0; i < 3; ++i)
            rows.push_back ({ dir.file ("b" + juce::String (i) + ".tarvelopkg"), "Tarvelo Backup - 2026-12-1" + juce::String (i),
                              "2026-12-1" + juce::String (i) + " 21:04:00", juce::String (12 + i) + ".5 MB", i == 1 });
        view.setBackupRows (rows);
        view.setSize (width, 660);
        // 16 px of margin on either side: 760 gives W = 728 and 560 gives 528.
        const int W = width - 32;
        const auto bounds = [] (juce::Component& c) { return c.getBounds(); };

        // The head: title, description as tall as its text, tab bar.
        EXPECT_EQ (bounds (view.getTitleLabel()), juce::Rectangle<int> (16, 16, W, 18)) << width;
        // The height depends on how the text wraps in the font at hand, so the label is asked for
        // it; the tab bar and the controls under it start from that answer.
        const int descriptionHeight = dynamic_cast<form::AutoHeightLabel&> (view.getDescriptionLabel()).getHeightForWidth (W);
        EXPECT_GT (descriptionHeight, 18);
        EXPECT_EQ (bounds (view.getDescriptionLabel()), juce::Rectangle<int> (16, 38, W, descriptionHeight)) << width;
        const int tabTop = 38 + descriptionHeight + 14;
        EXPECT_EQ (bounds (view.getTabBar()), juce::Rectangle<int> (16, tabTop, W, 38)) << width;
        int y = tabTop + 38 + 8;

        // Create New Backup.
        EXPECT_EQ (bounds (view.getIncludeLabel()), juce::Rectangle<int> (16, y, W, 18));
        y += 18 + 6;
        for (int i = 0; i < BackupExportView::optionCount; ++i, y += 22)
        {
            EXPECT_EQ (bounds (view.getOption (i)), juce::Rectangle<int> (16, y, W - 220, 22)) << i;
            EXPECT_EQ (bounds (view.getOptionDetail (i)), juce::Rectangle<int> (16 + W - 220, y, 220, 22)) << i;
        }
        y += 4;
        EXPECT_EQ (bounds (view.getStatusLabel()), juce::Rectangle<int> (16, y, W, 18));
        y += 18 + 12;
        EXPECT_EQ (bounds (view.getNameEditor()), juce::Rectangle<int> (16, y + 24, W - 170 - 8, 28));
        EXPECT_EQ (bounds (view.getFormatBox()), juce::Rectangle<int> (16 + W - 170, y + 24, 170, 28));
        // 52 is the 24 px above the name editor plus its own 28. The destination row is counted
        // from the right edge: with W = 728 Reset starts at 672, Browse at 568, and the editor
        // ends at 560, 8 px short of it.
        y += 52 + 12 + 18 + 6;
        EXPECT_EQ (bounds (view.getResetButton()), juce::Rectangle<int> (16 + W - 72, y, 72, 28));
        EXPECT_EQ (bounds (view.getBrowseButton()), juce::Rectangle<int> (16 + W - 72 - 8 - 96, y, 96, 28));
        EXPECT_EQ (bounds (view.getDestinationEditor()), juce::Rectangle<int> (16, y, W - 72 - 8 - 96 - 8, 28));
        y += 28 + 12;
        EXPECT_EQ (bounds (view.getCreateButton()), juce::Rectangle<int> (16 + W - 130, y + 5, 130, 30)) << width;
        EXPECT_EQ (bounds (view.getNoteLabel()), juce::Rectangle<int> (16, y, W - 130 - 12, 40));
        savePicture (view, "create-tab-" + juce::String (width) + ".png");

        // Existing Backups: "Import backup..." at the bottom left, the count
        // line above it, the hint at the top and the list between.
        view.selectTab (1);
        EXPECT_EQ (view.getExistingBackupsLabel().getText(), BackupExportView::existingBackupsHint);
        EXPECT_FALSE (view.getExistingBackupsLabel().getText().contains ("Explorer"));
        // This tab is filled from both ends. With bottom = 644 the button starts at 614, the count
        // line at 584 and the list ends at 576; the list takes what is left under the hint, so its
        // height gives way when the description grows.
        const int top = tabTop + 38 + 8, bottom = 660 - 16;
        EXPECT_EQ (bounds (view.getImportButton()), juce::Rectangle<int> (16, bottom - 30, 140, 30)) << width;
        EXPECT_EQ (bounds (view.getCountLabel()), juce::Rectangle<int> (16, bottom - 30 - 12 - 18, W, 18));
        EXPECT_EQ (bounds (view.getExistingBackupsLabel()), juce::Rectangle<int> (16, top, W, 36));
        const juce::Rectangle<int> list (16, top + 36 + 6, W, bottom - 30 - 12 - 18 - 8 - (top + 36 + 6));
        EXPECT_EQ (bounds (view.getListViewport()), list);
        EXPECT_EQ (view.getListContent().getWidth(), W); // three rows fit: no scroll bar
        // Rows are 30 px high at a step of 38, without a gap after the last: 3 * 38 - 8 = 106. A
        // viewport taller than that stretches the content to its own height.
        EXPECT_EQ (view.getListContent().getHeight(), juce::jmax (list.getHeight(), 3 * 38 - 8));
        for (int i = 0; i < view.getNumRows(); ++i)
        {
            auto& row = view.getRow (i);
            EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, i * 38, W, 30)) << i;
            // From the right: 4, Delete, 10, Reveal, 10, Restore (64 each), 8, size 70, time 130, name.
            const juce::Rectangle<int> expected[] = { { 0, 0, W - 216 - 8 - 200, 30 }, { W - 216 - 8 - 200, 0, 130, 30 },
                                                      { W - 216 - 8 - 70, 0, 70, 30 },   { W - 216, 0, 64, 30 },
                                                      { W - 142, 0, 64, 30 },            { W - 68, 0, 64, 30 } };
            for (int c = 0; c < 6; ++c)
                EXPECT_EQ (row.getChildComponent (c)->getBounds(), expected[c]) << i << " " << c;
            auto* size = dynamic_cast<juce::Label*> (row.getChildComponent (2));
            ASSERT_NE (size, nullptr);
            EXPECT_EQ (size->getJustificationType(), juce::Justification::centredRight);
        }
        EXPECT_EQ (dynamic_cast<juce::Label*> (view.getRow (1).getChildComponent (0))->getText(),
                   "Tarvelo Backup - 2026-12-11  [AUTO]");
        savePicture (view, "existing-tab-" + juce::String (width) + ".png");

        // A row of 300 px leaves 76 px for the texts: 70 for the size, 6 for
        // the time and none for the name.
        auto& narrow = view.getRow (0);
        narrow.setSize (300, 30);
        // The size is served first, then the time, then the name, and no width falls below 0:
        // plain subtraction would give the name 300 - 424 = -124.
        EXPECT_EQ (narrow.getChildComponent (2)->getWidth(), 70);
        EXPECT_EQ (narrow.getChildComponent (1)->getWidth(), 6);
        EXPECT_EQ (narrow.getChildComponent (0)->getWidth(), 0);
    }
}
