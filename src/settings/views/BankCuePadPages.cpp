/*
 * Implements three pages for editing one Bank: pad defaults, audio defaults with output route, and
 * package import and export. The first two work on copies taken in their constructors and combine
 * the Bank's own values with those of the Set it can inherit from. Clicks and slider moves change
 * these copies, and a refresh method then redraws the cards or the route from them. Flags record
 * that the user has chosen something, even if the choice equals the old value. The package page
 * holds no settings and only forwards its buttons to the actions it was given.
 */
#include "settings/views/BankCuePadPages.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{

// Values other than piano and toggle read as Play Restart, the same fallback that refresh uses to
// pick the restart card.
juce::String playModeName (CartPlayMode m)
{
    return m == CartPlayMode::piano ? "Piano" : m == CartPlayMode::toggle ? "Toggle" : "Play Restart";
}

// Every state but override counts as inheriting from the Set.
bool isOverridden (InheritState s) noexcept { return s == InheritState::override; }

} // namespace

//==============================================================================
juce::String BankCuePadDefaultsPage::summaryText (const BankCartSettings& s, const SetCartDefaults& set)
{
    // Each value is resolved on its own, so a Bank can override one and inherit the rest. With
    // Piano overridden and a Set of Toggle, Looped and multi, the text ends in "Piano + Looped +
    // Multi Pad".
    const auto play = isOverridden (s.playModeState) ? s.playModeOverride : set.playMode;
    const auto behavior = isOverridden (s.behaviorState) ? s.behaviorOverride : set.behavior;
    const auto concurrency = isOverridden (s.concurrencyState) ? s.concurrencyOverride : set.concurrency;
    return "Effective Bank Default: " + playModeName (play) + " + "
           + (behavior == CartBehavior::looped ? "Looped" : "Normal") + " + "
           + (concurrency == CartConcurrency::single ? "One at a Time" : "Multi Pad");
}

BankCuePadDefaultsPage::BankCuePadDefaultsPage (BankCartSettings s, SetCartDefaults set) : setDefaults (set)
{
    // The effective values become the working overrides.
    settings.playModeState = settings.behaviorState = settings.concurrencyState = InheritState::override;
    // An inherited value is copied in as if the Bank had set it: if the play mode is inherited and
    // the Set says toggle, the override becomes toggle. As all three states are now override, the
    // summary no longer depends on setDefaults, and the cards need to read only the override
    // fields.
    settings.playModeOverride = isOverridden (s.playModeState) ? s.playModeOverride : set.playMode;
    settings.behaviorOverride = isOverridden (s.behaviorState) ? s.behaviorOverride : set.behavior;
    settings.concurrencyOverride = isOverridden (s.concurrencyState) ? s.concurrencyOverride : set.concurrency;

    titleLabel.setText ("Cue Pad Defaults", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    playModeLabel.setText ("Play Mode", juce::dontSendNotification);
    behaviorLabel.setText ("Behavior", juce::dontSendNotification);
    concurrencyLabel.setText ("Concurrency", juce::dontSendNotification);
    for (auto* l : { &playModeLabel, &behaviorLabel, &concurrencyLabel })
        styleHeadingLabel (*l);
    styleHintLabel (summaryLabel);

    // Wires one card. The click handler keeps its own copy of action, because the parameter is
    // gone by the time a click arrives.
    const auto card = [this] (CuePadOptionCard& c, const char* title, const char* description, const char* badge,
                              std::function<void()> action)
    {
        c.configure (title, description, badge);
        c.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        c.onClick = [this, action]
        {
            // The setting must change before refresh, which reads it to move the marks and rebuild
            // the summary. touched is set even when the card was already selected.
            action();
            touched = true;
            refresh();
        };
        addAndMakeVisible (c);
    };
    card (restartCard, "Play Restart", "Restarts from the top each press.", "R", [this] { settings.playModeOverride = CartPlayMode::restart; });
    card (pianoCard, "Piano", "Hold to play; release stops.", "P", [this] { settings.playModeOverride = CartPlayMode::piano; });
    card (toggleCard, "Toggle", "First press starts, next stops.", "T", [this] { settings.playModeOverride = CartPlayMode::toggle; });
    card (normalCard, "Normal", "Plays once and stops at the end.", "N", [this] { settings.behaviorOverride = CartBehavior::normal; });
    card (loopedCard, "Looped", "Loops back until stopped.", "L", [this] { settings.behaviorOverride = CartBehavior::looped; });
    card (multiCard, "Multi Pad", "Multiple pads play together.", "M", [this] { settings.concurrencyOverride = CartConcurrency::multi; });
    card (oneAtATimeCard, "One at a Time", "Stops other playing pads.", "O", [this] { settings.concurrencyOverride = CartConcurrency::single; });

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &playModeLabel, &behaviorLabel,
                                                                &concurrencyLabel, &summaryLabel })
        addAndMakeVisible (comp);
    // Called directly and not through a card, so the first display leaves touched alone.
    refresh();
}

