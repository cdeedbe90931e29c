// The sidebar flows on a real sets registry ("sets.db") and a real settings
// file: the Set list's pin and reorder, the actions that need the Set open,
// opening from the list, and the sidebars' stored layout.
#include "AppTestSupport.h"

#include "app/shell/SidebarFlows.h"
#include "model/SQLiteSetStore.h"
#include "sets/SetsRegistry.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "deck/views/RightSidebarComponent.h"
#include "ui/chrome/SidebarComponent.h"

#include "platform/WorkerPool.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::storeSettings;

namespace
{
// Runs the flows against a real registry in a temporary folder and a settings store whose files
// lie under app::appDataRoot(). Most host callbacks only append a word to `calls`, so a test
// checks which requests left the flows, and in what order, by comparing one joined string.
class SidebarFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::ensureGuiSession());
        // The settings store works through `properties`, which has no file to use until its
        // storage parameters are set, so this comes before the flows exist.
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        ASSERT_TRUE (registry.open (dbFile));
        SidebarCallbacks host;
        host.openSetFile = [this] { return openFile; };
        host.isSetSwitchInProgress = [this] { return switching; };
        // Stands in for the question about unsaved changes: it answers at once, and drops the
        // continuation when confirmAnswer is false, as a cancelled question would.
        host.confirmDiscardCurrent = [this] (std::function<void()> then)
        {
            calls.add ("confirm");
            if (confirmAnswer)
                then();
        };
        host.openWithDuplicateCheck = [this] (const juce::File& f) { calls.add ("open " + f.getFileName()); };
        host.newSet = [this] { calls.add ("new"); };
        host.saveSetAs = [this] { calls.add ("save as"); };
        host.showStatusMessage = [this] (const juce::String& text) { calls.add ("status " + text); };
        host.relayout = [this] { calls.add ("layout"); };
        host.defaultSetsFolder = [this] { return dir.file ("sets"); };
        host.ensureDefaultSetsFolder = [this] { return dir.file ("sets"); };
        flows = std::make_unique<SidebarFlows> (SidebarServices { registry, settings, list, sidebar, right, pool },
                                                std::move (host));
        flows->wire();
        // Wrapped after wire(), so that a handler installed there is kept as `inner` and still
        // runs. Wrapping earlier would let wire() replace the counter.
        list.onRowsChanged = [this, inner = list.onRowsChanged]
        {
            ++refreshes;
            if (inner)
                inner();
        };
    }

    // A registry row for a Set file of this id.
    void addSet (const juce::String& id)
    {
        registry.registerOpenedInPlace (dir.file (id + ".tarvelo"), id, "Set " + id, "fp-" + id);
    }

    // Asks the database from a separate process, so only committed data is seen. The zero timeout
    // makes a locked file fail at once instead of waiting, and a failure adds " (failed)", which
    // no expected text contains.
    juce::String sqlite (const juce::String& sql)
    {
        const auto result = test::runCommand ({ "sqlite3", "-cmd", ".timeout 0", dbFile.getFullPathName().toStdString(),
                                                sql.toStdString() });
        return juce::String (result.output).trim() + (result.exitCode == 0 ? "" : " (failed)");
    }

    // Declared first because dbFile is built from it; members are destroyed in reverse, so the
    // folder outlives the registry that has a file open in it.
    test::TempDir dir;
    juce::File dbFile { dir.file ("sets.db") };
    juce::ApplicationProperties properties;
    AppSettingsStore settings { properties };
    SetsRegistry registry;
    platform::WorkerPool pool { { "sidebar test discovery", 1, false } };
    SetsListComponent list;
    SidebarComponent sidebar;
    RightSidebarComponent right;
    // Declared after the services and components it is given, so it is destroyed before them.
    std::unique_ptr<SidebarFlows> flows;

    juce::File openFile;
    // The host callbacks read these members at each call, so a test can change them after the
    // flows are wired.
    bool switching = false;
    bool confirmAnswer = true;
    juce::StringArray calls;
    int refreshes = 0;
};
} // namespace

