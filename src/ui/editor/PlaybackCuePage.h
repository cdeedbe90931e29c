#pragma once

#include "model/SetRecords.h"
#include "ui/editor/HotCuePadRow.h"
#include "ui/editor/TrimSuggestion.h"
#include "ui/editor/WaveformAudio.h"
#include "ui/editor/WaveformView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The "Trim" page of the cue pad editor: where the pad starts and stops in
// its file, shown on the waveform with the effective fades, with two
// millisecond sliders and Auto Trim. It edits the editor's working copy in
// place; the copy changes only when a trim handle is released, never while
// it moves. Auto Trim asks its owner where the sound begins and ends (from
// the samples it shows, or from the file when none are in memory). Built and owned by the CartEditorComponent; message thread only.
class PlaybackCuePage final : public juce::Component
{
public:
    using AutoTrimCompletion = std::function<void (TrimSuggestion)>;

    PlaybackCuePage (Cart& cart, const BankAudioDefaults& bankAudioDefaults, const WaveformAudio& decodedAudio,
                     double mediaLengthSeconds, std::function<void()> onChanged,
                     std::function<void (const Cart&, AutoTrimCompletion)> onRequestAutoTrim,
                     HotCueAccess hotCues = {});
    ~PlaybackCuePage() override;

    WaveformView& getWaveformView() noexcept { return waveformView; }
    juce::Slider& getTrimStartSlider() noexcept { return trimStartSlider; }
    juce::Slider& getTrimEndSlider() noexcept { return trimEndSlider; }
    juce::TextButton& getAutoTrimButton() noexcept { return autoTrimButton; }
    int getMediaLengthMs() const noexcept { return mediaLengthMs; }
    int getAutoTrimGeneration() const noexcept { return autoTrimGeneration; }
    HotCuePadRow& getHotCueRow() noexcept { return *hotCueRow; }
    // The editor's editing-allowed flag: hot cues are read-only without it.
    void setHotCueEditing (bool allowed) { hotCueRow->setHotCueEditing (allowed); }
    // The asset's hot cues changed elsewhere.
    void reloadHotCues() { hotCueRow->reloadHotCues(); }

    // The needle (and the waveform's cursor) at this time.
    void setNeedle (double seconds);
    double getNeedle() const noexcept { return needleSeconds; }
    void setWaveformMessage (const juce::String& text) { waveformView.setMessage (text); }

    // Auto Trim's result, as the owner found it.
    void applyAutoTrimResult (const TrimSuggestion& result);

    void resized() override;

private:
    void autoTrimSilence();
    void autoTrimClicked();
    void syncWaveformTrim();
    void syncEffectiveFades();
    void updateAutoTrimState();
    void syncSliders();

    Cart& cart;
    const BankAudioDefaults& bankAudioDefaults;
    std::function<void()> onChanged;
    std::function<void (const Cart&, AutoTrimCompletion)> onRequestAutoTrim;
    int autoTrimGeneration = 0;
    int mediaLengthMs = 0;
    juce::Label titleLabel, regionLabel, durationLabel, trimStartLabel, trimEndLabel;
    WaveformView waveformView;
    juce::TextButton autoTrimButton { "Auto Trim" };
    juce::Slider trimStartSlider, trimEndSlider;
    double needleSeconds = 0.0;
    std::unique_ptr<HotCuePadRow> hotCueRow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlaybackCuePage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackCuePage)
};

} // namespace tarvelo
