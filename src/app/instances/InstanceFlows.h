#pragma once

#include "runtime/LinkedCommandMailbox.h"
#include "runtime/RuntimeFiles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>

namespace tarvelo
{

class AppSettingsFlows;
class AppSettingsStore;
class InstanceStatusModel;
class RuntimeServices;

// Linked playback between the instances of one computer and the active
// instance profile, on the main controller: every cue pad start here is
// announced in the coordination journal and, for a stop-others instance with
// a group, sent as a stop command to the live peers of that group; the
// heartbeat drains this instance's inbox and obeys or refuses what it finds;
// a change of the active profile brings that profile's coordination. The
// main component owns one and hands it its runtime services and settings.
// Message thread only.
class InstanceFlows final
{
public:
    struct Services
    {
        RuntimeServices& runtime;      // identity, mailbox, journal, diagnostics, sessions
        AppSettingsFlows& appSettings; // the coordination mirrors and the active profile
        AppSettingsStore& settings;
        InstanceStatusModel& instanceStatus;
    };

    struct Callbacks
    {
        // Every playing cue pad fades out (the engine's stop_all_carts).
        std::function<void()> stopAllCarts;
        // Whether a Set file is open.
        std::function<bool()> isSetOpen;
    };

    InstanceFlows (Services services, Callbacks callbacks);

    InstanceFlows (const InstanceFlows&) = delete;
    InstanceFlows& operator= (const InstanceFlows&) = delete;

    // A press of a cue pad here that the engine took: its start's
    // sequence, taken now. The voice's start is announced (linkedLocalStart)
    // only once the engine reports it, a heartbeat or more later; it is as
    // late as the press, not as its report. A peer's stop drained in between,
    // for a start of the peer's before the press, is stale and leaves the
    // press playing; a peer's start after the press stays the latest, and the
    // press's announcement does not silence it.
    std::int64_t linkedLocalPress();
    // A cue pad started here (source "user" for the operator's pads), with
    // the sequence its press took (0: a new one).
    void linkedLocalStart (int cartId, const juce::String& commandSource, std::int64_t pressSequence = 0);
    // Every command waiting in this instance's inbox, judged and obeyed.
    void drainLinkedInbox();

    // The current coordination into the active profile's file.
    void saveActiveProfileSettings();
    // Another active profile: its setting, the session record, its
    // coordination taken over and published, the status, then its file.
    void setActiveProfileId (const juce::String& profileId);

    // The sequence of the last command applied per group, or of this
    // instance's own last start in it when that came later (absent: 0).
    const std::map<juce::String, std::int64_t>& getLastLinkedSequenceByGroup() const noexcept
    {
        return lastLinkedSequenceByGroup;
    }

private:
    void noteLatestStart (const juce::String& group, std::int64_t sequence);

    Services services;
    Callbacks callbacks;
    std::map<juce::String, std::int64_t> lastLinkedSequenceByGroup;
};

} // namespace tarvelo
