// PreloadFlows' hot-start heads: their results, the cold press's head, the
// voices started from a head and their hand-over to the full sample, and
// heads that a moved canonical hot cue made stale.
#include "app/audio/PreloadFlows.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
void hotStartLogLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

//==============================================================================
void PreloadFlows::handleHotStartHeadResult (PreloadWorker::Result&& result)
{
    // Checks the result against the cart as it is now, since file, trim or policy may have changed
    // during the decode, and installs the head only when all still match.
    const auto id = juce::String (result.cartId);
    const auto path = result.file.getFullPathName();
    // Leaves before any bookkeeping: the in-flight marks may already describe a newer job for the
    // same cart id.
    if (result.generation != services.jobs.currentGeneration())
    {
        hotStartLogLine ("[hotstart] head result dropped reason=stale-generation cartId=" + id + " path=" + path);
        requestBadgeRefresh();
        return;
    }

    receivedCount += 1;
    headInFlight.erase (result.cartId);
    // Head and full jobs share one queued mark, so it goes only when no full decode is still
    // running. A failed mark (4) is left alone.
    if (jobState.count (result.cartId) > 0 && jobState[result.cartId] == 1 && fullInFlight.count (result.cartId) == 0)
        jobState.erase (result.cartId);

    // The chain below tests identity first, then range, then the buffer, so the log names the
    // first reason that applies. Every branch but the last leaves the cache untouched.
    const auto* cart = services.model.findCartById (result.cartId);
    if (cart == nullptr || cart->filePath.isEmpty() || cart->filePath != path)
    {
        hotStartLogLine ("[hotstart] head result dropped reason=cart-reassigned cartId=" + id + " path=" + path);
    }
    else if (const auto range = rangeOf (*cart); range.startMs != result.trimStartMs || range.endMs != result.trimEndMs)
    {
        hotStartLogLine ("[hotstart] head result dropped reason=stale-trim cartId=" + id + " resultTrimStartMs="
                 + juce::String (result.trimStartMs) + " liveLaunchStartMs=" + juce::String (range.startMs));
    }
    else if (result.buffer == nullptr)
    {
        // The path is kept with the cart id, so the note can be told apart from one about a file
        // the cart takes later.
        if (result.skippedBelowThreshold)
            headSkipped[result.cartId] = path;
        hotStartLogLine ("[hotstart] head result dropped reason="
                 + juce::String (result.skippedBelowThreshold ? "skipped-below-threshold" : "decode-failed")
                 + " cartId=" + id + " path=" + path);
    }
    else if (! services.policy.enabled)
    {
        hotStartLogLine ("[hotstart] head result dropped reason=flag-disabled cartId=" + id);
    }
    else if (auto* stored = services.cache.storeHead (result.cartId, std::move (result.buffer)))
    {
        hotStartLogLine ("[hotstart] head installed cartId=" + id + " frames=" + juce::String (stored->headFrames)
                 + " path=" + cart->filePath);
        // The head knows the file's length: the pad's idle text may show it now.
        if (callbacks.refreshPad)
            callbacks.refreshPad (*cart);
    }
    // Reached on dropped results too, because the queued mark may have been cleared above.
    requestBadgeRefresh();
}

