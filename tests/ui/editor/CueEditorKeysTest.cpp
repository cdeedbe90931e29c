// The cue pad editor in its own window, driven through the window's peer as
// the window system drives it: a click on a tab of the left list, then
// Return, never stages the pad's clear (the focus that the hidden page gave
// up must not land on the Clear Pad toggle), while a click on the toggle
// still stages it; Escape does what Cancel does.
#include "UiTest.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/EditorWindow.h"

#include "support/XErrors.h"

#include <memory>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class CueEditorKeysTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (HasFatalFailure())
            return;
        // A window of the test's own asks for window-manager atoms a bare
        // display lacks.
        tolerateXErrors();
        CartEditorContext context;
        context.cart.name = "Pad A";
        context.mediaDurationMs = 10000;
        auto built = std::make_unique<CartEditorComponent> (context);
        editor = built.get();
        editor->onApply = [this] (const Cart&) { ++applied; };
        editor->onClearPad = [this] (const Cart&) { ++cleared; };
        editor->onClosed = [this] { ++closed; };
        window = std::make_unique<EditorWindow> (built.release(), nullptr, "Cue Settings", [this] { ++closeButtons; });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return window->isShowing() && window->getPeer() != nullptr; }, 10000));
        window->getPeer()->handleFocusGain();
    }

    void TearDown() override
    {
        window.reset();
        UiTest::TearDown();
    }

    juce::ComponentPeer& peer() const { return *window->getPeer(); }

    // A left click at `at` (editor coordinates), as the peer hears it.
    void clickAt (juce::Point<int> at)
    {
        const auto inPeer = window->getLocalPoint (editor, at).toFloat();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto now = juce::Time::currentTimeMillis();
        peer().handleMouseEvent (mouse, inPeer, {}, 0.0f, 0.0f, now);
        peer().handleMouseEvent (mouse, inPeer, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f,
                                 0.0f, now + 1);
        peer().handleMouseEvent (mouse, inPeer, {}, 0.0f, 0.0f, now + 2);
    }

    void clickTab (int tab)
    {
        clickAt ({ CartEditorComponent::tabListWidth / 2,
                   tab * CartEditorComponent::tabRowHeight + CartEditorComponent::tabRowHeight / 2 });
    }

    // A key as the peer delivers it, then the message loop until everything
    // the key posted (a button's click is posted) has run.
    void press (const juce::KeyPress& key)
    {
        peer().handleKeyUpOrDown (true);
        peer().handleKeyPress (key);
        peer().handleKeyUpOrDown (false);
        bool ran = false;
        juce::MessageManager::callAsync ([&ran] { ran = true; });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ran; }, 10000));
    }

    std::unique_ptr<EditorWindow> window;
    CartEditorComponent* editor = nullptr;
    int applied = 0, cleared = 0, closed = 0, closeButtons = 0;
};

} // namespace

// Clicking a tab hides the page that had the focus; Return afterwards (and
// Return again) must leave the clear unstaged, whichever page was chosen and
// from whichever page the focus came. Save then applies the edits.
TEST_F (CueEditorKeysTest, ReturnAfterAClickOnATabNeverStagesTheClear)
{
    const auto clearButton = &editor->getClearPadButton();
    for (int from = 0; from < editor->getPageCount(); ++from)
        for (int to = 0; to < editor->getPageCount(); ++to)
        {
            if (from == to)
                continue;
            const auto name = (editor->getTabNames()[from] + " to " + editor->getTabNames()[to]).toStdString();
            editor->setClearStaged (false);
            clickTab (from);
            ASSERT_EQ (editor->getSelectedPage(), from) << name;
            clickTab (to);
            ASSERT_EQ (editor->getSelectedPage(), to) << name;
            EXPECT_FALSE (clearButton->hasKeyboardFocus (false)) << name;
            const int closedBefore = closed;
            ASSERT_NO_FATAL_FAILURE (press (juce::KeyPress (juce::KeyPress::returnKey)));
            EXPECT_FALSE (editor->isClearStaged()) << name;
            EXPECT_EQ (clearButton->getButtonText(), "Clear Pad") << name;
            if (closed != closedBefore)
                continue; // Return pressed Cancel: nothing staged, nothing applied
            ASSERT_NO_FATAL_FAILURE (press (juce::KeyPress (juce::KeyPress::returnKey)));
            EXPECT_FALSE (editor->isClearStaged()) << name;
        }
    EXPECT_EQ (cleared, 0);
}

// The toggle keeps its mouse: a click stages the clear and says so, a
// second click takes it back; neither click leaves the keyboard on it.
TEST_F (CueEditorKeysTest, AClickOnClearPadStillStagesAndUnstagesTheClear)
{
    auto& clearButton = editor->getClearPadButton();
    const auto centre = clearButton.getBounds().getCentre();
    clickAt (centre);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->isClearStaged(); }, 10000));
    EXPECT_EQ (clearButton.getButtonText(), "Undo Clear Pad");
    EXPECT_FALSE (clearButton.hasKeyboardFocus (false));
    clickAt (centre);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! editor->isClearStaged(); }, 10000));
    EXPECT_EQ (clearButton.getButtonText(), "Clear Pad");

    clickAt (centre);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->isClearStaged(); }, 10000));
    editor->save();
    EXPECT_EQ (cleared, 1);
    EXPECT_EQ (applied, 0);
}

// Escape closes the editor as Cancel does (a live routing change put back,
// nothing applied), wherever the focus is in its window: on the window
// itself as it opens, or inside after a click on a tab.
TEST_F (CueEditorKeysTest, EscapeDoesWhatCancelDoes)
{
    int routed = 0;
    Cart lastRouted;
    editor->onApplyRoutingLive = [&] (const Cart& c)
    {
        ++routed;
        lastRouted = c;
        return true;
    };
    const int savedBus = editor->getWorkingCart().outputBus;
    editor->getWorkingCartForEditing().outputBus = savedBus + 1;
    editor->applyRoutingLive();
    ASSERT_TRUE (editor->isRoutingPending());

    ASSERT_TRUE (window->hasKeyboardFocus (false)) << "the window itself has the keyboard as it opens";
    ASSERT_NO_FATAL_FAILURE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (routed, 2) << "the live routing change is put back";
    EXPECT_EQ (lastRouted.outputBus, savedBus);
    EXPECT_FALSE (editor->isRoutingPending());
    EXPECT_EQ (applied, 0);
    EXPECT_EQ (cleared, 0);
    EXPECT_EQ (closeButtons, 0);

    for (int tab = 0; tab < editor->getPageCount(); ++tab)
    {
        clickTab (tab);
        ASSERT_EQ (editor->getSelectedPage(), tab);
        ASSERT_TRUE (editor->hasKeyboardFocus (true)) << editor->getTabNames()[tab];
        const int closedBefore = closed;
        ASSERT_NO_FATAL_FAILURE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (closed, closedBefore + 1) << editor->getTabNames()[tab];
    }
    EXPECT_EQ (applied, 0);
}
