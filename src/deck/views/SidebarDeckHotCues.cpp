/*
 * Keeps a working copy of the deck's markers and turns clicks on pads, strips and menus into seeks
 * or marker store edits. An edit goes to the store under the loaded track's id; reload then reads
 * the markers back, hands them to strips, scene and pads, and onHotCuesChanged is told. Menu and
 * prompt answers arrive later, so they carry the marker and track id they began with and pass
 * menuApplies again. A failed read sets editingDisabled, which holds the pads off until a later
 * reload clears it.
 */
#include "deck/views/SidebarDeckHotCues.h"

#include "deck/views/SidebarDeckComponent.h"
#include "ui/widgets/HotCueMenus.h"

#include <algorithm>

namespace tarvelo
{

SidebarDeckHotCues::SidebarDeckHotCues (SidebarDeckComponent& d) : deck (d)
{
    for (int i = 0; i < 8; ++i)
    {
        auto pad = std::make_unique<HotCuePad> (i);
        pad->setName ("hotcue" + juce::String (i + 1));
        // Stays off until updatePadsEnabled finds something to edit.
        pad->setEnabled (false);
        // Shift is read as the click arrives, because padClicked uses it to choose between a jump
        // and a move. Plain this is enough here: the pad is owned by this object.
        pad->onClick = [this, i] { padClicked (i, juce::ModifierKeys::getCurrentModifiers().isShiftDown()); };
        pad->onContextMenu = [this, i] (const juce::MouseEvent&) { showMenu (i); };
        pads[(size_t) i] = std::move (pad);
    }
}

juce::String SidebarDeckHotCues::loadedAssetId() const
{
    return deck.getPlayback().getLoadedAssetId();
}

void SidebarDeckHotCues::wire()
{
    auto& waveformStrip = deck.getWaveformStrip();
    waveformStrip.onMarkerClick = [this] (const deck::DeckMarker& m)
    { deck.getTransport().seekToSeconds (m.positionSeconds); };
    waveformStrip.onMarkerRightClick = [this] (const deck::DeckMarker& m) { deleteMarker (m); };
    deck.getOverviewStrip().onMarkerRightClick = [this] (const deck::DeckMarker& m) { deleteMarker (m); };
    // x is a fraction of the track length, so 0.25 in a 200 second track gives 50 seconds. The
    // lowest free slot is taken: with slots 0 and 2 in use the new hot cue gets slot 1 and the
    // label "2". With all eight in use the loop runs out and nothing is added.
    waveformStrip.onAddHotCue = [this] (double x)
    {
        const auto& viewState = deck.getViewState();
        if (deck.getMarkerStore() == nullptr || loadedAssetId().isEmpty() || viewState.durationSeconds <= 0.0)
            return;
        for (int slot = 0; slot < 8; ++slot)
        {
            const bool used = std::any_of (markers.begin(), markers.end(), [slot] (const deck::DeckMarker& m)
            { return m.markerType == deck::DeckMarker::hotCueType && m.hotIndex == slot; });
            if (! used)
            {
                setMarker (deck::DeckMarker::hotCueType, slot,
                           juce::jlimit (0.0, viewState.durationSeconds, viewState.durationSeconds * x),
                           juce::String (slot + 1), deck::hotCuePalette[slot]);
                return;
            }
        }
    };
}

// Accepts a marker of any type, as the strips pass on whichever one was clicked. The id is read
// once, so the delete, the reload and the notification name the same track.
void SidebarDeckHotCues::deleteMarker (const deck::DeckMarker& marker)
{
    const auto assetId = loadedAssetId();
    auto* store = deck.getMarkerStore();
    if (store == nullptr || assetId.isEmpty())
        return;
    if (store->deleteMarker (assetId, marker))
    {
        reload (assetId);
        if (deck.onHotCuesChanged)
            deck.onHotCuesChanged (assetId);
    }
}

void SidebarDeckHotCues::fadeFlashes()
{
    // A flash of 1 drops by 0.12 a call, is at 0.04 after eight calls and is held at 0 on the
    // ninth. Pads already at 0 are not repainted.
    for (auto& pad : pads)
        if (pad->flashLevel > 0.0f)
        {
            pad->flashLevel = juce::jmax (0.0f, pad->flashLevel - 0.12f);
            pad->repaint();
        }
}

//==============================================================================
double SidebarDeckHotCues::cuePointSeconds() const
{
    // The first marker of this type wins. The -1 lets a caller tell a missing CUE point from one
    // at 0 seconds.
    for (const auto& m : markers)
        if (m.markerType == deck::DeckMarker::cuePointType)
            return m.positionSeconds;
    return -1.0;
}

// The one place that replaces markers. The read comes first because the strips, the scene and the
// pads are all refreshed from its result.
void SidebarDeckHotCues::reload (const juce::String& assetId)
{
    auto* store = deck.getMarkerStore();
    if (store != nullptr && assetId.isNotEmpty())
    {
        auto read = store->markersOf (assetId);
        editingDisabled = ! read.ok;
        if (read.ok)
            markers = std::move (read.markers);
        else if (markersAssetId != assetId)
            markers.clear(); // a failure on the same track keeps its last good hot cues on screen
    }
    else
    {
        // Having nothing to read is not a failed read, so no warning is raised for an empty deck.
        editingDisabled = false;
        markers.clear();
    }
    // Must follow the comparison above, which needs the previous id, and precede disableEditing,
    // which logs this one.
    markersAssetId = assetId;

    // Both strips share one constant snapshot, so a later change to markers cannot alter a list
    // they are still drawing.
    sharedMarkers = std::make_shared<const DeckMarkerList> (markers);
    deck.getOverviewStrip().setMarkers (sharedMarkers);
    deck.getWaveformStrip().setMarkers (sharedMarkers);
    deck.publishDeckScene();

    updatePadsEnabled();
    // Empty slots are shown too, with no label and colour 0, so that a pad whose hot cue is gone
    // gets cleared.
    for (auto& pad : pads)
    {
        const auto* found = findHotCue (pad->index);
        if (pad->show (found != nullptr, found != nullptr ? found->label : juce::String(),
                       found != nullptr ? found->colour : 0u))
            pad->repaint();
    }

    if (editingDisabled)
    {
        disableEditing();
        return;
    }
    // Takes back the tooltip set by disableEditing. The token is zeroed as it is read below, so
    // one warning gets at most one recovery message.
    for (auto& pad : pads)
        pad->setTooltip ({});
    // The recovery note only while the warning is still the latest message.
    if (const int token = std::exchange (unreadableWarningToken, 0); token != 0 && deck.onTrackedStatusMessage)
        deck.onTrackedStatusMessage ("Hot cues are readable again - hot cue editing is back on", token);
}

// Reached from reload and from setMarker when the store cannot be read. The markers stay as they
// are; the message's token is kept for reload to pass on once reading works again.
void SidebarDeckHotCues::disableEditing()
{
    editingDisabled = true;
    for (auto& pad : pads)
    {
        pad->setEnabled (false);
        pad->setTooltip ("Hot cues could not be read from the Media Library. Editing is off until they can be read "
                         "again - reload the track to retry.");
    }
    juce::Logger::writeToLog ("[deck] hot cues of " + markersAssetId + " could not be read");
    if (deck.onTrackedStatusMessage)
        unreadableWarningToken =
            deck.onTrackedStatusMessage ("Hot cues could not be read from the Media Library - hot cue editing is off for "
                                         "this track",
                                         0);
}

void SidebarDeckHotCues::updatePadsEnabled()
{
    // An id alone is not enough: with a length of 0, each position would be clamped to 0.
    const bool enabled = deck.getMarkerStore() != nullptr && loadedAssetId().isNotEmpty()
                         && deck.getViewState().durationSeconds > 0.0 && ! editingDisabled;
    for (auto& pad : pads)
        pad->setEnabled (enabled);
}

// The pointer leads into markers and goes stale at the next reload, so use it at once or copy the
// marker. Null means the slot is empty.
const deck::DeckMarker* SidebarDeckHotCues::findHotCue (int index) const
{
    for (const auto& m : markers)
        if (m.markerType == deck::DeckMarker::hotCueType && m.hotIndex == index)
            return &m;
    return nullptr;
}

//==============================================================================
bool SidebarDeckHotCues::menuApplies (int index, const juce::String& assetId) const
{
    // Tested before a menu opens and again when its answer arrives. Empty ids are refused first,
    // since two empty ids would compare equal.
    return assetId.isNotEmpty() && assetId == loadedAssetId() && deck.getMarkerStore() != nullptr
           && deck.getViewState().durationSeconds > 0.0 && ! editingDisabled && findHotCue (index) != nullptr;
}

// The index must be 0 to 7, as it is not checked here. The callback may run long after this
// returns, which is why callers capture a weak reference instead of this.
void SidebarDeckHotCues::openPadMenu (int index, juce::PopupMenu menu, std::function<void (int)> chosen)
{
    auto& pad = *pads[(size_t) index];
    if (deck.showPadMenu)
        deck.showPadMenu (menu, pad, std::move (chosen));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&pad), std::move (chosen));
}

