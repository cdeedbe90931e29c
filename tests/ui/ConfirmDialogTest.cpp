#include "UiTest.h"

#include "ui/widgets/ConfirmDialog.h"

#include "support/XErrors.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class ConfirmDialogTest : public UiTest
{
protected:
    static std::vector<CustomConfirmDialog::Button> buttonsFrom (std::initializer_list<const char*> texts)
    {
        std::vector<CustomConfirmDialog::Button> buttons;
        for (auto* t : texts)
            buttons.push_back ({ t, std::nullopt });
        return buttons;
    }

    static std::vector<juce::DialogWindow*> openDialogs()
    {
        std::vector<juce::DialogWindow*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                found.push_back (w);
        return found;
    }

    // Escape as the window's peer delivers it: to the focused component, then
    // up through its parents.
    static void pressEscape (juce::DialogWindow& window)
    {
        ASSERT_NE (window.getPeer(), nullptr);
        window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    }
};

} // namespace

TEST_F (ConfirmDialogTest, ButtonKindsFollowTheirTexts)
{
    const struct
    {
        std::vector<CustomConfirmDialog::Button> buttons;
        std::vector<int> kinds;
    } cases[] = {
        { buttonsFrom ({ "Discard", "Save", "Cancel" }), { 2, 0, 1 } },
        { buttonsFrom ({ " Not Now ", "Later" }), { 1, 1 } },
        { buttonsFrom ({ "Yes", "NO" }), { 0, 1 } },
        { buttonsFrom ({ "Delete", "Keep", "dismiss", "Close" }), { 2, 0, 1, 1 } },
        { buttonsFrom ({ "Retry", "Nope" }), { 2, 0 } },
        { { { "Cancel", 0 } }, { 0 } },
        { { { "Replace", 2 }, { "Keep both", std::nullopt } }, { 2, 0 } },
    };
    for (const auto& c : cases)
    {
        CustomConfirmDialog dialog (CustomConfirmDialog::warning, "Question", "Message", c.buttons, {});
        ASSERT_EQ (dialog.getButtons().size(), c.kinds.size());
        for (size_t i = 0; i < c.kinds.size(); ++i)
            EXPECT_EQ (dialog.getButtons()[i]->kind, c.kinds[i]) << dialog.getButtons()[i]->getButtonText();
    }

    // Cancel buttons sit at the right end; the others keep their order.
    CustomConfirmDialog dialog (CustomConfirmDialog::none, "Unsaved changes", "Save the Set before closing?",
                                buttonsFrom ({ "Discard", "Save", "Cancel" }), {});
    const auto& b = dialog.getButtons();
    EXPECT_LT (b[0]->getRight(), b[1]->getX());
    EXPECT_LT (b[1]->getRight(), b[2]->getX());
    EXPECT_EQ (b[2]->getRight(), dialog.getWidth() - 16);
}

TEST_F (ConfirmDialogTest, SizeFollowsTheTextWithinLimits)
{
    const auto sizeOf = [] (int icon, const juce::String& title, const juce::String& message) {
        CustomConfirmDialog dialog (icon, title, message, { { "OK", std::nullopt } }, {});
        return std::pair (dialog.getWidth(), dialog.getHeight());
    };
    EXPECT_EQ (sizeOf (CustomConfirmDialog::none, "Saved", "Done."), std::pair (320, 102));
    EXPECT_EQ (sizeOf (CustomConfirmDialog::information, "Saved", "Done."), std::pair (320, 134));
    EXPECT_EQ (sizeOf (CustomConfirmDialog::none, juce::String::repeatedString ("Very long title ", 20), "x").first, 600);
    EXPECT_EQ (sizeOf (CustomConfirmDialog::none, "t", juce::String::repeatedString ("long line ", 40)).first, 600);

    // A long message wraps and the dialog grows to hold it.
    const auto wrapped = sizeOf (CustomConfirmDialog::warning, "t", juce::String::repeatedString ("word ", 200));
    EXPECT_EQ (wrapped.first, 600);
    EXPECT_GT (wrapped.second, 134);
}

