// The one-field name prompt: which names the confirm button takes, and its
// answer, given exactly once however the dialog ends.
#include "UiTest.h"
#include "ui/widgets/LibraryFolderNameDialog.h"

#include "support/WaitUntil.h"

using namespace tarvelo;

namespace
{
class NamePromptTest : public test::UiTest
{
protected:
    std::vector<juce::String> answers;

    std::unique_ptr<LibraryFolderNameDialog> dialog (const juce::String& initial,
                                                     LibraryFolderNameDialog::Validator validator = {})
    {
        return std::make_unique<LibraryFolderNameDialog> ("Create", initial, std::move (validator),
                                                          [this] (juce::String answer) { answers.push_back (answer); });
    }

    // Types into the field; the field reports the change on the next message.
    static void type (LibraryFolderNameDialog& prompt, const juce::String& text)
    {
        prompt.getField().setText (text, true);
        ASSERT_TRUE (test::waitUntil ([&]
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            return prompt.getConfirmButton().isEnabled() == prompt.isNameValid();
        }));
    }
};

// The X input focus belongs to the whole display: a window another test
// process shows on a shared display takes it, so the focus test has a
// display of its own.
class NamePromptFocusTest : public NamePromptTest
{
protected:
    bool wantsOwnDisplay() const override { return true; }
};
} // namespace

TEST_F (NamePromptTest, TheConfirmButtonTakesOnlyATrimmedNameTheValidatorAccepts)
{
    const auto notTaken = [] (const juce::String& name) { return name != "Jingles"; };
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = { { "", false }, { "   ", false }, { "Jingles", false }, { "  Jingles  ", false },
                  { "Beds", true }, { "  Beds ", true } };
    auto prompt = dialog ({}, notTaken);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        type (*prompt, c.text);
        EXPECT_EQ (prompt->isNameValid(), c.valid);
        EXPECT_EQ (prompt->getConfirmButton().isEnabled(), c.valid);
    }

    // Return on an invalid name only keeps the dialog open.
    type (*prompt, "  ");
    prompt->commit();
    EXPECT_TRUE (answers.empty());
    type (*prompt, "  Beds ");
    prompt->getConfirmButton().triggerClick();
    ASSERT_TRUE (test::waitUntil ([&] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); return ! answers.empty(); }));
    EXPECT_EQ (answers, std::vector<juce::String> { "Beds" });

    // Defaults of the label and hint.
    EXPECT_EQ (prompt->getFieldLabel().getText(), "Folder name");
    EXPECT_EQ (prompt->getHintLabel().getText(), "Shown in the Library sidebar. Must be unique.");
}

TEST_F (NamePromptTest, EveryEndingAnswersOnceAndOnlyAConfirmAnswersWithTheName)
{
    {
        auto prompt = dialog ("Old");
        prompt->commit();
        prompt->commit();
        prompt->cancel();
    }
    EXPECT_EQ (answers, std::vector<juce::String> { "Old" }) << "confirmed, then destroyed: one answer";

    answers.clear();
    {
        auto prompt = dialog ("Old");
        prompt->cancel();
        prompt->commit();
    }
    EXPECT_EQ (answers, std::vector<juce::String> { "" }) << "Cancel";

    answers.clear();
    dialog ("Old").reset();
    EXPECT_EQ (answers, std::vector<juce::String> { "" }) << "closed without an answer";

    // Shown in its window: Escape in the field cancels, and the window goes.
    answers.clear();
    auto* window = showTextPromptDialog (nullptr, "Rename Hot Cue 3", "Rename", "Intro", {},
                                         [this] (juce::String answer) { answers.push_back (answer); },
                                         "Hot-Cue Pad Label", "Shown on the hot-cue pad. Keep it short.");
    ASSERT_NE (window, nullptr);
    auto* prompt = dynamic_cast<LibraryFolderNameDialog*> (window->getContentComponent());
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getFieldLabel().getText(), "Hot-Cue Pad Label");
    EXPECT_EQ (prompt->getConfirmButton().getButtonText(), "Rename");
    juce::Component::SafePointer<juce::Component> alive (window);
    prompt->getField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (test::waitUntil ([&] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); return alive == nullptr; }));
    EXPECT_EQ (answers, std::vector<juce::String> { "" });
}

// The field has the keyboard once the prompt shows, and keeps it when the
// window system hands the window the focus afterwards (its focus-in arrives
// late, without a window manager always after the field was focused).
TEST_F (NamePromptFocusTest, TheFieldKeepsTheKeyboardWhenTheWindowGetsTheFocusLate)
{
    auto* window = showTextPromptDialog (nullptr, "Save Playlist", "Save", {}, {},
                                         [this] (juce::String answer) { answers.push_back (answer); },
                                         "Playlist name", "Up to 80 characters.");
    ASSERT_NE (window, nullptr);
    auto* prompt = dynamic_cast<LibraryFolderNameDialog*> (window->getContentComponent());
    ASSERT_NE (prompt, nullptr);
    juce::Component::SafePointer<juce::Component> alive (window);
    ASSERT_TRUE (test::waitUntil ([&]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return prompt->getField().hasKeyboardFocus (false);
    }));
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // The window's first focus-in, as the window system sends it.
    peer->handleFocusGain();
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &prompt->getField());
    // Away and back again.
    peer->handleFocusLoss();
    peer->handleFocusGain();
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &prompt->getField());

    prompt->cancel();
    ASSERT_TRUE (test::waitUntil ([&] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); return alive == nullptr; }));
    EXPECT_EQ (answers, std::vector<juce::String> { "" });
}