void SidebarDeckHotCues::showMenu (int index)
{
    const auto assetId = loadedAssetId();
    // The range test protects the pad lookup in openPadMenu, and menuApplies ensures that
    // findHotCue below is not null when it is dereferenced.
    if (index < 0 || index > 7 || ! menuApplies (index, assetId))
        return;
    // The choice arrives later: it carries the hot cue and the track as
    // they were, and is dropped when the deck has loaded something else.
    openPadMenu (index, makeHotCueMenu (true),
                 [safe = juce::WeakReference<SidebarDeckHotCues> (this), index, marker = *findHotCue (index),
                  assetId] (int choice)
                 {
                     if (auto* hotCues = safe.get())
                         hotCues->menuChosen (index, marker, assetId, choice);
                 });
}

void SidebarDeckHotCues::menuChosen (int index, const deck::DeckMarker& marker, const juce::String& assetId,
                                     int choice)
{
    // JUCE reports 0 for a dismissed menu. Passing menuApplies also means the store pointer can be
    // dereferenced on the next line.
    if (choice <= 0 || ! menuApplies (index, assetId))
        return;
    auto& store = *deck.getMarkerStore();
    const auto& viewState = deck.getViewState();
    switch (choice)
    {
        // Rename and colour open a second asynchronous step that calls finishChange itself; the
        // other two choices change the store right here.
        case hot_cue_menu::rename:
            return promptRename (index, marker);
        case hot_cue_menu::changeColour:
            return promptRecolour (index, marker);
        case hot_cue_menu::moveToCurrent:
            return finishChange (
                store.moveMarker (assetId, marker,
                                  juce::jlimit (0.0, viewState.durationSeconds, viewState.positionSeconds)),
                assetId);
        case hot_cue_menu::clear:
            return finishChange (store.deleteMarker (assetId, marker), assetId);
        default:
            return;
    }
}

