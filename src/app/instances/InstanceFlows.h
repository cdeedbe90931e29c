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

    // A cue pad started here (source "user" for the operator's pads).
    void linkedLocalStart (int cartId, const juce::String& commandSource);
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
    Services services;
    Callbacks callbacks;
    std::map<juce::String, std::int64_t> lastLinkedSequenceByGroup;
};

} // namespace tarvelo
