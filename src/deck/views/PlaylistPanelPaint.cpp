// PlaylistPanel: how it paints its column header, rows and toolbar strip.
#include "deck/views/PlaylistPanel.h"

#include "deck/views/DeckTimeText.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{
// "Segoe UI" at a point size (makeUiFont's sizes are points).
juce::Font playlistFontOfPoints (float points, bool bold = false)
{
    return uiFontOfPoints (points, bold);
}

// Rounded up, so that a box of this width is never a fraction of a pixel too narrow for its text.
int playlistTextWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

// The comparison is case-sensitive and paintRow passes upper case; "mp3" would get the grey used
// for unknown formats.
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
} // namespace

// The column must hold both a long time and its own heading, so the wider of the two decides.
int PlaylistPanel::lengthColumnWidthOfFonts()
{
    return juce::jmax (playlistTextWidth (playlistFontOfPoints (16.0f), "199:59"),
                       playlistTextWidth (playlistFontOfPoints (10.0f), "Length") + 11);
}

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
    // With too little inner height, just the background and the edge lines are drawn.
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

    // The flag only dims the button. mouseDown checks the same size limits for itself, so both
    // places must agree.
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
        // "Title" is left-aligned, so its mark follows the word; "Length" is right-aligned, so its
        // mark stands before it. A key other than "Title" is taken as the length column.
        const auto cx = sortKey == "Title" ? (float) (l.titleX + playlistTextWidth (headerFont, "Title") + 14)
                                           : (float) (l.lengthX + l.lengthW - playlistTextWidth (headerFont, "Length") - 8);
        const auto m = (float) l.header.getCentreY() + 1.0f;
        // Y grows downwards, so ascending points up. With the header's centre at 12, m is 13:
        // ascending has its base at 15 and tip at 10.5, descending its base at 11 and tip at 15.5.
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
        // The saved state ends with this block and lifts the clip again; without that the toolbar
        // strip below would be clipped to the list.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (l.list);
        const auto rh = rowHeight();
        for (int idx = 0; firstRow + idx < rowCount(); ++idx)
        {
            const auto ry = l.list.getY() + idx * rh;
            // A row that starts inside the list is drawn even if it ends below it, and the clip
            // cuts it off. With the list from 25 to 125 and rows 30 high, rows start at 25, 55, 85
            // and 115, the last showing 10 pixels.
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

// The row must be a valid index, since it is used unchecked; the loop in paint stops at rowCount.
void PlaylistPanel::paintRow (juce::Graphics& g, int row, juce::Rectangle<int> r,
                              const PlaylistPanelLayout& l) const
{
    const auto& theme = currentTheme();
    const auto& entry = rows[(size_t) row];
    const bool selected = selection.count (row) > 0;

    // Selection wins over the stripes. The stripe follows the row's index rather than its place on
    // screen, so a row keeps its shade while the list scrolls.
    g.setColour (selected ? theme.rowSelected : (row % 2 == 1 ? theme.rowBackgroundAlt : theme.rowBackground));
    g.fillRect (r);
    if (row == currentRow)
    {
        // Laid thinly over the fill, so a current row that is also selected still shows as
        // selected.
        g.setColour (theme.accent.withAlpha (0.1f));
        g.fillRect (r);
        g.setColour (theme.accent.withAlpha (0.9f));
        g.fillRect (r.getX(), r.getY(), 2, r.getHeight());
    }

    const bool dimmed = ! entry.available;
    // The layer opens after the background is filled, so an unavailable track fades its icon and
    // texts but not its selection or stripe. It must be closed at the end, so no return may come
    // between.
    if (dimmed)
        g.beginTransparencyLayer (0.4f);

    const auto rx = r.getX(), ry = r.getY(), rw = r.getWidth(), rh = r.getHeight();
    // Leaves 4 pixels free on each side. In a row 300 wide with a 60-wide length column, this is
    // 292, the time starts at 236 and the title runs from 25 to 236.
    const auto e = juce::jmax (0, rw - 8);
    const auto iconW = juce::jmin (e, 16);
    const auto iconX = rx + 4;
    // The playing row shows a triangle in place of its format badge; when the deck is not playing
    // the badge comes back.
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
    // Scales the text size to a font height: size 12 gives 16 pixels.
    const auto font = uiFontOfHeight ((float) textSize * 1.3333334f);
    g.setFont (font);
    g.setColour (theme.textPrimary.withAlpha (0.9f));
    // The title gets the space left before the time, down to zero in a narrow row, so the two
    // never overlap.
    g.drawFittedText (entry.title.isEmpty() ? juce::String ("Untitled") : entry.title,
                      juce::Rectangle<int> (titleX, ry, juce::jmax (0, durationX - titleX), rh),
                      juce::Justification::centredLeft, 1);
    g.setColour (theme.textPrimary.withAlpha (0.82f));
    g.drawText (formatDeckTime (entry.durationSeconds), juce::Rectangle<int> (durationX, ry, l.lengthW, rh),
                juce::Justification::centredRight, false);

    if (dimmed)
        g.endTransparencyLayer();
}

} // namespace tarvelo
