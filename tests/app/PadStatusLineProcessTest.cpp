// The real program under Xvfb on a JACK dummy server of the test's own,
// driven as an operator does: what the status line says of cue pads where
// the log alone once did.
// - a click on a pad whose trim leaves nothing of its file to play;
// - Save in the cue pad editor after its Triggers page learnt a key that
//   another pad of the Bank holds: the key moves, and the line says from where;
// - Save in an editor whose pad's Bank was deleted (on its tab, in the main
//   window) while the editor stayed open: the edits are lost, and the line
//   says so.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "CueEditorLayout.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"

#include "app/shell/AppPaths.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/BankTabsComponent.h"
#include "ui/editor/AppearanceCuePage.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/TriggersCuePage.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The pads of Bank 1, one slot each, all on one two-second tone.
struct StatusLinePad
{
    const char* name;
    int trimStartMs;
    int trimEndMs; // -1: to the end of the file
    const char* hotkey;
    bool nothingToPlay;
};
constexpr int statusToneMs = 2000;
const StatusLinePad statusLinePads[] {
    { "Pad A", 0, -1, "", false },
    { "Other", 0, -1, "Q", false },
    { "Start Meets End", 800, 800, "", true },
    { "Start At The End", statusToneMs, -1, "", true },
};

class PadStatusLineProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        // The dialogs are answered from here: a GUI session first, then the
        // program's turn and display.
        ASSERT_TRUE (ensureGuiSession());
        ASSERT_TRUE (program.prepareOnJack (server));
        // Each press logs its "[L6a trigger]" line.
        ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::plannerTriggerLatencyProbe, "1" } }));
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        ASSERT_TRUE (writeWav (toneFile, deviceRate, 2, (juce::int64) (statusToneMs * deviceRate / 1000), sine (440.0, deviceRate, 0.5f)));
        set = writeListedSet ("Status Show", [&] (SetModel& model)
        {
            int slot = 0;
            for (const auto& pad : statusLinePads)
            {
                auto& cart = model.getOrCreateCart (0, slot++);
                cart.name = pad.name;
                cart.filePath = toneFile.getFullPathName();
                cart.trimStartMs = pad.trimStartMs;
                cart.trimEndMs = pad.trimEndMs;
                cart.hotkey = pad.hotkey;
            }
        });
        ASSERT_TRUE (set.existsAsFile());
    }

    // The program on the Set, its main window's bounds in `window`.
    void start()
    {
        const auto bounds = program.startOnSet (set);
        ASSERT_TRUE (bounds.has_value());
        window = *bounds;
    }

    // Alt+click on pad `slot` of Bank 1: the editor once it shows, and an
    // editor laid out here as the program lays out its own in `layout`.
    std::optional<TopLevelWindow> openEditor (int slot, std::unique_ptr<CartEditorComponent>& layout)
    {
        const auto editor = program.openCueEditor (padCentre (window, slot, 4), "alt");
        CartEditorContext context;
        context.cart.name = statusLinePads[slot].name;
        context.cart.filePath = toneFile.getFullPathName();
        context.mediaDurationMs = statusToneMs;
        layout = std::make_unique<CartEditorComponent> (context);
        return editor;
    }

    // Save clicked in the editor at `editor`; true once it closed.
    bool save (const TopLevelWindow& editor, CartEditorComponent& layout)
    {
        return program.click (juce::Point<int> (editor.x, editor.y) + layout.getSaveButton().getBounds().getCentre())
            && pollProgramUntil ([&] { return ! program.findCueEditor().has_value(); }, 30000);
    }

    bool statusSaid (const juce::String& text) const { return program.log().contains ("[status] " + text); }

    int linesStartingWith (const juce::String& text) const
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (program.log()))
            n += line.startsWith (text) ? 1 : 0;
        return n;
    }

    juce::String sql (const juce::String& query) const { return querySqlite (set, query); }

    ProgramUnderTest program;
    JackServer server;
    TempDir media;
    juce::File toneFile { media.file ("tone.wav") };
    juce::File set;
    juce::Rectangle<int> window;
};
} // namespace