void SidebarDeckHotCues::promptRename (int index, const deck::DeckMarker& marker)
{
    // An empty text leaves the label as it was. The track may have changed while the prompt was
    // open, so menuApplies runs again before the store is fetched.
    auto done = [safe = juce::WeakReference<SidebarDeckHotCues> (this), index, marker,
                 assetId = loadedAssetId()] (juce::String text)
    {
        auto* hotCues = safe.get();
        if (hotCues == nullptr || text.isEmpty() || ! hotCues->menuApplies (index, assetId))
            return;
        hotCues->finishChange (hotCues->deck.getMarkerStore()->setLabel (assetId, marker, text), assetId);
    };
    if (deck.showRenamePrompt)
        deck.showRenamePrompt (index, marker.label, std::move (done));
    else
        showHotCueRenamePrompt (&deck, index, marker.label, std::move (done));
}

void SidebarDeckHotCues::promptRecolour (int index, const deck::DeckMarker& marker)
{
    openPadMenu (index, makeHotCueColourMenu (marker.colour),
                 [safe = juce::WeakReference<SidebarDeckHotCues> (this), index, marker,
                  assetId = loadedAssetId()] (int choice)
                 {
                     auto* hotCues = safe.get();
                     // Colour 0 stands for no choice, so it can never be stored from this menu.
                     const auto colour = hotCueColourForChoice (choice);
                     if (hotCues == nullptr || colour == 0u || ! hotCues->menuApplies (index, assetId))
                         return;
                     hotCues->finishChange (hotCues->deck.getMarkerStore()->setColour (assetId, marker, colour),
                                            assetId);
                 });
}

