// The "Missing Media" window's content with scripted file dialogs and
// questions: its summary texts and buttons, the two relink refusals, the
// double-click, the subset a folder search sends, the recursion answers,
// the report's extension and the refresh's status text; and its picture.
#include "library/views/MissingMediaRepairComponent.h"

#include "support/GuiSession.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Builds `count` entries whose numbers give each row away: row i sits in slot i and has cartId 10
// + i, so row 2 is cart 12, "Cue 2", "/nowhere/cue2.wav". Row 1 alone has an empty cue name. Tests
// below rely on the 10 + i rule to tell which rows reached a callback.
std::vector<MissingMediaEntry> entriesOf (int count)
{
    std::vector<MissingMediaEntry> out;
    for (int i = 0; i < count; ++i)
        out.push_back ({ 0, "Main", "b1", i, 10 + i, i == 1 ? juce::String() : "Cue " + juce::String (i),
                         "/nowhere/cue" + juce::String (i) + ".wav", "cue" + juce::String (i) + ".wav" });
    return out;
}

class MissingMediaRepairComponentTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (ensureGuiSession()); }

    // Gives a view with `count` rows whose file dialogs and questions are answered by the test.
    // Callbacks the view would report through, such as onRelink or onRescan, stay unset; each test
    // sets the ones it needs.
    std::unique_ptr<MissingMediaRepairComponent> make (int count)
    {
        auto view = std::make_unique<MissingMediaRepairComponent> (entriesOf (count));
        auto scripted = std::make_unique<ScriptedFileChoosers>();
        // The raw pointer is taken before ownership moves into the view, so the test can still
        // queue answers and read requests. Each view gets new choosers, which is why requests[0]
        // is the first request of the current case in the looped tests.
        choosers = scripted.get();
        view->setFileChoosers (std::move (scripted));
        view->onStatus = [this] (const juce::String& s) { statuses.add (s); };
        // Asks nothing and answers nothing: it records the wording and keeps the callback, so the
        // test decides when and with what the question is answered.
        view->showConfirm = [this] (juce::Component*, int, const juce::String& title, const juce::String& message,
                                    std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult)
        {
            questions.add (title + "|" + message);
            // Notes each button as "text:kind", with -1 for a button that has no kind.
            for (auto& b : buttons)
                buttonTexts.add (b.text + ":" + juce::String (b.kind.value_or (-1)));
            pendingAnswer = std::move (onResult);
        };
        return view;
    }

    // Points into the view made last, so it must not be used once that view is gone.
    ScriptedFileChoosers* choosers = nullptr;
    juce::StringArray statuses, questions, buttonTexts;
    std::function<void (int)> pendingAnswer;
    TempDir dir;
};

TEST_F (MissingMediaRepairComponentTest, SummaryAndButtonsFollowTheCount)
{
    struct Case
    {
        int count;
        const char* title;
        const char* hint;
    };
    const Case cases[] = {
        { 0, "No missing media in this Set.", "Every cue pad's referenced media file resolves on disk." },
        { 1, "1 missing media file", "Cue pads remain assigned. Select a row to relink, or pick a folder to search by filename." },
        { 3, "3 missing media files", "Cue pads remain assigned. Select a row to relink, or pick a folder to search by filename." },
    };
    for (const auto& c : cases)
    {
        auto view = make (c.count);
        EXPECT_EQ (view->getTitleText(), c.title);
        EXPECT_EQ (view->getHintText(), c.hint);
        EXPECT_EQ (view->getRelinkButton().isEnabled(), c.count > 0);
        EXPECT_EQ (view->getSearchButton().isEnabled(), c.count > 0);
        EXPECT_EQ (view->getExportButton().isEnabled(), c.count > 0);
        EXPECT_TRUE (view->getRefreshButton().isEnabled());
        EXPECT_EQ (view->getList().getModel()->getNumRows(), c.count);
    }
}

