/*
 * Shows who holds a Set's lock and turns a click on one of five buttons into a single Result. All
 * five go through finish, which lets only the first answer pass and ends the window's modal state
 * before reporting it. Layout computes the children's bounds and also the rectangles that paint
 * uses later, so both must be changed together. The launching function gives the component to a
 * window without a title bar and then corrects the window's size and position.
 */
#include "sets/views/SetLockConflictDialog.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/OptionCardFace.h"

namespace tarvelo
{
namespace
{
// The theme is looked up at each call, so colours fetched while painting are current, whereas an
// accent handed to setUp stays as it was at that moment.
juce::Colour themeColour (int index)
{
    return currentTheme().colour (index);
}

// A one-pixel outline along the rectangle's inner edge: the stroke is centred
// on the rectangle inset by half a pixel.
void strokeInnerOutline (juce::Graphics& g, juce::Rectangle<int> r)
{
    // For a rectangle from 0 to 10 the path runs at 0.5 and 9.5, so the stroke fills exactly the
    // first and last pixel instead of blurring over two.
    juce::Path path;
    path.addRectangle (r.toFloat().reduced (0.5f));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

// Cuts `height` off the top of `area`, never more than is left.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    // A negative height counts as zero. With 10 pixels left, a request for 18 returns 10 and
    // leaves the area empty, so the slices after it get height 0.
    return area.removeFromTop (juce::jmin (juce::jmax (height, 0), area.getHeight()));
}
} // namespace

//==============================================================================
SetLockConflictDialog::ChoiceCardButton::ChoiceCardButton() : juce::Button ({})
{
    accent = themeColour (ThemeColourIndex::selection);
}

void SetLockConflictDialog::ChoiceCardButton::setUp (const juce::String& newTitle, const juce::String& newSubtitle,
                                                     int newIconKind, juce::Colour newAccent)
{
    title = newTitle;
    subtitle = newSubtitle;
    iconKind = newIconKind;
    accent = newAccent;
    // Painting uses the title field, not the button text; both are kept equal. The explicit
    // repaint covers a change of icon, accent or subtitle alone, which the button text would not
    // show.
    setButtonText (title);
    setEnabled (true);
    repaint();
}

void SetLockConflictDialog::ChoiceCardButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds();
    const auto w = bounds.getWidth(), h = bounds.getHeight();
    const auto cx = (float) w * 0.5f;

    // The icon is placed by fixed offsets from the top and centred across: the tinted square spans
    // 24 to 64 and the 22-pixel box 33 to 55, so both share the centre line at 44.
    g.setColour (accent.withAlpha (0.16f));
    g.fillRect (juce::Rectangle<float> (cx - 20.0f, 24.0f, 40.0f, 40.0f));

    const juce::Rectangle<float> box (cx - 11.0f, 33.0f, 22.0f, 22.0f);
    const auto l = box.getX(), t = box.getY(), s = box.getWidth();
    g.setColour (accent);
    if (iconKind == eye)
    {
        // A quadratic curve reaches only halfway to its control point. With control points on the
        // top and bottom edges of the 22-pixel box, the eye is 22 wide but 11 high, which leaves
        // room for the 7-pixel pupil.
        juce::Path almond;
        almond.startNewSubPath (l, t + s / 2);
        almond.quadraticTo (l + s / 2, t, l + s, t + s / 2);
        almond.quadraticTo (l + s / 2, t + s, l, t + s / 2);
        almond.closeSubPath();
        g.strokePath (almond, juce::PathStrokeType (2.0f));
        g.drawEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (box.getCentre()), 2.0f);
    }
    else if (iconKind == play)
    {
        juce::Path triangle;
        triangle.addTriangle (l + 3, t + 1, l + 3, t + s - 1, l + s - 1, t + s / 2);
        g.fillPath (triangle);
    }
    else
    {
        // Any kind other than eye and play lands here. Two 16-pixel squares, 6 pixels apart in
        // both directions, together fill the 22-pixel box.
        g.drawRoundedRectangle (l + 6, t + 6, s - 6, s - 6, 2.0f, 2.0f);
        g.drawRoundedRectangle (l, t, s - 6, s - 6, 2.0f, 2.0f);
    }

    OptionCardFace face;
    face.bounds = bounds;
    // The pressed state is tested first because a pressed button is normally highlighted as well.
    face.frameColour = down ? accent.withAlpha (0.78f) : highlighted ? accent.withAlpha (0.55f)
                                                                    : themeColour (ThemeColourIndex::controlBorder);
    face.title = title;
    face.titleArea = { 14, 74, juce::jmax (w - 28, 0), 26 };
    face.titleFont = uiFontOfPoints (16.0f, true);
    face.titleColour = themeColour (ThemeColourIndex::textPrimary);
    face.titleJustification = juce::Justification::centred;
    face.description = subtitle;
    // The description gets whatever lies below 106: 52 pixels for its two lines in a card of 158,
    // and nothing in a card too short for it.
    face.descriptionArea = { 16, 106, juce::jmax (w - 32, 0), juce::jmax (h - 106, 0) };
    face.descriptionFont = uiFontOfPoints (16.0f, false);
    face.descriptionColour = themeColour (ThemeColourIndex::textSecondary);
    face.descriptionJustification = juce::Justification::centredTop;
    face.descriptionLines = 2;
    paintOptionCardFace (g, face);
}

