/*
 * Runs one re-analysis of the whole library at a time, from the confirmation question through to
 * the closing status text. The confirmed question leads to startReanalyzeRun, which builds the
 * coordinator on first use, starts it, takes the import gate and the badge, and starts a timer.
 * Each tick pumps the coordinator and copies its progress to the badge. The tick that finds the
 * run over gives the badge and gate back, then reports the outcome and logs two lines of timings.
 * Cancelling only raises a flag shared with the coordinator, so a cancelled run ends through that
 * same last tick.
 */
#include "app/library/ReanalysisFlows.h"

#include "analysis/WaveformProvider.h"
#include "app/library/ImportGate.h"
#include "app/support/MessageBoxes.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryLookup.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace tarvelo
{

namespace
{
// Shown both when the request comes during a run and when the coordinator refuses to start.
constexpr const char* alreadyRunningText = "Re-analysis is already running.";

// A microsecond total as milliseconds with one decimal place.
juce::String ms (double micros)
{
    // For example, 12340 microseconds gives "12.3"; the callers add the unit.
    return juce::String (micros / 1000.0, 1);
}
} // namespace

ReanalysisFlows::ReanalysisFlows (ReanalysisServices servicesToUse, ReanalysisCallbacks callbacks)
    : services (servicesToUse), host (std::move (callbacks))
{
    // The raw pointer relies on the destructor stopping the timer before anything else goes.
    pumpTimer.onTick = [this] { pumpReanalyzeRun(); };
}

ReanalysisFlows::~ReanalysisFlows()
{
    // Ticks end first, so none can pump the coordinator while it is being taken down. The flag is
    // raised before the reset so that a run under way already sees the cancel when the coordinator
    // goes.
    pumpTimer.stopTimer();
    if (cancelFlag != nullptr)
        cancelFlag->store (true);
    // The coordinator stops its running decodes within a block and joins
    // its workers.
    coordinator.reset();
}

void ReanalysisFlows::showStatus (const juce::String& text)
{
    if (host.showStatusMessage)
        host.showStatusMessage (text);
}

// True means the caller must give up: the holder's text has then been logged and shown. An empty
// text counts as a free badge.
bool ReanalysisFlows::refuseWhileBadgeHeld()
{
    const auto holder = services.importGate.describeBadgeHolder();
    if (holder.isEmpty())
        return false;
    juce::Logger::writeToLog ("[reanalyze] refused: " + holder);
    showStatus (holder);
    return true;
}

void ReanalysisFlows::beginReanalyzeMediaFiles()
{
    if (isRunning())
    {
        showStatus (alreadyRunningText);
        return;
    }
    // The badge check comes first, so its holder is reported even when there are no message boxes
    // to ask with.
    if (refuseWhileBadgeHeld() || services.messageBoxes == nullptr)
        return;
    services.messageBoxes->ask (
        host.dialogParent ? host.dialogParent() : nullptr, CustomConfirmDialog::warning, "Re-analyze all media files?",
        "This refreshes stored loudness, trim and waveform data for your whole library. Playback levels may change "
        "slightly. Your audio files are not modified.",
        { { "Re-analyze", {} }, { "Cancel", {} } },
        [safe = juce::WeakReference<ReanalysisFlows> (this)] (int chosen)
        {
            // The index follows the button list: 0 is "Re-analyze", and every other value leaves
            // the library untouched.
            if (chosen != 0)
                return;
            // The answer comes back through a callback, so these flows may be gone by then; the
            // weak reference turns that case into nothing.
            if (auto* self = safe.get())
                self->startReanalyzeRun();
        });
}

MediaReanalysisCoordinator::Callbacks ReanalysisFlows::makeCoordinatorCallbacks()
{
    // The coordinator lives inside this object, so the captures outlive it.
    auto& library = services.mediaLibrary;
    auto& provider = services.waveformProvider;
    MediaReanalysisCoordinator::Callbacks callbacks;
    callbacks.enumerateAssets = [&library]
    {
        juce::StringArray ids;
        // Assets with an empty id are left out, since the other callbacks are handed nothing but
        // the id to find their asset by.
        for (const auto& asset : library.getAssets())
            if (asset.id.isNotEmpty())
                ids.add (asset.id);
        return ids;
    };
    callbacks.resolveFile = [&library] (const juce::String& assetId)
    { return resolvePlayableMediaFile (library, assetId); };
    callbacks.decode = [] (const juce::File& file, const std::function<bool()>& shouldStop)
    { return MediaLibrary::decodeForReanalysis (file, shouldStop); };
    callbacks.publish = [&library] (const juce::String& assetId, const RecomputedAnalysis& analysis)
    { return library.applyRecomputedAnalysis (assetId, analysis); };
    callbacks.invalidate = [&provider] (const juce::String& assetId) { provider.invalidate (assetId); };
    return callbacks;
}

// A run already under way skips the badge check, so that the coordinator's refusal further down
// answers with the already-running text instead.
void ReanalysisFlows::startReanalyzeRun()
{
    // The question was open for a while: something else may hold the badge
    // by now.
    if (! isRunning() && refuseWhileBadgeHeld())
        return;
    // Kept for later runs once built. A failed build leaves it null, so the next request tries
    // again.
    if (coordinator == nullptr)
    {
        try
        {
            auto callbacks = makeCoordinatorCallbacks();
            if (host.makeCoordinator)
                coordinator = host.makeCoordinator (std::move (callbacks));
            else
                coordinator = std::make_unique<MediaReanalysisCoordinator> (
                    std::move (callbacks), 0, 0, MediaReanalysisCoordinator::Budgets { 20000, 67108864 });
        }
        catch (const std::exception& e)
        {
            coordinator.reset();
            showStatus ("Re-analysis could not start: " + juce::String (e.what()));
            return;
        }
        if (coordinator == nullptr)
        {
            showStatus ("Re-analysis could not start: no coordinator");
            return;
        }
    }

    // A new flag for each run, so a cancel left over from the last one can't stop this one.
    auto flag = std::make_shared<std::atomic<bool>> (false);
    if (! coordinator->start (flag))
    {
        showStatus (alreadyRunningText);
        return;
    }
    // Stored only once the start is accepted. After a refusal the old flag stays, and the badge's
    // cancel still reaches the run that owns it.
    cancelFlag = flag;

    // A start can also be over at once; the gate, badge and timer are then never touched and only
    // the outcome is shown.
    if (coordinator->isRunning())
    {
        services.importGate.holdForReanalysis (true);
        progress = std::make_shared<std::atomic<double>> (0.0);
        services.badge.begin ("Re-analyzing media...");
        // Nothing is released here: badge and gate stay held until a tick sees that the
        // coordinator has stopped.
        services.badge.setCancelHandler ([safe = juce::WeakReference<ReanalysisFlows> (this)]
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            if (self->cancelFlag != nullptr)
                self->cancelFlag->store (true);
            self->showStatus ("Canceling re-analysis...");
        });
        services.badge.setProgressSource (progress, 0.0);
        pumpTimer.startTimer (100);
        return;
    }

    const auto counts = coordinator->getCounts();
    showStatus (counts.total == 0 ? juce::String ("No media files to re-analyze.") : outcomeText (counts));
}

