#pragma once

#include "runtime/RuntimeFiles.h"
#include "ui/keyboard/PadKeyLayout.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

class AppSettingsStore;
class InstanceStatusModel;
class RuntimeServices;

// What the application settings flows work on, lent by the main component,
// which owns them all and outlives the flows.
struct AppSettingsServices
{
    AppSettingsStore& settings;
    RuntimeServices& runtime;
    InstanceStatusModel& instanceStatus;
    // The instance profiles, one file each; the active one holds this
    // session's coordination.
    juce::File profilesFolder;
};

// The main component's views and services the start-up loader applies the
// stored layout and output settings to.
struct AppSettingsCallbacks
{
    std::function<int()> cartwallPanelCount;
    std::function<void (int)> applyCartwallLayout;        // 1, 2 or 4 panels
    std::function<void (bool)> applyRightSidebarCollapsed;
    std::function<void (int, int)> applyOutputSettings;   // channel mode, processing preset
    std::function<void (bool)> applyDeckStreaming;        // both deck players may stream
    // Every cue pad of the cart wall refreshed from the model (after a
    // change of the positional keys).
    std::function<void()> refreshPadsFromModel;
};

// The application settings on the main controller: the mirrors of the
// settings read at start-up (media uploads folder, delete-on-remove, the
// default Sets folder, multiple instances, the coordination of the active
// instance profile, the hotkeys), the setters that keep the settings file
// and the mirrors in step, and the default Sets folder. The main component
// owns one and forwards only what many callers ask of it. Message thread
// only.
class AppSettingsFlows final
{
public:
    AppSettingsFlows (AppSettingsServices services, AppSettingsCallbacks callbacks);

    // Start-up loaders.
    void loadApplicationSettings();
    void loadHotkeyMode();
    void loadHotkeyPreset();
    void loadCustomHotkeyLayout();

    void setMediaDeleteOnRemove (bool shouldDelete);
    // The uploads folder ("mediaUploadsPath", used from the next start) and
    // the default Sets folder ("sets.defaultFolder"): mirror and setting.
    void setMediaUploadsPathText (const juce::String& text);
    void setDefaultSetsFolderText (const juce::String& text);
    void setAllowMultipleInstances (bool allow);
    // A change of the coordination is written into the active instance
    // profile and published to the other instances and the instance status.
    void setCoordinationAction (CoordinationAction action);
    void setCoordinationGroup (const juce::String& group);
    void setProtectionLevel (InstanceProtectionLevel level);
    void setHotkeyMode (HotkeyMode mode);
    void setHotkeyPreset (const juce::String& presetId);
    void setCustomHotkeyLayout (const juce::String& layoutText);

    void saveActiveProfileSettings();
    void publishCoordination();
    // Another active profile and the coordination it brings, into the
    // mirrors only (the instance flows store, publish and save them).
    void adoptActiveProfile (const juce::String& profileId, CoordinationAction action, const juce::String& group,
                             InstanceProtectionLevel level);

    juce::File getDefaultSetsFolder() const;
    juce::File getBuiltInSetsFolder() const;
    // getDefaultSetsFolder(), created with its parents when missing.
    juce::File ensureDefaultSetsFolder() const;

    const juce::String& getMediaUploadsPathText() const noexcept { return mediaUploadsPathText; }
    bool getMediaDeleteOnRemove() const noexcept { return mediaDeleteOnRemove; }
    bool getAllowMultipleInstances() const noexcept { return allowMultipleInstances; }
    CoordinationAction getCoordinationAction() const noexcept { return coordinationAction; }
    const juce::String& getCoordinationGroup() const noexcept { return coordinationGroup; }
    InstanceProtectionLevel getProtectionLevel() const noexcept { return protectionLevel; }
    const juce::String& getActiveProfileId() const noexcept { return activeProfileId; }
    const juce::File& getProfilesFolder() const noexcept { return services.profilesFolder; }
    bool areHotkeysEnabled() const noexcept { return hotkeysEnabled; }
    HotkeyMode getHotkeyMode() const noexcept { return hotkeysEnabled ? HotkeyMode::Positional : HotkeyMode::Off; }
    const juce::String& getHotkeyPresetId() const noexcept { return hotkeyPresetId; }
    const juce::String& getCustomHotkeyLayoutText() const noexcept { return customHotkeyLayoutText; }

private:
    void refreshPads();

    AppSettingsServices services;
    AppSettingsCallbacks callbacks;

    // The mirrors, read at start-up and kept in step by the setters.
    juce::String mediaUploadsPathText;
    bool mediaDeleteOnRemove = false;
    juce::String defaultSetsFolderText;
    bool allowMultipleInstances = false;
    // [the output channel mode and the processing preset: in the audio settings flows]
    juce::String activeProfileId { "default" };
    CoordinationAction coordinationAction = CoordinationAction::independent;
    juce::String coordinationGroup;
    InstanceProtectionLevel protectionLevel = InstanceProtectionLevel::normal;
    // The hotkeys; the main component builds its layouts from these texts.
    bool hotkeysEnabled = false;
    juce::String hotkeyPresetId { "qwerty" };
    juce::String customHotkeyLayoutText;
};

} // namespace tarvelo
