// The storage cleanup flows over a real folder tree, a real sets registry,
// Set files and package workers, with a message loop: what the window is
// given, that it shows progress until the worker's list arrives, a
// folder that became referenced after it was listed is kept at Clean Up, a
// closed registry offers nothing, the confirmation's answers, and Clean Up
// refused while a package job runs.
#include "app/library/StorageCleanupFlows.h"

#include "RecordingMessageBoxes.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteDatabase.h"
#include "model/SetModel.h"
#include "packages/PackageWorker.h"
#include "sets/SetsRegistry.h"
#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

void writeBytes (const juce::File& file, int count)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    juce::MemoryBlock block ((size_t) count, true);
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
}

class StorageCleanupFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ensureGuiSession());
        model.resetToNewSet();
        ASSERT_TRUE (registry.open (dir.file ("sets.db")));
        writeBytes (root.getChildFile ("media_a/a.wav"), 4000);
        writeBytes (root.getChildFile ("media_b/b.wav"), 3000);
        writeBytes (root.getChildFile ("media_c/c.wav"), 2000);
        ASSERT_TRUE (root.getChildFile ("media_empty").createDirectory());
        writeBytes (root.getChildFile ("by-key/k/d.wav"), 9000);
        boxes = std::make_unique<RecordingMessageBoxes> (answers);
        view = std::make_unique<StorageCleanupComponent>();
    }

    void TearDown() override
    {
        view.reset();
        flows.reset();
    }

    // A registry Set whose file plays `path`.
    void addRegistrySet (const juce::String& id, const juce::File& setFile, const juce::String& path, bool deleted)
    {
        {
            ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
            SQLiteDatabase db;
            ASSERT_TRUE (db.open (setFile));
            ASSERT_TRUE (db.exec ("CREATE TABLE carts (id INTEGER PRIMARY KEY, file_path TEXT);"));
            ASSERT_TRUE (db.exec ("INSERT INTO carts (file_path) VALUES ('" + path + "');"));
        }
        SetModel m;
        m.stableSetId = id;
        ASSERT_TRUE (registry.touch (m, setFile, true));
        if (deleted)
        {
            ASSERT_TRUE (registry.markDeleted (id));
        }
    }

    void list()
    {
        view->setEntries ({});
        flows->refreshView (view.get());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return flows->isIdle() && ! view->getEntries().empty(); }));
        runMessageLoopFor (20); // the posted result
    }

    bool logHas (const juce::String& part) const
    {
        for (const auto& line : log.lines())
            if (line.contains (part))
                return true;
        return false;
    }

    const StorageCleanupEntry* entry (const juce::String& name) const
    {
        for (const auto& e : view->getEntries())
            if (e.folder.getFileName() == name)
                return &e;
        return nullptr;
    }

    TempDir dir;
    juce::File root = dir.file ("imported-media");
    SetModel model;
    SetsRegistry registry;
    MediaLibrary library; // closed: it references nothing
    PackageWorker packageWorker, importWorker;
    std::shared_ptr<RecordingMessageBoxes::Log> answers = std::make_shared<RecordingMessageBoxes::Log>();
    std::unique_ptr<MessageBoxes> boxes;
    juce::StringArray statuses;
    CapturingLogger log;
    std::unique_ptr<StorageCleanupComponent> view;
    std::unique_ptr<StorageCleanupFlows> flows = std::make_unique<StorageCleanupFlows> (
        StorageCleanupServices { model, registry, library, packageWorker, importWorker, boxes },
        StorageCleanupCallbacks { [this] (const juce::String& s) { statuses.add (s); }, {}, {},
                                  [this] { return root; } });
};