// Takes the outcome of a full decode: installs it, records a refusal or a failure, and passes the
// buffer to a voice that started from the head. The in-flight marks are cleared first, so each
// later return leaves the cart free to be queued again.
void PreloadFlows::handleHotStartHandoff (PreloadWorker::Result&& result)
{
    // 1-2.
    if (result.generation != services.jobs.currentGeneration())
        return;
    const int cartId = result.cartId;
    receivedCount += 1;
    urgentFullInFlight.erase (cartId);
    fullInFlight.erase (cartId);
    requestBadgeRefresh();

    // 3.
    auto* cart = services.model.findCartById (cartId);
    // Compared as full path names, so a cart whose file was swapped during the decode does not
    // receive the old file's audio.
    const auto path = result.file.getFullPathName();
    if (cart == nullptr || cart->filePath.isEmpty() || cart->filePath != path)
    {
        // A job for a file the cart no longer plays leaves no mark on it.
        if (cart != nullptr && fullInFlight.count (cartId) == 0 && headInFlight.count (cartId) == 0)
            if (const auto state = jobState.find (cartId); state != jobState.end() && state->second == 1)
                jobState.erase (state);
        return;
    }

    // 4. Failed: a head voice plays on as far as its bridge reads.
    const auto head = headVoices.find (cartId);
    // Must come before the plain null test below, which would otherwise mark this file as failed.
    // The head voice entry stays, since that voice goes on playing.
    if (result.buffer == nullptr && result.longerThanBudget)
    {
        // Not a fault: the file is played from its head and the file, as a
        // head voice already does; the pad stays ready.
        wholeDecodeRefused[cartId] = path;
        // Only the queued mark is removed; a failed mark from a cut file survives.
        if (const auto state = jobState.find (cartId); state != jobState.end() && state->second == 1)
            jobState.erase (state);
        if (callbacks.refreshPad)
            callbacks.refreshPad (*cart);
        return;
    }
    if (result.buffer == nullptr)
    {
        if (head != headVoices.end())
        {
            // No buffer will come from this decode, so the entry is dropped. The voice itself is
            // not touched.
            headVoices.erase (head);
            hotStartLogLine ("[hotstart] handoff dropped reason=full-decode-failed cartId=" + juce::String (cartId));
        }
        jobState[cartId] = 4;
        if (callbacks.refreshPad)
            callbacks.refreshPad (*cart);
        return;
    }

    // 5.
    auto& cache = services.cache;
    SampleBuffer* stored = nullptr;
    // A full sample of the same file is already resident, so the new one is released and `stored`
    // stays null. That skips the analysis and the hand-over below, while the job mark is still
    // cleared.
    if (const auto* existing = cache.findFull (cartId); existing != nullptr && existing->sourcePath == path)
    {
        result.buffer.reset();
    }
    else if ((stored = cache.storeFull (cartId, std::move (result.buffer))) != nullptr)
    {
        hotStartLogLine ("[preload] full installed cartId=" + juce::String (cartId) + " frames="
                 + juce::String (stored->audio.getNumSamples()) + " path=" + path);
        // The cart holds its whole sample again, so the cooldown from an earlier demotion no
        // longer applies.
        demotionStamps.erase (cartId);
        // Levels are filled in only once; a cart that already has valid analysis keeps its values,
        // whatever this decode measured.
        if (! cart->analysisValid)
        {
            cart->peakDb = stored->peakDb;
            cart->rmsDb = stored->rmsDb;
            cart->lufsDb = stored->lufsDb;
            cart->truePeakDb = stored->truePeakDb;
            if (callbacks.normalisationGainDb)
                cart->suggestedGainDb = callbacks.normalisationGainDb (stored->lufsDb, stored->truePeakDb);
            cart->analysisValid = true;
        }
        if (stored->loudnessFault.kind != LoudnessFaultKind::none && callbacks.noteLoudnessFault)
            callbacks.noteLoudnessFault (cartId, path, *stored);
    }
    // A decode of a file cut short (or one that ran when the cut came)
    // leaves its mark: the file is not whole until it changes again.
    if (! isMarkedCutShort (cartId))
        jobState.erase (cartId);
    // The entry is copied before the erase, which invalidates the iterator, and is removed first
    // so that one voice is handed over at most once.
    if (stored != nullptr && head != headVoices.end())
    {
        const auto entry = head->second;
        headVoices.erase (head);
        postHotStartHandoff (cartId, entry, stored, path);
    }
    if (callbacks.refreshPad)
        callbacks.refreshPad (*cart);
}

// Posts the swap from head to full buffer for one voice, or logs why it was dropped. The caller
// has already taken the entry out of the registry, so a dropped hand-over is not tried again for
// that voice.
void PreloadFlows::postHotStartHandoff (std::int32_t cartId, const HeadVoice& entry, SampleBuffer* full,
                                        const juce::String& fullPath)
{
    const auto* cart = services.model.findCartById (cartId);
    if (full == nullptr || cart == nullptr)
        return;
    const auto id = juce::String (cartId);
    // Joining audio of two different files would be audible, so the paths must agree. An empty
    // head path, left when no head was found at registration, skips this test.
    if (entry.headSourcePath.isNotEmpty() && entry.headSourcePath != fullPath)
    {
        hotStartLogLine ("[hotstart] handoff dropped reason=source-file-changed cartId=" + id + " headSource="
                 + entry.headSourcePath + " fullSource=" + fullPath);
    }
    else if (isCartLooped (*cart))
    {
        hotStartLogLine ("[hotstart] handoff dropped reason=looped-unsupported cartId=" + id);
    }
    else if (voices->isCartPlaying (cartId))
    {
        const int frames = hotStartCrossfadeFrames();
        // The playing test above is per cart; voice index and instance together tell the engine
        // which start is meant, as an index may be reused by a later voice.
        voices->postHandoff (entry.voiceIndex, entry.instance, full, frames);
        hotStartLogLine ("[hotstart] full buffer ready, handoff posted cartId=" + id + " voiceIndex="
                 + juce::String (entry.voiceIndex) + " voiceGeneration=" + juce::String (entry.instance)
                 + " crossfadeFrames=" + juce::String (frames));
    }
    else
    {
        hotStartLogLine ("[hotstart] handoff dropped reason=no-active-head-instance cartId=" + id);
    }
}

