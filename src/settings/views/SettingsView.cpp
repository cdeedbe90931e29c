#include "settings/views/SettingsView.h"

#include "settings/views/AppearancePage.h"
#include "settings/views/HotkeyPage.h"
#include "settings/views/ProcessingPresetsView.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{

SettingsView::SettingsView (SettingsViewInputs in) : restoreAccess (std::move (in.restoreAccess))
{
    if (in.deviceManager != nullptr && in.busRouting != nullptr)
    {
        auto routing = std::make_unique<OutputRoutingPage> (*in.busRouting, std::move (in.outputChannelCount),
                                                            std::move (in.saveBusRouting), std::move (in.auxDeviceRoutes));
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
    if (in.maintenance.has_value())
        addPage ("Tools", std::make_unique<MaintenancePage> (std::move (*in.maintenance)));
    if (in.about.has_value())
        addPage ("About", std::make_unique<AboutPage> (std::move (*in.about)));

    tabList.names = tabNames;
    tabList.onSelect = [this] (int index) { selectTab (index); };
    addAndMakeVisible (tabList);

    saveButton.onClick = [this] { finishAndClose (true); };
    closeButton.onClick = [this] { finishAndClose (false); };
    restoreButton.onClick = [this] { restoreDefaults(); };
    hintLabel.setText (restoreHint, juce::dontSendNotification);
    styleSecondaryLabel (hintLabel);
    for (juce::Component* c : { (juce::Component*) &restoreButton, (juce::Component*) &hintLabel,
                                (juce::Component*) &closeButton, (juce::Component*) &saveButton })
        addAndMakeVisible (c);

    selectTab (std::max (0, tabNames.indexOf ("Audio")));
    setWantsKeyboardFocus (true);
    setSize (900, 600);
}

SettingsView::~SettingsView()
{
    if (! closing)
    {
        closing = true;
        if (defaultsRestored && restoreAccess.finishRestore)
            restoreAccess.finishRestore (false);
    }
    // The footer and the tab list are members; the pages go before them.
    routingPage = nullptr;
    pages.clear();
}

void SettingsView::addPage (const juce::String& name, std::unique_ptr<juce::Component> page)
{
    addChildComponent (*page);
    tabNames.add (name);
    pages.push_back (std::move (page));
}

void SettingsView::selectTab (int index)
{
    if (index < 0 || index >= (int) pages.size() || index == currentTab)
        return;
    if (! pageArea.isEmpty())
        pages[(size_t) index]->setBounds (pageArea);
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i]->setVisible ((int) i == index);
    currentTab = index;
    tabList.selectedIndex = index;
    tabList.repaint();

    const bool canRestore = restoreAccess.canRestore && restoreAccess.canRestore (tabNames[index]);
    restoreButton.setEnabled (canRestore);
    hintLabel.setAlpha (canRestore ? 1.0f : 0.55f);
}

void SettingsView::restoreDefaults()
{
    if (currentTab < 0 || ! restoreAccess.restore)
        return;
    const auto result = restoreAccess.restore (tabNames[currentTab]);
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
        closing = true;
        if (defaultsRestored && restoreAccess.finishRestore)
            restoreAccess.finishRestore (save);
    }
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
    const auto& theme = currentTheme();
    g.fillAll (theme.panelBackground);
    const int footer = std::min (getHeight(), footerHeight);
    g.setColour (theme.barBackground);
    g.fillRect (0, 0, std::min (getWidth(), tabColumnWidth), getHeight() - footer);
    g.setColour (theme.divider);
    g.fillRect (tabColumnWidth, 0, 1, getHeight() - footer);
    g.fillRect (0, getHeight() - footer, getWidth(), 1);
}

void SettingsView::resized()
{
    auto bounds = getLocalBounds();
    const auto footer = bounds.removeFromBottom (std::min (bounds.getHeight(), footerHeight));

    const int usable = getWidth() > 32 ? getWidth() - 32 : 0;
    juce::Rectangle<int> row (footer.getX() + 16, footer.getY() + 10, usable, std::max (0, footer.getHeight() - 20));
    auto left = row.removeFromLeft (std::min (usable / 2, 420));
    restoreButton.setBounds (left.removeFromLeft (std::min (left.getWidth(), 132)));
    left.removeFromLeft (std::min (left.getWidth(), 12));
    hintLabel.setBounds (left);

    saveButton.setBounds (row.removeFromRight (std::min (row.getWidth(), 96)));
    row.removeFromRight (std::min (row.getWidth(), 8));
    closeButton.setBounds (row.removeFromRight (std::min (row.getWidth(), 96)));

    tabList.setBounds (bounds.removeFromLeft (std::min (bounds.getWidth(), tabColumnWidth)));
    pageArea = bounds;
    if (currentTab >= 0)
        pages[(size_t) currentTab]->setBounds (pageArea);
}

//==============================================================================
SettingsView::TabList::~TabList() = default;

void SettingsView::TabList::mouseMove (const juce::MouseEvent& e)
{
    const int row = e.y / rowHeight;
    const int hover = e.y >= 0 && row < names.size() ? row : -1;
    if (hover != hoverIndex)
    {
        hoverIndex = hover;
        repaint();
    }
}

void SettingsView::TabList::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void SettingsView::TabList::mouseDown (const juce::MouseEvent& e)
{
    const int row = e.y / rowHeight;
    if (e.y >= 0 && row < names.size() && onSelect)
        onSelect (row);
}

void SettingsView::TabList::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.setFont (uiFontOfHeight (16.0f, true));
    for (int i = 0; i < names.size(); ++i)
    {
        const juce::Rectangle<int> r (0, i * rowHeight, getWidth(), rowHeight);
        auto text = theme.textSecondary;
        if (i == selectedIndex)
        {
            g.setColour (theme.panelBackground);
            g.fillRect (r);
            g.setColour (theme.accent);
            g.fillRect (r.withWidth (3));
            text = theme.textPrimary;
        }
        else if (i == hoverIndex)
        {
            g.setColour (theme.controlBackground);
            g.fillRect (r);
            text = theme.textPrimary;
        }
        g.setColour (text);
        g.drawText (names[i], r.withTrimmedLeft (18), juce::Justification::centredLeft, true);
    }
}

} // namespace tarvelo
