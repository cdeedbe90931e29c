/*
 * Exports one Bank, or several as a collection, and matches the pads of an import to local media.
 * An export moves through asynchronous dialogs on the message thread, then a start method copies
 * the Banks and their pads into a request. The package worker writes the package from that copy,
 * and the completion reports the end back on the message thread. Since the model can change while
 * a dialog is open, Banks travel between the steps as runtime tokens and are looked up again, and
 * the callbacks hold the flows by weak reference.
 */
#include "app/packages/BankPackageFlows.h"

#include "app/library/StagedMediaImport.h"
#include "app/packages/ReplaceChosenFile.h"
#include "app/sets/SetSession.h"
#include "app/shell/MaintenanceViews.h"
#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "packages/BankImportTexts.h"
#include "packages/PackageMediaRegistration.h"
#include "packages/PackageOperationLock.h"
#include "packages/SetPackageExport.h"
#include "packages/views/BankCollectionExportComponent.h"
#include "platform/PathText.h"
#include "sets/SetFileNames.h"
#include "sets/SetHistoryLog.h"

namespace tarvelo
{

namespace
{
// What one export's job hands its completion.
struct BankExportOutcome
{
    juce::String error;
    bool succeeded = false;
};

// A matching extension is kept as typed; another one is replaced, not added to: "Show.zip" becomes
// "Show.tarvelobankpkg". Running a result through again changes nothing, which lets several steps
// apply it to the same choice.
juce::File withPackageExtension (const juce::File& chosen, const char* extension)
{
    return chosen.hasFileExtension (extension) ? chosen : chosen.withFileExtension (extension);
}

// Returns copies in the model's order, so the result stays valid when the model's carts change or
// go. A Bank without pads gives an empty list.
std::vector<Cart> cartsOfBank (const SetModel& model, int bankId)
{
    std::vector<Cart> copies;
    for (const auto& cart : model.carts)
        if (cart->bankId == bankId)
            copies.push_back (*cart);
    return copies;
}

// The Set's own folder when one is open, otherwise the user's documents folder.
juce::File exportStartFolder (const juce::File& setFile)
{
    return setFile != juce::File() ? setFile.getParentDirectory()
                                   : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}
} // namespace

juce::File withBankPackageExtension (const juce::File& chosen)
{
    return withPackageExtension (chosen, ".tarvelobankpkg");
}

juce::File withCollectionPackageExtension (const juce::File& chosen)
{
    return withPackageExtension (chosen, ".tarvelopkg");
}

BankPackageFlows::BankPackageFlows (Services servicesToUse, Callbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

BankPackageFlows::~BankPackageFlows() = default;

juce::Component* BankPackageFlows::dialogParent() const
{
    return dialogParentOf (callbacks.dialogParent);
}

// The file chooser can only have warned about the name it was given, while the extension added
// afterwards may lead to another file: "Show" is chosen and "Show.tarvelobankpkg" is written. Both
// files are passed on for that reason. `proceed` may run much later, so it must check for itself
// that its objects still live.
void BankPackageFlows::askBeforeReplacingExport (const juce::File& target, const juce::File& chosen,
                                                 std::function<void()> proceed)
{
    askBeforeReplacingChosenFile (services.messageBoxes.get(), dialogParent(), target, chosen, std::move (proceed),
                                  [safe = juce::WeakReference<BankPackageFlows> (this)]
                                  {
                                      if (auto* self = safe.get())
                                          self->services.frame.showStatus ("Export canceled");
                                  });
}

bool BankPackageFlows::isOpenSetFile() const
{
    return services.setSession.switching.isSetFileOpen();
}

juce::File BankPackageFlows::importedMediaFolder() const
{
    return services.appDataRoot.getChildFile ("imported-media").getChildFile ("by-key");
}

// Replaces the media ids the carts came with by ids of this library, changing the carts in place.
// Carts without an id are passed over and not counted: of three carts, one without an id, one
// matched and one unmatched, the result is 1.
int BankPackageFlows::clearUnresolvedAssetId (std::vector<Cart>& carts, const std::map<juce::String, juce::String>& pathMap)
{
    int remapped = 0;
    for (auto& cart : carts)
    {
        if (cart.mediaAssetId.isEmpty())
            continue;
        auto local = findLocalAssetForPackagePath (services.mediaLibrary, cart.filePath);
        // The second try, for a cart whose present path the library does not know: pathMap leads
        // from that path to another one, and the library is searched by the key made from it.
        if (local.isEmpty())
            if (const auto original = pathMap.find (cart.filePath); original != pathMap.end())
                if (const auto byOriginal = services.mediaLibrary.findAssetBySourcePathKey (
                        MediaLibrary::makeSourcePathKey (original->second)))
                    local = byOriginal->id;
        if (local.isEmpty())
        {
            juce::Logger::writeToLog ("[package.remap] no local asset for \"" + cart.filePath + "\""
                                      + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 cleared media_asset_id "
                                                                              "(raw-path fallback)")));
            // An id that matched nothing here must not stay, or the cart would refer to an asset
            // this library never confirmed. The file path is left as it is, so the cart can still
            // be used through it.
            cart.mediaAssetId.clear();
            continue;
        }
        cart.mediaAssetId = local;
        ++remapped;
    }
    return remapped;
}

