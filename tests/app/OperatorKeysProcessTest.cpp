// Keys an operator presses in the real program under Xvfb (X key events
// and mouse clicks, as at the desk) where a key once did harm. The Set has
// three pads in Bank 1.
// - The cue pad editor: a click on its "Cue Pad" tab, then Return or Space,
//   then a rename and Save: the pad is renamed, never cleared (the key used
//   to press Clear Pad, which had taken the keyboard from the hidden page).
// - "Close Tarvelo?": Return answers Keep Open, as soon as the question shows
//   and after a click on its text, and so does Escape; the program keeps
//   running until "Close Tarvelo" is clicked.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "CueEditorLayout.h"
#include "ProgramUnderTest.h"

#include "app/shell/AppPaths.h"
#include "model/SetModel.h"
#include "ui/editor/AppearanceCuePage.h"
#include "ui/editor/CartEditorComponent.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class OperatorKeysProcessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (ensureGuiSession());
        ASSERT_TRUE (app.prepareOnJack (server));
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
        for (int slot = 0; slot < 3; ++slot)
            ASSERT_TRUE (writeWav (media.file ("pad" + juce::String (slot) + ".wav"), deviceRate, 2,
                                   (juce::int64) (2.0 * deviceRate), sine (300.0 + 200.0 * slot, deviceRate)));
        set = writeListedSet ("Keys Show", [this] (SetModel& model)
        {
            for (int slot = 0; slot < 3; ++slot)
            {
                auto& cart = model.getOrCreateCart (0, slot);
                cart.name = "Pad " + juce::String (slot + 1);
                cart.filePath = media.file ("pad" + juce::String (slot) + ".wav").getFullPathName();
            }
        });
        ASSERT_TRUE (set.existsAsFile());
        ASSERT_EQ (padNames(), juce::String ("Pad 1,Pad 2,Pad 3"));
        ASSERT_TRUE (app.startOnSet (set).has_value()) << app.log();
        main = app.waitForMainWindow();
        ASSERT_TRUE (main.has_value()) << app.log();
    }

    juce::String padNames() const
    {
        return querySqlite (set, "SELECT group_concat(name, ',') FROM (SELECT name FROM carts ORDER BY slot);");
    }

    bool keyboardOn (const TopLevelWindow& window)
    {
        return pollProgramUntil ([&] { return focusedTopLevelWindow (app.displayName()) == window.id; }, 30000);
    }

    ProgramUnderTest app;
    JackServer server;
    TempDir media;
    juce::File set;
    std::optional<TopLevelWindow> main;
};

} // namespace