//==============================================================================
SetLockConflictDialog::SetLockConflictDialog (Params paramsToUse, std::function<void (Result)> resultCallback)
    : params (std::move (paramsToUse)), onResult (std::move (resultCallback))
{
    cards[0].setUp ("Open Read-Only", "View without saving changes", ChoiceCardButton::eye,
                    themeColour (ThemeColourIndex::selection));
    cards[1].setUp ("Open Playback-Only", "Trigger cues, no editing", ChoiceCardButton::play,
                    themeColour (ThemeColourIndex::success));
    cards[2].setUp ("Create Temporary Copy", "Edit a copy, live Set untouched", ChoiceCardButton::copy,
                    themeColour (ThemeColourIndex::warning));
    cards[0].onClick = [this] { finish (Result::OpenReadOnly); };
    cards[1].onClick = [this] { finish (Result::OpenPlaybackOnly); };
    cards[2].onClick = [this] { finish (Result::CreateTemporaryCopy); };
    takeOverButton.onClick = [this] { finish (Result::TakeOverLock); };
    cancelButton.onClick = [this] { finish (Result::Cancel); };

    // The dash is written as UTF-8 bytes, so the text goes through CharPointer_UTF8; a
    // juce::String made from a plain char pointer expects ASCII.
    advancedLabel.setText (juce::String (juce::CharPointer_UTF8 ("Advanced \xe2\x80\x94 take read-write ownership")),
                           juce::dontSendNotification);
    advancedLabel.setJustificationType (juce::Justification::centredLeft);
    advancedLabel.setFont (uiFontOfPoints (11.5f, false));
    advancedLabel.setColour (juce::Label::textColourId, themeColour (ThemeColourIndex::accent).withAlpha (0.9f));

    for (auto& card : cards)
        addAndMakeVisible (card);
    addAndMakeVisible (advancedLabel);
    addAndMakeVisible (takeOverButton);
    addAndMakeVisible (cancelButton);
    // Setting the size runs the layout, which measures the footer buttons, so it comes after
    // everything has been set up and added.
    setSize (defaultWidth, defaultHeight);
}

juce::String SetLockConflictDialog::ownerText (const Params& p)
{
    // A name wins over a number, and a number counts only above zero. With no name, number 2 and
    // process id 4711 the text is "Instance 2   PID 4711"; an id of zero or less is left out.
    juce::String text = p.ownerName.isNotEmpty() ? p.ownerName
                        : p.ownerNumber > 0      ? "Instance " + juce::String (p.ownerNumber)
                                                 : juce::String ("Another Tarvelo instance");
    if (p.ownerPid > 0)
        text << "   PID " << juce::String (p.ownerPid);
    return text;
}

juce::String SetLockConflictDialog::subtitleText (bool staleLock)
{
    return staleLock ? "Tarvelo found an existing Set lock. Choose how you'd like to continue."
                     : "This Set is open in another live Tarvelo instance. Choose how you'd like to continue.";
}

