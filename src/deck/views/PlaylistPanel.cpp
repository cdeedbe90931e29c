#include "deck/views/PlaylistPanel.h"

#include "deck/views/DeckTimeText.h"
#include "ui/cartwall/DragController.h"
#include "ui/cartwall/DragPayloads.h"
#include "ui/cartwall/MenuIcons.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{
constexpr int playlistMinTextSize = 8;
constexpr int playlistMaxTextSize = 16;
constexpr int playlistAutoScrollIntervalMs = 24;
constexpr int playlistDragThresholdPixels = 5;
constexpr int playlistDragImageWidth = 180;

// "Segoe UI" at a point size (makeUiFont's sizes are points).
juce::Font playlistFontOfPoints (float points, bool bold = false)
{
    return uiFontOfPoints (points, bold);
}

int playlistTextWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

juce::Colour playlistFormatBadgeFill (const juce::String& format)
{
    if (format == "MP3")
        return juce::Colour (0xff8a2929u);
    if (format == "WAV")
        return juce::Colour (0xff2e5e8au);
    if (format == "FLAC")
        return juce::Colour (0xff8a6a29u);
    if (format == "OGG")
        return juce::Colour (0xff2e8a5eu);
    return juce::Colour (0xff4a4f57u);
}

juce::Rectangle<int> playlistMenuTarget (juce::Point<int> p)
{
    return { p.x, p.y, 1, 1 };
}
} // namespace

int normalisePlaylistTextSize (int size) noexcept
{
    if (size <= 0)
        return 10;
    return juce::jlimit (playlistMinTextSize, playlistMaxTextSize, size);
}

PlaylistPanelLayout PlaylistPanelLayout::compute (juce::Rectangle<int> bounds, int lengthColumnWidth)
{
    PlaylistPanelLayout l;
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    l.innerW = juce::jmax (0, w - 4);
    l.innerH = juce::jmax (0, h - 4);

    const auto headerH = juce::jmin (l.innerH - 31, 22);
    const auto listW = l.innerW - juce::jmin (l.innerW, 10);
    const auto listH = l.innerH - 31 - headerH;
    l.header = { x + 2, y + 2, l.innerW, juce::jmax (0, headerH) };
    l.list = { x + 2, y + 2 + headerH, juce::jmax (0, listW), juce::jmax (0, listH) };
    l.scrollBar = { x + 2 + listW, y + 2 + headerH, juce::jmin (l.innerW, 10), juce::jmax (0, listH) };
    l.hasRows = l.innerH >= 32 && listW > 0 && listH > 0;
    l.toolbar = { x + 2, y + l.innerH - 26, l.innerW, 28 };

    if (l.innerH >= 32)
    {
        const auto available = l.innerW - 12;
        for (size_t i = 0; i < l.buttons.size(); ++i)
        {
            const auto used = (int) i * 28 + 22;
            if (used > available)
                break;
            l.buttons[i] = { x + 8 + (int) i * 28, y + l.innerH - 23, 22, 22 };
        }
    }

    const auto a = juce::jmax (0, w - 22);
    l.iconW = juce::jmin (a, 16);
    l.iconX = x + 6;
    l.lengthW = juce::jmin (a - l.iconW, lengthColumnWidth);
    l.titleX = x + l.iconW + 12;
    const auto rest = a - l.iconW - l.lengthW;
    l.formatW = juce::jmin (rest, 38);
    l.lengthX = l.titleX + rest;
    l.formatX = l.lengthX - l.formatW;
    l.titleW = rest - l.formatW;

    const auto side = juce::jmin (16, l.header.getHeight());
    const auto buttonY = l.header.getY() + (l.header.getHeight() - side) / 2;
    l.smallerText = { l.formatX + 4, buttonY, side, side };
    l.largerText = { l.formatX + 4 + side + 2, buttonY, side, side };
    return l;
}

// ---------------------------------------------------------------------------

PlaylistPanel::PlaylistToolbarButton::PlaylistToolbarButton (const juce::String& name, std::string_view svg)
    : IconButton (0, name)
{
    iconInset = 0.18f;
    transparent = false;
    if (auto xml = juce::parseXML (juce::String (svg.data(), svg.size())))
        setDrawable (juce::Drawable::createFromSVG (*xml), juce::Colours::black);
}

void PlaylistPanel::PlaylistToolbarButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (isEnabled() && isShowing() && onRightClick)
            onRightClick (e.getScreenPosition());
        return;
    }
    IconButton::mouseDown (e);
}

