/*
 * Draws the interface icons by number, as strokes and fills placed in fractions of the icon size
 * around the centre of the bounds. The entry point sets the colour, builds a pen from the bounds
 * and picks a case by id; the pen's methods turn the fractions into pixels. They draw in whatever
 * colour the graphics context holds at that moment, so a step that switches colour has to put it
 * back before the next shape. Two symbols take another route: one is an SVG parsed and recoloured
 * on each call, the other a path parsed once and scaled from a copy.
 */
#include "ui/theme/BuiltInIcons.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{

// A circular arrow in a 256 x 256 box, drawn in black so it can be recoloured.
constexpr const char* restartSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256">)"
    R"(<path fill="none" stroke="#000000" stroke-width="24" stroke-linecap="round" )"
    R"(d="M 200 128 A 72 72 0 1 1 178 76"/>)"
    R"(<path fill="#000000" d="M 206 40 L 214 112 L 146 92 Z"/>)"
    R"(</svg>)";

// A speaker cone with a play triangle: the preview (audition) symbol.
constexpr const char* deckIconPathData =
    "M 2 9 L 7 9 L 13 4 L 13 20 L 7 15 L 2 15 Z M 15 7 L 23 12 L 15 17 Z";

// Shapes laid out around the centre in proportions of the icon size s.
struct IconPen
{
    // Held by reference, so a pen must not outlive the paint call it was made for.
    juce::Graphics& g;
    // Kept so that helpers which switch colour can restore it; the plain stroke and fill methods
    // never read it.
    juce::Colour colour;
    // All in pixels: the centre, the side length s and the default line width. Offsets given to
    // the methods are fractions of s, so -0.5 to 0.5 spans the whole icon, with y growing
    // downwards.
    float cx, cy, s, stroke;

    // With centre (50, 50) and s = 20, at (0.25, -0.5) is the pixel position (55, 40).
    juce::Point<float> at (float dx, float dy) const { return { cx + dx * s, cy + dy * s }; }

    // dx and dy place the middle of the rectangle, not its corner. With centre (50, 50) and s =
    // 20, box (0, 0, 0.5, 0.5) starts at (45, 45) and is 10 by 10 pixels.
    juce::Rectangle<float> box (float dx, float dy, float w, float h) const
    {
        return { cx + (dx - w * 0.5f) * s, cy + (dy - h * 0.5f) * s, w * s, h * s };
    }

