/*
 * Arranges the main window's tool row and passes its clicks, knob moves and File menu choices to
 * callbacks set by the owner. The chosen cartwall layout is one shared value: the layout buttons
 * and the File menu both change it through selectCartwallLayout, which reports the change, while
 * setCartwallLayout changes it silently. The File menu is built anew at each opening from the
 * callbacks wired at that moment, and its result comes back later by item id. resized works out
 * the separator and caption positions that paint then draws.
 */
#include "ui/chrome/ToolbarComponent.h"

#include "ui/cartwall/MenuIcons.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{
// Maps any count other than 1 or 2 to 4, so a 0 or a 3 becomes four panels and cartwallLayout only
// takes values that have a button.
int normalisedLayout (int panels) noexcept
{
    return panels == 1 || panels == 2 ? panels : 4;
}

// One File menu item: its icon tinted in textSecondary (the menu passes no
// text colour of its own).
juce::PopupMenu::Item makeFileMenuItem (int id, const juce::String& text, int builtInIcon,
                                        const juce::String& shortcut, bool ticked, float iconScale)
{
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    item.shortcutKeyDescription = shortcut;
    item.isEnabled = true;
    item.isTicked = ticked;
    // The tint is fixed when the item is made. A theme change still shows at the next opening,
    // because the whole menu is rebuilt then.
    item.image = makeTintedIconDrawable ({}, builtInIcon, currentTheme().textSecondary.getARGB(), iconScale);
    return item;
}

void addFileMenuSection (juce::PopupMenu& menu, const juce::String& name, bool first)
{
    if (! first)
        menu.addSeparator();
    // The header has no item id of its own. It is disabled and flagged as a section header, so it
    // cannot be chosen.
    juce::PopupMenu::Item header (name.toUpperCase());
    header.isEnabled = false;
    header.isSectionHeader = true;
    header.colour = currentTheme().textMuted;
    menu.addItem (std::move (header));
}
} // namespace

ToolbarComponent::ToolbarComponent()
{
    layoutButtons[0] = std::make_unique<IconButton> (11, "Single panel");
    layoutButtons[1] = std::make_unique<IconButton> (12, "Two panels");
    layoutButtons[2] = std::make_unique<IconButton> (13, "Four panels");

    stopButton.iconInset = 0.16f;
    // A copy of the theme's colour, which is why refreshThemeColours has to set it again.
    panicButton.iconColour = currentTheme().accent;
    fileButton.setTooltip ({});
    fileButton.iconInset = 0.0f;
    addAndMakeVisible (fileButton);

    fileButton.onClick = [this] { showFileMenu(); };
    stopButton.onClick = [this] { if (onStopAll) onStopAll(); };
    panicButton.onClick = [this] { if (onPanic) onPanic(); };
    addAndMakeVisible (stopButton);
    addAndMakeVisible (panicButton);

    // In the same order as layoutButtons, here and in showLayoutFlags, so index 2 stands for four
    // panels. Each handler captures its count by value, as this array is gone when the click
    // comes.
    const int layouts[] = { 1, 2, 4 };
    for (size_t i = 0; i < layoutButtons.size(); ++i)
    {
        addAndMakeVisible (*layoutButtons[i]);
        layoutButtons[i]->onClick = [this, panels = layouts[i]] { selectCartwallLayout (panels); };
    }
    // Runs after the buttons exist, because showLayoutFlags dereferences all three. The silent
    // setter is used, so no layout change is reported during construction.
    setCartwallLayout (4);

    configureKnob (masterKnob, true);
    configureKnob (phoneKnob, false);
    addAndMakeVisible (masterKnob);
    addAndMakeVisible (phoneKnob);
    addAndMakeVisible (meter);
    addAndMakeVisible (nowPlaying);
    nowPlaying.onClick = [this] { if (onNowPlayingClicked) onNowPlayingClicked(); };
}

ToolbarComponent::~ToolbarComponent() = default;

// Turns a level from 0 to 1 into a whole percentage: 0.756 gives "76%".
juce::String ToolbarComponent::volumeTooltip (double value)
{
    return juce::String (juce::roundToInt (value * 100.0)) + "%";
}

