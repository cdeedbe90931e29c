// The Backup page with an access record of the test's: the summary comes
// when the page first shows and not on a later visit, but again after
// "Reset"; the rows feed the options in their order (the fifth is "App
// settings", the sixth "MIDI bindings"); the list, its count line and
// Delete's refresh. Both tabs are painted into PNG files for a reviewer.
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

struct PageAccess
{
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
            summary.backupFolder = folder != juce::File() ? folder : summary.defaultBackupFolder;
            return true;
        };
        access.deleteBackup = [this] (const juce::File& file, BackupExportAccess::Completion done)
        {
            deleted.add (file);
            done();
        };
        return access;
    }
};

void savePicture (juce::Component& component, const juce::String& name)
{
    const auto image = paintComponent (component, currentTheme().dialogBackground);
    const auto file = artifactDir ("backup-page").getChildFile (name);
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

    view.addToDesktop (0);
    view.setVisible (true);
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
    runMessageLoopFor (100);
    EXPECT_EQ (pageAccess.summaries, 1);

    // Rows 4 and 5 off (Processing preset, App settings), MIDI bindings kept.
    view.getOption (3).setToggleState (false, juce::dontSendNotification);
    view.getOption (4).setToggleState (false, juce::dontSendNotification);
    view.getNameEditor().setText ("  Night  ", false);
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
