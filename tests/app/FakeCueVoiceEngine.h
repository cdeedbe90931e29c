/*
 * Records what the controller asks for and reports back only what the test has set up. A trigger
 * or stop appends a command to `posted` and changes no playing state; the test then calls
 * executeLastTrigger, which turns the newest command into a completion and, if wanted, a playing
 * voice that the query methods report. Nothing here ends a voice, so after a stop the test itself
 * must take it out of `voices` and `playingCarts`.
 */
#pragma once

#include "app/pads/CueVoiceEngine.h"

#include <deque>
#include <set>
#include <vector>

namespace tarvelo::test
{

// The controller's cue voices without an audio thread: every command the
// controller posts is kept as the engine command the real engine would have
// queued, and the test plays the audio thread by filling in what plays.
class FakeCueVoiceEngine final : public ICueVoiceEngine
{
public:
    std::vector<EngineCommand> posted;
    std::set<std::int32_t> playingCarts;
    std::vector<VoiceSnapshot> voices;
    // Taken from the front, so completions reach the controller in the order they were made.
    std::deque<TriggerCompletion> completions;
    std::uint64_t lastExecuted = 0;
    // Set to false to have triggers refused; stops and the other commands are still recorded.
    bool acceptTriggers = true;
    double rate = 48000.0;
    bool deviceRunning = true;

    double deviceSampleRate() const override { return rate; }
    bool isDeviceRunning() const override { return deviceRunning; }

    bool triggerCart (std::int32_t cartId, SampleBuffer* buffer, float gainDb, int fadeInMs, int fadeOutMs, bool loop,
                      std::int32_t exclGroup, int startMs, int endMs, int outputBus, int role, bool cueToHeadphones,
                      std::int32_t grantVoice, std::uint64_t grantGeneration, bool allowStreamedLoop,
                      std::uint64_t launchId, bool single) override
    {
        // A refused trigger leaves nothing in `posted`. A null buffer is accepted only with a
        // granted voice: with grantVoice -1 it is refused, with 0 it goes through.
        if (! acceptTriggers || (buffer == nullptr && grantVoice < 0))
            return false;
        // Built by AudioEngine's own function with the fake's `rate`, so tests see the fields as
        // that code fills them in.
        posted.push_back (AudioEngine::buildTriggerCommand (cartId, buffer, gainDb, fadeInMs, fadeOutMs, loop,
                                                            exclGroup, startMs, endMs, outputBus, role,
                                                            cueToHeadphones, grantVoice, grantGeneration,
                                                            allowStreamedLoop, launchId, single, rate));
        return true;
    }
    bool stopCart (std::int32_t cartId) override { return post (stopCartCommand, cartId); }
    bool stopAllCarts() override { return post (stopAllCartsCommand, -1); }
    bool panic() override { return post (panicCommand, -1); }
    void stopCartVoice (int voiceIndex, std::int32_t instance) override
    {
        postVoiceCommand (stopCartVoiceCommand, voiceIndex, instance);
    }
    void setVoiceGainForInstance (int voiceIndex, std::int32_t instance, float gainDb) override
    {
        // Gains are kept apart from `posted`, so a gain change after a trigger does not stop
        // executeLastTrigger from finding that trigger last.
        gainPosts.push_back ({ voiceIndex, instance, gainDb });
    }
    void postHandoff (int voiceIndex, std::int32_t instance, SampleBuffer* full, int crossfadeFrames) override
    {
        // Refers to the element inside `posted`, so the two fields must be filled in before
        // anything else is posted.
        auto& command = postVoiceCommand (postHandoffCommand, voiceIndex, instance);
        command.buffer = full;
        command.crossfadeFrames = crossfadeFrames;
    }

    void reattachVoiceEpoch (int voiceIndex, std::int32_t instance) override
    {
        postVoiceCommand (reattachVoiceEpochCommand, voiceIndex, instance);
    }

    bool isCartPlaying (std::int32_t cartId) const override { return playingCarts.count (cartId) > 0; }
    bool isVoiceInstanceCurrent (int voiceIndex, std::int32_t instance) const override
    {
        // Both the index and the instance must match: a voice index reused by a later instance
        // does not count as the old one.
        for (const auto& v : voices)
            if (v.voiceIndex == voiceIndex && v.voiceGeneration == instance)
                return true;
        return false;
    }
    void collectVoiceSnapshots (std::vector<VoiceSnapshot>& out) const override
    {
        // Adds to what the caller already has in `out` without clearing it.
        out.insert (out.end(), voices.begin(), voices.end());
    }
    std::uint64_t lastExecutedLaunchId() const override { return lastExecuted; }
    bool popTriggerCompletion (TriggerCompletion& out) override
    {
        if (completions.empty())
            return false;
        out = completions.front();
        completions.pop_front();
        return true;
    }
    bool popVoiceStartNotice (VoiceStartNotice& out) override
    {
        if (startNotices.empty())
            return false;
        out = startNotices.front();
        startNotices.pop_front();
        return true;
    }
    // Filled by the test alone; executeLastTrigger adds no notice.
    std::deque<VoiceStartNotice> startNotices;

    // The audio thread took the last trigger: it answers with a completion
    // and, unless the voice ended at once, plays it on `voiceIndex`.
    void executeLastTrigger (int voiceIndex, bool stillPlaying)
    {
        // The newest command must be a trigger: with `posted` empty there is no last element, and
        // after a stop its fields would be taken for a trigger's.
        const auto& trigger = posted.back();
        lastExecuted = trigger.requestId;
        // The counter goes up first, so the first instance is 1, and the voice added below carries
        // the same number as its completion.
        completions.push_back ({ trigger.requestId, voiceIndex, ++instanceCounter });
        if (stillPlaying)
        {
            voices.push_back ({ trigger.cartId, voiceIndex, instanceCounter, ++startCounter, trigger.requestId, 0, false });
            // Holds each cart once, however many voices play it.
            playingCarts.insert (trigger.cartId);
        }
    }

    struct GainPost
    {
        int voiceIndex;
        std::int32_t instance;
        float gainDb;
    };
    std::vector<GainPost> gainPosts;

private:
    bool post (std::int32_t type, std::int32_t cartId)
    {
        EngineCommand command;
        command.type = type;
        command.cartId = cartId;
        posted.push_back (command);
        return true;
    }

    // A command addressed to one voice instance, recorded; the caller may
    // fill in the rest.
    EngineCommand& postVoiceCommand (std::int32_t type, int voiceIndex, std::int32_t instance)
    {
        EngineCommand command;
        command.type = type;
        command.voiceIndex = voiceIndex;
        command.voiceGeneration = instance;
        posted.push_back (command);
        // Valid only until the next command is posted, since growing the vector can move its
        // elements.
        return posted.back();
    }

    // Every executed trigger uses up an instance number, but only one that goes on playing takes a
    // start number. Playing, ended at once, playing gives instances 1, 2, 3 and starts 1 and 2.
    std::int32_t instanceCounter = 0;
    std::uint64_t startCounter = 0;
};

} // namespace tarvelo::test
