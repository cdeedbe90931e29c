#pragma once

#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

// Typed readers of the application settings, one per key, each with the
// key's default and clamps. A missing key (or no settings file) reads as the
// default; a stored text that is no number reads as 0 and is then clamped.
// Readers never write: callers that find a value out of range keep using the
// clamped one.
namespace tarvelo
{

// Decimal values are stored with six digits after the point ("0.500000").
juce::String formatSettingsDecimal (double value);

// Instance and coordination
bool readAllowMultipleInstances (const AppSettingsStore&);               // false
juce::String readActiveProfileId (const AppSettingsStore&);              // "default"
// Older files kept the coordination settings here; read only when the active
// profile has no file. Action: "independent" (the default) 0, "status_only" 1,
// "stop_others" 2, "pause_others" 3, "duck_others" 4; protection: "normal"
// (the default) 0, "protected" 1, "emergency" 2; any other text keeps the
// profile's value.
int readLegacyCoordinationAction (const AppSettingsStore&, int profileAction);
juce::String readLegacyCoordinationGroup (const AppSettingsStore&, const juce::String& profileGroup);
int readLegacyProtectionLevel (const AppSettingsStore&, int profileLevel);

// Appearance and layout
juce::String readThemeId (const AppSettingsStore&, const juce::String& fallback = "tarvelo.theme.dark");
// 1, 2 or 4 bank panels; anything else keeps the current count.
int readCartWallLayout (const AppSettingsStore&, int currentPanelCount);
bool readSidebarCollapsed (const AppSettingsStore&);       // false
bool readRightSidebarCollapsed (const AppSettingsStore&);  // false
juce::String readSidebarState (const AppSettingsStore&);   // "left" ("left", "right", "hidden")
// Default: true exactly when the sidebar state is "right".
bool readSidebarsSwapped (const AppSettingsStore&);
// One deck plays at a time when the text is "O" or "OneAtATime", ignoring case.
bool readDeckExclusivityOneAtATime (const AppSettingsStore&);
juce::String deckExclusivityModeText (bool oneAtATime);    // "O" or "M"
// Above 0: clamped to 8..16; 0, negative or no number: 10.
int clampPlaylistFontSizePx (int storedPx);
int readDeckPlaylistFontSizePx (const AppSettingsStore&);
bool readDeckStreamEnabled (const AppSettingsStore&);      // true

// Audio, output and routing
double readMasterVolume (const AppSettingsStore&);          // 1.0, clamped 0..1
double readPhoneVolume (const AppSettingsStore&);           // 1.0, clamped 0..1
int readOutputChannelMode (const AppSettingsStore&);        // 0; below 0 is 0, 2 and above is 1
int readProcessingPreset (const AppSettingsStore&);         // 1; outside 0..5 is 1
juce::String readAudioDeviceState (const AppSettingsStore&); // "" (the device's own default)
juce::String readAudioDeviceProfiles (const AppSettingsStore&); // ""
juce::String readAuxDeviceName (const AppSettingsStore&, int busIndex); // ""
int readBusSchemaVersion (const AppSettingsStore&);         // 1 (2 is the current layout)

// Cache, preload and playback policy
// 0 or less: 0 (automatic); 1..9: 10; above 95: 95.
int clampCacheBudgetPercent (int percent);
int readCacheBudgetPercent (const AppSettingsStore&);       // 0
int readCacheBudgetMaxMB (const AppSettingsStore&);         // 512; below 1 is 0
int readPreloadBacklogCap (const AppSettingsStore&);        // 128
bool readHotstartEnabled (const AppSettingsStore&);         // true
int readHotstartThresholdSeconds (const AppSettingsStore&); // 30, clamped 1..86400
int readHotstartHeadMs (const AppSettingsStore&);           // 2000, clamped 200..30000
int readHotstartCrossfadeMs (const AppSettingsStore&);      // 15, clamped 1..200
bool readRightClickStopEnabled (const AppSettingsStore&);   // true
bool readAutoTrimOnImport (const AppSettingsStore&);        // true
bool readStreamingImportPipeline (const AppSettingsStore&); // true
bool readAsyncShadowCheck (const AppSettingsStore&);        // false
bool readPlannerTriggerLatencyProbe (const AppSettingsStore&); // false
bool readPlannerEditRearmProbe (const AppSettingsStore&);      // false
bool readPlannerStartHeadAudit (const AppSettingsStore&);      // false
bool readPlannerBadgeAuthoritative (const AppSettingsStore&);  // true

// Media library and folders. An empty (or relative) path text means the
// folder's default under the application-data root.
juce::File readMediaCacheFolder (const AppSettingsStore&, const juce::File& appDataRoot);   // "cache"
// appDataRoot + "cache": the sample cache root while "media.cachePath" is empty.
juce::File defaultMediaCacheFolder (const juce::File& appDataRoot);
juce::File readMediaUploadsFolder (const AppSettingsStore&, const juce::File& appDataRoot); // "uploads/media"
bool readMediaDeleteOnRemove (const AppSettingsStore&);                                      // false
juce::File readDefaultSetsFolder (const AppSettingsStore&, const juce::File& appDataRoot);  // "sets"
juce::File readBackupFolder (const AppSettingsStore&, const juce::File& appDataRoot);       // "backups"

// Preview player
double readPreviewVolume (const AppSettingsStore&);         // 1.0, clamped 0..2
bool readPreviewUseAsyncLoad (const AppSettingsStore&);     // true
bool readPreviewSeekThrottled (const AppSettingsStore&);    // true

// Keys whose value format belongs to their subsystem
juce::String readHotkeyModeText (const AppSettingsStore&);  // "off"
// Positional hotkeys are on when the mode text is "positional" (or the older "qwerty").
bool readHotkeysEnabled (const AppSettingsStore&);
juce::String readHotkeyPresetId (const AppSettingsStore&);  // "qwerty"
juce::String readCustomHotkeyLayout (const AppSettingsStore&); // ""
juce::String readMidiBindingsText (const AppSettingsStore&);   // ""
juce::String readDisabledMidiInputsText (const AppSettingsStore&); // "" (names joined by newlines)
int readMidiFeedbackChannel (const AppSettingsStore&);      // 1; below 1 is 0 (feedback off)
juce::String readSetTriggersText (const AppSettingsStore&); // ""

} // namespace tarvelo
