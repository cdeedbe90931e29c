// PlannerFlows' heartbeat: the housekeeping of parked hosts and stale
// rebuilds, the periodic grants report and the start-head audit.
#include "app/audio/PlannerFlows.h"

#include "planner/ContractStates.h"
#include "planner/PlannerTopologyCollectors.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include <algorithm>

namespace tarvelo
{

namespace
{
// Shifting by 20 bits divides by 1048576 and rounds down, so 1572864 bytes print as 1.
juce::String heartbeatMebibytes (std::uint64_t bytes)
{
    return juce::String ((juce::int64) (bytes >> 20));
}
} // namespace

//==============================================================================
void PlannerFlows::runHostHousekeeping()
{
    if (manager == nullptr)
        return;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Asks for one host per call, which spreads the work of letting parked hosts go over several
    // heartbeats.
    if (manager->reapParkedHosts (1) > 0)
        juce::Logger::writeToLog ("[planner-reap] handedOff=1 ms="
                                  + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 2) + " parkedHosts="
                 + juce::String (manager->parkedHostCount()) + " graveyard=" + juce::String (manager->graveyardDepth()));

    const auto parked = manager->parkedHostCount();
    // Each new maximum is logged once: 7 stays silent, 8 is logged, a second 8 isn't, and 9 is.
    if (parked >= parkedHighWaterMinimum && parked > parkedHighWater)
    {
        parkedHighWater = parked;
        juce::Logger::writeToLog ("[planner] parked host HIGH-WATER=" + juce::String (parked));
    }

    // A rebuild the fence refused runs once the audio callback moves again.
    if (retryAfterTimeout && services.engine.getCallbackCount() != callbackCountAtTimeout)
    {
        juce::Logger::writeToLog ("[planner] audio callback running again \xe2\x80\x94 re-attempting rebuild");
        rebuildPlannerForSet (true);
        // Leaves before the stale-rate check, which could otherwise start a second rebuild in the
        // same pass. If this attempt times out too, noteTimeout stores a new callback count and a
        // later heartbeat tries again.
        return;
    }

