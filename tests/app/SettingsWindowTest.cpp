// The Application Settings window's shell: the guarded callbacks every page
// is given, the view's tabs and its once-only end of Restore Defaults, the
// Appearance page's cards and layout, and the Keyboard page's custom layout
// editor driven by real X keys. Pictures of the pages in every theme go to
// the build folder.
#include "app/settings/AppSettingsCallback.h"
#include "settings/views/AppearancePage.h"
#include "settings/views/HotkeyPage.h"
#include "settings/views/SettingsView.h"
#include "ui/UiTest.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/XKeyboard.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Stands in for the main component: the owner the callbacks find again, and
// its count.
struct SettingsCallbackOwner final : juce::Component
{
    // The body is forwarded, so a lambda passed as a temporary is moved rather than copied. The
    // return type is deduced, which lets each test store the result in a std::function of the
    // signature it wants.
    template <typename Body>
    auto guard (Body&& body)
    {
        return guardedAppSettingsCallback (bindAppSettingsCallback (*this, depth, std::forward<Body> (body)));
    }
    // Goes up on entry to a guarded body and down on leaving it, by return or by throw, so it
    // reads 0 whenever no such body is running. It lives in the owner and ends with it.
    int depth = 0;
};

// A result whose default is not all zeros: controller and note start at -1. That tells a
// default-constructed answer apart from a zeroed one once the owner is gone.
struct SettingsBindingRecord
{
    int action = 0, channel = 0, controller = -1, note = -1;
};
} // namespace

TEST (AppSettingsCallbackTest, NestedCallsRaiseTheDepthPerLevelAndAThrowRestoresIt)
{
    ASSERT_TRUE (ensureGuiSession());
    SettingsCallbackOwner owner;
    std::vector<int> seen;
    std::function<void()> inner = owner.guard ([&] { seen.push_back (owner.depth); });
    // Calling outer (21) raises the depth to 1 and records it, inner raises it to 2 and records
    // it, and after inner returns the depth is 1 again. Hence 1, 2, 1 and the result 21 * 2 = 42.
    std::function<int (int)> outer = owner.guard ([&] (int x)
    {
        seen.push_back (owner.depth);
        inner();
        seen.push_back (owner.depth);
        return x * 2;
    });
    EXPECT_EQ (outer (21), 42);
    EXPECT_EQ (seen, (std::vector<int> { 1, 2, 1 }));
    EXPECT_EQ (owner.depth, 0);

    // Here inner completes first, so the depth has gone 1, 2, 1 by the time the exception leaves
    // the outer level. This also appends to seen, which is why seen is compared before this point.
    std::function<bool()> throwing = owner.guard ([&]() -> bool
    {
        inner();
        throw std::runtime_error ("device gone");
    });
    EXPECT_THROW (throwing(), std::runtime_error);
    EXPECT_EQ (owner.depth, 0);
    // The same exception now crosses two guarded levels, and each has to give back its own step
    // for the depth to end at 0.
    std::function<void()> nestedThrow = owner.guard ([&] { throwing(); });
    EXPECT_THROW (nestedThrow(), std::runtime_error);
    EXPECT_EQ (owner.depth, 0);
}