TEST_F (MissingMediaRepairComponentTest, RelinkNeedsExactlyOneRowAndADoubleClickPicksIt)
{
    // Three rows, carts 10 to 12, so a relink that picks the wrong row shows up in the cartId.
    auto view = make (3);
    std::vector<std::pair<int, juce::File>> relinks;
    view->onRelink = [&] (const MissingMediaEntry& e, const juce::File& f) { relinks.emplace_back (e.cartId, f); };
    int rescans = 0;
    auto* shown = view.get();
    // The rescan finishes within the call: it takes a token and hands in one entry at once. The
    // count therefore goes from 3 to 1, which gives "2 resolved, 1 remaining" below.
    view->onRescan = [&rescans, shown]
    {
        ++rescans;
        const auto token = shown->showScanning();
        shown->showEntries (token, entriesOf (1));
    };

    // Called first with no row selected, then with rows 0 and 1 selected. Each call gives its own
    // refusal, and neither may open a chooser.
    view->launchRelinkChooser();
    view->getList().selectRangeOfRows (0, 1);
    view->launchRelinkChooser();
    EXPECT_EQ (statuses.joinIntoString ("|"),
               "Select a missing cue pad first.|Relink Selected works on one cue pad. Use Search Folder for multiple.");
    EXPECT_TRUE (choosers->requests.empty());

    const auto chosen = dir.file ("new.wav");
    choosers->answers.push_back (chosen);
    // Rows 0 and 1 are still selected here, so the double-click has to replace the selection with
    // row 2 for the relink to accept it.
    view->rowDoubleClicked (2);
    EXPECT_EQ (view->getList().getNumSelectedRows(), 1);
    ASSERT_EQ (choosers->requests.size(), 1u);
    EXPECT_EQ (choosers->requests[0].title, "Relink \"Cue 2\"");
    EXPECT_EQ (choosers->requests[0].patterns, "*.wav;*.mp3;*.m4a;*.aif;*.aiff;*.flac;*.ogg;*.aac;*.m4b");
    EXPECT_EQ (choosers->requests[0].initialLocation, juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    // The chooser's answer arrives through the message loop. By the time the rescan has run, the
    // relink must have been reported too, as the next check reads it without waiting.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rescans == 1; }));
    ASSERT_EQ (relinks.size(), 1u);
    EXPECT_EQ (relinks[0].first, 12);
    EXPECT_EQ (relinks[0].second, chosen);
    // Fewer than before: the refresh says so.
    EXPECT_EQ (statuses[statuses.size() - 1],
               juce::String (juce::CharPointer_UTF8 ("Missing media list refreshed \xe2\x80\x94 2 resolved, 1 remaining")));
    EXPECT_EQ (view->getTitleText(), "1 missing media file");

    // A cancelled chooser does nothing; a refresh that finds as many says nothing.
    view->getList().selectRow (0);
    view->launchRelinkChooser();
    // Nothing can be waited for when no relink is expected, so the loop runs briefly to let a
    // wrong one arrive.
    runMessageLoopFor (20);
    EXPECT_EQ (relinks.size(), 1u);
    const auto said = statuses.size();
    // One entry before and one after: nothing was resolved, so no status is added.
    view->refreshEntries();
    EXPECT_EQ (statuses.size(), said);
}

TEST_F (MissingMediaRepairComponentTest, TheListWaitsForTheNewestScan)
{
    auto view = make (2);
    std::vector<std::uint64_t> tokens;
    // Starts a scan but leaves it open, keeping its token, so the test can deliver results late
    // and out of order.
    view->onRescan = [&] { tokens.push_back (view->showScanning()); };

    view->refreshEntries();
    ASSERT_EQ (tokens.size(), 1u);
    EXPECT_TRUE (view->isScanning());
    EXPECT_EQ (view->getTitleText(), juce::String (juce::CharPointer_UTF8 (MissingMediaRepairComponent::scanningText)));
    EXPECT_EQ (view->getList().getModel()->getNumRows(), 0) << "no stale row can be relinked meanwhile";
    for (auto* button : { &view->getRelinkButton(), &view->getSearchButton(), &view->getExportButton(),
                          &view->getRefreshButton() })
        EXPECT_FALSE (button->isEnabled());

    // A second refresh before the first list came: the first list is dropped.
    view->refreshEntries();
    ASSERT_EQ (tokens.size(), 2u);
    // The second refresh made this token stale, so its five entries are ignored and the view goes
    // on scanning.
    view->showEntries (tokens[0], entriesOf (5));
    EXPECT_TRUE (view->isScanning());
    EXPECT_EQ (view->getList().getModel()->getNumRows(), 0);
    view->showEntries (tokens[1], entriesOf (1));
    EXPECT_FALSE (view->isScanning());
    EXPECT_EQ (view->getTitleText(), "1 missing media file");
    EXPECT_TRUE (view->getRefreshButton().isEnabled());
    // The comparison is with the two rows listed before the scans, not with the list emptied
    // meanwhile: 2 - 1 = 1 resolved.
    EXPECT_EQ (statuses[statuses.size() - 1],
               juce::String (juce::CharPointer_UTF8 ("Missing media list refreshed \xe2\x80\x94 1 resolved, 1 remaining")));
    // A late copy of the answer changes nothing.
    view->showEntries (tokens[1], entriesOf (4));
    // The token was used up by the first delivery, so the four entries sent with it again don't
    // replace the one shown.
    EXPECT_EQ (view->getEntries().size(), 1u);
}

TEST_F (MissingMediaRepairComponentTest, FolderSearchSendsItsSubsetAndTheRecursionAnswer)
{
    const auto folder = dir.file ("Show Media");
    ASSERT_TRUE (folder.createDirectory());
    struct Case
    {
        std::vector<int> selectedRows;
        // The button's position, not its kind: 0 is "Yes (recursive)", 1 "No (this folder)" and 2
        // "Cancel", while the kinds in the same order are 0, 2 and 1.
        int answer;
        // Here 0 means the search is called with an empty subset, which stands for all missing
        // rows.
        int expectedSubset;   // -1: no call
        bool recursive;
    };
    const Case cases[] = {
        { {}, 0, 0, true },          // nothing selected: all
        { { 0, 1, 2 }, 1, 0, false }, // every row selected: all as well
        { { 2, 0 }, 0, 2, true },     // some rows, in row order
        { { 1 }, 2, -1, false },      // Cancel
    };
    for (const auto& c : cases)
    {
        auto view = make (3);
        std::vector<std::vector<int>> searches;
        std::vector<bool> recursion;
        view->onSearchFolder = [&] (const juce::File& f, bool recursive, const std::vector<MissingMediaEntry>& subset)
        {
            EXPECT_EQ (f, folder);
            std::vector<int> ids;
            for (const auto& e : subset)
                ids.push_back (e.cartId);
            searches.push_back (ids);
            recursion.push_back (recursive);
        };
        // The last false keeps earlier rows selected; otherwise just the last row of each case
        // would remain.
        for (int row : c.selectedRows)
            view->getList().selectRow (row, false, false);
        questions.clear();
        buttonTexts.clear();
        choosers->answers.push_back (folder);
        view->launchSearchChooser();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return pendingAnswer != nullptr; }));
        EXPECT_EQ (choosers->requests[0].title, "Search a folder for missing media");
        EXPECT_TRUE (choosers->requests[0].chooseFolders);
        EXPECT_EQ (questions[0], "Search Folder|Search \"Show Media\" for missing media filenames.\n\n"
                                 "Include subfolders too? Recursive scans of large folders may take a moment.");
        EXPECT_EQ (buttonTexts.joinIntoString ("|"), "Yes (recursive):0|No (this folder):2|Cancel:1");
        auto answer = std::move (pendingAnswer);
        // Cleared so that the next case waits for its own question instead of finding this one's
        // callback.
        pendingAnswer = nullptr;
        answer (c.answer);
        if (c.expectedSubset < 0)
        {
            EXPECT_TRUE (searches.empty());
            continue;
        }
        ASSERT_EQ (searches.size(), 1u);
        EXPECT_EQ ((int) searches[0].size(), c.expectedSubset);
        if (c.expectedSubset == 2)
        {
            // Row 2 was selected before row 0, yet the subset comes in row order: carts 10, then
            // 12.
            EXPECT_EQ (searches[0], std::vector<int> ({ 10, 12 }));
        }
        EXPECT_EQ (recursion[0], c.recursive);
    }
}

