/*
 * Shows the hot cues of the cart's media asset as a row of pads and turns clicks, menu choices and
 * prompts into changes in the store behind HotCueAccess. The markers kept here are a display copy:
 * a click or an opened menu reads the store again before acting, and store changes end in
 * finishChange(), which reloads the pads and then announces the change. The launch point is
 * different, as it lives in the cart and is reported through hooks.onChanged. Menus and prompts
 * answer later, so their handlers check that the row still exists and still shows the same asset.
 */
#include "ui/editor/HotCuePadRow.h"

#include "ui/theme/TextStyles.h"
#include "ui/widgets/HotCueMenus.h"

namespace tarvelo
{

// The closing reload needs every pad to exist, and it already calls hooks.markersChanged, so that
// hook must be usable before construction ends.
HotCuePadRow::HotCuePadRow (Cart& c, int lengthMs, HotCueAccess access, Hooks h)
    : cart (c), mediaLengthMs (lengthMs), hotCues (std::move (access)), hooks (std::move (h))
{
    styleHeadingLabel (title);
    title.setBorderSize ({});
    addAndMakeVisible (title);
    for (int i = 0; i < padCount; ++i)
    {
        auto& pad = pads[(size_t) i];
        pad = std::make_unique<HotCuePad> (i);
        pad->onClick = [this, i] { clickPad (i, juce::ModifierKeys::getCurrentModifiers()); };
        pad->onContextMenu = [this, i] (const juce::MouseEvent&) { showHotCueMenu (i); };
        addAndMakeVisible (*pad);
    }
    // Each tick takes 0.12 off a lit pad, so a flash from 1.0 reaches zero on the ninth tick,
    // about 0.3 s at 33 ms a tick. The next tick finds nothing lit and stops the timer.
    flashTimer.onTick = [this]
    {
        bool lit = false;
        for (auto& pad : pads)
            if (pad->flashLevel > 0.0f)
            {
                lit = true;
                pad->flashLevel = std::max (0.0f, pad->flashLevel - 0.12f);
                pad->repaint();
            }
        if (! lit)
            flashTimer.stopTimer();
    };
    reloadHotCues();
}

HotCuePadRow::~HotCuePadRow() = default;

// Hot cues belong to a library asset, so a cart without an asset id, or with no known length to
// place cues in, cannot be edited even when the store is reachable.
bool HotCuePadRow::canEditHotCues() const
{
    return hotCues.canReadAndWrite() && cart.mediaAssetId.isNotEmpty() && mediaLengthMs > 0;
}

void HotCuePadRow::setHotCueEditing (bool allowed)
{
    if (allowed == hotCueEditing)
        return;
    hotCueEditing = allowed;
    reloadHotCues();
}

// The pointer leads into markers and is valid only until the next reload replaces that list.
const deck::DeckMarker* HotCuePadRow::storedHotCue (int index) const
{
    for (const auto& marker : markers)
        if (marker.markerType == deck::DeckMarker::hotCueType && marker.hotIndex == index)
            return &marker;
    return nullptr;
}

// Answers false when hot cues cannot be edited, because markers is then empty and any launch cue
// would wrongly look missing.
bool HotCuePadRow::activeCueMissing() const
{
    if (cart.activeHotCueUid.isEmpty() || ! canEditHotCues())
        return false;
    return std::none_of (markers.begin(), markers.end(),
                         [this] (const deck::DeckMarker& m) { return m.cueUid == cart.activeHotCueUid; });
}

// Brings the display copy, the pads, the tooltips and the title in line with the store and the
// cart. Run it after a change to any of them.
void HotCuePadRow::reloadHotCues()
{
    const auto assetId = cart.mediaAssetId;
    if (canEditHotCues())
    {
        auto read = hotCues.read (assetId);
        if (read.ok)
        {
            markers = std::move (read.markers);
            hotCuesUnreadable = false;
        }
        else
        {
            hotCuesUnreadable = true;
            // The last good markers of the same asset stay on screen.
            if (markersAssetId != assetId)
                markers.clear();
        }
    }
    else
    {
        hotCuesUnreadable = false;
        markers.clear();
    }
    // Recorded after a failed read too, so the next failure for this asset keeps whatever is on
    // screen, while a switch to another asset clears it.
    markersAssetId = assetId;

    const bool enabled = hotCueEditing && canEditHotCues() && ! hotCuesUnreadable;
    for (int i = 0; i < padCount; ++i)
    {
        auto& pad = *pads[(size_t) i];
        pad.setEnabled (enabled);
        const auto* cue = storedHotCue (i);
        pad.show (cue != nullptr, cue != nullptr ? cue->label : juce::String(), cue != nullptr ? cue->colour : 0u);
        const bool launch = cue != nullptr && cart.activeHotCueUid.isNotEmpty() && cue->cueUid == cart.activeHotCueUid;
        if (launch != pad.launchCue)
        {
            pad.launchCue = launch;
            pad.repaint();
        }
    }
    // Comes after the loop because the tooltip text depends on each pad's launchCue.
    refreshTooltips();

    // The read failure is tested first: a list emptied by a failed read would otherwise be
    // reported as a missing cue.
    if (hotCuesUnreadable)
        title.setText ("Hot Cues - could not be read", juce::dontSendNotification);
    else if (activeCueMissing())
        title.setText ("Hot Cues - activated cue missing", juce::dontSendNotification);
    else
        title.setText ("Hot Cues", juce::dontSendNotification);
    // Sent after a failed read as well, with the kept or emptied list, so the listener draws the
    // same cues as the pads.
    if (hooks.markersChanged)
        hooks.markersChanged (markers);
}

void HotCuePadRow::refreshTooltips()
{
    for (int i = 0; i < padCount; ++i)
        pads[(size_t) i]->setTooltip (hotCueTooltip (i));
}

// Switches the pads off without touching markers, so the cues already drawn stay visible. A later
// reload that reads successfully can enable the pads again.
void HotCuePadRow::markHotCuesUnreadable()
{
    hotCuesUnreadable = true;
    for (auto& pad : pads)
        pad->setEnabled (false);
    refreshTooltips();
    title.setText ("Hot Cues - could not be read", juce::dontSendNotification);
}

// The tests run from the broadest obstacle to the normal case, so the operator sees the reason
// that matters first. Numbers shown are one above the index: pad 2 reads "Hot Cue 3".
juce::String HotCuePadRow::hotCueTooltip (int index) const
{
    const auto n = "Hot Cue " + juce::String (index + 1);
    if (! hotCues.canReadAndWrite())
        return {};
    if (cart.mediaAssetId.isEmpty())
        return "Hot cues need a Media Library asset. This Cue plays a file directly.";
    if (hotCuesUnreadable)
        return n + " - the hot cues could not be read from the Media Library; editing is off until they can be read again";
    const bool hasCue = storedHotCue (index) != nullptr;
    if (hotCueEditing && canEditHotCues())
    {
        if (activeCueMissing())
            return n + " - the cue this Cue Pad launches from no longer exists, so it plays from the trim start. "
                       "Ctrl+click a pad to launch from that cue instead.";
        if (hasCue)
            return n + " - click to jump, Shift+click to move to the needle, Ctrl+click to make it the launch point, "
                       "right-click for more"
                   + (pads[(size_t) index]->launchCue ? " - ACTIVE: this Cue Pad launches here" : "");
        return n + " - drag the waveform to position, then click to set at the needle";
    }
    return hasCue ? n + " - read-only while this Set is not writable" : n + " - this Set is not writable";
}

// Asks the store directly and leaves markers alone, so a caller acts on the cue as it is now, not
// as last drawn. An ok result without a marker means an empty pad; ok stays false when the read
// failed or could not be tried.
HotCuePadRow::CueRead HotCuePadRow::readHotCue (int index)
{
    CueRead result;
    if (! hotCues.canReadAndWrite() || cart.mediaAssetId.isEmpty() || mediaLengthMs <= 0 || index < 0
        || index >= padCount)
        return result;
    const auto read = hotCues.read (cart.mediaAssetId);
    hotCuesUnreadable = ! read.ok;
    result.ok = read.ok;
    for (const auto& marker : read.markers)
        if (marker.markerType == deck::DeckMarker::hotCueType && marker.hotIndex == index)
            result.marker = marker;
    return result;
}

// Ctrl is tested before Shift, so both together act as Ctrl. A plain click on an empty pad sets a
// cue at the needle, and on a filled pad it jumps there.
void HotCuePadRow::clickPad (int index, juce::ModifierKeys mods)
{
    if (index < 0 || index >= padCount || ! pads[(size_t) index]->isEnabled())
        return;
    auto cue = readHotCue (index);
    if (! cue.ok)
    {
        markHotCuesUnreadable();
        flash (index);
        return;
    }
    if (mods.isCtrlDown())
    {
        if (cue.marker.has_value())
            setActiveCue (*cue.marker);
        flash (index);
        return;
    }
    if (! (hotCueEditing && canEditHotCues()))
        return;
    if (! cue.marker.has_value() || mods.isShiftDown())
    {
        const double length = mediaLengthMs / 1000.0;
        const double needle = hooks.needle ? hooks.needle() : 0.0;
        // The needle is held inside the media: with 30000 ms loaded, a needle at 31.2 s sets the
        // cue at 30.0 s.
        setHotCueAt (index, juce::jlimit (0.0, length, needle), cue.marker);
    }
    else
    {
        jumpToHotCue (*cue.marker);
    }
    flash (index);
}

// Moves the given marker, or the one found by a fresh read, and adds a new cue only when the pad
// is really empty. That second look keeps a cue stored in the meantime from being doubled.
void HotCuePadRow::setHotCueAt (int index, double seconds, std::optional<deck::DeckMarker> marker)
{
    // The negated comparison turns away NaN as well as negative times; a plain "less than zero"
    // test would let NaN through.
    if (! mayChange() || index < 0 || index >= padCount || ! (seconds >= 0.0))
        return;
    if (! marker.has_value())
    {
        auto cue = readHotCue (index);
        if (! cue.ok)
            return markHotCuesUnreadable();
        marker = cue.marker;
    }
    const double position = std::min (seconds, mediaLengthMs / 1000.0);
    bool changed = false;
    if (marker.has_value())
    {
        changed = hotCues.move (cart.mediaAssetId, *marker, position);
    }
    else
    {
        // The new cue takes its label and colour from the pad: index 2 gives the label "3" and the
        // palette entry at index 2.
        deck::DeckMarker cue;
        cue.markerType = deck::DeckMarker::hotCueType;
        cue.positionSeconds = position;
        cue.hotIndex = index;
        cue.label = juce::String (index + 1);
        cue.colour = deck::hotCuePalette[index];
        changed = hotCues.add (cart.mediaAssetId, cue);
    }
    finishChange (changed);
}

// Reloads even when nothing changed, since a refused change can mean the pads show an outdated
// cue. Listeners are told last, and only of a change that took.
void HotCuePadRow::finishChange (bool changed)
{
    reloadHotCues();
    if (changed && cart.mediaAssetId.isNotEmpty() && hotCues.changed)
        hotCues.changed (cart.mediaAssetId);
}

void HotCuePadRow::setActiveCue (const deck::DeckMarker& marker)
{
    if (! mayChange() || marker.cueUid.isEmpty())
        return;
    // Works as a toggle: choosing the cue that is already the launch point clears it.
    cart.activeHotCueUid = cart.activeHotCueUid == marker.cueUid ? juce::String() : marker.cueUid;
    reloadHotCues();
    if (hooks.onChanged)
        hooks.onChanged();
}

void HotCuePadRow::jumpToHotCue (const deck::DeckMarker& marker)
{
    if (mediaLengthMs <= 0)
        return;
    // A stored position can lie past the end of the media; 12.5 s in a 10000 ms file jumps to 10.0
    // s.
    if (hooks.jumpTo)
        hooks.jumpTo (juce::jlimit (0.0, mediaLengthMs / 1000.0, marker.positionSeconds));
}

// The index must be valid, as it is not checked here. A timer already running is left alone, so a
// second flash does not delay the fading of the first.
void HotCuePadRow::flash (int index)
{
    auto& pad = *pads[(size_t) index];
    pad.flashLevel = 1.0f;
    pad.repaint();
    if (! flashTimer.isTimerRunning())
        flashTimer.startTimer (1000 / 30);
}

void HotCuePadRow::showHotCueMenu (int index)
{
    const auto cue = readHotCue (index);
    if (! cue.ok)
        return markHotCuesUnreadable();
    if (! cue.marker.has_value() || ! hotCueEditing || ! canEditHotCues())
        return;
    const auto marker = *cue.marker;
    const bool active = cart.activeHotCueUid.isNotEmpty() && cart.activeHotCueUid == marker.cueUid;
    auto menu = makeHotCueMenu (mediaLengthMs > 0, [active] (juce::PopupMenu& m)
    {
        m.addItem (5, "Set Active Cue", true, active);
        m.addSeparator();
    });
    // The menu returns at once and the choice arrives later. The weak reference covers a row
    // deleted meanwhile, and the copied marker and asset id let menuChosen() compare then with
    // now.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (pads[(size_t) index].get()),
                        [safe = juce::WeakReference<HotCuePadRow> (this), index, marker,
                         assetId = cart.mediaAssetId] (int choice)
                        {
                            if (auto* row = safe.get())
                                row->menuChosen (index, marker, assetId, choice);
                        });
}