//==============================================================================
void BankPackageFlows::exportBankPackage()
{
    // Without the callback the lookup runs with index -1. A Bank that is not found is passed on as
    // token 0, and the overload below does the refusing, so both ways in show the same texts.
    const auto* active = services.setModel.findBank (callbacks.activeBankIndex ? callbacks.activeBankIndex() : -1);
    exportBankPackage (active != nullptr ? active->runtimeToken : 0);
}

void BankPackageFlows::exportBankPackage (std::uint64_t bankToken)
{
    auto& frame = services.frame;
    // Checked before the Bank, so with neither a Set nor a Bank the user is told about the Set.
    if (! isOpenSetFile())
    {
        frame.showStatus ("Open or save a set before exporting a Bank.");
        return;
    }
    // Token 0 stands for no Bank and is never looked up.
    const auto* bank = bankToken != 0 ? services.setModel.findBankByRuntimeToken (bankToken) : nullptr;
    if (bank == nullptr)
    {
        frame.showStatus ("No active Bank to export.");
        return;
    }
    if (services.messageBoxes == nullptr)
        return;
    const auto padCount = (int) cartsOfBank (services.setModel, bank->id).size();
    // The question returns at once and the answer comes later. The callback therefore keeps the
    // Bank's token and not its pointer, which would dangle if the Bank were deleted meanwhile.
    services.messageBoxes->ask (
        dialogParent(), CustomConfirmDialog::information, "Export Bank Package",
        "Exporting Bank: " + bank->name + " (" + juce::String (padCount)
            + " cue pads).\n\nMetadata Only packs the Bank's settings, cue pad layout, and references to audio files. "
              "Other machines won't have those files unless they already exist there.\n\nInclude Media Files packs every "
              "audio file referenced by a cue pad in this Bank into the package so it plays anywhere.",
        { { "Metadata Only", {} }, { "Include Media Files", {} }, { "Cancel", {} } },
        [safe = juce::WeakReference<BankPackageFlows> (this), token = bank->runtimeToken] (int chosen)
        {
            // The answer is the button's position in the list above: 0 exports without media, 1
            // with media. Cancel and any other value end here, so a change in the order of the
            // buttons must be made here too.
            if (auto* self = safe.get(); self != nullptr && (chosen == 0 || chosen == 1))
                self->chooseBankExportFile (token, chosen == 1);
        });
}