// Each pad of the Bank clicked in turn: those whose trim leaves nothing
// are named on the status line, those with something to play are not.
TEST_F (PadStatusLineProcessTest, AClickOnAPadWhoseTrimLeavesNothingToPlaySaysSo)
{
    ASSERT_NO_FATAL_FAILURE (start());
    for (int slot = 0; slot < (int) std::size (statusLinePads); ++slot)
    {
        const auto& pad = statusLinePads[slot];
        SCOPED_TRACE (pad.name);
        const auto said = "\"" + juce::String (pad.name) + "\" did not play: its trim leaves nothing to play";
        const int before = linesStartingWith ("[L6a trigger]");
        ASSERT_TRUE (program.click (padCentre (window, slot, 4)));
        // The press reached the engine, as every press does.
        ASSERT_TRUE (pollProgramUntil ([&] { return linesStartingWith ("[L6a trigger]") > before; }, 30000)) << program.log();
        if (pad.nothingToPlay)
            EXPECT_TRUE (pollProgramUntil ([&] { return statusSaid (said); }, 30000)) << program.log();
        else
            EXPECT_FALSE (statusSaid ("\"" + juce::String (pad.name) + "\" did not play")) << program.log();
    }
    program.screenshot ("pad-status-empty-trim.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

// Pad A's Triggers page learns Q, which "Other" holds: Save moves the key,
// the Set file says so, and so does the status line.
TEST_F (PadStatusLineProcessTest, SaveOfAHotkeyAnotherPadHeldSaysWhichPadItMovedFrom)
{
    ASSERT_NO_FATAL_FAILURE (start());
    std::unique_ptr<CartEditorComponent> layout;
    const auto editor = openEditor (0, layout);
    ASSERT_TRUE (editor.has_value()) << program.log();
    const juce::Point<int> origin (editor->x, editor->y);
    const int triggersTab = layout->getTabNames().indexOf ("Triggers");
    ASSERT_GE (triggersTab, 0);
    layout->selectPage (triggersTab);
    auto* page = dynamic_cast<TriggersCuePage*> (layout->getPage (triggersTab));
    ASSERT_NE (page, nullptr);
    auto& learn = page->getHotkeyTile().getLearnButton();

    ASSERT_TRUE (program.click (origin + cueEditorTabCentre (triggersTab)));
    ASSERT_TRUE (program.click (origin + layout->getLocalArea (&learn, learn.getLocalBounds()).getCentre()));
    ASSERT_TRUE (program.xdotool ({ "key", "--clearmodifiers", "q" }));
    ASSERT_TRUE (save (*editor, *layout)) << "Save closes the editor\n" << program.log();

    juce::String keys;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        keys = sql ("SELECT group_concat(name || '=' || hotkey, ',') FROM (SELECT name, hotkey FROM carts ORDER BY slot);");
        return keys.startsWith ("Pad A=Q,");
    }, 30000)) << keys << "\n" << program.log();
    EXPECT_TRUE (keys.startsWith ("Pad A=Q,Other=,")) << keys;
    EXPECT_TRUE (pollProgramUntil ([&] { return statusSaid ("Hotkey Q moved to \"Pad A\" from \"Other\""); }, 30000))
        << program.log();
    program.screenshot ("pad-status-hotkey-moved.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

// Pad A's editor stays open while Bank 1 is deleted on its tab; the name
// typed before is lost at Save, and the status line says the pad was not
// saved.
TEST_F (PadStatusLineProcessTest, SaveInAnEditorWhosePadsBankWasDeletedSaysTheEditsWereNotSaved)
{
    ASSERT_NO_FATAL_FAILURE (start());
    std::unique_ptr<CartEditorComponent> layout;
    const auto editor = openEditor (0, layout);
    ASSERT_TRUE (editor.has_value()) << program.log();
    const juce::Point<int> origin (editor->x, editor->y);
    auto* appearance = dynamic_cast<AppearanceCuePage*> (layout->getPage (0));
    ASSERT_NE (appearance, nullptr);
    auto& nameBox = appearance->getNameEditor();
    ASSERT_TRUE (program.click (origin + layout->getLocalArea (&nameBox, nameBox.getLocalBounds()).getCentre()));
    ASSERT_TRUE (program.xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (program.xdotool ({ "type", "--delay", "30", "Renamed" }));

    // Bank 1 deleted from the main window, the editor open beside it.
    const int banks = sql ("SELECT count(*) FROM banks;").getIntValue();
    ASSERT_GE (banks, 1);
    juce::Point<int> tabsOrigin;
    const auto tabs = bankTabsOnScreen (window, banks, tabsOrigin);
    ASSERT_EQ ((int) tabs.tabs.size(), banks);
    ASSERT_TRUE (program.click (tabsOrigin + tabs.tabs[0].getCentre(), "ctrl+alt"));
    const auto question = waitForWindowTitled (program.displayName(), program.process().pid(), "Delete bank");
    ASSERT_TRUE (question.has_value()) << program.log();
    const QuestionDialog deleteBank { CustomConfirmDialog::warning, "Delete bank",
                                      BankTabsComponent::deleteMessage ("Bank 1", banks),
                                      { { "Delete", FooterButton::primaryLike }, { "Cancel", FooterButton::cancel } } };
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *question, deleteBank, 0)) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return sql ("SELECT count(*) FROM carts WHERE name = 'Pad A';") == "0"; }))
        << sql ("SELECT name FROM carts;") << "\n" << program.log();
    ASSERT_TRUE (program.findCueEditor().has_value()) << "the editor stays open\n" << program.log();

    ASSERT_TRUE (save (*editor, *layout)) << "Save closes the editor\n" << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return statusSaid ("\"Renamed\" was not saved: its cue pad was deleted"); }, 30000))
        << program.log();
    program.screenshot ("pad-status-deleted-pad.png");
    EXPECT_EQ (sql ("SELECT count(*) FROM carts WHERE name = 'Renamed';"), "0");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