void HotCuePadRow::menuChosen (int index, const deck::DeckMarker& shown, const juce::String& assetIdAtOpen, int choice)
{
    // A dismissed menu answers 0. A choice made for an asset the cart no longer uses is dropped,
    // so it cannot change cues of the new one.
    if (choice <= 0 || assetIdAtOpen != cart.mediaAssetId || ! mayChange())
        return;
    switch (choice)
    {
        case 1:
            return promptRenameHotCue (index, shown);
        case 2:
            return promptRecolourHotCue (index, shown);
        case 3:
            if (mediaLengthMs >= 1)
            {
                const double needle = hooks.needle ? hooks.needle() : 0.0;
                finishChange (hotCues.move (cart.mediaAssetId, shown,
                                            juce::jlimit (0.0, mediaLengthMs / 1000.0, needle)));
            }
            return;
        case 4:
        {
            // Only the cue the menu showed: one another writer moved or
            // replaced since is left alone.
            const auto now = readHotCue (index);
            if (! now.ok)
                return markHotCuesUnreadable();
            const bool same = now.marker.has_value() && now.marker->cueUid == shown.cueUid
                              && now.marker->markerType == shown.markerType && now.marker->hotIndex == shown.hotIndex
                              && now.marker->positionSeconds == shown.positionSeconds;
            // When the cue no longer matches, remove is not called, but the reload still runs and
            // shows what the pad holds now.
            return finishChange (same && hotCues.remove (cart.mediaAssetId, shown));
        }
        case 5:
            return setActiveCue (shown);
        default:
            return;
    }
}