void BankPackageFlows::chooseBankExportFile (std::uint64_t bankToken, bool includeMedia)
{
    // The Bank is found again because the question may have stood open for a while. If it is gone,
    // the flow ends without a message.
    const auto* bank = services.setModel.findBankByRuntimeToken (bankToken);
    if (bank == nullptr || services.fileChoosers == nullptr)
        return;
    platform::FileChoosers::Request request;
    request.title = includeMedia ? "Export Bank Package (with media)" : "Export Bank Package";
    // A Bank's name may hold characters that a file name cannot, so they are taken out first: "Act
    // 1: Intro" is offered as "Act 1 Intro".
    request.initialLocation = platform::childFileNamed (exportStartFolder (services.setSession.switching.getOpenSetFile()),
                                                        juce::File::createLegalFileName (bank->name));
    request.patterns = "*.tarvelobankpkg";
    request.saveMode = true;
    request.warnAboutOverwrite = true;
    services.fileChoosers->choose (request, [safe = juce::WeakReference<BankPackageFlows> (this), bankToken, includeMedia]
                                            (const juce::File& chosen)
    {
        // An empty file means that the chooser was canceled. The replace question may wait for the
        // user as well, so the inner callback checks the weak reference a second time.
        if (auto* self = safe.get(); self != nullptr && chosen != juce::File())
            self->askBeforeReplacingExport (withBankPackageExtension (chosen), chosen, [safe, chosen, bankToken, includeMedia]
            {
                if (auto* later = safe.get())
                    later->startBankExport (chosen, bankToken, includeMedia);
            });
    });
}

namespace
{
// One export in the frame: journal record naming its temporary package
// first, the operation's lock, the job, the completion and a suppressed
// cleanup that clears the busy flag when the completion is dropped.
struct ExportLaunch
{
    PackageOperationStart start;
    bool includeMedia = false;
    juce::String perfOperation;
    juce::String perfCounts; // what the worker's timing detail adds (" carts=12")
    // Shown only when the completion is dropped; a cancel that reaches the completion is told
    // through `finish`.
    juce::String canceledText;
    juce::String startStatus;
    // The export itself on the worker: (temporary package, progress, error) -> ok.
    std::function<bool (const juce::File&, const PackageExportProgress&, juce::String&)> write;
    // Called on the message thread after the operation is closed. It is not called when the frame
    // is gone or the completion was dropped, so nothing that must happen every time belongs in it.
    std::function<void (PackageOperationOutcome, const juce::String& error)> finish;
};

// The parts of a launch both exports set alike.
ExportLaunch makeExportLaunch (PackageOperationType journalType, const juce::File& packageFile, const char* packageTypeId,
                               bool includeMedia)
{
    // The caller still has to set the title, the texts, the timing name, `write` and `finish`. The
    // last two are called without a test, and calling an empty std::function throws.
    ExportLaunch launch;
    launch.start.journalType = journalType;
    launch.start.packageFile = packageFile;
    launch.start.packageTypeId = packageTypeId;
    launch.start.recordDestination = true;
    launch.start.setsOperationInProgress = true;
    launch.start.firstStage = includeMedia ? "Packing media..." : "Preparing...";
    launch.includeMedia = includeMedia;
    return launch;
}

// The worker's write: the request as copied on the message thread, given
// the temporary package the journal named.
template <typename Request, typename Result, typename ExportFunction>
auto makeExportWrite (std::shared_ptr<Request> request, std::shared_ptr<Result> result, ExportFunction exportPackage)
{
    return [request, result, exportPackage] (const juce::File& temporary, const PackageExportProgress& progress,
                                             juce::String& error)
    {
        // The temporary path goes into a copy, so the shared request stays unchanged for `finish`,
        // which reads names from it. The result is written through the shared pointer, which is
        // how `finish` gets to see it.
        auto copy = *request;
        copy.temporaryPackage = temporary;
        return exportPackage (copy, *result, error, progress);
    };
}

// Expects a launch that is fully filled in, and runs on the message thread. The operation's lock
// is released on each way out: by the completion, by the cleanup of a dropped run, or at the end
// here when the frame refuses the launch. A new way out needs a release too.
void launchBankExport (PackageOperationFrame& frame, PackageWorker& worker, PackageOperationJournal& journal,
                       const juce::File& stagingRoot, ExportLaunch launch,
                       const std::function<void (const juce::String&)>& onJobStage)
{
    // Begin comes first because the temporary names are made with the operation id it returns. The
    // journal then learns of the temporary package before the job that writes it can start.
    const auto run = frame.begin (launch.start);
    const auto temporaries = SetPackage::makeExportTemporaries (launch.start.packageFile, stagingRoot, run.operationId);
    auto operationLock = nameExportTemporariesAndLock (
        journal, run, temporaries.token, temporaries.temporaryPackage, {},
        launch.perfOperation + ": the journal could not record the temporary package of op ");

    // The job fills this on the worker and the completion reads it afterwards, so the shared
    // pointer needs no lock of its own.
    auto outcome = std::make_shared<BankExportOutcome>();
    // The worker is held by reference and must outlive the job; the rest is captured by value.
    // `launch` is copied and not moved, because the completion and the call to the frame below
    // still use it.
    auto job = [outcome, run, &worker, operationLock, onJobStage, launch, temporary = temporaries.temporaryPackage]
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        PackageExportProgress progress;
        // Capturing onJobStage by reference is enough: it is the job's own copy, and `progress`
        // ends before the job does.
        progress.onStage = [&worker, &onJobStage] (const juce::String& text)
        {
            worker.setStage (text);
            if (onJobStage)
                onJobStage (text);
        };
        // A plain pointer into the run. The job's copy of `run` keeps the value alive while the
        // package is written.
        progress.progress = run.progress.get();
        progress.isCanceled = [cancel = run.cancel] { return cancel.isCancelled(); };
        progress.perfHook = makePackagePerfHook (launch.perfOperation);
        outcome->succeeded = launch.write (temporary, progress, outcome->error);
        logPackagePerfPhase (launch.perfOperation, "worker_package_write",
                             juce::Time::getMillisecondCounterHiRes() - started,
                             "ok=" + juce::String (outcome->succeeded ? 1 : 0) + " includeMedia="
                                 + juce::String (launch.includeMedia ? 1 : 0) + launch.perfCounts);
    };
    auto completion = [safe = juce::WeakReference<PackageOperationFrame> (&frame), outcome, run, operationLock, launch]
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto* live = safe.get();
        // With the frame gone there is no one to report to, so only the lock is let go.
        if (live == nullptr)
        {
            operationLock->release();
            return;
        }
        // The operation is closed while the lock is still held. Released earlier, the lock would
        // leave a moment in which another instance's start-up sweep could take the still open
        // record for an abandoned one.
        const auto ended = live->closeOperation (run, outcome->succeeded, outcome->error);
        operationLock->release();
        // Gets the outcome that the frame settled on, not the bare success flag, so a cancel can
        // be told from a failure.
        launch.finish (ended, outcome->error);
        logPackagePerfPhase (launch.perfOperation, "mt_complete", juce::Time::getMillisecondCounterHiRes() - started,
                             "ok=" + juce::String (outcome->succeeded ? 1 : 0));
    };
    // Runs in place of the completion, so it has to release the lock itself.
    auto onDropped = frame.makePackageSuppressedCleanup (
        { run.operationId, launch.canceledText, [operationLock] { operationLock->release(); }, {} });
    // The start status appears only after the frame took the job. On a refusal neither the
    // completion nor the cleanup can be relied on, so the lock is released right here.
    if (frame.launch (run, launch.start.firstStage, std::move (job), std::move (completion), std::move (onDropped),
                      PackageOperationFrame::exportBusyText))
        frame.showStatus (launch.startStatus);
    else
        operationLock->release();
}
} // namespace

