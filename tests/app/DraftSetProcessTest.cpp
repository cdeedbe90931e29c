// "New Set as Draft" from the toolbar's File menu in the real program under
// Xvfb, driven by X events: a draft Set file appears in the drafts folder and
// opens, its row in the Sets list tagged Draft; its first save asks for a
// name and promotes it to a Set file of that name in the Documents folder,
// leaving the drafts folder empty and its row untagged.
#include "AppTestSupport.h"
#include "PopupMenuDriver.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"

#include "app/shell/AppPaths.h"

#include "support/TestEnvironment.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
juce::Array<juce::File> draftFilesIn (const juce::File& drafts)
{
    return drafts.findChildFiles (juce::File::findFiles, false, "*.tarvelo");
}

// The Sets list's rows on the screen (as many as the window has room for):
// the open Set's row, or -1 when none shows as open, and which rows show a
// tag.
struct SetListOnScreen
{
    int openRow = -1, openRows = 0;
    std::vector<int> taggedRows;
    juce::String describe() const
    {
        juce::String text;
        text << openRows << " open row(s), the open one " << openRow << ", tagged rows:";
        for (const int row : taggedRows)
            text << " " << row;
        return text;
    }
};

SetListOnScreen setListOnScreen (const std::string& display, juce::Rectangle<int> window)
{
    // A tag's few letters: far more pixels than anti-aliasing leaves behind.
    constexpr int tagInk = 12;
    SetListOnScreen seen;
    for (int row = 0; row < 10; ++row)
    {
        const auto look = setListRowLook (display, window, row);
        if (look.open)
        {
            seen.openRow = row;
            ++seen.openRows;
        }
        if (look.tagInk >= tagInk)
            seen.taggedRows.push_back (row);
    }
    return seen;
}
} // namespace

TEST (DraftSetProcessTest, NewSetAsDraftMakesADraftThatItsFirstSavePromotes)
{
    if (const auto missing = ProgramUnderTest::missingTools (false, { "xdotool", "sqlite3" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest app;
    ASSERT_TRUE (app.prepare());
    app::appDataRoot().deleteRecursively();
    isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
    const auto promoted = isolatedHome().getChildFile ("Documents/Promo Show.tarvelo");
    promoted.deleteFile();
    const auto drafts = app::appDataRoot().getChildFile ("drafts");

    ASSERT_TRUE (app.start());
    const auto main = app.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << app.log();
    const auto window = ProgramUnderTest::boundsOf (*main);
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[set-switch] deferred gen="); })) << app.log();

    ASSERT_TRUE (chooseFromFileMenu (app.displayName(), app.process().pid(), window, "New Set as Draft")) << app.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return draftFilesIn (drafts).size() == 1; })) << app.log();
    const auto draft = draftFilesIn (drafts)[0];
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[status] New draft"); })) << app.log();
    // The draft is the open Set: the cleanup sweep that follows keeps it.
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return app.log().contains ("[drafts.orphan] skip (active Set): " + draft.getFullPathName());
    })) << app.log();
    EXPECT_EQ (querySqlite (draft, "SELECT count(*) FROM banks;"), "4");
    // Its row in the Sets list is the open one and the only one tagged.
    SetListOnScreen listed;
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        listed = setListOnScreen (app.displayName(), window);
        return listed.openRows == 1 && listed.taggedRows == std::vector<int> { listed.openRow };
    }, 30000)) << listed.describe();
    app.screenshot ("draft-set-listed.png");

    // The first save asks for a name: typed over the one offered, then Return.
    ASSERT_TRUE (app.xdotool ({ "key", "ctrl+s" }));
    const auto saveAs = app.waitForWindow ([] (const TopLevelWindow& w) { return w.name == "Save Set As"; });
    ASSERT_TRUE (saveAs.has_value()) << app.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return focusedTopLevelWindow (app.displayName()) == saveAs->id; })) << app.log();
    ASSERT_TRUE (app.xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (app.xdotool ({ "type", "--delay", "30", "Promo Show" }));
    ASSERT_TRUE (app.xdotool ({ "key", "Return" }));
    ASSERT_TRUE (pollProgramUntil ([&] { return app.log().contains ("[status] Promoted draft to \"Promo Show\""); }))
        << app.log();
    EXPECT_TRUE (promoted.existsAsFile());
    EXPECT_TRUE (draftFilesIn (drafts).isEmpty());
    EXPECT_EQ (querySqlite (promoted, "SELECT count(*) FROM banks;"), "4");
    // The promoted Set's row is open and no row is tagged any more.
    SetListOnScreen saved;
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        saved = setListOnScreen (app.displayName(), window);
        return saved.openRows == 1 && saved.taggedRows.empty();
    }, 30000)) << saved.describe();
    app.screenshot ("draft-set-promoted.png");

    app.process().signal (SIGTERM);
    EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
}
