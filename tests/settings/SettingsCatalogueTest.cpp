/*
 * Pins how stored settings text turns into typed values, what absent keys give, and which keys
 * count as machine-local. The first test writes a settings file for each row, opens a store on
 * that folder and reads one value through a reader function. The second opens a store on a folder
 * it wrote nothing to. Both compare values as text, so that bools, numbers and paths fit in one
 * table. The third needs no store and calls the key functions directly. A failing row is reported
 * and the remaining rows still run.
 */
#include "SettingsTestSupport.h"

#include "settings/SettingsCatalogue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
using Reader = std::function<juce::String (const AppSettingsStore&)>;

// A reader that returned a plain char pointer would land in this overload, because pointer to bool
// is a built-in conversion and beats the conversion to juce::String. Readers passed through text
// must therefore return juce::String for texts.
juce::String text (bool b) { return b ? "true" : "false"; }
juce::String text (int i) { return juce::String (i); }
// Three fixed decimals keep the expected texts exact: a stored "0.250000" comes back as "0.250". A
// float argument also ends up here, by promotion to double.
juce::String text (double d) { return juce::String (d, 3); }
juce::String text (const juce::String& s) { return s; }
juce::String text (const juce::File& f) { return f.getFullPathName(); }

// Adapts a function that takes just the store to the Reader signature; its return type picks the
// text overload at compile time. Functions that need a second argument, such as a fallback, can't
// go through here and have their own lambda in the table.
template <typename Fn>
Reader reader (Fn fn)
{
    // Captures by copy, so the returned Reader stays valid after the parameter is gone.
    return [fn] (const AppSettingsStore& s) { return text (fn (s)); };
}

// Used purely as a path to build expected folders from; the tests neither create nor read this
// folder.
const juce::File root ("/home/op/.config/Tarvelo");
} // namespace

