// The cart wall in a real window on this process's own Xvfb display: a
// screenshot of two panels, drags driven through the window's peer as the
// windowing system would send them, and a click from the X server itself.
#include "CartwallFixtures.h"
#include "KeyPresses.h"
#include "UiTest.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"
#include "ui/cartwall/CartwallView.h"
#include "ui/cartwall/DragController.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Mods = juce::ModifierKeys;

using namespace test::keys;

// Stands in for the main component: owns the drag controller (declared
// before the views, so it outlives every pad) and the cart wall.
class WallHost final : public juce::Component, public TarveloDragHost
{
public:
    explicit WallHost (const SetModel& model) : wall (model) { addAndMakeVisible (wall); }
    TarveloDragController& getDragController() override { return controller; }
    void resized() override { wall.setBounds (getLocalBounds()); }

    TarveloDragController controller;
    CartwallView wall;
};

// A display of this process's own: the tests move the real pointer and read
// the screen.
class CartwallWindowTest : public test::UiTest
{
protected:
    bool wantsOwnDisplay() const override { return true; }

    void SetUp() override
    {
        UiTest::SetUp();
        model.resetToNewSet();
        for (int slot = 0; slot < 24; slot += 1)
            test::placeCart (model, 0, slot, "Cue " + juce::String (slot + 1), bankPaletteColour (slot));
        for (int slot : { 0, 4, 7 })
            test::placeCart (model, 1, slot, "Bed " + juce::String (slot + 1), 0xff2c3e50);

        host = std::make_unique<WallHost> (model);
        host->wall.setPanelCount (2);
        for (int i = 0; i < 2; ++i)
        {
            auto& panel = host->wall.getPanel (i);
            logs[i].attach (panel);
            panel.showCartsFromModel ([] (const Cart&) { return juce::String ("0:30"); });
        }
        host->wall.getPanel (0).setActive (true);
        host->setBounds (windowOrigin.x, windowOrigin.y, 1100, 520);
        host->addToDesktop (0);
        host->setVisible (true);
        ASSERT_TRUE (test::runMessageLoopUntil ([this] { return host->isShowing(); }, 60000));
        test::runMessageLoopFor (200);
    }

    void TearDown() override
    {
        host.reset();
        UiTest::TearDown();
    }

    juce::Point<float> padCentreInWindow (int panel, int slot)
    {
        auto* pad = host->wall.getPanel (panel).getPad (slot);
        return host->getLocalPoint (pad, pad->getLocalBounds().getCentre()).toFloat();
    }

    void mouse (juce::Point<float> at, int mods) { test::sendPeerMouse (*host, at, Mods (mods)); }

    const juce::Point<int> windowOrigin { 40, 60 };
    SetModel model;
    std::unique_ptr<WallHost> host;
    test::PanelCallbackLog logs[2];
};

TEST_F (CartwallWindowTest, TwoPanelsOnScreen)
{
    auto& panel0 = host->wall.getPanel (0);
    panel0.getPad (2)->setPlaying (true);
    panel0.getPad (2)->setProgress (0.4f);
    panel0.getPad (5)->setRouteDiagnostic (1);
    host->getPeer()->performAnyPendingRepaintsNow();

    // The playing pad is on screen in its playing colour, at the right of its
    // title, once the display has drawn it (a loaded machine may take a while).
    auto* pad = panel0.getPad (2);
    const auto onScreen = windowOrigin + host->getLocalPoint (pad, juce::Point<int> (pad->getWidth() - 5, pad->getHeight() / 2));
    const auto shot = test::artifactDir ("ui").getChildFile ("cartwall-window-two-panels.png");
    juce::Image image;
    test::runMessageLoopUntil ([&]
    {
        shot.deleteFile();
        if (! test::screenshotRoot (test::guiDisplayName(), shot.getFullPathName().toStdString()))
            return false;
        image = juce::ImageFileFormat::loadFrom (shot);
        return image.isValid() && image.getPixelAt (onScreen.x, onScreen.y) == juce::Colour (0xff01ff42);
    }, 60000);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (onScreen.x, onScreen.y), juce::Colour (0xff01ff42));
    // The second panel sits right of the first, in the panel background.
    const auto second = windowOrigin + host->wall.getPanel (1).getBounds().getTopLeft() + juce::Point<int> (300, 15);
    EXPECT_EQ (image.getPixelAt (second.x, second.y), currentTheme().controlBackground);
}