// How an export's end is told: the history event (written only while the
// Set it came from is still open), the status and closing dialog of a
// success, and the texts of a cancel and a failure.
struct BankPackageFlows::ExportEnding
{
    // Both exports fill this struct by position, and all fields after the first are strings. A
    // field moved or inserted here would put texts in the wrong places without a compile error, so
    // change both initialisers with it.
    juce::File sourceSetFile;
    juce::String historyEvent, historyTarget, historyDetails;
    juce::String succeededStatus, completeTitle, completeText;
    juce::String canceledStatus;
    // Status and text of a failure are beginnings that the error is appended to, which is why they
    // end in a colon and a space or in blank lines.
    juce::String failedStatus, failedTitle, failedText;
};

void BankPackageFlows::showExportEnding (PackageOperationOutcome outcome, const juce::String& error,
                                         const ExportEnding& ending)
{
    auto& frame = services.frame;
    switch (outcome)
    {
        case PackageOperationOutcome::succeeded:
            // Only the history entry depends on the Set. After a switch to another Set the status
            // and the dialog still tell of the finished export, but the other Set's history gets
            // no entry for it.
            if (services.setSession.switching.getOpenSetFile() == ending.sourceSetFile)
                services.setHistory.append (ending.historyEvent, ending.historyTarget, ending.historyDetails);
            frame.showStatus (ending.succeededStatus);
            if (services.messageBoxes != nullptr)
                services.messageBoxes->show (MessageBoxes::Icon::information, ending.completeTitle, ending.completeText);
            break;
        case PackageOperationOutcome::canceled:
            // A cancel shows a status only, with no dialog, and its error text is not used.
            frame.showStatus (ending.canceledStatus);
            break;
        case PackageOperationOutcome::failed:
            frame.showStatus (ending.failedStatus + error);
            if (services.messageBoxes != nullptr)
                showLoggedWarning (*services.messageBoxes, ending.failedTitle, ending.failedText + error);
            break;
    }
}