TEST_F (SidebarFlowsTest, ReorderSkipsEmptyIdsAndAFailedOneLeavesTheFileFreeForOthers)
{
    if (! test::haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs sqlite3";
    for (auto* id : { "a", "b", "d", "e" })
        addSet (id);

    // The empty id writes no row but still uses up its position: index 2 is skipped, so d gets 3
    // and e gets 4.
    flows->setSidebarOrder ({ "a", "b", "", "d", "e" });
    EXPECT_EQ (sqlite ("SELECT stable_set_id || '=' || sidebar_order FROM sets ORDER BY stable_set_id;"),
               "a=0\nb=1\nd=3\ne=4");
    // The whole reorder refreshes the list once, not once for each row.
    EXPECT_EQ (refreshes, 1);

    // A step that fails half-way: nothing of the new order stays, the list
    // is refreshed all the same, and another process writes at once.
    EXPECT_EQ (sqlite ("CREATE TRIGGER refuse_d BEFORE UPDATE OF sidebar_order ON sets "
                       "WHEN NEW.stable_set_id = 'd' BEGIN SELECT RAISE(ABORT, 'refused'); END;"), "");
    // The trigger refuses d, the third id. Had e's new place 0 been kept, the last number below
    // would be 0 instead of 4.
    flows->setSidebarOrder ({ "e", "b", "d", "a" });
    EXPECT_EQ (refreshes, 2);
    EXPECT_EQ (sqlite ("SELECT group_concat(sidebar_order) FROM (SELECT sidebar_order FROM sets ORDER BY stable_set_id);"),
               "0,1,3,4");
    // With no waiting time, this write succeeds only if the failed reorder left no transaction
    // open. It also pins e, which the query for pinned ids counts on.
    EXPECT_EQ (sqlite ("UPDATE sets SET pinned = 1 WHERE stable_set_id = 'e'; SELECT pinned FROM sets WHERE stable_set_id = 'e';"),
               "1");

    flows->setPinned ("a", true);
    // An empty id pins no row but refreshes the list all the same, which takes the count from 2 to
    // 4 over the two calls.
    flows->setPinned ("", true);
    EXPECT_EQ (sqlite ("SELECT group_concat(stable_set_id) FROM sets WHERE pinned = 1;"), "a,e");
    EXPECT_EQ (refreshes, 4) << "pinning refreshes every time";
    ASSERT_FALSE (list.getRows().empty());
    // Four rows are listed and two are pinned, so a pinned one in front shows that pins sort
    // first.
    EXPECT_TRUE (list.getRows().front().isPinned);
}

TEST_F (SidebarFlowsTest, OpenSetActionsNeedTheSetOpenAndTheListOpensOthersAfterTheQuestion)
{
    openFile = dir.file ("open.tarvelo");
    const auto other = dir.file ("other.tarvelo");

    // For a Set that is not the open one, each action ends in a status message. Only the last call
    // names the open file, and duplicating that one is handed to "save as".
    flows->duplicateSet (other);
    flows->importIntoSet (other);
    flows->exportSet (other);
    flows->duplicateSet (openFile);
    EXPECT_EQ (calls.joinIntoString ("|"), "status Open this Set before duplicating it.|"
                                           "status Open this Set before importing a package into it.|"
                                           "status Open this Set before exporting it.|save as");
    calls.clear();

    flows->openSetFromList (openFile); // the open Set: nothing, unsaved changes or not
    switching = true;
    flows->openSetFromList (other);    // a Set still loading: nothing
    switching = false;
    confirmAnswer = false;
    flows->openSetFromList (other);    // the question cancelled
    confirmAnswer = true;
    flows->openSetFromList (other);
    // Of the four attempts the first two leave no trace, the cancelled one leaves only its
    // question, and the last leaves the question followed by the opening.
    EXPECT_EQ (calls.joinIntoString ("|"), "confirm|confirm|open other.tarvelo");

    // Not wired yet, not offered: the packages, rename and Set settings.
    EXPECT_EQ (list.onImportSetPackage, nullptr);
    EXPECT_EQ (list.onRenameSet, nullptr);
    EXPECT_EQ (list.onSetSettings, nullptr);
}

TEST_F (SidebarFlowsTest, SidebarLayoutIsStoredAndTheOldSideKeyStillSwaps)
{
    // One flag moves both sidebars: swapped puts `sidebar` on the right and `right` on the left,
    // so the two docking checks must always be opposite.
    flows->swapSidebars();
    EXPECT_TRUE (flows->getLayout().swapped);
    EXPECT_TRUE (sidebar.isDockedOnRight());
    EXPECT_FALSE (right.isDockedOnRight());
    EXPECT_TRUE (right.getSwapButton().active);
    // The fallback is false, so true can only come from a stored value.
    EXPECT_TRUE (settings.getBool (settings_key::sidebarsSwapped, false));
    flows->swapSidebars();
    EXPECT_FALSE (sidebar.isDockedOnRight());
    EXPECT_TRUE (right.isDockedOnRight());
    // Read as text with a fallback that cannot be stored by a swap, which tells a stored false
    // from a missing key.
    EXPECT_EQ (settings.getString (settings_key::sidebarsSwapped, "<none>"), "0") << "swapped twice stores false";

    flows->toggleLeftSidebarCollapsed();
    EXPECT_TRUE (flows->getLayout().leftCollapsed);
    EXPECT_TRUE (sidebar.isCollapsed());
    EXPECT_TRUE (settings.getBool (settings_key::sidebarCollapsed, false));
    // The left side is toggled by the flows themselves, while here they are told the new state and
    // have to store it.
    flows->rightSidebarCollapsedChanged (true);
    EXPECT_TRUE (settings.getBool (settings_key::rightSidebarCollapsed, false));
    // Two swaps, one left toggle and one right change each ask for exactly one layout.
    EXPECT_EQ (calls.joinIntoString (","), "layout,layout,layout,layout");
}

// The Sets whose voices still sound: each Set file of the cue ledger once,
// none for the voices of an unsaved Set.
TEST_F (SidebarFlowsTest, TheSetsListMarksTheSetFilesOfTheSoundingVoices)
{
    const auto entry = [] (const juce::String& path)
    {
        CueLedgerEntry e;
        e.owningSetPath = path;
        return e;
    };
    const auto a = dir.file ("A.tarvelo").getFullPathName(), b = dir.file ("B.tarvelo").getFullPathName();
    CueLedger ledger;
    // The keys only have to differ. Two of the entries share A's path, and the last has an empty
    // path.
    ledger[{ 0, 1 }] = entry (a);
    ledger[{ 3, 7 }] = entry (a);
    ledger[{ 5, 2 }] = entry (b);
    ledger[{ 9, 4 }] = entry ({});
    flows->refreshSetsListMarkers (ledger);
    // Four voices give two paths: A's two entries fold into one and the empty path is left out.
    EXPECT_EQ (list.getMarkedSetPaths(), (std::set<juce::String> { a, b }));

    // A's last voice ends; then nothing sounds.
    ledger.erase ({ 0, 1 });
    ledger.erase ({ 3, 7 });
    flows->refreshSetsListMarkers (ledger);
    EXPECT_EQ (list.getMarkedSetPaths(), (std::set<juce::String> { b }));
    // An empty ledger has to clear the earlier marks, not leave B marked.
    flows->refreshSetsListMarkers ({});
    EXPECT_TRUE (list.getMarkedSetPaths().empty());
}
