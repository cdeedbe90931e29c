#pragma once

#include "settings/SettingsRestoreAccess.h"
#include "settings/views/AboutPage.h"
#include "settings/views/MaintenancePage.h"
#include "settings/views/AudioSettingsPage.h"
#include "settings/views/OutputRoutingPage.h"
#include "settings/views/StartupPage.h"
#include "settings/views/TabbedPageHost.h"
#include "ui/keyboard/PadKeyLayout.h"
#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelo
{

// What the application settings window shows on its pages and where each
// edit goes, filled by the main controller each time the window opens (the
// values of that moment; every callback already guarded by it). Pages of
// other subsystems come ready-made, owned here until the view takes them.
struct SettingsViewInputs
{
    // Instance
    bool allowMultipleInstances = false;
    std::function<void (bool)> setAllowMultipleInstances;
    CoordinationAccess coordination;

    // Appearance: the tab exists only with a theme callback.
    std::function<void (const juce::String&)> applyTheme;
    juce::String currentThemeId;

    // Keyboard
    HotkeyMode hotkeyMode = HotkeyMode::Off;
    std::function<void (HotkeyMode)> setHotkeyMode;
    juce::String hotkeyPresetId { "qwerty" };
    std::function<void (const juce::String&)> setHotkeyPreset;
    juce::String customHotkeyLayout;
    std::function<void (const juce::String&)> setCustomHotkeyLayout;

    // Library: the media library's own page; no tab without one.
    std::unique_ptr<juce::Component> libraryPage;

    // Backup: the backup page of the package workflows; no tab without one.
    std::unique_ptr<juce::Component> backupPage;

    // Audio: the device page, the routing page and the processing presets,
    // built here when a device manager and the live bus routing are given;
    // else a ready-made page, when one is given; else no tab.
    juce::AudioDeviceManager* deviceManager = nullptr;
    AudioProfileAccess audioProfile;
    BusRouting* busRouting = nullptr;
    std::function<int()> outputChannelCount;
    std::function<void()> saveBusRouting;
    AuxDeviceRouteAccess auxDeviceRoutes;
    int processingPreset = 1;
    std::function<void (int)> applyProcessingPreset;
    std::unique_ptr<juce::Component> audioPage;

    // MIDI: the MIDI flows' page; no tab without one.
    std::unique_ptr<juce::Component> midiPage;

    SettingsRestoreAccess restoreAccess;

    // Tools and About: no tab without their bundle.
    std::optional<MaintenanceAccess> maintenance;
    std::optional<AboutUpdateAccess> about;
};

// The content of the Application Settings window: the tab list on the left,
// the selected page on the right and a footer with Restore Defaults, its
// hint, Close and Save. Page edits apply at once through the pages' own
// callbacks; only Restore Defaults is staged: Save keeps it, Close, Escape
// or the window's destruction revert it, exactly once. Built by the main
// controller for every opening and owned by the window.
class SettingsView final : public juce::Component
{
public:
    explicit SettingsView (SettingsViewInputs inputs);
    ~SettingsView() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void selectTab (int index);

    // Save (true) or Close / Escape (false): ends a pending restore once,
    // then asks the owner to close.
    void finishAndClose (bool save);

    using TabList = TabbedPageHost::TabList;

    std::function<void (bool)> onCloseRequested;

    // For tests and the window's owner.
    const juce::StringArray& getTabNames() const noexcept { return tabs.getNames(); }
    int getCurrentTabIndex() const noexcept { return tabs.getSelectedIndex(); }
    juce::Component* getPage (int index) const { return tabs.getPage (index); }
    juce::Component* getPage (const juce::String& name) const { return getPage (tabs.getNames().indexOf (name)); }
    TabList& getTabList() noexcept { return tabs.getTabList(); }
    FooterButton& getRestoreButton() noexcept { return restoreButton; }
    FooterButton& getSaveButton() noexcept { return saveButton; }
    FooterButton& getCloseButton() noexcept { return closeButton; }
    const juce::Label& getHintLabel() const noexcept { return hintLabel; }
    bool areDefaultsRestored() const noexcept { return defaultsRestored; }
    // The Audio tab's routing page (null without one), through which the
    // owner refreshes the bus rows' device choices.
    OutputRoutingPage* getOutputRoutingPage() const noexcept { return routingPage; }
    bool isClosing() const noexcept { return closing; }
    // The window's close button: the same as Close.
    void closeFromWindow() { finishAndClose (false); }

    static constexpr int tabColumnWidth = TabbedPageHost::tabColumnWidth;
    static constexpr int footerHeight = 52;
    static inline const juce::String restoreHint = "Reset active tab; Save keeps it, Close reverts.";

private:
    void addPage (const juce::String& name, std::unique_ptr<juce::Component> page);
    void restoreDefaults();

    std::vector<std::unique_ptr<juce::Component>> pages;
    TabbedPageHost tabs { *this, TabbedPageHost::PageBounds::selectedPage };
    FooterButton restoreButton { FooterButton::secondary, "Restore Defaults" };
    juce::Label hintLabel;
    FooterButton saveButton { FooterButton::primary, "Save" };
    FooterButton closeButton { FooterButton::cancel, "Close" };
    SettingsRestoreAccess restoreAccess;
    OutputRoutingPage* routingPage = nullptr;   // inside the Audio tab's page
    bool defaultsRestored = false;
    bool closing = false;
};

} // namespace tarvelo
