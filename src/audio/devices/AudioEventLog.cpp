/*
 * Turns audio event codes and numbers into readable text and keeps a bounded history of events.
 * Writers append under a lock and the oldest entries fall out once capacity is passed; readers
 * take a full copy under the same lock. A revision counter moves with each change, so a reader can
 * compare it with the last value it saw and copy the history only when something is new.
 */
#include "audio/devices/AudioEventLog.h"

namespace tarvelo
{

juce::String audioEventCategoryName (std::int32_t category)
{
    // Indexed directly by AudioEventCategory, so the order must follow the enum: 0 gives "Device"
    // and 8 gives "Error". A new category needs its name at the matching position, otherwise it
    // reads as "Unknown".
    static const char* const names[] = { "Device",  "Endpoint",  "Recovery", "Routing", "Safe Stereo",
                                         "Profile", "Reconnect", "Startup",  "Error" };
    // The negative check comes first because the value is signed and would otherwise index before
    // the array.
    if (category < 0 || category >= (std::int32_t) std::size (names))
        return "Unknown";
    return names[category];
}

juce::String audioEventSeverityName (std::int32_t severity)
{
    static const char* const names[] = { "Info", "Warning", "Error", "Critical" };
    // An out-of-range severity falls back to "Info", unlike an unknown category, which has a name
    // of its own.
    if (severity < 0 || severity >= (std::int32_t) std::size (names))
        return names[0];
    return names[severity];
}

// Looks the code up by exact match in a fixed table and builds readable words from the code itself
// when no row matches, so a new code still shows something before it is given a sentence here.
juce::String audioEventDisplayText (const juce::String& code)
{
    struct Row
    {
        const char* code;
        const char* text;
    };
    static const Row rows[] = {
        { "audio.endpoint.watcher_started", "Windows audio endpoint watcher started." },
        { "audio.endpoint.watcher_stopped", "Windows audio endpoint watcher stopped." },
        { "audio.endpoint.watcher_failed", "Could not start the Windows audio endpoint watcher." },
        { "audio.endpoint.device_added", "Audio device became available." },
        { "audio.endpoint.device_removed", "Audio device removed." },
        { "audio.endpoint.device_state_changed", "Audio device state changed." },
        { "audio.endpoint.default_changed", "Default audio output changed." },
        { "audio.endpoint.property_changed", "Audio device property updated." },
        { "audio.endpoint.event_ignored_unrelated", "Audio device event ignored (not the current output)." },
        { "audio.endpoint.event_dispatched_recovery", "Audio device event dispatched to recovery." },
        { "audio.endpoint.reconcile_started", "Linking audio device to Windows endpoint identity..." },
        { "audio.endpoint.reconcile_success", "Audio device linked to its Windows endpoint." },
        { "audio.endpoint.reconcile_ambiguous", "Multiple endpoints share this device name; identity is ambiguous." },
        { "audio.endpoint.reconcile_failed", "Could not link audio device to a Windows endpoint." },
        { "audio.endpoint.profile_endpoint_saved", "Saved Windows endpoint identity onto the audio profile." },
        { "audio.profile.saved", "Saved known-good audio profile." },
        { "audio.profile.preferred_changed", "Preferred audio device changed." },
        { "audio.device.open_failed", "Audio device failed to open." },
        { "audio.recovery.device_lost", "Audio device was lost. Tarvelo is trying to recover." },
        { "audio.recovery.started", "Audio recovery started." },
        { "audio.recovery.same_device_success", "Audio recovery succeeded on the same device." },
        { "audio.recovery.same_device_failed", "Audio recovery on the same device failed." },
        { "audio.recovery.fallback_selected", "Audio fallback device selected." },
        { "audio.recovery.safe_stereo_enabled", "Tarvelo switched to Safe Stereo (Master only)." },
        { "audio.recovery.audio_suspended", "Audio output is suspended; no audible playback." },
        { "audio.recovery.failed", "Audio recovery exhausted retry attempts." },
        { "audio.recovery.operator_acknowledged", "Operator acknowledged the audio recovery notice." },
        { "audio.recovery.notice_action_rescan", "Operator requested a device rescan." },
        { "audio.recovery.notice_action_open_settings", "Operator opened Audio Settings." },
        { "audio.recovery.notice_action_keep_safe_stereo", "Operator chose to stay in Safe Stereo." },
        { "audio.recovery.notice_dismissed", "Operator dismissed the audio recovery notice." },
        { "audio.recovery.banner_shown", "Audio recovery banner displayed." },
        { "audio.recovery.banner_hidden", "Audio recovery banner hidden." },
    };
    for (const auto& row : rows)
        if (code == row.code)
            return row.text;
    // For example, "audio.device.state_changed" has no row and becomes "device state changed". The
    // prefix goes first, while its dot is still there to match.
    return code.replace ("audio.", "").replace (".", " ").replace ("_", " ");
}

void AudioEventLog::append (const AudioDiagnosticsEvent& event)
{
    // The lock covers the push, the trimming and the revision step together, so a snapshot never
    // sees more than capacity events.
    const juce::ScopedLock sl (lock);
    events.push_back (event);
    // Trims from the front, where the oldest events are: the 1001st append drops the first one.
    while (events.size() > capacity)
        events.pop_front();
    revision.fetch_add (1, std::memory_order_acq_rel);
}

std::vector<AudioDiagnosticsEvent> AudioEventLog::snapshot() const
{
    const juce::ScopedLock sl (lock);
    // The copy is built while the lock is still held, so the caller can walk it freely while other
    // threads append.
    return { events.begin(), events.end() };
}

void AudioEventLog::clear()
{
    const juce::ScopedLock sl (lock);
    events.clear();
    // Counts up instead of going back to zero, so a reader holding an earlier revision notices
    // that the log was emptied.
    revision.fetch_add (1, std::memory_order_acq_rel);
}

} // namespace tarvelo
