/*
 * Hosts the audio sub-pages behind a tab bar and implements the device page, which shows and
 * changes the output set-up through a bundle of callbacks. Clicks on its cards and buttons call
 * into the bundle, then the page reads the state back, so its marks and labels follow what the
 * callbacks report and not what was clicked. A timer repeats that reading to pick up changes made
 * elsewhere. The styled selector reworks the inherited layout on every resize, and the device
 * page's timer repeats one of those steps.
 */
#include "settings/views/AudioSettingsPage.h"

#include "settings/views/SelectorWalkers.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/OutputRoutingSelector.h"

namespace tarvelo
{
namespace
{

// Three stacked bars, all centred on x = 16 of the 32 unit box. The adjacent literals join into
// one string.
constexpr const char* jackSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)"
    R"(<rect fill="#000000" x="13" y="2" width="6" height="7" rx="1"/>)"
    R"(<rect fill="#000000" x="11" y="9" width="10" height="12" rx="2"/>)"
    R"(<rect fill="#000000" x="14.5" y="21" width="3" height="9" rx="1"/>)"
    R"(</svg>)";

struct CardText
{
    const char* title;
    const char* description;
};

// The order is a contract: the position is the index given to applyOutputConfiguration, and the
// icons in the AudioPage constructor follow it too.
const CardText cardTexts[] = {
    { "Speaker Only", "Master only. Cue send off." },
    { "Speaker + Headphones / Cue", "Master plus Cue send." },
    { "Dual Mono Jack", "Master left, Cue right." },
};

} // namespace

//==============================================================================
AudioSettingsPage::AudioSettingsPage (std::unique_ptr<juce::Component> device, std::unique_ptr<juce::Component> processing,
                                      std::unique_ptr<juce::Component> routing)
{
    title.setText ("Audio", juce::dontSendNotification);
    styleTitleLabel (title);
    addAndMakeVisible (title);
    tabBar.equalWidths = true;
    addAndMakeVisible (tabBar);

    // Tab order differs from parameter order: the constructor takes device, processing, routing,
    // while the tabs run Device, Routing, Processing. showTab and getSubPage use the tab order.
    std::pair<const char*, std::unique_ptr<juce::Component>> named[] = {
        { "Device", std::move (device) }, { "Routing", std::move (routing) }, { "Processing", std::move (processing) }
    };
    for (auto& [name, page] : named)
    {
        // An empty component stands in for a null page, so pages holds no null, its indices match
        // the tab names, and showTab and resized can dereference freely.
        if (page == nullptr)
            page = std::make_unique<juce::Component>();
        addChildComponent (*page);
        names.add (name);
        pages.push_back (std::move (page));
    }
    tabBar.setTabNames (names);
    tabBar.onTabSelected = [this] (int index) { showTab (index); };
    showTab (0);
    pages[0]->setVisible (true);
}

// An index out of range leaves the shown tab as it was. Otherwise exactly one page ends up
// visible, since each page's visibility is set from the comparison.
void AudioSettingsPage::showTab (int index)
{
    if (index < 0 || index >= (int) pages.size())
        return;
    shownTab = index;
    tabBar.setSelectedIndex (juce::jmin (index, names.size() - 1));
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i]->setVisible ((int) i == index);
    repaint();
}

void AudioSettingsPage::resized()
{
    auto area = getLocalBounds();
    auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    take (16);
    title.setBounds (take (24).reduced (16, 0));
    take (8);
    tabBar.setBounds (take (38).reduced (16, 0));
    take (6);
    // Hidden pages get the same bounds as the shown one, so switching tabs needs no new layout.
    for (auto& page : pages)
        page->setBounds (area);
}

//==============================================================================
void StyledAudioDeviceSelector::resized()
{
    // JUCE's own layout (and the operator-pick hook) first, then ours.
    TarveloAudioDeviceSelector::resized();
    styleSelectorControls (*this);
    // Stays 0 if no label is measured, and the alignment is then skipped. With a widest label of
    // 120 the two derived arguments are 128 and 144.
    int widest = 0;
    measureWidestLabel (*this, widest);
    if (widest > 0)
        alignSelectorLabels (*this, 8, widest + 8, widest + 24, 12);
    capListBoxHeights (*this);
    relabelNoDeviceItems (*this);
    applyThemeColoursToTree (*this);
}