TEST_F (ConfirmDialogTest, ParagraphsAfterTheFirstAreJoinedAndDimmed)
{
    CustomConfirmDialog dialog (CustomConfirmDialog::none, "Delete", "First paragraph.\n\nSecond.\n\nThird.", {}, {});
    const auto layout = dialog.layoutMessageText (400.0f);
    ASSERT_EQ (layout.getNumLines(), 3);  // "First paragraph.", the blank line, "Second. Third."
    const auto& first = layout.getLine (0);
    const auto& last = layout.getLine (2);
    ASSERT_GT (first.runs.size(), 0);
    ASSERT_GT (last.runs.size(), 0);
    EXPECT_EQ (first.runs[0]->colour, currentTheme().textPrimary);
    for (auto* run : last.runs)
        EXPECT_EQ (run->colour, currentTheme().textPrimary.withAlpha (0.5f));

    CustomConfirmDialog plain (CustomConfirmDialog::none, "t", "Only one\nparagraph", {}, {});
    const auto plainLayout = plain.layoutMessageText (400.0f);
    ASSERT_EQ (plainLayout.getNumLines(), 2);
    EXPECT_EQ (plainLayout.getLine (1).runs[0]->colour, currentTheme().textPrimary);
}

// Paragraphs of prose after the first run together; a paragraph set out in
// lines (a name on its own indented line, a list) keeps its blank lines, so
// the "Create Temporary Copy" question shows its four paragraphs apart.
TEST_F (ConfirmDialogTest, ParagraphsSetOutInLinesKeepTheirBlankLines)
{
    const struct
    {
        const char* message;
        const char* lead;
        const char* rest;
    } cases[] = {
        { "One line", "One line", "" },
        { "First paragraph.\n\nSecond.\n\nThird.", "First paragraph.\n\n", "Second. Third." },
        { "Create a temporary editable copy of this Set?\n\nThe original Set will remain open in:\n  Studio B\n\n"
          "This instance will edit a separate copy:\n  Held Show copy.tarvelo\n\n"
          "Saved in the same folder as the original. Edits to the copy will NOT affect the original Set.",
          "Create a temporary editable copy of this Set?\n\n",
          "The original Set will remain open in:\n  Studio B\n\nThis instance will edit a separate copy:\n"
          "  Held Show copy.tarvelo\n\nSaved in the same folder as the original. Edits to the copy will NOT affect "
          "the original Set." },
        { "This file appears to be the same Set as:\n\n  Morning Show\n\nOpen the existing registered Set, or "
          "register this file as a new copy?",
          "This file appears to be the same Set as:\n\n",
          "  Morning Show\n\nOpen the existing registered Set, or register this file as a new copy?" },
        { "Head.\n\nProse one.\n\nProse two.\n\n3 missing source files:\n  - a\n  - b\n\nAfter.",
          "Head.\n\n", "Prose one. Prose two.\n\n3 missing source files:\n  - a\n  - b\n\nAfter." },
    };
    for (const auto& c : cases)
    {
        const auto parts = CustomConfirmDialog::splitMessage (c.message);
        EXPECT_EQ (parts.lead, juce::String (c.lead)) << c.message;
        EXPECT_EQ (parts.rest, juce::String (c.rest)) << c.message;
    }

    // On screen: the question, a blank line, then two lines, a blank line,
    // two lines, a blank line and the closing sentence.
    CustomConfirmDialog dialog (CustomConfirmDialog::information, "Create Temporary Copy", cases[2].message,
                                { { "Create Copy", std::nullopt }, { "Cancel", std::nullopt } }, {});
    const auto layout = dialog.layoutMessageText (2000.0f);
    ASSERT_EQ (layout.getNumLines(), 9);
    const auto lineText = [&] (int index)
    {
        const auto& line = layout.getLine (index);
        return juce::String (cases[2].message).substring (line.stringRange.getStart(), line.stringRange.getEnd()).trim();
    };
    EXPECT_EQ (lineText (3), "Studio B");
    EXPECT_EQ (lineText (4), "");
    EXPECT_EQ (lineText (6), "Held Show copy.tarvelo");
    EXPECT_EQ (lineText (7), "");
}