    // The width is in pixels, unlike the coordinates used to build paths. Rounded ends reach half
    // a line width past the end points, so strokes need a margin inside the -0.5 to 0.5 range.
    void strokePath (const juce::Path& p, float width) const
    {
        g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    void strokePath (const juce::Path& p) const { strokePath (p, stroke); }

    void line (float x1, float y1, float x2, float y2) const
    {
        juce::Path p;
        p.startNewSubPath (at (x1, y1));
        p.lineTo (at (x2, y2));
        strokePath (p);
    }

    // Points are fractions, converted here one by one. A filled shape gets no stroke and so ends
    // exactly at its points, while a stroked one is half a line width larger on each side.
    void polyline (std::initializer_list<juce::Point<float>> points, bool closed = false, bool filled = false) const
    {
        juce::Path p;
        bool first = true;
        for (auto pt : points)
        {
            const auto q = at (pt.x, pt.y);
            if (first)
                p.startNewSubPath (q);
            else
                p.lineTo (q);
            first = false;
        }
        if (closed)
            p.closeSubPath();
        if (filled)
            g.fillPath (p);
        else
            strokePath (p);
    }

    // Mixed units: r is already in pixels, normally from box(), but corner is a fraction of s. At
    // s = 32 a corner of 0.06 is 1.92 pixels. Half of the line lies outside r.
    void outline (juce::Rectangle<float> r, float corner = 0.0f) const
    {
        juce::Path p;
        p.addRoundedRectangle (r, corner * s);
        strokePath (p);
    }

    void fill (juce::Rectangle<float> r, float corner = 0.0f) const { g.fillRoundedRectangle (r, corner * s); }

    // The diameter is measured to the middle of the line when the circle is not filled, so a ring
    // looks one line width wider than a disc of the same diameter.
    void circle (float dx, float dy, float diameter, bool filled) const
    {
        const auto r = box (dx, dy, diameter, diameter);
        if (filled)
            g.fillEllipse (r);
        else
            g.drawEllipse (r, stroke);
    }

    // (dirX, dirY) must have length 1, since it scales both the length and the width of the head.
    // The base lies `size` behind the tip and reaches 0.6 of `size` to either side: tip (0.42,
    // -0.24), direction (1, 0) and size 0.16 put the base corners at (0.26, -0.144) and (0.26,
    // -0.336).
    void arrowHead (float tipX, float tipY, float dirX, float dirY, float size) const
    {
        // A filled arrowhead whose tip is at (tipX, tipY), pointing along (dirX, dirY).
        const float nx = -dirY, ny = dirX;
        polyline ({ { tipX, tipY },
                    { tipX - dirX * size + nx * size * 0.6f, tipY - dirY * size + ny * size * 0.6f },
                    { tipX - dirX * size - nx * size * 0.6f, tipY - dirY * size - ny * size * 0.6f } },
                  true, true);
    }

    // A vertical arrow whose direction follows from the order of the two y values. The shaft stops
    // 0.08 before the tip, inside the 0.16 long head, so that its thick rounded end does not blunt
    // the point. From -0.42 to 0.2 the shaft ends at 0.12 and the head covers 0.04 to 0.2.
    void barWithArrow (float x, float fromY, float toY) const
    {
        line (x, fromY, x, toY - (toY > fromY ? 0.08f : -0.08f));
        arrowHead (x, toY, 0.0f, toY > fromY ? 1.0f : -1.0f, 0.16f);
    }

    // The outline runs clockwise from the bottom left; the step from y = -0.3 down to -0.2 forms
    // the tab.
    void folderShape (bool filled) const
    {
        polyline ({ { -0.42f, 0.3f }, { -0.42f, -0.3f }, { -0.12f, -0.3f }, { -0.04f, -0.2f },
                    { 0.42f, -0.2f }, { 0.42f, 0.3f } },
                  true, filled);
    }

    void plus (float dx, float dy, float size) const
    {
        line (dx - size * 0.5f, dy, dx + size * 0.5f, dy);
        line (dx, dy - size * 0.5f, dx, dy + size * 0.5f);
    }

    // Bit i of the mask dims square i, counted row by row: 0 top left, 1 top right, 2 bottom left,
    // 3 bottom right. With size 0.34 and gap 0.1 the square centres lie 0.22 from the middle, so
    // each square covers 0.05 to 0.39 on its side.
    void gridOfFour (float size, float gap, int halfAlphaMask) const
    {
        const float off = (size + gap) * 0.5f;
        int i = 0;
        for (float dy : { -off, off })
            for (float dx : { -off, off })
            {
                // The counter has to advance once per square whether or not it is dimmed, or later
                // bits would land on the wrong squares.
                const bool dim = ((halfAlphaMask >> i++) & 1) != 0;
                g.setColour (dim ? colour.withMultipliedAlpha (0.5f) : colour);
                fill (box (dx, dy, size, size), 0.06f);
            }
        // The last square may have been dimmed, and later shapes would inherit that alpha.
        g.setColour (colour);
    }

    void magnifier (bool plusSign, bool minusSign) const
    {
        // The ring has its own floor of 1.8 pixels, which applies while the normal line is thinner
        // than about 1.71 pixels.
        const float ring = juce::jmax (1.05f * stroke, 1.8f);
        g.drawEllipse (box (-0.08f, -0.08f, 0.56f, 0.56f), ring);
        // The ring's lower right rim is near (0.118, 0.118), so the handle starts right at it.
        line (0.13f, 0.13f, 0.4f, 0.4f);
        // Minus is one bar and plus adds a second across it, both centred on the ring's middle at
        // (-0.08, -0.08) rather than on the icon's.
        if (plusSign || minusSign)
            line (-0.22f, -0.08f, 0.06f, -0.08f);
        if (plusSign)
            line (-0.08f, -0.22f, -0.08f, 0.06f);
    }

    // Two half loops, each the other turned by 180 degrees. The lines end at x = 0.24 and -0.24,
    // just short of the arrowhead bases at 0.26 and -0.26, and their rounded ends close the gap.
    // The middle stays empty, which other icons use for a digit or dots.
    void repeatSymbol() const
    {
        juce::Path top, bottom;
        top.startNewSubPath (at (-0.36f, 0.06f));
        top.lineTo (at (-0.36f, -0.16f));
        top.quadraticTo (at (-0.36f, -0.24f), at (-0.26f, -0.24f));
        top.lineTo (at (0.24f, -0.24f));
        bottom.startNewSubPath (at (0.36f, -0.06f));
        bottom.lineTo (at (0.36f, 0.16f));
        bottom.quadraticTo (at (0.36f, 0.24f), at (0.26f, 0.24f));
        bottom.lineTo (at (-0.24f, 0.24f));
        strokePath (top);
        strokePath (bottom);
        arrowHead (0.42f, -0.24f, 1.0f, 0.0f, 0.16f);
        arrowHead (-0.42f, 0.24f, -1.0f, 0.0f, 0.16f);
    }

    // Runs `draw` at once, so the callback may capture locals by reference. It works only for
    // shapes that use the current graphics colour; a helper such as gridOfFour would set the pen's
    // own colour again.
    void contrastingGlyph (const std::function<void()>& draw) const
    {
        g.setColour (colour.contrasting (0.9f));
        draw();
        g.setColour (colour);
    }
};

// Draws nothing when the text does not parse or gives no drawable. The drawable is built anew on
// each call, so recolouring it for one caller cannot affect another.
void drawRestartSvg (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour)
{
    auto xml = juce::XmlDocument::parse (restartSvg);
    if (xml == nullptr)
        return;
    auto drawable = juce::Drawable::createFromSVG (*xml);
    if (drawable == nullptr)
        return;
    // Replaces only exact black, so every visible part of the SVG has to stay #000000 to follow
    // the requested colour.
    drawable->replaceColour (juce::Colours::black, colour);
    drawable->drawWithin (g, bounds, juce::RectanglePlacement::centred, 1.0f);
}

} // namespace