void SetLockConflictDialog::finish (Result result)
{
    // Tests and sets the flag in one step, so a second click while the window is closing has no
    // effect.
    if (std::exchange (finished, true))
        return;
    // The window and this card may be gone once the modal state ends.
    auto callback = std::move (onResult);
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
    // Only locals may be used from here on. The callback was moved out of the member beforehand,
    // so the answer arrives even if closing has destroyed this component.
    if (callback)
        callback (result);
}

void SetLockConflictDialog::resized()
{
    const int w = getWidth(), h = getHeight();
    const int footerHeight = juce::jmin (h, 52);
    const int footerY = h - footerHeight;

    // The slices taken below add up to 358 pixels, and the content is the height less the 52-pixel
    // footer and 26 pixels above and below. From a height of 462 up every slice has its full size;
    // in a shorter window the row of cards, cut last, shrinks first.
    juce::Rectangle<int> content (28, 26, juce::jmax (w - 56, 0), juce::jmax (footerY - 52, 0));
    const int contentWidth = content.getWidth();
    const int headerHeight = juce::jmin (content.getHeight(), 70);
    const auto header = takeTop (content, headerHeight);
    const int titleHeight = juce::jmin (juce::jmax (headerHeight - 4, 0), 24);
    // The text starts 60 pixels in, which clears the 44-pixel icon by 16. Title and subtitle
    // follow each other without a gap and end at 4 + 24 + 40 = 68, inside the 70-pixel header.
    iconSquare = { header.getX(), header.getY() + 5, 44, 44 };
    titleArea = { header.getX() + 60, header.getY() + 4, juce::jmax (contentWidth - 60, 0), titleHeight };
    subtitleArea = { titleArea.getX(), titleArea.getBottom(), titleArea.getWidth(), 40 };

    takeTop (content, 12);
    ownerCard = takeTop (content, 68);
    takeTop (content, 20);
    sectionLabel = takeTop (content, 18);
    takeTop (content, 12);
    const auto row = takeTop (content, 158);

    // Two gaps of 12 separate three cards, and the third takes what the division leaves over. A
    // content width of 604 gives 580 / 3 = 193 for the first two; the third starts at 410 and is
    // 194 wide, so the row ends flush with the content.
    const int cardWidth = (contentWidth - 24) / 3;
    cards[0].setBounds (row.getX(), row.getY(), juce::jmin (contentWidth, cardWidth), row.getHeight());
    cards[1].setBounds (cards[0].getRight() + 12, row.getY(), cardWidth, row.getHeight());
    const int thirdX = cards[1].getRight() + 12;
    cards[2].setBounds (thirdX, row.getY(), juce::jmax (row.getRight() - thirdX, 0), row.getHeight());

    divider = { 0, footerY, w, 1 };

    // With 10 pixels kept free above and below, the 52-pixel footer leaves buttons 32 high. They
    // are placed from the right edge inwards, each as wide as its label needs, and the advanced
    // text gets what remains on the left, possibly nothing.
    const juce::Rectangle<int> strip (16, footerY + 10, juce::jmax (w - 32, 0), juce::jmax (footerHeight - 20, 0));
    const int takeOverWidth = footerButtonWidth (takeOverButton);
    const int cancelWidth = footerButtonWidth (cancelButton);
    takeOverButton.setBounds (strip.getRight() - takeOverWidth, strip.getY(), takeOverWidth, strip.getHeight());
    cancelButton.setBounds (takeOverButton.getX() - 8 - cancelWidth, strip.getY(), cancelWidth, strip.getHeight());
    advancedLabel.setBounds (strip.getX(), strip.getY(), juce::jmax (cancelButton.getX() - 8 - strip.getX(), 0),
                             strip.getHeight());
}