TEST_F (ConfirmDialogTest, APressedButtonClosesTheWindowThenReportsItsIndex)
{
    std::vector<int> results;
    bool windowShownAtCallback = true;
    auto* window = showConfirmDialog (nullptr, CustomConfirmDialog::warning, "Unsaved changes",
                                      "Save the Set before closing?", buttonsFrom ({ "Discard", "Save", "Cancel" }),
                                      [&] (int index) {
                                          results.push_back (index);
                                          windowShownAtCallback = ! openDialogs().empty() && openDialogs()[0]->isVisible();
                                      });
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (results.empty());  // asynchronous: nothing happens until a press
    auto* dialog = dynamic_cast<CustomConfirmDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);

    dialog->getButtons()[1]->triggerClick();
    dialog->getButtons()[0]->triggerClick();  // a second press in the same moment is not reported
    ASSERT_TRUE (runMessageLoopUntil ([&] { return openDialogs().empty(); }));
    runMessageLoopFor (100);
    EXPECT_EQ (results, std::vector<int> { 1 });
    EXPECT_FALSE (windowShownAtCallback);
}

// Esc and the window's close button used to give no answer at all, so a
// caller waiting for one never resumed: now they answer -1, once.
TEST_F (ConfirmDialogTest, DismissingTheWindowReportsMinusOneOnce)
{
    const std::pair<const char*, std::function<void (juce::DialogWindow&)>> ways[] = {
        { "escape key", [] (juce::DialogWindow& w) { pressEscape (w); } },
        { "close button", [] (juce::DialogWindow& w) { w.userTriedToCloseWindow(); } },
        { "window deleted", [] (juce::DialogWindow& w) { delete &w; } },
    };
    for (auto& [name, dismiss] : ways)
    {
        std::vector<int> results;
        auto* window = showConfirmDialog (nullptr, CustomConfirmDialog::information, "Keep changes?", "Keep them?",
                                          buttonsFrom ({ "Keep", "Revert" }),
                                          [&] (int index) { results.push_back (index); }, dialogWithoutTransitions);
        ASSERT_NE (window, nullptr) << name;
        dismiss (*window);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! results.empty(); })) << name;
        runMessageLoopFor (100);
        EXPECT_EQ (results, std::vector<int> { -1 }) << name;
        EXPECT_TRUE (openDialogs().empty()) << name;
    }

    // Without buttons only a dismissal can end it, and it still answers.
    std::vector<int> results;
    auto* window = showConfirmDialog (nullptr, CustomConfirmDialog::none, "Busy", "Please wait", {},
                                      [&] (int index) { results.push_back (index); });
    ASSERT_NE (window, nullptr);
    pressEscape (*window);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return results == std::vector<int> { -1 }; }));
}

// A click on the dialog's text gives keyboard focus to its default button
// and Return presses the focused one: that must be the cancel button, never
// the Delete or Replace before it.
TEST_F (ConfirmDialogTest, ReturnAfterAClickOnTheTextPressesCancel)
{
    const struct
    {
        std::vector<CustomConfirmDialog::Button> buttons;
        int expected;
    } cases[] = {
        { buttonsFrom ({ "Delete", "Cancel" }), 1 },
        { buttonsFrom ({ "Discard", "Save", "Cancel" }), 2 },
        { buttonsFrom ({ "Replace", "Not now", "Close" }), 2 },
    };
    for (const auto& c : cases)
    {
        std::vector<int> results;
        auto* window = showConfirmDialog (nullptr, CustomConfirmDialog::warning, "Delete Backup", "This cannot be undone.",
                                          c.buttons, [&] (int index) { results.push_back (index); },
                                          dialogWithoutTransitions);
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return window->isShowing() && window->getPeer() != nullptr; }));
        auto* dialog = window->getContentComponent();
        dialog->grabKeyboardFocus(); // as a click on the message does
        const auto text = c.buttons[(size_t) c.expected].text.toStdString();
        ASSERT_TRUE (dialog->isParentOf (juce::Component::getCurrentlyFocusedComponent())) << text;
        window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! results.empty() && openDialogs().empty(); })) << text;
        EXPECT_EQ (results, std::vector<int> { c.expected }) << text;
    }
}

