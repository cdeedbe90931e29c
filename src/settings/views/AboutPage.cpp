/*
 * Shows the product and version text, a system requirements table and a card that checks for
 * updates. The constructor fills the labels and wires the buttons; a check then runs from
 * startUpdateCheck() through the access callbacks to applyUpdateResult(), which stores the
 * presentation that the link buttons read when clicked. refreshCheckButton() and its timer keep
 * the check button off while a waiting time runs. resized() computes the rectangles and separator
 * positions that paint() draws from, so the two have to change together.
 */
#include "settings/views/AboutPage.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{

namespace
{
// The product's mark: a rounded tile with a grid of pads, one lit.
constexpr const char* aboutLogoSvg = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 44 44">
<rect x="1" y="1" width="42" height="42" rx="9" fill="#1F2A36"/>
<rect x="8" y="8" width="12" height="12" rx="3" fill="#3FA9F5"/>
<rect x="24" y="8" width="12" height="12" rx="3" fill="#4B5560"/>
<rect x="8" y="24" width="12" height="12" rx="3" fill="#4B5560"/>
<rect x="24" y="24" width="12" height="12" rx="3" fill="#4B5560"/>
</svg>)SVG";

// Row 0 is the header and column 0 names the area. The size 7 by 3 is repeated in the constructor,
// layoutRequirementsTable() and paint(), and the row height there divides by the 6 body rows, so a
// new row means changing all of them.
const char* const requirementRows[7][3] = {
    { "AREA", "MINIMUM", "RECOMMENDED" },
    { "Operating System", "Linux, 64-bit, with X11", "Current Debian or Ubuntu, 64-bit" },
    { "Processor", "Dual-core Intel or AMD CPU", "Modern quad-core Intel or AMD CPU" },
    { "Memory", "4 GB RAM", "8 GB RAM or more" },
    { "Storage", "1 GB free space plus media storage", "SSD storage for large media libraries" },
    { "Audio", "ALSA or JACK audio output device", "Low-latency JACK setup" },
    { "Media Formats", "WAV, FLAC, Ogg, MP3", "WAV or FLAC for production libraries" },
};

// Call this after a style function on the same label, so that the bold font and role set here are
// the ones that stay.
void boldRole3 (juce::Label& label, float height)
{
    label.setFont (uiFontOfHeight (height, true));
    setTextRole (label, 3);
}
} // namespace