void HotCuePadRow::promptRenameHotCue (int index, const deck::DeckMarker& marker)
{
    showHotCueRenamePrompt (getParentComponent() != nullptr ? getParentComponent() : this, index, marker.label,
                            [safe = juce::WeakReference<HotCuePadRow> (this), marker,
                             assetId = cart.mediaAssetId] (juce::String text)
                            {
                                if (auto* row = safe.get())
                                    row->renameFinished (marker, assetId, text);
                            });
}

void HotCuePadRow::renameFinished (const deck::DeckMarker& marker, const juce::String& assetIdAtOpen,
                                   const juce::String& text)
{
    // An empty text leaves the label as it was, so a cue cannot be renamed to nothing here.
    if (text.isEmpty() || assetIdAtOpen.isEmpty() || assetIdAtOpen != cart.mediaAssetId || ! mayChange())
        return;
    finishChange (hotCues.rename (cart.mediaAssetId, marker, text));
}

void HotCuePadRow::promptRecolourHotCue (int index, const deck::DeckMarker& marker)
{
    makeHotCueColourMenu (marker.colour).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (pads[(size_t) index].get()),
                        [safe = juce::WeakReference<HotCuePadRow> (this), marker, assetId = cart.mediaAssetId] (int k)
                        {
                            auto* row = safe.get();
                            // Colour choices run from 1 to padCount, and 0 means the menu was
                            // dismissed.
                            if (row == nullptr || k < 1 || k > padCount || assetId.isEmpty()
                                || assetId != row->cart.mediaAssetId || ! row->mayChange())
                                return;
                            row->finishChange (row->hotCues.recolour (assetId, marker, hotCueColourForChoice (k)));
                        });
}

