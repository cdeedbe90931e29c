#pragma once

#include "app/packages/PackageOperationFrame.h"
#include "app/support/MessageBoxes.h"
#include "packages/PackageImportTarget.h"
#include "packages/StingerHostImport.h"
#include "platform/FileChoosers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class MediaLibrary;
class SetModel;

// Importing a BSI Stinger bank file (".stg") into the open Set as a new
// Bank: the file chooser and the read, the media resolution (a scan of the
// operator's folders on the package worker), the missing-media question and
// its folder chooser, the preview, and the staging and commit of the media
// on the package worker; the prepared Bank then goes to the Bank package
// commit, with a roll-back of the assets this import created.
//
// Owned by the main component, which lends it the package operation frame,
// the package worker, the media library, the Set model and the dialog
// layers, and a few callbacks into the rest. Message thread only; every
// pending callback holds the import's state by shared ownership.
class StingerImportFlows final
{
public:
    struct Services
    {
        PackageOperationFrame& frame;
        PackageWorker& packageWorker;
        MediaLibrary& mediaLibrary;
        SetModel& set;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
    };

    struct Callbacks
    {
        // Required.
        std::function<void (const juce::String&)> showStatus;
        std::function<void (const juce::String& action)> showBankLimitReached;
        // Optional.
        std::function<juce::Component*()> dialogParent;
        // The open Set, for the check that the Bank goes into the Set the
        // import started on: whether one is open and its file.
        std::function<bool()> setIsOpen;
        std::function<juce::File()> openSetFile;
        // The Bank package commit's second stage (placement, save, history):
        // it calls `rollBack` on every refusal. Without it the prepared
        // import is rolled back at once.
        std::function<void (BsiStingerBankHandOver&& handOver, std::function<void()> rollBack)>
            commitImportBankPackageStageTwo;
    };

    StingerImportFlows (Services services, Callbacks callbacks);
    ~StingerImportFlows();

    // The File menu's "Import BSI Stinger bank...".
    void importBsiStingerBank();
    // The chooser's answer: the ".stg" file, or none.
    void readChosenStingerFile (const juce::File& file);

    static constexpr const char* canceledText = "Stinger bank import canceled";
    static constexpr const char* setChangedText = "Stinger bank import canceled - Set changed.";
    static constexpr const char* cancelingText = "Canceling Stinger import...";
    static constexpr const char* progressTitle = "Importing Stinger Bank";
    static constexpr const char* bankLimitAction = "Importing a Stinger bank";

private:
    struct ImportState;
    using StatePtr = std::shared_ptr<ImportState>;

    void bsiStingerResolveStep (const StatePtr& state);
    void bsiStingerAfterResolve (const StatePtr& state);
    void chooseSearchFolder (const StatePtr& state);
    void bsiStingerConfirmPreview (const StatePtr& state);
    void bsiStingerStageAndCommit (const StatePtr& state);
    void finishStaging (const PackageOperationRun& run, BsiStingerHostPreparedImport&& prepared);
    PackageImportTarget openSetRef() const;
    bool openSetChangedSince (const PackageImportTarget& target) const;
    void notice (MessageBoxes::Icon icon, const juce::String& message);
    void status (const juce::String& text) const;

    Services services;
    Callbacks host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StingerImportFlows)
    JUCE_DECLARE_NON_COPYABLE (StingerImportFlows)
};

} // namespace tarvelo
