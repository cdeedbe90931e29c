/*
 * Edits the cart's trim and fade fields in place and keeps the sliders, the waveform and the Auto
 * Trim button in step with them. A trim edit writes the cart first, then refreshes the views from
 * it without slider notifications, then calls onChanged, so a refresh does not return as a new
 * edit. A trim end of -1 means the end of the file. Auto Trim asks the owner through a callback,
 * and a generation counter decides whether the answer still counts. The needle's time is shared
 * with the hot cue row, and seeks go out through onSeekPreview.
 */
#include "ui/editor/PlaybackCuePage.h"

#include "model/EffectiveCartAudio.h"
#include "ui/editor/SliderNumberEntry.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>
#include <limits>

namespace tarvelo
{

// The cart and the Bank's defaults are kept as references, so both must outlive the page. The sync
// calls at the end of the body bring the views to the cart's state.
PlaybackCuePage::PlaybackCuePage (Cart& c, const BankAudioDefaults& defaults, const WaveformAudio& audio,
                                  double mediaLengthSeconds, std::function<void()> changed,
                                  std::function<void (const Cart&, AutoTrimCompletion)> requestAutoTrim,
                                  HotCueAccess hotCues)
    : cart (c), bankAudioDefaults (defaults), onChanged (std::move (changed)),
      onRequestAutoTrim (std::move (requestAutoTrim))
{
    // Fractions of a millisecond are dropped, so 12.3456 s gives 12345. The cap keeps the cast
    // within int for a very long file.
    mediaLengthMs = (int) std::min (mediaLengthSeconds * 1000.0, (double) std::numeric_limits<int>::max());

    titleLabel.setText ("Trim", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    for (auto [label, text] : std::initializer_list<std::pair<juce::Label*, const char*>> {
             { &regionLabel, "Trim Region" }, { &trimStartLabel, "Trim Start" }, { &trimEndLabel, "Trim End" } })
    {
        label->setText (text, juce::dontSendNotification);
        styleHeadingLabel (*label);
        label->setBorderSize ({});
    }
    styleSecondaryLabel (durationLabel);
    durationLabel.setJustificationType (juce::Justification::centredRight);
    durationLabel.setText (mediaLengthMs > 0 ? "Duration: " + juce::String (mediaLengthSeconds, 2) + " s"
                                             : juce::String ("No audio loaded."),
                           juce::dontSendNotification);
    for (auto* l : { &titleLabel, &regionLabel, &durationLabel, &trimStartLabel, &trimEndLabel })
        addAndMakeVisible (l);

    // Opening stores a fade equal to the Bank's as inherited.
    for (auto* row : { &fadeInRow, &fadeOutRow })
    {
        // Either row's change stores both rows, then redraws the fades before the owner hears of
        // it.
        row->onChange = [this]
        {
            writeBackFades();
            syncEffectiveFades();
            if (onChanged)
                onChanged();
        };
        addAndMakeVisible (row);
    }
    bankDefaultsChanged();

    waveformView.setAudio (audio);
    waveformView.setWaveformColour (currentTheme().accent.withAlpha (0.85f));
    waveformView.followCursor = true;
    // While a handle moves, only the sliders follow. Without a notification their onValueChange
    // does not run, so the cart keeps its old trim until the release.
    waveformView.onTrimDragged = [this] (double s, double e)
    {
        if (mediaLengthMs <= 0)
            return;
        trimStartSlider.setValue (std::round (s * 1000.0), juce::dontSendNotification);
        trimEndSlider.setValue (std::round (e * 1000.0), juce::dontSendNotification);
    };
    waveformView.onTrimReleased = [this] (double s, double e)
    {
        if (mediaLengthMs <= 0)
            return;
        const auto toMs = [this] (double t) { return juce::jlimit (0, mediaLengthMs, (int) std::lround (t * 1000.0)); };
        cart.trimStartMs = toMs (s);
        const int end = toMs (e);
        // An end that rounds to the full length is stored as -1. In a 10000 ms file, 9.9996 s
        // rounds to 10000 and becomes -1, while 9.999 s stays 9999.
        cart.trimEndMs = end < mediaLengthMs ? end : -1;
        syncSliders();
        syncWaveformTrim();
        updateAutoTrimState();
        if (onChanged)
            onChanged();
    };
    waveformView.onNeedleMoved = [this] (double seconds)
    {
        setNeedle (seconds);
        if (onSeekPreview)
            onSeekPreview (cart, seconds, CartEditorSeekGesture::needleMoved);
    };
    addAndMakeVisible (waveformView);

    // Checked once, here; setPreviewAvailable later combines this stored answer with the player's
    // availability.
    fileExists = cart.filePath.isNotEmpty() && juce::File (cart.filePath).existsAsFile();
    autoTrimButton.setTooltip ("Toggle automatic silence trimming for this cue.");
    // The toggle state is set by updateAutoTrimState from the trim itself. Were a click to flip
    // it, autoTrimClicked would read the state after the click instead of the one the user saw.
    autoTrimButton.setClickingTogglesState (false);
    autoTrimButton.setEnabled (fileExists);
    autoTrimButton.onClick = [this] { autoTrimClicked(); };
    addAndMakeVisible (autoTrimButton);

    for (auto [button, inset] : { std::pair { &previewButton, 0.08f }, std::pair { &restartButton, 0.26f } })
    {
        button->framed = true;
        button->iconColour = currentTheme().textPrimary;
        button->iconInset = inset;
        button->setEnabled (fileExists);
        addAndMakeVisible (button);
    }
    previewButton.onClick = [this] { if (onTogglePreview) onTogglePreview (cart); };
    restartButton.onClick = [this] { if (onRestartPreview) onRestartPreview (cart); };

    for (auto* slider : { &trimStartSlider, &trimEndSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 22);
        // The range is at least 1 wide, so it is not empty when there is no media; the slider is
        // disabled in that case.
        slider->setRange (0.0, (double) std::max (1, mediaLengthMs), 1.0);
        slider->setTextValueSuffix (" ms");
        keepValueOnTextThatIsNotANumber (*slider);
        slider->setEnabled (mediaLengthMs > 0);
        addAndMakeVisible (slider);
    }
    syncSliders();
    // The start may not pass a stored end: with the end at 4000, a start of 5000 is stored as
    // 4000. An end of -1 sets no such limit.
    trimStartSlider.onValueChange = [this]
    {
        cart.trimStartMs = (int) trimStartSlider.getValue();
        if (cart.trimEndMs > 0 && cart.trimEndMs < cart.trimStartMs)
            cart.trimStartMs = cart.trimEndMs;
        syncWaveformTrim();
        updateAutoTrimState();
        if (onChanged)
            onChanged();
    };
    // The slider's far right means the end of the file: with 10000 ms of media, 10000 is stored as
    // -1 and 9999 as itself. An end before the start is raised to the start.
    trimEndSlider.onValueChange = [this]
    {
        const auto v = (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                           (double) std::numeric_limits<int>::max(), trimEndSlider.getValue());
        cart.trimEndMs = v < mediaLengthMs ? v : -1;
        if (cart.trimEndMs > 0 && cart.trimEndMs < cart.trimStartMs)
            cart.trimEndMs = cart.trimStartMs;
        syncWaveformTrim();
        updateAutoTrimState();
        if (onChanged)
            onChanged();
    };

    // The row edits the same cart and reaches the page through these hooks, which capture this. It
    // is declared after the waveform view, so it is destroyed before the view that its hooks use.
    hotCueRow = std::make_unique<HotCuePadRow> (cart, mediaLengthMs, std::move (hotCues), HotCuePadRow::Hooks {
        [this] { return needleSeconds; },
        [this] (double seconds)
        {
            setNeedle (seconds);
            zoomWaveformForHotCueJump (waveformView, seconds);
            // The jump is heard: the preview goes there too (or is loaded
            // there, ready to play, when it was not previewing this pad).
            if (onSeekPreview)
                onSeekPreview (cart, seconds, CartEditorSeekGesture::hotCueJump);
        },
        [this] { if (onChanged) onChanged(); },
        [this] (const std::vector<deck::DeckMarker>& markers)
        {
            waveformView.markers = markers;
            waveformView.repaint();
        } });
    addAndMakeVisible (*hotCueRow);

    syncWaveformTrim();
    syncEffectiveFades();
    updateAutoTrimState();
    // The needle opens at the trim start. setNeedle does not call onSeekPreview, so placing it
    // here asks for no seek.
    setNeedle (std::max (0, cart.trimStartMs) / 1000.0);
    if (mediaLengthMs <= 0)
        waveformView.setMessage ("No audio loaded.");
}

PlaybackCuePage::~PlaybackCuePage() = default;

void PlaybackCuePage::syncSliders()
{
    // Shows the cart's trim without writing it. A start outside the range is clamped, and an end
    // of -1 or past the file is shown as the full length.
    trimStartSlider.setValue (juce::jlimit (0, std::max (1, mediaLengthMs), cart.trimStartMs), juce::dontSendNotification);
    trimEndSlider.setValue (cart.trimEndMs >= 0 && cart.trimEndMs <= mediaLengthMs ? cart.trimEndMs
                                                                                   : std::max (0, mediaLengthMs),
                            juce::dontSendNotification);
}

void PlaybackCuePage::setNeedle (double seconds)
{
    // The exact time is kept even when the drawn cursor is within 1 ms of it and no repaint
    // follows, because the hot cue row reads this value.
    needleSeconds = seconds;
    if (std::abs (waveformView.cursor - seconds) > 0.001)
    {
        waveformView.cursor = seconds;
        waveformView.repaint();
    }
}

// Loads the rows from the cart beside the Bank's current values, then writes back what the rows
// hold, so the cart's inherit or override state matches what is shown. It does not call onChanged
// itself.
void PlaybackCuePage::bankDefaultsChanged()
{
    const auto& a = cart.audio;
    fadeInRow.setValues (isOverride (a.fadeInState) ? 1 : 0, a.fadeInOverrideMs, bankAudioDefaults.fadeInMs);
    fadeOutRow.setValues (isOverride (a.fadeOutState) ? 1 : 0, a.fadeOutOverrideMs, bankAudioDefaults.fadeOutMs);
    writeBackFades();
    syncEffectiveFades();
}

void PlaybackCuePage::writeBackFades()
{
    const auto stateOf = [] (const cart_editor_detail::AudioAxisRow& row)
    { return row.overridden == 1 ? InheritState::override : InheritState::inherit; };
    // The milliseconds are stored for an inherited fade too; the state decides whether they count
    // as an override. Values are rounded and kept within 0 to maxFadeMs, so 249.6 becomes 250.
    cart.audio.fadeInState = stateOf (fadeInRow);
    cart.audio.fadeInOverrideMs = juce::jlimit (0, maxFadeMs, (int) std::lround (fadeInRow.value));
    cart.audio.fadeOutState = stateOf (fadeOutRow);
    cart.audio.fadeOutOverrideMs = juce::jlimit (0, maxFadeMs, (int) std::lround (fadeOutRow.value));
}

void PlaybackCuePage::setPreviewActive (bool active)
{
    if (previewButton.active == active)
        return;
    previewButton.active = active;
    previewButton.repaint();
}

void PlaybackCuePage::setPreviewTooltip (const juce::String& text)
{
    previewButton.setTooltip (text);
}

void PlaybackCuePage::setPreviewAvailable (bool available)
{
    // A player alone is not enough: the file must also have existed when the page was built.
    previewButton.setEnabled (available && fileExists);
    restartButton.setEnabled (available && fileExists);
    if (! available)
    {
        const juce::String why ("Preview is not available in this version of Tarvelo.");
        previewButton.setTooltip (why);
        restartButton.setTooltip (why);
    }
    else
    {
        restartButton.setTooltip ("Restart from the trim start");
    }
}

void PlaybackCuePage::syncWaveformTrim()
{
    // Without media the region is empty, which also avoids using a length of zero as an end.
    // Otherwise an end of -1 or past the file is drawn at the full length.
    if (mediaLengthMs <= 0)
    {
        waveformView.setTrimRegion (0.0, 0.0, 0.0);
    }
    else
    {
        const auto length = mediaLengthMs / 1000.0;
        const auto end = cart.trimEndMs < 0 || cart.trimEndMs > mediaLengthMs ? length : cart.trimEndMs / 1000.0;
        waveformView.setTrimRegion (std::max (0, cart.trimStartMs) / 1000.0, end, length);
    }
    syncEffectiveFades();
    updateAutoTrimState();
}

void PlaybackCuePage::syncEffectiveFades()
{
    double in = 0.0, out = 0.0;
    if (mediaLengthMs > 0)
    {
        // The waveform shows the fades that result from the Bank's defaults and the cart's
        // overrides together, in seconds and not below zero.
        const auto effective = resolveEffectiveCartAudio (bankAudioDefaults, cart.audio);
        in = std::max (0, effective.fadeInMs) / 1000.0;
        out = std::max (0, effective.fadeOutMs) / 1000.0;
    }
    if (std::abs (in - waveformView.fadeIn) > 0.001 || std::abs (out - waveformView.fadeOut) > 0.001)
    {
        waveformView.fadeIn = in;
        waveformView.fadeOut = out;
        waveformView.repaint();
    }
}

void PlaybackCuePage::updateAutoTrimState()
{
    // The button is lit when the trim cuts something off, whether Auto Trim or a manual edit set
    // it. For 10000 ms, a start of 1 or an end of 9999 lights it; a start of 0 with an end of -1
    // or 10000 does not.
    const bool on = mediaLengthMs > 0
                    && (cart.trimStartMs > 0 || (cart.trimEndMs >= 0 && cart.trimEndMs <= mediaLengthMs - 1));
    const auto& theme = currentTheme();
    autoTrimButton.setToggleState (on, juce::dontSendNotification);
    const auto fill = on ? theme.accent : theme.footerButtonBackground;
    autoTrimButton.setColour (juce::TextButton::buttonColourId, fill);
    autoTrimButton.setColour (juce::TextButton::buttonOnColourId, fill);
    autoTrimButton.setColour (juce::TextButton::textColourOffId, on ? juce::Colours::white : theme.textPrimary);
    autoTrimButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

void PlaybackCuePage::autoTrimClicked()
{
    // The toggle state still tells whether a trim was set before the click: unlit asks for a new
    // trim, lit clears the current one.
    if (mediaLengthMs <= 0 || ! autoTrimButton.getToggleState())
        return autoTrimSilence();
    // Makes a pending answer stale; otherwise a late result could bring back a trim the user has
    // just cleared.
    ++autoTrimGeneration;
    cart.trimStartMs = 0;
    cart.trimEndMs = -1;
    syncSliders();
    syncWaveformTrim();
    updateAutoTrimState();
    if (onChanged)
        onChanged();
}

void PlaybackCuePage::autoTrimSilence()
{
    // Both early returns come before the counter is raised, so a request that cannot be made
    // leaves an earlier pending one valid.
    if (! onRequestAutoTrim)
        return;
    // Without samples in memory the owner reads the file.
    if (! waveformView.getAudio().hasSamples()
        && (cart.filePath.isEmpty() || ! juce::File (cart.filePath).existsAsFile()))
        return;
    // The owner may answer at once (samples in memory) or later (the file).
    const int generation = ++autoTrimGeneration;
    // The generation is taken before the call, since the answer may arrive inside it. If request 3
    // is pending and a second one raises the counter to 4, the answer to 3 is ignored. The weak
    // reference covers an answer that arrives after the page is gone.
    onRequestAutoTrim (cart, [safe = juce::WeakReference<PlaybackCuePage> (this), generation] (TrimSuggestion r)
    {
        if (auto* page = safe.get(); page != nullptr && page->autoTrimGeneration == generation)
            page->applyAutoTrimResult (r);
    });
}

void PlaybackCuePage::applyAutoTrimResult (const TrimSuggestion& r)
{
    if (! r.found)
        return;
    // A result that spans the whole file leaves the cart's trim as it is and reports no change.
    if (r.trimStartMs <= 0 && r.trimEndMs < 0)
    {
        syncWaveformTrim();
        updateAutoTrimState();
        return;
    }
    const int length = std::max (0, mediaLengthMs);
    cart.trimStartMs = juce::jlimit (0, length, r.trimStartMs);
    // An end at or past the file's length becomes -1: for 10000 ms, a result of 250 to 10000 is
    // stored as 250 and -1.
    cart.trimEndMs = r.trimEndMs < 0 || r.trimEndMs >= mediaLengthMs ? -1 : juce::jlimit (0, length, r.trimEndMs);
    syncSliders();
    syncWaveformTrim();
    updateAutoTrimState();
    if (onChanged)
        onChanged();
}

// Title and duration come off the top, then the controls come off the bottom upwards, so the
// waveform takes what is left and gives way first when the page is short.
void PlaybackCuePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    const int W = area.getWidth();
    titleLabel.setBounds (area.removeFromTop ((int) titleLabel.getFont().getHeight() + 4));
    area.removeFromTop (8);
    auto row = area.removeFromTop (18);
    const int durationWidth = std::min (W / 2, durationLabel.getFont().getStringWidth (durationLabel.getText()) + 8);
    durationLabel.setBounds (row.removeFromRight (durationWidth));
    regionLabel.setBounds (row);
    area.removeFromTop (4);

    const int fadeWidth = (W - 22) / 2;
    // Narrow rows need more height, 68 instead of 50. This is settled before any bottom strip is
    // cut, as the rows above shift with it.
    const bool narrow = cart_editor_detail::AudioAxisRow::isNarrow (fadeWidth);
    auto fades = area.removeFromBottom (narrow ? 68 : 50);
    fadeInRow.setBounds (fades.removeFromLeft (fadeWidth));
    fades.removeFromLeft (22);
    fadeOutRow.setBounds (fades);
    area.removeFromBottom (14);

    // The 52 is a label of 18, a gap of 4 and a slider of 30. The columns use the same width as
    // the fades, so both pairs line up: a W of 600 gives 289 on each side of the 22 gap.
    auto band = area.removeFromBottom (52);
    const int column = (W - 22) / 2;
    auto left = band.removeFromLeft (column);
    band.removeFromLeft (22);
    trimStartLabel.setBounds (left.removeFromTop (18));
    left.removeFromTop (4);
    trimStartSlider.setBounds (left.removeFromTop (30));
    trimEndLabel.setBounds (band.removeFromTop (18));
    band.removeFromTop (4);
    trimEndSlider.setBounds (band.removeFromTop (30));
    area.removeFromBottom (14);
    hotCueRow->setBounds (area.removeFromBottom (HotCuePadRow::preferredHeight));
    area.removeFromBottom (14);
    auto buttons = area.removeFromBottom (30);
    const int autoTrimWidth = std::min (W / 2, uiFontOfHeight (16.0f).getStringWidth (autoTrimButton.getButtonText()) + 22);
    autoTrimButton.setBounds (buttons.removeFromRight (autoTrimWidth));
    previewButton.setBounds (buttons.removeFromLeft (46));
    buttons.removeFromLeft (8);
    restartButton.setBounds (buttons.removeFromLeft (46));
    area.removeFromBottom (14);
    // With wide fade rows, the strips and gaps below take 250 in all, or 268 with narrow ones.
    waveformView.setBounds (area);
}

} // namespace tarvelo
