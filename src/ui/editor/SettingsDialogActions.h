#pragma once

#include "model/SetRecords.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// What the Set Settings and Bank Settings dialogs may do, as callbacks their
// opener fills: the dialogs change nothing themselves. An empty member is an
// action the dialog does not offer. The Bank dialog's Save runner below calls
// them in the fixed order of a Save. Message thread only.

// One Bank as the Set Settings dialog lists it.
struct SetSettingsBankRow
{
    int index = 0;
    int bankId = -1;
    juce::String name;
    bool isActive = false;
};

struct SetSettingsActions
{
    std::function<bool()> maySave;                                   // open Set only
    std::function<void (const juce::String&)> rename;
    std::function<void (SetCartDefaults)> cuePadDefaults;
    std::function<void (SetOutputRoutingDefaults)> routingDefaults;
    std::function<void (SetKeyboardOverride)> keyboardOverride;
    // The staged Set trigger (key description, MIDI channel, MIDI note);
    // false when it could not be stored.
    std::function<bool (const juce::String& key, int channel, int note)> saveSetTrigger;
    std::function<juce::String (const juce::String& key)> keyConflictText;
    std::function<void()> save, saveAs, importPackage, exportPackage; // open Set only
    std::function<void (const std::vector<int>& bankIds)> deleteBanks; // open Set only
    std::function<void()> deleteSet;
    std::function<void()> close;
    std::function<std::vector<SetSettingsBankRow>()> bankRows;       // empty for another Set file
};

enum class SettingsSaveOutcome
{
    saved,
    refused // the edit guard said no; nothing applied
};

//==============================================================================
struct BankSettingsActions
{
    std::function<void (int rows, int cols)> gridPreview;
    std::function<void (int rows, int cols)> gridApply;
    std::function<void (int routingMode, int outputBus, bool cueToHeadphones)> routing;
    std::function<void (AutoColourMode mode, juce::uint32 colour)> colour;
    std::function<void (BankCartSettings)> cuePadSettings;
    std::function<void (BankAudioDefaults)> audioDefaults;
    // Immediate: recolour and fill take the General page's unsaved choice.
    std::function<void (AutoColourMode mode, juce::uint32 colour)> recolour, fillEmpty;
    std::function<void()> clearAll;
    std::function<void()> importPackage, exportBank, exportCollection; // immediate
    std::function<void()> deleteBank;
    std::function<void()> revertPreview;
    std::function<void()> saveNow;
    std::function<void (int midiNote, int midiChannel, int keyboardKey)> trigger;
    std::function<juce::String (int keyCode)> keyConflictText;
    std::function<bool()> maySave;
};

struct BankSettingsEdits
{
    bool deleteStaged = false;
    int rows = 4, cols = 6;
    // Applying the route or the cue pad defaults returns every pad of the
    // Bank to inheriting them, so each goes only when the operator chose on
    // its page (choosing the old value again counts).
    bool routingTouched = false;
    int routingMode = 0, outputBus = 0;
    bool cueToHeadphones = false;
    BankAudioDefaults audioDefaults;
    AutoColourMode colourMode = AutoColourMode::paletteCycle;
    juce::uint32 colour = 0;
    bool cuePadSettingsTouched = false;
    BankCartSettings cuePadSettings;
    int midiNote = -1, midiChannel = 0, keyboardKey = 0;
};

// The Bank dialog's Save: the may-save guard; a staged deletion alone; else
// grid, routing (when touched), audio defaults, colour, cue pad settings
// (when touched) and trigger; then the immediate save of the Set.
SettingsSaveOutcome runBankSettingsSave (const BankSettingsActions& actions, const BankSettingsEdits& edits);

} // namespace tarvelo
