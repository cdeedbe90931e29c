#include "app/pads/CueLaunchFlows.h"

#include "app/audio/AudioSettingsFlows.h"
#include "app/pads/CueLedgerFlows.h"
#include "app/support/NoDeviceStart.h"
#include "app/audio/PreloadFlows.h"
#include "audio/decode/ExactAudioLength.h"
#include "platform/MonotonicClock.h"
#include "platform/PathText.h"
#include "settings/SettingsCatalogue.h"
#include "ui/cartwall/PlayTime.h"

#include <utility>

namespace tarvelo
{

namespace
{
juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

} // namespace

CueLaunchFlows::CueLaunchFlows (Services s, ICueVoiceEngine& v, Callbacks c)
    : services (s), voices (&v), callbacks (std::move (c))
{
}

bool CueLaunchFlows::isCartLooped (const Cart& cart) const
{
    return playsLooped (cart, services.model);
}

void CueLaunchFlows::releaseCartAt (int bankIndex, int slot)
{
    if (const auto* cart = services.model.findCart (bankIndex, slot))
        launchCart (*cart, true);
}

void CueLaunchFlows::triggerAndSelectCart (int bankIndex, int slot)
{
    if (const auto* cart = services.model.findCart (bankIndex, slot))
    {
        launchCart (*cart, false);
        callbacks.retargetEditorToPad (bankIndex, slot);
    }
}

void CueLaunchFlows::launchCart (const Cart& cartToLaunch, bool release)
{
    if (cartToLaunch.filePath.isEmpty())
        return;
    // The pad may be edited or removed by what this launch calls (a status
    // message repaints): work on a copy.
    const Cart cart = cartToLaunch;
    const auto& setModel = services.model;
    auto& sampleCache = services.cache;

    const auto* bank = findBankById (setModel.banks, cart.bankId);
    const auto playback = resolveEffectiveCartPlayback (cart, bank, setModel.cartDefaults);
    const auto audio = resolveEffectiveCartAudio (cart, bank);
    const bool looped = playback.behavior == CartBehavior::looped;
    const bool playing = voices->isCartPlaying (cart.id);

    switch (decideCartLaunch (playback.playMode, release, playing))
    {
        case CartLaunchAction::nothing: return;
        case CartLaunchAction::stop:
        {
            const bool posted = voices->stopCart (cart.id);
            if (readPlannerTriggerLatencyProbe (services.settings))
                juce::Logger::writeToLog ("[L6a stop] cart=" + juce::String (cart.id)
                                          + " posted=" + juce::String (posted ? 1 : 0));
            return;
        }
        case CartLaunchAction::launch: break;
    }

    // With no device running nothing could sound now, and a press kept for
    // later would start the pad at some moment nobody chose. Refused, and
    // said so; nothing is decoded or prepared for it.
    if (! voices->isDeviceRunning())
    {
        showNoDevicePress (cart);
        return;
    }

    const bool probe = readPlannerTriggerLatencyProbe (services.settings);
    const double t0 = probe ? platform::nowMs() : 0.0;
    juce::String tier = "legacy";

    // Launch region, and the one visible fallback when a hot cue failed.
    LaunchRangeFlags flags;
    const auto range = callbacks.playRange (cart, &flags);
    if (flags.any())
        showLaunchFallback (cart, flags);
    const bool regionMatchesTrim = range.startMs == std::max (0, cart.trimStartMs) && range.endMs == cart.trimEndMs;
    if (! regionMatchesTrim)
        juce::Logger::writeToLog ("[hotcue.launch] cartId=" + juce::String (cart.id) + " cueUid=" + cart.activeHotCueUid
                                  + " startMs=" + juce::String (range.startMs) + " endMs=" + juce::String (range.endMs)
                                  + " regionStartMs=" + juce::String (std::max (0, cart.trimStartMs))
                                  + " regionEndMs=" + juce::String (cart.trimEndMs)
                                  + " (activated hot cue wins; planner grant bypassed for this press)");

    // Hot-start step: a resident full buffer or a valid head.
    SampleBuffer* chosen = nullptr;
    bool headChosen = false;
    const auto id = juce::String (cart.id);
    if (services.policy.enabled)
    {
        if (auto* full = sampleCache.findFull (cart.id))
        {
            chosen = full;
            juce::Logger::writeToLog ("[hotstart] trigger skipped reason=full-buffer-ready cartId=" + id);
        }
        else if (looped)
            juce::Logger::writeToLog ("[hotstart] trigger skipped reason=looped-cue cartId=" + id);
        else if (auto* head = sampleCache.findHead (cart.id); head == nullptr)
            juce::Logger::writeToLog ("[hotstart] trigger skipped reason=no-head-buffer cartId=" + id);
        else if (! headOriginMatchesMs (head->headStartFrame, head->sampleRate, range.startMs))
        {
            juce::Logger::writeToLog ("[hotstart] trigger skipped reason=head-origin-stale cartId=" + id
                                      + " headOriginFrames=" + juce::String (head->headStartFrame)
                                      + " launchStartMs=" + juce::String (range.startMs)
                                      + " (retired; re-decoding from the current launch)");
            sampleCache.retireHead (cart.id);
        }
        else if (head->headFrames < 1 || head->audio.getNumSamples() < 1)
            juce::Logger::writeToLog ("[hotstart] trigger skipped reason=invalid-head cartId=" + id);
        else
        {
            chosen = pressHead (cart, head, range);
            headChosen = true;
            juce::Logger::writeToLog ("[hotstart] trigger used head buffer cartId=" + id + " frames="
                                      + juce::String (head->headFrames)
                                      + juce::String (juce::CharPointer_UTF8 (" (head-only path \xe2\x80\x94 full decode escalated to urgent lane)")));
        }
    }

    // Planner step: when the region matches the trim, the planner path is
    // on and its host is ready, the contract's grant voice and generation;
    // the press streams from the planner for HeadReady, StreamArmed and
    // FullReady, over any buffer chosen above.
    PlannerFlows::LaunchContract contract;
    if (regionMatchesTrim && callbacks.plannerContract)
        contract = callbacks.plannerContract (cart.id);
    const std::int32_t grantVoice = contract.grantVoice;
    const std::uint64_t grantGeneration = contract.grantGeneration;
    const bool streams = contract.streams;
    if (streams && probe)
        tier = contract.state == (std::int32_t) CueContractState::FullReady     ? "G-FULL"
             : contract.state == (std::int32_t) CueContractState::StreamArmed ? "G-STREAM"
                                                                              : "G-HEAD";

    // A head chosen above escalates the full decode, unless the planner
    // serves the press: it promotes the cue itself as the voice plays.
    if (headChosen && ! streams)
        services.preload.queuePreloadJob (cart);

    // Sample step.
    bool decodedNow = false;
    bool stillLoading = false;
    if (chosen == nullptr && ! streams)
    {
        decodedNow = sampleCache.findFull (cart.id) == nullptr && sampleCache.findHead (cart.id) == nullptr;
        chosen = resolvePressSample (cart, looped, range, stillLoading);
    }
    // A press the planner serves still carries what the sample side holds
    // resident (never a decode): should the audio thread refuse the grant
    // (a range made stale by a trim meanwhile, a slot read that kept meeting
    // a change), the voice starts from that instead of nothing.
    if (chosen == nullptr && streams)
        chosen = sampleCache.findFull (cart.id);

    const double t1 = probe ? platform::nowMs() : 0.0;
    if (chosen == nullptr && ! streams)
    {
        // Nothing to play: the operator hears silence, so the screen says
        // which pad and which file.
        showSilentPress (cart, stillLoading);
        return;
    }

    const bool single = playback.concurrency == CartConcurrency::single;
    const auto routing = resolveEffectiveCartRouting (cart, bank, setModel.routing);

    float appliedGainDb = audio.gainDb;
    if (services.audioSettings.isNormalisationStageOn() && cart.normalisationEnabled && cart.analysisValid)
        appliedGainDb += cart.suggestedGainDb;

    // A planner voice plays its cue's own region and ignores these; they
    // place the buffer. A head already begins at the launch start.
    const int startMs = chosen == nullptr ? cart.trimStartMs : (chosen->isHead ? 0 : range.startMs);
    const int endMs = chosen == nullptr ? cart.trimEndMs : range.endMs;

    const double t2 = probe ? platform::nowMs() : 0.0;
    const auto launchId = nextLaunchId;
    nextLaunchId = followingLaunchId (nextLaunchId);

    SampleBuffer* passed = chosen;
    const bool accepted = voices->triggerCart (cart.id, passed, appliedGainDb, audio.fadeInMs,
                                                  audio.fadeOutMs, looped, cart.exclGroup, startMs, endMs,
                                                  routing.outputBus, cart.role, routing.cueToHeadphones, grantVoice,
                                                  grantGeneration, true, launchId, single);
    const double mediaSeconds = callbacks.durationSeconds (cart);
    if (accepted)
    {
        LaunchedVoice record;
        record.setFilePath = callbacks.openSetPath();
        record.displayName = cueDisplayName (cart);
        record.durationSeconds = std::max (0.0, playRegionSeconds (mediaSeconds, range.startMs, range.endMs));
        const auto* resident = chosen != nullptr ? chosen : sampleCache.findFull (cart.id);
        if (resident == nullptr)
            resident = sampleCache.findHead (cart.id);
        const double deviceRate = voices->deviceSampleRate();
        record.sampleRate = resident != nullptr && resident->sampleRate > 0.0 ? resident->sampleRate
                          : deviceRate > 0.0                                   ? deviceRate
                                                                               : 48000.0;
        record.looped = looped;
        record.startMs = range.startMs;
        if (callbacks.linkedLocalPress)
            record.linkedSequence = callbacks.linkedLocalPress();
        services.ledger.recordLaunch (launchId, setModel.stableSetId, cart.id, makeLaunchAudio (audio, cart),
                                      std::move (record), services.audioSettings.getProcessingGeneration(),
                                      appliedGainDb);
    }

    if (probe)
    {
        const double t3 = platform::nowMs();
        const auto& stats = services.grantStats;
        juce::Logger::writeToLog ("[L6a trigger] cart=" + id + " tier=" + tier + " retired="
                                  + juce::String (passed == nullptr ? 1 : 0) + " decodedNow="
                                  + juce::String (decodedNow ? 1 : 0) + " resolveMs=" + juce::String (t1 - t0, 3)
                                  + " decisionMs=" + juce::String (t2 - t1, 3) + " triggerMs=" + juce::String (t3 - t2, 3)
                                  + " totalMs=" + juce::String (t3 - t0, 3) + " | grantAcq="
                                  + juce::String ((juce::int64) stats.full.load()) + " fellBack="
                                  + juce::String ((juce::int64) stats.fellBack.load()) + " noSample="
                                  + juce::String ((juce::int64) stats.noSample.load()));
    }

    // A region with nothing in it (the trim start meets the trim end, or lies
    // at or past the end of the media) goes to the engine as any press does
    // and sounds nothing: the screen says why.
    if (playRegionSeconds (mediaSeconds, range.startMs, range.endMs) == 0.0)
        showEmptyRegionPress (cart);
}

SampleBuffer* CueLaunchFlows::resolvePressSample (const Cart& cart, bool looped, const LaunchRange& range,
                                                  bool& stillLoading)
{
    stillLoading = false;
    auto& sampleCache = services.cache;
    if (auto* full = sampleCache.findFull (cart.id))
        return full;

    if (services.preload.isHotStartEligible (looped))
    {
        if (auto* head = services.preload.resolveColdPressHead (cart))
        {
            services.preload.queuePreloadJob (cart);
            return pressHead (cart, head, range);
        }
    }

    // Nothing resident and no head. A file short enough is decoded now, as
    // quickly as a head would be; a longer one (and any looped cue, which
    // never plays from a head) waits for its urgent full decode, and the
    // pad shows it is not ready.
    const auto file = juce::File (cart.filePath);
    const double seconds = probePressDecodeSeconds (cart, file);
    if (seconds < 0.0 || seconds > pressDecodeLimitSeconds())
    {
        juce::Logger::writeToLog ("[hotstart] press deferred reason=" + juce::String (seconds < 0.0 ? "unreadable" : "long-file")
                                  + " cartId=" + juce::String (cart.id) + " looped=" + juce::String (looped ? 1 : 0)
                                  + " seconds=" + juce::String (seconds, 1) + " (urgent full decode queued)");
        services.preload.queuePreloadJob (cart);
        stillLoading = seconds >= 0.0;
        return nullptr;
    }

    auto* decoded = sampleCache.getOrDecodeFull (cart.id, file);
    if (decoded != nullptr)
        callbacks.noteLoudnessFault (cart.id, cart.filePath, *decoded);
    return decoded;
}

SampleBuffer* CueLaunchFlows::pressHead (const Cart& cart, SampleBuffer* head, const LaunchRange& range)
{
    // The head alone lasts a few seconds; a long file's full decode may take
    // longer. The bridge plays on from the file until the full buffer takes
    // the voice over.
    if (auto* bridge = services.cache.bridgeHead (cart.id, juce::File (cart.filePath), range.startMs, range.endMs))
        return bridge;
    return head;
}

double CueLaunchFlows::pressDecodeLimitSeconds() const
{
    // Files this long or shorter never get a head, and decode about as fast.
    return (double) services.policy.thresholdSeconds;
}

double CueLaunchFlows::probePressDecodeSeconds (const Cart& cart, const juce::File& file)
{
    if (const auto known = callbacks.durationSeconds (cart); known > 0.0)
        return known;
    // The length the file really holds (a header may claim far more): the
    // reader is opened and its chunks checked, nothing is decoded.
    const std::unique_ptr<juce::AudioFormatReader> reader (services.cache.getFormatManager().createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return -1.0;
    const auto frames = lengthHeldByFile (file, *reader);
    if (frames <= 0)
        return -1.0;
    return (double) frames / reader->sampleRate;
}

void CueLaunchFlows::showSilentPress (const Cart& cart, bool stillLoading)
{
    const juce::File file (cart.filePath);
    const bool missing = ! juce::File::isAbsolutePath (cart.filePath) || ! file.existsAsFile();
    const auto fileName = platform::lastPathPart (cart.filePath);
    const auto [why, said] = missing        ? std::pair ("file missing", " is missing")
                           : stillLoading ? std::pair ("file still loading", " is still loading")
                                          : std::pair ("file unreadable", " could not be read");
    juce::Logger::writeToLog ("[cue.launch] cartId=" + juce::String (cart.id) + " nothing to play (" + why
                              + ") path=" + cart.filePath);
    callbacks.showStatusMessage (quoted (cueDisplayName (cart)) + " did not play: its file " + quoted (fileName) + said);
}

void CueLaunchFlows::showEmptyRegionPress (const Cart& cart)
{
    juce::Logger::writeToLog ("[cue.launch] cartId=" + juce::String (cart.id) + " nothing to play (empty trim region)");
    callbacks.showStatusMessage (quoted (cueDisplayName (cart)) + " did not play: its trim leaves nothing to play");
}

void CueLaunchFlows::showNoDevicePress (const Cart& cart)
{
    juce::Logger::writeToLog ("[cue.launch] cartId=" + juce::String (cart.id)
                              + " not played (no audio device running)");
    callbacks.showStatusMessage (noAudioDeviceText (cueDisplayName (cart)));
}

void CueLaunchFlows::showLaunchFallback (const Cart& cart, const LaunchRangeFlags& flags)
{
    juce::String reason, status;
    const auto name = quoted (cueDisplayName (cart));
    if (flags.markerReadFailed)
    {
        reason = "marker-read-failed";
        status = "Could not read the hot cues of " + name + " — launched from the trim start instead";
    }
    else if (flags.cueBeyondMedia)
    {
        reason = "cue-beyond-media";
        status = "The activated hot cue of " + name + " is at or past the end of the media — launched from the trim start instead";
    }
    else
    {
        reason = "activated-cue-missing";
        status = "The hot cue " + name + " launches from no longer exists — launched from the trim start instead";
    }
    juce::Logger::writeToLog ("[hotcue.launch] cartId=" + juce::String (cart.id) + " cueUid=" + cart.activeHotCueUid
                              + " reason=" + reason + " -> launched from the region start (visible fallback)");
    callbacks.showStatusMessage (status);
}

//==============================================================================
bool CueLaunchFlows::panicStop()
{
    stopPreview();
    return voices->panic();
}

void CueLaunchFlows::stopPreview()
{
    if (callbacks.stopPreview)
        callbacks.stopPreview();
}

void CueLaunchFlows::stopAllCueVoices()
{
    voices->stopAllCarts();
}

void CueLaunchFlows::stopNowPlayingVoice()
{
    if (const auto [index, instance] = services.ledger.getNowPlayingVoice(); index >= 0)
        voices->stopCartVoice (index, instance);
}

} // namespace tarvelo