void BankPackageFlows::startBankExport (const juce::File& chosen, std::uint64_t bankToken, bool includeMedia)
{
    auto& frame = services.frame;
    // `chosen` arrives as the user picked it, so the extension is put on again here. This gives
    // the same file that the replace question was asked about.
    const auto packageFile = withBankPackageExtension (chosen);
    // Asked again at this point, since another operation may have begun while the dialogs were
    // open. It also comes before any copying is done.
    if (frame.refuseIfBusy (PackageOperationFrame::exportBusyText))
        return;
    // The Bank as it is now, found again: a Bank deleted meanwhile is not
    // exported, and no other Bank in its place.
    const auto* bank = services.setModel.findBankByRuntimeToken (bankToken);
    if (bank == nullptr || ! isOpenSetFile())
    {
        frame.showStatus (bank == nullptr ? "No active Bank to export." : "Open or save a set before exporting a Bank.");
        return;
    }

    // The worker reads this copy and not the model, so edits made after this point neither reach
    // the package nor race with its writing.
    auto request = std::make_shared<BankPackage::ExportRequest>();
    request->destination = packageFile;
    request->bank = *bank;
    request->carts = cartsOfBank (services.setModel, bank->id);
    request->options.includeMedia = includeMedia;
    // Remembered now, to be compared with the open Set when the export ends.
    const auto sourceSetFile = services.setSession.switching.getOpenSetFile();

    auto launch = makeExportLaunch (PackageOperationType::bankExport, packageFile, BankPackage::bankPackageTypeId,
                                    includeMedia);
    launch.start.title = "Exporting Bank Package";
    launch.start.cancelText = "Canceling Bank Package export...";
    launch.perfOperation = "bank_export";
    launch.perfCounts = " carts=" + juce::String ((int) request->carts.size());
    launch.canceledText = BankPackage::exportCanceledText;
    launch.startStatus = includeMedia ? "Preparing portable Bank package..." : "Exporting Bank...";
    auto result = std::make_shared<BankPackage::ExportResult>();
    launch.write = makeExportWrite (request, result, &BankPackage::exportBank);
    // Holds the request so that the closing texts name the Bank as it was exported, even if it was
    // renamed or deleted during the run. The weak reference covers flows that are gone by then.
    launch.finish = [safe = juce::WeakReference<BankPackageFlows> (this), request, result, packageFile, sourceSetFile]
                    (PackageOperationOutcome outcome, const juce::String& error)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        const auto& bankName = request->bank.name;
        // Values go by position into ExportEnding. The empty braces are historyDetails, which a
        // single Bank's export leaves blank.
        self->showExportEnding (outcome, error,
                                { sourceSetFile, "bank.exported", packageFile.getFileName(), {},
                                  bankExportedStatus (bankName, packageFile, *result), "Bank Export Complete",
                                  bankExportedDialogText (bankName, packageFile, *result),
                                  BankPackage::exportCanceledText, "Bank export failed: ", "Bank Export Failed",
                                  "The Bank Package could not be written:\n\n" });
    };
    launchBankExport (frame, services.packageWorker, services.journal, services.appDataRoot.getChildFile ("staging"),
                      std::move (launch), callbacks.onJobStage);
}

