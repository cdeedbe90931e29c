#pragma once

// A preload planner host of the test's own, built after the planner's grant
// protocol: cue slots with a state, head and full buffers and an armed
// stream, a pin count per slot, a host token whose outstanding count every
// grant holds, and a touch ring of 256 entries. Every grant it gives is
// numbered, so a test can tell that each came back exactly once.

#include "audio/engine/IPlannerHost.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tarvelo::test
{

class FakePlannerHost final : public IPlannerHost
{
public:
    enum CueState { emptySlot = 0, queued = 1, headReady = 2, promoting = 3, streamArmed = 4, fullReady = 5, faulted = 6 };

    // An armed stream: `frames` is its whole content, `available` how much the
    // refill has written so far, `readPosition` how far voices have read.
    struct Stream
    {
        int channels = 2;
        std::vector<float> frames;
        std::atomic<std::int64_t> available { 0 };
        std::atomic<std::int64_t> readPosition { 0 };
        std::atomic<bool> ended { false };
        // A voice took it (a stream grant, or a head voice's continuation):
        // an armed stream has one reader, also before it reads a frame.
        std::atomic<bool> taken { false };

        // Claims the stream for one voice; false when it was taken or read.
        bool take() noexcept
        {
            bool expected = false;
            return readPosition.load() == 0 && taken.compare_exchange_strong (expected, true);
        }
        bool untaken() const noexcept { return ! taken.load() && readPosition.load() == 0; }

        std::int64_t totalFrames() const { return (std::int64_t) frames.size() / channels; }
        // Makes `count` more frames readable (all of them when negative);
        // the stream ends once everything is written.
        void refill (std::int64_t count = -1)
        {
            const auto total = totalFrames();
            const auto next = count < 0 ? total : std::min (total, available.load() + count);
            available.store (next);
            ended.store (next >= total);
        }
    };

    struct Slot
    {
        std::uint64_t cueId = 0;
        CueState state = emptySlot;
        int channels = 2;
        double sampleRate = 48000.0;
        std::vector<float> head;        // interleaved
        std::vector<float> full;        // interleaved
        std::unique_ptr<Stream> stream;
        std::uint32_t residentVersion = 1;
        std::atomic<int> pins { 0 };

        std::int64_t headFrames() const { return (std::int64_t) head.size() / channels; }
        std::int64_t fullFrames() const { return (std::int64_t) full.size() / channels; }
    };

    struct Token
    {
        std::atomic<int> outstanding { 0 };
        bool running = true;
    };

    FakePlannerHost() { touchRing.reserve (touchRingSize); }

    Slot& addCue (int index, std::uint64_t cueId, CueState state, int channels = 2, double rate = 48000.0)
    {
        auto& slot = slots[index];
        slot = std::make_unique<Slot>();
        slot->cueId = cueId;
        slot->state = state;
        slot->channels = channels;
        slot->sampleRate = rate;
        return *slot;
    }

    // --- IPlannerHost ---
    VoiceGrant acquireFullGrant (std::int32_t index, std::uint64_t cueId) noexcept override
    {
        auto* slot = pin (index, cueId);
        if (slot == nullptr)
            return {};
        if (slot->state != fullReady || slot->full.empty())
            return refuse (*slot);
        auto g = grantOf (*slot);
        g.fullSamples = slot->full.data();
        g.fullFrames = slot->fullFrames();
        g.isFull = true;
        return give (g);
    }

    VoiceGrant acquireStreamGrant (std::int32_t index, std::uint64_t cueId) noexcept override
    {
        auto* slot = pin (index, cueId);
        if (slot == nullptr)
            return {};
        if (slot->state != streamArmed || slot->head.empty() || slot->stream == nullptr || ! slot->stream->take())
            return refuse (*slot);   // an armed stream serves one voice, from its start
        auto g = grantOf (*slot);
        g.headSamples = slot->head.data();
        g.headFrames = slot->headFrames();
        g.stream = slot->stream.get();
        g.isStream = true;
        return give (g);
    }

    VoiceGrant acquireHeadGrant (std::int32_t index, std::uint64_t cueId) noexcept override
    {
        auto* slot = pin (index, cueId);
        if (slot == nullptr)
            return {};
        const bool streamTaken = slot->stream == nullptr || ! slot->stream->untaken();
        const bool allowed = slot->state == headReady || slot->state == promoting
                          || (slot->state == streamArmed && streamTaken);
        if (slot->head.empty() || ! allowed)
            return refuse (*slot);
        auto g = grantOf (*slot);
        g.headSamples = slot->head.data();
        g.headFrames = slot->headFrames();
        g.isHead = true;
        return give (g);
    }

    bool postCueTouch (void* hostToken, std::int32_t index) noexcept override
    {
        auto* t = static_cast<Token*> (hostToken);
        if (t == nullptr || ! t->running)
            return false;
        if ((int) touchRing.size() >= touchRingSize)
        {
            ++touchesDropped;
            return false;
        }
        touchRing.push_back (index);
        return true;
    }

    CueBufferView queryCueBuffer (void* hostToken, std::int32_t index, std::uint64_t cueId,
                                  std::uint32_t residentVersion) noexcept override
    {
        ++queries;
        auto* t = static_cast<Token*> (hostToken);
        CueBufferView view;
        const auto it = slots.find (index);
        if (t == nullptr || ! t->running || it == slots.end() || it->second->cueId != cueId)
            return view;
        auto& slot = *it->second;
        if (slot.residentVersion != residentVersion)
            return view;   // a later residency is never spliced onto an older head
        if (slot.state == fullReady && ! slot.full.empty())
        {
            view.kind = CueBufferView::fullBuffer;
            view.samples = slot.full.data();
            view.frames = slot.fullFrames();
            view.channels = slot.channels;
            view.sampleRate = slot.sampleRate;
        }
        else if (slot.state == streamArmed && slot.stream != nullptr && slot.stream->take())
        {
            view.kind = CueBufferView::armedStream;
            view.stream = slot.stream.get();
            view.channels = slot.channels;
            view.sampleRate = slot.sampleRate;
        }
        return view;
    }

    void releaseGrant (VoiceGrant& grant) noexcept override
    {
        if (grant.cueSlot == nullptr)
            return;
        auto* slot = static_cast<Slot*> (grant.cueSlot);
        slot->pins.fetch_sub (1);
        if (auto* t = static_cast<Token*> (grant.hostToken))
            t->outstanding.fetch_sub (1);
        ++releases;
        if (slot->pins.load() < 0 || token.outstanding.load() < 0)
            ++overReleases;
        grant = {};
    }

    PlannerStreamFunctions streamFunctions() const noexcept override { return { &readStream, &streamFinished }; }

    // --- what the tests look at ---
    bool everyGrantReturned() const
    {
        for (const auto& [index, slot] : slots)
            if (slot->pins.load() != 0)
                return false;
        return token.outstanding.load() == 0 && overReleases == 0 && releases == grantsGiven;
    }

    Token token;
    std::map<int, std::unique_ptr<Slot>> slots;
    static constexpr int touchRingSize = 256;
    std::vector<int> touchRing;   // touches the planner has not drained
    int touchesDropped = 0;
    int grantsGiven = 0;
    int releases = 0;
    int overReleases = 0;         // a grant returned twice
    int queries = 0;

private:
    Slot* pin (std::int32_t index, std::uint64_t cueId) noexcept
    {
        const auto it = slots.find (index);
        if (it == slots.end() || it->second->cueId != cueId || it->second->state < headReady
            || it->second->state == faulted)
            return nullptr;
        it->second->pins.fetch_add (1);
        return it->second.get();
    }

    static VoiceGrant refuse (Slot& slot) noexcept
    {
        slot.pins.fetch_sub (1);
        return {};
    }

    VoiceGrant grantOf (Slot& slot) noexcept
    {
        VoiceGrant g;
        g.cueSlot = &slot;
        g.channels = slot.channels;
        g.sampleRate = slot.sampleRate;
        g.hostToken = &token;
        g.residentVersion = slot.residentVersion;
        return g;
    }

    VoiceGrant give (const VoiceGrant& g) noexcept
    {
        token.outstanding.fetch_add (1);
        ++grantsGiven;
        return g;
    }

    static std::int64_t readStream (void* s, float* destination, std::int32_t count)
    {
        auto* stream = static_cast<Stream*> (s);
        if (stream == nullptr || destination == nullptr || count <= 0)
            return 0;
        const auto from = stream->readPosition.load();
        const auto n = std::min<std::int64_t> (stream->available.load() - from, count);
        for (std::int64_t i = 0; i < n; ++i)
            for (int ch = 0; ch < stream->channels; ++ch)
                destination[i * stream->channels + ch] = stream->frames[(size_t) ((from + i) * stream->channels + ch)];
        stream->readPosition.store (from + n);
        return n;
    }

    static bool streamFinished (void* s)
    {
        auto* stream = static_cast<Stream*> (s);
        return stream == nullptr || stream->ended.load();
    }
};

} // namespace tarvelo::test