// Once the dialog shows, its default button has the keyboard with no click
// first, and keeps it when the window system hands the window the focus
// afterwards: Return presses the last cancel button, else the only button.
// With several buttons and none that cancels, no button takes the keyboard
// and Escape still closes the window.
TEST_F (ConfirmDialogTest, ReturnWithoutAClickPressesTheDefaultButton)
{
    const struct
    {
        std::vector<CustomConfirmDialog::Button> buttons;
        int expected;  // -1: no default button
    } cases[] = {
        { buttonsFrom ({ "Delete", "Cancel" }), 1 },
        { buttonsFrom ({ "Discard", "Save", "Cancel" }), 2 },
        { buttonsFrom ({ "Replace", "Not now", "Close" }), 2 },
        { buttonsFrom ({ "OK" }), 0 },
        { buttonsFrom ({ "Keep", "Revert" }), -1 },
    };
    for (const auto& c : cases)
    {
        juce::StringArray texts;
        for (auto& b : c.buttons)
            texts.add (b.text);
        const auto name = texts.joinIntoString (", ").toStdString();

        std::vector<int> results;
        auto* window = showConfirmDialog (nullptr, CustomConfirmDialog::warning, "Replace Set File?", "It exists.",
                                          c.buttons, [&] (int index) { results.push_back (index); },
                                          dialogWithoutTransitions);
        ASSERT_NE (window, nullptr) << name;
        auto* dialog = dynamic_cast<CustomConfirmDialog*> (window->getContentComponent());
        ASSERT_NE (dialog, nullptr) << name;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return window->isShowing() && window->getPeer() != nullptr; }, 10000))
            << name;
        auto* peer = window->getPeer();

        if (c.expected < 0)
        {
            EXPECT_EQ (dialog->getDefaultButton(), nullptr) << name;
            peer->handleFocusGain();
            for (auto& b : dialog->getButtons())
                EXPECT_FALSE (b->hasKeyboardFocus (false)) << name << ": " << b->getButtonText();
            pressEscape (*window);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return ! results.empty() && openDialogs().empty(); }, 10000))
                << name;
            EXPECT_EQ (results, std::vector<int> { -1 }) << name;
            continue;
        }

        auto* expected = dialog->getButtons()[(size_t) c.expected].get();
        EXPECT_EQ (dialog->getDefaultButton(), expected) << name;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return expected->hasKeyboardFocus (false); }, 10000))
            << name << ": focus on " << juce::Component::getCurrentlyFocusedComponent();
        // The window's focus-in, as the window system sends it late, and
        // away and back again.
        peer->handleFocusGain();
        EXPECT_TRUE (expected->hasKeyboardFocus (false)) << name;
        peer->handleFocusLoss();
        peer->handleFocusGain();
        EXPECT_TRUE (expected->hasKeyboardFocus (false)) << name;

        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! results.empty() && openDialogs().empty(); }, 10000)) << name;
        EXPECT_EQ (results, std::vector<int> { c.expected }) << name;
    }
}

TEST_F (ConfirmDialogTest, DialogPaintsInEveryTheme)
{
    for (auto* theme : builtInThemes())
    {
        useTheme (*theme);
        const auto& t = currentTheme();
        CustomConfirmDialog dialog (CustomConfirmDialog::warning, "Unsaved changes",
                                    "The Set \"Morning Show\" has unsaved changes.\n\nIf you discard them, the edits "
                                    "made since the last save are lost.",
                                    buttonsFrom ({ "Discard", "Save", "Cancel" }), {});
        const auto image = paintComponent (dialog);
        savePicture (image, "ui", "confirm-dialog-" + shortName (*theme));

        const auto name = theme->id.toStdString();
        const auto& buttons = dialog.getButtons();
        EXPECT_TRUE (coloursClose (image.getPixelAt (4, 4), t.dialogBackground)) << name;
        const auto iconEdge = dialog.getIconArea().getCentre().translated (-20, 0);
        EXPECT_TRUE (coloursClose (image.getPixelAt (iconEdge.x, iconEdge.y),
                                   composited (t.dialogBackground, t.accent.withAlpha (0.9f)), 3)) << name;
        const auto primary = buttons[1]->getBounds().getTopLeft().translated (3, 3);
        const auto cancel = buttons[2]->getBounds().getTopLeft().translated (3, 3);
        EXPECT_TRUE (coloursClose (image.getPixelAt (primary.x, primary.y), t.accent)) << name;
        EXPECT_TRUE (coloursClose (image.getPixelAt (cancel.x, cancel.y), juce::Colour (0xfff1f1f3))) << name;
        EXPECT_GT (countPixelsNear (image, t.textPrimary, 40, dialog.getMessageArea()), 20) << name;
    }
}

