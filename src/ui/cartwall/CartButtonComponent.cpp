/*
 * Draws one pad of the cart wall and turns mouse input on it into callbacks. Setters store what
 * the pad shows and ask for a repaint; paint then brings the cached fonts up to date before
 * anything is measured, because the title geometry reads the scale stored with them. mouseDown
 * acts on the result of classifyPadPress, and a press sent through onPress is owed exactly one
 * onRelease, which flushOwedRelease pays. The title size is agreed with the surrounding
 * BankPanelComponent, which is told whenever the title or the pad's size may have changed.
 */
#include "ui/cartwall/CartButtonComponent.h"

#include "platform/MonotonicClock.h"

#include "ui/cartwall/BankPanelComponent.h"
#include "ui/cartwall/DragController.h"
#include "ui/cartwall/DragPayloads.h"
#include "ui/theme/BuiltInIcons.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{

constexpr juce::uint32 playingColour = 0xff01ff42;
constexpr juce::uint32 chipFill = 0x52000000;
constexpr juce::uint32 midiTextColour = 0xff64dca0;
constexpr int dragThresholdPx = 4;

int roundPx (float v) noexcept { return (int) std::lround (v); }

// Caps the inset at half of each side, so a tiny pad collapses to zero size: a 4 px wide box
// reduced by 3 loses 2 px on each side.
juce::Rectangle<float> reducedNotBelowZero (juce::Rectangle<float> r, float by) noexcept
{
    const auto dx = std::min (by, r.getWidth() * 0.5f);
    const auto dy = std::min (by, r.getHeight() * 0.5f);
    return r.reduced (dx, dy);
}

// Width and height of a text in a font, as painting measures it.
float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

} // namespace

CartButtonComponent::CartButtonComponent()
{
    // The mouse handlers ask for their own repaints.
    setRepaintsOnMouseActivity (false);
}

CartButtonComponent::~CartButtonComponent()
{
    // A drag that this pad started must not outlive it.
    if (auto* host = findDragHost (this))
        host->getDragController().cancelDragFromSource (this);
    stopTimer();
}

// A Cart without a file path counts as empty, although shownCart has a value; paint and mouseDown
// both go by this test.
bool CartButtonComponent::isLoaded() const noexcept
{
    return shownCart.has_value() && shownCart->filePath.isNotEmpty();
}

// Keeps its own copy of the Cart, so the pointer is needed only during the call; null empties the
// pad. The chip texts are built here once rather than at each paint. MIDI note 0 is a real note,
// while groups start at 1: group 3 shows as G3, group 0 shows nothing.
void CartButtonComponent::showCart (const Cart* cart, const juce::String& newDurationText, bool isLooped,
                                    int newPlayMode, int newConcurrency)
{
    if (cart != nullptr)
        shownCart = *cart;
    else
        shownCart.reset();

    durationText = newDurationText;
    looped = isLooped;
    playMode = newPlayMode;
    concurrency = newConcurrency;

    titleText = shownCart ? padTitleText (shownCart->name) : juce::String();
    midiText = shownCart && shownCart->midiNote >= 0 ? midiNoteName (shownCart->midiNote) : juce::String();
    groupText = shownCart && shownCart->exclGroup >= 1 ? "G" + juce::String (shownCart->exclGroup) : juce::String();
    titleFontLines = 0; // the title may have changed: fit it again
    if (auto* panel = findParentComponentOfClass<BankPanelComponent>())
        panel->padTitlesChanged();

    setTooltip ({});
    repaint();
}

// May be called while the pad is held: the release goes to the Bank and slot stored at the press,
// not to these new ones. Only the hotkey label is painted, so the indices alone need no repaint.
void CartButtonComponent::setSlot (int newBankIndex, int newSlot, const juce::String& newHotkeyLabel)
{
    const auto labelChanged = hotkeyLabel != newHotkeyLabel;
    bankIndex = newBankIndex;
    slot = newSlot;
    hotkeyLabel = newHotkeyLabel;
    if (labelChanged)
        repaint();
}

void CartButtonComponent::setPlaying (bool shouldBePlaying)
{
    if (playing == shouldBePlaying)
        return;
    playing = shouldBePlaying;
    // The meter bars move with the clock, not through a setter, so a playing pad has to repaint at
    // a steady rate. The early return above keeps a repeated call from restarting the timer.
    if (playing)
        startTimerHz (30);
    else
        stopTimer();
    repaint();
}