AboutPage::AboutPage (AboutUpdateAccess accessToUse) : access (std::move (accessToUse))
{
    titleLabel.setText ("About Tarvelo", juce::dontSendNotification);
    styleTitleLabel (titleLabel);

    descriptionLabel.setText ("Tarvelo is a broadcast-style audio cartwall for radio, live production, theatre, and show "
                              "control. Cue pads stay ready for fast, reliable playback, beside a built-in DJ deck, cue "
                              "editing, drag-and-drop media and master processing.",
                              juce::dontSendNotification);
    styleFieldLabel (descriptionLabel);
    // A scale of 1 keeps the text from being squeezed sideways to fit; it wraps at its normal
    // width instead.
    descriptionLabel.setMinimumHorizontalScale (1.0f);
    descriptionLabel.setJustificationType (juce::Justification::topLeft);

    formatsLabel.setText ("Supports WAV, FLAC, Ogg, and MP3 with JACK or ALSA output options on Linux.",
                          juce::dontSendNotification);
    styleSecondaryLabel (formatsLabel);

    versionHeading.setText ("Version", juce::dontSendNotification);
    styleHeadingLabel (versionHeading);
    setTextRole (versionHeading, 4);

    auto version = update::currentAppVersion().trim();
    // Avoids a doubled prefix: "2.1" becomes "v2.1", while "v2.1" and "V2.1" stay as they are.
    if (! version.startsWithIgnoreCase ("v"))
        version = "v" + version;
    versionLabel.setText ("Tarvelo " + version, juce::dontSendNotification);
    boldRole3 (versionLabel, 20.0f);
    versionLabel.setJustificationType (juce::Justification::centredLeft);

    platformLabel.setText ("Linux (" + juce::SystemStats::getOperatingSystemName() + ")", juce::dontSendNotification);
    buildLabel.setText ("Build " + juce::String (update::currentBuildNumber()), juce::dontSendNotification);
    styleSecondaryLabel (platformLabel);
    styleSecondaryLabel (buildLabel);

    requirementsHeading.setText ("System Requirements", juce::dontSendNotification);
    styleTitleLabel (requirementsHeading);
    requirementsHeading.setFont (uiFontOfHeight (16.0f, true));

    updateHeading.setText (checkText, juce::dontSendNotification);
    boldRole3 (updateHeading, 16.0f);
    updateHeading.setJustificationType (juce::Justification::centredLeft);
    updateHint.setText ("Tarvelo opens secure download links in your browser.", juce::dontSendNotification);
    styleSecondaryLabel (updateHint);
    statusLabel.setText (notCheckedText, juce::dontSendNotification);
    styleFieldLabel (statusLabel);
    boldRole3 (statusLabel, 16.0f);
    styleSecondaryLabel (statusDetailLabel);

    for (auto* label : { &titleLabel, &descriptionLabel, &formatsLabel, &versionHeading, &versionLabel, &platformLabel,
                         &buildLabel, &requirementsHeading, &updateHeading, &updateHint, &statusLabel, &statusDetailLabel })
        addAndMakeVisible (label);

    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 3; ++column)
        {
            // Cells are stored row by row, so row 2, column 1 is cell 7. layoutRequirementsTable()
            // uses the same order.
            auto& cell = cells[(size_t) (row * 3 + column)];
            cell.setText (requirementRows[row][column], juce::dontSendNotification);
            cell.setJustificationType (juce::Justification::centredLeft);
            cell.setMinimumHorizontalScale (1.0f);
            const bool strong = row == 0 || column == 0;
            cell.setFont (uiFontOfHeight (14.0f, strong));
            setTextRole (cell, strong ? 3 : 4);
            addAndMakeVisible (cell);
        }

    checkButton.onClick = [this] { startUpdateCheck(); };
    // The link is read from presentation at the click, not copied here, so the button follows the
    // latest result.
    downloadButton.onClick = [this] { openLink (presentation.downloadUrl); };
    releaseNotesButton.onClick = [this] { openLink (presentation.releaseNotesUrl); };
    addAndMakeVisible (checkButton);
    // Both link buttons start hidden; applyUpdateResult() shows each one only when its own link
    // passed the check.
    addChildComponent (downloadButton);
    addChildComponent (releaseNotesButton);

    refreshTimer.onTick = [this] { refreshCheckButton(); };
    // If the mark cannot be parsed, logo stays null and paint() leaves it out.
    if (auto xml = juce::parseXML (aboutLogoSvg))
        logo = juce::Drawable::createFromSVG (*xml);
}

AboutPage::~AboutPage()
{
    // The tick handler captures this page, so ticks end before its members are destroyed.
    refreshTimer.stopTimer();
}

void AboutPage::startUpdateCheck()
{
    // A click during the waiting time is dropped without touching the last result. With no
    // callback set there is no waiting time.
    if (access.secondsUntilCheckAllowed && access.secondsUntilCheckAllowed() >= 1)
        return;
    // The button stays off until applyUpdateResult() runs, which prevents a second check from
    // overlapping the first. checkForUpdates therefore has to report failures too, or the button
    // would remain disabled.
    checkButton.setEnabled (false);
    downloadButton.setVisible (false);
    releaseNotesButton.setVisible (false);
    statusLabel.setText (checkingText, juce::dontSendNotification);
    statusDetailLabel.setText ({}, juce::dontSendNotification);
    resized();

    if (access.checkForUpdates)
    {
        // The answer may come after the page has closed, so the callback holds a weak reference
        // and does nothing once the page is gone. It changes components, so it has to arrive on
        // the message thread.
        access.checkForUpdates ([safe = juce::WeakReference<AboutPage> (this)] (const update::AppUpdateCheckResult& result) {
            if (auto* page = safe.get())
                page->applyUpdateResult (result);
        });
        return;
    }
    // Without a checker the page takes the same path as a failed check, which also turns the
    // button back on.
    applyUpdateResult (update::AppUpdateCheckResult::failed (update::UpdateCheckFailure::unavailable));
}

void AboutPage::applyUpdateResult (const update::AppUpdateCheckResult& result)
{
    // Stored before the buttons are shown, because their click handlers read the links from it.
    presentation = update::describeUpdateResult (result);
    statusLabel.setText (presentation.summary, juce::dontSendNotification);
    statusDetailLabel.setText (presentation.detail, juce::dontSendNotification);
    downloadButton.setVisible (presentation.downloadUrlSafe);
    downloadButton.setEnabled (presentation.downloadUrlSafe);
    releaseNotesButton.setVisible (presentation.releaseNotesUrlSafe);
    releaseNotesButton.setEnabled (presentation.releaseNotesUrlSafe);
    refreshCheckButton();
    resized();
}