BankCuePadDefaultsPage::~BankCuePadDefaultsPage() = default;

void BankCuePadDefaultsPage::refresh()
{
    const auto select = [] (CuePadOptionCard& c, bool on)
    {
        if (c.selected != on)
        {
            c.selected = on;
            c.repaint();
        }
    };
    const auto& s = settings;
    // The first card of each row is tested by what the value is not, so a value outside the known
    // ones still leaves exactly one card selected in the row.
    select (restartCard, s.playModeOverride != CartPlayMode::piano && s.playModeOverride != CartPlayMode::toggle);
    select (pianoCard, s.playModeOverride == CartPlayMode::piano);
    select (toggleCard, s.playModeOverride == CartPlayMode::toggle);
    select (normalCard, s.behaviorOverride != CartBehavior::looped);
    select (loopedCard, s.behaviorOverride == CartBehavior::looped);
    select (multiCard, s.concurrencyOverride != CartConcurrency::single);
    select (oneAtATimeCard, s.concurrencyOverride == CartConcurrency::single);
    summaryLabel.setText (summaryText (settings, setDefaults), juce::dontSendNotification);
}

void BankCuePadDefaultsPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const auto take = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    titleLabel.setBounds (take (24));
    take (8);
    // Three cards and two gaps of 6 share the width, up to 200 a card: an area of 500 gives 162,
    // and from 612 on it is 200. Rows of two use the same width, so the columns line up.
    const int cardWidth = std::min (200, (area.getWidth() - 12) / 3);
    // Taken from the bottom before the rows are placed, so in a low window the rows lose height
    // first and the summary keeps its line.
    summaryLabel.setBounds (area.removeFromBottom (std::min (20, area.getHeight())));
    const auto row = [&] (juce::Label& label, std::initializer_list<CuePadOptionCard*> cards, bool gapFirst)
    {
        if (gapFirst)
            take (14);
        label.setBounds (take (18));
        take (6);
        auto cardsRow = take (64);
        for (auto* c : cards)
        {
            c->setBounds (cardsRow.removeFromLeft (std::min (cardWidth, cardsRow.getWidth())));
            cardsRow.removeFromLeft (std::min (6, cardsRow.getWidth()));
        }
    };
    row (playModeLabel, { &restartCard, &pianoCard, &toggleCard }, false);
    row (behaviorLabel, { &normalCard, &loopedCard }, true);
    row (concurrencyLabel, { &multiCard, &oneAtATimeCard }, true);
}

