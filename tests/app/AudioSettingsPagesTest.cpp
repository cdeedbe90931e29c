// The Audio tab of the settings window: the routing rows (pair items and the
// auxiliary device choice), the device page's output configuration cards,
// the walkers that restyle JUCE's device selector, the processing presets
// view, the auxiliary device list and assignment behind the rows, and a
// device poller notice refreshing the open window's rows. Pictures of the
// Audio tab's pages in every theme go to the build folder.
#include "app/settings/SettingsWindowFlows.h"
#include "settings/SettingsKeys.h"
#include "settings/views/AudioSettingsPage.h"
#include "settings/views/OutputRoutingPage.h"
#include "settings/views/ProcessingPresetsView.h"
#include "settings/views/SelectorWalkers.h"
#include "settings/views/SettingsView.h"
#include "ui/UiTest.h"
#include "ui/theme/TextStyles.h"

#include "AppTestSupport.h"
#include "audio/DeviceTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// Writes each item as id and text, such as "3:Booth", so one comparison covers the ids, the texts
// and their order.
juce::StringArray comboItemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (juce::String (box.getItemId (i)) + ":" + box.getItemText (i));
    return items;
}

// Gives each test one fake device with eight channels. routing() returns the engine's own object
// and not a copy, so an edit made through a page shows up in the checks at once.
class AudioSettingsPagesTest : public UiTest
{
protected:
    FakeDeviceRig devices { { deviceTraits ("Desk", 8) } };
    BusRouting& routing() { return devices.engine->busRouting; }
};

} // namespace

TEST_F (AudioSettingsPagesTest, RoutingRowsOfferThePairsThatFitAndSelectTheStoredOne)
{
    // start counts channels from 0 while selectedId counts pairs from 1, so start 6 is channels
    // 7/8 and id 6 / 2 + 1 = 4. An id of 0 means that nothing is selected.
    struct Case
    {
        int channels, start, count;
        int selectedId;
    };
    // A routing that matches no offered pair leaves the box empty instead of showing a
    // neighbouring pair. In the last row 20 channels would make ten pairs, but the list stops at
    // eight, and start 14 is the eighth.
    const Case cases[] = {
        { 8, 6, 2, 4 },   // channels 7/8
        { 8, 8, 2, 0 },   // beyond the device
        { 8, 0, 2, 1 },
        { 8, 3, 2, 0 },   // odd start: no pair
        { 8, 2, 1, 0 },   // mono: no pair
        { 1, 0, 2, 0 },   // fewer than 2 channels: no item at all
        { 20, 14, 2, 8 }, // at most eight pairs
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, start " + juce::String (c.start));
        routing().setBus (0, c.start, c.count, true);
        int saves = 0;
        AuxDeviceRouteAccess aux;
        // The blanks are deliberate: the item text below reads "Desk", so the name has to be
        // trimmed before it is shown.
        aux.primaryDeviceName = [] { return juce::String (" Desk "); };
        aux.assignDevice = [] (int, const juce::String&) { return true; };   // Master stays on pairs anyway
        OutputRoutingPage page (routing(), [&c] { return c.channels; }, [&saves] { ++saves; }, aux);
        auto* master = page.getRow (0);
        ASSERT_NE (master, nullptr);
        EXPECT_FALSE (master->usesDeviceChoice());
        const int pairs = juce::jmin (8, c.channels / 2);
        ASSERT_EQ (master->getPairBox().getNumItems(), pairs);
        // Index 3 exists only when at least four pairs are offered.
        if (pairs >= 4)
        {
            EXPECT_EQ (master->getPairBox().getItemText (3), "Out 7/8 - Desk");
        }
        EXPECT_EQ (master->getPairBox().getSelectedId(), c.selectedId);
        EXPECT_EQ (saves, 0) << "building the rows stores nothing";
    }
}

