/*
 * Turns the stored settings into typed values, giving each key its default and its rule for bad
 * data in one place. The readers share no state and write nothing: each takes the store, and some
 * also a fallback or a root folder. Numbers are either clamped to a range or replaced by a
 * default, texts are matched against fixed names, and folders fall back to a place under the root.
 */
#include "settings/SettingsCatalogue.h"

namespace tarvelo
{
namespace k = settings_key;

namespace
{
// The number is stored as text. A missing key reads as 1.0, but text that is not a number parses
// as 0 and is then clamped, so it gives 0 for the volumes read here. Stored "2.5" with a range of
// 0 to 1 gives 1.
double readDecimal (const AppSettingsStore& store, const char* key, double lowest, double highest)
{
    return juce::jlimit (lowest, highest, store.getString (key, "1.0").getDoubleValue());
}

// The index of `text` in `names`, else `fallback`.
int indexOrKeep (const juce::String& text, std::initializer_list<const char*> names, int fallback)
{
    // The position in the list is the returned value, so reordering or inserting names changes
    // what stored settings mean. The comparison is case-sensitive.
    int index = 0;
    for (auto* name : names)
    {
        if (text == name)
            return index;
        ++index;
    }
    return fallback;
}

// Blank and relative paths fall back, since juce::File expects an absolute path. The folder is
// neither created nor checked for existence.
juce::File folderOrDefault (const AppSettingsStore& store, const char* key, const juce::File& defaultFolder)
{
    const auto text = store.getString (key, {}).trim();
    return text.isNotEmpty() && juce::File::isAbsolutePath (text) ? juce::File (text) : defaultFolder;
}
} // namespace

juce::String formatSettingsDecimal (double value)
{
    // Writes six decimals, so 0.5 becomes "0.500000", a form readDecimal can parse back.
    return juce::String (value, 6);
}

bool readAllowMultipleInstances (const AppSettingsStore& s) { return s.getBool (k::allowMultipleInstances, false); }
juce::String readActiveProfileId (const AppSettingsStore& s) { return s.getString (k::activeProfileId, "default"); }

// The profile's action applies only when the stored text is unknown. A missing key reads as
// "independent" and gives 0, while "duck_others" gives 4.
int readLegacyCoordinationAction (const AppSettingsStore& s, int profileAction)
{
    return indexOrKeep (s.getString (k::coordinationAction, "independent"),
                        { "independent", "status_only", "stop_others", "pause_others", "duck_others" }, profileAction);
}

// Here a missing key does yield the profile's value, unlike the action and the level; a stored
// empty group is returned as it is.
juce::String readLegacyCoordinationGroup (const AppSettingsStore& s, const juce::String& profileGroup)
{
    return s.getString (k::coordinationGroup, profileGroup);
}

// Follows the rule of the coordination action: a missing key gives 0 for "normal", and only
// unknown text keeps the profile's level.
int readLegacyProtectionLevel (const AppSettingsStore& s, int profileLevel)
{
    return indexOrKeep (s.getString (k::protectionLevel, "normal"), { "normal", "protected", "emergency" }, profileLevel);
}

juce::String readThemeId (const AppSettingsStore& s, const juce::String& fallback) { return s.getString (k::themeId, fallback); }

int readCartWallLayout (const AppSettingsStore& s, int currentPanelCount)
{
    const auto stored = s.getInt (k::cartWallLayout, currentPanelCount);
    // Only 1, 2 and 4 are accepted from the store. A stored 3 gives the current panel count, which
    // is passed through untested.
    return stored == 1 || stored == 2 || stored == 4 ? stored : currentPanelCount;
}

bool readSidebarCollapsed (const AppSettingsStore& s) { return s.getBool (k::sidebarCollapsed, false); }
bool readRightSidebarCollapsed (const AppSettingsStore& s) { return s.getBool (k::rightSidebarCollapsed, false); }
juce::String readSidebarState (const AppSettingsStore& s) { return s.getString (k::sidebarState, "left"); }
// When the key is absent, the answer is derived from the sidebar state, where "right" means
// swapped. A stored value takes precedence over it.
bool readSidebarsSwapped (const AppSettingsStore& s) { return s.getBool (k::sidebarsSwapped, readSidebarState (s) == "right"); }

// Accepts the short and the long spelling in any case; a missing key or any other text means
// false.
bool readDeckExclusivityOneAtATime (const AppSettingsStore& s)
{
    const auto text = s.getString (k::deckExclusivityMode, {});
    return text.equalsIgnoreCase ("O") || text.equalsIgnoreCase ("OneAtATime");
}

// Writes only the short forms. "O" reads back as true and "M" as false through
// readDeckExclusivityOneAtATime.
juce::String deckExclusivityModeText (bool oneAtATime) { return oneAtATime ? "O" : "M"; }

// Zero and negative sizes mean no usable value and give 10, not the lower limit. Positive sizes
// are clamped: 4 becomes 8 and 20 becomes 16.
int clampPlaylistFontSizePx (int storedPx) { return storedPx > 0 ? juce::jlimit (8, 16, storedPx) : 10; }

int readDeckPlaylistFontSizePx (const AppSettingsStore& s)
{
    // Text without a leading number parses as 0 and so ends as 10.
    return clampPlaylistFontSizePx (s.getString (k::deckPlaylistFontSizePx, "10").getIntValue());
}

bool readDeckStreamEnabled (const AppSettingsStore& s) { return s.getBool (k::deckStreamEnabled, true); }

double readMasterVolume (const AppSettingsStore& s) { return readDecimal (s, k::masterVolume, 0.0, 1.0); }
double readPhoneVolume (const AppSettingsStore& s) { return readDecimal (s, k::phoneVolume, 0.0, 1.0); }
// Clamped rather than reset, so a stored 7 gives 1 and a negative value gives 0.
int readOutputChannelMode (const AppSettingsStore& s) { return juce::jlimit (0, 1, s.getInt (k::outputChannelMode, 0)); }

int readProcessingPreset (const AppSettingsStore& s)
{
    const auto preset = s.getInt (k::processingPreset, 1);
    // An unknown preset returns to 1 instead of the nearest limit: a stored 9 gives 1, not 5.
    return preset >= 0 && preset <= 5 ? preset : 1;
}

juce::String readAudioDeviceState (const AppSettingsStore& s) { return s.getString (k::audioDeviceState, {}); }
juce::String readAudioDeviceProfiles (const AppSettingsStore& s) { return s.getString (k::audioDeviceProfiles, {}); }

// A bus for which auxDeviceKeyForBus gives no key reads as an empty name, without asking the
// store.
juce::String readAuxDeviceName (const AppSettingsStore& s, int busIndex)
{
    const auto key = auxDeviceKeyForBus (busIndex);
    return key.isEmpty() ? juce::String() : s.getString (key, {});
}

// A store without this key counts as schema version 1.
int readBusSchemaVersion (const AppSettingsStore& s) { return s.getInt (k::busSchemaVersion, 1); }

// Zero is kept as a value of its own, outside the 10 to 95 range, and negatives join it. From 1 up
// the range applies: 5 becomes 10 and 100 becomes 95.
int clampCacheBudgetPercent (int percent)
{
    if (percent <= 0)
        return 0;
    return juce::jlimit (10, 95, percent);
}

int readCacheBudgetPercent (const AppSettingsStore& s) { return clampCacheBudgetPercent (s.getInt (k::cacheBudgetPercent, 0)); }
// A missing key gives 512 and a negative value becomes 0; there is no upper limit.
int readCacheBudgetMaxMB (const AppSettingsStore& s) { return juce::jmax (0, s.getInt (k::cacheBudgetMaxMB, 512)); }
int readPreloadBacklogCap (const AppSettingsStore& s) { return s.getInt (k::preloadBacklogCap, 128); }
bool readHotstartEnabled (const AppSettingsStore& s) { return s.getBool (k::hotstartEnabled, true); }
// The upper limit of 86400 seconds is one day.
int readHotstartThresholdSeconds (const AppSettingsStore& s) { return juce::jlimit (1, 86400, s.getInt (k::hotstartThresholdSeconds, 30)); }
int readHotstartHeadMs (const AppSettingsStore& s) { return juce::jlimit (200, 30000, s.getInt (k::hotstartHeadMs, 2000)); }
int readHotstartCrossfadeMs (const AppSettingsStore& s) { return juce::jlimit (1, 200, s.getInt (k::hotstartCrossfadeMs, 15)); }
bool readRightClickStopEnabled (const AppSettingsStore& s) { return s.getBool (k::rightClickStopEnabled, true); }
bool readAutoTrimOnImport (const AppSettingsStore& s) { return s.getBool (k::autoTrimOnImport, true); }
bool readStreamingImportPipeline (const AppSettingsStore& s) { return s.getBool (k::streamingImportPipeline, true); }
bool readAsyncShadowCheck (const AppSettingsStore& s) { return s.getBool (k::asyncShadowCheck, false); }
bool readPlannerTriggerLatencyProbe (const AppSettingsStore& s) { return s.getBool (k::plannerTriggerLatencyProbe, false); }
bool readPlannerEditRearmProbe (const AppSettingsStore& s) { return s.getBool (k::plannerEditRearmProbe, false); }
bool readPlannerStartHeadAudit (const AppSettingsStore& s) { return s.getBool (k::plannerStartHeadAudit, false); }
bool readPlannerBadgeAuthoritative (const AppSettingsStore& s) { return s.getBool (k::plannerBadgeAuthoritative, true); }

// Kept apart from the reader so that the default folder can be had without a store.
juce::File defaultMediaCacheFolder (const juce::File& root)
{
    return root.getChildFile ("cache");
}

juce::File readMediaCacheFolder (const AppSettingsStore& s, const juce::File& root)
{
    return folderOrDefault (s, k::mediaCachePath, defaultMediaCacheFolder (root));
}

juce::File readMediaUploadsFolder (const AppSettingsStore& s, const juce::File& root)
{
    // The default lies two levels below the root, in uploads/media.
    return folderOrDefault (s, k::mediaUploadsPath, root.getChildFile ("uploads").getChildFile ("media"));
}

bool readMediaDeleteOnRemove (const AppSettingsStore& s) { return s.getBool (k::mediaDeleteOnRemove, false); }

juce::File readDefaultSetsFolder (const AppSettingsStore& s, const juce::File& root)
{
    return folderOrDefault (s, k::defaultSetsFolder, root.getChildFile ("sets"));
}

juce::File readBackupFolder (const AppSettingsStore& s, const juce::File& root)
{
    return folderOrDefault (s, k::backupFolder, root.getChildFile ("backups"));
}

// Unlike the master and phone volumes this one may reach 2.0, though a missing key still gives
// 1.0.
double readPreviewVolume (const AppSettingsStore& s) { return readDecimal (s, k::previewVolume, 0.0, 2.0); }
bool readPreviewUseAsyncLoad (const AppSettingsStore& s) { return s.getBool (k::previewUseAsyncLoad, true); }
bool readPreviewSeekThrottled (const AppSettingsStore& s) { return s.getBool (k::previewSeekThrottled, true); }

juce::String readHotkeyModeText (const AppSettingsStore& s) { return s.getString (k::hotkeyMode, "off"); }

// Only these two exact spellings turn hotkeys on. A missing key reads as "off", and so does any
// unknown mode.
bool readHotkeysEnabled (const AppSettingsStore& s)
{
    const auto mode = readHotkeyModeText (s);
    return mode == "positional" || mode == "qwerty";
}

// The default preset does not enable anything by itself; readHotkeysEnabled looks only at the
// mode.
juce::String readHotkeyPresetId (const AppSettingsStore& s) { return s.getString (k::hotkeyPresetId, "qwerty"); }
juce::String readCustomHotkeyLayout (const AppSettingsStore& s) { return s.getString (k::customHotkeyLayout, {}); }
// Returned as stored, with no check of the content; a missing key gives empty text, so callers
// must accept that.
juce::String readMidiBindingsText (const AppSettingsStore& s) { return s.getString (k::midiBindings, {}); }
juce::String readDisabledMidiInputsText (const AppSettingsStore& s) { return s.getString (k::disabledMidiInputs, {}); }
// A missing key gives 1, while a negative value becomes 0, not the default.
int readMidiFeedbackChannel (const AppSettingsStore& s) { return juce::jmax (0, s.getInt (k::midiFeedbackChannel, 1)); }
juce::String readSetTriggersText (const AppSettingsStore& s) { return s.getString (k::setTriggers, {}); }

} // namespace tarvelo
