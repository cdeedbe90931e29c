// The real program under Xvfb on a JACK dummy server of the test's own,
// started on a four-Bank Set: a click on the Bank tabs' "+" adds a fifth
// Bank, and Ctrl+Alt+click on its tab with "Delete" answered in the question
// deletes it again; the Set file's history records both, read with sqlite3
// while the program runs.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/BankTabsComponent.h"
#include "ui/cartwall/BankTabsLayout.h"

#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// The fixture prepares everything the program reads at start: a saved Set file and stored settings
// that name the JACK device. The test then acts from outside, with X clicks aimed at computed tab
// positions, and takes its results from the history table in the same file. Each click is followed
// by a poll, since the program answers in its own time and in another process.
class BankTabsProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());

        // The Set is written and its store closed before the program is launched, so this process
        // no longer holds the file open when the program does.
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Bank Show";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
        store.close();

        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() } });
    }

    // Gives the event's message and its JSON details joined by "|". The result is empty until the
    // event has been written, which is what the polls in the test wait on.
    juce::String history (const char* eventType) const
    {
        return querySqlite (setFile, juce::String ("SELECT event_message || '|' || details_json FROM set_history_logs"
                                                   " WHERE event_type = '")
                                         + eventType + "';");
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { 48000, 256, 2, 0, 0 } };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Bank Show.tarvelo") };
};

} // namespace

TEST_F (BankTabsProcessTest, PlusAddsABankAndDeleteBankRemovesItBothRecordedInTheSetHistory)
{
    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    const auto window = ProgramUnderTest::boundsOf (*main);

    juce::Point<int> origin;
    const auto four = bankTabsOnScreen (window, 4, origin);
    ASSERT_TRUE (four.canAdd);
    ASSERT_TRUE (program.click (origin + four.addArea.getCentre()));
    ASSERT_TRUE (pollProgramUntil ([&] { return history ("bank.created").isNotEmpty(); })) << program.log();
    // Indices count from zero, so the fifth Bank has index 4. Its stable id is still empty at
    // creation.
    EXPECT_EQ (history ("bank.created"), "Bank 5|{\"bank_name\": \"Bank 5\", \"bank_index\": 4, \"stable_bank_id\": \"\"}");
    program.screenshot ("bank-tabs-added.png");

    // The tab positions are worked out again for five Banks, because the ones for four have no
    // area for the new tab.
    const auto five = bankTabsOnScreen (window, 5, origin);
    ASSERT_EQ (five.tabs.size(), 5u);
    ASSERT_TRUE (program.click (origin + five.tabs[4].getCentre(), "ctrl+alt"));
    const auto question = waitForWindowTitled (program.displayName(), program.process().pid(), "Delete bank");
    ASSERT_TRUE (question.has_value()) << program.log();
    // Describes the dialog expected on screen. The message comes from the component's own
    // function, so the test follows its wording; the 0 passed to answerQuestion picks the first
    // button, "Delete".
    const QuestionDialog deleteBank { CustomConfirmDialog::warning, "Delete bank",
                                      BankTabsComponent::deleteMessage ("Bank 5", 5),
                                      { { "Delete", FooterButton::primaryLike }, { "Cancel", FooterButton::cancel } } };
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *question, deleteBank, 0));

    ASSERT_TRUE (pollProgramUntil ([&] { return history ("bank.deleted").isNotEmpty(); })) << program.log();
    // An auto-save in between may have given the new Bank its stable id.
    const auto deleted = history ("bank.deleted");
    // Only the text before and after the stable id is compared, so an empty id and an assigned one
    // both pass.
    EXPECT_TRUE (deleted.startsWith ("Bank 5|{\"bank_name\": \"Bank 5\", \"bank_index\": 4, \"stable_bank_id\": \""))
        << deleted;
    EXPECT_TRUE (deleted.endsWith ("\", \"restored_default_bank\": false}")) << deleted;
    program.screenshot ("bank-tabs-deleted.png");

    // The program has to handle SIGTERM and end with exit code 0 within the wait.
    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