void ToolbarComponent::configureKnob (juce::Slider& knob, bool master)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles run clockwise from the top in radians: 1.2 pi is 216 degrees and 2.8 pi is 504, which
    // gives 288 degrees of travel. The last argument stops the knob at its ends instead of letting
    // it jump from full to zero.
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    knob.setRange (0.0, 1.0, 0.0);
    knob.setValue (1.0, juce::dontSendNotification);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setColour (juce::Slider::trackColourId, juce::Colour (0xff20c8e8));
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff20c8e8));
    knob.setTooltip (volumeTooltip (1.0));
    knob.setTitle (master ? "Master volume" : "Phone volume");
    // Capturing the knob by reference is sound because the knob is a member of this toolbar and
    // itself holds the closure.
    knob.onValueChange = [this, &knob, master]
    {
        const auto value = knob.getValue();
        // The text has to be updated before the loop, which shows whatever the knob's tooltip then
        // says.
        knob.setTooltip (volumeTooltip (value));
        auto& desktop = juce::Desktop::getInstance();
        // Looks for the first tooltip window on the desktop and shows the new percentage 12 pixels
        // above the knob's middle, so the figure follows the drag. If none is found, only the
        // stored tooltip text changes.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* tip = dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i)))
            {
                const auto at = knob.localPointToGlobal (juce::Point<int> (knob.getWidth() / 2, -12));
                tip->displayTip (at, knob.getTooltip());
                break;
            }
        if (auto& callback = master ? onMasterVolumeChanged : onPhoneVolumeChanged)
            callback ((float) value);
        repaint();
    };
}

// Sets the knob without notification, so a level coming from the owner is not reported back to it.
// That also skips onValueChange, so the tooltip has to be written here.
void ToolbarComponent::setMasterVolume (float value)
{
    masterKnob.setValue (value, juce::dontSendNotification);
    masterKnob.setTooltip (volumeTooltip (value));
    repaint();
}

// Works like setMasterVolume: silent towards onPhoneVolumeChanged, with the tooltip kept in step
// by hand.
void ToolbarComponent::setPhoneVolume (float value)
{
    phoneKnob.setValue (value, juce::dontSendNotification);
    phoneKnob.setTooltip (volumeTooltip (value));
    repaint();
}

void ToolbarComponent::refreshThemeColours()
{
    panicButton.iconColour = currentTheme().accent;
    panicButton.repaint();
    repaint();
}

//==============================================================================
void ToolbarComponent::showLayoutFlags()
{
    const int layouts[] = { 1, 2, 4 };
    for (size_t i = 0; i < layoutButtons.size(); ++i)
    {
        const bool active = layouts[i] == cartwallLayout;
        // Repaints just the buttons whose state flips; going from 4 to 1 touches the first and the
        // third.
        if (layoutButtons[i]->active != active)
        {
            layoutButtons[i]->active = active;
            layoutButtons[i]->repaint();
        }
    }
}

// For a layout the owner already knows: the flags follow but onCartwallLayoutChanged is not
// called, so the owner can call this from within that callback without a loop.
void ToolbarComponent::setCartwallLayout (int panels)
{
    cartwallLayout = normalisedLayout (panels);
    showLayoutFlags();
}

// The path for the operator's choice. Picking the current layout again does nothing, and the new
// value and flags are in place before the callback runs, so code called from there already sees
// the new layout.
void ToolbarComponent::selectCartwallLayout (int panels)
{
    const int layout = normalisedLayout (panels);
    if (layout == cartwallLayout)
        return;
    cartwallLayout = layout;
    showLayoutFlags();
    if (onCartwallLayoutChanged)
        onCartwallLayoutChanged (layout);
}

void ToolbarComponent::setNowPlayingInfo (const juce::String& title, double elapsedSeconds, double remainingSeconds,
                                          double lengthSeconds)
{
    nowPlaying.title = title;
    nowPlaying.elapsed = elapsedSeconds;
    nowPlaying.remaining = remainingSeconds;
    nowPlaying.total = lengthSeconds;
    nowPlaying.active = true;
    nowPlaying.repaint();
}

void ToolbarComponent::clearNowPlaying()
{
    // Clears the figures along with the flag, so no old title or time is left behind for the next
    // repaint.
    nowPlaying.active = false;
    nowPlaying.title.clear();
    nowPlaying.elapsed = nowPlaying.remaining = nowPlaying.total = 0.0;
    nowPlaying.repaint();
}

