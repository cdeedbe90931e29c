#pragma once

#include "platform/WorkerPool.h"
#include "settings/views/SetSettingsView.h"
#include "ui/editor/SettingsDialogActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class SetModel;
class SetsRegistry;
class SetSettingsHostWindow;

// What the Set settings flows work on, lent by the main component.
struct SetSettingsServices
{
    SetModel& model;
    SetsRegistry& registry;
};

// The main component's operations the flows call. Members left empty are
// actions whose subsystem is not there yet: the dialogs do not offer them.
struct SetSettingsCallbacks
{
    std::function<juce::File()> openSetFile;                 // empty when no Set file is open
    std::function<bool (const juce::String& action)> blockIfNotWritable; // true: refused
    std::function<int()> activeBankIndex;
    std::function<void()> markDirty;
    std::function<void()> refreshPadsFromModel;
    std::function<void()> rebindChangedCartsToPlanner;
    std::function<void()> saveSetAs;
    std::function<void()> autoSaveNow;                       // stops the debounce, saves at once
    std::function<void()> importSetPackage, exportSetPackage, exportBankCollection;
    // "Export Bank Package..." of a Bank's settings: that Bank, by its run-time token.
    std::function<void (std::uint64_t bankToken)> exportBankPackage;
    std::function<void (int bankIndex)> deleteBank;          // guarded itself
    std::function<void (int bankIndex)> clearBank;           // asks first; guarded itself
    std::function<void (int bankIndex, int rows, int cols)> showBankGrid; // on the panels showing it
    std::function<void (int bankIndex, int oldCellCount)> reconcilePlannerAfterGridChange;
    std::function<void (const juce::File&)> confirmDeleteSetFile;
    std::function<void (const juce::File&, const juce::String&)> renameSetFile; // another, closed Set file
    std::function<bool (const juce::String& stableSetId, const juce::String& key, int channel, int note)> saveSetTrigger;
    std::function<juce::String (const juce::String& key, const juce::String& stableSetId)> setTriggerKeyConflict;
    // The name of another live instance holding the file, empty when none.
    std::function<juce::String (const juce::File&)> liveOtherOwnerOf;
    std::function<juce::String (const juce::File&)> setDisplayNameForFile;
    std::function<bool (const juce::File&)> isDraftSetFile;
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<void()> refreshSetsList;
    std::function<void (juce::Component& window)> attachDetachedWindowShortcuts;
    std::function<juce::Component*()> dialogParent;

    // The Set Settings dialog's view: the Set trigger of a Set (a binding
    // with no key and no note when it has none), its learn and conflict
    // callbacks, the open Set's save, and the device names of the Audio page.
    std::function<SetTriggerBinding (const juce::String& stableSetId)> setTriggerFor;
    std::function<void (NoteBindAccess&, const juce::String& stableSetId)> fillSetTriggerNoteBind;
    std::function<void()> saveSetSettings;
    std::function<juce::String()> primaryDeviceName, secondDeviceName;
};

// What the Set Settings window shows while another Set's values are read
// from its file. Owned by the window until the dialog's pages replace it.
class SetSettingsReadingView final : public juce::Component
{
public:
    SetSettingsReadingView();

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr const char* readingText = "Reading the Set's settings...";

private:
    juce::Label message;
};

// The Set Settings dialog's host and every action of the Set and Bank
// settings dialogs on the main controller. The one Set Settings window lives
// here with the file it edits and a generation raised at every opening; a
// close is posted with the generation of its request and ignored once the
// dialog was opened again.
//
// A dialog is modeless and can outlive a Set switch, so each action first
// checks what it was opened for: the Set dialog records its file and whether
// it edits the open Set, and acts only while that still holds ("Set settings
// not saved: the open Set has changed."); the Bank dialog finds its Bank by
// the Bank's run-time token ("Bank settings not saved: the Bank no longer
// exists."). A write into another Set file is refused while another live
// instance holds that file. Message thread only.
class SetSettingsFlows final
{
public:
    SetSettingsFlows (SetSettingsServices services, SetSettingsCallbacks callbacks);
    ~SetSettingsFlows();

