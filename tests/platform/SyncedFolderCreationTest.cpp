// Folders made for a copy have their entries flushed into their parents: a
// new year or month folder of the uploads tree as well as the asset's own,
// so that a copy made in a new month survives a power loss.
#include "platform/AtomicRename.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelo
{

TEST (SyncedFolderCreationTest, EveryFolderMadeIsSyncedIntoItsParent)
{
    test::TempDir dir;
    const auto uploads = dir.file ("uploads");
    ASSERT_TRUE (uploads.createDirectory());
    const auto year = uploads.getChildFile ("2027");
    const auto month = year.getChildFile ("01");

    const struct
    {
        const char* what;
        juce::File folder;
        std::vector<juce::File> syncedParents; // in order, top first
    } cases[] = {
        { "the first copy of a new year", month.getChildFile ("asset-a"), { uploads, year, month } },
        { "a second copy in the same month", month.getChildFile ("asset-b"), { month } },
        { "the first copy of a new month", year.getChildFile ("02").getChildFile ("asset-c"),
          { year, year.getChildFile ("02") } },
        { "a folder that is there already", month.getChildFile ("asset-a"), {} },
    };
    for (const auto& c : cases)
    {
        std::vector<juce::File> synced;
        EXPECT_TRUE (platform::createFolderSyncingNewEntries (c.folder, [&] (const juce::File& f)
                                                              {
                                                                  synced.push_back (f);
                                                                  return platform::syncFolderToDisk (f);
                                                              }))
            << c.what;
        EXPECT_TRUE (c.folder.isDirectory()) << c.what;
        EXPECT_EQ (synced, c.syncedParents) << c.what;
    }

    // A regular file where a folder should be: the folder cannot be made.
    const auto blocked = uploads.getChildFile ("2028");
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    std::vector<juce::File> synced;
    EXPECT_FALSE (platform::createFolderSyncingNewEntries (blocked.getChildFile ("03/asset-d"), [&] (const juce::File& f)
                                                           {
                                                               synced.push_back (f);
                                                               return true;
                                                           }));
    EXPECT_TRUE (synced.empty());
}

// Stage workers make the same new month side by side: each of them gets its
// folder, and the new year and month are synced whoever made them.
TEST (SyncedFolderCreationTest, WorkersMakingTheSameNewMonthAllSucceed)
{
    test::TempDir dir;
    const auto uploads = dir.file ("uploads");
    ASSERT_TRUE (uploads.createDirectory());
    const auto month = uploads.getChildFile ("2027/05");

    std::mutex syncedLock;
    std::vector<juce::File> synced;
    std::vector<std::thread> workers;
    std::vector<char> made (8, 0);
    for (size_t i = 0; i < made.size(); ++i)
        workers.emplace_back ([&, i]
                              {
                                  made[i] = platform::createFolderSyncingNewEntries (
                                      month.getChildFile ("asset-" + juce::String ((int) i)), [&] (const juce::File& f)
                                      {
                                          const std::scoped_lock hold (syncedLock);
                                          synced.push_back (f);
                                          return true;
                                      });
                              });
    for (auto& w : workers)
        w.join();

    for (size_t i = 0; i < made.size(); ++i)
    {
        EXPECT_TRUE (made[i]) << i;
        EXPECT_TRUE (month.getChildFile ("asset-" + juce::String ((int) i)).isDirectory()) << i;
    }
    const auto count = [&] (const juce::File& f) { return std::count (synced.begin(), synced.end(), f); };
    EXPECT_GE (count (uploads), 1) << "the new year's entry";
    EXPECT_GE (count (month.getParentDirectory()), 1) << "the new month's entry";
    EXPECT_EQ (count (month), (long) made.size()) << "each asset folder's entry";
}

} // namespace tarvelo