TEST_F (AudioSettingsPagesTest, RoutingPageHasTwoRowsAndItsEditsGoIntoTheLiveRouting)
{
    // An odd start matches no pair, so the edit below has something to mend.
    routing().setBus (0, 3, 2, true);
    routing().setBus (1, 2, 2, false);
    int saves = 0;
    OutputRoutingPage page (routing(), [] { return 8; }, [&saves] { ++saves; }, {});
    page.setSize (700, 400);
    // Rows exist for buses 0 and 1. The remaining buses have none, and asking for them returns
    // null, which callers must expect.
    for (int bus = 2; bus < 6; ++bus)
        EXPECT_EQ (page.getRow (bus), nullptr);
    auto* master = page.getRow (0);
    auto* phones = page.getRow (1);
    ASSERT_TRUE (master != nullptr && phones != nullptr);
    EXPECT_EQ (master->getNameLabel().getText(), "Master");
    EXPECT_EQ (master->getRoleLabel().getText(), "PRIMARY");
    EXPECT_EQ (phones->getNameLabel().getText(), "Headphones / Cue");
    EXPECT_EQ (phones->getRoleLabel().getText(), "SEND");
    EXPECT_FALSE (phones->usesDeviceChoice()) << "without assignDevice the send uses pairs too";
    EXPECT_FALSE (phones->getEnableSwitch().getToggleState());

    // Choosing a pair rewrites start and count (an odd start is mended).
    master->getPairBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (routing().start (0), 4);
    EXPECT_EQ (routing().count (0), 2);
    EXPECT_TRUE (routing().isEnabled (0));
    EXPECT_EQ (saves, 1);

    phones->getEnableSwitch().triggerClick();
    // triggerClick posts its click as a message, so the switch has not moved yet when the call
    // above returns. The checks after the pump catch a click that never arrived.
    pumpMessagesUntil ([&] { return saves == 2; });
    EXPECT_TRUE (routing().isEnabled (1));
    EXPECT_EQ (saves, 2);
}

TEST_F (AudioSettingsPagesTest, TheSendRowChoosesAnAuxiliaryDeviceAndShowsARefusal)
{
    routing().setBus (1, 2, 2, true);
    juce::String playingOn;
    std::vector<std::pair<int, juce::String>> asked;
    bool accept = true;
    int saves = 0;
    AuxDeviceRouteAccess aux;
    // Covers what the row filters or rewrites: "Desk" is the primary device and is not listed
    // twice, "Primary Sound Driver" is shown under a Windows name, " Booth " is shown trimmed, and
    // the blank name is dropped.
    aux.listDevices = [] { return juce::StringArray { "Desk", "Primary Sound Driver", " Booth ", "" }; };
    aux.primaryDeviceName = [] { return juce::String ("Desk"); };
    aux.deviceForBus = [&playingOn] (int) { return playingOn; };
    // The fake moves playingOn only when it accepts. After a refusal deviceForBus therefore still
    // reports the old device, which the row needs to put its box back.
    aux.assignDevice = [&] (int bus, const juce::String& name)
    {
        asked.emplace_back (bus, name);
        if (accept)
            playingOn = name;
        return accept;
    };
    OutputRoutingPage page (routing(), [] { return 8; }, [&saves] { ++saves; }, aux);
    auto* phones = page.getRow (1);
    ASSERT_TRUE (phones->usesDeviceChoice());
    auto& box = phones->getDeviceBox();
    // Ids follow the shown order from 1, not the positions in the raw list. The primary item takes
    // its channels from the bus: start 2 gives 3/4.
    EXPECT_EQ (comboItemsOf (box),
               juce::StringArray ({ "1:Primary (Same Device, Ch 3/4)", "2:Windows Default Output Device", "3:Booth" }));
    EXPECT_EQ (box.getSelectedId(), 1);

    box.setSelectedId (3, juce::sendNotificationSync);
    ASSERT_EQ (asked.size(), 1u);
    // The request carries the name exactly as listed, blanks included, although the box shows it
    // trimmed. Passing on the shown text would name a device that the listing does not contain.
    EXPECT_EQ (asked[0], std::make_pair (1, juce::String (" Booth ")));
    EXPECT_EQ (saves, 1);

    // A refused choice: the box shows the device in force again, and the
    // routing is still stored.
    accept = false;
    box.setSelectedId (1, juce::sendNotificationSync);
    // The primary choice is requested with a default-constructed name instead of the primary
    // device's own name.
    EXPECT_EQ (asked.back(), std::make_pair (1, juce::String()));
    // The device in force is still " Booth ", so the row has to find its trimmed item again to
    // select id 3.
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_EQ (saves, 2);

    // Writing to the routing does not notify the row, so the primary item's text is brought up to
    // date by an explicit refresh.
    routing().setBus (1, 0, 2, true);
    phones->refreshDeviceChoices();
    EXPECT_EQ (box.getItemText (0), "Primary (Out 1/2)");
}

