// PlaylistPanel: dragging rows out, auto-scroll while something is dragged
// over it, and what is dropped on it (its own rows, media, folders, pads,
// files).
#include "deck/views/PlaylistPanel.h"

#include "ui/cartwall/DragController.h"
#include "ui/cartwall/DragPayloads.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{
// Carries rows out of the panel as drag payloads, scrolls the list while one of its own rows is
// held near an edge, and turns drops into callbacks. A press recorded in pressedRow becomes a drag
// once the pointer has moved far enough. While an own row hovers, enter and move events set
// autoScrollStep and the timer does the scrolling; leaving, dropping or reaching the end stops
// both. A drop changes no rows here: it only reports what was dropped to the owner.
constexpr int playlistAutoScrollIntervalMs = 24;
constexpr int playlistDragThresholdPixels = 5;
constexpr int playlistDragImageWidth = 180;
} // namespace

juce::String PlaylistPanel::dragDescriptionForRow (int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    // Several rows travel as media ids in row order, without rows whose id is blank. If fewer than
    // two ids remain, or the dragged row is outside the selection, only that row is carried.
    if (selection.count (row) > 0 && selection.size() > 1)
    {
        juce::StringArray ids;
        for (const auto r : selection)
            if (r < rowCount() && rows[(size_t) r].mediaAssetId.trim().isNotEmpty())
                ids.add (rows[(size_t) r].mediaAssetId);
        if (ids.size() >= 2)
            return makeMultiMediaDragPayload (ids);
    }
    return makeDeckQueueRowDragPayload (row, rows[(size_t) row].mediaAssetId);
}

juce::Image PlaylistPanel::makeDragImage (int row) const
{
    const auto& theme = currentTheme();
    const auto rh = rowHeight();
    juce::Image image (juce::Image::ARGB, playlistDragImageWidth, rh, true);
    juce::Graphics g (image);
    g.setColour (theme.rowBackgroundAlt.withAlpha (0.93f));
    g.fillAll();
    g.setColour (theme.accent);
    g.fillRect (0, 0, 2, rh);
    g.setColour (theme.textPrimary);
    // Text size 10 gives (10 - 1) * 4 / 3 = 12 px text in an 18 px row.
    g.setFont (uiFontOfHeight ((float) (textSize - 1) * 1.3333334f, true));
    const auto& title = rows[(size_t) row].title;
    g.drawText (title.isEmpty() ? juce::String ("Untitled") : title, juce::Rectangle<int> (6, 0, 168, rh),
                juce::Justification::centredLeft, true);
    return image;
}

void PlaylistPanel::mouseDrag (const juce::MouseEvent& e)
{
    // The rows may have been replaced since the press, so the index is checked again before it is
    // used.
    if (pressedRow < 0 || pressedRow >= rowCount()
        || e.getPosition().getDistanceFrom (pressPosition) < playlistDragThresholdPixels)
        return;
    const auto row = pressedRow;
    pressedRow = -1; // one drag per press
    auto* host = findDragHost (this);
    if (host == nullptr)
        return;

    DragRequest request;
    request.description = dragDescriptionForRow (row);
    request.source = this;
    request.image = makeDragImage (row);
    request.imageOffset = { 0, -rowHeight() / 2 };
    request.hasImageOffset = true;
    request.inputSource = &e.source;
    host->getDragController().beginDrag (request);
}

std::optional<int> PlaylistPanel::parseOwnRowDrag (const SourceDetails& details) const
{
    // Another playlist panel's row payload holds an index into that panel's rows, so the source is
    // checked before decoding. Passing rowMediaIds lets the decoder compare the row with the ids
    // shown now.
    if (details.sourceComponent.get() != this)
        return std::nullopt;
    return decodeDeckQueueRowDragPayload (details.description.toString(), rowMediaIds);
}