void PlaylistPanel::PlaylistToolbarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    iconColour = currentTheme().textPrimary.withAlpha (0.82f);
    IconButton::paintButton (g, highlighted, down);
}

// ---------------------------------------------------------------------------

PlaylistPanel::PlaylistPanel()
    : savedButton ("Saved playlists", savedPlaylistsIconSvg()),
      loopButton ("Loop playlist", loopPlaylistIconSvg()),
      shuffleButton ("Shuffle playlist", shufflePlaylistIconSvg()),
      autoMixToolbarButton ("AutoMix", autoMixIconSvg())
{
    setWantsKeyboardFocus (true);
    lengthColumnWidth = juce::jmax (playlistTextWidth (playlistFontOfPoints (16.0f), "199:59"),
                                    playlistTextWidth (playlistFontOfPoints (10.0f), "Length") + 11);

    addChildComponent (scrollBar);
    for (auto* b : { &savedButton, &loopButton, &shuffleButton, &autoMixToolbarButton })
        addAndMakeVisible (*b);

    savedButton.onClick = [this] { if (onSavedPlaylistsClicked) onSavedPlaylistsClicked(); };
    loopButton.onClick = [this] { if (onLoopPlaylistClicked) onLoopPlaylistClicked(); };
    shuffleButton.onClick = [this] { if (onShuffleClicked) onShuffleClicked(); };
    autoMixToolbarButton.onClick = [this] { if (onAutoMixClicked) onAutoMixClicked(); };
    autoMixToolbarButton.onRightClick = [this] (juce::Point<int> at) { showAutomixSettingsMenuAt (at); };
}

PlaylistPanel::~PlaylistPanel()
{
    stopTimer();
    if (auto* host = findDragHost (this))
        host->getDragController().cancelDragFromSource (this);
    if (scrollBarReady)
        scrollBar.removeListener (this);
}

PlaylistPanelLayout PlaylistPanel::layout() const
{
    return PlaylistPanelLayout::compute (getLocalBounds(), lengthColumnWidth);
}

int PlaylistPanel::visibleRowCount() const
{
    const auto l = layout();
    if (l.innerH < 32)
        return 0;
    return juce::jmax (0, l.list.getHeight() / rowHeight());
}

int PlaylistPanel::maxScrollRow() const
{
    return juce::jmax (0, rowCount() - visibleRowCount());
}

int PlaylistPanel::rowAt (juce::Point<int> p) const
{
    const auto l = layout();
    if (! l.hasRows || ! l.list.contains (p))
        return -1;
    const auto idx = (p.y - l.list.getY()) / rowHeight();
    if (idx >= juce::jmax (0, l.list.getHeight() / rowHeight()))
        return -1;
    const auto row = firstRow + idx;
    return row >= 0 && row < rowCount() ? row : -1;
}

void PlaylistPanel::setRows (std::vector<deck::DeckQueueEntry> newRows, int newCurrentRow)
{
    rows = std::move (newRows);
    rowMediaIds.clearQuick();
    for (const auto& r : rows)
        rowMediaIds.add (r.mediaAssetId);
    currentRow = newCurrentRow;
    selection.erase (selection.lower_bound (rowCount()), selection.end());
    firstRow = juce::jlimit (0, maxScrollRow(), firstRow);
    updateScrollBar();
    repaint();
}

void PlaylistPanel::setTextSize (int size, bool notify)
{
    const auto newSize = normalisePlaylistTextSize (size);
    if (newSize == textSize)
        return;
    textSize = newSize;
    firstRow = juce::jlimit (0, maxScrollRow(), firstRow);
    updateScrollBar();
    repaint();
    if (notify && onTextSizeChanged)
        onTextSizeChanged (textSize);
}

bool PlaylistPanel::scrollToRow (int row)
{
    ensureScrollBar();
    const auto clamped = juce::jlimit (0, maxScrollRow(), row);
    if (clamped == firstRow)
    {
        updateScrollBar();
        return false;
    }
    firstRow = clamped;
    updateScrollBar();
    repaint();
    return true;
}

void PlaylistPanel::setLoopPlaylistShownOn (bool on)
{
    loopButton.active = on;
    loopButton.repaint();
}

void PlaylistPanel::setAutoMixShownOn (bool on)
{
    autoMixToolbarButton.active = on;
    autoMixToolbarButton.repaint();
}

void PlaylistPanel::ensureScrollBar()
{
    if (scrollBarReady)
        return;
    scrollBarReady = true;
    scrollBar.addListener (this);
    scrollBar.setAutoHide (false);
}

