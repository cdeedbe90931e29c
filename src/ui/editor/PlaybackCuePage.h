#pragma once

#include "model/SetRecords.h"
#include "ui/editor/HotCuePadRow.h"
#include "ui/editor/AudioAxisRow.h"
#include "ui/editor/TrimSuggestion.h"
#include "ui/editor/WaveformAudio.h"
#include "ui/editor/WaveformView.h"
#include "ui/editor/CartEditorSeekGesture.h"
#include "ui/widgets/IconButton.h"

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

    // The preview buttons: play/pause and restart from the trim start, and
    // the needle's moves, handed to the owner with the working copy.
    std::function<void (const Cart&)> onTogglePreview, onRestartPreview;
    std::function<void (const Cart&, double, CartEditorSeekGesture)> onSeekPreview;
    cart_editor_detail::AudioAxisRow& getFadeInRow() noexcept { return fadeInRow; }
    cart_editor_detail::AudioAxisRow& getFadeOutRow() noexcept { return fadeOutRow; }
    // The Bank's defaults changed: inherited fades follow them.
    void bankDefaultsChanged();
    void setPreviewActive (bool active);
    void setPreviewTooltip (const juce::String& text);
    // Without a preview player the buttons are off and their tooltips say
    // so; with one they work whenever the pad's file exists.
    void setPreviewAvailable (bool available);
    IconButton& getPreviewButton() noexcept { return previewButton; }
    IconButton& getRestartButton() noexcept { return restartButton; }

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
    void writeBackFades();

    Cart& cart;
    const BankAudioDefaults& bankAudioDefaults;
    std::function<void()> onChanged;
    std::function<void (const Cart&, AutoTrimCompletion)> onRequestAutoTrim;
    int autoTrimGeneration = 0;
    int mediaLengthMs = 0;
    juce::Label titleLabel, regionLabel, durationLabel, trimStartLabel, trimEndLabel;
    cart_editor_detail::AudioAxisRow fadeInRow { "Fade In", 0.0, 5000.0, 1.0, " ms" };
    cart_editor_detail::AudioAxisRow fadeOutRow { "Fade Out", 0.0, 5000.0, 1.0, " ms" };
    WaveformView waveformView;
    juce::TextButton autoTrimButton { "Auto Trim" };
    IconButton previewButton { 56, "Play preview" }, restartButton { 52, "Restart from the trim start" };
    juce::Slider trimStartSlider, trimEndSlider;
    double needleSeconds = 0.0;
    std::unique_ptr<HotCuePadRow> hotCueRow;
    bool fileExists = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlaybackCuePage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackCuePage)
};

} // namespace tarvelo