void ReanalysisFlows::pumpReanalyzeRun()
{
    if (coordinator == nullptr)
    {
        pumpTimer.stopTimer();
        return;
    }
    coordinator->pump();
    // Stored before the running check, so the badge also gets the value of the last pump.
    if (progress != nullptr)
        progress->store (coordinator->getProgress());
    if (coordinator->isRunning())
        return;

    // Stopped first so that this closing part runs once per run. It undoes what startReanalyzeRun
    // took: cancel handler, badge, then the gate.
    pumpTimer.stopTimer();
    const auto counts = coordinator->getCounts();
    services.badge.setCancelHandler ({});
    services.badge.finish();
    services.importGate.holdForReanalysis (false);
    showStatus (outcomeText (counts));
    const auto stats = coordinator->getStats();
    juce::Logger::writeToLog (formatPerfLine (counts, stats));
    juce::Logger::writeToLog (formatPhasesLine (stats));
}

// Cancellation wins over the other counts. Otherwise missing and deferred files are added up as
// skipped: 7 analyzed, 2 missing, 1 deferred and 1 failed give "Media analysis complete. 7
// refreshed, 3 skipped, 1 failed."
juce::String ReanalysisFlows::outcomeText (const MediaReanalysisCoordinator::Counts& c)
{
    if (c.cancelled)
        return "Re-analysis cancelled. Refreshed " + juce::String (c.analyzed) + " of " + juce::String (c.total)
               + " files.";
    const auto skipped = c.skippedMissing + c.deferred;
    if (skipped == 0 && c.failed == 0)
        return "Media analysis refreshed.";
    juce::String text = "Media analysis complete. " + juce::String (c.analyzed) + " refreshed";
    if (skipped > 0)
        text << ", " << skipped << " skipped";
    if (c.failed > 0)
        text << ", " << c.failed << " failed";
    return text + ".";
}