void PlaylistPanel::updateScrollBar()
{
    if (! scrollBarReady)
        return;
    const auto l = layout();
    const auto visible = visibleRowCount();
    scrollBar.setBounds (l.scrollBar);
    scrollBar.setColour (juce::ScrollBar::thumbColourId, currentTheme().scrollbarThumb);
    scrollBar.setRangeLimits (0.0, (double) rowCount(), juce::dontSendNotification);
    scrollBar.setCurrentRange ((double) firstRow, (double) visible, juce::dontSendNotification);
    scrollBar.setVisible (visible >= 1 && visible < rowCount());
}

void PlaylistPanel::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    scrollToRow (juce::roundToInt (newRangeStart));
}

void PlaylistPanel::resized()
{
    ensureScrollBar();
    const auto l = layout();
    savedButton.setBounds (l.buttons[0]);
    loopButton.setBounds (l.buttons[1]);
    shuffleButton.setBounds (l.buttons[2]);
    autoMixToolbarButton.setBounds (l.buttons[3]);
    firstRow = juce::jlimit (0, maxScrollRow(), firstRow);
    updateScrollBar();
}

// ---------------------------------------------------------------------------

void PlaylistPanel::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const auto bounds = getLocalBounds();
    const auto l = layout();

    g.fillAll (theme.playlistPanel1);
    g.setColour (theme.playlistPanel3);
    g.fillRect (bounds.getX(), bounds.getY(), bounds.getWidth(), 1);
    g.fillRect (bounds.getX(), bounds.getY(), 1, bounds.getHeight());
    g.setColour (theme.playlistPanel2.withAlpha (0.85f));
    g.fillRect (bounds.getX(), bounds.getBottom() - 1, bounds.getWidth(), 1);
    g.fillRect (bounds.getRight() - 1, bounds.getY(), 1, bounds.getHeight());
    if (l.innerH < 53)
        return;

    // Header.
    g.setColour (theme.playlistHeaderBackground);
    g.fillRect (l.header);
    g.setColour (theme.divider);
    g.drawRect (l.header, 1);
    const auto headerFont = playlistFontOfPoints (10.0f);
    g.setFont (headerFont);
    g.setColour (theme.textMuted);
    g.drawText ("Title", juce::Rectangle<int> (l.titleX, l.header.getY(), l.titleW, l.header.getHeight()).reduced (6, 0),
                juce::Justification::centredLeft, true);
    g.drawText ("Length",
                juce::Rectangle<int> (l.lengthX, l.header.getY(), l.lengthW, l.header.getHeight()).reduced (6, 0),
                juce::Justification::centredRight, true);

    const auto paintSizeButton = [&] (juce::Rectangle<int> box, const juce::String& label, bool on)
    {
        g.setColour (theme.divider.withAlpha (on ? 0.55f : 0.28f));
        g.drawRect (box, 1);
        g.setColour (theme.textPrimary.withAlpha (on ? 0.82f : 0.3f));
        g.setFont (uiFontOfHeight (13.333334f, true));
        g.drawText (label, box, juce::Justification::centred, false);
    };
    paintSizeButton (l.smallerText, "A-", textSize > playlistMinTextSize);
    paintSizeButton (l.largerText, "A+", textSize < playlistMaxTextSize);

    g.setColour (theme.divider.withAlpha (0.72f));
    for (const auto lineX : { l.iconX + l.iconW, l.formatX + l.formatW })
        g.fillRect (lineX, l.header.getY() + 1, 1, juce::jmax (0, l.header.getHeight() - 2));

    if (sortKey.isNotEmpty())
    {
        const auto cx = sortKey == "Title" ? (float) (l.titleX + playlistTextWidth (headerFont, "Title") + 14)
                                           : (float) (l.lengthX + l.lengthW - playlistTextWidth (headerFont, "Length") - 8);
        const auto m = (float) l.header.getCentreY() + 1.0f;
        const auto base = sortAscending ? m + 2.0f : m - 2.0f;
        const auto tip = sortAscending ? m - 2.5f : m + 2.5f;
        juce::Path mark;
        mark.addTriangle (cx - 3.0f, base, cx + 3.0f, base, cx, tip);
        g.setColour (theme.accent);
        g.fillPath (mark);
    }

    // Rows: every whole visible row, then a partly visible last one.
    if (l.hasRows)
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (l.list);
        const auto rh = rowHeight();
        for (int idx = 0; firstRow + idx < rowCount(); ++idx)
        {
            const auto ry = l.list.getY() + idx * rh;
            if (ry >= l.list.getBottom())
                break;
            paintRow (g, firstRow + idx, { l.list.getX(), ry, l.list.getWidth(), rh }, l);
        }
    }

    g.setColour (theme.playlistHeaderBackground);
    g.fillRect (l.toolbar);
    g.setColour (theme.divider);
    g.drawRect (l.toolbar, 1);
}

