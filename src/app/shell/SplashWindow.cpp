/*
 * Draws the start-up splash and places its window on the primary display. The window's constructor
 * creates the content, sizes and centres the window, and shows it last. From then on the content's
 * timer advances the spinner phase and asks for a repaint, and `paint()` redraws the whole picture
 * from that phase and the rows of `layoutFor()`. The first paint also posts `onFirstPaint`, so
 * that callback has to be set before the message loop gets to paint.
 */
#include "app/shell/SplashWindow.h"

#include "app/shell/AppInfo.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

namespace
{
// The built-in logo: a red ring opened to the right around a play sign, on a
// dark rounded square.
constexpr const char* logoSvg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256" width="256" height="256">
<defs>
<linearGradient id="bg" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="256">
<stop offset="0" stop-color="#24242C"/><stop offset="1" stop-color="#141418"/>
</linearGradient>
<linearGradient id="red" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="#F2584D"/><stop offset="1" stop-color="#CE2C2C"/>
</linearGradient>
</defs>
<rect x="0" y="0" width="256" height="256" rx="58" ry="58" fill="url(#bg)"/>
<rect x="44" y="54" width="148" height="148" rx="44" ry="44" fill="url(#red)"/>
<rect x="74" y="84" width="88" height="88" rx="30" ry="30" fill="url(#bg)"/>
<rect x="118" y="98" width="112" height="60" fill="url(#bg)"/>
<polygon points="150,100 150,156 198,128" fill="url(#red)"/>
</svg>)svg";

// Takes min(remaining, nominal) from the top of `column`.
juce::Rectangle<int> takeRow (juce::Rectangle<int>& column, int nominal)
{
    // Also shortens `column`, so calls must follow the order from top to bottom. Once the column
    // is used up, further rows have height 0 instead of running past the end.
    return column.removeFromTop (juce::jmin (column.getHeight(), nominal));
}
} // namespace

// " 1.2 " becomes "v1.2", while a blank version stays empty so that no lone "v" is drawn.
SplashScreenComponent::SplashScreenComponent (const juce::String& applicationVersion)
    : versionText (applicationVersion.trim().isEmpty() ? juce::String() : "v" + applicationVersion.trim())
{
    // If the SVG cannot be parsed, `logo` stays null and `paint()` leaves it out.
    if (auto xml = juce::parseXML (logoSvg))
        logo = juce::Drawable::createFromSVG (*xml);
    setSize (width, height);
    startTimerHz (30);
}

SplashScreenComponent::~SplashScreenComponent()
{
    logo.reset();
    stopTimer();
}

void SplashScreenComponent::advanceSpinner()
{
    spinnerPhase += spinnerStep;
    // Subtracting a turn keeps the remainder, so the motion does not jump: after 84 steps from 0
    // the phase is 6.3 and becomes about 0.017. At 30 steps a second a turn takes about 2.8
    // seconds.
    if (spinnerPhase > fullTurn)
        spinnerPhase -= fullTurn;
    repaint();
}

// For 480 x 320 the column starts at (34, 28) and is 412 wide and 264 high. The rows and gaps
// above the status line use 248, so that line gets the remaining 16 of its nominal 20. Changing
// any height above moves or shrinks what follows.
SplashScreenComponent::Layout SplashScreenComponent::layoutFor (juce::Rectangle<int> b)
{
    Layout layout;
    const int left = b.getX() + 34;
    const int columnWidth = juce::jmax (0, b.getWidth() - 68);
    juce::Rectangle<int> column (left, b.getY() + 28, columnWidth, juce::jmax (0, b.getHeight() - 56));

    layout.logoBand = takeRow (column, 88);
    // Calls whose result is dropped are the gaps between rows.
    takeRow (column, 12);
    layout.title = takeRow (column, 30);
    layout.version = takeRow (column, 20);
    takeRow (column, 6);
    layout.tagline = takeRow (column, 22);
    takeRow (column, 28);
    layout.spinnerBand = takeRow (column, 34);
    takeRow (column, 8);
    layout.status = takeRow (column, 20);

    // Centred in its band: at 480 x 320, x is 34 + (412 - 76) / 2 = 202 and y is 28 + (88 - 76) /
    // 2 = 34. The size stays 76 even if the band was cut short.
    layout.logoBox = juce::Rectangle<int> (left + (columnWidth - 76) / 2,
                                           layout.logoBand.getY() + (layout.logoBand.getHeight() - 76) / 2, 76, 76)
                         .toFloat();
    layout.spinnerBox = juce::Rectangle<int> (left + (columnWidth - 28) / 2,
                                              layout.spinnerBand.getY() + (layout.spinnerBand.getHeight() - 28) / 2,
                                              28, 28)
                            .toFloat();
    return layout;
}

void SplashScreenComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    juce::ColourGradient background (juce::Colour (0xff151519), 0.0f, 0.0f, juce::Colour (0xff32191d),
                                     (float) bounds.getRight(), (float) bounds.getBottom(), false);
    background.addColour (0.55, juce::Colour (0xff1c1c22));
    g.setGradientFill (background);
    g.fillRect (bounds);

    const auto layout = layoutFor (bounds);

    if (logo != nullptr)
        logo->drawWithin (g, layout.logoBox, juce::RectanglePlacement::centred, 1.0f);

    auto text = [&g] (const juce::String& s, juce::Rectangle<int> row, juce::Font font, juce::Colour colour)
    {
        g.setFont (font);
        g.setColour (colour);
        g.drawFittedText (s, row, juce::Justification::centred, 1);
    };

    const auto& theme = colours;
    text (productName, layout.title, uiFontOfHeight (20.0f, true), theme.deckTextPrimary);
    text (versionText, layout.version, uiFontOfHeight (16.0f), theme.deckTextMuted);
    text (tagline, layout.tagline, uiFontOfPoints (15.0f, true).italicised(), theme.deckTextSecondary);

    g.setColour (theme.accent.withAlpha (0.16f));
    // The faint full ring is the track; the brighter arc is drawn over it afterwards.
    g.drawEllipse (layout.spinnerBox.reduced (2.0f), 2.0f);

    juce::Path arc;
    const auto centre = layout.spinnerBox.getCentre();
    // The phase is the start angle and the sweep is constant, about 256 degrees, so the same arc
    // appears to rotate.
    arc.addCentredArc (centre.x, centre.y, 10.64f, 10.64f, 0.0f, spinnerPhase, spinnerPhase + 4.4610615f, true);
    g.setColour (theme.accent);
    g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    text (statusText, layout.status, uiFontOfHeight (14.0f), theme.deckTextMuted);

    if (onFirstPaint != nullptr)
    {
        // Posted: what follows the first picture may take a while, and the
        // picture reaches the screen only after this paint returns.
        juce::MessageManager::callAsync (std::move (onFirstPaint));
        // A moved-from `std::function` has no guaranteed state. Clearing it ensures that the next
        // timer repaint does not post again.
        onFirstPaint = nullptr;
    }
}

//==============================================================================
SplashWindow::SplashWindow (const juce::String& applicationVersion)
    : juce::ResizableWindow (app::applicationName, juce::Colour (0xff111113), true)
{
    setUsingNativeTitleBar (false);
    // The window owns the content and, through `true`, follows its size.
    setContentOwned (new SplashScreenComponent (applicationVersion), true);
    setResizable (false, false);
    setDropShadowEnabled (false);

    // There may be no primary display; the splash then falls back to its own size at the origin.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea
                                         : juce::Rectangle<int> (0, 0, SplashScreenComponent::width,
                                                                 SplashScreenComponent::height);
    // On a user area of 1920 x 1080 at the origin this gives the position (720, 380).
    setBounds (area.withSizeKeepingCentre (SplashScreenComponent::width, SplashScreenComponent::height));
    setAlwaysOnTop (true);
    setVisible (true);
}

SplashScreenComponent* SplashWindow::getSplashScreen() const
{
    // Null if the window has no content or content of another type.
    return dynamic_cast<SplashScreenComponent*> (getContentComponent());
}

} // namespace tarvelo