// Unusable text doesn't lead to clamping for every key. A font size of "0" or "big" gives the
// default 10, though "3" is raised to 8; a relative cache path gives the cache folder under the
// root; and an unknown coordination action gives the fallback the caller passed, here 1.
TEST (SettingsCatalogueTest, StoredTextsReadWithTheCataloguesRulesAndClamps)
{
    // The numbers show the order of the rules: "abc" as a head length first parses to 0 and is
    // then raised to 200, while 45000 comes down to 30000. The cache percentage has a gap in its
    // range: "-3" gives 0, "5" is raised to 10 and "120" is lowered to 95. Processing preset "-1"
    // gives 1 and not the nearest accepted value, 0, so that key falls back to its default instead
    // of clamping.
    const struct Row
    {
        // A list and not a single pair, because one key can override another: sidebar.state
        // "right" alone reads as swapped, but an explicit swapped "0" beside it wins. Each row
        // needs at least one pair, since the failure message reads the first.
        SettingsPairs stored;
        // Type-erased, so that readers with different return types, and lambdas that pass a
        // fallback or root folder, share one array.
        Reader read;
        juce::String expected;
    } rows[] = {
        // Bools are the text's integer value: "true" is not a number.
        { { { "cue.rightClickStop.enabled", "true" } }, reader (readRightClickStopEnabled), "false" },
        { { { "cue.rightClickStop.enabled", "2" } }, reader (readRightClickStopEnabled), "true" },
        { { { "allowMultipleInstances", "1" } }, reader (readAllowMultipleInstances), "true" },
        // Unparsable numbers read as 0, then clamp.
        { { { "cuepad.hotstart.headMs", "abc" } }, reader (readHotstartHeadMs), "200" },
        { { { "cuepad.hotstart.headMs", "50" } }, reader (readHotstartHeadMs), "200" },
        { { { "cuepad.hotstart.headMs", "45000" } }, reader (readHotstartHeadMs), "30000" },
        { { { "cuepad.hotstart.crossfadeMs", "0" } }, reader (readHotstartCrossfadeMs), "1" },
        { { { "cuepad.hotstart.crossfadeMs", "500" } }, reader (readHotstartCrossfadeMs), "200" },
        { { { "cuepad.hotstart.thresholdSeconds", "-5" } }, reader (readHotstartThresholdSeconds), "1" },
        { { { "cuepad.hotstart.thresholdSeconds", "90000" } }, reader (readHotstartThresholdSeconds), "86400" },
        { { { "performance.cacheBudgetPercent", "5" } }, reader (readCacheBudgetPercent), "10" },
        { { { "performance.cacheBudgetPercent", "120" } }, reader (readCacheBudgetPercent), "95" },
        { { { "performance.cacheBudgetPercent", "-3" } }, reader (readCacheBudgetPercent), "0" },
        { { { "performance.cacheBudgetPercent", "abc" } }, reader (readCacheBudgetPercent), "0" },
        { { { "performance.cacheBudgetPercent", "40" } }, reader (readCacheBudgetPercent), "40" },
        { { { "performance.cacheBudgetMaxMB", "-4" } }, reader (readCacheBudgetMaxMB), "0" },
        { { { "audio.processingPreset", "9" } }, reader (readProcessingPreset), "1" },
        { { { "audio.processingPreset", "-1" } }, reader (readProcessingPreset), "1" },
        { { { "audio.processingPreset", "0" } }, reader (readProcessingPreset), "0" },
        { { { "audio.outputChannelMode", "-2" } }, reader (readOutputChannelMode), "0" },
        { { { "audio.outputChannelMode", "7" } }, reader (readOutputChannelMode), "1" },
        { { { "cartwall.layout", "3" } }, [] (auto& s) { return text (readCartWallLayout (s, 2)); }, "2" },
        { { { "cartwall.layout", "0" } }, [] (auto& s) { return text (readCartWallLayout (s, 2)); }, "2" },
        { { { "cartwall.layout", "4" } }, [] (auto& s) { return text (readCartWallLayout (s, 2)); }, "4" },
        { { { "sidebar.deck.playlist.fontSizePx", "20" } }, reader (readDeckPlaylistFontSizePx), "16" },
        { { { "sidebar.deck.playlist.fontSizePx", "3" } }, reader (readDeckPlaylistFontSizePx), "8" },
        { { { "sidebar.deck.playlist.fontSizePx", "0" } }, reader (readDeckPlaylistFontSizePx), "10" },
        { { { "sidebar.deck.playlist.fontSizePx", "big" } }, reader (readDeckPlaylistFontSizePx), "10" },
        { { { "app.master_volume", "1.5" } }, reader (readMasterVolume), "1.000" },
        { { { "app.phone_volume", "0.250000" } }, reader (readPhoneVolume), "0.250" },
        { { { "app.master_volume", "loud" } }, reader (readMasterVolume), "0.000" },
        { { { "preview.volume.linear", "3" } }, reader (readPreviewVolume), "2.000" },
        { { { "midi.feedback.channel", "-5" } }, reader (readMidiFeedbackChannel), "0" },
        { { { "midi.feedback.channel", "17" } }, reader (readMidiFeedbackChannel), "17" },
        { { { "hotkey.mode", "qwerty" } }, reader (readHotkeysEnabled), "true" },
        { { { "hotkey.mode", "positional" } }, reader (readHotkeysEnabled), "true" },
        { { { "hotkey.mode", "off" } }, reader (readHotkeysEnabled), "false" },
        { { { "sidebar.deck.exclusivity.mode", "oneatatime" } }, reader (readDeckExclusivityOneAtATime), "true" },
        { { { "sidebar.deck.exclusivity.mode", "o" } }, reader (readDeckExclusivityOneAtATime), "true" },
        { { { "sidebar.deck.exclusivity.mode", "M" } }, reader (readDeckExclusivityOneAtATime), "false" },
        { { { "sidebar.state", "right" } }, reader (readSidebarsSwapped), "true" },
        { { { "sidebar.state", "right" }, { "sidebar.sidebars.swapped", "0" } }, reader (readSidebarsSwapped), "false" },
        { { { "coordinationAction", "pause_others" } }, [] (auto& s) { return text (readLegacyCoordinationAction (s, 1)); }, "3" },
        { { { "coordinationAction", "shout" } }, [] (auto& s) { return text (readLegacyCoordinationAction (s, 1)); }, "1" },
        { { { "protectionLevel", "emergency" } }, [] (auto& s) { return text (readLegacyProtectionLevel (s, 1)); }, "2" },
        { { { "protectionLevel", "Normal" } }, [] (auto& s) { return text (readLegacyProtectionLevel (s, 1)); }, "1" },
        { { { "media.cachePath", "/srv/cache" } }, [] (auto& s) { return text (readMediaCacheFolder (s, root)); }, "/srv/cache" },
        { { { "media.cachePath", "relative/cache" } }, [] (auto& s) { return text (readMediaCacheFolder (s, root)); }, root.getFullPathName() + "/cache" },
        { { { "matrix3.aux.device", "USB Audio" } }, [] (auto& s) { return text (readAuxDeviceName (s, 4)); }, "USB Audio" },
    };

    // Each row gets its own folder and store, so neither the file nor values held in memory can
    // carry over from the row before.
    for (auto& row : rows)
    {
        // Declared before the instance and so destroyed after it: the store and its properties
        // object are gone before the folder object is.
        TempDir dir;
        // The file has to be in place before the instance exists, so that the store finds the
        // row's values at whatever point it loads them.
        writeSettingsFile (dir.path(), row.stored);
        SettingsInstance instance (dir.path());
        // Names just the first pair of the row; for the row with two pairs that is sidebar.state.
        EXPECT_EQ (row.read (instance.store), row.expected) << row.stored.front().first << " = " << row.stored.front().second;
    }

    // Six decimals is the written form of fractions, the same shape as the "0.250000" that the
    // phone volume row reads back.
    EXPECT_EQ (formatSettingsDecimal (0.5), "0.500000");
    EXPECT_EQ (formatSettingsDecimal (1.0), "1.000000");
}

