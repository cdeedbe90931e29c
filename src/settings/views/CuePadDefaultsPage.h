#pragma once

#include "model/SetRecords.h"
#include "ui/widgets/CuePadOptionCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace tarvelo
{

// The cue pad defaults of a Set (play mode, behaviour, concurrency), each
// chosen with a group of option cards. It stores nothing: every choice goes
// at once, with all three fields, to the owner's change callback, which
// stages it until the dialog's Save. The "Cue Pads" tab of the Set Settings
// dialog; the Bank Settings dialog builds its cue pad page from the same
// cards (cuePadDefaultsChoices). Message thread only.
class CuePadDefaultsPage final : public juce::Component
{
public:
    CuePadDefaultsPage (SetCartDefaults initial, std::function<void (SetCartDefaults)> onChange);

    // Marks, in each group, exactly the card whose value is the current one.
    void refreshSelection();
    void refreshSummary();

    SetCartDefaults getDefaults() const noexcept { return defaults; }
    juce::String getSummary() const { return summaryLabel.getText(); }
    // The cards in table order: Play Restart, Piano, Toggle, Normal, Looped,
    // Multi Pad, One at a Time.
    CuePadOptionCard& getCard (int index) { return cards[(size_t) index]; }
    static constexpr int numCards = 7;

    void resized() override;

private:
    void choose (int cardIndex);

    SetCartDefaults defaults;
    std::function<void (SetCartDefaults)> onChange;
    juce::Label titleLabel, hintLabel, playModeLabel, behaviorLabel, concurrencyLabel, summaryLabel;
    std::array<CuePadOptionCard, numCards> cards;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CuePadDefaultsPage)
};

// One option card of the cue pad defaults: its group (0 play mode,
// 1 behaviour, 2 concurrency), the value it stands for, and its texts.
struct CuePadDefaultsChoice
{
    int group;
    int value;
    const char* title;
    const char* description;
    const char* icon;
};
const std::array<CuePadDefaultsChoice, 7>& cuePadDefaultsChoices();

// The group headings, in group order: "Play Mode", "Behavior", "Concurrency".
const std::array<const char*, 3>& cuePadDefaultsGroupTitles();

// "Current Set Default: Piano + Looped + Multi Pad" (unknown values read as
// Play Restart, Normal and Multi Pad).
juce::String cuePadDefaultsSummary (const SetCartDefaults& defaults);

} // namespace tarvelo