namespace
{

// The program's main window as a notice sees it: a window whose content has
// the keyboard and writes down every key it is given.
class KeyRecordingContent final : public juce::Component
{
public:
    KeyRecordingContent()
    {
        setWantsKeyboardFocus (true);
        setSize (400, 300);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        pressed.push_back (key);
        return true;
    }

    bool keyStateChanged (bool isKeyDown) override
    {
        ++(isKeyDown ? keysDown : keysUp);
        return false;
    }

    std::vector<juce::KeyPress> pressed;
    int keysDown = 0, keysUp = 0;
};

class NoticeTest : public ConfirmDialogTest
{
protected:
    void SetUp() override
    {
        ConfirmDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        // A window of the test's own asks for window-manager atoms a bare
        // display lacks.
        tolerateXErrors();
        mainWindow = std::make_unique<juce::DocumentWindow> ("Main", juce::Colours::black, 0);
        mainWindow->setContentNonOwned (&content, true);
        mainWindow->setTopLeftPosition (40, 40);
        mainWindow->setVisible (true);
        ASSERT_TRUE (runMessageLoopUntil ([&]
        {
            content.grabKeyboardFocus();
            return content.hasKeyboardFocus (false);
        }, 10000));
    }

    void TearDown() override
    {
        for (auto* window : openDialogs())
            delete window;
        if (mainWindow != nullptr)
            mainWindow->clearContentComponent();
        mainWindow.reset();
        ConfirmDialogTest::TearDown();
    }

    // "Export Complete", as the end of a Set package export shows it; the
    // notice's OK button has the keyboard.
    juce::DialogWindow* showExportComplete()
    {
        auto* notice = showNotice (nullptr, CustomConfirmDialog::information, "Export Complete",
                                   "Set Package written to:\n/tmp/exports/Show.tarvelopkg", "OK",
                                   dialogWithoutTransitions);
        EXPECT_NE (notice, nullptr);
        if (notice == nullptr)
            return nullptr;
        auto* dialog = dynamic_cast<CustomConfirmDialog*> (notice->getContentComponent());
        EXPECT_NE (dialog, nullptr);
        EXPECT_TRUE (dialog != nullptr && runMessageLoopUntil ([&]
        {
            return notice->getPeer() != nullptr && dialog->getButtons()[0]->hasKeyboardFocus (false);
        }, 10000)) << "focus on " << juce::Component::getCurrentlyFocusedComponent();
        return notice;
    }

    // A key as the notice's peer delivers it: down, typed, up.
    static void typeInto (juce::DialogWindow& notice, const juce::KeyPress& key)
    {
        auto* peer = notice.getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleKeyUpOrDown (true);
        peer->handleKeyPress (key);
        peer->handleKeyUpOrDown (false);
    }

    static bool isOpen (juce::DialogWindow* notice)
    {
        const auto open = openDialogs();
        return std::find (open.begin(), open.end(), notice) != open.end() && notice->isVisible();
    }

    KeyRecordingContent content;
    std::unique_ptr<juce::DocumentWindow> mainWindow;
};

} // namespace