//==============================================================================
juce::PopupMenu ToolbarComponent::buildFileMenu() const
{
    juce::PopupMenu menu;
    // Holds the address of a callback member, not a copy, so the test below sees whether the owner
    // has wired it at this moment.
    struct Entry
    {
        int id;
        const char* text;
        const char* shortcut;
        int icon;
        float scale;
        const std::function<void()>* callback; // null: a layout item
        bool separatorBefore = false;
    };
    struct Section
    {
        const char* name;
        std::vector<Entry> entries;
    };
    const Section sections[] = {
        { "Sets",
          { { 1, "New set", "Ctrl+N", 31, 1.55f, &onNewSet },
            { 20, "New Set as Draft", "", 31, 1.55f, &onNewSetAsDraft },
            { 2, "Open set...", "Ctrl+O", 1, 0.88f, &onOpenSet },
            { 6, "Export set...", "", 37, 1.0f, &onExportSet },
            { 5, "Import set...", "", 36, 1.0f, &onImportSet },
            { 3, "Save", "Ctrl+S", 3, 1.0f, &onSave, true },
            { 4, "Save as...", "Ctrl+Shift+S", 32, 1.14f, &onSaveAs } } },
        { "Banks",
          { { 10, "Export bank...", "", 40, 1.0f, &onExportBank },
            { 11, "Import bank...", "", 36, 1.0f, &onImportBank },
            { 12, "Import BSI Stinger bank...", "", 36, 1.0f, &onImportStingerBank },
            { 13, "Export bank collection...", "", 39, 1.0f, &onExportBankCollection } } },
        { "Layout",
          { { 7, "Single panel", "", 11, 0.82f, nullptr },
            { 8, "Two panels", "", 12, 0.82f, nullptr },
            { 9, "Four panels", "", 13, 0.82f, nullptr } } },
        { "Tools",
          { { 14, "View set history", "", 16, 1.16f, &onViewSetHistory },
            { 15, "Recently deleted sets", "", 24, 1.0f, &onRecentlyDeletedSets },
            { 16, "Storage cleanup", "", 38, 1.0f, &onStorageCleanup },
            { 17, "Repair missing media", "", 17, 0.84f, &onRepairMissingMedia } } },
        { "Application",
          { { 18, "Settings", "", 14, 1.0f, &onSettings },
            { 19, "Exit", "Alt+F4", 20, 0.76f, &onExit } } },
    };

    // Turns false only once a section has really been added. If no callback under "Sets" is wired,
    // "Banks" comes first and gets no separator above it.
    bool first = true;
    for (const auto& section : sections)
    {
        // An item whose action is not wired is left out; a section left
        // without items is too.
        std::vector<const Entry*> shown;
        for (const auto& entry : section.entries)
            if (entry.callback == nullptr || *entry.callback != nullptr)
                shown.push_back (&entry);
        if (shown.empty())
            continue;
        addFileMenuSection (menu, section.name, first);
        first = false;
        bool anyShown = false;
        for (const auto* entry : shown)
        {
            // Skips the separator when nothing precedes the entry in its section; with only Save
            // and Save as wired, Save stands directly under the header.
            if (entry->separatorBefore && anyShown)
                menu.addSeparator();
            // Ids 7, 8 and 9 stand for 1, 2 and 4 panels, so with two panels only item 8 is
            // ticked. handleFileMenuResult has to keep the same mapping.
            const bool ticked = entry->id >= 7 && entry->id <= 9 && cartwallLayout == (entry->id == 7 ? 1 : entry->id == 8 ? 2 : 4);
            menu.addItem (makeFileMenuItem (entry->id, entry->text, entry->icon, entry->shortcut, ticked, entry->scale));
            anyShown = true;
        }
    }
    return menu;
}

void ToolbarComponent::showFileMenu()
{
    // The menu closes some time after this method has returned, and the toolbar may be gone by
    // then. The weak reference turns null in that case and the result is dropped.
    juce::WeakReference<ToolbarComponent> safe (this);
    buildFileMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&fileButton),
                                   [safe] (int result)
                                   {
                                       if (auto* toolbar = safe.get())
                                           toolbar->handleFileMenuResult (result);
                                   });
}

// Layout ids go through selectCartwallLayout like the buttons, the rest through the table. A
// dismissed menu returns 0, which matches no entry.
void ToolbarComponent::handleFileMenuResult (int id)
{
    switch (id)
    {
        case 7: selectCartwallLayout (1); return;
        case 8: selectCartwallLayout (2); return;
        case 9: selectCartwallLayout (4); return;
        default: break;
    }
    // These ids have to agree with those in buildFileMenu, where the order on screen differs: 20
    // is shown second. An item added there without a row here would appear but do nothing.
    const std::pair<int, const std::function<void()>*> items[] = {
        { 1, &onNewSet },        { 2, &onOpenSet },           { 3, &onSave },
        { 4, &onSaveAs },        { 5, &onImportSet },         { 6, &onExportSet },
        { 10, &onExportBank },   { 11, &onImportBank },       { 12, &onImportStingerBank },
        { 13, &onExportBankCollection }, { 14, &onViewSetHistory }, { 15, &onRecentlyDeletedSets },
        { 16, &onStorageCleanup }, { 17, &onRepairMissingMedia }, { 18, &onSettings },
        { 19, &onExit },         { 20, &onNewSetAsDraft },
    };
    for (const auto& [itemId, callback] : items)
        if (itemId == id && *callback)
            (*callback)();
}