// Run against a folder without a settings file, so each value comes from the reader's own default
// or from the argument passed in.
TEST (SettingsCatalogueTest, MissingKeysReadAsTheirDefaults)
{
    TempDir dir;
    SettingsInstance instance (dir.path());
    const auto& s = instance.store;

    // Unlike the table above, the values are read while the array is being built, all from one
    // store, and the name serves just the failure message. The fallback argument has two meanings
    // here. For the layout (4) and the group ("stage") it is the result for a missing key. The
    // coordination action ignores its 3 and the protection level its 2, and both give 0; for the
    // action the argument counts when a stored word isn't known, as the "shout" row shows.
    const struct { const char* what; juce::String value; juce::String expected; } rows[] = {
        { "allowMultipleInstances", text (readAllowMultipleInstances (s)), "false" },
        { "activeProfileId", readActiveProfileId (s), "default" },
        { "coordinationAction", text (readLegacyCoordinationAction (s, 3)), "0" },
        { "coordinationGroup", readLegacyCoordinationGroup (s, "stage"), "stage" },
        { "protectionLevel", text (readLegacyProtectionLevel (s, 2)), "0" },
        { "appearance.themeId", readThemeId (s), "tarvelo.theme.dark" },
        { "cartwall.layout", text (readCartWallLayout (s, 4)), "4" },
        { "sidebar.collapsed", text (readSidebarCollapsed (s)), "false" },
        { "sidebar.right.collapsed", text (readRightSidebarCollapsed (s)), "false" },
        { "sidebar.state", readSidebarState (s), "left" },
        { "sidebar.sidebars.swapped", text (readSidebarsSwapped (s)), "false" },
        { "sidebar.deck.exclusivity.mode", text (readDeckExclusivityOneAtATime (s)), "false" },
        { "sidebar.deck.playlist.fontSizePx", text (readDeckPlaylistFontSizePx (s)), "10" },
        { "sidebar.deck.stream.enabled", text (readDeckStreamEnabled (s)), "true" },
        { "app.master_volume", text (readMasterVolume (s)), "1.000" },
        { "app.phone_volume", text (readPhoneVolume (s)), "1.000" },
        { "audio.outputChannelMode", text (readOutputChannelMode (s)), "0" },
        { "audio.processingPreset", text (readProcessingPreset (s)), "1" },
        { "audioDeviceState", readAudioDeviceState (s), "" },
        { "headphones.aux.device", readAuxDeviceName (s, 1), "" },
        { "bus.schema_version", text (readBusSchemaVersion (s)), "1" },
        { "performance.cacheBudgetPercent", text (readCacheBudgetPercent (s)), "0" },
        { "performance.cacheBudgetMaxMB", text (readCacheBudgetMaxMB (s)), "512" },
        { "preload.backlogCap", text (readPreloadBacklogCap (s)), "128" },
        { "cuepad.hotstart.enabled", text (readHotstartEnabled (s)), "true" },
        { "cuepad.hotstart.thresholdSeconds", text (readHotstartThresholdSeconds (s)), "30" },
        { "cuepad.hotstart.headMs", text (readHotstartHeadMs (s)), "2000" },
        { "cuepad.hotstart.crossfadeMs", text (readHotstartCrossfadeMs (s)), "15" },
        { "cue.rightClickStop.enabled", text (readRightClickStopEnabled (s)), "true" },
        { "cue.autoTrimOnImport", text (readAutoTrimOnImport (s)), "true" },
        { "import.streamingPipeline", text (readStreamingImportPipeline (s)), "true" },
        { "setLoad.asyncShadow", text (readAsyncShadowCheck (s)), "false" },
        { "planner.triggerLatencyProbe", text (readPlannerTriggerLatencyProbe (s)), "false" },
        { "planner.editRearmProbe", text (readPlannerEditRearmProbe (s)), "false" },
        { "planner.startHeadAudit", text (readPlannerStartHeadAudit (s)), "false" },
        { "planner.badgeAuthoritative", text (readPlannerBadgeAuthoritative (s)), "true" },
        { "media.cachePath", text (readMediaCacheFolder (s, root)), root.getFullPathName() + "/cache" },
        { "mediaUploadsPath", text (readMediaUploadsFolder (s, root)), root.getFullPathName() + "/uploads/media" },
        { "mediaDeleteOnRemove", text (readMediaDeleteOnRemove (s)), "false" },
        { "sets.defaultFolder", text (readDefaultSetsFolder (s, root)), root.getFullPathName() + "/sets" },
        { "backup.folder", text (readBackupFolder (s, root)), root.getFullPathName() + "/backups" },
        { "preview.volume.linear", text (readPreviewVolume (s)), "1.000" },
        { "preview.useAsyncLoad", text (readPreviewUseAsyncLoad (s)), "true" },
        { "preview.seek.throttled", text (readPreviewSeekThrottled (s)), "true" },
        { "hotkey.mode", readHotkeyModeText (s), "off" },
        { "hotkeys.presetId", readHotkeyPresetId (s), "qwerty" },
        { "hotkeys.customLayout", readCustomHotkeyLayout (s), "" },
        { "midi.bindings", readMidiBindingsText (s), "" },
        { "midi.disabled_inputs", readDisabledMidiInputsText (s), "" },
        { "midi.feedback.channel", text (readMidiFeedbackChannel (s)), "1" },
        { "set.triggers", readSetTriggersText (s), "" },
    };
    // The expectation doesn't stop the loop, so one run lists every default that has changed.
    for (auto& row : rows)
        EXPECT_EQ (row.value, row.expected) << row.what;
}