    // The Set dialog's actions for this file: the open Set's when it is the
    // open Set, else another file's (written at once, nothing listed; no
    // Bank, Save As or package actions). `stableSetId` is the Set's as the
    // dialog read it, for the trigger page's MIDI learn.
    SetSettingsView::Actions makeSetSettingsActions (const juce::File& setFile, const juce::String& stableSetId);
    // The Bank dialog's actions for the Bank with this run-time token.
    BankSettingsActions makeBankSettingsActions (std::uint64_t bankToken);

    // Shows the view in the host window, titled after the Set. Opening the
    // file already shown only brings its window forward (the view is
    // dropped); another file's window replaces the one open.
    void showSetSettingsWindow (const juce::File& setFile, const juce::String& setName,
                                std::unique_ptr<juce::Component> view);
    // Posts the close of the window as it is now.
    void requestClose();
    // Destroys the window now and forgets its Set (a package operation
    // starting); nothing when none is open.
    void closeWindowNow() { closeIfCurrent (generation); }

    // The Set Settings dialog for a Set file of the Sets list: the open
    // Set's settings from the model, another Set's read from its file on a
    // worker while the window says it is reading. Opening the file already
    // shown brings its window forward; a file whose state cannot be probed
    // gets the damaged-Set question instead.
    void openSetSettingsDialog (const juce::File& setFile);
    // The staged Bank deletions of a Set dialog, found by their run-time
    // tokens (a Bank gone since is skipped), highest index first.
    void deleteBanksByToken (const std::vector<std::uint64_t>& bankTokens);

    bool isDialogOpen() const noexcept { return window != nullptr; }
    const juce::File& getDialogFile() const noexcept { return dialogFile; }
    int getGeneration() const noexcept { return generation; }
    SetSettingsHostWindow* getWindow() const noexcept { return window.get(); }

    static constexpr const char* setChangedText = "Set settings not saved: the open Set has changed.";
    static constexpr const char* bankGoneText = "Bank settings not saved: the Bank no longer exists.";

    // The values the dialog starts from: the open Set's from the model,
    // another Set's read from its file off the message thread (`failures`
    // are the log lines of the reads that failed).
    struct SetSettingsStartValues
    {
        bool unreadable = false; // missing, or its state cannot be probed
        juce::String stableSetId;
        SetCartDefaults cuePadDefaults;
        SetOutputRoutingDefaults routing;
        SetKeyboardOverride keyboard;
        juce::StringArray failures;
    };
    // Any thread: the reads the dialog of a closed Set starts from.
    static SetSettingsStartValues readSetSettingsStartValues (const juce::File& setFile);
    // True while a closed Set's values are being read for the window.
    bool isReadingSetSettings() const;
    // File reads and writes queued or running (an answer may still be on its
    // way after).
    int pendingSettingsFileWork() const { return settingsFilePool.getNumJobs(); }

private:
    struct Target
    {
        juce::File file;
        bool editsOpenSet = false;
    };
    bool stillValid (const Target& target) const;
    // Runs `action` while the target holds, else says why nothing happened.
    template <typename Action>
    auto guarded (const Target& target, Action action);

    void writeDefaultsToFile (const Target& target, bool cuePadDefaults, const SetCartDefaults* defaults,
                              const SetOutputRoutingDefaults* routing);
    void writeKeyboardToFile (const Target& target, const SetKeyboardOverride& keyboard);
    bool refusedByLiveOwner (const juce::File& file, const juce::String& failureText);
    void closeIfCurrent (int requestedGeneration);
    void takeSetSettingsStartValues (const juce::File& setFile, std::uint64_t request, const juce::String& name,
                                const SetSettingsStartValues& values);
    std::unique_ptr<SetSettingsView> makeSetSettingsView (const juce::File& setFile, const juce::String& name,
                                                          const SetSettingsStartValues& values);

    SetSettingsServices services;
    SetSettingsCallbacks callbacks;
    std::unique_ptr<SetSettingsHostWindow> window;
    juce::File dialogFile;
    int generation = 0;
    // Raised at each read of a closed Set's values: an older answer is dropped.
    std::uint64_t settingsReadRequest = 0;
    // Another Set file's reads for the window and its settings' writes, one
    // at a time in the order asked. The flows' destruction waits until the
    // queue is done, so no write asked for is lost.
    platform::WorkerPool settingsFilePool { { "Set settings files", 1, false } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetSettingsFlows)
};

} // namespace tarvelo