void AboutPage::refreshCheckButton()
{
    // Both the end of a check and the timer tick come through here. While seconds remain, say 5,
    // the button reads "Check (5s)"; the first call that finds 0 enables it again and stops the
    // timer.
    const int seconds = access.secondsUntilCheckAllowed ? access.secondsUntilCheckAllowed() : 0;
    if (seconds > 0)
    {
        checkButton.setEnabled (false);
        checkButton.setButtonText ("Check (" + juce::String (seconds) + "s)");
        // Restarting a running timer at each tick would be needless. Two ticks a second keep the
        // shown count within about half a second of the real one.
        if (! refreshTimer.isTimerRunning())
            refreshTimer.startTimerHz (2);
        return;
    }
    checkButton.setEnabled (true);
    checkButton.setButtonText (checkText);
    refreshTimer.stopTimer();
}

void AboutPage::openLink (const juce::String& link)
{
    const auto trimmed = link.trim();
    // The link is tested again in its trimmed form, the same text that is passed on, so opening
    // does not rely on the button's visibility alone.
    if (! update::isSafeUpdateUrl (trimmed))
        return;
    // Without the controller's callback the page does not open links itself:
    // every link goes through the one launcher that never uses a shell.
    if (access.openUpdatePage)
        access.openUpdatePage (trimmed);
}

void AboutPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    // Cuts a strip off the top, but no more than is left. In a page that is too short the later
    // parts shrink to zero height instead of overlapping or going negative.
    const auto take = [] (juce::Rectangle<int>& from, int height) {
        return from.removeFromTop (std::clamp (height, 0, std::max (0, from.getHeight())));
    };
    titleLabel.setBounds (take (area, 24));
    take (area, 10);

    productCard = take (area, 140);
    {
        auto inner = productCard.reduced (18);
        // Removing the version block shrinks inner, so from here on inner is just the part left of
        // it, for the logo and description.
        auto block = inner.removeFromRight (std::min (inner.getWidth(), 190));
        divider = juce::Rectangle<int> (block.getX() - 1, inner.getY() + 4, 1, std::max (0, inner.getHeight() - 8));
        auto left = inner;
        logoArea = left.withWidth (std::max (0, std::min (44, left.getWidth() - 29))).withHeight (std::min (inner.getHeight(), 44));
        const int textX = left.getX() + logoArea.getWidth() + 12;
        // The 29 keeps a gap before the version block and the 12 separates logo and text. With 342
        // pixels on the left and a 44 pixel logo, the text gets 342 - 29 - 44 - 12 = 257.
        const int textWidth = std::max (0, left.getWidth() - 29 - logoArea.getWidth() - 12);
        const int descriptionHeight = std::min (inner.getHeight(), 72);
        descriptionLabel.setBounds (textX, left.getY(), textWidth, descriptionHeight);
        formatsLabel.setBounds (textX, left.getY() + descriptionHeight + 2, textWidth,
                                std::clamp (inner.getBottom() - (left.getY() + descriptionHeight + 2), 0, 22));
        auto labels = block.withTrimmedLeft (24).withWidth (std::max (0, block.getWidth() - 24));
        take (labels, 2);
        versionHeading.setBounds (take (labels, 22));
        take (labels, 4);
        versionLabel.setBounds (take (labels, 30));
        take (labels, 4);
        platformLabel.setBounds (take (labels, 22));
        buildLabel.setBounds (take (labels, 22));
    }

    take (area, 14);
    requirementsHeading.setBounds (take (area, 22));
    take (area, 6);

    // The update card needs 154 pixels and the gap 12, so the table appears from 167 upwards.
    // Below that the card takes all the space and the empty table area gives the cells no size,
    // which hides their text.
    if (area.getHeight() > 166)
    {
        updateCard = area.removeFromBottom (154);
        area.removeFromBottom (12);
        tableArea = area;
    }
    else
    {
        updateCard = area;
        tableArea = {};
    }
    layoutRequirementsTable (tableArea);

    auto card = updateCard.reduced (18, 12);
    updateHeading.setBounds (take (card, 24));
    updateHint.setBounds (take (card, 28));
    take (card, 8);
    auto row = take (card, 32);
    // The link buttons keep their places even while hidden, so the status text does not jump when
    // they appear. It gets what remains after 444 pixels of buttons and gaps.
    checkButton.setBounds (row.removeFromLeft (std::min (row.getWidth(), 148)));
    row.removeFromLeft (std::min (row.getWidth(), 8));
    downloadButton.setBounds (row.removeFromLeft (std::min (row.getWidth(), 150)));
    row.removeFromLeft (std::min (row.getWidth(), 8));
    releaseNotesButton.setBounds (row.removeFromLeft (std::min (row.getWidth(), 120)));
    row.removeFromLeft (std::min (row.getWidth(), 10));
    statusLabel.setBounds (row);
    take (card, 6);
    statusDetailLabel.setBounds (take (card, 24));
}

