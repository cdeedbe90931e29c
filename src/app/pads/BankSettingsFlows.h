#pragma once

#include "ui/editor/SettingsDialogActions.h"
#include "ui/keyboard/PadKeyLayout.h"
#include "ui/widgets/NoteBindAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

class SetModel;

// The Bank focus-key conflict line of the Bank Settings dialog's Triggers
// page: a Set trigger on the key wins ("Loads a Set, ..."); else another
// Bank that the key focuses, by name or one-based number; else a key of the
// positional pad layout; else nothing.
juce::String describeBankKeyConflictText (const SetModel& model, int bankIndex, int keyCode, bool setTriggerUsesKey,
                                          const PadKeyLayout& layout);

// Opens the Bank Settings dialog for a Bank of the open Set and keeps the
// dialogs that are open, so a Set switch can close them as Cancel does.
// Every action of a dialog comes from the Set settings flows, keyed on the
// Bank's run-time token taken at opening: once that Bank is gone (deleted,
// reset, or another Set opened) nothing is applied to any other Bank.
// Owned by the main component; message thread only.
class BankSettingsFlows final
{
public:
    struct Callbacks
    {
        std::function<BankSettingsActions (std::uint64_t bankToken)> makeActions;
        // The General page's scaffold buttons on the Bank at this index.
        std::function<void (int bankIndex, AutoColourMode, juce::uint32 colour)> recolourBank, fillEmptyPads;
        std::function<void (NoteBindAccess&)> fillNoteBind; // learn and note conflicts
        // What else a note on a channel triggers, leaving the Bank out.
        std::function<juce::String (int note, int channel, int excludedBankIndex)> describeNoteConflict;
        std::function<bool (int keyCode)> setTriggerUsesKey;
        std::function<PadKeyLayout()> currentHotkeyLayout;
        std::function<juce::String()> masterRouteName, phoneRouteName;
        std::function<juce::Component*()> dialogParent;
        std::function<void (juce::Component& window)> attachDetachedWindowShortcuts;
    };

    BankSettingsFlows (SetModel& model, Callbacks callbacks);
    ~BankSettingsFlows();

    BankSettingsFlows (const BankSettingsFlows&) = delete;
    BankSettingsFlows& operator= (const BankSettingsFlows&) = delete;

    // Opens the dialog for the Bank at this index; nothing when there is none.
    void showForBank (int bankIndex);
    // Closes every open Bank dialog without saving (the live preview is
    // reverted): the Set they were opened for is going.
    void closeAll();

    int getOpenDialogCount();
    juce::DialogWindow* getOpenDialog (int index);

private:
    void forgetClosedDialogs();

    SetModel& model;
    Callbacks callbacks;
    std::vector<juce::Component::SafePointer<juce::DialogWindow>> openDialogs;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BankSettingsFlows)
};

} // namespace tarvelo