//==============================================================================
AudioPage::AudioPage (juce::AudioDeviceManager& manager, AudioProfileAccess a) : access (std::move (a))
{
    preferredLabel.setText ("Preferred Device", juce::dontSendNotification);
    styleSecondaryLabel (preferredLabel);
    styleFieldLabel (preferredValue);
    configHeading.setText ("Output Configuration", juce::dontSendNotification);
    styleHeadingLabel (configHeading);
    configHint.setText ("Choose an output configuration, then select the driver and outputs below.",
                        juce::dontSendNotification);
    styleHintLabel (configHint);
    hardwareHeading.setText ("Hardware", juce::dontSendNotification);
    styleHeadingLabel (hardwareHeading);
    for (auto* label : { &preferredLabel, &preferredValue, &configHeading, &configHint, &hardwareHeading })
        addAndMakeVisible (label);

    // The pointers refer to the member access, not to the constructor's parameter, which has been
    // moved from. They stay valid for the clicks because the buttons and access live in the same
    // page.
    const std::pair<juce::TextButton*, std::function<void()>*> buttons[] = {
        { &setCurrentButton, &access.setCurrentAsPreferred },
        { &clearButton, &access.clearPreferredDevice },
        { &rescanButton, &access.rescanDevices },
    };
    for (const auto& [button, actionOfButton] : buttons)
    {
        markAsFormControl (*button);
        // Captured by copy under a name of its own: clang before 16 cannot
        // capture a structured binding (the AddressSanitizer tree's compiler).
        button->onClick = [this, action = actionOfButton]
        {
            // Tested at the click, so a button with an empty action does nothing but refresh the
            // labels. That refresh shows the result at once instead of at the next timer tick.
            if (*action)
                (*action)();
            refreshDeviceLabels();
        };
        addAndMakeVisible (*button);
    }

    const juce::String icons[] = { loudspeakerIconSvg(), headphonesIconSvg(), jackSvg };
    for (int i = 0; i < 3; ++i)
    {
        auto& card = cards[(size_t) i];
        card.configure (cardTexts[i].title, cardTexts[i].description, {});
        card.setIconSvg (icons[i]);
        card.marginX = 16;
        card.marginY = 8;
        card.onClick = [this, i] { applyOutputConfiguration (i); };
        addAndMakeVisible (card);
    }

    selector = std::make_unique<StyledAudioDeviceSelector> (manager);
    selector->pickCallback = access.onOperatorDevicePick;
    addAndMakeVisible (*selector);

    // Both are read once here so the page is right when it first appears; the timer then repeats
    // them every 500 ms.
    refreshOutputConfiguration();
    refreshDeviceLabels();
    startTimerHz (2);
}

AudioPage::~AudioPage()
{
    // Ends the ticks before the members are destroyed, because timerCallback dereferences
    // selector.
    stopTimer();
}

void AudioPage::timerCallback()
{
    refreshDeviceLabels();
    refreshOutputConfiguration();
    // Repeated here as well as on a resize, so entries filled in between two layouts are
    // relabelled by the next tick.
    relabelNoDeviceItems (*selector);
}

// Shows one of three states: no preferred device, preferred but missing, or preferred and present.
// The missing flag counts only when there is a name. Colours are fetched from the current theme on
// each call, so a theme change reaches this text by the next tick.
void AudioPage::refreshDeviceLabels()
{
    const auto current = access.currentDeviceText ? access.currentDeviceText() : juce::String();
    const auto preferred = access.preferredDeviceName ? access.preferredDeviceName() : juce::String();
    const bool missing = access.preferredDeviceMissing && access.preferredDeviceMissing();
    const auto& theme = currentTheme();
    if (preferred.isNotEmpty())
    {
        preferredValue.setText (preferred + (missing ? "   -  MISSING" : "   -  Known-Good"), juce::dontSendNotification);
        preferredValue.setColour (juce::Label::textColourId, theme.colour (missing ? 14 : 11));
    }
    else
    {
        preferredValue.setText ("(not set)", juce::dontSendNotification);
        preferredValue.setColour (juce::Label::textColourId, theme.colour (13));
    }
    // Clear needs a preferred device to remove, and Set current needs a current device to adopt.
    clearButton.setEnabled (preferred.isNotEmpty());
    setCurrentButton.setEnabled (current.isNotEmpty());
}