void SetLockConflictDialog::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    g.fillAll (t.dialogBackground);
    g.setColour (t.controlBorder);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 6.0f, 1.0f);

    // The warning sign.
    g.setColour (t.accent.withAlpha (0.16f));
    g.fillRect (iconSquare);
    // The 44-pixel square leaves a 20-pixel triangle. The bar of the exclamation mark runs from 7
    // to 14.5 below its top, and the dot starts at 18 and ends at 21, merging into the stroke of
    // the base line.
    const auto inner = iconSquare.toFloat().reduced (12.0f);
    const auto left = inner.getX(), top = inner.getY(), right = inner.getRight(), bottom = inner.getBottom();
    const auto cx = inner.getCentreX();
    g.setColour (t.accent);
    juce::Path sign;
    sign.addTriangle (cx, top, left, bottom, right, bottom);
    g.strokePath (sign, juce::PathStrokeType (2.0f));
    g.drawLine (cx, top + 7.0f, cx, bottom - 5.5f, 2.0f);
    g.fillEllipse (cx - 1.5f, bottom - 2.0f, 3.0f, 3.0f);

    g.setColour (t.textPrimary);
    g.setFont (uiFontOfPoints (20.0f, true));
    g.drawFittedText (titleText, titleArea, juce::Justification::centredLeft, 1);

    g.setColour (t.textSecondary);
    g.setFont (uiFontOfPoints (16.0f, false));
    g.drawFittedText (subtitleText (params.staleLock), subtitleArea, juce::Justification::centredLeft, 2);

    g.setColour (t.controlBorder);
    strokeInnerOutline (g, ownerCard);
    // Label and owner share one 28-pixel line centred in the card, 20 pixels from the top of a
    // 68-pixel card. The label still uses the regular font set for the subtitle; only the owner's
    // text switches to bold.
    const int rowTop = ownerCard.getY() + (ownerCard.getHeight() - 28) / 2;
    // The label gets 92 pixels once the card is at least 124 wide. In a narrower card it takes all
    // the space between the margins and the owner's text gets none.
    const int labelWidth = juce::jmin (ownerCard.getWidth() - 32, 92);
    g.setColour (t.textSecondary);
    g.drawFittedText ("OPENED BY", ownerCard.getX() + 16, rowTop, labelWidth, 28, juce::Justification::centredLeft, 1);
    g.setColour (t.textPrimary);
    g.setFont (uiFontOfPoints (16.0f, true));
    g.drawFittedText (ownerText (params), ownerCard.getX() + 16 + labelWidth, rowTop,
                      juce::jmax (ownerCard.getWidth() - 32 - labelWidth, 0), 28, juce::Justification::centredLeft, 1);

    // The bold font of the owner line is still active, so the regular one is set again.
    g.setColour (t.textSecondary);
    g.setFont (uiFontOfPoints (16.0f, false));
    g.drawFittedText ("CHOOSE HOW TO CONTINUE", sectionLabel, juce::Justification::centredLeft, 1);

    g.setColour (t.divider);
    g.fillRect (divider);
}

//==============================================================================
juce::DialogWindow* showSetLockConflictDialog (juce::Component* centreOn, const SetLockConflictDialog::Params& params,
                                               std::function<void (SetLockConflictDialog::Result)> onResult)
{
    auto content = std::make_unique<SetLockConflictDialog> (params, std::move (onResult));
    applyThemeColoursToTree (*content);

    // The card draws its own header: a window without any title bar (the
    // title bar style must be chosen before the window has its peer).
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = {};
    options.dialogBackgroundColour = currentTheme().dialogBackground;
    // Until this line the unique_ptr owns the card; from here the options, and then the window,
    // do, so it must not be used through content any more.
    options.content.setOwned (content.release());
    options.componentToCentreAround = centreOn;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    auto* window = options.launchAsync();
    if (window != nullptr)
    {
        // The window was sized and centred with a title bar's height above
        // the card: without the bar it would stretch the card by as much.
        window->setTitleBarHeight (0);
        // The title bar height has to be zero already, because the outer size is worked out from
        // the content size plus the bar and border. Centring follows last, as it depends on the
        // new size.
        window->setContentComponentSize (SetLockConflictDialog::defaultWidth, SetLockConflictDialog::defaultHeight);
        window->centreAroundComponent (centreOn, window->getWidth(), window->getHeight());
    }
    // The call does not wait for an answer, which comes through the callback. The window deletes
    // itself when its modal state ends, so the pointer must not be kept beyond that.
    return window;
}

} // namespace tarvelo