TEST_F (AudioSettingsPagesTest, AuxiliaryDeviceChoicesAndTheirStoredKeys)
{
    EXPECT_TRUE (auxDeviceChoices ({ "Booth", "Desk" }, false, "Desk").isEmpty()) << "no valid listing: nothing";
    // Each occurrence of the primary device is removed, as are the blank and the second "Booth";
    // what remains keeps its first-seen order.
    EXPECT_EQ (auxDeviceChoices ({ "Desk", "Booth", "", "Desk", "Booth", "Lobby" }, true, "Desk"),
               juce::StringArray ({ "Booth", "Lobby" }));

    TempDir folder;
    juce::ApplicationProperties properties;
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (folder.path()));
    AppSettingsStore settings (properties);
    bool accept = true;
    const auto route = [&accept] (int, const juce::String&) { return accept; };
    // Reads the properties file object directly and not through AppSettingsStore, so the check
    // covers the real key names as well as the values.
    const auto auxKeys = [&properties]
    {
        juce::StringArray keys;
        for (const auto& key : properties.getUserSettings()->getAllProperties().getAllKeys())
            if (key.contains ("aux.device"))
                keys.add (key + "=" + properties.getUserSettings()->getValue (key));
        return keys;
    };

    // The route accepted the device, so the answer is true even though nothing is stored for this
    // bus.
    EXPECT_TRUE (assignAuxDevice (route, settings, 0, "Booth"));
    EXPECT_TRUE (auxKeys().isEmpty()) << "Master has no key";
    EXPECT_TRUE (assignAuxDevice (route, settings, 1, ""));
    // Going back to the primary device writes the key with no name after it; the key is not left
    // out.
    EXPECT_EQ (auxKeys(), juce::StringArray ({ "headphones.aux.device=" }));
    EXPECT_TRUE (assignAuxDevice (route, settings, 3, "Lobby"));
    EXPECT_TRUE (auxKeys().contains ("matrix2.aux.device=Lobby"));
    accept = false;
    EXPECT_FALSE (assignAuxDevice (route, settings, 1, "Booth"));
    // StringArray::contains compares whole strings, so this fails if the refused "Booth" had been
    // stored after the equals sign.
    EXPECT_TRUE (auxKeys().contains ("headphones.aux.device=")) << "a refusal stores nothing";
}

