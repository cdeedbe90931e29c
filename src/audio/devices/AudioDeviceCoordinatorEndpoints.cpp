// The coordinator's side of the audio endpoints: the watcher's events and
// the linking of device profiles to endpoint ids by name.
#include "audio/devices/AudioDeviceCoordinator.h"

#include "audio/devices/AudioDeviceProfiles.h"

namespace tarvelo
{
namespace
{
// Gives the code used both as log text and as the event code. A kind outside the five handled here
// still gets a code, so handleEndpointEvent records it rather than dropping it.
juce::String endpointEventCode (std::int32_t kind)
{
    switch (kind)
    {
        case platform::endpointAdded: return "audio.endpoint.device_added";
        case platform::endpointRemoved: return "audio.endpoint.device_removed";
        case platform::endpointStateChanged: return "audio.endpoint.device_state_changed";
        case platform::endpointDefaultChanged: return "audio.endpoint.default_changed";
        case platform::endpointPropertyChanged: return "audio.endpoint.property_changed";
        default: return "audio.endpoint.unknown";
    }
}
} // namespace

juce::String normaliseEndpointName (const juce::String& text)
{
    // Each of the three control characters becomes one blank, as the replacement string is matched
    // to them position by position. Trimming first means that folding meets inner runs only.
    auto s = text.trim().toLowerCase().replaceCharacters ("\t\r\n", "   ");
    // Each pass halves a run, rounding up: four blanks become two, then one. Five become three,
    // then two, so a longer run still differs from a single blank.
    for (int pass = 0; pass < 2; ++pass)
        s = s.replace ("  ", " ");
    return s;
}

// Can be called again: a running watcher gives true without a second start, and one that failed to
// start is kept and tried again by the next call.
bool AudioDeviceCoordinator::startPlatformEndpointWatcher()
{
    if (endpointWatcher == nullptr && endpointPlatform.makeWatcher)
        endpointWatcher = endpointPlatform.makeWatcher();
    if (endpointWatcher == nullptr)
        return false;
    if (endpointWatcher->isStarted())
        return true;

    // The callback holds its own reference to the shared flag, so the flag can still be read once
    // the coordinator is gone; `this` may be touched only while the flag is true.
    const bool started = endpointWatcher->start ([this, flag = alive] (const platform::AudioEndpointEvent& event)
    {
        if (flag->load())
            handleEndpointEvent (event);
    });
    if (started)
    {
        juce::Logger::writeToLog ("audio.endpoint.watcher_started");
        recordAudioEvent (audioEventStartup, audioSeverityInfo, "audio.endpoint.watcher_started", {});
        return true;
    }
    const auto error = endpointWatcher->getLastError();
    juce::Logger::writeToLog ("audio.endpoint.watcher_failed " + error);
    recordAudioEvent (audioEventError, audioSeverityError, "audio.endpoint.watcher_failed", error);
    return false;
}

// Does nothing, and records nothing, unless a watcher is running. The watcher object is kept after
// the stop, so a later start reuses it.
void AudioDeviceCoordinator::stopPlatformEndpointWatcher()
{
    if (endpointWatcher == nullptr || ! endpointWatcher->isStarted())
        return;
    endpointWatcher->stop();
    juce::Logger::writeToLog ("audio.endpoint.watcher_stopped");
    recordAudioEvent (audioEventStartup, audioSeverityInfo, "audio.endpoint.watcher_stopped", {});
}

bool AudioDeviceCoordinator::isEndpointWatcherStarted() const noexcept
{
    return endpointWatcher != nullptr && endpointWatcher->isStarted();
}

// Nothing here changes the status or a profile. The comparison with the two profiles only decides
// how serious the recorded event is.
void AudioDeviceCoordinator::handleEndpointEvent (const platform::AudioEndpointEvent& event)
{
    const auto s = getStatus();
    bool matchesPreferred = false, matchesCurrent = false;
    if (profileStore != nullptr)
    {
        const auto matches = [&event] (const AudioDeviceProfile* p)
        {
            // Needs a linked id: without the empty check, a profile that was never linked would
            // match an event that carries no id.
            return p != nullptr && p->endpointId.isNotEmpty() && p->endpointId == event.endpointId;
        };
        matchesPreferred = matches (profileStore->findPreferred());
        matchesCurrent = matches (profileStore->findByDevice (s.backendName, s.deviceName));
    }

    const auto code = endpointEventCode (event.kind);
    juce::Logger::writeToLog (code + " endpoint=" + event.endpointId + " " + event.detail + (matchesPreferred ? " matchesPreferred=1" : "")
         + (matchesCurrent ? " matchesCurrent=1" : ""));
    recordAudioEvent (audioEventEndpoint, matchesPreferred || matchesCurrent ? audioSeverityWarning : audioSeverityInfo,
                      code, event.endpointId + " " + event.detail);
}

void AudioDeviceCoordinator::reconcileEndpoints (juce::AudioDeviceManager& manager)
{
    if (profileStore == nullptr)
        return;
    juce::Logger::writeToLog ("audio.endpoint.reconcile_started");
    recordAudioEvent (audioEventProfile, audioSeverityInfo, "audio.endpoint.reconcile_started", {});

    // Calling an unset std::function throws, so a platform without a lister is treated as one that
    // has no endpoints.
    const auto endpoints = endpointPlatform.listEndpoints ? endpointPlatform.listEndpoints()
                                                          : std::vector<platform::AudioEndpointInfo>();
    if (endpoints.empty())
    {
        juce::Logger::writeToLog ("audio.endpoint.reconcile_failed no_endpoints");
        recordAudioEvent (audioEventError, audioSeverityWarning, "audio.endpoint.reconcile_failed", "no endpoints returned");
        // At most five retries, each a second after an empty look-up, so the first call and its
        // repeats make six. Once the count is used up, further empty look-ups schedule nothing;
        // only a non-empty list resets it.
        if (manager.getCurrentAudioDevice() != nullptr && emptyEndpointRetries < 5)
        {
            ++emptyEndpointRetries;
            endpointRetry.onRetry = [this, m = &manager] { reconcileEndpoints (*m); };
            endpointRetry.startTimer (1000);
        }
        return;
    }
    emptyEndpointRetries = 0;
    // The open device is matched every time, even when its profile already has an id, so that an
    // endpoint whose id has changed is linked anew.
    if (auto* device = manager.getCurrentAudioDevice())
        matchEndpointByName (device->getName(), endpoints, "current");
    // Fetched after the first match because that match can replace the profile list and leave an
    // earlier pointer dangling. When the open device is also the preferred one and has just been
    // linked, its id is no longer empty and this match is skipped.
    if (const auto* preferred = profileStore->findPreferred(); preferred != nullptr && preferred->endpointId.isEmpty())
        matchEndpointByName (preferred->deviceName, endpoints, "preferred");
}

void AudioDeviceCoordinator::matchEndpointByName (const juce::String& name,
                                                  const std::vector<platform::AudioEndpointInfo>& endpoints,
                                                  const juce::String& target)
{
    if (name.isEmpty() || profileStore == nullptr)
        return;

    const auto normalised = normaliseEndpointName (name);
    std::vector<const platform::AudioEndpointInfo*> exact, near;
    // An endpoint goes into one list at most. For the name "USB Audio", an endpoint called "USB
    // Audio" is exact and "usb  audio" is near.
    for (const auto& e : endpoints)
    {
        if (e.friendlyName == name)
            exact.push_back (&e);
        else if (normaliseEndpointName (e.friendlyName) == normalised)
            near.push_back (&e);
    }

    const platform::AudioEndpointInfo* chosen = nullptr;
    juce::String confidence, reason;
    // A single exact match wins however many near ones there are. Two exact matches are ambiguous
    // at once, and near names are looked at only when there is no exact one.
    if (exact.size() == 1)
    {
        chosen = exact.front();
        confidence = "high";
        reason = "exact friendly-name match (" + target + ")";
    }
    else if (exact.size() > 1)
    {
        confidence = "ambiguous";
        reason = "multiple endpoints share friendly name '" + name + "' (" + target + ")";
    }
    else if (near.size() == 1)
    {
        chosen = near.front();
        confidence = "high";
        reason = "normalised name match (" + target + ")";
    }
    else if (near.empty())
    {
        confidence = "none";
        reason = "no endpoint matched '" + name + "'";
    }
    else
    {
        confidence = "ambiguous";
        reason = "multiple endpoints normalise to '" + normalised + "'";
    }

    const auto* profile = profileStore->findByDevice (getStatus().backendName, name);
    if (profile == nullptr)
        return;
    // Copied because updateProfile can replace the list that `profile` points into. For the
    // preferred device `name` is a string in that list too, so neither may be read after an
    // update.
    const auto profileId = profile->profileId;
    const auto sendToStore = [this] (const juce::String& code, const juce::String& detail)
    {
        if (profileStore->eventSink)
            profileStore->eventSink (code, detail);
    };

    if (confidence == "high")
    {
        // `chosen` is set in exactly the two branches that give "high", so it is not null here.
        const auto id = chosen->id;
        // An endpoint without an id must not overwrite a link that is already stored.
        if (id.isNotEmpty())
        {
            profileStore->updateProfile (profileId, [&] (AudioDeviceProfile& p)
            {
                p.endpointId = id;
                p.endpointReconcileConfidence = confidence;
                p.endpointReconcileReason = reason;
            });
            sendToStore ("audio.endpoint.profile_endpoint_saved",
                         "id=" + profileId + " endpoint=" + id + " confidence=" + confidence);
        }
        juce::Logger::writeToLog ("audio.endpoint.reconcile_success target=" + target + " endpoint=" + id + " confidence=" + confidence);
        recordAudioEvent (audioEventProfile, audioSeverityInfo, "audio.endpoint.reconcile_success",
                          "target=" + target + " endpoint=" + id);
    }
    else if (confidence == "ambiguous")
    {
        // Only the confidence and the reason change. No single endpoint was chosen, so endpointId
        // keeps whatever link it had.
        profileStore->updateProfile (profileId, [&] (AudioDeviceProfile& p)
        {
            p.endpointReconcileConfidence = confidence;
            p.endpointReconcileReason = reason;
        });
        sendToStore ("audio.endpoint.reconcile_ambiguous", "id=" + profileId + " " + reason);
        recordAudioEvent (audioEventProfile, audioSeverityWarning, "audio.endpoint.reconcile_ambiguous", reason);
    }
    else
    {
        // No match leaves the profile untouched, including the link, confidence and reason of an
        // earlier reconciliation.
        juce::Logger::writeToLog ("audio.endpoint.reconcile_failed " + reason);
        recordAudioEvent (audioEventProfile, audioSeverityInfo, "audio.endpoint.reconcile_failed", reason);
    }
}

} // namespace tarvelo