void AudioPage::refreshOutputConfiguration()
{
    const int mode = access.outputChannelMode ? access.outputChannelMode() : 0;
    const bool headphones = access.headphonesBusEnabled && access.headphonesBusEnabled();
    // Mode 0 gives card 0 without the headphones bus and card 1 with it; mode 1 with the bus gives
    // card 2. Mode 1 without the bus fits no card, so -1 leaves all three unmarked.
    const int chosen = mode < 1 ? (headphones ? 1 : 0) : (headphones ? 2 : -1);
    for (int i = 0; i < 3; ++i)
    {
        auto& card = cards[(size_t) i];
        if (card.selected != (i == chosen))
        {
            card.selected = i == chosen;
            card.repaint();
        }
    }
    cards[2].setEnabled ((access.activeOutputChannelCount ? access.activeOutputChannelCount() : 0) > 1);
}

// Only a count of 1 takes the singular: "1 output channel", but "0 output channels".
juce::String AudioPage::dualMonoRefusalMessage (int count)
{
    return "The current audio device exposes " + juce::String (count) + " output channel" + (count == 1 ? "" : "s")
           + ". Dual Mono sends Master to the left output and Phones/Cue to the right, so it needs at least 2 channels.";
}

void AudioPage::applyOutputConfiguration (int index)
{
    const int count = access.activeOutputChannelCount ? access.activeOutputChannelCount() : 0;
    // Checked again although the card is disabled below 2 channels: that state can be half a
    // second old, and this method can be called directly. A refusal changes no setting.
    if (index == 2 && count < 2)
    {
        showConfirmDialog (this, CustomConfirmDialog::warning, "Dual Mono requires 2 output channels",
                           dualMonoRefusalMessage (count), { { "OK", {} } }, nullptr);
        refreshOutputConfiguration();
        return;
    }
    // The reverse of the mapping in refreshOutputConfiguration: index 0 sets mode 0 with the bus
    // off, 1 mode 0 with it on, 2 mode 1 with it on. Any other index acts like 0.
    const int mode = index == 2 ? 1 : 0;
    const bool headphones = index == 1 || index == 2;
    if (access.setOutputChannelMode)
        access.setOutputChannelMode (mode);
    if (access.setHeadphonesBusEnabled)
        access.setHeadphonesBusEnabled (headphones);
    refreshOutputConfiguration();
}

void AudioPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const int w = area.getWidth();
    auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    configHeading.setBounds (take (18));
    take (4);
    configHint.setBounds (take (20));
    take (16);
    auto row = take (72);
    // Three cards with two gaps of 10: a width of 620 gives 200 each.
    const int cardWidth = juce::jmax (0, (w - 20) / 3);
    for (int i = 0; i < 3; ++i)
        cards[(size_t) i].setBounds (row.getX() + i * (cardWidth + 10), row.getY(), cardWidth, row.getHeight());
    take (16);
    stripArea = take (46);
    {
        const int innerWidth = juce::jmax (0, w - 20);
        const int s = juce::jmax (0, stripArea.getHeight() - 16);
        const int labelWidth = juce::jmin (innerWidth, 116);
        // 218 is the sum of the buttons and gaps below: 88 + 6 + 50 + 6 + 68. The name gets what
        // is left, so at w = 620 it has 600 - 116 - 218 = 266. On a narrow page the name shrinks
        // to nothing first, then the buttons from the right.
        const int buttonsWidth = juce::jmin (innerWidth - labelWidth, 218);
        const int x = stripArea.getX() + 10, y = stripArea.getY() + 8;
        preferredLabel.setBounds (x, y, labelWidth, s);
        preferredValue.setBounds (x + labelWidth, y + 1, juce::jmax (0, innerWidth - labelWidth - buttonsWidth),
                                  juce::jmax (0, s - 2));
        auto buttons = juce::Rectangle<int> (x + innerWidth - buttonsWidth, y + (s - 28) / 2, buttonsWidth, 28);
        setCurrentButton.setBounds (buttons.removeFromLeft (juce::jmin (buttons.getWidth(), 88)));
        buttons.removeFromLeft (juce::jmin (buttons.getWidth(), 6));
        clearButton.setBounds (buttons.removeFromLeft (juce::jmin (buttons.getWidth(), 50)));
        buttons.removeFromLeft (juce::jmin (buttons.getWidth(), 6));
        rescanButton.setBounds (buttons.removeFromLeft (juce::jmin (buttons.getWidth(), 68)));
    }
    take (14);
    hardwareHeading.setBounds (take (18));
    take (2);
    selector->setBounds (area);
}

void AudioPage::paint (juce::Graphics& g)
{
    // stripArea is empty until resized has run, and the outline is then left out.
    if (stripArea.getWidth() > 0 && stripArea.getHeight() > 0)
    {
        g.setColour (currentTheme().colour (2));
        g.drawRect (stripArea, 1);
    }
}

} // namespace tarvelo