TEST_F (StorageCleanupFlowsTest, AFolderReferencedAfterListingIsKeptAtCleanUp)
{
    model.getOrCreateCart (0, 0).filePath = root.getChildFile ("media_a/a.wav").getFullPathName();
    addRegistrySet ("deleted-show", dir.file ("sets/old.tarvelo"),
                    root.getChildFile ("media_b/b.wav").getFullPathName(), true);
    list();
    ASSERT_EQ (view->getEntries().size(), 5u);
    EXPECT_EQ (entry ("media_a")->status, StorageCleanupEntry::keptInUse);
    EXPECT_EQ (entry ("media_b")->status, StorageCleanupEntry::keptInUse); // a deleted Set still counts
    EXPECT_EQ (entry ("media_c")->status, StorageCleanupEntry::safeToRemove);
    EXPECT_EQ (entry ("media_empty")->reason, storageReasonEmpty);
    EXPECT_EQ (entry ("k")->status, StorageCleanupEntry::safeToRemove); // an unused package key folder
    EXPECT_EQ (entry ("by-key"), nullptr);
    const auto ticked = view->selectedFolders();
    ASSERT_EQ (ticked.size(), 3u); // the key folder, media_c and the empty folder

    // A pad takes a file of media_c after the list was made.
    model.getOrCreateCart (0, 1).filePath = root.getChildFile ("media_c/c.wav").getFullPathName().toUpperCase();
    answers->answer = 0;
    flows->confirmCleanup (ticked, view.get());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return logHas ("storage_cleanup.completed"); }));
    EXPECT_TRUE (answers->hasTitle ("Confirm Storage Cleanup"));
    EXPECT_TRUE (answers->messageOf ("Confirm Storage Cleanup")
                     .startsWith ("Permanently remove 3 folders from disk?\n\nThis frees about "
                                  + juce::String (11000.0 / 1048576.0) + " MB."));
    EXPECT_TRUE (logHas ("storage_cleanup.completed folders_removed=2 bytes_reclaimed=9000 folders_skipped=1"))
        << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (root.getChildFile ("media_c/c.wav").existsAsFile());
    EXPECT_FALSE (root.getChildFile ("media_empty").exists());
    EXPECT_FALSE (root.getChildFile ("by-key/k").exists());
    EXPECT_TRUE (root.getChildFile ("by-key").isDirectory());
    EXPECT_EQ (statuses.strings.getLast(), "Cleanup: 2/3 folders removed, 0.0 MB freed");
    // The window is given the new list.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return flows->isIdle() && view->getEntries().size() == 3; }));
}

// Package media under "by-key": an unused key folder is offered and
// deleted; one a Set plays is kept; a link to a folder outside is neither
// listed nor followed, and "by-key" itself stays, even handed over directly.
TEST_F (StorageCleanupFlowsTest, OnlyUnusedKeyFoldersOfPackageMediaAreOfferedAndDeleted)
{
    ASSERT_TRUE (root.getChildFile ("media_a").deleteRecursively() && root.getChildFile ("media_b").deleteRecursively()
                 && root.getChildFile ("media_c").deleteRecursively() && root.getChildFile ("media_empty").deleteRecursively());
    writeBytes (root.getChildFile ("by-key/0000used/song.wav"), 500);
    const auto outside = dir.file ("elsewhere");
    writeBytes (outside.getChildFile ("keep.wav"), 700);
    ASSERT_TRUE (outside.createSymbolicLink (root.getChildFile ("by-key/0000link"), true));
    addRegistrySet ("show", dir.file ("sets/show.tarvelo"),
                    root.getChildFile ("by-key/0000used/song.wav").getFullPathName(), false);

    list();
    ASSERT_EQ (view->getEntries().size(), 2u);
    EXPECT_EQ (entry ("k")->status, StorageCleanupEntry::safeToRemove);
    EXPECT_EQ (entry ("0000used")->status, StorageCleanupEntry::keptInUse);
    EXPECT_EQ (entry ("0000link"), nullptr);
    const auto ticked = view->selectedFolders();
    ASSERT_EQ (ticked, std::vector<juce::File> { root.getChildFile ("by-key/k") });

    answers->answer = 0;
    flows->confirmCleanup ({ root.getChildFile ("by-key/k"), root.getChildFile ("by-key/0000used"),
                             root.getChildFile ("by-key/0000link"), root.getChildFile ("by-key") },
                           view.get());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return logHas ("storage_cleanup.completed"); }));
    EXPECT_TRUE (logHas ("storage_cleanup.completed folders_removed=1 bytes_reclaimed=9000 folders_skipped=3"))
        << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (root.getChildFile ("by-key/k").exists());
    EXPECT_TRUE (root.getChildFile ("by-key/0000used/song.wav").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("by-key/0000link").isSymbolicLink());
    EXPECT_TRUE (outside.getChildFile ("keep.wav").existsAsFile());
    EXPECT_EQ (outside.getChildFile ("keep.wav").getSize(), 700);
}

