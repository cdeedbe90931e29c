/*
 * Builds the settings window's tabs from whichever inputs were given, and owns the pages while the
 * tab host handles selection and layout. Selecting a tab also decides whether Restore Defaults is
 * available for it. A restore is remembered in a flag and settled once: with the user's choice
 * when the view closes, or as a revert when it is destroyed first. The closing flag guards that
 * single settlement.
 */
#include "settings/views/SettingsView.h"

#include "settings/views/AppearancePage.h"
#include "settings/views/HotkeyPage.h"
#include "settings/views/ProcessingPresetsView.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{

// The inputs are taken by value so that their pages and callbacks can be moved out into the tabs.
// Tabs appear in the order they are added here.
SettingsView::SettingsView (SettingsViewInputs in) : restoreAccess (std::move (in.restoreAccess))
{
    // Both pointers are needed, since the pages built here take references to what they point at.
    if (in.deviceManager != nullptr && in.busRouting != nullptr)
    {
        auto routing = std::make_unique<OutputRoutingPage> (*in.busRouting, std::move (in.outputChannelCount),
                                                            std::move (in.saveBusRouting), std::move (in.auxDeviceRoutes));
        // The plain pointer is taken before ownership moves into the Audio page; it stays valid as
        // long as that page does.
        routingPage = routing.get();
        addPage ("Audio", std::make_unique<AudioSettingsPage> (
                              std::make_unique<AudioPage> (*in.deviceManager, std::move (in.audioProfile)),
                              std::make_unique<ProcessingPresetsView> (in.processingPreset, std::move (in.applyProcessingPreset)),
                              std::move (routing)));
    }
    else if (in.audioPage != nullptr)
    {
        addPage ("Audio", std::move (in.audioPage));
    }
    addPage ("Instance", std::make_unique<StartupPage> ("Instance", in.allowMultipleInstances,
                                                        std::move (in.setAllowMultipleInstances),
                                                        std::move (in.coordination)));
    if (in.applyTheme)
        addPage ("Appearance", std::make_unique<AppearancePage> (in.currentThemeId, std::move (in.applyTheme)));
    addPage ("Keyboard", std::make_unique<HotkeyPage> (in.hotkeyMode, in.hotkeyPresetId, in.customHotkeyLayout,
                                                       std::move (in.setHotkeyMode), std::move (in.setHotkeyPreset),
                                                       std::move (in.setCustomHotkeyLayout)));
    if (in.midiPage != nullptr)
        addPage ("MIDI", std::move (in.midiPage));
    if (in.libraryPage != nullptr)
        addPage ("Library", std::move (in.libraryPage));
    if (in.backupPage != nullptr)
        addPage ("Backup", std::move (in.backupPage));
    if (in.maintenance.has_value())
        addPage ("Tools", std::make_unique<MaintenancePage> (std::move (*in.maintenance)));
    if (in.about.has_value())
        addPage ("About", std::make_unique<AboutPage> (std::move (*in.about)));

    // Clicks in the tab list go through selectTab, so the restore button and its hint follow the
    // selected tab.
    tabs.showTabList ([this] (int index) { selectTab (index); });

    saveButton.onClick = [this] { finishAndClose (true); };
    closeButton.onClick = [this] { finishAndClose (false); };
    restoreButton.onClick = [this] { restoreDefaults(); };
    hintLabel.setText (restoreHint, juce::dontSendNotification);
    styleSecondaryLabel (hintLabel);
    for (juce::Component* c : { (juce::Component*) &restoreButton, (juce::Component*) &hintLabel,
                                (juce::Component*) &closeButton, (juce::Component*) &saveButton })
        addAndMakeVisible (c);

    // Without an Audio tab indexOf gives -1, which max turns into 0, the Instance tab in that
    // case.
    selectTab (std::max (0, tabs.getNames().indexOf ("Audio")));
    setWantsKeyboardFocus (true);
    // Setting the size triggers resized(), so it comes once the pages and footer are in place.
    setSize (900, 600);
}