void PlaylistPanel::paintRow (juce::Graphics& g, int row, juce::Rectangle<int> r,
                              const PlaylistPanelLayout& l) const
{
    const auto& theme = currentTheme();
    const auto& entry = rows[(size_t) row];
    const bool selected = selection.count (row) > 0;

    g.setColour (selected ? theme.rowSelected : (row % 2 == 1 ? theme.rowBackgroundAlt : theme.rowBackground));
    g.fillRect (r);
    if (row == currentRow)
    {
        g.setColour (theme.accent.withAlpha (0.1f));
        g.fillRect (r);
        g.setColour (theme.accent.withAlpha (0.9f));
        g.fillRect (r.getX(), r.getY(), 2, r.getHeight());
    }

    const bool dimmed = ! entry.available;
    if (dimmed)
        g.beginTransparencyLayer (0.4f);

    const auto rx = r.getX(), ry = r.getY(), rw = r.getWidth(), rh = r.getHeight();
    const auto e = juce::jmax (0, rw - 8);
    const auto iconW = juce::jmin (e, 16);
    const auto iconX = rx + 4;
    if (row == currentRow && deckPlaying)
    {
        const auto left = (float) rx + 8.0f;
        const auto top = (float) ry + 5.0f;
        const auto height = (float) juce::jmax (0, rh - 10);
        juce::Path play;
        play.addTriangle (left, top, left, top + height, left + (float) juce::jmax (0, iconW - 8), top + height * 0.5f);
        g.setColour (theme.accent);
        g.fillPath (play);
    }
    else
    {
        const auto format = entry.format.toUpperCase();
        const juce::Rectangle<int> badge (iconX + (iconW - 16) / 2, ry + (rh - 11) / 2, 16, 11);
        g.setColour (playlistFormatBadgeFill (format));
        g.fillRect (badge);
        g.setColour (juce::Colours::white);
        g.setFont (uiFontOfHeight (8.0f));
        g.drawText (format.isEmpty() ? juce::String ("---") : format, badge, juce::Justification::centred, false);
    }

    const auto durationX = rx + 4 + e - l.lengthW;
    const auto titleX = iconX + iconW + 5;
    const auto font = uiFontOfHeight ((float) textSize * 1.3333334f);
    g.setFont (font);
    g.setColour (theme.textPrimary.withAlpha (0.9f));
    g.drawFittedText (entry.title.isEmpty() ? juce::String ("Untitled") : entry.title,
                      juce::Rectangle<int> (titleX, ry, juce::jmax (0, durationX - titleX), rh),
                      juce::Justification::centredLeft, 1);
    g.setColour (theme.textPrimary.withAlpha (0.82f));
    g.drawText (formatDeckTime (entry.durationSeconds), juce::Rectangle<int> (durationX, ry, l.lengthW, rh),
                juce::Justification::centredRight, false);

    if (dimmed)
        g.endTransparencyLayer();
}

// ---------------------------------------------------------------------------

void PlaylistPanel::selectOnly (int row)
{
    selection.clear();
    selection.insert (row);
    anchorRow = caretRow = row;
}

std::vector<int> PlaylistPanel::selectedRows() const
{
    return { selection.begin(), selection.end() };
}

void PlaylistPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto l = layout();
    const auto pos = e.getPosition();
    if (e.mods.isLeftButtonDown())
    {
        if (l.smallerText.contains (pos))
        {
            if (textSize > playlistMinTextSize)
                setTextSize (textSize - 1, true);
            return;
        }
        if (l.largerText.contains (pos))
        {
            if (textSize < playlistMaxTextSize)
                setTextSize (textSize + 1, true);
            return;
        }
        if (l.header.contains (pos) && ! rows.empty())
        {
            juce::String key;
            if (pos.x >= l.titleX && pos.x < l.titleX + l.titleW)
                key = "Title";
            else if (pos.x >= l.lengthX && pos.x < l.lengthX + l.lengthW)
                key = "Duration";
            if (key.isEmpty())
                return;
            sortAscending = key != sortKey ? true : ! sortAscending;
            sortKey = key;
            if (onSortRequested)
                onSortRequested (sortKey, sortAscending);
            repaint();
            return;
        }
    }

    const auto row = rowAt (pos);
    if (e.mods.isRightButtonDown())
    {
        if (row < 0)
        {
            showPlaylistAreaMenuAt (e.getScreenPosition());
            return;
        }
        if (selection.count (row) == 0)
            selectOnly (row);
        repaint();
        showRowMenuAt (row, e.getScreenPosition());
        return;
    }

    if (! e.mods.isLeftButtonDown() || row < 0)
        return;
    if (e.mods.isCommandDown())
    {
        if (selection.count (row) > 0)
            selection.erase (row);
        else
            selection.insert (row);
        anchorRow = caretRow = row;
    }
    else if (e.mods.isShiftDown())
    {
        if (anchorRow < 0)
        {
            selectOnly (row);
        }
        else
        {
            selection.clear();
            for (int r = juce::jmin (anchorRow, row); r <= juce::jmax (anchorRow, row); ++r)
                if (r < rowCount())
                    selection.insert (r);
            caretRow = row;
        }
    }
    else
    {
        if (selection.count (row) == 0)
            selectOnly (row);
        pressedRow = row;
        pressPosition = pos;
    }
    repaint();
}

void PlaylistPanel::mouseUp (const juce::MouseEvent& e)
{
    stopAutoScroll();
    if (pressedRow >= 0 && pressedRow == rowAt (e.getPosition()))
    {
        selectOnly (pressedRow);
        repaint();
    }
    pressedRow = -1;
}

void PlaylistPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.getPosition());
    if (row >= 0 && onPlayRow)
        onPlayRow (row);
}

void PlaylistPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (d == 0.0f)
        return;
    const auto steps = juce::jmax (1, (int) std::ceil (std::abs (d) * 3.0f));
    scrollToRow (d > 0.0f ? firstRow - steps : firstRow + steps);
}

bool PlaylistPanel::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isCommandDown() && (key.getKeyCode() == 'a' || key.getKeyCode() == 'A'))
    {
        selection.clear();
        for (int r = 0; r < rowCount(); ++r)
            selection.insert (r);
        repaint();
        return true;
    }
    return false;
}

juce::String PlaylistPanel::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

juce::String PlaylistPanel::tooltipAt (juce::Point<int> at) const
{
    const auto l = layout();
    if (l.smallerText.contains (at))
        return "Decrease playlist text size";
    if (l.largerText.contains (at))
        return "Increase playlist text size";
    return {};
}

// ---------------------------------------------------------------------------

juce::String PlaylistPanel::dragDescriptionForRow (int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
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
    g.setFont (uiFontOfHeight ((float) (textSize - 1) * 1.3333334f, true));
    const auto& title = rows[(size_t) row].title;
    g.drawText (title.isEmpty() ? juce::String ("Untitled") : title, juce::Rectangle<int> (6, 0, 168, rh),
                juce::Justification::centredLeft, true);
    return image;
}

void PlaylistPanel::mouseDrag (const juce::MouseEvent& e)
{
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
    if (autoScrollStep == 0 || ! scrollToRow (firstRow + autoScrollStep))
        stopAutoScroll();
}

void PlaylistPanel::itemDragEnter (const SourceDetails& details) { updateAutoScroll (details); }
void PlaylistPanel::itemDragMove (const SourceDetails& details) { updateAutoScroll (details); }
void PlaylistPanel::itemDragExit (const SourceDetails&) { stopAutoScroll(); }