//==============================================================================
void ToolbarComponent::resized()
{
    // Space is cut from this rectangle step by step, so the order of the calls below is the order
    // on screen. Buttons are taken from the left, knobs and meter from the right, and the now
    // playing display gets what remains.
    auto row = getLocalBounds().reduced (8, 6);
    // Buttons are square, at most 40 pixels, and centred vertically. A toolbar 64 high leaves a
    // row of 52, so s is 40 and buttonY is 12.
    const int s = juce::jmin (row.getHeight(), 40);
    const int buttonY = row.getY() + (row.getHeight() - s) / 2;
    // Each layout pass appends its positions again, so without this old lines would still be
    // painted after a resize.
    separatorPositions.clear();

    // Each cut is limited to the width left, so in a narrow window the later items shrink to zero
    // width.
    const auto skip = [&row] (int pixels) { row.removeFromLeft (juce::jmin (pixels, row.getWidth())); };
    const auto place = [&] (juce::Component& button)
    {
        const auto slot = row.removeFromLeft (juce::jmin (s, row.getWidth()));
        button.setBounds (slot.getX(), buttonY, slot.getWidth(), s);
    };
    const auto separator = [&]
    {
        skip (4);
        skip (6);
        separatorPositions.push_back (row.getX());
    };

    place (fileButton);
    separator();
    skip (7);
    place (*layoutButtons[0]);
    skip (4);
    place (*layoutButtons[1]);
    skip (4);
    place (*layoutButtons[2]);
    separator();
    skip (7);
    place (panicButton);
    skip (4);
    place (stopButton);
    separator();
    skip (7);

    const int rowHeight = row.getHeight();
    // Leaves 10 pixels under the knob for its caption: a row of 52 gives a knob of 42. In a row of
    // 30, k stays at 28 but side drops to 20, and the knob is centred in the 28 usable pixels.
    const int k = juce::jlimit (28, 46, rowHeight - 10);
    const auto placeKnob = [&] (juce::Slider& knob, juce::Rectangle<int>& caption)
    {
        const auto chunk = row.removeFromRight (juce::jmin (row.getWidth(), k + 8));
        const int side = juce::jmax (0, juce::jmin (rowHeight - 10, k));
        const int usable = juce::jmax (0, chunk.getWidth() - 8);
        knob.setBounds (chunk.getX() + (usable - side) / 2, row.getY() + (juce::jmax (0, rowHeight - 10) - side) / 2,
                        side, side);
        caption = { chunk.getX(), row.getBottom() - 10, usable, 10 };
    };
    // Cut from the right edge, so the phone knob comes first and ends up outermost, with the
    // master knob to its left.
    placeKnob (phoneKnob, phoneCaptionArea);
    placeKnob (masterKnob, masterCaptionArea);
    row.removeFromRight (juce::jmin (14, row.getWidth()));

    const int meterWidth = juce::roundToInt ((float) getWidth() * 0.15f);
    // Holds back 336 pixels before the meter gets any. After the gaps of 10, 7, 4 and 4 pixels the
    // now playing display keeps at least 311.
    const int wanted = juce::jmin (meterWidth, row.getWidth() - 336);
    // The meter is dropped below a toolbar width of 1180 or when under 80 pixels are left for it.
    // It gets empty bounds and stays formally visible, so a wider window brings it back by layout
    // alone.
    if (getWidth() < 1180 || meterWidth < 0 || wanted < 80)
    {
        meter.setBounds (0, 0, 0, 0);
    }
    else
    {
        const auto chunk = row.removeFromRight (juce::jmin (wanted, row.getWidth()));
        meter.setBounds (chunk.getX(), row.getY() + 6, chunk.getWidth(), juce::jmax (0, rowHeight - 12));
        row.removeFromRight (juce::jmin (10, row.getWidth()));
        separatorPositions.push_back (row.getRight());
        row.removeFromRight (juce::jmin (7, row.getWidth()));
    }

    skip (4);
    row.removeFromRight (juce::jmin (4, row.getWidth()));
    nowPlaying.setBounds (row);
}

void ToolbarComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.barBackground);
    g.setColour (theme.divider);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
    // Leaves 12 pixels above each line and 12 between its end and the divider in the bottom row:
    // at height 64 it covers y 12 to 50.
    for (const int x : separatorPositions)
        g.fillRect (x, 12, 1, getHeight() - 25);

    g.setColour (theme.textMuted);
    g.setFont (uiFontOfHeight (28.0f / 3.0f));
    // The caption area is empty before the first layout and when the row has no usable width left
    // for the knob, and then no text is drawn.
    if (masterCaptionArea.getWidth() > 0 && masterCaptionArea.getHeight() > 0)
        g.drawText ("MASTER", masterCaptionArea, juce::Justification::centred, true);
    if (phoneCaptionArea.getWidth() > 0 && phoneCaptionArea.getHeight() > 0)
        g.drawText ("PHONE", phoneCaptionArea, juce::Justification::centred, true);
}

} // namespace tarvelo