TEST_F (OperatorKeysProcessTest, AKeyAfterAClickOnTheCuePadTabNeverClearsThePadOnSave)
{
    // Where the editor's controls are: an editor laid out here as the
    // program lays it out.
    CartEditorContext context;
    context.cart.name = "Pad 1";
    context.mediaDurationMs = 2000;
    CartEditorComponent layout (context);
    const int cuePadTab = layout.getTabNames().indexOf ("Cue Pad");
    const int appearanceTab = layout.getTabNames().indexOf ("Appearance");
    ASSERT_GE (cuePadTab, 0);
    ASSERT_GE (appearanceTab, 0);
    auto* appearance = dynamic_cast<AppearanceCuePage*> (layout.getPage (appearanceTab));
    ASSERT_NE (appearance, nullptr);
    const auto nameField = layout.getLocalArea (&appearance->getNameEditor(), appearance->getNameEditor().getLocalBounds());
    const auto pad = padCentre (ProgramUnderTest::boundsOf (*main), 0, 4);

    const struct
    {
        const char* key;
        const char* newName;
    } cases[] = {
        { "Return", "Renamed After Return" },
        { "space", "Renamed After Space" },
    };
    for (const auto& c : cases)
    {
        const auto editor = app.openCueEditor (pad, "alt");
        ASSERT_TRUE (editor.has_value()) << c.key << app.log();
        const juce::Point<int> origin (editor->x, editor->y);
        ASSERT_TRUE (app.click (origin + cueEditorTabCentre (cuePadTab))) << c.key;
        ASSERT_TRUE (keyboardOn (*editor)) << c.key << ": focus on " << focusedTopLevelWindow (app.displayName());
        ASSERT_TRUE (app.xdotool ({ "key", c.key })) << c.key;
        app.screenshot (juce::String ("cue-editor-cue-pad-tab-") + c.key + ".png");

        // An ordinary change, then Save.
        ASSERT_TRUE (app.click (origin + cueEditorTabCentre (appearanceTab))) << c.key;
        ASSERT_TRUE (app.click (origin + nameField.getCentre())) << c.key;
        ASSERT_TRUE (app.xdotool ({ "key", "ctrl+a" })) << c.key;
        ASSERT_TRUE (app.xdotool ({ "type", "--delay", "30", c.newName })) << c.key;
        ASSERT_TRUE (app.click (origin + layout.getSaveButton().getBounds().getCentre())) << c.key;
        ASSERT_TRUE (pollProgramUntil ([&] { return ! app.findCueEditor().has_value(); }, 30000))
            << c.key << ": Save closes the editor";

        // The pad is renamed in the Set file, beside the other two: a
        // cleared pad would never get the new name.
        juce::String names;
        EXPECT_TRUE (pollProgramUntil ([&]
        {
            names = padNames();
            return names.startsWith (juce::String (c.newName) + ",");
        }, 30000)) << c.key << ": the Set file holds " << names << "\n" << app.log();
        EXPECT_EQ (names, juce::String (c.newName) + ",Pad 2,Pad 3") << c.key;
    }

    app.process().signal (SIGTERM);
    EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
}

TEST_F (OperatorKeysProcessTest, ReturnAndEscapeOnCloseTarveloKeepTheProgramOpen)
{
    const auto asked = closeTarveloQuestion();
    const auto ask = [&]
    {
        EXPECT_TRUE (sendDeleteWindow (app.displayName(), main->id));
        return waitForWindowTitled (app.displayName(), app.process().pid(), "Close Tarvelo?", 30000);
    };
    const auto shown = [&] (const TopLevelWindow& question)
    {
        return app.findWindow ([&] (const TopLevelWindow& w) { return w.id == question.id; }).has_value();
    };

    const struct
    {
        const char* way;
        bool clickOnTheText;
        const char* key;
    } cases[] = {
        { "Return after a click on its text", true, "Return" },
        { "Return as it shows", false, "Return" },
        { "Escape", false, "Escape" },
    };
    for (const auto& c : cases)
    {
        const auto question = ask();
        ASSERT_TRUE (question.has_value()) << c.way << ": the program no longer asks\n" << app.log();
        if (c.clickOnTheText)
        {
            // Its text, where the program draws it: the same question laid out here.
            CustomConfirmDialog twin (asked.icon, asked.title, asked.message, asked.buttons, {});
            twin.setSize (question->width, question->height);
            const auto text = twin.getMessageArea();
            ASSERT_FALSE (text.isEmpty());
            ASSERT_TRUE (app.click ({ question->x + text.getX() + 6, question->y + text.getY() + 6 })) << c.way;
        }
        ASSERT_TRUE (keyboardOn (*question)) << c.way << ": focus on " << focusedTopLevelWindow (app.displayName());
        app.screenshot (juce::String ("close-tarvelo-") + (c.clickOnTheText ? "text-clicked" : "asked") + ".png");
        ASSERT_TRUE (app.xdotool ({ "key", c.key })) << c.way;
        ASSERT_TRUE (pollProgramUntil ([&] { return ! shown (*question); }, 30000)) << c.way << ": still asked";
        // Asked again below: only a program still running can.
    }

    // Still running, and "Close Tarvelo" still closes it.
    const auto question = ask();
    ASSERT_TRUE (question.has_value()) << "the program no longer asks\n" << app.log();
    ASSERT_TRUE (app.process().isRunning());
    ASSERT_TRUE (answerQuestion (app.displayName(), app.process().pid(), *question, asked, 0)) << app.log();
    EXPECT_EQ (app.process().wait (programWaitMs), 0) << app.log();
}
