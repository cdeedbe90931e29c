// The Triggers page of the cue pad editor: key learn and its special keys,
// the keycap texts (number-pad keys, MIDI notes), the application's
// reserved keys, MIDI learn through the controller's callbacks, and the
// exclusive group and channel boxes.
#include "KeyPresses.h"
#include "UiTest.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/TriggersCuePage.h"
#include "ui/keyboard/KeyMatching.h"
#include "ui/keyboard/ReservedKeys.h"

using namespace tarvelo;
using namespace tarvelo::test::keys;

namespace
{
// Shared state for the page tests. The page edits `cart` in place and reports through a callback
// that captures the fixture, so a page must not outlive it. Each test holds its page in a local
// pointer, which goes first.
class TriggersCuePageTest : public test::UiTest
{
protected:
    Cart cart;
    NoteBindAccess access;
    int changes = 0;
    // Counts calls to the cancel callback. Only withMidiLearn() connects it, so it stays 0 in
    // tests that do not call that.
    int cancels = 0;
    // Empty until a page starts a MIDI learn. A test plays the arriving note by calling it with
    // note and channel.
    std::function<void (int, int)> learnt;

    std::unique_ptr<TriggersCuePage> makePage()
    {
        auto page = std::make_unique<TriggersCuePage> (cart, [this] { ++changes; }, access);
        // A real size is needed because tests check laid-out geometry: the height of the conflict
        // line and the arrow's cell in the hint.
        page->setSize (540, 444);
        return page;
    }

    // MIDI learn as the router would run it: the result function is kept
    // until a note arrives.
    void withMidiLearn()
    {
        access.beginNoteLearn = [this] (std::function<void (int, int)> done) { learnt = std::move (done); };
        // Only counts, and leaves `learnt` in place. That lets a test deliver a result after the
        // cancel, as a late note would.
        access.cancelNoteLearn = [this] { ++cancels; };
    }
};

juce::String keycapText (TriggerTile& tile)
{
    // Joins both texts so that one comparison covers the whole keycap. An empty sub text still
    // leaves the bar, so a plain key reads "B|".
    return tile.getKeycap().getMainText() + "|" + tile.getKeycap().getSubText();
}

// These are the keycap's main texts for nothing set, listening and reserved key. They go through
// fromUTF8 because juce::String's plain char constructor expects ASCII.
const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x94");
const juce::String dots = juce::String::fromUTF8 ("\xe2\x80\xa6");
const juce::String warning = juce::String::fromUTF8 ("\xe2\x9a\xa0");
} // namespace

TEST (TriggerLabelsTest, NumberPadKeysSplitIntoKeyAndNumPad)
{
    // The prefix matches in any case and spaces around the key are dropped, so "NumPad  7 " gives
    // "7". With no key after it, "numpad" is left whole.
    const struct { const char* name; const char* main; const char* sub; } keys[] {
        { "numpad 5", "5", "NUM PAD" },
        { "NumPad  7 ", "7", "NUM PAD" },
        { "numpad +", "+", "NUM PAD" },
        { "ctrl + numpad 7", "ctrl + numpad 7", "" }, // a chord stays whole
        { "numpad", "numpad", "" },
        { "F5", "F5", "" },
        { "", "", "" },
    };
    // The parentheses around the braced value are needed: without them the macro would take its
    // comma as an argument separator.
    for (const auto& k : keys)
        EXPECT_EQ (splitNumpadKeyLabel (k.name), (KeyLabelParts { k.main, k.sub })) << k.name;

}

TEST (TriggerLabelsTest, ApplicationKeysAndSetTriggerKeysAreReserved)
{
    const juce::StringArray triggers { "", "F9", "b" };
    // Modifiers have to match as a set: ctrl + S and ctrl + shift + S are reserved, but adding alt
    // frees the key. F12 is taken with ctrl alone or with ctrl, alt and shift together, and with
    // nothing in between. Among the Set triggers, shift is ignored for the letter B but not for
    // F9.
    const struct { const char* key; bool reserved; } table[] {
        { "spacebar", true }, { "shift + spacebar", true }, { "escape", true }, { "ctrl + escape", true },
        { "ctrl + S", true }, { "ctrl + s", true }, { "ctrl + shift + S", true }, { "ctrl + alt + S", false },
        { "ctrl + N", true }, { "ctrl + O", true }, { "ctrl + shift + o", true }, { "alt + S", false }, { "S", false },
        { "ctrl + F12", true }, { "ctrl + alt + shift + F12", true }, { "F12", false }, { "ctrl + shift + F12", false },
        { "ctrl + alt + F12", false }, { "alt + F12", false },
        { "ctrl + alt + shift + I", true }, { "ctrl + alt + shift + d", true }, { "ctrl + alt + I", false },
        { "ctrl + A", false }, { "F5", false }, { "numpad 5", false },
        // The Set triggers' own keys, compared as the main window fires them.
        { "F9", true }, { "shift + F9", false }, { "B", true }, { "shift + B", true }, { "ctrl + B", false },
        { "", false },
    };
    for (const auto& row : table)
        EXPECT_EQ (isReservedCuePadKey (row.key, triggers), row.reserved) << row.key;
    EXPECT_FALSE (isReservedCuePadKey ("F9", {})) << "without Set triggers F9 is free";
}

