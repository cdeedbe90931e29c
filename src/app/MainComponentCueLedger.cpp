// MainComponent: the cue ledger, the controller's book of what the engine
// plays. Every heartbeat tick joins the engine's voice snapshots with the
// launch records the launch path left, keyed by (voice index, instance);
// a trigger completion (or the first sight of a launched voice) is the
// moment a cue pad really started, when its usage is counted and linked
// instances are told. Also the cue usage tally the starts feed.
#include "app/MainComponent.h"

#include "ui/cartwall/PlayTime.h"

namespace tarvelo
{

// Empties the queue of trigger completions and handles each start once. The launch record stays in
// launchedVoices, because updateCueLedger still needs it to build the ledger entry when it sees
// the voice.
void MainComponent::drainTriggerCompletions()
{
    TriggerCompletion completion;
    while (cueVoices->popTriggerCompletion (completion))
    {
        const auto found = launchedVoices.find (completion.requestId);
        // A completion is ignored if its record has already left the book or if its start was
        // already handled.
        if (found == launchedVoices.end() || found->second.startHandled)
            continue;
        // Marked before the start is handled, so that updateCueLedger, finding the same record
        // later, does not count the start twice.
        found->second.startHandled = true;
        // Works on a copy, so the call does not depend on the map entry staying in place.
        const auto launch = found->second;
        onCartPlaybackStarted (launch);
    }
}

// Usage is booked under the Set file stored at launch, not the one open now, so a cue that starts
// across a Set switch still counts for its own Set.
void MainComponent::onCartPlaybackStarted (const LaunchedVoice& launch)
{
    recordCueUsage (launch.setFilePath, launch.cartId, juce::Time::currentTimeMillis());
    // [+ linkedLocalStart (cart id, "user"); a deck in mode 1 re-reads its playhead]
}

// Adds an entry for each voice not yet in the ledger, from its launch record if there is one and
// otherwise from the Set model. Existing entries are left as they are; pruneStaleLedgerVoices
// removes them.
void MainComponent::updateCueLedger (bool reapplyGain)
{
    // Must be read before the snapshots are collected. If it were read after, a trigger executed
    // in between would count as done though its voice was not in the snapshots, and its record
    // would be dropped below. With 7 read here, records 6 and 7 may go and 8 stays for the next
    // call.
    const auto lastExecuted = cueVoices->lastExecutedLaunchId();
    drainTriggerCompletions();

    const auto openSetId = setModel.stableSetId;
    const auto openSetPath = setSession.getOpenSetFile().getFullPathName();

    voiceSnapshots.clear();
    cueVoices->collectVoiceSnapshots (voiceSnapshots);

    for (const auto& snapshot : voiceSnapshots)
    {
        const VoiceKey key { snapshot.voiceIndex, snapshot.voiceGeneration };
        // Skips voices without a valid cart or index and those already in the book, so an entry is
        // filled once, when its voice is first seen.
        if (snapshot.cartId < 0 || snapshot.voiceIndex < 0 || cueLedger.count (key) > 0)
            continue;

        CueLedgerEntry entry;
        LaunchAudio audio;
        // A request id of 0 means the voice carries no launch request, so it goes the way of the
        // Set model below.
        const auto launch = snapshot.requestId != 0 ? launchedVoices.find (snapshot.requestId) : launchedVoices.end();
        if (launch != launchedVoices.end())
        {
            // Copied before the erase, which destroys the map's element.
            const auto record = launch->second;
            launchedVoices.erase (launch);
            // The voice can show up in a snapshot before its completion has been popped. The start
            // is then handled here, and the late completion finds no record and is ignored.
            if (! record.startHandled)
                onCartPlaybackStarted (record);

            entry.cartId = record.cartId;
            entry.owningSetId = record.stableSetId;
            entry.owningSetPath = record.setFilePath;
            entry.displayName = record.displayName;
            entry.looped = record.looped;
            entry.startMs = record.startMs;
            entry.durationSeconds = record.durationSeconds;
            entry.sampleRate = record.sampleRate;
            audio = record.audio;

            // The processing settings changed between launch and first sight, so the gain the
            // voice started with may be out of date and is worked out again.
            if (reapplyGain && record.processingGeneration != audioSettings.getProcessingGeneration())
            {
                float gain = record.audio.gainDb;
                // Normalisation is added to the cue's own gain only if it is enabled and the
                // analysis is valid: -3 dB with a correction of +4 dB gives +1 dB. If +1 dB was
                // already applied, nothing is sent.
                if (record.audio.normalisationEnabled && record.audio.analysisValid)
                    gain += normalisationGainDb (record.audio.lufsDb, record.audio.truePeakDb);
                if (! (gain == record.appliedGainDb))
                    cueVoices->setVoiceGainForInstance (snapshot.voiceIndex, snapshot.voiceGeneration, gain);
            }
        }
        else
        {
            const auto* cart = setModel.findCartById (snapshot.cartId);
            // Such a voice gets no ledger entry, so it is looked at again on the next call.
            if (cart == nullptr || cart->filePath.isEmpty())
                continue;
            entry.cartId = snapshot.cartId;
            entry.owningSetId = openSetId;
            entry.owningSetPath = openSetPath;
            entry.displayName = cueDisplayName (*cart);

            const auto range = effectivePlayRange (*cart, nullptr);
            entry.looped = isCartLooped (*cart);
            entry.startMs = range.startMs;
            entry.durationSeconds = std::max (0.0, playRegionSeconds (cartDurationSeconds (cart), range.startMs,
                                                                      range.endMs));
            // The rate is taken from the fully cached sample, then from the cached head, then from
            // the device, and last from a fixed 48000, so it is always above zero for the
            // elapsed-time division.
            const auto* resident = sampleCache.findFull (cart->id);
            if (resident == nullptr || resident->sampleRate <= 0.0)
                resident = sampleCache.findHead (cart->id);
            const double deviceRate = cueVoices->deviceSampleRate();
            entry.sampleRate = resident != nullptr && resident->sampleRate > 0.0 ? resident->sampleRate
                             : deviceRate > 0.0                                   ? deviceRate
                                                                                  : 48000.0;
            audio = makeLaunchAudio (resolveEffectiveCartAudio (*cart, findBankById (setModel.banks, cart->bankId)),
                                     *cart);
        }

        if (entry.owningSetId.isEmpty())
            juce::Logger::writeToLog ("[cueledger] playing voice observed with empty owning stable_set_id (unsaved New Set) cartId="
                                      + juce::String (entry.cartId) + " voiceIndex=" + juce::String (snapshot.voiceIndex));
        entry.startSequence = snapshot.startSequence;
        // Recorded once at first sight and not refreshed later; the now-playing display uses it to
        // choose how to read the position and whether to show a loop.
        entry.streamed = snapshot.holdsGrant;
        // voiceAudio and cueLedger are written under the same key, and pruning a ledger entry
        // removes both.
        voiceAudio[key] = audio;
        cueLedger[key] = std::move (entry);
    }

    // Triggers the audio thread has taken whose voice was never seen playing
    // (it ended, or never started) leave the book now.
    if (lastExecuted != 0)
        for (auto it = launchedVoices.begin(); it != launchedVoices.end() && it->first <= lastExecuted;)
            it = launchedVoices.erase (it);
}

// Drops the entries whose voice has ended or whose index now plays another instance.
void MainComponent::pruneStaleLedgerVoices()
{
    for (auto it = cueLedger.begin(); it != cueLedger.end();)
    {
        if (cueVoices->isVoiceInstanceCurrent (it->first.first, it->first.second))
        {
            ++it;
            continue;
        }
        // Has to come before the ledger's own erase, since the key is read through the iterator
        // that the erase invalidates.
        voiceAudio.erase (it->first);
        it = cueLedger.erase (it);
    }
}

// Goes through voiceAudio on its own, so a record without a ledger entry is removed too.
void MainComponent::pruneStaleVoiceAudio()
{
    for (auto it = voiceAudio.begin(); it != voiceAudio.end();)
        it = cueVoices->isVoiceInstanceCurrent (it->first.first, it->first.second) ? std::next (it) : voiceAudio.erase (it);
}

bool MainComponent::isNormalisationStageOn() const
{
    return audioSettings.isNormalisationStageOn();
}

float MainComponent::normalisationGainDb (float lufsDb, float truePeakDb) const
{
    return audioSettings.normalisationGainDb (lufsDb, truePeakDb);
}

//==============================================================================
void MainComponent::recordCueUsage (const juce::String& setFilePath, int cartId, std::int64_t nowMs)
{
    // A cart id means something only within its Set, so a start without a Set file path, as in a
    // Set never saved, is not counted.
    if (cartId < 0 || setFilePath.isEmpty())
        return;
    const auto openSetPath = setSession.getOpenSetFile().getFullPathName();
    // Starts from the open Set go to the live tally; those from another Set are kept under that
    // Set's path, so equal cart ids of two Sets are not mixed.
    if (setFilePath == openSetPath)
        liveCueUsage.record (cartId, nowMs);
    else
        pendingCueUsage[setFilePath].record (cartId, nowMs);
}

// Reads the live tally alone, so usage still pending for other Sets does not affect the heat. The
// result is taken at the current time and can differ between calls without a new start.
float MainComponent::cartUsageHeat (int cartId) const
{
    return liveCueUsage.heat (cartId, juce::Time::currentTimeMillis());
}

} // namespace tarvelo
