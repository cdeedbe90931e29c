#pragma once

#include "app/pads/CueVoiceEngine.h"
#include "app/support/MessageBoxes.h"
#include "audio/cache/SampleCache.h"
#include "model/SetModel.h"
#include "ui/cartwall/ActiveBankSelector.h"
#include "ui/cartwall/CartwallView.h"
#include "ui/widgets/ConfirmDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;
class MtDiagnosticsLog;
class PreloadFlows;
class SetHistoryLog;
class SetSession;

// What happens when the Bank tabs, the bank panels or the keyboard report an
// operator action on a Bank or a cue pad: selecting the active Bank,
// adding, renaming, deleting and clearing Banks, removing and moving pads,
// the cart wall layout and the Bank settings. Every Set edit passes the Set
// session's blockIfNotWritable first and ends with its markDirty; adding and
// deleting a Bank are recorded in the Set's history.
//
// Owned by the main component, which hands it the services it uses and a
// few callbacks into the rest. Message thread only.
class BankActionFlows final
{
public:
    struct Services
    {
        SetModel& model;
        SetSession& setSession;
        SampleCache& cache;
        PreloadFlows& preload;
        CartwallView& cartwall;
        ActiveBankSelector& activeBank;
        AppSettingsStore& settings;
        MtDiagnosticsLog& diagnostics;
        SetHistoryLog& history;
        // Replaceable by tests, so held through the owner's pointer.
        std::unique_ptr<MessageBoxes>& messageBoxes;
    };

    // Into the rest of the main component; each must be set.
    struct Callbacks
    {
        std::function<void (int bankIndex, int slot)> refreshPad;
        std::function<void()> refreshPadsFromModel;
        std::function<void()> schedulePreloads;
        std::function<void (const juce::String&)> showStatusMessage;
        // The component questions centre on.
        std::function<juce::Component*()> dialogParent;
        // Empties a pad: the pad removal flows do it.
        std::function<void (int bankIndex, int slot, bool stopPlayback)> clearSlot;
        // The cue pad editor opened on a pad, and an open one following it.
        std::function<void (int bankIndex, int slot)> editPad;
        std::function<void (int bankIndex, int slot)> retargetEditor;
        std::function<void()> padsMoved;
        // Audio onto an empty pad (the pad media flows).
        std::function<void (int bankIndex, int slot)> assignSlot;
        // The tabs, panels and pads after the Bank list changed.
        std::function<void()> refreshViewsFromModel;
        // A removed pad leaves the preload planner; optional.
        std::function<void (int cartId)> unbindCart;
        // Opens the Bank Settings dialog for a Bank; optional.
        std::function<void (int bankIndex)> showBankSettings;
    };

    BankActionFlows (Services services, ICueVoiceEngine& voices, Callbacks callbacks);

    BankActionFlows (const BankActionFlows&) = delete;
    BankActionFlows& operator= (const BankActionFlows&) = delete;

    void setCueVoices (ICueVoiceEngine& engine) noexcept { voices = &engine; }

    //==============================================================================
    // The active Bank
    void setActiveBank (int index);
    // Next / previous Bank, clamped at both ends.
    void stepActiveBank (int delta);
    // A bank panel was activated: its Bank becomes the active one.
    void activateBankOfPanel (int panelIndex);
    void updateActiveBankHighlight();

    //==============================================================================
    // Banks
    // Appends a default Bank ("bank.add"); the new Bank's index, or -1 when
    // refused or the Set already has 40 Banks.
    int addBank();
    void renameBank (int bankIndex, const juce::String& newName);
    // Removes the Bank with its pads, or with only four Banks left puts an
    // empty default Bank in its place ("bank.delete"). Its playing pads stop
    // and its pads leave the sample cache and the preload bookkeeping.
    // False when refused or no Bank has the index.
    bool deleteBank (int bankIndex);
    // Asks "Clear all pads?" and, on "Clear all", empties the grid of the
    // Bank that was asked about ("bank.clear"). The answer finds that Bank by
    // its run-time token: a Bank deleted or reset meanwhile is left alone,
    // and so is whatever Bank took its index.
    void confirmClearBank (int bankIndex);
    // The Bank Settings dialog's scaffold buttons, with its unsaved colour
    // choice: every pad of the grid takes the rule's colour from its first
    // entry ("bank.recolour"); every empty slot gets a "Placeholder" pad in
    // the rule's colour, the Bank's counter going on ("bank.fill_empty").
    void recolourBank (int bankIndex, AutoColourMode mode, juce::uint32 seed);
    void fillEmptyPads (int bankIndex, AutoColourMode mode, juce::uint32 seed);
    void showGridConfigDialog (int panelIndex);
    void showBankSettingsFromTab (int bankIndex);
    void showBankLimitReached (const juce::String& action);

    //==============================================================================
    // Cue pads and the cart wall
    // A playing pad is asked about first; only the pad asked about goes.
    void removePadAsked (int bankIndex, int slot);
    void clearSlot (int bankIndex, int slot, bool stopPlayback);
    void movePad (int fromBank, int fromSlot, int toBank, int toSlot);
    void changeCartwallLayout (int panels);
    void retargetEditorToPad (int bankIndex, int slot);
    void assignSlot (int bankIndex, int slot);
    void editSlot (int bankIndex, int slot);

    // How a question is put (the program's confirmation dialog by default);
    // tests answer it themselves.
    std::function<void (juce::Component* centreOn, int icon, const juce::String& title, const juce::String& message,
                        std::vector<CustomConfirmDialog::Button>, std::function<void (int)> onResult)>
        confirmQuestion = [this] (juce::Component* centreOn, int icon, const juce::String& title,
                                  const juce::String& message, std::vector<CustomConfirmDialog::Button> buttons,
                                  std::function<void (int)> onResult)
    {
        services.messageBoxes->ask (centreOn, icon, title, message, std::move (buttons), std::move (onResult));
    };

private:
    void clearBankAnswered (std::uint64_t bankToken);
    // Stops, evicts and forgets the pads of the Bank with this id, in grid
    // slots below `cellLimit` (all of them for -1).
    void releasePadsOfBank (int bankId, int cellLimit);

    Services services;
    ICueVoiceEngine* voices;
    Callbacks callbacks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BankActionFlows)
};

} // namespace tarvelo