TEST (AppSettingsCallbackTest, EveryCopyAnswersItsDefaultOnceTheOwnerIsGone)
{
    ASSERT_TRUE (ensureGuiSession());
    auto owner = std::make_unique<SettingsCallbackOwner>();
    int bodiesRun = 0;
    std::function<void (bool)> noResult = owner->guard ([&] (bool) { ++bodiesRun; });
    std::function<int()> number = owner->guard ([&] { ++bodiesRun; return 7; });
    // The cast binds before the shift, so the shift is done in 64 bits; 1 << 40 would not fit a
    // 32-bit int.
    std::function<std::int64_t()> bytes = owner->guard ([&] { ++bodiesRun; return (std::int64_t) 1 << 40; });
    std::function<bool()> flag = owner->guard ([&] { ++bodiesRun; return true; });
    std::function<float()> level = owner->guard ([&] { ++bodiesRun; return 0.5f; });
    std::function<juce::String (const juce::String&)> text = owner->guard ([&] (const juce::String& s) { ++bodiesRun; return s + "!"; });
    std::function<juce::StringArray()> names = owner->guard ([&] { ++bodiesRun; return juce::StringArray { "a" }; });
    std::function<SettingsBindingRecord()> binding = owner->guard ([&] { ++bodiesRun; return SettingsBindingRecord { 3, 1, 7, 9 }; });
    // Taken while the owner is alive. A std::function copy holds its own copy of the callable, so
    // each copy has to notice the owner's end by itself.
    const auto copyOfText = text;

    EXPECT_EQ (number(), 7);
    EXPECT_EQ (copyOfText ("x"), "x!");
    // Two bodies have run by now, number and copyOfText. The comparison at the end of the test
    // shows that no body ran after the owner was destroyed, even where the returned value alone
    // could not tell.
    const int ranWhileAlive = bodiesRun;

    owner.reset();
    noResult (true);
    EXPECT_EQ (number(), 0);
    EXPECT_EQ (bytes(), 0);
    EXPECT_FALSE (flag());
    EXPECT_EQ (level(), 0.0f);
    EXPECT_EQ (text ("x"), juce::String());
    EXPECT_EQ (copyOfText ("x"), juce::String());
    EXPECT_TRUE (names().isEmpty());
    // The members' own initialisers are expected here, so -1 and not 0 for controller and note.
    const auto b = binding();
    EXPECT_EQ (b.action, 0);
    EXPECT_EQ (b.channel, 0);
    EXPECT_EQ (b.controller, -1);
    EXPECT_EQ (b.note, -1);
    EXPECT_EQ (bodiesRun, ranWhileAlive);
}

//==============================================================================
namespace
{
// What the view asked of its callbacks, in call order. The callbacks keep a reference to it, so it
// has to be declared before the view and outlive it: the view's destructor can still call
// finishRestore.
struct RestoreCalls
{
    std::vector<juce::String> canRestoreAsked;
    std::vector<bool> finished;
    std::vector<bool> closeRequests;
    int restores = 0;
};

// Without a themes list applyTheme stays empty and the view has no Appearance tab. That shifts the
// indexes: Keyboard is tab 2 with a list and tab 1 without one.
SettingsViewInputs makeSettingsInputs (RestoreCalls& calls, std::vector<juce::String>* themes = nullptr)
{
    SettingsViewInputs in;
    in.currentThemeId = currentTheme().id;
    if (themes != nullptr)
        in.applyTheme = [themes] (const juce::String& id) { themes->push_back (id); };
    // Just the Keyboard tab can be restored, so the restore button's state shows which tab the
    // view asked about.
    in.restoreAccess.canRestore = [&calls] (const juce::String& tab)
    {
        calls.canRestoreAsked.push_back (tab);
        return tab == "Keyboard";
    };
    in.restoreAccess.restore = [&calls] (const juce::String&)
    {
        ++calls.restores;
        return SettingsRestoreResult { true, {} };
    };
    in.restoreAccess.finishRestore = [&calls] (bool keep) { calls.finished.push_back (keep); };
    return in;
}

// Walks the whole component tree and stops at the first negative width or height. Zero passes,
// since a component squeezed out of a small window may have no size.
bool noNegativeSizeIn (juce::Component& root)
{
    if (root.getWidth() < 0 || root.getHeight() < 0)
        return false;
    for (auto* child : root.getChildren())
        if (! noNegativeSizeIn (*child))
            return false;
    return true;
}

class SettingsViewTest : public UiTest
{
};
} // namespace

