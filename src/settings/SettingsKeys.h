#pragma once

#include <juce_core/juce_core.h>

// Every key of the application settings file. Keys are case-sensitive; their
// types, defaults and clamps are applied by the readers of
// SettingsCatalogue.h.
namespace tarvelo::settings_key
{

// Instance and coordination
inline constexpr const char* allowMultipleInstances = "allowMultipleInstances";
inline constexpr const char* activeProfileId = "activeProfileId";
inline constexpr const char* coordinationAction = "coordinationAction"; // older files only
inline constexpr const char* coordinationGroup = "coordinationGroup";   // older files only
inline constexpr const char* protectionLevel = "protectionLevel";       // older files only

// Appearance and layout
inline constexpr const char* themeId = "appearance.themeId";
inline constexpr const char* cartWallLayout = "cartwall.layout";
inline constexpr const char* sidebarCollapsed = "sidebar.collapsed";
inline constexpr const char* rightSidebarCollapsed = "sidebar.right.collapsed";
inline constexpr const char* sidebarsSwapped = "sidebar.sidebars.swapped";
inline constexpr const char* sidebarState = "sidebar.state";
inline constexpr const char* deckExclusivityMode = "sidebar.deck.exclusivity.mode";
inline constexpr const char* deckPlaylistFontSizePx = "sidebar.deck.playlist.fontSizePx";
inline constexpr const char* deckStreamEnabled = "sidebar.deck.stream.enabled";

// Audio, output and routing
inline constexpr const char* masterVolume = "app.master_volume";
inline constexpr const char* phoneVolume = "app.phone_volume";
inline constexpr const char* outputChannelMode = "audio.outputChannelMode";
inline constexpr const char* processingPreset = "audio.processingPreset";
inline constexpr const char* audioDeviceState = "audioDeviceState";
inline constexpr const char* audioDeviceProfiles = "audioDeviceProfiles"; // written past the store
inline constexpr const char* headphonesAuxDevice = "headphones.aux.device";
inline constexpr const char* busSchemaVersion = "bus.schema_version";
// "bus." + n + ".start_channel" / ".channel_count" / ".enabled" / ".pair": busRoutingKey().

// Cache, preload and playback policy
inline constexpr const char* cacheBudgetPercent = "performance.cacheBudgetPercent";
inline constexpr const char* cacheBudgetMaxMB = "performance.cacheBudgetMaxMB";
inline constexpr const char* preloadBacklogCap = "preload.backlogCap";
inline constexpr const char* hotstartEnabled = "cuepad.hotstart.enabled";
inline constexpr const char* hotstartThresholdSeconds = "cuepad.hotstart.thresholdSeconds";
inline constexpr const char* hotstartHeadMs = "cuepad.hotstart.headMs";
inline constexpr const char* hotstartCrossfadeMs = "cuepad.hotstart.crossfadeMs";
inline constexpr const char* rightClickStopEnabled = "cue.rightClickStop.enabled";
inline constexpr const char* autoTrimOnImport = "cue.autoTrimOnImport";
inline constexpr const char* streamingImportPipeline = "import.streamingPipeline";
inline constexpr const char* asyncShadowCheck = "setLoad.asyncShadow";
inline constexpr const char* plannerTriggerLatencyProbe = "planner.triggerLatencyProbe";
inline constexpr const char* plannerEditRearmProbe = "planner.editRearmProbe";
inline constexpr const char* plannerStartHeadAudit = "planner.startHeadAudit";
inline constexpr const char* plannerBadgeAuthoritative = "planner.badgeAuthoritative";

// Media library and folders
inline constexpr const char* mediaCachePath = "media.cachePath";
inline constexpr const char* mediaUploadsPath = "mediaUploadsPath";
inline constexpr const char* mediaDeleteOnRemove = "mediaDeleteOnRemove";
inline constexpr const char* defaultSetsFolder = "sets.defaultFolder";
inline constexpr const char* backupFolder = "backup.folder";

// Preview player
inline constexpr const char* previewVolume = "preview.volume.linear";
inline constexpr const char* previewUseAsyncLoad = "preview.useAsyncLoad";
inline constexpr const char* previewSeekThrottled = "preview.seek.throttled";
inline constexpr const char* previewPlaylist = "preview.playlist";
inline constexpr const char* previewSpectrumWindowSeconds = "preview.spectrum.windowSeconds";

// Keys whose value format belongs to their subsystem
inline constexpr const char* hotkeyMode = "hotkey.mode";
inline constexpr const char* hotkeyPresetId = "hotkeys.presetId";
inline constexpr const char* customHotkeyLayout = "hotkeys.customLayout";
inline constexpr const char* midiBindings = "midi.bindings";
inline constexpr const char* disabledMidiInputs = "midi.disabled_inputs";
inline constexpr const char* midiFeedbackChannel = "midi.feedback.channel";
inline constexpr const char* setTriggers = "set.triggers";

} // namespace tarvelo::settings_key

namespace tarvelo
{

// The stored fields of one logical output bus.
enum class BusRoutingField { startChannel, channelCount, enabled, pair };

// "bus." + bus index + ".start_channel", ".channel_count", ".enabled" or
// ".pair" (the older layout's output pair).
juce::String busRoutingKey (int busIndex, BusRoutingField field);

// The key that names the auxiliary output device of a bus: "headphones.aux.device"
// for bus 1, "matrix1.aux.device" to "matrix4.aux.device" for buses 2 to 5;
// empty for the master bus and unknown buses.
juce::String auxDeviceKeyForBus (int busIndex);

// The machine-local settings that travel in a backup's machine-local part:
// 23 fixed keys, in their fixed order...
const juce::StringArray& machineLocalSettingsKeys();
// ...and every bus routing key of the current layout. True for a key equal
// (case-sensitive) to one of the 23, or beginning with "bus." and ending with
// ".start_channel", ".channel_count" or ".enabled" (so neither the older
// ".pair" keys nor "bus.schema_version").
bool isMachineLocalSettingsKey (const juce::String& key);

} // namespace tarvelo
