#pragma once

#include "model/SetRecords.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// What the Bank Settings dialog may do, as callbacks its opener fills: the
// dialog changes nothing itself. An empty member is an action the dialog does
// not offer. The Save runner below calls them in the fixed order of a Save.
// (The Set Settings dialog's actions are SetSettingsView::Actions.) Message
// thread only.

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