void PlaylistPanel::itemDropped (const SourceDetails& details)
{
    stopAutoScroll();
    const auto description = details.description.toString();

    if (description.startsWith (dragPayload::deckQueueRow))
    {
        const auto source = parseOwnRowDrag (details);
        if (! source.has_value())
            return;
        auto target = rowAt (details.localPosition);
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
    return ! files.isEmpty();
}

void PlaylistPanel::filesDropped (const juce::StringArray& files, int, int)
{
    if (onFilesDropped)
        onFilesDropped (files);
}

// ---------------------------------------------------------------------------

juce::PopupMenu PlaylistPanel::buildRowMenu (int row) const
{
    juce::PopupMenu menu;
    const bool isCurrent = row == currentRow;
    if (isCurrent && deckPlaying)
        menu.addItem (rowPause, "Pause");
    menu.addItem (rowPlay, "Play");
    menu.addItem (rowPlayNext, "Play next");
    menu.addItem (rowDuplicate, "Duplicate");
    menu.addItem (rowRemove, "Remove");
    if (isCurrent)
    {
        menu.addItem (rowLoop, "Loop", true, repeatModeShown == 1);
        menu.addItem (rowStop, "Stop");
    }
    return menu;
}

void PlaylistPanel::handleRowMenuResult (int row, int itemId)
{
    switch (itemId)
    {
        case rowPause:     if (onPauseRow) onPauseRow (row); break;
        case rowPlay:      if (onPlayRow) onPlayRow (row); break;
        case rowPlayNext:  if (onPlayNext) onPlayNext (row); break;
        case rowStop:      if (onStopRow) onStopRow (row); break;
        case rowLoop:      if (onLoopTrackToggled) onLoopTrackToggled(); break;
        case rowRemove:
        {
            if (selection.empty())
                break;
            const auto chosen = selectedRows();
            selection.clear();
            anchorRow = caretRow = -1;
            repaint();
            if (onRemoveRows)
                onRemoveRows (chosen);
            break;
        }
        case rowDuplicate:
            if (! selection.empty() && onDuplicateRows)
                onDuplicateRows (selectedRows());
            break;
        default: break;
    }
}

juce::PopupMenu PlaylistPanel::buildPlaylistAreaMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (areaPlaylistMode, "Playlist Mode", true, playlistModeShown);
    menu.addItem (areaRemoveAll, "Remove all");
    return menu;
}

void PlaylistPanel::handlePlaylistAreaMenuResult (int itemId)
{
    if (itemId == areaPlaylistMode)
    {
        if (onPlaylistModeToggled)
            onPlaylistModeToggled();
    }
    else if (itemId == areaRemoveAll)
    {
        selection.clear();
        anchorRow = caretRow = -1;
        repaint();
        if (onRemoveAll)
            onRemoveAll();
    }
}

juce::PopupMenu PlaylistPanel::buildAutomixSettingsMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Automix Mode");
    menu.addItem (automixFullTrack, "  Full Track", true, automixModeShown == 1);
    menu.addItem (automixSkipSilence, "  Skip Silence", true, automixModeShown == 0);
    menu.addSectionHeader ("Automix Duration");
    menu.addItem (automixEight, "  8s", true, automixDurationShown == 8.0);
    menu.addItem (automixFour, "  4s", true, automixDurationShown == 4.0);
    menu.addItem (automixZero, "  0s", true, automixDurationShown == 0.0);
    return menu;
}

void PlaylistPanel::handleAutomixSettingsMenuResult (int itemId)
{
    switch (itemId)
    {
        case automixSkipSilence: if (onAutomixModeChosen) onAutomixModeChosen (0); break;
        case automixFullTrack:   if (onAutomixModeChosen) onAutomixModeChosen (1); break;
        case automixEight:       if (onAutomixDurationChosen) onAutomixDurationChosen (8.0); break;
        case automixFour:        if (onAutomixDurationChosen) onAutomixDurationChosen (4.0); break;
        case automixZero:        if (onAutomixDurationChosen) onAutomixDurationChosen (0.0); break;
        default: break;
    }
}

void PlaylistPanel::showRowMenuAt (int row, juce::Point<int> screenPosition)
{
    juce::WeakReference<PlaylistPanel> alive (this);
    buildRowMenu (row).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (playlistMenuTarget (screenPosition)),
                                      [alive, row] (int result)
                                      {
                                          if (auto* panel = alive.get(); panel != nullptr && result != 0)
                                              panel->handleRowMenuResult (row, result);
                                      });
}

void PlaylistPanel::showPlaylistAreaMenuAt (juce::Point<int> screenPosition)
{
    juce::WeakReference<PlaylistPanel> alive (this);
    buildPlaylistAreaMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea (playlistMenuTarget (screenPosition)),
        [alive] (int result)
        {
            if (auto* panel = alive.get(); panel != nullptr && result != 0)
                panel->handlePlaylistAreaMenuResult (result);
        });
}

void PlaylistPanel::showAutomixSettingsMenuAt (juce::Point<int> screenPosition)
{
    juce::WeakReference<PlaylistPanel> alive (this);
    buildAutomixSettingsMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea (playlistMenuTarget (screenPosition)),
        [alive] (int result)
        {
            if (auto* panel = alive.get(); panel != nullptr && result != 0)
                panel->handleAutomixSettingsMenuResult (result);
        });
}

} // namespace tarvelo
