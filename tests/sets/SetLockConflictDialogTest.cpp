// The Set lock conflict card: its owner row and subtitles, its layout at the
// fixed size, a picture per theme for a reviewer, and its window: one result
// after the window closed, none for Escape, no title bar, not resizable.
#include "sets/views/SetLockConflictDialog.h"
#include "support/TestEnvironment.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using ConflictResult = SetLockConflictDialog::Result;

// Fills the dialog's parameters in one expression, so the tables below can hold an owner per row.
// The lock counts as live unless the last argument says otherwise.
SetLockConflictDialog::Params owner (const juce::String& name, int number, std::int64_t pid, bool stale = false)
{
    SetLockConflictDialog::Params p;
    p.ownerName = name;
    p.ownerNumber = number;
    p.ownerPid = pid;
    p.staleLock = stale;
    return p;
}

class SetLockConflictDialogTest : public test::UiTest
{
};

} // namespace

TEST_F (SetLockConflictDialogTest, TheOwnerRowNamesTheHolderAsWellAsItIsKnown)
{
    // A name wins over the instance number, which then is not shown: "Studio B" hides the 2.
    // Without a name a positive number gives "Instance 2", and otherwise the general text is used.
    // The PID is appended only when it is positive, so -1 and -5 read the same as two zeros.
    const struct
    {
        SetLockConflictDialog::Params params;
        const char* expected;
    } cases[] = {
        { owner ("Studio B", 2, 4242), "Studio B   PID 4242" },
        { owner ("", 2, 0), "Instance 2" },
        { owner ("", 0, 0), "Another Tarvelo instance" },
        { owner ("", 0, 77), "Another Tarvelo instance   PID 77" },
        { owner ("", -1, -5), "Another Tarvelo instance" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SetLockConflictDialog::ownerText (c.params), c.expected);

    EXPECT_TRUE (SetLockConflictDialog::subtitleText (true).startsWith ("Tarvelo found an existing Set lock."));
    EXPECT_TRUE (SetLockConflictDialog::subtitleText (false).startsWith ("This Set is open in another live Tarvelo instance."));
}

TEST_F (SetLockConflictDialogTest, LaysOutTheHeaderOwnerCardsAndFooterAtItsFixedSize)
{
    // The card is built without a window, and the empty callback is enough because no button is
    // pressed here.
    SetLockConflictDialog dialog (owner ("Studio B", 2, 4242), {});
    EXPECT_EQ (dialog.getWidth(), 660);
    EXPECT_EQ (dialog.getHeight(), 468);
    EXPECT_EQ (dialog.getIconBounds(), juce::Rectangle<int> (28, 31, 44, 44));
    EXPECT_EQ (dialog.getTitleBounds(), juce::Rectangle<int> (88, 30, 544, 24));
    EXPECT_EQ (dialog.getSubtitleBounds(), juce::Rectangle<int> (88, 54, 544, 40));
    EXPECT_EQ (dialog.getOwnerCardBounds(), juce::Rectangle<int> (28, 108, 604, 68));
    EXPECT_EQ (dialog.getSectionLabelBounds(), juce::Rectangle<int> (28, 196, 604, 18));
    // The three cards share the 604 pixels between the side margins with two gaps of 12: 604 - 24
    // = 580, which gives 193 each and one pixel over. The last card takes it and is 194 wide, so
    // its right edge, 438 + 194 = 632, meets the owner card's.
    EXPECT_EQ (dialog.getCard (0).getBounds(), juce::Rectangle<int> (28, 226, 193, 158));
    EXPECT_EQ (dialog.getCard (1).getBounds(), juce::Rectangle<int> (233, 226, 193, 158));
    EXPECT_EQ (dialog.getCard (2).getBounds(), juce::Rectangle<int> (438, 226, 194, 158));
    EXPECT_EQ (dialog.getDividerBounds(), juce::Rectangle<int> (0, 416, 660, 1));

    // Footer: "Take Over Lock" at the strip's right end, Cancel 8 pixels to
    // its left, the label up to 8 pixels before Cancel.
    const auto& takeOver = dialog.getTakeOverButton();
    const auto& cancel = dialog.getCancelButton();
    EXPECT_EQ (takeOver.getRight(), 644);
    EXPECT_EQ (takeOver.getY(), 426);
    EXPECT_EQ (takeOver.getHeight(), 32);
    // This width comes from the button itself, so the positions of Cancel and the label are
    // checked relative to it and not as fixed numbers.
    EXPECT_EQ (takeOver.getWidth(), footerButtonWidth (takeOver));
    EXPECT_EQ (cancel.getRight(), takeOver.getX() - 8);
    EXPECT_EQ (cancel.getWidth(), 96);
    EXPECT_EQ (dialog.getAdvancedLabel().getBounds(), juce::Rectangle<int> (16, 426, cancel.getX() - 8 - 16, 32));
    EXPECT_EQ (dialog.getAdvancedLabel().getText(),
               juce::String (juce::CharPointer_UTF8 ("Advanced \xe2\x80\x94 take read-write ownership")));

    // Too small for its content: nothing gets a negative size.
    dialog.setSize (40, 30);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE (dialog.getCard (i).getWidth(), 0) << i;
    EXPECT_GE (dialog.getAdvancedLabel().getWidth(), 0);
}

TEST_F (SetLockConflictDialogTest, PaintsInEveryTheme)
{
    for (const auto* theme : builtInThemes())
    {
        // The theme is switched before the card is built and painted, and the colours compared
        // below are read from the theme now in use.
        useTheme (*theme);
        const auto& t = currentTheme();
        const auto name = theme->id.toStdString();
        SetLockConflictDialog dialog (owner ("Studio B", 2, 4242), {});
        const auto image = test::paintComponent (dialog, t.dialogBackground);
        test::savePicture (image, "sets", "set-lock-conflict-" + shortName (*theme));

        // The divider at the footer's top, the card borders, each card's icon
        // in its own accent, the title in the primary text colour.
        EXPECT_GT (test::countPixelsNear (image, t.divider, 6, { 100, 416, 400, 1 }), 300) << name;
        // The order follows the card indexes, so a swapped icon colour fails on its own card.
        const juce::Colour accents[] = { t.selection, t.success, t.warning };
        for (int i = 0; i < 3; ++i)
        {
            const auto card = dialog.getCard (i).getBounds();
            // The point is on the card's left edge at half its height, away from the corners.
            EXPECT_TRUE (test::coloursClose (image.getPixelAt (card.getX(), card.getCentreY()), t.controlBorder, 24))
                << name << " card " << i;
            // A square of 22 pixels centred across the card, 33 below its top. For card 0 the
            // centre is 28 + 96 = 124, so the square starts at 113, 259.
            const juce::Rectangle<int> icon (card.getCentreX() - 11, card.getY() + 33, 22, 22);
            EXPECT_GT (test::countPixelsNear (image, accents[i], 30, icon), 12) << name << " card " << i;
        }
        EXPECT_GT (test::countPixelsNear (image, t.textPrimary, 40, dialog.getTitleBounds()), 40) << name;
        EXPECT_GT (test::countPixelsNear (image, t.accent, 30, dialog.getIconBounds()), 20) << name;
    }

    // The other owner texts and the stale subtitle, in the dark theme.
    useTheme (builtInDarkTheme());
    // These two are saved as pictures for viewing; no pixels are compared.
    const struct
    {
        SetLockConflictDialog::Params params;
        const char* picture;
    } variants[] = {
        { owner ("", 2, 0, true), "set-lock-conflict-stale-instance-2" },
        { owner ("", 0, 0), "set-lock-conflict-unknown-owner" },
    };
    for (const auto& v : variants)
    {
        SetLockConflictDialog dialog (v.params, {});
        test::savePicture (test::paintComponent (dialog, currentTheme().dialogBackground), "sets", v.picture);
    }
}

TEST_F (SetLockConflictDialogTest, EachChoiceClosesTheWindowThenAnswersOnce)
{
    const struct
    {
        int button; // 0-2 cards, 3 Take Over Lock, 4 Cancel
        ConflictResult expected;
    } cases[] = {
        { 0, ConflictResult::OpenReadOnly },   { 1, ConflictResult::OpenPlaybackOnly }, { 2, ConflictResult::CreateTemporaryCopy },
        { 3, ConflictResult::TakeOverLock },   { 4, ConflictResult::Cancel },
    };
    for (const auto& c : cases)
    {
        std::vector<ConflictResult> results;
        // Starts as true so that the final check also fails if the callback does not run at all.
        bool windowWasModalAtAnswer = true;
        // Turns null when the window is deleted, which is how the test sees the closing. The
        // callback holds it by reference and reads it only when the answer comes, after the
        // assignment below has been made.
        juce::Component::SafePointer<juce::DialogWindow> window;
        window = showSetLockConflictDialog (nullptr, owner ("Studio B", 2, 4242),
                                            [&] (ConflictResult r)
                                            {
                                                results.push_back (r);
                                                // Stays true only if the window is still there and
                                                // still modal at the time of the answer. A caller
                                                // may open another dialog from its callback, so this
                                                // order matters.
                                                windowWasModalAtAnswer = window != nullptr && window->isCurrentlyModal();
                                            });
        ASSERT_NE (window.getComponent(), nullptr);
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return window != nullptr && window->isShowing(); }, 60000));
        EXPECT_EQ (window->getTitleBarHeight(), 0);
        EXPECT_FALSE (window->isResizable());
        EXPECT_EQ (window->getName(), "");

        auto* dialog = dynamic_cast<SetLockConflictDialog*> (window->getContentComponent());
        ASSERT_NE (dialog, nullptr);
        // Without its title bar the window holds the card at its own size
        // within a one-pixel border.
        EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (1, 1, 660, 468));
        // The card's 660 by 468 plus one pixel of border on either side gives 662 by 470.
        EXPECT_EQ (window->getWidth(), 662);
        EXPECT_EQ (window->getHeight(), 470);
        juce::Button& button = c.button < 3 ? (juce::Button&) dialog->getCard (c.button)
                               : c.button == 3 ? dialog->getTakeOverButton()
                                               : dialog->getCancelButton();
        // triggerClick() posts the click instead of running it at once, so the message loop has to
        // run before anything happens.
        button.triggerClick();
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return window == nullptr; }, 60000)) << c.button;
        // Runs the loop a little longer after the window is gone, so that a second answer would be
        // recorded and break the comparison with a one-element list.
        test::runMessageLoopFor (50);
        EXPECT_EQ (results, std::vector<ConflictResult> { c.expected }) << c.button;
        EXPECT_FALSE (windowWasModalAtAnswer) << c.button;
    }
}

TEST_F (SetLockConflictDialogTest, EscapeClosesTheWindowWithoutAnAnswer)
{
    int answers = 0;
    juce::Component::SafePointer<juce::DialogWindow> window (
        showSetLockConflictDialog (nullptr, owner ("", 0, 0), [&] (ConflictResult) { ++answers; }));
    ASSERT_NE (window.getComponent(), nullptr);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return window != nullptr && window->isShowing(); }, 60000));
    ASSERT_NE (window->getPeer(), nullptr);
    // The key enters through the window's peer, where real key presses arrive, so the test covers
    // the way from the window to its closing and not just a handler of the card.
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return window == nullptr; }, 60000));
    // Gives a late callback time to arrive before the count is compared with zero. Escape thus
    // differs from the Cancel button, which does answer, with Cancel.
    test::runMessageLoopFor (100);
    EXPECT_EQ (answers, 0);
}

} // namespace tarvelo