TEST_F (TriggersCuePageTest, KeyLearnStoresTheNextKeyAndHandlesItsSpecialKeys)
{
    // The trigger list is empty here, so only the application's own keys are refused in the rows
    // below.
    access.isReservedKey = [] (const juce::String& key) { return isReservedCuePadKey (key, {}); };
    struct Row
    {
        const char* name;
        const char* hotkeyBefore;
        // Sent in order during one learn. The page has to consume each of them, including those it
        // refuses or ignores.
        std::vector<juce::KeyPress> pressed;
        const char* hotkeyAfter;
        bool stillLearning;
        // Kept as raw UTF-8 bytes and converted only at the comparison, so the symbols in the
        // table are spelled out as escapes.
        const char* keycap; // main|sub
        // Expected calls of the change callback. A refused key, a swallowed key and Escape leave
        // the cart alone and so must not report a change.
        int changes;
    };
    // A refused key does not end the learn. In the row with three keys, ctrl + S and space are
    // turned down, then 7 is stored, which makes one change in total. Tab has to be consumed
    // because JUCE would otherwise use it to move the focus, and losing the focus ends a learn.
    const std::vector<Row> table {
        { "a plain key", "", { key ('b') }, "B", false, "B|", 1 },
        { "a chord", "F2", { key (KP::F5Key, ctrl | shift) }, "ctrl + shift + F5", false, "ctrl + shift + F5|", 1 },
        { "a number-pad key", "", { key (KP::numberPad5) }, "numpad 5", false, "5|NUM PAD", 1 },
        { "reserved, then the next key", "F2", { key ('s', ctrl) }, "F2", true, "\xe2\x9a\xa0|reserved key", 0 },
        { "reserved, then the next key", "F2", { key ('s', ctrl), key (KP::spaceKey), key ('7') }, "7", false, "7|", 1 },
        { "Backspace clears", "F2", { key (KP::backspaceKey) }, "", false, "\xe2\x80\x94|not set", 1 },
        { "Delete clears", "F2", { key (KP::deleteKey) }, "", false, "\xe2\x80\x94|not set", 1 },
        { "Tab and Return are swallowed", "F2", { key (KP::tabKey), key (KP::returnKey), key (KP::tabKey, shift) }, "F2",
          true, "\xe2\x80\xa6|press a key", 0 },
        { "Escape stops", "F2", { key (KP::escapeKey) }, "F2", false, "F2|", 0 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        // Cart and counter are shared by all rows, so both are reset before the new page reads
        // them.
        cart.hotkey = row.hotkeyBefore;
        changes = 0;
        auto page = makePage();
        EXPECT_FALSE (page->keyPressed (key ('x'))) << "not learning: the key goes on";
        page->getHotkeyTile().getLearnButton().triggerClick();
        // triggerClick() only posts a message. The click takes effect once the message loop has
        // run, so the checks have to wait for it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        ASSERT_TRUE (page->isKeyLearning());
        EXPECT_EQ (keycapText (page->getHotkeyTile()), dots + "|press a key");
        for (const auto& k : row.pressed)
            EXPECT_TRUE (page->keyPressed (k)) << k.getTextDescription();
        EXPECT_EQ (cart.hotkey, row.hotkeyAfter);
        EXPECT_EQ (page->isKeyLearning(), row.stillLearning);
        EXPECT_EQ (keycapText (page->getHotkeyTile()), juce::String::fromUTF8 (row.keycap));
        EXPECT_EQ (page->getHotkeyTile().getLearnButton().getButtonText(), row.stillLearning ? "Listening..." : "Learn");
        EXPECT_EQ (changes, row.changes);
    }
}

TEST_F (TriggersCuePageTest, FocusLossAndClearEndKeyLearn)
{
    cart.hotkey = "numpad 5";
    auto page = makePage();
    EXPECT_EQ (keycapText (page->getHotkeyTile()), "5|NUM PAD");
    page->toggleKeyLearn();
    ASSERT_TRUE (page->isKeyLearning());
    // Called directly, so the test does not depend on a window that really holds the keyboard
    // focus.
    page->focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (page->isKeyLearning());
    EXPECT_EQ (keycapText (page->getHotkeyTile()), "5|NUM PAD");
    EXPECT_EQ (cart.hotkey, "numpad 5");
    EXPECT_FALSE (page->keyPressed (key ('q'))) << "a key after focus loss is not learnt";

    page->toggleKeyLearn();
    // Clear ends a running key learn as well as emptying the key. The MIDI tile's Clear behaves
    // differently and lets its learn go on.
    page->getHotkeyTile().getClearButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FALSE (page->isKeyLearning());
    EXPECT_EQ (cart.hotkey, "");
    EXPECT_EQ (keycapText (page->getHotkeyTile()), dash + "|not set");
    // The one change comes from Clear. Starting a learn or losing the focus reports nothing.
    EXPECT_EQ (changes, 1);
}

TEST_F (TriggersCuePageTest, TheKeyConflictLineShowsTheControllersText)
{
    cart.id = 7;
    cart.hotkey = "F3";
    // Declared before the page because the callback writes to it by reference, and locals are
    // destroyed in reverse order.
    std::vector<std::pair<juce::String, int>> asked;
    access.describeKeyConflict = [&] (const juce::String& key, int excluded)
    {
        asked.emplace_back (key, excluded);
        return key == "F3" ? juce::String ("Used by Intro (Bank 1)") : juce::String();
    };
    auto page = makePage();
    EXPECT_EQ (page->getKeyConflictLabel().getText(), "Used by Intro (Bank 1)");
    EXPECT_GT (page->getKeyConflictLabel().getHeight(), 0);
    ASSERT_FALSE (asked.empty());
    // The pad's own id goes along as the one to exclude, so that a pad need not be reported as a
    // conflict with itself. Only the last question is checked, as the page may ask more than once.
    EXPECT_EQ (asked.back(), std::make_pair (juce::String ("F3"), 7));
    page->toggleKeyLearn();
    EXPECT_EQ (page->getKeyConflictLabel().getText(), "") << "no conflict shown while learning";
    EXPECT_TRUE (page->keyPressed (key (KP::F4Key)));
    EXPECT_EQ (page->getKeyConflictLabel().getText(), "");
    // With no conflict the line takes up no height, whereas it had some while F3 was in conflict.
    EXPECT_EQ (page->getKeyConflictLabel().getHeight(), 0);
}

TEST_F (TriggersCuePageTest, MidiLearnTakesTheNoteAndChannelAndEndsWithThePage)
{
    withMidiLearn();
    std::vector<std::pair<int, int>> conflictAsked;
    access.describeNoteConflict = [&] (int note, int channel, int)
    {
        conflictAsked.emplace_back (note, channel);
        // Only note 61 on channel 10 is taken, so changing the channel alone is enough to make the
        // conflict go away further down.
        return note == 61 && channel == 10 ? juce::String ("Pad B") : juce::String();
    };
    auto page = makePage();
    EXPECT_EQ (keycapText (page->getMidiTile()), dash + "|not set");

    // Key learn stops when MIDI learn starts, and the other way round.
    page->toggleKeyLearn();
    page->toggleLearn();
    EXPECT_FALSE (page->isKeyLearning());
    EXPECT_TRUE (page->isMidiLearning());
    EXPECT_EQ (keycapText (page->getMidiTile()), dots + "|press a pad");
    EXPECT_EQ (page->getMidiTile().getLearnButton().getButtonText(), "Listening...");
    page->toggleKeyLearn();
    EXPECT_FALSE (page->isMidiLearning());
    // Moving to key learn has to tell the router to stop listening, not just reset the tile.
    EXPECT_EQ (cancels, 1);
    // Switches key learn off again, so the MIDI learn below starts from an idle page.
    page->toggleKeyLearn();

    page->toggleLearn();
    ASSERT_TRUE (learnt != nullptr);
    learnt (61, 10);
    EXPECT_FALSE (page->isMidiLearning());
    EXPECT_EQ (cart.midiNote, 61);
    EXPECT_EQ (cart.midiChannel, 10);
    // Note names count note 60 as C3: 61 is one semitone above it, hence C#3.
    EXPECT_EQ (keycapText (page->getMidiTile()), "C#3|ch 10");
    EXPECT_EQ (page->getChannelBox().getText(), "10");
    // The page wraps the controller's pad name in its own sentence here, while the key conflict
    // line shows the controller's text unchanged.
    EXPECT_EQ (page->getMidiConflictLabel().getText(), "Also used by Pad B (same note + channel).");
    EXPECT_EQ (page->getMidiConflictLabel().findColour (juce::Label::textColourId), currentTheme().accent);
    // Note and channel arrive together and count as a single change.
    EXPECT_EQ (changes, 1);

    // Another channel: no conflict; "Any" shows "any ch".
    page->getChannelBox().setSelectedId (3, juce::sendNotificationSync);
    // Box ids run one ahead of the channel, since JUCE keeps id 0 for "nothing selected". Id 1 is
    // "Any" and id 3 is channel 2.
    EXPECT_EQ (cart.midiChannel, 2);
    EXPECT_EQ (page->getMidiConflictLabel().getText(), "");
    page->getChannelBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (keycapText (page->getMidiTile()), "C#3|any ch");

    // Clear does not stop a running learn; a learn still running when the
    // page goes is cancelled, and its late result goes nowhere.
    page->toggleLearn();
    page->getMidiTile().getClearButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (cart.midiNote, -1);
    EXPECT_TRUE (page->isMidiLearning());
    // Earlier steps have already raised the counter, so the check below looks at the difference.
    const int cancelsBefore = cancels;
    page.reset();
    EXPECT_EQ (cancels, cancelsBefore + 1);
    // The fixture still holds the function although its page is destroyed. The callback must
    // therefore notice that the page is gone before it touches it or the cart.
    learnt (40, 1);
    EXPECT_EQ (cart.midiNote, -1);
}

TEST_F (TriggersCuePageTest, WithoutTheRoutersLearnTheMidiLearnButtonIsOff)
{
    auto page = makePage();
    EXPECT_FALSE (page->getMidiTile().getLearnButton().isEnabled()) << "nothing could answer a learn";
    // Calls the method directly, past the disabled button, so the page itself has to refuse a
    // learn it cannot start.
    page->toggleLearn();
    EXPECT_FALSE (page->isMidiLearning());
    EXPECT_EQ (page->getMidiTile().getLearnButton().getButtonText(), "Learn");

    withMidiLearn();
    auto learning = makePage();
    EXPECT_TRUE (learning->getMidiTile().getLearnButton().isEnabled());
}

TEST_F (TriggersCuePageTest, GroupBoxStoresTheGroupNumber)
{
    cart.exclGroup = 2;
    auto page = makePage();
    EXPECT_EQ (page->getGroupBox().getText(), "Group 2");
    // The item's position equals the group number: item 3 stores 3 and item 0 stores 0.
    page->getGroupBox().setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (cart.exclGroup, 3);
    page->getGroupBox().setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (cart.exclGroup, 0);
    // Two selections, two changes. Showing the stored group 2 when the page was built must not
    // count as one.
    EXPECT_EQ (changes, 2);
}

TEST_F (TriggersCuePageTest, TheEditorShowsThePageWithItsControllersKeyCheck)
{
    CartEditorContext context;
    context.cart.hotkey = "F2";
    CartEditorComponent editor (context);
    // The controller fills the record after building the editor.
    editor.noteBind.isReservedKey = [] (const juce::String& key) { return key == "F8"; };
    const int index = editor.getTabNames().indexOf ("Triggers");
    // Tab names and pages share their index, and Triggers is expected to be the last tab.
    ASSERT_EQ (index, editor.getPageCount() - 1);
    auto* page = dynamic_cast<TriggersCuePage*> (editor.getPage (index));
    ASSERT_NE (page, nullptr);
    page->toggleKeyLearn();
    EXPECT_TRUE (page->keyPressed (key (KP::F8Key)));
    // F8 is refused although the check was set after the page was built, so the page has to look
    // the callback up when a key arrives and not keep an earlier copy.
    EXPECT_EQ (page->getHotkeyTile().getKeycap().getMainText(), warning);
    EXPECT_TRUE (page->keyPressed (key (KP::F9Key)));
    EXPECT_EQ (editor.getWorkingCart().hotkey, "F9");
    // Learning changes only the working cart. The baseline keeps the key the editor was opened
    // with.
    EXPECT_EQ (editor.getBaselineCart().hotkey, "F2");
}

// The controller hands over its callbacks after the editor built its pages:
// the MIDI tile's Learn comes on then and learns through them.
TEST_F (TriggersCuePageTest, TheEditorsMidiLearnComesOnWhenTheControllersLearnArrives)
{
    CartEditorContext context;
    CartEditorComponent editor (context);
    auto* page = dynamic_cast<TriggersCuePage*> (editor.getPage (editor.getTabNames().indexOf ("Triggers")));
    ASSERT_NE (page, nullptr);
    auto& learnButton = page->getMidiTile().getLearnButton();
    EXPECT_FALSE (learnButton.isEnabled());
    EXPECT_EQ (learnButton.getTooltip(), "MIDI learn is not available.");

    std::function<void (int, int)> pending;
    // Hides the fixture's member of the same name; this record is moved into the editor.
    NoteBindAccess access;
    access.beginNoteLearn = [&] (std::function<void (int, int)> done) { pending = std::move (done); };
    access.cancelNoteLearn = [&] { pending = nullptr; };
    editor.setNoteBind (std::move (access));
    // The button reference was taken before the callbacks arrived, so the editor has to refresh
    // the existing page and must not build a new one.
    EXPECT_TRUE (learnButton.isEnabled());
    EXPECT_EQ (learnButton.getTooltip(), "");

    page->toggleLearn(); // the Learn button's click
    ASSERT_TRUE (pending != nullptr);
    EXPECT_EQ (learnButton.getButtonText(), "Listening...");
    pending (40, 1);
    EXPECT_EQ (editor.getWorkingCart().midiNote, 40);
    EXPECT_EQ (editor.getWorkingCart().midiChannel, 1);
    // 40 is 20 semitones below C3 (60), which is E1.
    EXPECT_EQ (page->getMidiTile().getKeycap().getMainText(), "E1");
    EXPECT_EQ (learnButton.getButtonText(), "Learn");
}

// The interface typeface has no "→": the keyboard hint keeps its text and
// draws the arrow as a shape (a shaft with a head at dash height), where the
// framework would paint the font's empty box reaching up to cap height.
TEST_F (TriggersCuePageTest, TheKeyboardHintDrawsItsArrowInsteadOfAnEmptyBox)
{
    auto page = makePage();
    const auto& hint = page->getKeyboardHint();
    EXPECT_EQ (hint.getText(), juce::String::fromUTF8 ("Off mode: this key or chord triggers the pad. Positional mode "
                                                       "(Settings \xe2\x86\x92 Keyboard): the layout fires by grid "
                                                       "location \xe2\x80\x94 the label is shown, not used."));
    const auto cells = hint.getArrowCells();
    ASSERT_EQ (cells.size(), 1);
    // Rounds outwards to whole pixels, so ink on a fractional edge still falls inside the cell.
    const auto cell = cells[0].getSmallestIntegerContainer();
    ASSERT_TRUE (hint.getLocalBounds().contains (cell)) << cell.toString();

    // The getter returns a const reference, but taking a snapshot is a non-const call in JUCE.
    auto& label = const_cast<ArrowHintLabel&> (hint);
    // The snapshot covers the full local bounds at the default scale of 1, so image pixels and
    // cell coordinates are the same.
    const auto image = label.createComponentSnapshot (label.getLocalBounds(), false);
    auto inkInRow = [&] (int y)
    {
        int ink = 0;
        // Opacity counts as ink. The threshold of 0x60 (96 of 255) leaves out the faint pixels of
        // smoothed edges.
        for (int x = cell.getX(); x < cell.getRight(); ++x)
            ink += image.getPixelAt (x, y).getAlpha() > 0x60 ? 1 : 0;
        return ink;
    };
    int widest = 0;
    for (int y = cell.getY(); y < cell.getBottom(); ++y)
        widest = std::max (widest, inkInRow (y));
    // Some row must be inked over at least six tenths of the width: 12 pixels in a cell 20 wide.
    // The sides of an empty box would not reach that, but its top edge could, so the check below
    // is needed too.
    EXPECT_GE (widest, cell.getWidth() * 6 / 10) << "a shaft across the cell";
    // The top three tenths must be blank, rounded down to whole rows: a cell 15 high has its first
    // 4 rows checked.
    for (int y = cell.getY(); y < cell.getY() + cell.getHeight() * 3 / 10; ++y)
        EXPECT_EQ (inkInRow (y), 0) << "nothing near the top of the cell, row " << y - cell.getY();
}
