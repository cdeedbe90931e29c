// A question whose caller names its cancel button by kind (FooterButton::
// cancel) whatever its text says ("Keep Open"): that button is the one
// Return presses, as soon as the question shows and after a click on its
// text, and it comes first in the focus order; Escape answers no choice.
// Without a button of that kind the texts decide, as before.
#include "UiTest.h"

#include "ui/widgets/ConfirmDialog.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// Runs one table of questions twice: the first test builds each dialog without a window and checks
// kinds, default button and focus order, the second opens real windows and sends them keys through
// their peers.
class ConfirmDialogCancelKindTest : public UiTest
{
protected:
    struct Case
    {
        // Serves both as the question's title and as the label on failure messages.
        const char* name;
        std::vector<CustomConfirmDialog::Button> buttons;
        // An index into buttons, and the answer Return must give. Where it is -1 there is no
        // button to look up, so check the sign before casting to size_t.
        int cancelIndex;          // the default button; -1 for none
        // One entry per button, in the order of buttons; a button given std::nullopt gets its kind
        // from its text and its place among the others.
        std::vector<int> kinds;   // as drawn
    };

    static std::vector<Case> cases()
    {
        using B = CustomConfirmDialog::Button;
        // The third case tells the two rules apart: "Later" is drawn as a cancel by its text and
        // stands last, yet the default is index 1, "Keep Both", because its kind was given. In
        // "texts only" no kind is given, so "Cancel" at index 2 is the default and "Save", the
        // last of the others, is primary.
        return {
            { "Close Tarvelo?", { B { "Close Tarvelo", FooterButton::primaryLike }, B { "Keep Open", FooterButton::cancel } },
              1, { FooterButton::primaryLike, FooterButton::cancel } },
            { "a cancel kind first", { B { "Stay", FooterButton::cancel }, B { "Leave", std::nullopt } },
              0, { FooterButton::cancel, FooterButton::primary } },
            { "a cancel kind beside a text that cancels",
              { B { "Replace", std::nullopt }, B { "Keep Both", FooterButton::cancel }, B { "Later", std::nullopt } },
              1, { FooterButton::primary, FooterButton::cancel, FooterButton::cancel } },
            { "Delete bank", { B { "Delete", FooterButton::primaryLike }, B { "Cancel", FooterButton::cancel } },
              1, { FooterButton::primaryLike, FooterButton::cancel } },
            { "texts only", { B { "Discard", std::nullopt }, B { "Save", std::nullopt }, B { "Cancel", std::nullopt } },
              2, { FooterButton::secondary, FooterButton::primary, FooterButton::cancel } },
            { "no cancel", { B { "Keep", std::nullopt }, B { "Revert", std::nullopt } },
              -1, { FooterButton::secondary, FooterButton::primary } },
        };
    }

    // Counts hidden dialog windows too, so true means they have left the desktop, not merely been
    // hidden.
    static bool noDialogOpen()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)) != nullptr)
                return false;
        return true;
    }

    enum class Way { returnAsShown, returnAfterAClickOnTheText, escape };

    // Shows the question (one with a cancel), answers it the way given and
    // returns its answer.
    static int answer (const Case& c, Way way)
    {
        // The callback holds this by reference, so an answer must not arrive after the function
        // has returned.
        std::vector<int> results;
        auto* window = showConfirmDialog (nullptr, CustomConfirmDialog::information, c.name, "Your Set is saved.",
                                          c.buttons, [&] (int index) { results.push_back (index); },
                                          dialogWithoutTransitions);
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void; hence the
        // separate test and -2, which is neither a button index nor Escape's -1.
        EXPECT_NE (window, nullptr) << c.name;
        if (window == nullptr)
            return -2;
        // Answering deletes the window while the message loop runs; this pointer then turns null
        // where the raw one would dangle.
        const juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
        auto* dialog = dynamic_cast<CustomConfirmDialog*> (window->getContentComponent());
        EXPECT_TRUE (runMessageLoopUntil ([&] { return window->isShowing() && window->getPeer() != nullptr; }, 10000))
            << c.name;
        auto* peer = window->getPeer();
        if (dialog == nullptr || peer == nullptr)
            return -2;
        // The keyboard must reach the button without the test asking for it, and before any key is
        // sent. The index is used unchecked, so a case with -1 must not come here.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return dialog->getButtons()[(size_t) c.cancelIndex]->hasKeyboardFocus (false); }, 10000))
            << c.name << ": focus on " << juce::Component::getCurrentlyFocusedComponent();

        switch (way)
        {
            case Way::returnAsShown:
                // Stands for the window system handing over the focus late; the button must still
                // hold it when Return arrives.
                peer->handleFocusGain();
                peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
                break;
            case Way::returnAfterAClickOnTheText:
                dialog->grabKeyboardFocus(); // as a click on the message does
                peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
                break;
            case Way::escape:
                peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
                break;
        }
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! results.empty() && noDialogOpen(); }, 10000)) << c.name;
        if (! noDialogOpen())
        {
            // Unanswered: gone before the next case asks.
            delete safeWindow.getComponent();
            runMessageLoopUntil ([&] { return ! results.empty(); }, 10000);
        }
        // Exactly one answer counts: none, or a second one, gives -2 and fails the comparison in
        // the caller.
        return results.size() == 1 ? results[0] : -2;
    }
};

} // namespace

TEST_F (ConfirmDialogCancelKindTest, TheButtonOfTheCancelKindIsTheDefault)
{
    for (const auto& c : cases())
    {
        CustomConfirmDialog dialog (CustomConfirmDialog::information, c.name, "Message", c.buttons, {});
        const auto& buttons = dialog.getButtons();
        // Stops here on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ (buttons.size(), c.kinds.size()) << c.name;
        for (size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ (buttons[i]->kind, c.kinds[i]) << c.name << ": " << buttons[i]->getButtonText();
        auto* expected = c.cancelIndex >= 0 ? buttons[(size_t) c.cancelIndex].get() : nullptr;
        EXPECT_EQ (dialog.getDefaultButton(), expected) << c.name;
        // An explicit order of 0 means unset, which JUCE places after the positive ones, so 0
        // passes for the other buttons but not for the expected one.
        if (expected != nullptr)
            for (auto& b : buttons)
                if (b.get() != expected)
                    EXPECT_TRUE (b->getExplicitFocusOrder() == 0 || b->getExplicitFocusOrder() > expected->getExplicitFocusOrder())
                        << c.name << ": " << b->getButtonText() << " comes before the cancel";
        if (expected != nullptr)
            EXPECT_GT (expected->getExplicitFocusOrder(), 0) << c.name;
    }
}

TEST_F (ConfirmDialogCancelKindTest, ReturnAndEscapeAnswerTheCancel)
{
    for (const auto& c : cases())
    {
        if (c.cancelIndex < 0)
            continue;
        EXPECT_EQ (answer (c, Way::returnAsShown), c.cancelIndex) << c.name << ", Return as it shows";
        EXPECT_EQ (answer (c, Way::returnAfterAClickOnTheText), c.cancelIndex) << c.name << ", Return after a click on the text";
        // Escape gives -1 even though a cancel button exists, so callers can tell a dismissal from
        // a press of that button.
        EXPECT_EQ (answer (c, Way::escape), -1) << c.name << ", Escape";
    }
}
