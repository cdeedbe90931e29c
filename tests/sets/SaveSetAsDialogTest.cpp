/*
 * Drives a save dialog through its own controls and checks the Result it hands back. Each test
 * builds a dialog on a temporary folder, with scripted answers in place of the platform's file
 * chooser, and the dialog's callback appends to one shared results vector. Typing and browsing
 * both need the message loop to run before their effect can be read, so the tests pump it after
 * each such step. The size of results is checked along with its contents, because a dialog that is
 * saved, cancelled or destroyed must report exactly once.
 */
#include "sets/SaveSetAsDialog.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using Result = SaveSetAsDialog::Result;

class SaveSetAsDialogTest : public test::UiTest
{
protected:
    test::TempDir dir;
    test::ScriptedFileChoosers choosers;
    std::vector<Result> results;

    // Types into the name field; the editor tells its listeners on a later
    // turn, which has run once a message posted after it has.
    static void typeName (SaveSetAsDialog& dialog, const juce::String& text)
    {
        dialog.getNameEditor().setText (text, true);
        // The flag is shared with the posted lambda, so it stays valid even if the wait below
        // gives up before the message has run.
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        test::runMessageLoopUntil ([done] { return *done; });
    }

    // The callback captures the fixture, so a dialog must not outlive it. The tests keep their
    // dialogs in local variables, which go before results does.
    std::unique_ptr<SaveSetAsDialog> makeDialog (const juce::String& name)
    {
        return std::make_unique<SaveSetAsDialog> (name, dir.path(), &choosers,
                                                  [this] (const Result& r) { results.push_back (r); });
    }
};

TEST_F (SaveSetAsDialogTest, TheFileNameFollowsTheTypedName)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "My Show: Final?", "My Show_ Final_.tarvelo" },
        { "...", "Untitled Set.tarvelo" },
        { "  Gig  ", "Gig.tarvelo" },
        { "a/b\\c", "a_b_c.tarvelo" },
    };
    auto dialog = makeDialog ({});
    for (const auto& [typed, fileName] : cases)
    {
        typeName (*dialog, typed);
        EXPECT_EQ (dialog->getTargetFile(), dir.file (fileName)) << typed;
        EXPECT_EQ (dialog->getLocationEditor().getText(), dir.file (fileName).getFullPathName());
    }

    typeName (*dialog, "My Show: Final?");
    dialog->save();
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].file, dir.file ("My Show_ Final_.tarvelo"));
    // The result carries the name as typed, colon and question mark included; just the file name
    // is made fit for disk.
    EXPECT_EQ (results[0].name, "My Show: Final?");
    EXPECT_FALSE (results[0].overwriteConfirmed);
    dialog.reset();
    EXPECT_EQ (results.size(), 1u) << "the callback runs once per dialog";
}

TEST_F (SaveSetAsDialogTest, ABlankNameCannotBeSavedAndClosingCancelsOnce)
{
    auto dialog = makeDialog ("   ");
    EXPECT_FALSE (dialog->getSaveButton().isEnabled());
    dialog->save();
    EXPECT_TRUE (results.empty());
    typeName (*dialog, "x");
    EXPECT_TRUE (dialog->getSaveButton().isEnabled());

    dialog.reset(); // the window closed some other way
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].file, juce::File());
    EXPECT_EQ (results[0].name, "");

    // The click already reports the cancel, so destroying the dialog afterwards must leave the
    // count at 2.
    auto cancelled = makeDialog ("Gig");
    cancelled->getCancelButton().triggerClick();
    test::runMessageLoopUntil ([&] { return results.size() == 2; });
    cancelled.reset();
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[1].file, juce::File());
}

// A browsed file whose name equals the derived one changes just the folder, while a different name
// pins the whole file. So "Gig" in "other" later becomes "Gig Two.tarvelo" there, but "Friday"
// stays the target after "Saturday" is typed.
TEST_F (SaveSetAsDialogTest, AFileChosenByBrowsingStaysTheTargetOnlyWhenItsNameDiffers)
{
    const auto other = dir.file ("other");
    ASSERT_TRUE (other.createDirectory());
    auto dialog = makeDialog ("Gig");

    // The derived name in another folder: the file name keeps following.
    choosers.answers.push_back (other.getChildFile ("Gig.tarvelo"));
    dialog->launchFolderChooser();
    test::runMessageLoopUntil ([&] { return ! choosers.isShowing(); });
    ASSERT_EQ (choosers.requests.size(), 1u);
    EXPECT_EQ (choosers.requests[0].title, "Save Tarvelo set as");
    EXPECT_TRUE (choosers.requests[0].saveMode && choosers.requests[0].warnAboutOverwrite);
    typeName (*dialog, "Gig Two");
    EXPECT_EQ (dialog->getTargetFile(), other.getChildFile ("Gig Two.tarvelo"));

    // Another name, without extension: kept while the name is edited.
    choosers.answers.push_back (other.getChildFile ("Friday"));
    dialog->launchFolderChooser();
    test::runMessageLoopUntil ([&] { return ! choosers.isShowing(); });
    EXPECT_EQ (dialog->getTargetFile(), other.getChildFile ("Friday.tarvelo"));
    typeName (*dialog, "Saturday");
    EXPECT_EQ (dialog->getTargetFile(), other.getChildFile ("Friday.tarvelo"));

    // A cancelled browse changes nothing.
    dialog->launchFolderChooser();
    // No answer was queued for this third browse, so the chooser closes without a file and the
    // pinned "Friday.tarvelo" must survive.
    test::runMessageLoopUntil ([&] { return ! choosers.isShowing(); });
    dialog->save();
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].file, other.getChildFile ("Friday.tarvelo"));
    EXPECT_EQ (results[0].name, "Saturday");
    EXPECT_FALSE (results[0].overwriteConfirmed)
        << "the platform dialog asked about \"Friday\", not about the \"Friday.tarvelo\" that is written";

    // Only a file confirmed by exactly its name counts as confirmed.
    auto exact = makeDialog ("Gig");
    // The answer already has its extension, so the file the chooser warned about and the file to
    // be written are the same.
    choosers.answers.push_back (other.getChildFile ("Friday.tarvelo"));
    exact->launchFolderChooser();
    test::runMessageLoopUntil ([&] { return ! choosers.isShowing(); });
    exact->save();
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[1].file, other.getChildFile ("Friday.tarvelo"));
    EXPECT_TRUE (results[1].overwriteConfirmed);
}

} // namespace
} // namespace tarvelo