TEST_F (SettingsViewTest, TabsThisRoundAndRestoreDefaultsFollowTheTab)
{
    RestoreCalls calls;
    std::vector<juce::String> themes;
    SettingsView view (makeSettingsInputs (calls, &themes));
    EXPECT_EQ (view.getTabNames(), (juce::StringArray { "Instance", "Appearance", "Keyboard" }));
    EXPECT_EQ (view.getCurrentTabIndex(), 0) << "without an Audio tab the first one shows";
    EXPECT_EQ (view.getWidth(), 900);
    EXPECT_EQ (view.getHeight(), 600);
    EXPECT_FALSE (view.getRestoreButton().isEnabled());
    EXPECT_NEAR (view.getHintLabel().getAlpha(), 0.55f, 0.01f);

    view.selectTab (2);
    EXPECT_TRUE (view.getRestoreButton().isEnabled());
    EXPECT_NEAR (view.getHintLabel().getAlpha(), 1.0f, 0.01f);
    EXPECT_TRUE (view.getPage ("Keyboard")->isVisible());
    EXPECT_FALSE (view.getPage ("Instance")->isVisible());
    // -1 and 3 lie outside the three tabs and 2 is already showing. None of them changes the tab
    // or asks canRestore again, so the list below holds one entry for the starting tab and one for
    // Keyboard.
    for (int bad : { -1, 3, 2 })
        view.selectTab (bad);
    EXPECT_EQ (view.getCurrentTabIndex(), 2);
    EXPECT_EQ (calls.canRestoreAsked, (std::vector<juce::String> { "Instance", "Keyboard" }));

    SettingsView withoutTheme (makeSettingsInputs (calls));
    EXPECT_EQ (withoutTheme.getTabNames(), (juce::StringArray { "Instance", "Keyboard" }));
}

TEST_F (SettingsViewTest, FinishRestoreRunsExactlyOnce)
{
    struct Case
    {
        const char* name;
        bool restore;
        // Selects the way the view ends. With 3 no branch below is taken and just the destructor
        // runs, so no close request is expected.
        int how; // 0 Save, 1 Close, 2 Escape, 3 destruction only, 4 the window's close button
        // The expected finishRestore arguments: true keeps the defaults, false reverts them. It
        // holds one entry after a restore, however the view ends, and none if nothing was
        // restored.
        std::vector<bool> finished;
        std::vector<bool> closeRequests;
    };
    const std::vector<Case> cases {
        { "restore, Close", true, 1, { false }, { false } },
        { "restore, Save, destroy", true, 0, { true }, { true } },
        { "restore, Escape", true, 2, { false }, { false } },
        { "restore, destroyed", true, 3, { false }, {} },
        { "restore, window close button", true, 4, { false }, { false } },
        { "no restore, Save", false, 0, {}, { true } },
    };
    for (const auto& c : cases)
    {
        // Declared outside the inner block so that the view is already destroyed when the lists
        // are compared. A second finishRestore from the destructor would show up as an extra
        // entry.
        RestoreCalls calls;
        {
            SettingsView view (makeSettingsInputs (calls));
            view.onCloseRequested = [&calls] (bool save) { calls.closeRequests.push_back (save); };
            // Tab 1 is Keyboard here, as no themes list was given; on Instance the restore button
            // is disabled and a click would do nothing.
            view.selectTab (1);
            if (c.restore)
            {
                view.getRestoreButton().triggerClick();
                view.getRestoreButton().triggerClick(); // a second restore keeps the one flag
                // triggerClick posts its click as a message, so neither restore has happened until
                // the message loop runs.
                runMessageLoopUntil ([&] { return calls.restores == 2; });
                EXPECT_TRUE (view.areDefaultsRestored()) << c.name;
                EXPECT_EQ (view.getHintLabel().getText(), "Defaults restored. Save keeps them, Close reverts.");
            }
            if (c.how == 0)
                view.finishAndClose (true);
            else if (c.how == 1)
                view.finishAndClose (false);
            else if (c.how == 2)
            {
                EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << c.name;
            }
            else if (c.how == 4)
                view.closeFromWindow();
            EXPECT_FALSE (view.keyPressed (juce::KeyPress ('a'))) << "other keys pass on";
        }
        EXPECT_EQ (calls.finished, c.finished) << c.name;
        EXPECT_EQ (calls.closeRequests, c.closeRequests) << c.name;
    }
}