//==============================================================================
void BankPackageFlows::exportBankCollectionPackage()
{
    auto& frame = services.frame;
    if (! isOpenSetFile())
    {
        frame.showStatus ("Open or save a set before exporting a Bank Collection.");
        return;
    }
    const auto& model = services.setModel;
    if (model.banks.empty())
    {
        frame.showStatus ("No Banks to export.");
        return;
    }
    // The rows are copies for the window to show, and each carries its Bank's index, by which the
    // choice is looked up in the model again.
    std::vector<BankCollectionExportComponent::BankRow> rows;
    for (const auto& bank : model.banks)
        rows.push_back ({ bank.name, bank.index, (int) cartsOfBank (model, bank.id).size() });
    const auto displayName = services.setSession.switching.setDisplayNameForFile (services.setSession.switching.getOpenSetFile());

    MaintenanceViewWindow window;
    window.title = "Export Bank Collection Package";
    window.resizable = false;
    window.centreOn = dialogParent();
    window.attachShortcuts = callbacks.attachDetachedWindowShortcuts;
    showMaintenanceView<BankCollectionExportComponent> (
        std::make_unique<BankCollectionExportComponent>(), window,
        [rows = std::move (rows), displayName] (BankCollectionExportComponent& view) mutable
        { view.setBanks (std::move (rows), displayName); },
        [safe = juce::WeakReference<BankPackageFlows> (this)] (BankCollectionExportComponent& view)
        {
            // `content` is the view that owns this callback, so the pointer is good whenever the
            // view calls it. The flows have no such tie to the window and are checked through the
            // weak reference.
            view.onExport = [safe, content = &view] (std::vector<int> indices, bool includeMedia, juce::String name)
            {
                auto* self = safe.get();
                if (self == nullptr)
                    return;
                // Indices that no longer lead to a Bank are dropped. If 1 and 4 were chosen and 4
                // is gone, the export goes on with 1 alone.
                std::vector<int> found;
                for (int index : indices)
                    if (self->services.setModel.findBank (index) != nullptr)
                        found.push_back (index);
                if (found.empty())
                    return; // the window stays open
                // Closes the window only once there is something to export. The call after it uses
                // the local list and the parameters, nothing from the view.
                if (auto* dialog = content->findParentComponentOfClass<juce::DialogWindow>())
                    dialog->exitModalState (0);
                self->exportChosenBanks (found, includeMedia, name);
            };
        });
}

void BankPackageFlows::exportChosenBanks (const std::vector<int>& bankIndices, bool includeMedia,
                                          const juce::String& collectionName)
{
    // Turns indices into tokens before the file chooser opens. An index names a place and could
    // lead to another Bank by the time a file is picked, while a token stays with its Bank.
    std::vector<std::uint64_t> tokens;
    for (int index : bankIndices)
        if (const auto* bank = services.setModel.findBank (index))
            tokens.push_back (bank->runtimeToken);
    if (tokens.empty() || services.fileChoosers == nullptr)
        return;
    // Comes after the early return, so a call with nothing to export leaves a pending auto-save
    // alone.
    services.setSession.saving.cancelAutoSave();

    // Only the suggested file name gets these fallbacks. No collection name gives "Bank
    // Collection"; a name of which nothing is left after cleaning gives "Untitled Set". The
    // collection name itself travels on unchanged, empty or not.
    auto name = sanitizeFileName (collectionName.isNotEmpty() ? collectionName : juce::String ("Bank Collection"));
    if (name.isEmpty())
        name = sanitizeFileName ("Untitled Set");
    if (name.isEmpty())
        name = "Untitled Set";
    const auto setFile = services.setSession.switching.getOpenSetFile();
    platform::FileChoosers::Request request;
    request.title = "Export Bank Collection Package";
    request.initialLocation = exportStartFolder (setFile).getChildFile (name);
    request.patterns = "*.tarvelopkg";
    request.saveMode = true;
    request.warnAboutOverwrite = true;
    // The Set's name and stable id are read now and carried along with the tokens. The Banks
    // themselves are copied only after a file was picked and any replace question answered.
    services.fileChoosers->choose (
        request, [safe = juce::WeakReference<BankPackageFlows> (this), tokens, includeMedia, collectionName,
                  setName = services.setSession.switching.setDisplayNameForFile (setFile),
                  stableSetId = services.setModel.stableSetId] (const juce::File& chosen)
        {
            if (auto* self = safe.get(); self != nullptr && chosen != juce::File())
                self->askBeforeReplacingExport (withCollectionPackageExtension (chosen), chosen,
                                                [safe, chosen, tokens, includeMedia, collectionName, setName, stableSetId]
                                                {
                                                    if (auto* later = safe.get())
                                                        later->startCollectionExport (chosen, tokens, includeMedia,
                                                                                      collectionName, setName, stableSetId);
                                                });
        });
}