// Zooms in on the jump target only when the whole waveform is visible, so a zoom the operator
// chose is kept.
void zoomWaveformForHotCueJump (WaveformView& view, double seconds)
{
    const auto [start, end] = view.visibleRange();
    if (view.length <= 0.0 || start > 0.001 || end < view.length - 0.001)
        return;
    // Keeps the largest candidate below 98% of the length: 10 s of media gives 8 s, 300 s gives 16
    // s, and 0.5 s gives none, which leaves the view unchanged.
    double span = 0.0;
    for (const double candidate : { 0.5, 1.0, 2.0, 4.0, 8.0, 16.0 })
        if (candidate < view.length * 0.98)
            span = candidate;
    if (span <= 0.0 || std::abs (view.visibleSpan - span) <= 0.001)
        return;
    view.visibleSpan = span;
    // Centring can put the start before zero, as a jump to 3 s with a 16 s span gives -5 s, so the
    // window is clamped before it is painted.
    view.visibleStart = seconds - span / 2.0;
    view.clampVisibleWindow();
    view.repaint();
    if (view.onVisibleRangeChanged)
        view.onVisibleRangeChanged();
}

void HotCuePadRow::resized()
{
    auto area = getLocalBounds();
    title.setBounds (area.removeFromTop (titleHeight));
    area.removeFromTop (4);
    const int W = area.getWidth();
    // Eight pads share the width left by seven 5-pixel gaps, and the leftover pixels R widen the
    // first gaps by one each. A width of 440 gives N = 50 and R = 5, so the last pad starts at 390
    // and ends exactly at 440.
    const int N = std::max (1, (W - 35) / 8);
    const int R = std::max (0, W - 8 * N - 35);
    for (int i = 0; i < padCount; ++i)
        pads[(size_t) i]->setBounds (area.getX() + i * (N + 5) + std::min (i, R), area.getY(), N, padHeight);
}

} // namespace tarvelo