TEST_F (SettingsViewTest, TabListRowsAndANarrowWindow)
{
    RestoreCalls calls;
    std::vector<juce::String> themes;
    SettingsView view (makeSettingsInputs (calls, &themes));
    auto& tabs = view.getTabList();
    const auto event = [&tabs] (int y)
    {
        // Built by hand and passed straight to the tab list, so no real pointer is needed. Only y
        // matters to the rows, which are 34 high: y = 40 falls in row 1, and 3 * 34 + 5 = 107 is
        // past the third row.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 40.0f, (float) y },
                                 juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &tabs, &tabs, juce::Time(),
                                 { 40.0f, (float) y }, juce::Time(), 1, false);
    };
    tabs.mouseMove (event (40));
    EXPECT_EQ (tabs.hoverIndex, 1);
    tabs.mouseDown (event (40));
    EXPECT_EQ (view.getCurrentTabIndex(), 1);
    tabs.mouseMove (event (3 * 34 + 5));
    EXPECT_EQ (tabs.hoverIndex, -1) << "below the last row";
    tabs.mouseDown (event (3 * 34 + 5));
    EXPECT_EQ (view.getCurrentTabIndex(), 1);

    view.setSize (300, 600);
    EXPECT_TRUE (noNegativeSizeIn (view));
    EXPECT_EQ (view.getRestoreButton().getWidth(), 132);
    // Save keeps to the right edge of the narrowed window: x = 300 - 16 - 96 = 188 and y = 600 -
    // 52 + 10 = 558.
    EXPECT_EQ (view.getSaveButton().getBounds(), juce::Rectangle<int> (300 - 16 - 96, 600 - 52 + 10, 96, 32));
    // Smaller than the margins and the footer, which is 52 high, so a plain subtraction in the
    // layout would go below zero.
    view.setSize (20, 30);
    EXPECT_TRUE (noNegativeSizeIn (view));
}

TEST_F (SettingsViewTest, ThemeCardsMarkTheChoiceAndFollowTheColumnRule)
{
    std::vector<juce::String> chosen;
    AppearancePage page ("tarvelo.theme.ocean", [&chosen] (const juce::String& id) { chosen.push_back (id); });
    ASSERT_EQ (page.getCards().size(), 5u);
    // The ocean theme is the fifth card, marked from the id given to the constructor.
    EXPECT_TRUE (page.getCards()[4]->selected);
    // The callback here only records the id, so the page itself has to move the mark from card 4
    // to card 1.
    page.getCards()[1]->onClick();
    EXPECT_EQ (chosen, (std::vector<juce::String> { "tarvelo.theme.light" }));
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (page.getCards()[i]->selected, i == 1) << i;

    struct Case
    {
        int workWidth;
        juce::Rectangle<int> secondCard;
    };
    // Cards are at least 220 wide with gaps of 12. Two need 2 * 220 + 12 = 452, so 451 gives one
    // column, with the second card below the first. Three need 3 * 220 + 2 * 12 = 684. Height is
    // 0.8 of the width, rounded: 451 gives 361 and 220 gives 176.
    for (const auto& c : { Case { 451, { 16, 16 + 28 + 361 + 12, 451, 361 } },
                           Case { 452, { 16 + 232, 16 + 28, 220, 176 } },
                           Case { 684, { 16 + 232, 16 + 28, 220, 176 } } })
    {
        // The page keeps a margin of 16 on each side, so 32 is added to get the wanted work width.
        page.setSize (c.workWidth + 32, 900);
        EXPECT_EQ (page.getCards()[1]->getBounds(), c.secondCard) << c.workWidth;
    }
}

//==============================================================================
namespace
{
// Keys sent by xdotool reach whichever window has the X focus, so these tests ask for a display of
// their own.
class HotkeyPageKeysTest : public UiTest
{
protected:
    bool wantsOwnDisplay() const override { return true; }
};

// Gives up at once if the key could not be sent. The condition must still be false before the
// press, or the wait ends without showing that the key arrived.
bool pressAndWait (const std::string& key, const std::function<bool()>& done)
{
    return xdotool ({ "key", key }) && runMessageLoopUntil (done, 20000);
}
} // namespace

