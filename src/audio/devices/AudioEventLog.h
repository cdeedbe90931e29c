#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace tarvelo
{

// What an audio event is about; the names are the ones the audio report writes.
enum AudioEventCategory : std::int32_t
{
    audioEventDevice = 0,
    audioEventEndpoint = 1,
    audioEventRecovery = 2,
    audioEventRouting = 3,
    audioEventSafeStereo = 4,
    audioEventProfile = 5,
    audioEventReconnect = 6,
    audioEventStartup = 7,
    audioEventError = 8,
};

enum AudioEventSeverity : std::int32_t
{
    audioSeverityInfo = 0,
    audioSeverityWarning = 1,
    audioSeverityError = 2,
    audioSeverityCritical = 3,
};

// "Device", "Endpoint", ... "Error"; "Unknown" for any other value.
juce::String audioEventCategoryName (std::int32_t category);
// "Info", "Warning", "Error", "Critical"; "Info" for any other value.
juce::String audioEventSeverityName (std::int32_t severity);
// The operator-facing text of an event code. Never carries the event's detail.
juce::String audioEventDisplayText (const juce::String& code);

// One notable thing that happened to the audio devices, with the device
// status as it was at that moment.
struct AudioDiagnosticsEvent
{
    std::int64_t timestamp = 0;   // ms since 1970-01-01 UTC
    std::int32_t category = audioEventDevice;
    std::int32_t severity = audioSeverityInfo;
    juce::String eventType;       // dotted code, "audio.device.state_changed"
    juce::String userMessage;     // audioEventDisplayText (eventType)
    juce::String technical;
    juce::String backend;
    juce::String device;
    juce::String endpointId;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    std::int32_t outputChannels = 0;
    juce::String recoveryState;
    bool safeStereoActive = false;
    bool usingFallbackDevice = false;
    bool preferredDeviceMissing = false;
};

// The most recent 1000 audio events, in memory only, for the audio
// diagnostics page and the audio report. The device coordinator is its only
// writer. Owned by the main component; safe from any thread.
class AudioEventLog final
{
public:
    static constexpr size_t capacity = 1000;

    void append (const AudioDiagnosticsEvent& event);
    // Every event, oldest first.
    std::vector<AudioDiagnosticsEvent> snapshot() const;
    void clear();
    // Rises at every append and clear; read without the lock.
    std::int32_t getRevision() const noexcept { return revision.load (std::memory_order_acquire); }

private:
    juce::CriticalSection lock;
    std::deque<AudioDiagnosticsEvent> events;
    std::atomic<std::int32_t> revision { 0 };
};

} // namespace tarvelo
