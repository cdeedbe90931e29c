#pragma once

#include "audio/engine/ProcessingConfig.h"
#include "ui/widgets/LayoutHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tarvelo
{

// The description of a processing preset (0 Off .. 5 Office); empty for any
// other number.
juce::String processingPresetDescription (int preset);

// How the presets view writes a value: dB and LUFS with one decimal, times
// as whole milliseconds below a second, seconds below a minute, else minutes.
juce::String formatPresetDb (float db);
juce::String formatPresetTime (float ms);

// One row of a stage card on the presets view.
struct PresetStageRow
{
    juce::String label, value;
};

// The rows of the four stage cards (0 AGC, 1 compressor, 2 limiter, 3 gain &
// psychoacoustic) for a preset's record, in the order they are drawn.
std::vector<PresetStageRow> presetStageRows (int stage, const ProcessingConfig& config);

// The "Processing" sub-page of the Audio settings: the six presets as one
// segmented row of radio buttons, the chosen preset's description, the
// processing chain strip and one card per stage with its values. It only
// shows the record; the preset callback (the main controller's) applies it.
// Built by the settings window; message thread only.
class ProcessingPresetsView final : public juce::Component
{
public:
    static constexpr int radioGroupId = 17577297;

    ProcessingPresetsView (int currentPreset, std::function<void (int)> onPresetChosen);

    void paint (juce::Graphics&) override;
    void resized() override;

    int getCurrentPreset() const noexcept { return currentPreset; }
    juce::TextButton& getPresetButton (int preset) { return *buttons[(size_t) preset]; }
    const juce::Label& getDescriptionLabel() const noexcept { return description; }
    juce::Rectangle<int> getChainArea() const noexcept { return chainArea; }
    juce::Rectangle<int> getCardGridArea() const noexcept { return cardArea; }

    // Width of a chain node for a strip this wide (at least 40).
    static int chainNodeWidth (int stripWidth) noexcept { return juce::jmax (40, (stripWidth - 24) / 9); }

private:
    void choose (int preset);
    void paintChain (juce::Graphics&, const ProcessingConfig&) const;
    void paintCard (juce::Graphics&, juce::Rectangle<int>, int stage, const ProcessingConfig&) const;

    std::function<void (int)> onPresetChosen;
    int currentPreset = 1;
    std::array<std::unique_ptr<juce::TextButton>, 6> buttons;
    juce::Label heading, chainHeading, note;
    form::AutoHeightLabel description;
    juce::Rectangle<int> chainArea, cardArea;
};

} // namespace tarvelo