TEST_F (StorageCleanupFlowsTest, AClosedRegistryOrAnUnreadableSetOffersNothing)
{
    registry.close();
    list();
    EXPECT_EQ (statuses.strings.getLast(), "Storage Cleanup offers nothing: the Sets list could not be read.");
    for (const auto& e : view->getEntries())
    {
        EXPECT_EQ (e.status, StorageCleanupEntry::skipped) << e.folder.getFileName();
        EXPECT_EQ (e.reason, storageReasonIncomplete);
    }
    EXPECT_TRUE (view->selectedFolders().empty());
    EXPECT_FALSE (view->getCleanUpButton().isEnabled());

    // Even handed the folders directly, the removal keeps them.
    flows->removeFolders ({ root.getChildFile ("media_c"), root.getChildFile ("media_empty") }, view.get());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return logHas ("storage_cleanup.completed"); }));
    EXPECT_TRUE (logHas ("folders_removed=0 bytes_reclaimed=0 folders_skipped=2")) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (root.getChildFile ("media_c/c.wav").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("media_empty").isDirectory());
}

TEST_F (StorageCleanupFlowsTest, TheWindowShowsProgressUntilTheWorkerHandsItTheList)
{
    // A registry Set file that no longer reads: the worker's answer skips
    // every folder.
    const auto setFile = dir.file ("sets/broken.tarvelo");
    addRegistrySet ("broken-show", setFile, root.getChildFile ("media_a/a.wav").getFullPathName(), false);
    ASSERT_TRUE (setFile.replaceWithText ("this is no longer a Set file"));

    view->setEntries ({});
    flows->refreshView (view.get());
    // The list comes back through the message loop, so until it turns the
    // window says it is checking and offers nothing.
    EXPECT_TRUE (view->isBusy());
    EXPECT_EQ (view->getSummaryText(), StorageCleanupComponent::checkingText);
    EXPECT_FALSE (view->getCleanUpButton().isEnabled());
    EXPECT_FALSE (view->getRefreshButton().isEnabled());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return flows->isIdle() && ! view->getEntries().empty(); }));
    EXPECT_FALSE (view->isBusy());
    EXPECT_TRUE (view->getRefreshButton().isEnabled());
    for (const auto& e : view->getEntries())
        EXPECT_EQ (e.status, StorageCleanupEntry::skipped) << e.folder.getFileName();
    // The status line names the Set that stopped it.
    EXPECT_EQ (statuses.strings.getLast(),
               "Storage Cleanup offers nothing: the Set " + setFile.getFullPathName().quoted() + " could not be read.");
}

TEST_F (StorageCleanupFlowsTest, CancelChangesNothingAndPackageWorkRefusesCleanUp)
{
    list();
    const auto ticked = view->selectedFolders();
    ASSERT_FALSE (ticked.empty());

    answers->answer = 1; // "Cancel"
    flows->confirmCleanup (ticked, view.get());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answers->hasTitle ("Confirm Storage Cleanup"); }));
    runMessageLoopUntil ([&] { return flows->isIdle(); });
    EXPECT_FALSE (logHas ("storage_cleanup.completed"));
    for (const auto& f : ticked)
        EXPECT_TRUE (f.exists());

    // A package job is extracting into a fresh key folder.
    std::atomic<bool> release { false };
    for (auto* worker : { &packageWorker, &importWorker })
    {
        release = false;
        ASSERT_TRUE (worker->start ("extract", {}, [&release] { while (! release.load()) juce::Thread::sleep (2); },
                                    {}, {}, {}));
        answers->answer = 0;
        flows->confirmCleanup (ticked, view.get());
        flows->removeFolders (ticked, view.get());
        EXPECT_EQ (statuses.strings.getLast(), StorageCleanupFlows::busyText);
        release = true;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! worker->isBusy(); }));
    }
    runMessageLoopUntil ([&] { return flows->isIdle(); });
    EXPECT_FALSE (logHas ("storage_cleanup.completed"));
    for (const auto& f : ticked)
        EXPECT_TRUE (f.exists());

    // Once it is done, Clean Up goes ahead.
    flows->removeFolders (ticked, view.get());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return logHas ("storage_cleanup.completed"); }));
    for (const auto& f : ticked)
        EXPECT_FALSE (f.exists()) << f.getFullPathName();
}

} // namespace
} // namespace tarvelo