TEST_F (MissingMediaRepairComponentTest, ExportPutsTheExtensionOn)
{
    struct Case
    {
        bool csv;
        const char* answered;
        const char* saved;
        const char* title;
    };
    // A missing extension is added, a different one is replaced, and one that matches apart from
    // its case is left as typed.
    const Case cases[] = {
        { false, "report", "report.json", "Export Missing Media Report (JSON)" },
        { true, "report.txt", "report.csv", "Export Missing Media Report (CSV)" },
        { true, "Report.CSV", "Report.CSV", "Export Missing Media Report (CSV)" },
    };
    for (const auto& c : cases)
    {
        auto view = make (2);
        std::vector<juce::File> targets;
        view->onExportReport = [&] (const std::vector<MissingMediaEntry>& e, const juce::File& f)
        {
            EXPECT_EQ (e.size(), 2u);
            targets.push_back (f);
        };
        // Stands in for the menu and answers at once: item 1 is JSON, item 2 is CSV.
        view->showMenu = [&] (juce::PopupMenu, juce::Component&, std::function<void (int)> onResult)
        { onResult (c.csv ? 2 : 1); };
        choosers->answers.push_back (dir.file (c.answered));
        view->showExportMenu();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! targets.empty(); }));
        EXPECT_EQ (targets[0], dir.file (c.saved));
        EXPECT_EQ (choosers->requests[0].title, c.title);
        EXPECT_TRUE (choosers->requests[0].saveMode && choosers->requests[0].warnAboutOverwrite);
        EXPECT_EQ (choosers->requests[0].initialLocation.getFileName(),
                   juce::String ("Tarvelo Missing Media Report") + (c.csv ? ".csv" : ".json"));
    }
}

TEST_F (MissingMediaRepairComponentTest, Picture)
{
    auto view = make (3);
    view->getList().selectRow (1);
    view->resized();
    const auto image = view->createComponentSnapshot (view->getLocalBounds());
    const auto file = artifactDir ("missing-media").getChildFile ("missing-media-view.png");
    // A FileOutputStream writes on at the end of an existing file, so a picture left by an earlier
    // run has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

} // namespace
} // namespace tarvelo