SettingsView::~SettingsView()
{
    // Destroyed without Save or Close: a restore still pending is reverted. After finishAndClose
    // the flag is set and this is skipped.
    if (! closing)
    {
        closing = true;
        if (defaultsRestored && restoreAccess.finishRestore)
            restoreAccess.finishRestore (false);
    }
    // The footer and the tab list are members; the pages go before them.
    routingPage = nullptr;
    // The tab host must drop its references before the pages are freed.
    tabs.forgetPages();
    pages.clear();
}

void SettingsView::addPage (const juce::String& name, std::unique_ptr<juce::Component> page)
{
    // Registered before the move, which leaves the unique_ptr empty.
    tabs.addPage (name, *page);
    pages.push_back (std::move (page));
}

void SettingsView::selectTab (int index)
{
    // Nothing is updated when the tab is already selected or the host refuses the index.
    if (index == tabs.getSelectedIndex() || ! tabs.select (index))
        return;

    // Availability is asked by tab name, so a renamed tab must be matched in the restore
    // callbacks. Without a callback the button is disabled.
    const bool canRestore = restoreAccess.canRestore && restoreAccess.canRestore (tabs.getNames()[index]);
    restoreButton.setEnabled (canRestore);
    hintLabel.setAlpha (canRestore ? 1.0f : 0.55f);
}

void SettingsView::restoreDefaults()
{
    const int currentTab = tabs.getSelectedIndex();
    if (currentTab < 0 || ! restoreAccess.restore)
        return;
    const auto result = restoreAccess.restore (tabs.getNames()[currentTab]);
    // The flag is never reset: a later attempt that restores nothing must not cancel an earlier
    // one on another tab.
    if (result.restored)
        defaultsRestored = true;
    hintLabel.setText (result.message.isNotEmpty() ? result.message
                                                   : juce::String ("Defaults restored. Save keeps them, Close reverts."),
                       juce::dontSendNotification);
}

void SettingsView::finishAndClose (bool save)
{
    if (! closing)
    {
        // Set before the callback runs, so a nested close or the destructor cannot settle the
        // restore again.
        closing = true;
        if (defaultsRestored && restoreAccess.finishRestore)
            restoreAccess.finishRestore (save);
    }
    // Called last, so the restore is already settled when the owner reacts. Unlike the settlement,
    // this request is repeated on every call.
    if (onCloseRequested)
        onCloseRequested (save);
}

bool SettingsView::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        finishAndClose (false);
        return true;
    }
    return juce::Component::keyPressed (key);
}

void SettingsView::paint (juce::Graphics& g)
{
    TabbedPageHost::paintFrame (g, *this, footerHeight);
}

void SettingsView::resized()
{
    auto bounds = getLocalBounds();
    const auto footer = bounds.removeFromBottom (std::min (bounds.getHeight(), footerHeight));

    const int usable = getWidth() > 32 ? getWidth() - 32 : 0;
    // At 900 wide, 868 pixels are usable. The left part gets min(434, 420) = 420: 132 for the
    // button, a gap of 12 and 276 for the hint. Save and Close are then cut from the right, with
    // Save outermost.
    juce::Rectangle<int> row (footer.getX() + 16, footer.getY() + 10, usable, std::max (0, footer.getHeight() - 20));
    auto left = row.removeFromLeft (std::min (usable / 2, 420));
    restoreButton.setBounds (left.removeFromLeft (std::min (left.getWidth(), 132)));
    left.removeFromLeft (std::min (left.getWidth(), 12));
    hintLabel.setBounds (left);

    saveButton.setBounds (row.removeFromRight (std::min (row.getWidth(), 96)));
    row.removeFromRight (std::min (row.getWidth(), 8));
    closeButton.setBounds (row.removeFromRight (std::min (row.getWidth(), 96)));

    tabs.layOut (bounds);
}

} // namespace tarvelo