TEST_F (AudioSettingsPagesTest, OutputConfigurationCardsFollowModeAndHeadphones)
{
    int mode = 0, channels = 2;
    bool headphones = false;
    std::vector<juce::String> calls;
    AudioProfileAccess access;
    // The getters read the test's locals on each call, so a case sets the locals and then asks the
    // page to refresh.
    access.outputChannelMode = [&mode] { return mode; };
    access.headphonesBusEnabled = [&headphones] { return headphones; };
    access.activeOutputChannelCount = [&channels] { return channels; };
    // The setters write the same locals that the getters read, as the real owner would, and log
    // each call so that its order can be checked.
    access.setOutputChannelMode = [&] (int m)
    {
        mode = m;
        calls.push_back ("mode " + juce::String (m));
    };
    access.setHeadphonesBusEnabled = [&] (bool on)
    {
        headphones = on;
        calls.push_back (on ? "phones on" : "phones off");
    };
    AudioPage page (devices.manager(), access);
    page.setSize (700, 560);

    // One digit per card from left to right: "010" means that only the second card is selected.
    const auto selectedCards = [&page]
    {
        juce::String s;
        for (int i = 0; i < 3; ++i)
            s << (page.getCard (i).selected ? "1" : "0");
        return s;
    };
    struct Shown
    {
        int mode;
        bool headphones;
        const char* cards;
    };
    // The cards reflect mode and headphones together. Dual mono with the headphones bus off fits
    // no card, so none is selected, and a mode above 1 such as 5 counts as dual mono.
    for (const auto& c : { Shown { 0, false, "100" }, Shown { 0, true, "010" }, Shown { 1, true, "001" },
                           Shown { 1, false, "000" }, Shown { 5, true, "001" } })
    {
        mode = c.mode;
        headphones = c.headphones;
        page.refreshOutputConfiguration();
        EXPECT_EQ (selectedCards(), c.cards) << "mode " << c.mode << ", headphones " << c.headphones;
    }

    // From dual mono with the bus off, "Speaker Only" sets mode 0, bus off.
    mode = 1;
    headphones = false;
    page.applyOutputConfiguration (0);
    // "phones off" is sent although the bus was off already: both setters are called without
    // comparing first, the mode before the bus.
    EXPECT_EQ (calls, std::vector<juce::String> ({ "mode 0", "phones off" }));
    calls.clear();
    page.applyOutputConfiguration (1);
    page.applyOutputConfiguration (2);
    EXPECT_EQ (calls, std::vector<juce::String> ({ "mode 0", "phones on", "mode 1", "phones on" }));
    // No refresh is requested here, so applying a configuration has to update the cards itself.
    EXPECT_EQ (selectedCards(), "001");

    // One channel: Dual Mono is disabled and refused with its message.
    channels = 1;
    page.refreshOutputConfiguration();
    EXPECT_FALSE (page.getCard (2).isEnabled());
    calls.clear();
    // Calling the method goes round the disabled card, so this proves that the refusal sits in the
    // method too and comes before either setter is called.
    page.applyOutputConfiguration (2);
    EXPECT_TRUE (calls.empty());
    // The refusal opens a window on the desktop that would outlive this test, so it is deleted
    // here. The loop counts down because deleting a window removes it from the list being walked.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
        {
            EXPECT_EQ (dialog->getName(), "Dual Mono requires 2 output channels");
            delete dialog;
        }
    EXPECT_EQ (AudioPage::dualMonoRefusalMessage (1),
               "The current audio device exposes 1 output channel. Dual Mono sends Master to the left output and "
               "Phones/Cue to the right, so it needs at least 2 channels.");
    // The singular "channel" is used for exactly 1; both 0 and 2 take the plural.
    EXPECT_TRUE (AudioPage::dualMonoRefusalMessage (0).contains ("0 output channels."));
    EXPECT_TRUE (AudioPage::dualMonoRefusalMessage (2).contains ("2 output channels."));
}

TEST_F (AudioSettingsPagesTest, PreferredDeviceStrip)
{
    juce::String preferred;
    bool missing = false;
    AudioProfileAccess access;
    access.preferredDeviceName = [&preferred] { return preferred; };
    access.preferredDeviceMissing = [&missing] { return missing; };
    AudioPage page (devices.manager(), access);
    EXPECT_EQ (page.getPreferredValueLabel().getText(), "(not set)");
    // The colour tells the states apart as well as the text: theme entry 13 when no name is set,
    // entry 14 when the named device is missing.
    EXPECT_EQ (page.getPreferredValueLabel().findColour (juce::Label::textColourId), currentTheme().colour (13));
    EXPECT_FALSE (page.getClearButton().isEnabled());
    EXPECT_FALSE (page.getSetCurrentButton().isEnabled());

    preferred = "Desk";
    missing = true;
    // The page does not watch the callbacks' values, so the labels and buttons change on this call
    // and not on the assignments above.
    page.refreshDeviceLabels();
    EXPECT_EQ (page.getPreferredValueLabel().getText(), "Desk   -  MISSING");
    EXPECT_EQ (page.getPreferredValueLabel().findColour (juce::Label::textColourId), currentTheme().colour (14));
    // Clear depends on a name being stored, not on the device being present, so a missing device
    // can still be cleared.
    EXPECT_TRUE (page.getClearButton().isEnabled());
    missing = false;
    page.refreshDeviceLabels();
    EXPECT_EQ (page.getPreferredValueLabel().getText(), "Desk   -  Known-Good");

    // Without any callback: "Speaker Only" shown, Dual Mono disabled.
    AudioPage bare (devices.manager(), {});
    // An access object with no functions set is allowed, so the page has to check for a callback
    // before calling it and fall back to a default.
    EXPECT_TRUE (bare.getCard (0).selected);
    EXPECT_FALSE (bare.getCard (2).isEnabled());
}

