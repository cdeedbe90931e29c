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

void MainComponent::onUrgentFullDecodeFinished (std::int32_t cartId, bool decoded)
{
    preloadResultsReceived += 1;
    urgentFullInFlight.erase (cartId);
    fullInFlight.erase (cartId);
    if (decoded)
        preloadJobState.erase (cartId);
    else
        preloadJobState[cartId] = 4;
    // [+ a voice still playing this cart's head takes the full buffer over]
    if (const auto* cart = setModel.findCartById (cartId))
        refreshPad (cartBankIndex (*cart), cart->slot);
}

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
    const double previous = sampleCache.getDeviceSampleRate();
    sampleCache.setDeviceSampleRate (rate);
    // [+ the preload worker and the preview player take the rate]
    if (rate > 0.0 && std::abs (rate - previous) > 1.0)
    {
        preloadJobState.clear();
        urgentFullInFlight.clear();
        fullInFlight.clear();
        headVoices.clear();
        // [+ cancel every preload job]
    }
    // [+ schedulePreloads; rebuild the planner when its host rate no longer fits]
    refreshPadsFromModel();
}

} // namespace tarvelo
