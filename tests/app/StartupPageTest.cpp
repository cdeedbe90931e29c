// The Instance page of the application settings: the switch, its hint, the
// coordination panel that shows only while the switch is on, the layout at
// every size, and each change handed to its callback at once.
#include "AppTestSupport.h"

#include "settings/views/StartupPage.h"
#include "ui/theme/Theme.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// One list for each callback, so a test sees how often a change was reported as well as its value.
struct Reported
{
    std::vector<bool> allowMultiple;
    std::vector<juce::String> profiles;
    std::vector<std::int32_t> actions;
    std::vector<juce::String> groups;
    std::vector<std::int32_t> levels;
};

// Fills the page's access with three profiles, the second one active, and callbacks that append to
// `r`. They hold a reference, so `r` has to outlive every page that may still call them.
CoordinationAccess makeAccess (Reported& r, std::int32_t action = 2)
{
    CoordinationAccess a;
    a.profiles = { { "default", "Default" }, { "backup", "Backup Rig" }, { "sfx", "SFX" } };
    a.activeProfileId = "backup";
    a.setActiveProfile = [&r] (const juce::String& id) { r.profiles.push_back (id); };
    a.coordinationAction = action;
    a.coordinationGroup = "Main Show";
    a.protectionLevel = 1;
    a.setCoordinationAction = [&r] (std::int32_t v) { r.actions.push_back (v); };
    a.setCoordinationGroup = [&r] (const juce::String& g) { r.groups.push_back (g); };
    a.setProtectionLevel = [&r] (std::int32_t v) { r.levels.push_back (v); };
    return a;
}

// Asks whether all controls share the given state: with false it means that every one is hidden,
// not that some are.
bool allVisible (StartupPage& page, bool visible)
{
    for (auto* c : page.getCoordinationControls())
        if (c->isVisible() != visible)
            return false;
    return true;
}

// Walks the whole component tree, so a negative size deep inside a nested child is found too.
bool noNegativeSize (juce::Component& root)
{
    if (root.getWidth() < 0 || root.getHeight() < 0)
        return false;
    for (auto* child : root.getChildren())
        if (! noNegativeSize (*child))
            return false;
    return true;
}
} // namespace

TEST (StartupPageTest, TheHintTheCardAndThePanelFollowTheSwitch)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Reported reported;
    // Starting from both states covers the layout made by the constructor as well as the one made
    // by a change.
    for (const bool startOn : { false, true })
    {
        StartupPage page ("Instance", startOn, [&] (bool on) { reported.allowMultiple.push_back (on); },
                          makeAccess (reported));
        page.setSize (760, 700);
        EXPECT_EQ (page.getCoordinationControls().size(), 13u);
        EXPECT_TRUE (allVisible (page, startOn));
        // The panel with its spacing adds 344 pixels to the card: 148 without it, 492 with it.
        EXPECT_EQ (page.getCardBounds().getHeight(), startOn ? 492 : 148);
        EXPECT_EQ (page.getCoordinationPanelBounds().isEmpty(), ! startOn);
        EXPECT_TRUE (page.getHintLabel().getText().startsWith (startOn ? "On: a second launch" : "Off (recommended)"));

        // What a click does: the state flips and the click callback runs.
        auto& toggle = page.getMultipleInstancesSwitch();
        // Synchronous notification runs the callback inside this call, so the checks below need no
        // message loop.
        toggle.setToggleState (! toggle.getToggleState(), juce::sendNotificationSync);
        // `reported` is shared by both passes, so only its last entry belongs to this click.
        EXPECT_EQ (reported.allowMultiple.back(), ! startOn);
        EXPECT_TRUE (allVisible (page, ! startOn));
        EXPECT_EQ (page.getCardBounds().getHeight(), startOn ? 148 : 492);
        EXPECT_TRUE (page.getHintLabel().getText().startsWith (startOn ? "Off (recommended)" : "On: a second launch"));
    }
}

TEST (StartupPageTest, APageTooSmallForTheCardGivesZeroSizesNeverNegativeOnes)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Reported reported;
    StartupPage page ("Instance", true, {}, makeAccess (reported));
    // Includes an empty page, one that is narrow but tall, and some that have room for only part
    // of the card.
    for (const auto size : { juce::Point<int> { 0, 0 }, { 20, 20 }, { 60, 90 }, { 300, 140 }, { 400, 300 }, { 30, 900 } })
    {
        page.setSize (size.x, size.y);
        EXPECT_TRUE (noNegativeSize (page)) << size.x << "x" << size.y;
        EXPECT_GE (page.getCardBounds().getHeight(), 0);
        // 92 pixels of the height lie outside the card: a page 140 high leaves it at most 48, and
        // one 90 high would give -2, which has to become 0.
        EXPECT_LE (page.getCardBounds().getHeight(), std::max (0, size.y - 32 - 60));
    }
    // Everything fits at a roomy size: the bottom hint ends inside the card.
    page.setSize (760, 700);
    for (auto* c : page.getCoordinationControls())
        EXPECT_TRUE (page.getCardBounds().contains (c->getBounds())) << c->getName();
}