TEST_F (AudioSettingsPagesTest, SelectorWalkersOnANestedTree)
{
    juce::Component root, panel;
    root.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 600, 400);
    juce::Label label ({}, "Output:"), farLabel ({}, "Sample rate:");
    juce::ComboBox box, leftBox;
    juce::ListBox list;
    juce::TextButton below ("Test");
    // The casts give the list one element type; without them the different pointer types would not
    // deduce to a common one.
    for (juce::Component* c : { (juce::Component*) &label, (juce::Component*) &box, (juce::Component*) &farLabel,
                                (juce::Component*) &leftBox, (juce::Component*) &list, (juce::Component*) &below })
        panel.addAndMakeVisible (c);
    label.setBounds (20, 10, 100, 24);
    box.setBounds (200, 10, 300, 24);
    farLabel.setBounds (20, 50, 150, 24);
    leftBox.setBounds (60, 50, 300, 24);   // starts left of the label's end: not its control
    list.setBounds (200, 90, 300, 120);
    below.setBounds (200, 220, 80, 24);

    styleSelectorControls (root);
    // Controls grow around their centre line: the box goes from 24 to 28 high, so its top moves up
    // 2 to 8, and the button goes from 24 to 30, so its top moves up 3 to 217.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (200, 8, 300, 28));
    EXPECT_EQ (below.getBounds(), juce::Rectangle<int> (200, 217, 80, 30));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centredLeft);

    int widest = 0;
    // The walker raises the number passed by reference when it meets a wider label, so it has to
    // start at 0.
    measureWidestLabel (root, widest);
    EXPECT_GT (widest, 0);
    alignSelectorLabels (root, 8, 100, 140, 12);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 10, 100, 24));
    // The right edge stays at 200 + 300 = 500, so moving the left edge to 140 gives a width of
    // 360.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (140, 8, 360, 28)) << "moved left, right edge kept";
    EXPECT_EQ (leftBox.getBounds(), juce::Rectangle<int> (60, 48, 300, 28)) << "never moved right";

    // A label attached to the control below moves once, with its control.
    juce::Label belowLabel ({}, "Buffer:");
    panel.addAndMakeVisible (belowLabel);
    // An attached label follows its component by itself. A walker that shifted both would move the
    // label twice, which the gap measured next would reveal.
    belowLabel.attachToComponent (&below, true);
    const int labelGap = below.getY() - belowLabel.getY();
    capListBoxHeights (root);
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (200, 90, 300, 64));
    // The list shrank from 120 to 64, and the 56 pixels it gave up are taken from the top of what
    // lies below it.
    EXPECT_EQ (below.getY(), 217 - 56);
    EXPECT_EQ (below.getY() - belowLabel.getY(), labelGap);
    EXPECT_EQ (box.getY(), 8) << "what is above stays";

    int changes = 0;
    // Same text and id as the "no device" item that JUCE's own device selector adds.
    box.addItem ("<< none >>", -1);
    box.addItem ("Desk", 1);
    box.onChange = [&changes] { ++changes; };
    relabelNoDeviceItems (root);
    EXPECT_EQ (box.getItemText (0), "Disabled");
    // Nothing was selected before the call, so -1 shows that the walker also selects the item it
    // renamed.
    EXPECT_EQ (box.getSelectedId(), -1);
    EXPECT_EQ (box.getText(), "Disabled");
    // A ComboBox can deliver its change message later, so the loop runs briefly before the count
    // is trusted; otherwise a late notification would be missed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (changes, 0);
}