// The path is built on the first call and lives until the program ends, so the reference stays
// valid. It is in its own units, x from 2 to 23 and y from 4 to 20; take a copy to scale it.
const juce::Path& sharedDeckIconPath()
{
    static const juce::Path path = juce::Drawable::parseSVGPath (deckIconPathData);
    return path;
}

void drawBuiltInIcon (juce::Graphics& g, int iconId, juce::Rectangle<float> bounds, juce::Colour colour)
{
    // Set before the range check, so an id that draws nothing still leaves this colour behind.
    g.setColour (colour);
    if (iconId < 0 || iconId >= BuiltInIcon::count)
        return;

    const float s = juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto centre = bounds.getCentre();
    // Lines are 12 % of the size but at least 1.5 pixels; the floor applies below 12.5 pixels. A
    // 16 pixel icon gets 1.92 pixel lines.
    const IconPen pen { g, colour, centre.x, centre.y, s, juce::jmax (0.12f * s, 1.5f) };
    const float thin = juce::jmax (0.08f * s, 1.0f);

    using namespace BuiltInIcon;
    switch (iconId)
    {
        case add:
            // `thin` is in pixels, and box() multiplies by s, so it is divided by s first.
            g.fillRect (pen.box (0, 0, 0.7f, thin / s));
            g.fillRect (pen.box (0, 0, thin / s, 0.7f));
            break;
        case folder:       pen.folderShape (false); break;
        case folderFilled: pen.folderShape (true); break;
        case save:
            pen.outline (pen.box (0, 0, 0.78f, 0.78f), 0.06f);
            pen.fill (pen.box (0, -0.26f, 0.36f, 0.16f));
            break;
        case dot:  pen.circle (0, 0, 0.6f, true); break;
        case stop: pen.fill (pen.box (0, 0, 0.6f, 0.6f)); break;
        case panic:
            pen.polyline ({ { 0, -0.4f }, { 0.44f, 0.36f }, { -0.44f, 0.36f } }, true);
            // The bar's rounded end reaches about 0.16 and the dot starts at 0.18, which keeps the
            // two apart at normal line widths.
            pen.line (0, -0.1f, 0, 0.1f);
            pen.circle (0, 0.23f, 0.1f, true);
            break;
        case play: pen.polyline ({ { -0.25f, -0.32f }, { 0.33f, 0 }, { -0.25f, 0.32f } }, true, true); break;
        case grid:
        case fourPanels:  pen.gridOfFour (0.34f, 0.1f, 0); break;
        // The mask 0b0110 sets bits 1 and 2: the top right and bottom left squares are drawn at
        // half alpha.
        case gridPartial: pen.gridOfFour (0.34f, 0.1f, 0b0110); break;
        case expand:
            // One corner bracket mirrored by the signs: -1, -1 gives the top left corner, 1, 1 the
            // bottom right.
            for (float sx : { -1.0f, 1.0f })
                for (float sy : { -1.0f, 1.0f })
                    pen.polyline ({ { 0.38f * sx, 0.14f * sy }, { 0.38f * sx, 0.38f * sy }, { 0.14f * sx, 0.38f * sy } });
            break;
        case menu:
            for (float y : { -0.25f, 0.0f, 0.25f })
                pen.line (-0.35f, y, 0.35f, y);
            break;
        case singlePanel: pen.outline (pen.box (0, 0, 0.7f, 0.7f), 0.04f); break;
        case twoPanels:
            pen.outline (pen.box (-0.18f, 0, 0.3f, 0.7f), 0.06f);
            pen.outline (pen.box (0.18f, 0, 0.3f, 0.7f), 0.06f);
            break;
        case settings:
        {
            juce::Path cog;
            // 32 points alternating between two radii make 16 teeth. Using sin for x and -cos for
            // y starts at the top and runs clockwise: i = 8 is a quarter turn, at (0.46, 0).
            for (int i = 0; i < 32; ++i)
            {
                const float angle = juce::MathConstants<float>::twoPi * (float) i / 32.0f;
                const float r = (i % 2 == 0 ? 0.46f : 0.34f);
                const auto p = pen.at (r * std::sin (angle), -r * std::cos (angle));
                if (i == 0)
                    cog.startNewSubPath (p);
                else
                    cog.lineTo (p);
            }
            cog.closeSubPath();
            const float cogStroke = juce::jmax (0.09f * s, 1.0f);
            pen.strokePath (cog, cogStroke);
            g.drawEllipse (pen.box (0, 0, 0.26f, 0.26f), cogStroke);
            break;
        }
        case document:
            pen.outline (pen.box (0, 0, 0.56f, 0.76f), 0.04f);
            pen.line (-0.12f, -0.08f, 0.12f, -0.08f);
            pen.line (-0.12f, 0.12f, 0.12f, 0.12f);
            break;
        case history:
            pen.outline (pen.box (0, 0, 0.72f, 0.66f), 0.04f);
            // The bar's top edge, -0.24 - 0.09 = -0.33, coincides with the frame's top edge.
            pen.fill (pen.box (0, -0.24f, 0.72f, 0.18f));
            break;
        case search:  pen.magnifier (false, false); break;
        case zoomIn:  pen.magnifier (true, false); break;
        case zoomOut: pen.magnifier (false, true); break;
        case close:
            pen.line (-0.3f, -0.3f, 0.3f, 0.3f);
            pen.line (-0.3f, 0.3f, 0.3f, -0.3f);
            break;
        case minimise: pen.line (-0.33f, 0, 0.33f, 0); break;
        case maximise: pen.outline (pen.box (0, 0, 0.62f, 0.62f)); break;
        case restore:
            // Only the part of the rear window that shows is drawn. The front frame spans -0.29 to
            // 0.17 across and -0.17 to 0.29 down, so this line starts just above it and ends just
            // right of it, and nothing has to be erased.
            pen.polyline ({ { -0.14f, -0.2f }, { -0.14f, -0.32f }, { 0.32f, -0.32f }, { 0.32f, 0.14f }, { 0.2f, 0.14f } });
            pen.outline (pen.box (-0.06f, 0.06f, 0.46f, 0.46f));
            break;
        case remove:
            pen.polyline ({ { -0.28f, -0.2f }, { -0.22f, 0.38f }, { 0.22f, 0.38f }, { 0.28f, -0.2f } });
            pen.line (-0.38f, -0.24f, 0.38f, -0.24f);
            pen.polyline ({ { -0.1f, -0.24f }, { -0.1f, -0.36f }, { 0.1f, -0.36f }, { 0.1f, -0.24f } });
            break;
        case collapseLeft:  pen.polyline ({ { 0.12f, -0.2f }, { -0.16f, 0 }, { 0.12f, 0.2f } }, true, true); break;
        case collapseRight: pen.polyline ({ { -0.12f, -0.2f }, { 0.16f, 0 }, { -0.12f, 0.2f } }, true, true); break;
        case swapSides:
            pen.outline (pen.box (-0.3f, 0, 0.2f, 0.7f), 0.05f);
            pen.outline (pen.box (0.3f, 0, 0.2f, 0.7f), 0.05f);
            pen.arrowHead (-0.1f, 0, -1.0f, 0, 0.12f);
            pen.arrowHead (0.1f, 0, 1.0f, 0, 0.12f);
            break;
        case panelLeft:
        case panelRight:
        {
            const auto frame = pen.box (0, 0, 0.78f, 0.62f);
            pen.outline (frame, 0.04f);
            // In pixels, taken from the frame, so the filled strip is a third of its width: the
            // left icon keeps the first third, the right one trims off the first two.
            const float third = frame.getWidth() / 3.0f;
            g.fillRect (iconId == panelLeft ? frame.withWidth (third) : frame.withTrimmedLeft (2.0f * third));
            break;
        }
        case window: pen.outline (pen.box (0, 0, 0.8f, 0.56f), 0.04f); break;
        case newFolder:
            pen.folderShape (false);
            pen.plus (0, 0.06f, 0.26f);
            break;
        case saveAs:
        {
            pen.outline (pen.box (-0.1f, 0.1f, 0.56f, 0.56f), 0.04f);
            // The front frame overlaps the rear one, whose hidden lines are painted over with the
            // bar colour. The icon therefore blends in only on a background of that colour.
            g.setColour (currentTheme().barBackground);
            // Larger than the 0.56 front frame, leaving a gap of 0.12 around it. Of the rear frame
            // only the left and bottom edges remain.
            g.fillRect (pen.box (0.1f, -0.1f, 0.8f, 0.8f));
            // Without this the front frame and its label would be drawn in the background colour.
            g.setColour (colour);
            pen.outline (pen.box (0.1f, -0.1f, 0.56f, 0.56f), 0.04f);
            pen.fill (pen.box (0.1f, -0.3f, 0.24f, 0.1f));
            break;
        }
        case columns:
            pen.outline (pen.box (-0.2f, 0, 0.34f, 0.7f), 0.04f);
            pen.outline (pen.box (0.2f, 0, 0.34f, 0.7f), 0.04f);
            pen.line (-0.26f, -0.14f, -0.14f, -0.14f);
            pen.line (0.14f, -0.14f, 0.26f, -0.14f);
            break;
        case link:
            // The rings end 0.02 short of the middle on either side; the line width bridges that
            // gap, so they join.
            pen.circle (-0.2f, 0, 0.36f, false);
            pen.circle (0.2f, 0, 0.36f, false);
            pen.circle (-0.2f, 0, 0.1f, true);
            pen.circle (0.2f, 0, 0.1f, true);
            break;
        case packageImport:
        case packageExport:
            // Both icons share this open tray; only the arrow's direction differs, down into it or
            // up out of it.
            pen.polyline ({ { -0.38f, 0.0f }, { -0.38f, 0.38f }, { 0.38f, 0.38f }, { 0.38f, 0.0f } });
            if (iconId == packageImport)
                pen.barWithArrow (0, -0.42f, 0.2f);
            else
                pen.barWithArrow (0, 0.22f, -0.42f);
            break;
        case archive:
            pen.line (-0.4f, -0.28f, 0.4f, -0.28f);
            pen.polyline ({ { -0.34f, -0.16f }, { -0.34f, 0.36f }, { 0.34f, 0.36f }, { 0.34f, -0.16f } });
            for (float x : { -0.14f, 0.0f, 0.14f })
                pen.line (x, -0.06f, x, 0.22f);
            break;
        case importExport:
            pen.polyline ({ { -0.38f, -0.36f }, { -0.38f, -0.16f }, { 0.38f, -0.16f }, { 0.38f, -0.36f } });
            pen.polyline ({ { -0.38f, 0.16f }, { -0.38f, 0.38f }, { 0.38f, 0.38f }, { 0.38f, 0.16f } });
            pen.barWithArrow (0, -0.3f, 0.22f);
            break;
        case packageGrid:
            for (float dy : { -0.26f, 0.0f })
                for (float dx : { -0.13f, 0.13f })
                    pen.fill (pen.box (dx, dy, 0.2f, 0.2f), 0.03f);
            pen.barWithArrow (0, 0.14f, 0.44f);
            break;
        case newFolderGrid:
            // The slanted edge from (0.12, -0.4) to (0.3, -0.22) cuts off the top right corner.
            pen.polyline ({ { -0.3f, -0.4f }, { 0.12f, -0.4f }, { 0.3f, -0.22f }, { 0.3f, 0.4f }, { -0.3f, 0.4f } }, true);
            for (float dy : { -0.02f, 0.2f })
                for (float dx : { -0.11f, 0.11f })
                    pen.fill (pen.box (dx, dy, 0.16f, 0.16f));
            break;
        case listGrid:
            pen.outline (pen.box (0, 0, 0.8f, 0.66f), 0.04f);
            pen.line (-0.06f, -0.33f, -0.06f, 0.33f);
            for (float dy : { -0.14f, 0.12f })
                pen.fill (pen.box (-0.22f, dy, 0.16f, 0.14f));
            break;
        case playCircle:
            pen.circle (0, 0, 0.9f, true);
            // The disc already has the icon's colour, so the glyph needs a contrasting one to
            // show. The triangle runs from -0.12 to 0.22 so that its centre of mass, not its box,
            // sits at about the disc's centre.
            pen.contrastingGlyph ([&] { pen.polyline ({ { -0.12f, -0.2f }, { 0.22f, 0 }, { -0.12f, 0.2f } }, true, true); });
            break;
        case pauseCircle:
            pen.circle (0, 0, 0.9f, true);
            pen.contrastingGlyph ([&] {
                pen.fill (pen.box (-0.1f, 0, 0.1f, 0.4f));
                pen.fill (pen.box (0.1f, 0, 0.1f, 0.4f));
            });
            break;
        case frame: pen.outline (pen.box (0, 0, 0.76f, 0.76f)); break;
        case skipBack:
            pen.fill (pen.box (-0.3f, 0, 0.1f, 0.6f));
            pen.polyline ({ { 0.3f, -0.3f }, { -0.2f, 0 }, { 0.3f, 0.3f } }, true, true);
            break;
        case skipForward:
            pen.fill (pen.box (0.3f, 0, 0.1f, 0.6f));
            pen.polyline ({ { -0.3f, -0.3f }, { 0.2f, 0 }, { -0.3f, 0.3f } }, true, true);
            break;
        case shuffle:
            pen.polyline ({ { -0.4f, -0.22f }, { -0.1f, -0.22f }, { 0.1f, 0.22f }, { 0.3f, 0.22f } });
            pen.polyline ({ { -0.4f, 0.22f }, { -0.1f, 0.22f }, { 0.1f, -0.22f }, { 0.3f, -0.22f } });
            // The head's base is at 0.44 - 0.15 = 0.29, so the line ending at 0.3 runs just into
            // it.
            pen.arrowHead (0.44f, -0.22f, 1.0f, 0, 0.15f);
            pen.arrowHead (0.44f, 0.22f, 1.0f, 0, 0.15f);
            break;
        case loop: pen.repeatSymbol(); break;
        case loopOne:
            pen.repeatSymbol();
            g.setFont (uiFontOfHeight (0.36f * s, true));
            // The final false turns off the ellipsis, so a tight box cannot turn the digit into
            // dots.
            g.drawText ("1", pen.box (0, 0, 0.4f, 0.4f), juce::Justification::centred, false);
            break;
        case autoMix:
            pen.repeatSymbol();
            pen.circle (-0.08f, 0, 0.1f, true);
            pen.circle (0.08f, 0, 0.1f, true);
            break;
        // Takes the full bounds instead of the pen; the SVG is fitted and centred by the drawable
        // itself.
        case restart: drawRestartSvg (g, bounds, colour); break;
        case fastForward:
            pen.polyline ({ { -0.4f, -0.26f }, { 0.0f, 0 }, { -0.4f, 0.26f } }, true);
            pen.polyline ({ { 0.0f, -0.26f }, { 0.4f, 0 }, { 0.0f, 0.26f } }, true);
            break;
        case loopList:
            pen.polyline ({ { -0.36f, 0.08f }, { -0.36f, -0.3f }, { 0.18f, -0.3f }, { 0.18f, -0.4f }, { 0.4f, -0.2f },
                            { 0.18f, 0.0f }, { 0.18f, -0.1f }, { -0.22f, -0.1f }, { -0.22f, 0.08f } },
                          true, true);
            // The first arrow with every sign flipped, which is a half turn. A change to one needs
            // the same change in the other.
            pen.polyline ({ { 0.36f, -0.08f }, { 0.36f, 0.3f }, { -0.18f, 0.3f }, { -0.18f, 0.4f }, { -0.4f, 0.2f },
                            { -0.18f, 0.0f }, { -0.18f, 0.1f }, { 0.22f, 0.1f }, { 0.22f, -0.08f } },
                          true, true);
            break;
        case list:
            for (float y : { -0.26f, 0.0f, 0.26f })
            {
                pen.circle (-0.32f, y, 0.12f, true);
                pen.fill (pen.box (0.08f, y, 0.56f, 0.1f), 0.05f);
            }
            break;
        case preview:
        {
            // `auto` makes a copy here, which matters: transforming the shared path itself would
            // change it for every later call.
            auto path = sharedDeckIconPath();
            // The true keeps the proportions. The path is 21 by 16 units, so at s = 42 it becomes
            // 42 by 32 pixels.
            path.applyTransform (path.getTransformToScaleToFit (pen.box (0, 0, 1.0f, 1.0f), true));
            g.fillPath (path);
            break;
        }
        default: break;
    }
    // Keeps the promise about the colour left behind, also for cases that hand the graphics to
    // other drawing code.
    g.setColour (colour);
}

} // namespace tarvelo
