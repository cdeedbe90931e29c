// SetSessionFlows: construction, the names Sets are shown under, and the
// message boxes every flow goes through.
#include "app/sets/SetSessionFlows.h"

#include "library/MediaLibraryLookup.h"

#include "model/SameFile.h"
#include "sets/SetNaming.h"

namespace tarvelo
{

// The header's reference members bind to fields of the `services` member, so it must stay declared
// ahead of them.
SetSessionFlows::SetSessionFlows (SetSessionServices servicesToUse, SetSessionCallbacks callbacks)
    : services (std::move (servicesToUse)), host (std::move (callbacks))
{
    if (services.mediaLibrary != nullptr)
        mediaLookup = std::make_unique<MediaLibraryLookup> (*services.mediaLibrary);
}

SetSessionFlows::~SetSessionFlows()
{
    // The timer's callback captures `this`; a pending auto-save is dropped here, not written.
    autoSaveTimer.stopTimer();
}

juce::String SetSessionFlows::setDisplayNameForFile (const juce::File& file) const
{
    if (file == juce::File())
        return {};
    // The open Set's name comes from the model, which can be ahead of its file; an empty one falls
    // back to the file name.
    if (isSetFileOpen() && sameFile (file, openSetStore->file()))
        return setModel.displayName.isNotEmpty() ? setModel.displayName : file.getFileNameWithoutExtension();
    return storedSetDisplayName (file);
}

void SetSessionFlows::cancelSetLoad()
{
    // The loader is null until the first load.
    if (setLoader != nullptr)
        setLoader->cancel();
}

void SetSessionFlows::showLoadedSetForTesting (std::unique_ptr<SQLiteSetStore> store)
{
    // Whatever Set the start-up was about to open gives way.
    cancelSetLoad();
    // Cancelling leaves this number standing; zero means no request is pending.
    pendingAsyncGeneration = 0;
    // Detached before the assignment below destroys the outgoing store.
    setHistory.detach();
    // A null argument becomes a closed store, since `openSetStore` must never be null.
    openSetStore = store != nullptr ? std::move (store) : std::make_unique<SQLiteSetStore>();
    if (openSetStore->isOpen())
        attachSetHistory();
    setModified = false;
    activeBankIndex = 0;
    refreshViewsFromModel();
}

void SetSessionFlows::refreshViewsFromModel()
{
    host.refreshViewsFromModel();
    // Cleared only after the callback returns, so code it runs still sees a switch in progress.
    setSwitchInProgress = false;
}

juce::String SetSessionFlows::setListNotUpdatedText()
{
    // Starts with a comma because it is appended to a status sentence.
    return ", but the Set list couldn't be updated (it refreshes when the Set is next opened).";
}

void SetSessionFlows::ask (int icon, const juce::String& title, const juce::String& message,
                           std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult)
{
    messageBoxes->ask (host.dialogParent ? host.dialogParent() : nullptr, icon, title, message, std::move (buttons),
                       std::move (onResult));
}

void SetSessionFlows::showWarningBox (const juce::String& title, const juce::String& message)
{
    // Line breaks become spaces, so "a\nb" in the message is logged as "a b".
    juce::Logger::writeToLog ("[message-box] " + title + ": " + message.replace ("\n", " "));
    messageBoxes->show (MessageBoxes::Icon::warning, title, message);
}

} // namespace tarvelo
