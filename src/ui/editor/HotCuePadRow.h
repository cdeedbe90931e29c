#pragma once

#include "model/SetRecords.h"
#include "ui/editor/HotCueAccess.h"
#include "ui/editor/WaveformView.h"
#include "ui/widgets/HotCuePad.h"
#include "ui/widgets/LambdaTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelo
{

// The Trim page's hot cues: a section title over eight HotCuePads that
// edit the hot cues of the pad's media asset straight in the media library
// (through HotCueAccess), and make one of them the cue pad's launch point
// (`activeHotCueUid` of the editor's working copy). A click on an empty pad
// sets a hot cue at the needle; on a used one it jumps there; Shift moves it
// to the needle; Ctrl makes it the launch point (again: clears it). A right
// click opens the cue's menu. Owned by the Trim page; message thread only.
class HotCuePadRow final : public juce::Component
{
public:
    static constexpr int padCount = 8;
    static constexpr int titleHeight = 18;
    static constexpr int padHeight = 40;
    static constexpr int preferredHeight = titleHeight + 4 + padHeight;

    struct Hooks
    {
        // The time under the page's needle, in seconds.
        std::function<double()> needle;
        // A hot cue was clicked: put the needle there (seconds, clamped).
        std::function<void (double seconds)> jumpTo;
        // The working copy changed (its launch point).
        std::function<void()> onChanged;
        // The markers were read again (the waveform draws them).
        std::function<void (const std::vector<deck::DeckMarker>&)> markersChanged;
    };

    HotCuePadRow (Cart& cart, int mediaLengthMs, HotCueAccess access, Hooks hooks);
    ~HotCuePadRow() override;

    // The editor's editing-allowed flag; a change re-reads the hot cues.
    void setHotCueEditing (bool allowed);
    bool isHotCueEditing() const noexcept { return hotCueEditing; }
    // Re-reads the asset's hot cues and redraws the pads and the title.
    void reloadHotCues();

    // A click on pad `index` with these modifier keys (what the pad's own
    // click does with the keys held at the time).
    void clickPad (int index, juce::ModifierKeys mods);
    // The menu's choices on pad `index`, as chosen against `shown` (the
    // hot cue the menu showed when it opened): 1 rename, 2 colour, 3 move to
    // the needle, 4 clear, 5 launch point.
    void menuChosen (int index, const deck::DeckMarker& shown, const juce::String& assetIdAtOpen, int choice);
    // A rename prompt's answer ("" is a cancel).
    void renameFinished (const deck::DeckMarker& marker, const juce::String& assetIdAtOpen, const juce::String& text);

    HotCuePad& getPad (int index) noexcept { return *pads[(size_t) index]; }
    const juce::Label& getTitle() const noexcept { return title; }
    const std::vector<deck::DeckMarker>& getMarkers() const noexcept { return markers; }
    bool isUnreadable() const noexcept { return hotCuesUnreadable; }
    bool canEditHotCues() const;
    juce::String hotCueTooltip (int index) const;

    void resized() override;

private:
    struct CueRead
    {
        bool ok = false;
        std::optional<deck::DeckMarker> marker;
    };

    CueRead readHotCue (int index);
    const deck::DeckMarker* storedHotCue (int index) const;
    bool activeCueMissing() const;
    bool mayChange() const { return hotCueEditing && canEditHotCues() && ! hotCuesUnreadable; }
    void markHotCuesUnreadable();
    void setHotCueAt (int index, double seconds, std::optional<deck::DeckMarker> marker);
    void setActiveCue (const deck::DeckMarker& marker);
    void jumpToHotCue (const deck::DeckMarker& marker);
    void showHotCueMenu (int index);
    void promptRenameHotCue (int index, const deck::DeckMarker& marker);
    void promptRecolourHotCue (int index, const deck::DeckMarker& marker);
    // After a change: re-read, and tell the controller when it took.
    void finishChange (bool changed);
    void flash (int index);
    void refreshTooltips();

    Cart& cart;
    const int mediaLengthMs;
    HotCueAccess hotCues;
    Hooks hooks;
    juce::Label title;
    std::array<std::unique_ptr<HotCuePad>, padCount> pads;
    std::vector<deck::DeckMarker> markers;
    juce::String markersAssetId;
    bool hotCuesUnreadable = false;
    bool hotCueEditing = true;
    LambdaTimer flashTimer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HotCuePadRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotCuePadRow)
};

// A jump to a hot cue while the view shows the whole cue zooms in to the
// largest of 0.5, 1, 2, 4, 8 and 16 s below 98 % of the cue (none when no
// span is), unless the view already shows about that span.
void zoomWaveformForHotCueJump (WaveformView& view, double seconds);

} // namespace tarvelo