TEST_F (CartwallWindowTest, CtrlDragMovesAPadToTheOtherPanel)
{
    struct Case { int mods; const char* payload; };
    for (const auto& c : { Case { ctrl, "tarvelo:0:1" }, Case { ctrl | shift, "tarvelo-cart:0:1" } })
    {
        logs[0].lines.clear();
        logs[1].lines.clear();
        const auto start = padCentreInWindow (0, 1);
        mouse (start, left | c.mods);
        mouse (start + juce::Point<float> (3, 0), left | c.mods);
        EXPECT_FALSE (host->controller.isDragActive()) << "3 px is not a drag";
        mouse (start + juce::Point<float> (0, 4), left | c.mods);
        ASSERT_TRUE (host->controller.isDragActive());
        EXPECT_EQ (host->controller.getActiveDragDetails().description.toString(), c.payload);

        const auto target = padCentreInWindow (1, 4);
        mouse (target, left | c.mods);
        EXPECT_TRUE (host->wall.getPanel (1).getPad (4)->isDropHighlighted());
        mouse (target, c.mods);
        EXPECT_FALSE (host->controller.isDragActive());
        EXPECT_THAT (logs[0].lines, IsEmpty()) << "a Ctrl press fires nothing";
        EXPECT_THAT (logs[1].lines, ElementsAre ("activated 1", "moved 0,1->1,4"));
        test::runMessageLoopFor (200); // let the drop settle
    }
}

TEST_F (CartwallWindowTest, ShrinkingTheGridDuringADragEndsIt)
{
    const auto start = padCentreInWindow (0, 20);
    mouse (start, left | ctrl);
    mouse (start + juce::Point<float> (12, 0), left | ctrl);
    ASSERT_TRUE (host->controller.isDragActive());

    // The Bank's grid shrinks under the dragged pad: the pad is deleted.
    host->wall.getPanel (0).setGridSize (2, 2);
    EXPECT_FALSE (host->controller.isDragActive());

    const auto target = padCentreInWindow (1, 4);
    mouse (target, left | ctrl);
    mouse (target, ctrl);
    test::runMessageLoopFor (500); // the controller's watchdog and settle timers
    EXPECT_THAT (logs[1].lines, IsEmpty());
    EXPECT_EQ (host->wall.getPanel (0).getNumPads(), 4);
}

TEST_F (CartwallWindowTest, PlayingPadsRepaintWhileTheModelDropsCuePads)
{
    auto& panel = host->wall.getPanel (0);
    for (int slot = 0; slot < panel.getNumPads(); ++slot)
    {
        panel.getPad (slot)->setPlaying (true);
        panel.getPad (slot)->setProgress ((float) slot / 24.0f);
    }

    // Cue pads are removed, moved and added in the model with no refresh of
    // the pads, which go on painting at 30 Hz.
    juce::Random random (42);
    for (int round = 0; round < 30; ++round)
    {
        const auto slot = random.nextInt (24);
        switch (round % 3)
        {
            case 0: model.removeCart (0, slot); break;
            case 1: model.moveCart (0, slot, 2, random.nextInt (24)); break;
            default: test::placeCart (model, 0, slot, "New " + juce::String (round)); break;
        }
        test::runMessageLoopFor (35);
        host->getPeer()->performAnyPendingRepaintsNow();
    }

    for (int slot = 0; slot < panel.getNumPads(); ++slot)
    {
        ASSERT_NE (panel.getPad (slot)->getShownCart(), nullptr);
        EXPECT_EQ (panel.getPad (slot)->getShownCart()->name, "Cue " + juce::String (slot + 1));
    }
}

TEST_F (CartwallWindowTest, ClickFromTheXServerPressesAndReleases)
{
    if (! test::haveProgram ("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";

    const auto at = windowOrigin + padCentreInWindow (1, 7).roundToInt();
    const auto result = test::runCommand ({ "xdotool", "mousemove", std::to_string (at.x), std::to_string (at.y),
                                            "click", "1" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (test::runMessageLoopUntil ([this] { return logs[1].lines.size() >= 3; }, 60000));
    EXPECT_THAT (logs[1].lines, ElementsAre ("activated 1", "pressed 1,7", "released 1,7"));
}

} // namespace
} // namespace tarvelo