// Drains the engine's start notices into the head-voice registry. Together with
// handleHotStartHandoff it covers both orders of events: the voice seen first, or the full sample
// resident first.
void PreloadFlows::registerHotStartHeadTriggers()
{
    VoiceStartNotice notice;
    while (voices->popVoiceStartNotice (notice))
    {
        const auto* head = services.cache.findHead (notice.cartId);
        // The notice carries no path, so it is taken from the head resident now; it stays empty if
        // that head is already gone.
        const HeadVoice entry { notice.voiceIndex, notice.generation,
                                head != nullptr ? head->sourcePath : juce::String() };
        // A newer start of the same cart replaces the older entry, so only the latest voice can be
        // handed over.
        headVoices[notice.cartId] = entry;
        hotStartLogLine ("[hotstart] head trigger registered cartId=" + juce::String (notice.cartId) + " voiceIndex="
                 + juce::String (notice.voiceIndex) + " voiceGeneration=" + juce::String (notice.generation));

        // The full sample came in before the voice was seen: hand over now.
        const auto* cart = services.model.findCartById (notice.cartId);
        auto* full = services.cache.findFull (notice.cartId);
        // The path test keeps a full sample of the cart's former file from being handed to a voice
        // of the new one.
        if (cart != nullptr && full != nullptr && cart->filePath == full->sourcePath)
        {
            headVoices.erase (notice.cartId);
            postHotStartHandoff (notice.cartId, entry, full, full->sourcePath);
        }
    }
}

// Gets the head for a pressed cart, decoding it if the cache has none. Null is a normal answer,
// and the press then has to rely on the full sample.
SampleBuffer* PreloadFlows::resolveColdPressHead (const Cart& cart)
{
    const auto frames = hotStartHeadFrames();
    const auto range = rangeOf (cart);
    auto* head = services.cache.getOrDecodeHead (cart.id, juce::File (cart.filePath), frames, range.startMs,
                                                 range.endMs, (double) services.policy.thresholdSeconds);
    hotStartLogLine ("[hotstart] cold-press head "
             + juce::String (head != nullptr ? "resolved" : "unavailable (fall through to full)")
             + " cartId=" + juce::String (cart.id)
             + (head != nullptr ? " frames=" + juce::String (head->headFrames) : juce::String()));
    return head;
}

// Retires heads that no longer begin where their cart now launches. Only carts that use a hot cue
// on this asset are looked at.
void PreloadFlows::onCanonicalHotCueChanged (const juce::String& assetId)
{
    if (assetId.isEmpty())
        return;
    int retired = 0;
    for (const auto& owned : services.model.carts)
    {
        const auto& cart = *owned;
        if (cart.activeHotCueUid.isEmpty() || cart.mediaAssetId != assetId)
            continue;
        const auto* head = services.cache.findHead (cart.id);
        // Written as a negated comparison so that a NaN rate is skipped along with zero and
        // negative ones before the division below.
        if (head == nullptr || ! (head->sampleRate > 0.0))
            continue;
        // A head starting at frame 48000 at 48000 Hz begins at 1000 ms. If the launch moves to
        // 1001 ms the difference is -1 and the head stays; at 1010 ms it is -10 and the head is
        // retired.
        const double headStartMs = (double) head->headStartFrame * 1000.0 / head->sampleRate;
        const double difference = headStartMs - rangeOf (cart).startMs;
        if (difference < -2.0 || difference > 2.0)
        {
            services.cache.retireHead (cart.id);
            ++retired;
        }
    }
    // One scheduling pass after the loop serves all retired heads; when none moved, no pass is
    // run.
    if (retired == 0)
        return;
    hotStartLogLine ("[hotcue.launch] canonical cue changed on asset=" + assetId + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 retired "))
             + juce::String (retired) + " launch head(s); rescheduling preload");
    schedulePreloads();
}

} // namespace tarvelo