//==============================================================================
BankRoutingPage::BankRoutingPage (Values v) : audioDefaults (v.audioDefaults)
{
    // Bus 1 means phones, and the cue send exists only beside the master route. A Bank stored with
    // bus 1 and the cue flag on therefore starts as phones without cue; the Set's values are
    // reduced the same way, which makes the two comparable.
    bankOverride = v.bankRoutingMode == 1;
    bankPhone = v.bankOutputBus == 1;
    bankCue = ! bankPhone && v.bankCueToHeadphones;
    setPhone = v.setOutputBus == 1;
    setCue = ! setPhone && v.setCueToHeadphones;

    titleLabel.setText ("Audio", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    outputHeading.setText ("Audio Output", juce::dontSendNotification);
    volumeLabel.setText ("Volume", juce::dontSendNotification);
    fadeInLabel.setText ("Fade In", juce::dontSendNotification);
    fadeOutLabel.setText ("Fade Out", juce::dontSendNotification);
    for (auto* l : { &outputHeading, &statusLabel, &volumeLabel, &fadeInLabel, &fadeOutLabel })
        styleHeadingLabel (*l);
    // Set after the shared heading style, so this alignment is the one that stays.
    statusLabel.setJustificationType (juce::Justification::centredRight);

    routeSelector.setIdentifier ("bank");
    routeSelector.setSelectedRoutes (v.masterRouteName, v.phoneRouteName);
    routeSelector.onRoutingChanged = [this] (int route, bool cue) { chooseRoute (route, cue); };

    // The range has to be set before the value, because setValue clips to the range in force.
    const auto slider = [] (juce::Slider& s, double lo, double hi, double step, const char* suffix, double reset,
                            double value)
    {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setRange (lo, hi, step);
        s.setTextValueSuffix (suffix);
        s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 72, 22);
        s.setDoubleClickReturnValue (true, reset);
        // Filling in the value sends no change, so audioDefaults keeps what it was given until a
        // slider is moved.
        s.setValue (value, juce::dontSendNotification);
    };
    slider (volumeSlider, -60.0, 12.0, 0.1, " dB", 0.0, audioDefaults.gainDb);
    slider (fadeInSlider, 0.0, 5000.0, 1.0, " ms", 0.0, audioDefaults.fadeInMs);
    slider (fadeOutSlider, 0.0, 5000.0, 1.0, " ms", 250.0, audioDefaults.fadeOutMs);
    volumeSlider.onValueChange = [this]
    {
        const double v = volumeSlider.getValue();
        // jlimit would let a NaN through, since its comparisons all fail, so a value that is not
        // finite becomes 0 dB.
        audioDefaults.gainDb = std::isfinite (v) ? (float) juce::jlimit (-60.0, 12.0, v) : 0.0f;
    };
    fadeInSlider.onValueChange = [this] { audioDefaults.fadeInMs = juce::jlimit (0, 5000, juce::roundToInt (fadeInSlider.getValue())); };
    fadeOutSlider.onValueChange = [this] { audioDefaults.fadeOutMs = juce::jlimit (0, 5000, juce::roundToInt (fadeOutSlider.getValue())); };

    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &volumeLabel, &volumeSlider, &fadeInLabel,
                                                                &fadeInSlider, &fadeOutLabel, &fadeOutSlider,
                                                                &outputHeading, &statusLabel, &routeSelector })
        addAndMakeVisible (comp);
    refreshRoute();
}

BankRoutingPage::~BankRoutingPage() = default;

// Picking the Set's own route is how a Bank returns to inheriting. With a Set on master plus cue,
// choosing (0, true) clears the override and (0, false) sets it. routeTouched becomes true in both
// cases, and the cue flag is dropped for phones.
void BankRoutingPage::chooseRoute (int route, bool cue)
{
    routeTouched = true;
    bankPhone = route == 1;
    bankCue = bankPhone ? false : cue;
    bankOverride = bankPhone != setPhone || bankCue != setCue;
    refreshRoute();
}

// The first field is 1 for an override and 0 for inheriting. When inheriting, the other two carry
// the Set's route, not the Bank's last choice: a Set on phones gives { 0, 1, false }.
BankRoutingPage::AppliedRoute BankRoutingPage::getAppliedRoute() const noexcept
{
    if (bankOverride)
        return { 1, bankPhone ? 1 : 0, ! bankPhone && bankCue };
    return { 0, setPhone ? 1 : 0, ! setPhone && setCue };
}