// Checks the key list, the membership test and the two key builders against literal names. These
// names are what lies in settings files, so a renamed key would leave an existing stored value
// unread.
TEST (SettingsCatalogueTest, MachineLocalKeysAreTheFixedListAndTheCurrentBusRoutingKeys)
{
    // StringArray equality compares entry by entry and minds case, so the order here has to follow
    // the order machineLocalSettingsKeys returns. A new machine-local key must be added at the
    // same position in both.
    const juce::StringArray expectedList {
        "allowMultipleInstances", "app.master_volume", "app.phone_volume", "activeProfileId",
        "audio.outputChannelMode", "audioDeviceState", "cartwall.layout", "cue.rightClickStop.enabled",
        "hotkey.mode", "hotkeys.customLayout", "hotkeys.presetId", "media.cachePath",
        "mediaDeleteOnRemove", "mediaUploadsPath", "performance.cacheBudgetPercent", "preview.playlist",
        "preview.spectrum.windowSeconds", "preview.volume.linear", "set.triggers", "sets.defaultFolder",
        "sidebar.collapsed", "sidebar.right.collapsed", "sidebar.state",
    };
    EXPECT_EQ (machineLocalSettingsKeys(), expectedList);
    // Ties the membership test to the list: a key that is listed but not recognised fails here.
    for (auto& key : expectedList)
        EXPECT_TRUE (isMachineLocalSettingsKey (key)) << key;

    // The bus keys aren't in the fixed list but are still local, for start channel, channel count
    // and enabled. The rows expecting false mark the limits: the pair field isn't local, matching
    // minds case and a trailing space, and a name that merely begins with "bus", such as
    // "busy.0.enabled", isn't taken for a bus key.
    const struct { const char* key; bool local; } rows[] = {
        { "bus.0.start_channel", true },
        { "bus.5.channel_count", true },
        { "bus.3.enabled", true },
        { "bus.0.pair", false },
        { "bus.schema_version", false },
        { "audio.processingPreset", false },
        { "midi.bindings", false },
        { "appearance.themeId", false },
        { "audioDeviceProfiles", false },
        { "AllowMultipleInstances", false },
        { "sidebar.state ", false },
        { "busy.0.enabled", false },
        { "", false },
    };
    for (auto& row : rows)
        EXPECT_EQ (isMachineLocalSettingsKey (row.key), row.local) << row.key;

    // The pair field has a key as well, although the table above shows that this key isn't
    // machine-local. Building a key and classifying it are separate rules.
    const struct { int bus; BusRoutingField field; const char* key; } busKeys[] = {
        { 0, BusRoutingField::startChannel, "bus.0.start_channel" },
        { 5, BusRoutingField::channelCount, "bus.5.channel_count" },
        { 2, BusRoutingField::enabled, "bus.2.enabled" },
        { 1, BusRoutingField::pair, "bus.1.pair" },
    };
    for (auto& b : busKeys)
        EXPECT_EQ (busRoutingKey (b.bus, b.field), juce::String (b.key));

    // The index is the bus number. Buses 1 to 5 have an aux device key; 0 and 6 stand just outside
    // that range and must give an empty string.
    const char* auxKeys[] = { "", "headphones.aux.device", "matrix1.aux.device", "matrix2.aux.device",
                              "matrix3.aux.device", "matrix4.aux.device", "" };
    // The bound must equal the number of entries in auxKeys; a new entry there isn't checked until
    // this is raised too.
    for (int bus = 0; bus < 7; ++bus)
        EXPECT_EQ (auxDeviceKeyForBus (bus), juce::String (auxKeys[bus])) << bus;
}
