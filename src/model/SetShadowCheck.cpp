/*
 * A second, asynchronous read of a Set file is requested here and its result is turned into log
 * lines. The request keeps the cue usage rows of the synchronous open together with the generation
 * the loader returned, and the later drain uses that number to tell whether the rows belong to a
 * result. The comparing itself is done by free functions that return results, which are formatted
 * here.
 */
#include "model/SetShadowCheck.h"

#include "model/IMediaLibraryLookup.h"

namespace tarvelo
{

SetShadowCheck::SetShadowCheck (LineSink lineSink) : sink (std::move (lineSink))
{
    // Calling an empty std::function throws, so the fallback is set once here and drain can call
    // the sink without a test.
    if (! sink)
        sink = [] (const juce::String& line) { juce::Logger::writeToLog (line); };
}

std::int32_t SetShadowCheck::requestAfterSynchronousOpen (SetLoader& loader, const juce::File& file,
                                                          const SetModel& model, std::vector<CueUsageRow> usageRead,
                                                          const IMediaLibraryLookup* library,
                                                          std::unordered_set<std::int32_t> visibleBankIds,
                                                          std::int64_t nowMs)
{
    std::shared_ptr<const MediaResolveSnapshot> media;
    if (library != nullptr)
    {
        // The digest is filled while still mutable and then moved into a pointer to const, so
        // nobody can alter it once the loader has it.
        auto digest = std::make_shared<MediaResolveSnapshot>();
        digest->assets = lookupCartMediaAssets (*library, model.carts);
        media = std::move (digest);
    }
    // A new request overwrites the previous capture; only the latest one can be matched.
    capturedUsage = std::move (usageRead);
    capturedGeneration = loader.request (file, std::move (media), std::move (visibleBankIds), nowMs,
                                         static_cast<std::int32_t> (SetLoadKind::ShadowCheck));
    return capturedGeneration;
}

void SetShadowCheck::drain (SetLoader& loader, const SetModel& model, const IMediaLibraryLookup* library,
                            const OpenResultSink& onOpenResult)
{
    // Read once before the loop, so the whole batch is judged against the same generation.
    const auto current = loader.currentGeneration();
    for (auto& loaded : loader.takeResults())
    {
        if (loaded.kind == static_cast<std::int32_t> (SetLoadKind::Open))
        {
            if (onOpenResult)
                onOpenResult (std::move (loaded));
            continue;
        }
        if (loaded.generation != current)
            continue;
        // The rows are passed on only if they came with this very request; otherwise null makes
        // the cue usage line say it was skipped.
        const auto* captured = loaded.generation == capturedGeneration ? &capturedUsage : nullptr;
        for (auto& line : shadowCheckLines (loaded, model, captured, library))
            sink (line);
    }
}

juce::StringArray shadowCheckLines (const LoadedSet& loaded, const SetModel& model,
                                    const std::vector<CueUsageRow>* capturedUsage, const IMediaLibraryLookup* library)
{
    juce::StringArray lines;
    const auto generation = loaded.generation;
    // A failed read has no content worth comparing, so its fault is the only line.
    if (! loaded.ok)
    {
        lines.add ("[set-shadow] gen=" + juce::String (generation) + " read-failed fault="
                   + setLoadFaultName (loaded.fault));
        return lines;
    }

    lines.add (diffLoadedSetAgainstModel (loaded.snapshot, model).formatSetLine (generation));

    if (capturedUsage != nullptr)
        lines.add (diffCueUsageRows (loaded.snapshot.cueUsage, *capturedUsage).formatCueUsageLine (generation));
    else
        lines.add ("[set-shadow] cueUsage gen=" + juce::String (generation)
                   + " skipped (no matching synchronous-load capture)");

    // The model's rows are built now from the live library, while the loaded rows rest on the
    // digest taken at request time, so a library change in between can show up as a difference.
    if (! loaded.mediaResolution.empty() && library != nullptr)
        lines.add (diffMediaResolveRows (loaded.mediaResolution, buildModelMediaResolveRows (*library, model))
                       .formatResolveLine (generation));

    if (! loaded.decodePriorities.empty())
        lines.add (compareDecodePriorityCandidates (loaded.decodePriorities, recomputeDecodePriorities (loaded, model))
                       .formatPreloadLine (generation));
    return lines;
}

} // namespace tarvelo