void BankRoutingPage::refreshRoute()
{
    // Matters for the first display: a Bank stored as override with the same route as the Set is
    // turned into an inheriting one here, without routeTouched being set. After chooseRoute the
    // test can't hit, as that has already compared the two.
    if (bankOverride && bankPhone == setPhone && bankCue == setCue)
        bankOverride = false;
    const bool phone = bankOverride ? bankPhone : setPhone;
    const bool cue = ! phone && (bankOverride ? bankCue : setCue);
    const OutputRoutingSelector::Route shown { phone ? 1 : 0, cue };
    // After a click the selector normally shows this route already, so it is set only when it
    // differs. The inherited mark is updated regardless, because it can change while the route
    // stays the same.
    if (! (routeSelector.getRoute() == shown))
        routeSelector.setRoute (shown, false);
    routeSelector.setInherited (! bankOverride);
    const auto& theme = currentTheme();
    statusLabel.setText (bankOverride ? "Bank override" : "Inherited from Set", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, bankOverride ? theme.accent : theme.textSecondary);
}

void BankRoutingPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const auto take = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    titleLabel.setBounds (take (24));
    take (10);
    // The label takes up to 90 pixels and the slider the rest, so a narrow page costs the slider
    // its width first.
    const auto sliderRow = [&] (juce::Label& label, juce::Slider& slider)
    {
        auto row = take (26);
        label.setBounds (row.removeFromLeft (std::min (90, row.getWidth())));
        slider.setBounds (row);
        take (6);
    };
    sliderRow (volumeLabel, volumeSlider);
    sliderRow (fadeInLabel, fadeInSlider);
    sliderRow (fadeOutLabel, fadeOutSlider);
    take (8);
    auto heading = take (18);
    // The status is cut from the right before the heading gets the remainder, so both share one
    // line without overlapping.
    statusLabel.setBounds (heading.removeFromRight (std::min (160, heading.getWidth())));
    outputHeading.setBounds (heading);
    take (6);
    routeSelector.setBounds (take (64));
}

//==============================================================================
BankImportExportPage::BankImportExportPage (BankPackageActions a) : actions (std::move (a))
{
    titleLabel.setText ("Import / Export", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    headingLabel.setText ("Bank Packages", juce::dontSendNotification);
    styleHeadingLabel (headingLabel);
    hintLabel.setText ("Move this Bank, or the full Bank collection, between Tarvelo workspaces.", juce::dontSendNotification);
    styleHintLabel (hintLabel);
    hintLabel.setJustificationType (juce::Justification::topLeft);

    const auto wire = [] (FooterButton& b, const std::function<void()>& action)
    {
        // An empty action leaves its button visible but disabled. The handler holds its own copy
        // of the action, so it uses nothing of the page when clicked.
        b.setEnabled (action != nullptr);
        b.onClick = [action] { if (action) action(); };
    };
    wire (importButton, actions.importPackage);
    wire (exportButton, actions.exportBank);
    wire (collectionButton, actions.exportCollection);
    for (auto* comp : std::initializer_list<juce::Component*> { &titleLabel, &headingLabel, &hintLabel, &importButton,
                                                                &exportButton, &collectionButton })
        addAndMakeVisible (comp);
}

BankImportExportPage::~BankImportExportPage() = default;

void BankImportExportPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const auto take = [&area] (int h) { return area.removeFromTop (std::min (h, area.getHeight())); };
    titleLabel.setBounds (take (24));
    take (10);
    headingLabel.setBounds (take (18));
    take (6);
    hintLabel.setBounds (take (44));
    take (18);
    auto row = take (32);
    // The full row needs 170 + 8 + 170 + 8 + 190 = 546. With less, the buttons shrink from the
    // right: a width of 400 leaves the collection button 44.
    for (auto [button, width] : { std::pair { &importButton, 170 }, std::pair { &exportButton, 170 },
                                  std::pair { &collectionButton, 190 } })
    {
        button->setBounds (row.removeFromLeft (std::min (width, row.getWidth())));
        row.removeFromLeft (std::min (8, row.getWidth()));
    }
}

} // namespace tarvelo