void AboutPage::layoutRequirementsTable (juce::Rectangle<int> table)
{
    const int x = table.getX(), w = table.getWidth(), h = table.getHeight();
    // Columns take 24, 38 and the remaining 38 percent, with text starting 10 pixels after each
    // separator. At a width of 500 the separators lie at 120 and 310 and the texts start at 10,
    // 130 and 320.
    separatorX1 = x + w * 24 / 100;
    separatorX2 = separatorX1 + w * 38 / 100;
    const int firstWidth = std::max (0, std::min (w - 20, w * 24 / 100 - 10));
    const int secondX = x + 10 + firstWidth + 10;
    const int secondWidth = std::max (0, std::min (x + w - secondX, w * 38 / 100 - 10));
    const int thirdX = secondX + secondWidth + 10;
    const int thirdWidth = std::max (0, x + w - thirdX);

    int y = table.getY();
    int remaining = h;
    for (int row = 0; row < 7; ++row)
    {
        // The last row takes what integer division leaves over. At a height of 160 the header gets
        // 24, the next five rows 136 / 6 = 22 each, and the last one 26, so the rows fill the
        // table exactly.
        int rowHeight = row == 0 ? std::min (h, 24) : row < 6 ? std::min (remaining, std::max (0, (h - 24) / 6)) : remaining;
        rowHeight = std::max (0, rowHeight);
        rowBounds[(size_t) row] = { x, y, w, rowHeight };
        cells[(size_t) (row * 3)].setBounds (x + 10, y, firstWidth, rowHeight);
        cells[(size_t) (row * 3 + 1)].setBounds (secondX, y, secondWidth, rowHeight);
        cells[(size_t) (row * 3 + 2)].setBounds (thirdX, y, thirdWidth, rowHeight);
        y += rowHeight;
        remaining = std::max (0, remaining - rowHeight);
    }
}

void AboutPage::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    for (const auto& card : { productCard, updateCard })
        if (! card.isEmpty())
        {
            g.setColour (theme.colour (48));
            g.fillRect (card);
            g.setColour (theme.colour (8).withAlpha (0.55f));
            g.drawRect (card, 1);
        }

    if (! tableArea.isEmpty())
    {
        g.setColour (theme.colour (8).withAlpha (0.48f));
        g.drawRect (tableArea, 1);
        for (int row = 0; row < 7; ++row)
        {
            const auto bounds = rowBounds[(size_t) row];
            g.setColour (theme.colour (row % 2 == 0 ? 39 : 38));
            g.fillRect (bounds);
            g.setColour (theme.colour (8).withAlpha (0.36f));
            g.fillRect (bounds.withTop (bounds.getBottom() - 1).withHeight (1));
        }
        // Drawn after the rows, whose fills would otherwise cover the separators.
        g.setColour (theme.colour (8).withAlpha (0.36f));
        g.fillRect (separatorX1, tableArea.getY(), 1, tableArea.getHeight());
        g.fillRect (separatorX2, tableArea.getY(), 1, tableArea.getHeight());
    }

    if (logo != nullptr && ! logoArea.isEmpty())
    {
        const auto natural = logo->getDrawableBounds();
        auto target = logoArea.toFloat();
        // A mark that fits is centred at its natural size rather than enlarged; a larger one is
        // scaled down into the logo area.
        if (natural.getWidth() <= target.getWidth() && natural.getHeight() <= target.getHeight())
            target = natural.withCentre (target.getCentre());
        logo->drawWithin (g, target, juce::RectanglePlacement::centred, 1.0f);
    }

    // Skips the line before the first layout and when the card is too narrow to have a left part.
    if (divider.getHeight() > 0 && divider.getX() > productCard.getX())
    {
        g.setColour (theme.colour (8).withAlpha (0.56f));
        g.fillRect (divider);
    }
}

} // namespace tarvelo
