#include "sets/SidebarSetRows.h"

#include "platform/MonotonicClock.h"

#include "model/SQLiteSetStore.h"
#include "sets/SetsRegistry.h"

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

//==============================================================================
SidebarSetRowsProvider::SidebarSetRowsProvider (SetsRegistry& setsRegistry, platform::WorkerPool& discoveryPool,
                                                std::function<juce::File()> setsFolder)
    : registry (setsRegistry), pool (discoveryPool), folderSource (std::move (setsFolder))
{
}

SidebarSetRowsProvider::~SidebarSetRowsProvider()
{
    alive->store (false);
}

std::vector<SetsListComponent::Row> SidebarSetRowsProvider::takeRows()
{
    if (prepared)
    {
        prepared = false;
        return std::exchange (preparedRows, {});
    }
    refreshAsync();
    return buildSidebarSetEntries (registry);
}

void SidebarSetRowsProvider::refreshAsync()
{
    auto folder = folderSource ? folderSource() : juce::File();
    if (folder != juce::File())
        folder.createDirectory();
    const int scanGeneration = ++generation;

    pool.addJob ([folder, scanGeneration, flag = alive, self = this]
    {
        const auto start = platform::nowMs();
        auto files = scanSetsFolderForSidebar (folder);
        const auto scanMs = platform::nowMs() - start;
        juce::MessageManager::callAsync ([flag, self, scanGeneration, scanMs, files = std::move (files)]() mutable
        {
            if (flag->load())
                self->applyResult (scanGeneration, std::move (files), scanMs);
        });
    });
}

void SidebarSetRowsProvider::applyResult (int scanGeneration, std::vector<DiscoveredSetFile>&& files, double scanMs)
{
    if (scanGeneration != generation.load())
        return;
    const auto start = platform::nowMs();
    registerDiscoveredSets (registry, files);
    preparedRows = buildSidebarSetEntries (registry);
    prepared = true;
    if (onRowsPrepared)
        onRowsPrepared();
    const auto applyMs = platform::nowMs() - start;
    juce::Logger::writeToLog ("[sidebar-discover] gen=" + juce::String (scanGeneration)
                              + " files=" + juce::String ((int) files.size())
                              + " discoverMs(offMT)=" + juce::String (scanMs, 2)
                              + " applyMs(MT)=" + juce::String (applyMs, 2));
}

} // namespace tarvelo