juce::String ReanalysisFlows::formatPerfLine (const MediaReanalysisCoordinator::Counts& c,
                                              const MediaReanalysisCoordinator::Stats& s)
{
    // At least 1, so the per-worker averages never divide by zero. With 4 workers, 8000000
    // microseconds of decoding show as decodePerWorker=2000.0ms.
    const double w = (double) std::max (1, s.workers);
    juce::String line;
    line << "[reanalyze-perf] total=" << c.total << " analyzed=" << c.analyzed << " skippedMissing="
         << c.skippedMissing << " deferred=" << c.deferred << " failed=" << c.failed
         << " | total=" << ms ((double) s.totalMicros) << "ms pumps=" << s.pumps << " feeds=" << s.feeds
         << " drains=" << s.drains << " droppedOnCancel=" << s.droppedOnCancel << " workers=" << s.workers
         << " peakInFlight=" << s.peakInFlight << " peakDoneBacklog=" << s.peakDoneBacklog
         << " peakDoneMB=" << juce::String ((double) s.peakDoneBytes / 1048576.0, 1)
         << " drainBudgetHits=" << s.drainBudgetHits << " feedBudgetHits=" << s.feedBudgetHits
         << " byteBudgetHits=" << s.byteBudgetHits << " | enumerate=" << ms ((double) s.enumerateMicros) << "ms"
         << " resolve=" << ms ((double) s.resolveMicros) << "ms/" << s.resolveCount
         << " decode=" << ms ((double) s.decodeMicros) << "ms/" << s.decodeCount
         << " publish=" << ms ((double) s.publishMicros) << "ms/" << s.publishCount
         << " invalidate=" << ms ((double) s.invalidateMicros) << "ms/" << s.invalidateCount
         << " staleDropped=" << s.staleDropped << " | decodePerWorker=" << ms ((double) s.decodeMicros / w) << "ms"
         << " workerIdle=" << ms ((double) s.workerIdleMicros) << "ms"
         << " workerIdlePerWorker=" << ms ((double) s.workerIdleMicros / w) << "ms";
    return line;
}

juce::String ReanalysisFlows::formatPhasesLine (const MediaReanalysisCoordinator::Stats& s)
{
    // The base for the percentages and the mean. All eight phases count, though only the first
    // four are printed with a percentage, so those four need not add up to 100.
    const std::int64_t sum = s.decodePassMicros + s.mpegScanMicros + s.packMicros + s.readerOpenMicros
                             + s.preflightMicros + s.metadataMicros + s.wavLengthMicros + s.fingerprintMicros;
    // A copy, because sorting must not reorder the caller's stats.
    auto sorted = s.perFileMicros;
    std::sort (sorted.begin(), sorted.end());
    const auto n = (std::int64_t) sorted.size();
    // Picks an existing sample, rounding the position down with no interpolation: for 10 files,
    // 0.95 gives 9 * 0.95 = 8.55, so index 8, the ninth smallest. The empty case must return
    // first, as the clamp's upper bound would be -1.
    const auto at = [&sorted, n] (double q) -> std::int64_t
    {
        if (n == 0)
            return 0;
        const auto index = std::clamp ((std::int64_t) ((double) (n - 1) * q), (std::int64_t) 0, n - 1);
        return sorted[(size_t) index];
    };
    // The divisor is at least 1, so a run with no phase time prints 0.0 rather than dividing by
    // zero.
    const auto percent = [sum] (std::int64_t phase)
    { return juce::String ((double) phase * 100.0 / (double) std::max<std::int64_t> (1, sum), 1); };

    juce::String line;
    // The mean comes from the phase sum, while p50, p95 and max come from the per-file times. With
    // no files all four print 0.0, and back() isn't called on an empty vector.
    line << "[reanalyze-phases] files=" << (int) n << " sum=" << ms ((double) sum) << "ms"
         << " mean=" << ms ((double) (n == 0 ? 0 : sum / n)) << "ms"
         << " p50=" << ms ((double) at (0.5)) << "ms p95=" << ms ((double) at (0.95)) << "ms"
         << " max=" << ms ((double) (n == 0 ? 0 : sorted.back())) << "ms"
         << " | readerOpens=" << s.readerOpens << " fullFileReads=" << s.fullFileReads
         << " | decodePass=" << ms ((double) s.decodePassMicros) << "ms/" << percent (s.decodePassMicros) << "%"
         << " mpegScan=" << ms ((double) s.mpegScanMicros) << "ms/" << percent (s.mpegScanMicros) << "%"
         << " pack=" << ms ((double) s.packMicros) << "ms/" << percent (s.packMicros) << "%"
         << " readerOpen=" << ms ((double) s.readerOpenMicros) << "ms/" << percent (s.readerOpenMicros) << "%"
         << " preflight=" << ms ((double) s.preflightMicros) << "ms"
         << " metadata=" << ms ((double) s.metadataMicros) << "ms"
         << " wavLength=" << ms ((double) s.wavLengthMicros) << "ms"
         << " fingerprint=" << ms ((double) s.fingerprintMicros) << "ms";
    return line;
}

} // namespace tarvelo