bool PlaylistPanel::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();
    return description.startsWith (dragPayload::media) || description.startsWith (dragPayload::mediaMulti)
           || parseOwnRowDrag (details).has_value() || description.startsWith (dragPayload::mediaFolder)
           || decodeCartDragPayload (description).has_value();
}

// The two bands reach 22 px before and 26 px past the list's top and bottom, measured from t. With
// a header of 22 and a list of 143, y from 0 to 47 scrolls up and 143 to 190 scrolls down. In a
// list under 48 px high the bands overlap and up wins.
void PlaylistPanel::updateAutoScroll (const SourceDetails& details)
{
    if (! parseOwnRowDrag (details).has_value())
    {
        stopAutoScroll();
        return;
    }
    const auto l = layout();
    const auto p = details.localPosition;
    const auto t = l.header.getHeight(); // the panel's top (0) plus the header's height
    int step = 0;
    if (rowCount() > visibleRowCount() && p.x >= l.list.getX() && p.x < l.list.getRight())
    {
        const auto listH = l.list.getHeight();
        if (p.y >= t - 22 && p.y < t + 26)
            step = -1;
        else if (p.y >= t + listH - 22 && p.y < t + listH + 26)
            step = 1;
    }
    autoScrollStep = step;
    if (step == 0)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (playlistAutoScrollIntervalMs);
}

void PlaylistPanel::stopAutoScroll()
{
    autoScrollStep = 0;
    stopTimer();
}

void PlaylistPanel::timerCallback()
{
    // scrollToRow returns false once the clamped row no longer changes, which ends the scrolling
    // at the first or last position.
    if (autoScrollStep == 0 || ! scrollToRow (firstRow + autoScrollStep))
        stopAutoScroll();
}

void PlaylistPanel::itemDragEnter (const SourceDetails& details) { updateAutoScroll (details); }
void PlaylistPanel::itemDragMove (const SourceDetails& details) { updateAutoScroll (details); }
void PlaylistPanel::itemDragExit (const SourceDetails&) { stopAutoScroll(); }

void PlaylistPanel::itemDropped (const SourceDetails& details)
{
    // Stops first, so that the list does not go on scrolling after the drop and rowAt below sees a
    // settled firstRow.
    stopAutoScroll();
    const auto description = details.description.toString();

    if (description.startsWith (dragPayload::deckQueueRow))
    {
        const auto source = parseOwnRowDrag (details);
        if (! source.has_value())
            return;
        auto target = rowAt (details.localPosition);
        // A drop that hits no row, such as in the blank space under the list's end, means the last
        // row: with 5 rows, row 1 dropped there calls onMoveRow (1, 4).
        if (target < 0)
            target = rowCount() - 1;
        if (target != *source && target >= 0 && onMoveRow)
            onMoveRow (*source, target);
        return;
    }
    if (description.startsWith (dragPayload::mediaFolder))
    {
        if (const auto folder = decodeMediaFolderDragPayload (description); folder.has_value() && onMediaFolderDropped)
            onMediaFolderDropped (*folder);
        return;
    }
    if (const auto cart = decodeCartDragPayload (description))
    {
        if (onCartDropped)
            onCartDropped (cart->bank, cart->slot);
        return;
    }
    // Dragging several selected rows also produces a media payload, so the source check keeps a
    // drop back on this panel from reporting its own rows as new media.
    if ((description.startsWith (dragPayload::media) || description.startsWith (dragPayload::mediaMulti))
        && details.sourceComponent.get() != this)
    {
        const auto ids = decodeMediaDragPayload (description);
        if (! ids.isEmpty() && onMediaDropped)
            onMediaDropped (ids);
    }
}

bool PlaylistPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    // File types are not examined here; filesDropped hands on the whole list without the drop
    // position.
    return ! files.isEmpty();
}

void PlaylistPanel::filesDropped (const juce::StringArray& files, int, int)
{
    if (onFilesDropped)
        onFilesDropped (files);
}

} // namespace tarvelo
