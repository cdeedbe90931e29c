#pragma once

#include "midi/MidiBindings.h"
#include "midi/MidiFeedbackWorker.h"
#include "model/SetRecords.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tarvelo
{

using MidiContainerId = std::array<std::uint8_t, 16>;

// Which physical controller the bound MIDI inputs belong to.
struct MidiControllerIdentity
{
    bool active = false;
    bool overflow = false;
    int count = 0;
    std::array<MidiContainerId, 8> containerIds {};

    // All-zero and repeated ids are ignored; a ninth distinct one sets overflow.
    void addContainerId (const MidiContainerId& id);
    bool sameAs (const MidiControllerIdentity& other) const noexcept;
};

bool isZeroContainerId (const MidiContainerId& id) noexcept;

// The container of an input's device, from its router identifier ("jack:" +
// port name: its JACK client's; "alsa:" + client + ":" + port: its
// sequencer client's); false and all zero when it has none.
bool queryMidiEndpointContainerId (const juce::String& inputIdentifier, MidiContainerId& out);

struct FeedbackOutputSelection
{
    std::int32_t reason = 2;
    bool found = false;
    MidiEndpointId output;
};

FeedbackOutputSelection selectFeedbackOutput (int channel, const MidiPortSnapshot& snapshot, bool snapshotValid,
                                              const MidiControllerIdentity& identity);
juce::String feedbackAvailabilityText (int code);
// Empty for a reason without a text.
juce::String feedbackWorkerReasonText (int reason);

// One playing voice of a cue pad.
struct FeedbackPlayingPad
{
    int cartId = -1;
    bool playing = true;
    std::uint64_t voiceStamp = 0; // greater for a voice started later
};

struct FeedbackLedState
{
    std::uint8_t kind = 0; // 0 off, 2 lit, 3 lit and (re)started since the last update
    std::uint32_t colour = 0;

    bool operator== (const FeedbackLedState&) const = default;
};

// The lights of the 128 notes on one channel, remembering each pad's newest
// voice between builds.
class MidiFeedbackLedBuilder final
{
public:
    std::array<FeedbackLedState, 128> build (int channel, const std::vector<Bank>& banks,
                                             const std::vector<std::unique_ptr<Cart>>& carts,
                                             const std::vector<FeedbackPlayingPad>& playing);
    void forget() { stamps.clear(); }

private:
    std::map<int, std::uint64_t> stamps;
};

// The message-thread side of the controller's lights: identifies the active
// controller's output, runs one feedback worker at a time, computes the
// lights every heartbeat tick and retires workers that lose their port or
// stop answering; a worker that never comes back is retained (never freed).
// Owned by the main component; message thread only.
class MidiFeedbackController final
{
public:
    using TransportFactory = std::function<std::unique_ptr<IMidiTransport> (FeedbackWakeEvent*)>;
    using Log = std::function<void (const juce::String&)>;

    MidiFeedbackController (TransportFactory makeTransport, MidiMillisecondClock clock = steadyMilliseconds,
                            Log log = [] (const juce::String& s) { juce::Logger::writeToLog (s); });
    ~MidiFeedbackController();

    void setChannel (int channel) noexcept { this->channel = channel; }
    int getChannel() const noexcept { return channel; }
    bool isActive() const noexcept { return channel >= 1 && channel <= 16 && identity.active; }
    void setControllerIdentity (const MidiControllerIdentity& identity);
    void update (const std::vector<Bank>& banks, const std::vector<std::unique_ptr<Cart>>& carts,
                 const std::vector<CcBinding>& bindings, const std::vector<FeedbackPlayingPad>& playing);
    void requestResync();
    bool shutdown();

    // For the heartbeat: whether update() has work beyond an active feedback.
    bool hasWorker() const noexcept { return worker != nullptr; }
    bool isRetiring() const noexcept { return retirePhase != 0; }
    int availability() const noexcept { return availabilityCode; }
    int lastWorkerReason() const noexcept { return lastReason; }
    int retainedCount() const noexcept { return (int) retained.size(); }
    MidiFeedbackWorker* currentWorker() noexcept { return worker.get(); }

private:
    struct Retained
    {
        std::unique_ptr<MidiFeedbackWorker> worker;
        std::unique_ptr<IMidiTransport> transport;
        MidiEndpointId output;
        bool hadOutput = false;
        bool acknowledged = false;
    };
    struct Flash
    {
        bool active = false;
        std::uint64_t onUntil = 0, flashEnd = 0;
    };

    bool startWorker();
    void beginRetire();
    void advanceRetire();
    void finishRetire();
    void scheduleBackOff (std::uint64_t now);
    void clearBackOff();
    void logStatus();
    void applyFlashRules (std::array<FeedbackLedState, 128>& states, std::uint64_t now);
    void clearFlashes() { flashes.fill ({}); }

    TransportFactory makeTransport;
    MidiMillisecondClock clock;
    Log log;

    int channel = 1;
    MidiControllerIdentity identity;
    MidiEndpointId currentOutput;
    FeedbackOutputSelection selection;
    std::unique_ptr<IMidiTransport> transport;
    std::unique_ptr<MidiFeedbackWorker> worker;
    std::vector<Retained> retained;
    MidiFeedbackLedBuilder ledBuilder;
    std::array<FeedbackLedState, 128> lastSent {};
    bool lastSentValid = false, resyncRequested = false;
    std::array<Flash, 128> flashes {};
    std::unique_ptr<MidiPortSnapshot> snapshot = std::make_unique<MidiPortSnapshot>();
    bool snapshotValid = false;
    std::uint64_t backOffUntil = 0;
    bool backOffActive = false;
    std::uint32_t backOffDelay = 2000;
    int retirePhase = 0;
    std::uint64_t retireDeadline = 0;
    std::uint64_t retireRequestSequence = 0;
    std::int32_t lastReason = 0;
    MidiEndpointId workerOutput;
    bool workerHasOutput = false;
    std::uint64_t identityGeneration = 0, identityGenerationAtStart = 0;
    bool retireAcknowledged = false;
    MidiEndpointId openedOutput;
    int channelAtOpen = 0;
    bool openRequested = false;
    int availabilityCode = 2, lastLoggedAvailability = 2;
    std::int32_t lastLoggedReason = 0;
    bool isShutDown = false, shutdownClean = false;
};

} // namespace tarvelo