TEST_F (AudioSettingsPagesTest, AudioTabsAndTheRealSelectorRestyled)
{
    devices.open ("Desk");
    // The page built next takes ownership, so this raw pointer is valid for as long as that page
    // lives and must not be deleted here.
    auto* device = new AudioPage (devices.manager(), {});
    AudioSettingsPage page (std::unique_ptr<juce::Component> (device), std::make_unique<ProcessingPresetsView> (1, nullptr),
                            std::make_unique<OutputRoutingPage> (routing(), [] { return 8; }, nullptr, AuxDeviceRouteAccess {}));
    page.setSize (730, 548);
    EXPECT_EQ (page.getTabBar().getTabNames(), juce::StringArray ({ "Device", "Routing", "Processing" }));
    EXPECT_EQ (page.getShownTab(), 0);
    EXPECT_TRUE (device->isVisible());
    // One below the first tab and one past the last: both are ignored, and the shown tab stays.
    for (int bad : { -1, 3 })
    {
        page.showTab (bad);
        EXPECT_EQ (page.getShownTab(), 0);
    }
    page.showTab (2);
    EXPECT_TRUE (page.getSubPage (2)->isVisible());
    EXPECT_FALSE (device->isVisible());
    EXPECT_EQ (page.getTabBar().getSelectedIndex(), 2);

    // JUCE's selector after our walkers: no list box over 64 pixels, combo
    // boxes 28 high, and the output device choice found by the hook.
    auto& selector = device->getSelector();
    selector.setSize (700, 360);
    // A lambda cannot name itself, so the recursion goes through a std::function captured by
    // reference.
    std::function<void (juce::Component&)> check = [&check] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (dynamic_cast<juce::ListBox*> (child) != nullptr)
            {
                EXPECT_LE (child->getHeight(), 64);
            }
            // Combo boxes without a height have not been laid out, so the 28 pixel rule does not
            // apply to them.
            if (dynamic_cast<juce::ComboBox*> (child) != nullptr && child->getHeight() > 0)
            {
                EXPECT_EQ (child->getHeight(), 28);
            }
            check (*child);
        }
    };
    check (selector);
    EXPECT_NE (TarveloAudioDeviceSelector::findDeviceComboBox (selector), nullptr);
}

TEST_F (AudioSettingsPagesTest, PresetRowsAndTheChain)
{
    // Joins a stage's labels and values into one string, so a missing, extra or reordered row
    // fails the comparison just as a wrong value does.
    const auto rowsText = [] (int stage, int preset)
    {
        juce::StringArray values;
        for (const auto& row : presetStageRows (stage, makeProcessingPresetConfig (preset)))
            values.add (row.label + " " + row.value);
        return values.joinIntoString (", ");
    };
    EXPECT_EQ (rowsText (1, 4), "Threshold -9.0 dB, Knee 3.0 dB, Ratio 9.00:1, Attack 1 ms, Release 100 ms, Makeup 3.6 dB");
    EXPECT_EQ (rowsText (0, 4), "Threshold -15.0 dB, Target -12.0 dB, Boost 15.0 dB, Attack 5.0 s, Release 35.0 s");
    // The unit follows the size of the time: the release reads 35.0 s in preset 4 but 2.0 min
    // here, and the compressor's short times above read in ms.
    EXPECT_EQ (rowsText (0, 5), "Threshold -15.0 dB, Target -12.0 dB, Boost 15.0 dB, Attack 10.0 s, Release 2.0 min");
    EXPECT_TRUE (rowsText (1, 5).contains ("Knee 18.0 dB"));
    EXPECT_EQ (rowsText (3, 0), "Target 0.0 LUFS, Max boost 9.0 dB, Max cut -18.0 dB, Fletcher 40 to 80 dB SPL");
    EXPECT_EQ (rowsText (0, 1), "Threshold -15.0 dB, Target -18.0 dB, Boost 15.0 dB, Attack 10.0 s, Release 3.3 min");
    // The input is in milliseconds and is cut, not rounded: rounding would give "1000 ms", which
    // belongs to the seconds format.
    EXPECT_EQ (formatPresetTime (999.9f), "999 ms");
    EXPECT_EQ (ProcessingPresetsView::chainNodeWidth (600), 64);
    EXPECT_EQ (ProcessingPresetsView::chainNodeWidth (300), 40);
    for (int p = 0; p < 6; ++p)
        EXPECT_FALSE (makeProcessingPresetConfig (p).gainStageEnabled) << "the MASTER stage is off in every preset";

    std::vector<int> chosen;
    // Starting with preset 2 must not report a choice, which is why the list compared below holds
    // 4 alone.
    ProcessingPresetsView view (2, [&chosen] (int p) { chosen.push_back (p); });
    view.setSize (730, 500);
    EXPECT_TRUE (view.getPresetButton (2).getToggleState());
    EXPECT_EQ (view.getDescriptionLabel().getText(), "Louder music playback. +3 dB in, 2.0:1.");
    view.getPresetButton (4).triggerClick();
    // The click arrives as a message, so the view's state is read only after the callback has run.
    pumpMessagesUntil ([&chosen] { return ! chosen.empty(); });
    EXPECT_EQ (chosen, std::vector<int> { 4 });
    EXPECT_EQ (view.getCurrentPreset(), 4);
    EXPECT_FALSE (view.getPresetButton (2).getToggleState());
    EXPECT_EQ (view.getDescriptionLabel().getText(), processingPresetDescription (4));
    // An unknown preset has a blank description and does not borrow that of the default.
    EXPECT_EQ (processingPresetDescription (6), juce::String());
    EXPECT_GT (view.getCardGridArea().getHeight(), 0);
}