void CartButtonComponent::setProgress (float newProgress)
{
    // NaN and infinity become 0 before the clamp, so neither can reach the bar width in
    // paintLoaded.
    newProgress = juce::jlimit (0.0f, 1.0f, std::isfinite (newProgress) ? newProgress : 0.0f);
    // Compares with the last accepted value, so small steps add up instead of getting lost: from
    // 0.500, 0.503 is skipped and 0.506 is taken.
    if (std::abs (newProgress - progress) < 0.005f)
        return;
    progress = newProgress;
    repaint();
}

void CartButtonComponent::setDurationText (const juce::String& text)
{
    if (durationText == text)
        return;
    durationText = text;
    repaint();
}

void CartButtonComponent::setSampleState (int state)
{
    if (sampleState == state)
        return;
    sampleState = state;
    repaint();
}

void CartButtonComponent::setRouteDiagnostic (int diagnostic)
{
    if (routeDiagnostic == diagnostic)
        return;
    routeDiagnostic = diagnostic;
    repaint();
}

// Returns true when the highlight changed, and false when the call had no effect.
bool CartButtonComponent::setDropHighlight (bool shouldHighlight)
{
    if (dropHighlight == shouldHighlight)
        return false;
    dropHighlight = shouldHighlight;
    repaint();
    return true;
}

// Ends whatever the last mouse down began. Does nothing more than clear flags unless onPress was
// sent, so it can be called at any time.
void CartButtonComponent::flushOwedRelease()
{
    pressed = false;
    dragArmed = false;
    if (! pressSent)
        return;
    // Cleared before the callback, so a call that comes back in here cannot send a second release.
    pressSent = false;
    if (onRelease)
        onRelease (pressBankIndex, pressSlot);
}

void CartButtonComponent::timerCallback()
{
    repaint();
}

//==============================================================================
void CartButtonComponent::mouseDown (const juce::MouseEvent& e)
{
    // A press that never saw its mouse up still owes its release.
    flushOwedRelease();

    const auto s = padScale (getWidth(), getHeight());
    // The add mark can be hit up to 4 px outside its drawn bounds.
    const auto insideAddMark = padAddMarkBounds (getLocalBounds(), s).expanded (4.0f).contains (e.position);
    const auto action = classifyPadPress (isLoaded(), e.mods.isRightButtonDown(), e.mods,
                                          rightClickStopEnabled, insideAddMark);
    // The choice between actions lies in classifyPadPress; these cases only carry it out. Stop,
    // remove and plain edit leave the pad looking unpressed.
    switch (action)
    {
        case PadPressAction::none:
            break;
        case PadPressAction::stop:
            if (onStop)
                onStop (slot);
            break;
        case PadPressAction::remove:
            if (onRemove)
                onRemove (slot);
            break;
        case PadPressAction::assign:
            // Only the look changes: pressSent stays false, so mouse up clears the pressed state
            // without calling onRelease.
            pressed = true;
            repaint();
            if (onAssign)
                onAssign (slot);
            break;
        case PadPressAction::edit:
            if (onEdit)
                onEdit (slot);
            break;
        case PadPressAction::editPressed:
            pressed = true;
            repaint();
            if (onEdit)
                onEdit (slot);
            break;
        case PadPressAction::armDrag:
            dragArmed = true;
            // Shift is read at the press; pressing or letting go of it later in the drag does not
            // change the payload.
            dragAsCart = e.mods.isShiftDown();
            pressPosition = e.getPosition();
            pressed = true;
            repaint();
            break;
        case PadPressAction::press:
            pressed = true;
            repaint();
            // The debt and its target are recorded before onPress runs, so a release is still
            // sent, and to the right pad, if that callback moves this component to another slot.
            pressSent = true;
            pressBankIndex = bankIndex;
            pressSlot = slot;
            if (onPress)
                onPress (slot);
            break;
    }
}

void CartButtonComponent::mouseUp (const juce::MouseEvent&)
{
    flushOwedRelease();
    repaint();
}

void CartButtonComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragArmed)
        return;

    const auto delta = e.getPosition() - pressPosition;
    // Either axis is enough: a move of (4, 0) starts the drag, one of (3, 3) does not.
    if (std::abs (delta.x) < dragThresholdPx && std::abs (delta.y) < dragThresholdPx)
        return;

    if (auto* host = findDragHost (this))
    {
        // The event is const, so the request points to a local copy, which lives only until the
        // end of this block.
        auto source = e.source;
        DragRequest request;
        request.description = makeCartDragPayload (bankIndex, slot, dragAsCart);
        request.source = this;
        request.inputSource = &source;
        host->getDragController().beginDrag (request);
    }

    // Disarmed even when no drag host was found, so one press makes one attempt. The later mouse
    // up has no release to send, because arming never set pressSent.
    dragArmed = false;
    dragAsCart = false;
    pressed = false;
    repaint();
}

void CartButtonComponent::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void CartButtonComponent::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

//==============================================================================
void CartButtonComponent::resized()
{
    refreshFonts();
    // The title's box can change while the scale stays the same, so the panel is told on every
    // resize.
    if (auto* panel = findParentComponentOfClass<BankPanelComponent>())
        panel->padTitlesChanged();
}

// Rebuilds the fonts only when the scale differs. Text never goes below 8 points here: at scale
// 0.5 the chip font would be 5 and is set to 8.
void CartButtonComponent::refreshFonts()
{
    const auto s = padScale (getWidth(), getHeight());
    if (s == fontScale)
        return;
    fontScale = s;
    chipFont = uiFontOfPoints (std::max (8.0f, 10.0f * s), true);
    groupFont = uiFontOfPoints (std::max (8.0f, 9.5f * s), true);
    rowFont = uiFontOfPoints (std::max (8.0f, 10.5f * s), false);
    markFont = uiFontOfPoints (std::max (8.0f, 9.0f * s), true);
    // No row has this height and no title has 0 lines, so both values force modeChipFontFor and
    // titleFontFor to build again.
    modeChipFontRow = -1.0f;
    titleFontLines = 0;
}

// Cached by row height alone; a new scale is covered because refreshFonts resets the key. At scale
// 1 a 14 px row gives 10 points, a 9 px row gives 7 and a 7 px row stops at 6.
const juce::Font& CartButtonComponent::modeChipFontFor (float rowHeight, float s)
{
    if (rowHeight != modeChipFontRow)
    {
        modeChipFontRow = rowHeight;
        modeChipFont = uiFontOfPoints (rowHeight > 10.0f ? std::max (8.0f, 10.0f * s) : std::max (6.0f, rowHeight - 2.0f),
                                   false);
    }
    return modeChipFont;
}

// Cached by box and line count. The title text and the Cart's own font size are not part of the
// key, so code that changes either must set titleFontLines to 0, as showCart does.
const juce::Font& CartButtonComponent::titleFontFor (juce::Rectangle<float> box, int maxLines)
{
    const juce::Point<float> size { box.getWidth(), box.getHeight() };
    if (size != titleFontBox || maxLines != titleFontLines)
    {
        titleFontBox = size;
        titleFontLines = maxLines;
        const auto nameFontSize = shownCart ? shownCart->nameFontSize : 0;
        titleFittedPoints = fitPadTitleByWords (titleText, box.getWidth(), box.getHeight(), maxLines, nameFontSize);
        titleFont = uiFontOfPoints (titleFittedPoints, true);
    }
    return titleFont;
}