// A notice asks nothing, so it holds nothing up: the main window is not
// blocked (its clicks reach it), the notice stays on top of it, and the keys
// typed while the notice has the keyboard, other than its own Return, Esc
// and Tab, reach the main window's key handler as if it had kept them. The
// notice itself is what it was: its title, text, icon and one OK button,
// which Return presses.
TEST_F (NoticeTest, ANoticeBlocksNothingAndPassesOnTheKeysItDoesNotUse)
{
    auto* notice = showExportComplete();
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_FALSE (content.isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_FALSE (mainWindow->isCurrentlyBlockedByAnotherModalComponent());
    EXPECT_TRUE (notice->isAlwaysOnTop());
    EXPECT_EQ (notice->getName(), "Export Complete");
    auto* dialog = dynamic_cast<CustomConfirmDialog*> (notice->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getMessage(), "Set Package written to:\n/tmp/exports/Show.tarvelopkg");
    ASSERT_EQ (dialog->getButtons().size(), 1u);
    EXPECT_EQ (dialog->getButtons()[0]->getButtonText(), "OK");
    EXPECT_EQ (dialog->getDefaultButton(), dialog->getButtons()[0].get());

    // A pad hotkey, a number key, Space (stop all) and Ctrl+S.
    const juce::KeyPress passedOn[] = { juce::KeyPress ('q', {}, 'q'), juce::KeyPress ('1', {}, '1'),
                                        juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '),
                                        juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0) };
    for (const auto& key : passedOn)
    {
        const auto before = content.pressed.size();
        const int downs = content.keysDown, ups = content.keysUp;
        typeInto (*notice, key);
        ASSERT_EQ (content.pressed.size(), before + 1) << key.getTextDescription();
        EXPECT_EQ (content.pressed.back(), key) << key.getTextDescription();
        EXPECT_EQ (content.keysDown, downs + 1) << key.getTextDescription();
        EXPECT_EQ (content.keysUp, ups + 1) << key.getTextDescription();
        EXPECT_TRUE (isOpen (notice)) << key.getTextDescription();
    }

    // Tab stays in the notice; Return presses OK and closes it, and the
    // main window never hears either.
    const auto heard = content.pressed.size();
    typeInto (*notice, juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_TRUE (isOpen (notice));
    typeInto (*notice, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return openDialogs().empty(); }, 10000));
    EXPECT_EQ (content.pressed.size(), heard);
}

// Every way out of a notice closes it and deletes its window; none of them
// reaches the main window, which the notice never blocked.
TEST_F (NoticeTest, ReturnEscapeTheCloseButtonAndOKEachCloseTheNotice)
{
    const std::pair<const char*, std::function<void (juce::DialogWindow&)>> ways[] = {
        { "return", [] (juce::DialogWindow& w) { typeInto (w, juce::KeyPress (juce::KeyPress::returnKey)); } },
        { "escape key", [] (juce::DialogWindow& w) { typeInto (w, juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "close button", [] (juce::DialogWindow& w) { w.userTriedToCloseWindow(); } },
        { "OK clicked", [] (juce::DialogWindow& w)
          { dynamic_cast<CustomConfirmDialog*> (w.getContentComponent())->getButtons()[0]->triggerClick(); } },
    };
    for (auto& [name, close] : ways)
    {
        auto* notice = showExportComplete();
        ASSERT_NE (notice, nullptr) << name;
        EXPECT_FALSE (content.isCurrentlyBlockedByAnotherModalComponent()) << name;
        close (*notice);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return openDialogs().empty(); }, 10000)) << name;
        EXPECT_TRUE (content.pressed.empty()) << name;
    }
}

// A second notice that comes while the first has the keyboard sends its
// keys where the first one does, and so does the first once the second has
// closed: to the main window, not to the other notice.
TEST_F (NoticeTest, ASecondNoticeSendsItsKeysWhereTheFirstDoes)
{
    auto* first = showExportComplete();
    ASSERT_NE (first, nullptr);
    auto* second = showNotice (nullptr, CustomConfirmDialog::information, "Bank Export Complete", "Bank Package written.",
                               "OK", dialogWithoutTransitions);
    ASSERT_NE (second, nullptr);
    auto* secondDialog = dynamic_cast<CustomConfirmDialog*> (second->getContentComponent());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return secondDialog->getButtons()[0]->hasKeyboardFocus (false); }, 10000));
    typeInto (*second, juce::KeyPress ('w', {}, 'w'));
    ASSERT_EQ (content.pressed.size(), 1u);
    EXPECT_EQ (content.pressed[0].getKeyCode(), 'w');
    typeInto (*second, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! isOpen (second); }, 10000));
    EXPECT_TRUE (isOpen (first));
    typeInto (*first, juce::KeyPress ('e', {}, 'e'));
    ASSERT_EQ (content.pressed.size(), 2u);
    EXPECT_EQ (content.pressed[1].getKeyCode(), 'e');
}