void SidebarDeckHotCues::finishChange (bool changed, const juce::String& assetId)
{
    // Reloads even when the store refused the change, so the pads match what it holds; the hook
    // hears only of changes that succeeded.
    reload (loadedAssetId());
    if (changed && assetId.isNotEmpty() && deck.onHotCuesChanged)
        deck.onHotCuesChanged (assetId);
}

// Stores seconds as given, so callers clamp it to the track first. The label and colour are used
// only when a marker is added, not when one is moved.
bool SidebarDeckHotCues::setMarker (std::int32_t markerType, std::int32_t hotIndex, double seconds,
                                    const juce::String& label, std::uint32_t colour)
{
    const auto assetId = loadedAssetId();
    auto* store = deck.getMarkerStore();
    if (store == nullptr || assetId.isEmpty())
        return false;
    // Looks in the store and not in markers, which may be older, so that a marker already there is
    // moved and not added twice.
    const auto read = store->markersOf (assetId);
    if (! read.ok)
    {
        disableEditing();
        return false;
    }
    bool ok = false;
    const auto existing = std::find_if (read.markers.begin(), read.markers.end(), [&] (const deck::DeckMarker& m)
    { return m.markerType == markerType && m.hotIndex == hotIndex; });
    if (existing != read.markers.end())
        ok = store->moveMarker (assetId, *existing, seconds);
    else
    {
        deck::DeckMarker marker;
        marker.markerType = markerType;
        marker.hotIndex = hotIndex;
        marker.positionSeconds = seconds;
        marker.label = label;
        marker.colour = colour;
        ok = store->addMarker (assetId, marker);
    }
    // Comes before the hook, so a listener that calls getMarkers sees the reloaded list.
    reload (assetId);
    if (ok && deck.onHotCuesChanged)
        deck.onHotCuesChanged (assetId);
    return ok;
}

// A plain click on a set hot cue jumps to it; an empty slot or Shift stores the current position.
// Index 2, empty, clicked at 12.5 seconds, gets a hot cue there labelled "3".
void SidebarDeckHotCues::padClicked (int index, bool shiftHeld)
{
    if (index < 0 || index > 7)
        return;
    const auto& viewState = deck.getViewState();
    if (deck.getMarkerStore() == nullptr || loadedAssetId().isEmpty() || viewState.durationSeconds <= 0.0
        || editingDisabled)
        return;
    const auto found = std::find_if (markers.begin(), markers.end(), [index] (const deck::DeckMarker& m)
    { return m.markerType == deck::DeckMarker::hotCueType && m.hotIndex == index; });
    if (found != markers.end() && ! shiftHeld)
        deck.getTransport().seekToSeconds (found->positionSeconds);
    else
        setMarker (deck::DeckMarker::hotCueType, index,
                   juce::jlimit (0.0, viewState.durationSeconds, viewState.positionSeconds), juce::String (index + 1),
                   deck::hotCuePalette[index]);
    auto& pad = *pads[(size_t) index];
    // Full flash, which fadeFlashes then runs down.
    pad.flashLevel = 1.0f;
    pad.repaint();
}

} // namespace tarvelo
