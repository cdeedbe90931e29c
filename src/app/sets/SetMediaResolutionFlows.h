#pragma once

#include "library/OpenSetMediaResolution.h"
#include "model/SQLiteSetStore.h"
#include "packages/PackageWorker.h"
#include "ui/widgets/ProgressBadge.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace tarvelo
{

class SetSession;

// What the media resolution works on, lent by the main component (or a
// test). Every reference outlives the flows.
struct SetMediaResolutionServices
{
    MediaLibrary& mediaLibrary;
    SetModel& setModel;
    std::unique_ptr<SQLiteSetStore>& openSetStore;
    SetSession& setSession;
    // Runs the staging; the other worker only makes a resolution skip.
    PackageWorker& importWorker;
    PackageWorker& packageWorker;
    ImportProgressBadge& importProgressBadge;
};

struct SetMediaResolutionCallbacks
{
    std::function<void (const juce::String&)> showStatusMessage;
    // The cue pads and the views after the model changed.
    std::function<void()> refreshPadsFromModel;
    // Optional: the open cue pad editor after a pad's media changed, the
    // missing-media indicator, preloads of the changed Set, and whether a
    // drop or assignment import is running.
    std::function<void (int cartId)> refreshEditorForCart;
    std::function<void()> refreshMissingMediaIndicator;
    std::function<void()> schedulePreloads;
    std::function<bool()> isMediaImportRunning;
};

// The media resolution of a Set brought in from elsewhere: after the Set
// is opened, pads whose library asset resolves to another file are relinked
// at once, and pads whose audio must be imported (their own file, or one of
// the same name in the folder the Set came from) are imported in the
// background on the import worker and pointed at the library's copy. The Set
// is saved when anything changed. Runs only for a Set whose opening path
// remembered search folders, and applies nothing once another Set has been
// opened. Owned by the main component; message thread.
class SetMediaResolutionFlows final
{
public:
    SetMediaResolutionFlows (SetMediaResolutionServices services, SetMediaResolutionCallbacks callbacks);
    ~SetMediaResolutionFlows();

    // The folders an opening path found the Set in (directories only, each
    // once by its path key).
    void rememberMediaSearchRoots (const juce::File& setFile, const juce::Array<juce::File>& folders);
    juce::Array<juce::File> takeMediaSearchRoots (const juce::File& setFile);
    // After a Set was committed with this applied-Set sequence.
    void startOpenSetMediaResolutionIfNeeded (const juce::File& setFile, std::uint64_t appliedSetSequence);

    // The badge's Cancel: sets the current import cancel token.
    void showImportCancelChip();
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;
    CancelFlag getImportCancelFlag() const { return importCancelFlag; }

private:
    struct Running;
    bool isCurrent (const juce::String& setKey, std::uint64_t sequence) const;
    // Saves the model into the open store after the lock re-check; the
    // status is shown when it could not.
    enum class SaveOutcome
    {
        saved,
        failed,  // the Set stays modified
        lockLost // another instance owns the Set now
    };
    SaveOutcome saveResolvedSet();
    void afterModelChanged (bool scheduleLoads);
    void complete (const std::shared_ptr<Running>& running);

    SetMediaResolutionServices services;
    SetMediaResolutionCallbacks host;
    std::map<juce::String, juce::Array<juce::File>> pendingSearchRoots;
    CancelFlag importCancelFlag = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetMediaResolutionFlows)
    JUCE_DECLARE_NON_COPYABLE (SetMediaResolutionFlows)
};

} // namespace tarvelo