TEST_F (HotkeyPageKeysTest, RealKeysEditTheCustomLayout)
{
    if (! haveProgram ("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    std::vector<juce::String> stored, presets;
    std::vector<HotkeyMode> modes;
    HotkeyPage page (HotkeyMode::Off, "custom", "qwe", [&modes] (HotkeyMode m) { modes.push_back (m); },
                     [&presets] (const juce::String& id) { presets.push_back (id); },
                     [&stored] (const juce::String& text) { stored.push_back (text); });
    page.setBounds (60, 60, 730, 548);
    // Gives the page a native window of its own; without one it could not take the X focus or
    // receive real keys.
    page.addToDesktop (0);
    page.setVisible (true);
    auto& preview = page.getPreview();
    EXPECT_TRUE (preview.editable);
    EXPECT_FALSE (preview.active);
    // The stored text has one character per cell, 24 in all: the three given letters and 21 spaces
    // for the empty cells.
    EXPECT_EQ (page.customLayoutText(), "qwe" + juce::String::repeatedString (" ", 21));

    // A click makes cell 2 (the third) listen; the keys go to it.
    const auto cell = preview.cellBounds (2).getCentre().roundToInt();
    preview.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), cell.toFloat(),
                                         juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, &preview, &preview, juce::Time(), cell.toFloat(), juce::Time(), 1,
                                         false));
    ASSERT_EQ (preview.listeningCell, 2);
    ASSERT_TRUE (focusForKeys (preview));

    // F5 and an arrow are ignored, still listening.
    for (const auto* key : { "F5", "Left" })
    {
        ASSERT_TRUE (xdotool ({ "key", key }));
        // There is no event to wait for when a key is ignored, so the loop runs for a fixed time
        // and the state is then checked to be unchanged.
        runMessageLoopFor (150);
        EXPECT_EQ (preview.listeningCell, 2) << key;
        EXPECT_TRUE (stored.empty()) << key;
    }
    // Shift+A assigns "a".
    ASSERT_TRUE (pressAndWait ("shift+a", [&] { return ! stored.empty(); }));
    // Cell 2 held "e", so "qwe" becomes "qwa". The letter is stored in lower case although Shift
    // was held, and the assignment ends the listening.
    EXPECT_EQ (stored.back(), "qwa" + juce::String::repeatedString (" ", 21));
    EXPECT_EQ (preview.listeningCell, -1);
    EXPECT_EQ (preview.getLayout().keys[2], 'a');

    // Tab is left for the window: not consumed, the cell keeps listening.
    preview.listeningCell = 0;
    // Called directly, since the return value is what matters: false lets the key travel on to the
    // parent components.
    EXPECT_FALSE (preview.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_FALSE (preview.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (preview.listeningCell, 0);
    // Delete clears the cell.
    ASSERT_TRUE (focusForKeys (preview));
    // The size is compared because stored already holds the entry from Shift+A; a test for not
    // empty would be true before the key arrived.
    ASSERT_TRUE (pressAndWait ("Delete", [&] { return stored.size() == 2; }));
    // A cleared cell becomes a space instead of being removed, so the letters after it keep their
    // places.
    EXPECT_EQ (stored.back(), " wa" + juce::String::repeatedString (" ", 21));

    // A preset leaves the custom cells; back to custom shows them as edited.
    page.getLayoutList().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (preview.editable);
    EXPECT_EQ (preview.getLayout().id, "azerty");
    page.getLayoutList().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (presets, (std::vector<juce::String> { "azerty", "custom" }));
    // The "w" at index 1 comes from the edited cells; the azerty layout was only shown in the
    // preview and did not overwrite them.
    EXPECT_EQ (preview.getLayout().keys[1], 'w');
    EXPECT_EQ (page.getHintLabel().getText(), HotkeyPage::customHint);

    page.getPositionalToggle().triggerClick();
    // The click arrives through the message loop, so the mode callback has not run yet when
    // triggerClick returns.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! modes.empty(); }));
    EXPECT_EQ (modes, (std::vector<HotkeyMode> { HotkeyMode::Positional }));
    EXPECT_TRUE (preview.active);
}

TEST_F (SettingsViewTest, PagesPaintedInEveryTheme)
{
    for (const auto* theme : builtInThemes())
    {
        // Set before the view is made, because makeSettingsInputs takes the current theme's id for
        // the card to mark.
        useTheme (*theme);
        RestoreCalls calls;
        std::vector<juce::String> themes;
        SettingsView view (makeSettingsInputs (calls, &themes));
        for (int tab = 0; tab < view.getTabNames().size(); ++tab)
        {
            view.selectTab (tab);
            applyThemeColoursToTree (view);
            const auto image = paintComponent (view, theme->dialogBackground);
            // Only the writing of the picture is checked, not its pixels. Tab and theme are both
            // in the file name, so no picture of this loop replaces one of another tab.
            EXPECT_TRUE (savePicture (image, "settings",
                                      "settings-" + view.getTabNames()[tab].toLowerCase() + "-" + shortName (*theme))
                             .existsAsFile());
        }
    }
}