// Repeats the pill, group and bottom row conditions of paintLoaded, and the two must change
// together or the title will overlap them. At scale 1, a 100 by 100 body with a pill starts the
// title 28 px down, 4 px below the pill, and leaves 90 - 23 - 16 = 51 px of height. The width is
// 88 px, or 66 with a group chip. At 84 px of body height or more, three lines are allowed.
CartButtonComponent::TitleGeometry CartButtonComponent::titleGeometry (bool whilePressed) const
{
    const auto s = fontScale;
    const auto body = reducedNotBelowZero (getLocalBounds().toFloat(), (whilePressed ? 3.75f : 3.0f) * s);
    const auto compact = body.getHeight() < 36.0f;
    const bool pillDrawn = hotkeyLabel.isNotEmpty() && ! compact;
    const bool groupDrawn = groupText.isNotEmpty() && ! compact;
    const bool bottomRow = ! compact && body.getWidth() >= 48.0f;

    auto top = body.getY() + 5.0f * s;
    auto height = std::max (0.0f, body.getHeight() - 10.0f * s);
    const auto pillBottom = body.getY() + 24.0f * s;
    if (pillDrawn && pillBottom + 4.0f * s > top)
    {
        const auto shift = pillBottom + 4.0f * s - top;
        top += shift;
        height = std::max (0.0f, height - shift);
    }
    if (bottomRow)
        height = std::max (0.0f, height - 16.0f * s);
    const auto width = std::max (0.0f, body.getWidth() - 12.0f * s - (groupDrawn ? 22.0f * s : 0.0f));
    return { { body.getX() + 6.0f * s, top, width, height },
             body.getHeight() < 56.0f ? 1 : (body.getHeight() < 84.0f ? 2 : 3) };
}

// Gives 0 for an empty pad and for a Cart with its own font size, neither of which has a fitted
// size to share. Measures the unpressed box, so pressing a pad does not alter the result.
float CartButtonComponent::fittedTitlePoints()
{
    if (! isLoaded() || shownCart->nameFontSize >= 1)
        return 0.0f;
    refreshFonts();
    const auto geometry = titleGeometry (false);
    titleFontFor (geometry.box, geometry.maxLines);
    return titleFittedPoints;
}

// Needs a shown Cart. A Cart's own size wins over the shared one. Otherwise the smaller of shared
// and fitted size is used: shared 14 with fitted 11 gives 11, with fitted 18 gives 14. Without a
// panel or a shared size, the pad's own fit stands.
float CartButtonComponent::titlePointsToDraw (const TitleGeometry& geometry)
{
    titleFontFor (geometry.box, geometry.maxLines);
    if (shownCart->nameFontSize >= 1)
        return titleFittedPoints;
    if (auto* panel = findParentComponentOfClass<BankPanelComponent>())
        if (const auto shared = panel->sharedPadTitlePoints(); shared > 0.0f)
            return std::min (shared, titleFittedPoints > 0.0f ? titleFittedPoints : shared);
    return titleFittedPoints;
}

void CartButtonComponent::paint (juce::Graphics& g)
{
    refreshFonts();
    const auto s = fontScale;
    const auto frameInset = roundPx (s * (pressed ? 4.0f : 3.0f));
    const auto bounds = getLocalBounds();
    // The inset is capped at half the pad, as for the body, but in whole pixels, so outlines and
    // bars stay sharp.
    const auto inner = bounds.reduced (std::min (frameInset, bounds.getWidth() / 2),
                                       std::min (frameInset, bounds.getHeight() / 2));

    const auto loaded = isLoaded();
    if (loaded)
        paintLoaded (g, s, inner);
    else
        paintEmpty (g, s, inner);

    const auto& theme = currentTheme();
    // Painted last, so the tint and frame lie over a loaded pad's chips and title too.
    if (dropHighlight)
    {
        g.setColour (theme.warning.withAlpha (0.12f));
        g.fillRect (inner);
        g.setColour (theme.warning);
        g.drawRect (inner, 2);
    }
}

void CartButtonComponent::paintEmpty (juce::Graphics& g, float s, juce::Rectangle<int> inner)
{
    const auto& theme = currentTheme();
    g.setColour (hover ? theme.padSurface.brighter (0.1f) : theme.padSurface);
    g.fillRect (inner);
    if (hover)
    {
        // The cast picks the overload that takes alpha as a byte; a plain int would fit neither
        // that nor the float one exactly.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x10));
        g.drawRect (inner, 1);
        drawBuiltInIcon (g, BuiltInIcon::add, padAddMarkBounds (getLocalBounds(), s), theme.textMuted);
    }
}

