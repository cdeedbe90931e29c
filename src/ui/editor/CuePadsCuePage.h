#pragma once

#include "model/SetRecords.h"
#include "ui/widgets/CuePadOptionCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The "Cue Pad" page of the cue pad editor: play mode, behaviour and
// concurrency, each a row of option cards. On build every axis takes its
// effective value (pad, else Bank, else Set) as a pad override, so the
// cards show what the pad plays with and a click changes only the override.
// Built and owned by the CartEditorComponent; message thread only.
class CuePadsCuePage final : public juce::Component
{
public:
    CuePadsCuePage (Cart& cart, BankCartSettings bankCartSettings, SetCartDefaults setCartDefaults,
                    std::function<void()> onChanged);

    CuePadOptionCard& getRestartCard() noexcept { return restartCard; }
    CuePadOptionCard& getPianoCard() noexcept { return pianoCard; }
    CuePadOptionCard& getToggleCard() noexcept { return toggleCard; }
    CuePadOptionCard& getNormalCard() noexcept { return normalCard; }
    CuePadOptionCard& getLoopedCard() noexcept { return loopedCard; }
    CuePadOptionCard& getMultiCard() noexcept { return multiCard; }
    CuePadOptionCard& getOneAtATimeCard() noexcept { return oneAtATimeCard; }
    juce::String getSummary() const { return summaryLabel.getText(); }

    void resized() override;

private:
    void refresh();

    Cart& cart;
    BankCartSettings bankCartSettings;
    SetCartDefaults setCartDefaults;
    std::function<void()> onChanged;
    juce::Label titleLabel, sectionLabel, playModeLabel, behaviorLabel, concurrencyLabel, summaryLabel;
    CuePadOptionCard restartCard, pianoCard, toggleCard, normalCard, loopedCard, multiCard, oneAtATimeCard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CuePadsCuePage)
};

// "Effective Cue Pad Playback: Piano + Normal + Multi Pad  (from Cue Pad Override)".
juce::String cuePadPlaybackSummary (const CartPlaybackSettings& playback);

} // namespace tarvelo