void BankPackageFlows::startCollectionExport (const juce::File& chosen, std::vector<std::uint64_t> bankTokens,
                                              bool includeMedia, const juce::String& collectionName,
                                              const juce::String& sourceSetName, const juce::String& sourceStableSetId)
{
    auto& frame = services.frame;
    const auto packageFile = withCollectionPackageExtension (chosen);
    if (frame.refuseIfBusy (PackageOperationFrame::exportBusyText))
        return;

    auto request = std::make_shared<BankCollectionPackage::ExportRequest>();
    request->destination = packageFile;
    request->sourceSetName = sourceSetName;
    request->sourceSetStableId = sourceStableSetId;
    request->options.includeMedia = includeMedia;
    request->options.collectionName = collectionName;
    // Both lists grow in the same step, so carts[i] always belongs to banks[i]. A token without a
    // Bank adds to neither: of A, B and C with B deleted, the request holds A and C with their two
    // cart lists.
    for (auto token : bankTokens)
    {
        if (const auto* bank = services.setModel.findBankByRuntimeToken (token))
        {
            request->banks.push_back (*bank);
            request->carts.push_back (cartsOfBank (services.setModel, bank->id));
        }
    }
    // Reached when every chosen Bank was deleted or the Set was closed during the dialogs. Both
    // cases show the same text.
    if (request->banks.empty() || ! isOpenSetFile())
    {
        frame.showStatus ("No Banks to export.");
        return;
    }
    const auto sourceSetFile = services.setSession.switching.getOpenSetFile();

    auto launch = makeExportLaunch (PackageOperationType::bankCollectionExport, packageFile,
                                    BankCollectionPackage::collectionPackageTypeId, includeMedia);
    launch.start.title = "Exporting Bank Collection";
    launch.start.cancelText = "Canceling Bank Collection export...";
    launch.perfOperation = "bank_collection_export";
    // Counts the Banks that were found, which can be fewer than were chosen.
    launch.perfCounts = " banks=" + juce::String ((int) request->banks.size());
    launch.canceledText = BankCollectionPackage::exportCanceledText;
    launch.startStatus = includeMedia ? "Preparing Bank Collection package..." : "Exporting Bank Collection...";
    auto result = std::make_shared<BankCollectionPackage::ExportResult>();
    launch.write = makeExportWrite (request, result, &BankCollectionPackage::exportCollection);
    launch.finish = [safe = juce::WeakReference<BankPackageFlows> (this), request, result, packageFile, sourceSetFile]
                    (PackageOperationOutcome outcome, const juce::String& error)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        const auto& name = request->options.collectionName;
        // Filled by position like the single Bank's ending, but with history details. The name and
        // the source Set's name come from the request, so they are those of the start of the
        // export.
        self->showExportEnding (
            outcome, error,
            { sourceSetFile, "bank_collection.exported", packageFile.getFileName(),
              collectionExportedDetails (name, request->sourceSetName, packageFile, *result),
              collectionExportedStatus (name, packageFile, *result), "Bank Collection Export Complete",
              collectionExportedDialogText (name, packageFile, *result), BankCollectionPackage::exportCanceledText,
              "Bank Collection export failed: ", "Bank Collection Export Failed",
              "The Bank Collection Package could not be written:\n\n" });
    };
    launchBankExport (frame, services.packageWorker, services.journal, services.appDataRoot.getChildFile ("staging"),
                      std::move (launch), callbacks.onJobStage);
}

} // namespace tarvelo