// Call only when isLoaded() is true, since shownCart is read unchecked. The steps depend on their
// order: the chips move rightCursor left and the readiness mark goes where it ends, and the bottom
// row decides whether there is a meter to draw at the end.
void CartButtonComponent::paintLoaded (juce::Graphics& g, float s, juce::Rectangle<int> inner)
{
    const auto& theme = currentTheme();
    const auto& cart = *shownCart;

    // 1-2: body and colours.
    const auto body = reducedNotBelowZero (getLocalBounds().toFloat(), (pressed ? 3.75f : 3.0f) * s);
    const auto base = playing ? juce::Colour (playingColour) : juce::Colour (cart.colour);
    // Chosen from the unshaded colour, so the text does not flip between light and dark when the
    // pad is pressed.
    const auto textColour = base.contrasting (1.0f);
    g.setColour (pressed ? base.darker (0.08f) : (playing ? base : base.brighter (0.08f)));
    g.fillRect (body);

    // 3-4: hotkey pill.
    const auto compact = body.getHeight() < 36.0f;
    const auto hasChipsOnRight = cart.midiNote >= 0 || cart.exclGroup >= 1;
    bool pillDrawn = false;
    float pillBottom = 0.0f;
    if (hotkeyLabel.isNotEmpty() && ! compact)
    {
        const auto reserve = hasChipsOnRight ? 64.0f * s : 6.0f * s;
        // Chips on the right narrow the pill's limit. At scale 1 on a 100 px body it is 100 - 6 -
        // 64 = 30 px with chips and 88 without; a longer label is cut with an ellipsis.
        const auto w = std::min (std::max (12.0f * s + textWidth (chipFont, hotkeyLabel), 18.0f * s),
                                 std::max (body.getWidth() - 6.0f * s - reserve, 18.0f * s));
        const juce::Rectangle<float> pill (body.getX() + 6.0f * s, body.getY() + 6.0f * s, w, 18.0f * s);
        g.setColour (juce::Colour (chipFill));
        g.fillRoundedRectangle (pill, pill.getHeight() * 0.5f);
        g.setColour (juce::Colour (0xc6ffffff));
        g.setFont (chipFont);
        g.drawText (hotkeyLabel, pill, juce::Justification::centred, true);
        pillDrawn = true;
        pillBottom = pill.getBottom();
    }

    // 5-6: MIDI and exclusive group chips, right to left.
    auto rightCursor = body.getRight() - 5.0f * s;
    if (midiText.isNotEmpty() && ! compact)
    {
        const auto w = std::max (12.0f * s + textWidth (chipFont, midiText), 18.0f * s);
        const juce::Rectangle<float> chip (rightCursor - w, body.getY() + 6.0f * s, w, 18.0f * s);
        g.setColour (juce::Colour (chipFill));
        g.fillRoundedRectangle (chip, 3.0f * s);
        g.setColour (juce::Colour (midiTextColour));
        g.setFont (chipFont);
        g.drawText (midiText, chip, juce::Justification::centred, false);
        rightCursor -= w + 4.0f * s;
    }
    bool groupDrawn = false;
    if (groupText.isNotEmpty() && ! compact)
    {
        const juce::Rectangle<float> chip (rightCursor - 16.0f * s, body.getY() + 5.0f * s, 16.0f * s, 14.0f * s);
        g.setColour (theme.windowBackground);
        g.fillRoundedRectangle (chip, 2.0f * s);
        g.setColour (juce::Colours::white);
        g.setFont (groupFont);
        g.drawText (groupText, chip, juce::Justification::centred, false);
        // The chip's 16 units plus a gap of 4, the same gap that follows the MIDI chip.
        rightCursor -= 20.0f * s;
        groupDrawn = true;
    }

    // 7: title, at the size its Bank panel shares, broken between words
    //    only; what does not fit the last line ends in an ellipsis.
    const auto bottomRow = ! compact && body.getWidth() >= 48.0f;
    juce::ignoreUnused (pillDrawn, pillBottom, groupDrawn);
    {
        const auto geometry = titleGeometry (pressed);
        // Built from the agreed size rather than taken from titleFont, which holds this pad's own
        // fit and may be larger.
        const auto font = uiFontOfPoints (titlePointsToDraw (geometry), true);
        const auto& box = geometry.box;
        auto lines = wrapPadTitleByWords (titleText, font, box.getWidth());
        // Only whole lines inside the title's box: a name given a size too
        // big for its pad ends in an ellipsis there and never covers the
        // hotkey, the time or the chips around it.
        const auto lineHeight = font.getHeight();
        // The half pixel absorbs rounding: 50.9 px with 17 px lines still gives 3 lines rather
        // than 2. At least one line is drawn, even in a box with no height.
        const auto shownLines = std::max (1, std::min (geometry.maxLines, (int) ((box.getHeight() + 0.5f) / lineHeight)));
        if (lines.size() > shownLines)
        {
            juce::StringArray rest;
            for (int i = shownLines - 1; i < lines.size(); ++i)
                rest.add (lines[i]);
            // The second argument is a count; it exceeds what is left and is clipped, so
            // everything from the start index goes.
            lines.removeRange (shownLines - 1, lines.size());
            lines.add (rest.joinIntoString (" "));
        }
        // Limits the clip to this block; otherwise the bottom row and the marks would be cut off
        // as well.
        const juce::Graphics::ScopedSaveState titleClip (g);
        g.reduceClipRegion (box.getSmallestIntegerContainer());
        g.setColour (textColour);
        g.setFont (font);
        for (int i = 0; i < lines.size(); ++i)
        {
            const juce::Rectangle<float> line (box.getX(), box.getY() + lineHeight * (float) i, box.getWidth(), lineHeight);
            g.drawText (lines[i], line, juce::Justification::topLeft, true);
        }
    }

    // 8: bottom row: mode chips, meter layout, duration.
    std::optional<PadMeterLayout> meter;
    if (bottomRow)
    {
        const auto rowHeight = std::min (14.0f * s, body.getHeight() - 8.0f * s);
        const auto rowBottom = body.getBottom() - 4.0f * s;
        const juce::Rectangle<float> row (body.getX() + 6.0f * s, rowBottom - rowHeight, body.getWidth() - 12.0f * s,
                                          rowHeight);

        const auto& chipFontNow = modeChipFontFor (rowHeight, s);
        const auto smallRow = rowHeight < 11.0f;
        const auto pad = smallRow ? 1 : std::max (2, roundPx (3.0f * s));
        const auto gap = std::max (1, roundPx (s));
        static const juce::String letterSingle ("O"), letterMulti ("M"), letterLooped ("L"), letterRestart ("R"),
                                  letterPiano ("P"), letterToggle ("T");
        // Placed from the right edge leftwards, so the list reads backwards on screen: a looped
        // pad with concurrency 1 and play mode 0 shows R L O. A null entry takes no space.
        const juce::String* const letters[] { concurrency == 1 ? &letterSingle : &letterMulti,
                                              looped ? &letterLooped : nullptr,
                                              playMode == 1 ? &letterPiano : (playMode == 2 ? &letterToggle : &letterRestart) };
        auto chipCursor = row.getRight();
        g.setFont (chipFontNow);
        for (auto* letter : letters)
        {
            if (letter == nullptr)
                continue;
            // Chips are square, sized by the larger of letter width and font height plus padding
            // on both sides.
            auto side = (float) (2 * pad + std::max ((int) std::ceil (textWidth (chipFontNow, *letter)),
                                                     roundPx (chipFontNow.getHeight())));
            // The inner maximum keeps the upper limit from falling below the lower one, which
            // jlimit requires.
            if (smallRow)
                side = juce::jlimit (6.0f, std::max (6.0f, rowHeight), side);
            const juce::Rectangle<float> chip (chipCursor - side, row.getBottom() - side, side, side);
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.fillRect (chip);
            g.setColour (juce::Colours::white);
            g.drawText (*letter, chip, juce::Justification::centred, false);
            chipCursor -= side + (float) gap;
        }

        const auto rowInt = row.toNearestInt();
        const auto textW = (int) std::ceil (textWidth (rowFont, durationText));
        // The duration's width and the left end of the chips are passed in, so the meter has to
        // fit between them.
        if (playing)
            meter = layoutPadMeter (inner, rowInt, textW, roundPx (chipCursor));

        // Without a meter the duration may run up to 3 px before the chips. The maximum stops the
        // width from going negative when the chips fill the row.
        auto textArea = rowInt.withRight (std::max (rowInt.getX(), roundPx (chipCursor) - 3));
        if (meter)
            textArea = rowInt.withLeft (meter->textX).withRight (std::max (meter->textX, meter->textLimit));
        g.setColour (textColour);
        g.setFont (rowFont);
        g.drawText (durationText, textArea, juce::Justification::bottomLeft, true);
    }

    // 9: readiness mark: the warning mark for audio that failed to load;
    //    else a dot on a dark chip, hollow while a decode is on its way,
    //    half filled with the head resident, filled with all of it.
    if (sampleState >= padSampleStateQueued && sampleState <= padSampleStateFailed)
    {
        static const juce::String exclamation ("!");
        const auto side = std::max ((int) std::ceil (textWidth (markFont, exclamation)), roundPx (markFont.getHeight()))
                          + 2 * std::max (2, roundPx (3.0f * s));
        // Sits left of whichever chips were drawn, or at the right edge when there were none.
        const juce::Rectangle<int> mark (roundPx (rightCursor) - side, inner.getY() + roundPx (6.0f * s), side, side);
        if (sampleState == padSampleStateFailed)
        {
            g.setColour (theme.accent.withAlpha (0.85f));
            g.fillRect (mark);
            g.setColour (juce::Colours::white);
            g.setFont (markFont);
            g.drawText (exclamation, mark, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (juce::Colour (chipFill));
            g.fillRoundedRectangle (mark.toFloat(), 3.0f * s);
            // A quarter off each side leaves the dot the middle half of the mark.
            const auto dot = mark.toFloat().reduced ((float) side * 0.25f);
            const auto colour = sampleState == padSampleStateFull   ? theme.success
                              : sampleState == padSampleStateHead   ? theme.warning
                                                                    : juce::Colours::white.withAlpha (0.85f);
            g.setColour (colour);
            g.drawEllipse (dot, std::max (1.0f, 1.5f * s));
            if (sampleState == padSampleStateFull)
            {
                g.fillEllipse (dot);
            }
            else if (sampleState == padSampleStateHead)
            {
                juce::Path half;
                // JUCE measures angles clockwise from the top, so pi to two pi is the left half.
                half.addPieSegment (dot, juce::MathConstants<float>::pi, juce::MathConstants<float>::twoPi, 0.0f);
                g.fillPath (half);
            }
        }
    }

    // 10: route diagnostic.
    if (routeDiagnostic >= 1 && routeDiagnostic <= 8)
    {
        const auto& text = padRouteDiagnosticText (routeDiagnostic);
        const auto pad = std::max (2, roundPx (3.0f * s));
        const auto w = (int) std::ceil (textWidth (markFont, text)) + 2 * pad;
        const auto h = roundPx (markFont.getHeight()) + 2 * pad;
        // Raised 26 units from the bottom at scale 1, clear of the bottom row, which reaches up
        // 18.
        const juce::Rectangle<int> badge (inner.getX() + roundPx (6.0f * s),
                                          inner.getBottom() - h - roundPx (20.0f * s) - roundPx (6.0f * s), w, h);
        g.setColour (padRouteDiagnosticColour (routeDiagnostic).withAlpha (0.9f));
        g.fillRoundedRectangle (badge.toFloat(), (float) h * 0.5f);
        g.setColour (juce::Colours::white);
        g.setFont (markFont);
        g.drawText (text, badge, juce::Justification::centred, true);
    }

    // Playing: outline, progress and the level meter.
    if (playing)
    {
        g.setColour (juce::Colours::black.withAlpha (0.28f));
        g.drawRect (inner, 1);
        // Progress 0.5 on a 200 px pad gives 100 px; under half a pixel nothing is drawn.
        const auto barWidth = roundPx ((float) inner.getWidth() * progress);
        if (barWidth >= 1)
        {
            const auto barHeight = std::max (2, roundPx (3.0f * s));
            g.setColour (juce::Colours::black.withAlpha (0.65f));
            g.fillRect (inner.getX(), inner.getBottom() - barHeight, barWidth, barHeight);
        }
        if (meter)
        {
            // Read once, so all four bars show the same moment. Their heights come from bar index,
            // time and the tallest height; no audio level is read here. Setting meterClockMs
            // replaces the platform clock.
            const auto nowMs = meterClockMs ? meterClockMs() : platform::nowMs();
            g.setColour (juce::Colours::black);
            for (int i = 0; i < 4; ++i)
            {
                const auto h = padMeterBarHeight (i, nowMs, meter->tallest);
                g.fillRect (meter->x + i * (meter->barWidth + meter->gap), meter->bottom - h, meter->barWidth, h);
            }
        }
    }
}

} // namespace tarvelo
