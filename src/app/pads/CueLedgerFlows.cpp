/*
 * Keeps a ledger of the cue voices the engine is playing, keyed by voice index and generation, so
 * that a reused index counts as a new voice. A launch record waits under its launch id until a
 * voice snapshot carries that id; updateCueLedger then turns it into a ledger entry plus the audio
 * settings stored under the same key. The pad views are built from the ledger, and the prune
 * methods drop voices the engine no longer holds as current. The snapshot list is shared:
 * updateNowPlayingVoice reads whatever updateCueLedger or updatePlayingVoices collected last, so
 * one of them has to run first.
 */
#include "app/pads/CueLedgerFlows.h"

#include "ui/cartwall/PlayTime.h"

#include <algorithm>

namespace tarvelo
{

CueLedgerFlows::CueLedgerFlows (Services s, ICueVoiceEngine& v, Callbacks c)
    : services (s), voices (&v), callbacks (std::move (c))
{
}

// Reports starts from the engine's completion queue. The startHandled mark is shared with
// updateCueLedger, so a launch seen both here and in a snapshot is reported once. Ids without a
// waiting record are skipped.
void CueLedgerFlows::drainTriggerCompletions()
{
    TriggerCompletion completion;
    while (voices->popTriggerCompletion (completion))
    {
        const auto found = launchedVoices.find (completion.requestId);
        if (found == launchedVoices.end() || found->second.startHandled)
            continue;
        found->second.startHandled = true;
        // Copied so that the callbacks work on a record that stays valid if the map changes under
        // them.
        const auto launch = found->second;
        onCartPlaybackStarted (launch);
    }
}

void CueLedgerFlows::onCartPlaybackStarted (const LaunchedVoice& launch)
{
    // Usage goes to the Set path stored at launch, which may no longer be the open Set's.
    if (callbacks.recordCueUsage)
        callbacks.recordCueUsage (launch.setFilePath, launch.cartId, juce::Time::currentTimeMillis());
    if (callbacks.linkedLocalStart)
        callbacks.linkedLocalStart (launch.cartId, launch.linkedSequence);
    // A deck playing in one-at-a-time mode pauses for the pad.
    if (callbacks.deckPlaybackStarted)
        callbacks.deckPlaybackStarted();
}

void CueLedgerFlows::updateCueLedger (bool reapplyGain)
{
    // Read before the snapshots are collected, because the sweep at the end drops records up to
    // this id. If it reads 7 and launch 8 is taken just after the snapshots, record 8 survives for
    // the next pass.
    const auto lastExecuted = voices->lastExecutedLaunchId();
    drainTriggerCompletions();

    const auto& model = services.model;
    const auto openSetId = model.stableSetId;
    const auto openSetPath = callbacks.openSetPath();

    voiceSnapshots.clear();
    voices->collectVoiceSnapshots (voiceSnapshots);

    for (const auto& snapshot : voiceSnapshots)
    {
        const VoiceKey key { snapshot.voiceIndex, snapshot.voiceGeneration };
        // A voice already in the ledger keeps the entry made when it was first seen, so later pad
        // edits don't alter it.
        if (snapshot.cartId < 0 || snapshot.voiceIndex < 0 || ledger.count (key) > 0)
            continue;

        CueLedgerEntry entry;
        LaunchAudio audio;
        const auto launch = snapshot.requestId != 0 ? launchedVoices.find (snapshot.requestId) : launchedVoices.end();
        if (launch != launchedVoices.end())
        {
            // Copied before the erase, which invalidates the iterator; the start callback and the
            // fields below still need the record.
            const auto record = launch->second;
            launchedVoices.erase (launch);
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

            // Processing settings changed between the launch and this first sighting, so the gain
            // is worked out again from the launch's own audio values, not the pad's present ones.
            // A pad at -3 dB with a normalisation gain of +2 dB gives -1 dB, sent if the launch
            // was applied with anything else.
            if (reapplyGain && record.processingGeneration != callbacks.processingGeneration())
            {
                float gain = record.audio.gainDb;
                if (record.audio.normalisationEnabled && record.audio.analysisValid)
                    gain += callbacks.normalisationGainDb (record.audio.lufsDb, record.audio.truePeakDb);
                if (! (gain == record.appliedGainDb))
                    voices->setVoiceGainForInstance (snapshot.voiceIndex, snapshot.voiceGeneration, gain);
            }
        }
        else
        {
            // No launch record matches, so the entry is rebuilt from the pad as it stands now and
            // credited to the open Set. A voice whose pad is gone or has no file gets no entry and
            // is looked at again on the next pass.
            const auto* cart = model.findCartById (snapshot.cartId);
            if (cart == nullptr || cart->filePath.isEmpty())
                continue;
            entry.cartId = snapshot.cartId;
            entry.owningSetId = openSetId;
            entry.owningSetPath = openSetPath;
            entry.displayName = cueDisplayName (*cart);

            const auto range = callbacks.playRange (*cart);
            entry.looped = playsLooped (*cart, model);
            entry.startMs = range.startMs;
            entry.durationSeconds = std::max (0.0, playRegionSeconds (callbacks.durationSeconds (*cart), range.startMs,
                                                                      range.endMs));
            // The rate comes from the full buffer, then the head, then the device, and at last
            // 48000; a buffer with a rate of zero or less is passed over.
            const auto* resident = services.cache.findFull (cart->id);
            if (resident == nullptr || resident->sampleRate <= 0.0)
                resident = services.cache.findHead (cart->id);
            const double deviceRate = voices->deviceSampleRate();
            entry.sampleRate = resident != nullptr && resident->sampleRate > 0.0 ? resident->sampleRate
                             : deviceRate > 0.0                                   ? deviceRate
                                                                                  : 48000.0;
            audio = makeLaunchAudio (resolveEffectiveCartAudio (*cart, findBankById (model.banks, cart->bankId)),
                                     *cart);
        }

        if (entry.owningSetId.isEmpty())
            juce::Logger::writeToLog ("[cueledger] playing voice observed with empty owning stable_set_id (unsaved New Set) cartId="
                                      + juce::String (entry.cartId) + " voiceIndex=" + juce::String (snapshot.voiceIndex));
        entry.startSequence = snapshot.startSequence;
        entry.streamed = snapshot.holdsGrant;
        voiceAudio[key] = audio;
        ledger[key] = std::move (entry);
    }

    // Triggers the audio thread has taken whose voice was never seen playing
    // (it ended, or never started) leave the book now.
    if (lastExecuted != 0)
        for (auto it = launchedVoices.begin(); it != launchedVoices.end() && it->first <= lastExecuted;)
            it = launchedVoices.erase (it);
}

void CueLedgerFlows::pruneStaleLedgerVoices()
{
    for (auto it = ledger.begin(); it != ledger.end();)
    {
        if (voices->isVoiceInstanceCurrent (it->first.first, it->first.second))
        {
            ++it;
            continue;
        }
        // Must come before the ledger erase, since the key lives inside the entry being removed.
        voiceAudio.erase (it->first);
        it = ledger.erase (it);
    }
}

// Asks the engine about each key instead of the ledger, so it also clears settings that have no
// ledger entry.
void CueLedgerFlows::pruneStaleVoiceAudio()
{
    for (auto it = voiceAudio.begin(); it != voiceAudio.end();)
        it = voices->isVoiceInstanceCurrent (it->first.first, it->first.second) ? std::next (it) : voiceAudio.erase (it);
}

const std::map<int, CueLedgerFlows::PlayingVoice>& CueLedgerFlows::updatePlayingVoices()
{
    voiceSnapshots.clear();
    voices->collectVoiceSnapshots (voiceSnapshots);
    std::map<VoiceKey, std::int64_t> playheads;
    for (const auto& s : voiceSnapshots)
        playheads[{ s.voiceIndex, s.voiceGeneration }] = s.position;

    playingVoices.clear();
    const auto openSetPath = callbacks.openSetPath();
    for (const auto& [key, entry] : ledger)
    {
        if (entry.owningSetPath != openSetPath)
            continue;
        const auto found = playheads.find (key);
        // A ledger voice absent from these snapshots is still listed, with -1 as its playhead.
        const auto playhead = found != playheads.end() ? found->second : (std::int64_t) -1;
        auto [it, inserted] = playingVoices.try_emplace (entry.cartId, PlayingVoice { key, entry, playhead });
        // One voice stands for each pad, the latest started: with start sequences 11 and 14, 14
        // wins whichever the ledger holds first.
        if (! inserted && entry.startSequence > it->second.entry.startSequence)
            it->second = PlayingVoice { key, entry, playhead };
    }
    return playingVoices;
}

void CueLedgerFlows::updateNowPlayingVoice()
{
    nowPlayingVoice = { -1, 0 };
    // Starting at -1 lets a voice at position 0 qualify; on a tie the earlier snapshot stays. With
    // no match the index remains -1, which stopNowPlayingVoice takes as nothing to stop.
    std::int64_t furthest = -1;
    for (const auto& snapshot : voiceSnapshots)
        if (snapshot.cartId >= 0 && snapshot.position > furthest)
        {
            furthest = snapshot.position;
            nowPlayingVoice = { snapshot.voiceIndex, snapshot.voiceGeneration };
        }
}

void CueLedgerFlows::reattachVoicesOfOpenSet()
{
    const auto& stableSetId = services.model.stableSetId;
    // Without this, an empty id would match the entries of every Set that had no id.
    if (stableSetId.isEmpty())
        return;
    const auto openSetPath = callbacks.openSetPath();
    for (auto& [key, entry] : ledger)
    {
        if (entry.owningSetId != stableSetId)
            continue;
        voices->reattachVoiceEpoch (key.first, key.second);
        // Matching is by id, but updatePlayingVoices filters by path, so the entry takes the open
        // path to show on the pads again. An empty path leaves the recorded one.
        if (openSetPath.isNotEmpty())
            entry.owningSetPath = openSetPath;
    }
}

//==============================================================================
void CueLedgerFlows::recordLaunch (std::uint64_t launchId, const juce::String& stableSetId, int cartId,
                                   const LaunchAudio& audio, LaunchedVoice record, std::uint64_t processingGeneration,
                                   float appliedGainDb)
{
    recordLaunchedVoice (launchedVoices, launchId, stableSetId, cartId, audio, std::move (record),
                         processingGeneration, appliedGainDb);
}

} // namespace tarvelo
