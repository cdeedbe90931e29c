#pragma once

#include "model/SQLiteDatabase.h"
#include "model/SetRecords.h"

#include <initializer_list>
#include <utility>

namespace tarvelo::setfile
{

// Ranges the file keeps for a pad's caption size and hot cue id.
inline constexpr int maxNameFontSize = 48;
inline constexpr int maxHotCueUidLength = 64;

// How the Set file's text columns read back into record values. Matches are
// exact and case-sensitive; any other text gives the value-0 choice.

inline InheritState stateFromText (const juce::String& text)
{
    return text == "override" ? InheritState::override : InheritState::inherit;
}

inline CartPlayMode playModeFromText (const juce::String& text)
{
    return cartPlayModeFromText (text).value_or (CartPlayMode::restart);
}

inline CartBehavior behaviorFromText (const juce::String& text)
{
    return cartBehaviorFromText (text).value_or (CartBehavior::normal);
}

inline CartConcurrency concurrencyFromText (const juce::String& text)
{
    return cartConcurrencyFromText (text).value_or (CartConcurrency::multi);
}

// Key/value settings hold numbers as plain decimal text; anything else reads as 0.
inline int numberFromText (const juce::String& text)
{
    return text.getIntValue();
}

inline bool flagFromText (const juce::String& text)
{
    return numberFromText (text) != 0;
}

inline juce::String flagText (bool value)
{
    return value ? "1" : "0";
}

// One set_settings_kv row applied to the record it belongs to; other keys
// are ignored.
inline void applyRoutingSetting (const juce::String& key, const juce::String& value, SetOutputRoutingDefaults& routing)
{
    if (key == "routing.default_output_bus")
        routing.outputBus = numberFromText (value);
    else if (key == "routing.default_cue_to_headphones")
        routing.cueToHeadphones = flagFromText (value);
}

inline void applyKeyboardSetting (const juce::String& key, const juce::String& value, SetKeyboardOverride& keyboard)
{
    if (key == "hotkeys.custom_layout")
        keyboard.customLayout = value;
    else if (key == "hotkeys.pinned")
        keyboard.pinned = flagFromText (value);
}

// Binds the six playback texts (play mode state and value, behaviour state
// and value, concurrency state and value) from parameter `first` on; the
// settings are a Bank's BankCartSettings or a pad's CartPlaybackSettings.
template <typename PlaybackSettings>
void bindPlaybackTexts (SQLiteStatement& statement, int first, const PlaybackSettings& p)
{
    statement.bindText (first, toText (p.playModeState));
    statement.bindText (first + 1, toText (p.playModeOverride));
    statement.bindText (first + 2, toText (p.behaviorState));
    statement.bindText (first + 3, toText (p.behaviorOverride));
    statement.bindText (first + 4, toText (p.concurrencyState));
    statement.bindText (first + 5, toText (p.concurrencyOverride));
}

// Writes key/value rows of one Set through a prepared upsertSettingKvSql()
// statement; true when every row was written.
inline bool writeSettingRows (SQLiteStatement& upsert, const juce::String& setId,
                              std::initializer_list<std::pair<const char*, juce::String>> rows)
{
    bool allWritten = upsert.isValid();
    for (auto& [key, value] : rows)
    {
        upsert.reset();
        upsert.bindText (1, setId);
        upsert.bindText (2, key);
        upsert.bindText (3, value);
        upsert.step();
        allWritten = allWritten && ! upsert.failed();
    }
    return allWritten;
}

} // namespace tarvelo::setfile