    // An empty callback counts as idle. The rate rebuild below waits for idle playback, while the
    // retry above doesn't ask.
    const bool idle = ! callbacks.isPlaybackIdle || callbacks.isPlaybackIdle();
    const auto t = juce::Time::getMillisecondCounterHiRes();
    if (manager->isRateStale() && idle && t - lastStaleAttemptMs > staleRetryMs)
    {
        // Stored before the rebuild, so an attempt that times out also uses up the 2000 ms gap.
        // The field starts far in the past, which lets the first attempt through.
        lastStaleAttemptMs = t;
        juce::Logger::writeToLog ("[planner] host rate STALE built=" + juce::String (manager->hostSampleRate(), 1) + " device="
                 + juce::String (manager->deviceSampleRate(), 1) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 re-attempting rebuild")));
        rebuildPlannerForSet (true);
    }
}

void PlannerFlows::logPlannerGrantsReport()
{
    if (! isHostReady())
    {
        if (callbacks.clearPlannerStatusText)
            callbacks.clearPlannerStatusText();
        return;
    }
    const auto t = now();
    // The unsigned difference stays right when the 32-bit counter wraps: from 4294967000 to 704 is
    // 1000 ms, still too early. The flag lets the first report through whatever the clock reads.
    if (grantsReported && t - lastGrantsReportMs < grantsReportMs)
    {
        // The audit keeps its own, shorter interval, so it also gets its chance on heartbeats
        // between two reports.
        auditPlannerHeadCoverage();
        return;
    }
    grantsReported = true;
    lastGrantsReportMs = t;

    const auto& grants = services.engine.cartMixer.grantStats;
    std::vector<VoiceSnapshot> voices;
    services.engine.collectVoiceSnapshots (voices);
    const auto liveVoices = std::count_if (voices.begin(), voices.end(), [] (const VoiceSnapshot& v) { return v.holdsGrant; });
    const auto stats = manager->stats();
    // The counters are running totals loaded one by one, so a grant made meanwhile may show in one
    // figure and not yet in another.
    const auto u64 = [] (const std::atomic<std::uint64_t>& v) { return juce::String ((juce::int64) v.load()); };
    auto line = "[planner.grants] full=" + u64 (grants.full) + " stream=" + u64 (grants.stream) + " head="
              + u64 (grants.head) + " fellBack=" + u64 (grants.fellBack) + " noSample=" + u64 (grants.noSample)
              + " underruns=" + u64 (grants.underruns) + " liveVoices="
              + juce::String ((int) liveVoices) + " outstanding="
              + juce::String (manager->hostFlags()) + " parkedHosts=" + juce::String (manager->parkedHostCount())
              + " parkedOutstanding=" + juce::String (manager->parkedOutstandingGrants()) + " residentMB="
              + heartbeatMebibytes (stats.residentBytes) + " capMB=" + heartbeatMebibytes (stats.memoryBudgetBytes) + " hostRate="
              + juce::String (manager->hostSampleRate(), 0);
    if (manager->isRateStale())
        line << " RATE-STALE";
    juce::Logger::writeToLog (line);
    auditPlannerHeadCoverage();

    for (const auto cartId : collectBankCartsWithMedia (services.model, activeBankIndex()))
        manager->logFaultStats (cartId, callbacks.sampleReadiness ? callbacks.sampleReadiness (cartId) : 0);

    // Fetched anew, as the copy above was taken before the logFaultStats calls.
    const auto ab = manager->stats().ab;
    // Starts at -1, so the first pass writes the line even with 0 samples; after that an unchanged
    // count keeps it quiet.
    if (ab.samples != lastAbSamples)
    {
        lastAbSamples = ab.samples;
        // With agree 5, ahead 2 and behind 1, comparable is 8 and divergent is 3.
        juce::Logger::writeToLog ("[planner.ab] samples=" + juce::String (ab.samples) + " comparable="
                 + juce::String (ab.agree + ab.ahead + ab.behind) + " agree=" + juce::String (ab.agree) + " ahead="
                 + juce::String (ab.ahead) + " behind=" + juce::String (ab.behind) + " divergent="
                 + juce::String (ab.ahead + ab.behind) + " unbound=" + juce::String (ab.unbound) + " faulted="
                 + juce::String (ab.faulted) + " incomp=" + juce::String (ab.incomparable));
    }
}

//==============================================================================
void PlannerFlows::auditPlannerHeadCoverage()
{
    if (! services.settings.getBool (settings_key::plannerStartHeadAudit, false))
    {
        if (callbacks.clearPlannerStatusText)
            callbacks.clearPlannerStatusText();
        return;
    }
    const auto t = now();
    if (headAudit.ran && t - headAudit.lastMs < headAuditMs)
        return;
    headAudit.ran = true;
    headAudit.lastMs = t;

    int startCovered = 0, instant = 0, masked = 0, exposed = 0, unboundOrFaulted = 0;
    int valid = 0, bound = 0, visibleAssigned = 0, rawSkipped = 0;
    const bool ready = isHostReady();
    // Counts the banks on screen; unlike in sendTiers, an active bank that isn't shown is not
    // added.
    for (const auto bankIndex : shownBankIndices())
    {
        const auto* bank = services.model.findBank (bankIndex);
        if (bank == nullptr)
            continue;
        const auto slots = bank->gridRows > 0 && bank->gridCols > 0 ? bank->gridRows * bank->gridCols : 0;
        for (int slot = 0; slot < slots; ++slot)
        {
            const auto* cart = services.model.findCart (bankIndex, slot);
            if (cart == nullptr || cart->filePath.isEmpty())
                continue;
            ++visibleAssigned;
            // A pad with a file but no asset id can't be bound, so it counts as assigned and
            // skipped but enters none of the outcomes below.
            if (cart->mediaAssetId.isEmpty())
            {
                ++rawSkipped;
                continue;
            }
            const bool isBound = ready && hasPlannerContract (cart->id);
            auto state = (std::int32_t) CueContractState::Unknown;
            if (isBound)
            {
                ++bound;
                state = (std::int32_t) manager->cueStateOf (cart->id);
                valid += state != (std::int32_t) CueContractState::Unknown ? 1 : 0;
                startCovered += isWarmContractState (state) ? 1 : 0;
            }
            const bool sampleCovered = callbacks.sampleCovered && callbacks.sampleCovered (cart->id);
            // Each pad that gets here lands in exactly one of instant, masked, exposed or
            // unboundOrFaulted, so the four add up to visibleAssigned minus rawSkipped. With 10
            // assigned and 2 skipped, 3 instant, 2 masked and 1 exposed leave 2 for the last. A
            // bound pad in state Unknown counts as masked or exposed, depending on the sample
            // cache.
            if (isBound && isWarmContractState (state))
                ++instant;
            else if (isBound && state != (std::int32_t) CueContractState::Faulted)
                ++(sampleCovered ? masked : exposed);
            else
                ++unboundOrFaulted;
        }
    }

    const auto& grants = services.engine.cartMixer.grantStats;
    const std::uint64_t acquired = grants.full.load() + grants.stream.load() + grants.head.load();
    const std::uint64_t fellBack = grants.fellBack.load();
    const std::uint64_t noSample = grants.noSample.load();
    // A total of 120 after 113 prints as 120(+7). The stored totals start at 0, so the first audit
    // shows the full totals as its increase.
    const auto withDelta = [] (std::uint64_t total, std::uint64_t before)
    {
        return juce::String ((juce::int64) total) + "(+" + juce::String ((juce::int64) (total - before)) + ")";
    };
    juce::Logger::writeToLog ("[L5a coverage] startCovered(tier)=" + juce::String (startCovered) + " instant=" + juce::String (instant)
             + " masked=" + juce::String (masked) + " exposed=" + juce::String (exposed) + " noV10=" + juce::String (unboundOrFaulted)
             + " / valid=" + juce::String (valid) + " bound=" + juce::String (bound) + " visibleAssigned="
             + juce::String (visibleAssigned) + " (rawSkipped=" + juce::String (rawSkipped) + ")" + " | grantAcq="
             + withDelta (acquired, headAudit.grants) + " fellBack=" + withDelta (fellBack, headAudit.fellBack)
             + " noSample=" + withDelta (noSample, headAudit.noSample));
    // Keeps the values that were printed rather than loading again, so grants counted since then
    // appear in the next increase.
    headAudit.grants = acquired;
    headAudit.fellBack = fellBack;
    headAudit.noSample = noSample;
}

} // namespace tarvelo