TEST (StartupPageTest, EachChangeReachesItsCallbackAtOnce)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Reported reported;
    StartupPage page ("Instance", true, {}, makeAccess (reported));
    page.setSize (760, 700);

    EXPECT_EQ (page.getProfileList().getText(), "Backup Rig");
    // Item ids are the stored value plus one, because a JUCE combo box uses 0 for "nothing
    // selected": action 2 is item 3, and protection level 1 is item 2.
    EXPECT_EQ (page.getActionList().getSelectedId(), 3);
    EXPECT_FALSE (page.getActionList().isItemEnabled (4)) << "pause others cannot be chosen";
    EXPECT_EQ (page.getProtectionList().getSelectedId(), 2);
    EXPECT_EQ (page.getLastSetLabel().getText(), "Profile last Set: (none yet)");
    // Filling the controls from the stored values must not be reported as if the user had changed
    // them.
    EXPECT_TRUE (reported.profiles.empty() && reported.actions.empty() && reported.groups.empty());

    // Item 3 is the third profile, "sfx". In the two lists below one is taken off again: item 2
    // reports action 1 and item 3 reports level 2.
    page.getProfileList().setSelectedId (3, juce::sendNotificationSync);
    page.getActionList().setSelectedId (2, juce::sendNotificationSync);
    page.getProtectionList().setSelectedId (3, juce::sendNotificationSync);
    // The editor reports its changes on the message loop, each as it comes.
    page.getGroupEditor().setText ("  Backup  ", true);
    // The report comes after setText() has returned, so the second edit waits until the first one
    // is recorded.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return reported.groups.size() == 1; }));
    page.getGroupEditor().setText ("", true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return reported.groups.size() == 2; }));
    EXPECT_EQ (reported.profiles, std::vector<juce::String> { "sfx" });
    EXPECT_EQ (reported.actions, std::vector<std::int32_t> { 1 });
    EXPECT_EQ (reported.levels, std::vector<std::int32_t> { 2 });
    ASSERT_EQ (reported.groups.size(), 2u);
    // The blanks around the name are trimmed before it is reported, and clearing the field is
    // reported as an empty name instead of being dropped.
    EXPECT_EQ (reported.groups[0], "Backup");
    EXPECT_EQ (reported.groups[1], "");

    // duck_others (4) and values outside the list show "Independent"; a
    // profile id not in the list selects the first; empty callbacks are skipped.
    Reported other;
    // Action 4 would be item 5 by the usual rule, but the list falls back to item 1.
    auto access = makeAccess (other, 4);
    access.activeProfileId = "gone";
    access.profileLastSetPath = "/shows/main.tarvelo";
    access.setCoordinationAction = nullptr;
    StartupPage duck ("Instance", true, {}, access);
    EXPECT_EQ (duck.getActionList().getSelectedId(), 1);
    EXPECT_EQ (duck.getProfileList().getSelectedId(), 1);
    EXPECT_EQ (duck.getLastSetLabel().getText(), "Profile last Set: /shows/main.tarvelo");
    // The callback is null, so choosing an item has to be harmless and report nothing.
    duck.getActionList().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (other.actions.empty());
}

TEST (StartupPageTest, PaintsTheCardInEveryTheme)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Reported reported;
    for (const auto& theme : { makeBroadcastDarkTheme(), makeBroadcastLightTheme() })
    {
        // Made current before the page is built, so both its construction and its painting see
        // this theme.
        theme.makeCurrent();
        StartupPage page ("Instance", true, {}, makeAccess (reported));
        page.setSize (760, 640);
        const auto image = page.createComponentSnapshot (page.getLocalBounds());
        const auto png = artifactDir ("app").getChildFile ("startup-page-" + theme.id + ".png");
        // The output stream would append to a picture left by an earlier run.
        png.deleteFile();
        juce::FileOutputStream out (png);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        // The badge's outline in the warning colour.
        const auto badge = page.getCoordinationControls()[1]->getBounds();
        // One pixel in from the left edge, halfway down, lies on the outline. Both alphas are set
        // to 1 so that only the colour is compared.
        EXPECT_EQ (image.getPixelAt (badge.getX() + 1, badge.getCentreY()).withAlpha (1.0f),
                   theme.colour (ThemeColourIndex::warning).withAlpha (1.0f));
    }
}
