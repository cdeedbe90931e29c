/*
 * Rows are built in two stages: a pool job scans folders into DiscoveredSetFile lists, then the
 * message thread registers what was found and turns registry entries and drafts into rows. A
 * request for rows either consumes a prepared list or answers from the registry at once and starts
 * a scan. The generation number ties a result to the scan that produced it, and the shared alive
 * flag ties it to a provider that still exists. The row lists and the prepared flag belong to the
 * message thread alone, so they need no lock.
 */
#include "sets/SidebarSetRows.h"

#include "platform/MonotonicClock.h"

#include "model/SQLiteSetStore.h"
#include "sets/SetsRegistry.h"

#include <algorithm>

namespace tarvelo
{

std::vector<DiscoveredSetFile> scanSetsFolderForSidebar (const juce::File& folder)
{
    std::vector<DiscoveredSetFile> found;
    if (! folder.isDirectory())
        return found;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.tarvelo"))
    {
        DiscoveredSetFile entry;
        entry.file = file;
        entry.softDeleted = SQLiteSetStore::isSoftDeleted (file);
        // The identity is read only when the file is not marked deleted. A failed read empties all
        // three strings, so a half-read identity cannot be registered; the file stays in the list
        // and a draft can still be shown under its file name.
        if (! entry.softDeleted
            && ! SQLiteSetStore::readSetIdentity (file, entry.stableSetId, entry.contentFingerprint, entry.displayName))
        {
            entry.stableSetId.clear();
            entry.contentFingerprint.clear();
            entry.displayName.clear();
        }
        found.push_back (std::move (entry));
    }
    return found;
}

void registerDiscoveredSets (SetsRegistry& registry, const std::vector<DiscoveredSetFile>& files)
{
    for (const auto& f : files)
        if (! f.softDeleted && f.stableSetId.isNotEmpty())
            registry.registerOpenedInPlace (f.file, f.stableSetId, f.displayName, f.contentFingerprint);
}

std::vector<SetsListComponent::Row> buildSidebarSetEntries (SetsRegistry& registry)
{
    std::vector<SetsListComponent::Row> rows;
    for (const auto& entry : registry.listForSidebar())
    {
        SetsListComponent::Row row;
        row.file = entry.file;
        row.displayName = entry.displayName.isNotEmpty() ? entry.displayName : entry.file.getFileNameWithoutExtension();
        row.stableSetId = entry.stableSetId;
        row.isMissing = ! entry.file.existsAsFile();
        row.isPinned = entry.pinned;
        rows.push_back (std::move (row));
    }
    return rows;
}

std::vector<SetsListComponent::Row> buildSidebarDraftEntries (const std::vector<DiscoveredSetFile>& drafts)
{
    std::vector<SetsListComponent::Row> rows;
    for (const auto& draft : drafts)
    {
        if (draft.softDeleted)
            continue;
        SetsListComponent::Row row;
        row.file = draft.file;
        row.displayName = draft.displayName.isNotEmpty() ? draft.displayName : draft.file.getFileNameWithoutExtension();
        row.stableSetId = draft.stableSetId;
        row.isDraft = true;
        rows.push_back (std::move (row));
    }
    // Natural order puts "Set 2" before "Set 10"; the stable sort keeps drafts of equal name in
    // listing order.
    std::stable_sort (rows.begin(), rows.end(), [] (const auto& a, const auto& b)
                      { return a.displayName.compareNatural (b.displayName) < 0; });
    return rows;
}

//==============================================================================
SidebarSetRowsProvider::SidebarSetRowsProvider (SetsRegistry& setsRegistry, platform::WorkerPool& discoveryPool,
                                                std::function<juce::File()> setsFolder, juce::File drafts)
    : registry (setsRegistry), pool (discoveryPool), folderSource (std::move (setsFolder)), draftsFolder (std::move (drafts))
{
}

SidebarSetRowsProvider::~SidebarSetRowsProvider()
{
    // A scan may still be running in the pool. Its job holds its own share of the flag, so the
    // flag stays readable after this object is gone.
    alive->store (false);
}

std::vector<SetsListComponent::Row> SidebarSetRowsProvider::takeRows()
{
    // Prepared rows are handed out once. Answering the refresh that onRowsPrepared causes from
    // them, without another scan, keeps scan and refresh from triggering each other endlessly. A
    // separate flag is needed because an empty list is a valid result.
    if (prepared)
    {
        prepared = false;
        return std::exchange (preparedRows, {});
    }
    refreshAsync();
    return registryAndDraftRows();
}

std::vector<SetsListComponent::Row> SidebarSetRowsProvider::registryAndDraftRows()
{
    auto rows = buildSidebarSetEntries (registry);
    // A file that already has a registry row is not repeated as a draft; files are compared by
    // path, not by stable id.
    for (const auto& draft : draftRows)
        if (std::none_of (rows.begin(), rows.end(), [&draft] (const auto& row) { return row.file == draft.file; }))
            rows.push_back (draft);
    return rows;
}

void SidebarSetRowsProvider::refreshAsync()
{
    auto folder = folderSource ? folderSource() : juce::File();
    if (folder != juce::File())
        folder.createDirectory();
    // Raising the number makes every earlier scan stale: once scan 5 has started, the result of
    // scan 4 is dropped even if it arrives last.
    const int scanGeneration = ++generation;

    // The job works on copies of the folders. It passes self on without using it, since only the
    // message thread can tell whether the provider still exists.
    pool.addJob ([folder, drafts = draftsFolder, scanGeneration, flag = alive, self = this]
    {
        const auto start = platform::nowMs();
        auto files = scanSetsFolderForSidebar (folder);
        auto draftFiles = drafts != juce::File() && drafts != folder ? scanSetsFolderForSidebar (drafts)
                                                                      : std::vector<DiscoveredSetFile>();
        const auto scanMs = platform::nowMs() - start;
        juce::MessageManager::callAsync ([flag, self, scanGeneration, scanMs, files = std::move (files),
                                          draftFiles = std::move (draftFiles)]() mutable
        {
            if (flag->load())
                self->applyResult (scanGeneration, std::move (files), std::move (draftFiles), scanMs);
        });
    });
}

void SidebarSetRowsProvider::applyResult (int scanGeneration, std::vector<DiscoveredSetFile>&& files,
                                          std::vector<DiscoveredSetFile>&& drafts, double scanMs)
{
    if (scanGeneration != generation.load())
        return;
    const auto start = platform::nowMs();
    // The order matters: the rows are built from the registry, so registering comes first, and
    // prepared must be set before the callback, whose refresh asks takeRows for them.
    registerDiscoveredSets (registry, files);
    draftRows = buildSidebarDraftEntries (drafts);
    preparedRows = registryAndDraftRows();
    prepared = true;
    if (onRowsPrepared)
        onRowsPrepared();
    const auto applyMs = platform::nowMs() - start;
    // The file count covers the Sets folder, deleted and unreadable files included, but not the
    // drafts. The apply time includes whatever onRowsPrepared did.
    juce::Logger::writeToLog ("[sidebar-discover] gen=" + juce::String (scanGeneration)
                              + " files=" + juce::String ((int) files.size())
                              + " discoverMs(offMT)=" + juce::String (scanMs, 2)
                              + " applyMs(MT)=" + juce::String (applyMs, 2));
}

} // namespace tarvelo
