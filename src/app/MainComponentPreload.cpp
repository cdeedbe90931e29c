// MainComponent: the decodes a press asks for. A cue pad pressed with
// nothing resident gets a hot-start head decoded on the spot (a few seconds
// of audio from its launch point) and its full decode queued on the preload
// worker's urgent pool, once per cue pad; the full buffer then takes over
// the playing head voice with a short crossfade.
#include "app/MainComponent.h"

namespace tarvelo
{

int MainComponent::hotStartHeadFrames() const
{
    const double rate = cueVoices->deviceSampleRate();
    if (rate <= 0.0)
        return 1;
    return (int) std::max (1.0, hotstartPolicy.headMs / 1000.0 * rate);
}

// Looped cue pads are refused because postHotStartHandoff drops the handoff for them, so the full
// buffer would never take over a looped head.
bool MainComponent::isHotStartEligible (bool looped) const
{
    if (! hotstartPolicy.enabled || looped)
        return false;
    return hotStartHeadFrames() >= 1;
}

double MainComponent::pressDecodeLimitSeconds() const
{
    // Files this long or shorter never get a head, and decode about as fast.
    return (double) hotstartPolicy.thresholdSeconds;
}

// Takes the cheapest answer first: a duration already known for the cart, then the file header. A
// header with 441000 samples at 44100 Hz gives 10.0 seconds. The result is -1.0 when the file has
// no usable reader, rate or length, so callers must test for a negative value before comparing it
// with a limit.
double MainComponent::probePressDecodeSeconds (const Cart& cart, const juce::File& file)
{
    if (const auto known = cartDurationSeconds (&cart); known > 0.0)
        return known;
    // The header's length: the reader is opened, nothing is decoded.
    const std::unique_ptr<juce::AudioFormatReader> reader (sampleCache.getFormatManager().createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return -1.0;
    return (double) reader->lengthInSamples / reader->sampleRate;
}

void MainComponent::queuePreloadJob (const Cart& cart)
{
    // The insert is also the gate. A second press while the id is still in the set returns here,
    // before the counter, the job state or the worker is touched. The id leaves the set when a
    // result arrives or the device rate changes.
    if (! urgentFullInFlight.insert (cart.id).second)
        return;
    preloadJobsSubmitted += 1;
    fullInFlight.insert (cart.id);
    preloadJobState[cart.id] = 1;
    if (urgentFullDecode)
        urgentFullDecode (cart.id, juce::File (cart.filePath));
    else
        juce::Logger::writeToLog ("[hotstart] urgent full decode has no worker cartId=" + juce::String (cart.id));
    refreshPad (cartBankIndex (cart), cart.slot);
}

// Closes what queuePreloadJob opened and settles the waiting head voice, if there is one. With no
// head registered yet, nothing is posted here; registerHotStartHeadTriggers finds the full buffer
// when the voice's start notice is read.
void MainComponent::onUrgentFullDecodeFinished (std::int32_t cartId, bool decoded)
{
    preloadResultsReceived += 1;
    urgentFullInFlight.erase (cartId);
    fullInFlight.erase (cartId);
    const auto head = headVoices.find (cartId);
    if (! decoded)
    {
        // A failure stays recorded under the cart, whereas a success removes the entry altogether.
        preloadJobState[cartId] = 4;
        if (head != headVoices.end())
        {
            headVoices.erase (head);
            juce::Logger::writeToLog ("[hotstart] handoff dropped reason=full-decode-failed cartId=" + juce::String (cartId));
        }
    }
    else
    {
        preloadJobState.erase (cartId);
        if (head != headVoices.end())
        {
            // Copied, not referenced: the erase on the next line destroys the map element that the
            // handoff still needs.
            const auto entry = head->second;
            headVoices.erase (head);
            postHotStartHandoff (cartId, entry);
        }
    }
    // The cart may have left the model while its decode ran, so there may be no pad to refresh.
    if (const auto* cart = setModel.findCartById (cartId))
        refreshPad (cartBankIndex (*cart), cart->slot);
}

void MainComponent::onPreloadFullResult (PreloadWorker::Result&& result)
{
    // The id and the path are taken out before the result is moved into installPreloadResult;
    // reading them from it afterwards would not be reliable.
    const auto cartId = result.cartId;
    if (result.generation != preloadWorker.currentGeneration())
    {
        // Asked for before a Set switch or a rate change: nothing waits on it.
        urgentFullInFlight.erase (cartId);
        fullInFlight.erase (cartId);
        return;
    }
    const auto path = result.file.getFullPathName();
    auto* stored = installPreloadResult (sampleCache, std::move (result), preloadWorker.currentGeneration());
    if (stored != nullptr)
        noteLoudnessFault (cartId, path, *stored);
    // A buffer that could not be installed counts as a failed decode, so a waiting head voice is
    // dropped as well.
    onUrgentFullDecodeFinished (cartId, stored != nullptr);
}

int MainComponent::hotStartCrossfadeFrames() const
{
    const double rate = cueVoices->deviceSampleRate();
    if (rate <= 0.0)
        return 1;
    return (int) std::max (1.0, hotstartPolicy.crossfadeMs / 1000.0 * rate);
}

// Drains the engine's start notices and remembers which voice plays each cart's head. A later
// start of the same cart replaces the earlier entry.
void MainComponent::registerHotStartHeadTriggers()
{
    VoiceStartNotice notice;
    while (cueVoices->popVoiceStartNotice (notice))
    {
        const auto* head = sampleCache.findHead (notice.cartId);
        // Without a resident head the path stays empty, and postHotStartHandoff then skips its
        // comparison of source files.
        const HeadVoice entry { notice.voiceIndex, notice.generation, head != nullptr ? head->sourcePath : juce::String() };
        headVoices[notice.cartId] = entry;
        juce::Logger::writeToLog ("[hotstart] head trigger registered cartId=" + juce::String (notice.cartId)
                                  + " voiceIndex=" + juce::String (notice.voiceIndex)
                                  + " voiceGeneration=" + juce::String (notice.generation));

        // The full sample came in before the voice was seen: hand over now.
        const auto* cart = setModel.findCartById (notice.cartId);
        const auto* full = sampleCache.findFull (notice.cartId);
        // The path comparison keeps a buffer decoded from the cart's earlier file from being
        // handed to the new head.
        if (cart != nullptr && full != nullptr && cart->filePath == full->sourcePath)
        {
            // Erased before posting, so that onUrgentFullDecodeFinished cannot post a second
            // handoff for the same voice.
            headVoices.erase (notice.cartId);
            postHotStartHandoff (notice.cartId, entry);
        }
    }
}

// Both callers have already erased the entry, so a handoff dropped here is not tried again. The
// tests run in order: buffer and cart present, same source file, not looped, still playing.
void MainComponent::postHotStartHandoff (std::int32_t cartId, const HeadVoice& entry)
{
    auto* full = sampleCache.findFull (cartId);
    const auto* cart = setModel.findCartById (cartId);
    if (full == nullptr || cart == nullptr)
        return;
    const auto id = juce::String (cartId);
    if (entry.headSourcePath.isNotEmpty() && entry.headSourcePath != full->sourcePath)
        juce::Logger::writeToLog ("[hotstart] handoff dropped reason=source-file-changed cartId=" + id + " headSource="
                                  + entry.headSourcePath + " fullSource=" + full->sourcePath);
    else if (isCartLooped (*cart))
        juce::Logger::writeToLog ("[hotstart] handoff dropped reason=looped-unsupported cartId=" + id);
    else if (cueVoices->isCartPlaying (cartId))
    {
        const int frames = hotStartCrossfadeFrames();
        cueVoices->postHandoff (entry.voiceIndex, entry.instance, full, frames);
        juce::Logger::writeToLog ("[hotstart] full buffer ready, handoff posted cartId=" + id + " voiceIndex="
                                  + juce::String (entry.voiceIndex) + " voiceGeneration=" + juce::String (entry.instance)
                                  + " crossfadeFrames=" + juce::String (frames));
    }
    else
        juce::Logger::writeToLog ("[hotstart] handoff dropped reason=no-active-head-instance cartId=" + id);
}

// Decodes the head, or takes the one already cached, for the cart's effective play range, so that
// it starts where playback will. Null means no head could be had, and the caller must go on with
// the full decode.
SampleBuffer* MainComponent::resolveColdPressHead (const Cart& cart)
{
    const auto frames = hotStartHeadFrames();
    const auto range = effectivePlayRange (cart, nullptr);
    auto* head = sampleCache.getOrDecodeHead (cart.id, juce::File (cart.filePath), frames, range.startMs, range.endMs,
                                              (double) hotstartPolicy.thresholdSeconds);
    juce::Logger::writeToLog ("[hotstart] cold-press head "
                              + juce::String (head != nullptr ? "resolved" : "unavailable (fall through to full)")
                              + " cartId=" + juce::String (cart.id)
                              + (head != nullptr ? " frames=" + juce::String (head->headFrames) : juce::String()));
    return head;
}

void MainComponent::onDeviceRateChanged (double rate)
{
    // Read before the cache takes the new rate; afterwards the comparison below would always find
    // a difference of zero.
    const double previous = sampleCache.getDeviceSampleRate();
    sampleCache.setDeviceSampleRate (rate);
    preloadWorker.setDeviceSampleRate (rate);
    // [+ the preview player takes the rate]
    if (rate > 0.0 && std::abs (rate - previous) > 1.0)
    {
        // Going from 44100 to 48000 Hz clears everything, while 48000 to 48000.5 keeps it. The
        // in-flight sets must be emptied with the jobs, or queuePreloadJob would go on refusing
        // those carts. Results that still come in carry an older generation and are discarded by
        // onPreloadFullResult.
        preloadJobState.clear();
        urgentFullInFlight.clear();
        fullInFlight.clear();
        headVoices.clear();
        preloadWorker.cancelAll();
    }
    // [+ schedulePreloads; rebuild the planner when its host rate no longer fits]
    refreshPadsFromModel();
}

} // namespace tarvelo
