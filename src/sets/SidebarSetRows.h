#pragma once

#include "platform/WorkerPool.h"
#include "sets/SetsListComponent.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class SetsRegistry;

// One Set file found in the Sets folder, read off the message thread.
struct DiscoveredSetFile
{
    juce::File file;
    juce::String stableSetId, contentFingerprint, displayName; // empty when not read
    bool softDeleted = false;
};

// Every "*.tarvelo" file directly in the folder, in listing order, with its
// deletion mark and, when not deleted, its identity. Reads only the closed
// Set files; any thread.
std::vector<DiscoveredSetFile> scanSetsFolderForSidebar (const juce::File& folder);

// Registers each file that is not deleted and has a stable id (a known row
// keeps its path and name). Message thread.
void registerDiscoveredSets (SetsRegistry& registry, const std::vector<DiscoveredSetFile>& files);

// The Set list's rows from the registry, in its order: the registry's name,
// else the file name; never drafts; missing when the file is gone.
std::vector<SetsListComponent::Row> buildSidebarSetEntries (SetsRegistry& registry);

// The rows of the drafts found in the drafts folder (never registered):
// tagged Draft, named as the file says, else by the file name; deleted ones
// left out; sorted by name.
std::vector<SetsListComponent::Row> buildSidebarDraftEntries (const std::vector<DiscoveredSetFile>& drafts);

// The Set list's row provider. Reading 200 Set files takes far longer than a
// frame, so the message thread never does it: takeRows() hands the rows a
// finished background scan prepared, else the registry's rows as they are
// while a scan of the Sets folder starts on the discovery pool. When that
// scan is back (and still the newest), the message thread registers what it
// found, prepares the rows and calls onRowsPrepared, whose refresh of the
// list takes them. When given a drafts folder, the same scan lists the
// drafts in it, whose rows follow the registry's.
//
// Owned by the main component beside the registry and the pool, both of
// which outlive it; message thread only (the scan itself runs on the pool).
class SidebarSetRowsProvider final
{
public:
    SidebarSetRowsProvider (SetsRegistry& registry, platform::WorkerPool& discoveryPool,
                            std::function<juce::File()> setsFolder, juce::File draftsFolder = {});
    ~SidebarSetRowsProvider();

    // Called on the message thread once prepared rows wait; typically
    // refreshes the Set list.
    std::function<void()> onRowsPrepared;

    // Install as SetsListComponent::rowsProvider.
    std::vector<SetsListComponent::Row> takeRows();
    // Starts a scan; only the newest scan's result is applied.
    void refreshAsync();

    bool hasPreparedRows() const noexcept { return prepared; }
    int currentGeneration() const noexcept { return generation.load(); }

private:
    void applyResult (int scanGeneration, std::vector<DiscoveredSetFile>&& files,
                      std::vector<DiscoveredSetFile>&& drafts, double scanMs);
    std::vector<SetsListComponent::Row> registryAndDraftRows();

    SetsRegistry& registry;
    platform::WorkerPool& pool;
    std::function<juce::File()> folderSource;
    juce::File draftsFolder;
    std::vector<SetsListComponent::Row> draftRows; // of the newest applied scan
    std::atomic<int> generation { 0 };
    std::vector<SetsListComponent::Row> preparedRows;
    bool prepared = false;
    // Cleared by the destructor; posted results check it on the message thread.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};

} // namespace tarvelo