TEST_F (AudioSettingsPagesTest, APollerNoticeRefreshesTheOpenWindowsRoutingRows)
{
    // Atomic so that the listing function may run on a thread other than the one running the test.
    std::atomic<int> listings { 0 };
    AuxDeviceListPoller poller ([&listings]
                                {
                                    ++listings;
                                    return juce::StringArray { "Desk", "Booth" };
                                },
                                0);
    SettingsViewInputs in;
    in.deviceManager = &devices.manager();
    in.busRouting = &routing();
    in.outputChannelCount = [] { return 8; };
    in.auxDeviceRoutes.primaryDeviceName = [] { return juce::String ("Desk"); };
    in.auxDeviceRoutes.listDevices = [&poller]
    {
        // Until a listing has succeeded valid is false and auxDeviceChoices returns nothing, which
        // leaves the row with its primary item alone.
        const auto [names, valid] = poller.getLastDeviceNames();
        return auxDeviceChoices (names, valid, "Desk");
    };
    in.auxDeviceRoutes.assignDevice = [] (int, const juce::String&) { return true; };
    auto view = std::make_unique<SettingsView> (std::move (in));
    auto* routingPage = view->getOutputRoutingPage();
    ASSERT_NE (routingPage, nullptr);
    auto& box = routingPage->getRow (1)->getDeviceBox();
    EXPECT_EQ (box.getNumItems(), 1) << "before the first listing only the primary choice";

    SettingsView* open = view.get();
    // The notice captures the pointer variable itself by reference, so it sees the later change to
    // null and does not hold on to a window that has gone.
    poller.start ([&open]
                  {
                      if (open != nullptr)
                          if (auto* page = open->getOutputRoutingPage())
                              page->refreshDeviceChoices();
                  });
    poller.requestRefresh();
    // The new item appears only while messages are pumped, after the poller has listed the devices
    // and its notice has refreshed the row.
    ASSERT_TRUE (pumpMessagesUntil ([&box] { return box.getNumItems() == 2; }));
    EXPECT_EQ (box.getItemText (1), "Booth");
    // The order matters: the pointer is cleared before the view is destroyed, so a notice arriving
    // in between finds null. The poller goes last because the view's listing callback refers to
    // it.
    open = nullptr;
    view.reset();
    poller.stop();
}

TEST_F (AudioSettingsPagesTest, AudioPagesPaintedInEveryTheme)
{
    devices.open ("Desk");
    routing().setBus (1, 2, 2, true);
    for (const auto* theme : builtInThemes())
    {
        // The theme is set before the page is built, so components that read theme colours in
        // their constructors get the right ones.
        useTheme (*theme);
        for (int tab = 0; tab < 3; ++tab)
        {
            // Each picture gets a page of its own, so no tab or colour state carries over from the
            // picture before.
            AudioProfileAccess access;
            access.headphonesBusEnabled = [] { return true; };
            access.activeOutputChannelCount = [] { return 8; };
            access.preferredDeviceName = [] { return juce::String ("Desk"); };
            AudioSettingsPage page (std::make_unique<AudioPage> (devices.manager(), access),
                                    std::make_unique<ProcessingPresetsView> (4, nullptr),
                                    std::make_unique<OutputRoutingPage> (routing(), [] { return 8; }, nullptr,
                                                                         AuxDeviceRouteAccess {}));
            page.setSize (730, 548);
            page.showTab (tab);
            // Runs after the tab is chosen and before painting, so the picture shows the theme's
            // colours across the whole component tree.
            applyThemeColoursToTree (page);
            const auto image = paintComponent (page, theme->panelBackground);
            // Tab and theme are both part of the file name, such as "settings-audio-routing-"
            // followed by the theme's short name, so the pictures do not overwrite one another.
            EXPECT_TRUE (savePicture (image, "settings", "settings-audio-" + page.getTabBar().getTabNames()[tab].toLowerCase()
                                                             + "-" + shortName (*theme))
                             .existsAsFile());
        }
    }
}
