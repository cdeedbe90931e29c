// Voice grants: the audio thread's claims on planner-held audio. Nothing here
// locks, allocates, logs or waits; every read of a cue slot goes through the
// slot protocol (pinAndReadSlot), bounded to two tries.
#include "planner/PlannerHostManager.h"

#include "planner/ShadowPlannerHost.h"

namespace tarvelo
{

namespace
{
host::TarveloPlannerHost* runningHostOf (const HostToken* token) noexcept
{
    if (token == nullptr || token->host == nullptr || ! token->host->isRunning())
        return nullptr;
    return token->host->host();
}

// The slot's audio belongs to the cue's current range: a trim or loop change
// raises the slot's version, and until the new audio lands the old buffers
// must not be played.
bool readingIsCurrent (const CueSlotReading& reading) noexcept
{
    return reading.residentVersion == (std::uint32_t) reading.slot->version.load();
}

host::StreamSlot* streamOf (host::TarveloPlannerHost& host, std::uint64_t handle) noexcept
{
    return handle != 0 ? host.streamArmer().slotOf (handle) : nullptr;
}

// No voice has taken the stream yet: an armed stream has one reader, from
// its start, whether or not that voice has got past its head.
bool streamUntaken (const host::StreamSlot* stream) noexcept
{
    return host::isStreamUntaken (stream);
}
} // namespace

VoiceGrant PlannerHostManager::acquireFullGrant (std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept
{
    return acquireGrant (GrantKind::full, cueSlotIndex, cueId);
}

VoiceGrant PlannerHostManager::acquireStreamGrant (std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept
{
    return acquireGrant (GrantKind::stream, cueSlotIndex, cueId);
}

VoiceGrant PlannerHostManager::acquireHeadGrant (std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept
{
    return acquireGrant (GrantKind::head, cueSlotIndex, cueId);
}

VoiceGrant PlannerHostManager::acquireGrant (GrantKind kind, std::int32_t cueSlotIndex, std::uint64_t cueId) noexcept
{
    VoiceGrant grant;
    auto* token = currentToken.load();
    auto* host = runningHostOf (token);
    if (host == nullptr)
        return grant;

    auto reading = host->planner().pinAndReadSlot (cueSlotIndex, cueId);
    if (! reading)
        return grant;
    if (! readingIsCurrent (reading))
    {
        refuseCueSlotReading (reading);
        host->planner().wake();
        return grant;
    }

    const auto* head = reading.head;
    auto* stream = streamOf (*host, reading.stream);
    bool granted = false;
    switch (kind)
    {
        case GrantKind::full:
            if (reading.state == PlannerSlotState::FullReady && reading.full != nullptr)
            {
                grant.fullSamples = reading.full->data;
                grant.fullFrames = reading.full->validFrames;
                grant.channels = reading.full->channels;
                grant.sampleRate = reading.full->sampleRate;
                grant.isFull = true;
                granted = true;
            }
            break;
        case GrantKind::stream:
            // An armed stream serves one voice, from its start: the grant
            // takes it, so a second press meanwhile gets the head (and its
            // own stream later) instead of sharing this one's frames.
            if (reading.state == PlannerSlotState::StreamArmed && head != nullptr && host::takeStream (stream))
            {
                grant.stream = stream;
                grant.isStream = true;
                granted = true;
            }
            break;
        case GrantKind::head:
        {
            const bool headState = reading.state == PlannerSlotState::HeadReady
                                || reading.state == PlannerSlotState::Promoting;
            const bool spentStream = reading.state == PlannerSlotState::StreamArmed && ! streamUntaken (stream);
            if (head != nullptr && (headState || spentStream))
            {
                grant.isHead = true;
                granted = true;
            }
            break;
        }
    }
    if (! granted)
    {
        refuseCueSlotReading (reading);
        host->planner().wake();
        return {};
    }

    if (! grant.isFull)
    {
        grant.headSamples = head->data;
        grant.headFrames = head->validFrames;
        grant.channels = head->channels;
        grant.sampleRate = head->sampleRate;
    }
    grant.cueSlot = reading.slot;
    grant.residentVersion = reading.residentVersion;
    grant.hostToken = token;
    token->outstanding.fetch_add (1);
    return grant;
}

bool PlannerHostManager::postCueTouch (void* hostToken, std::int32_t cueSlotIndex) noexcept
{
    auto* host = runningHostOf (static_cast<const HostToken*> (hostToken));
    return host != nullptr && host->planner().postTouch (cueSlotIndex);
}

CueBufferView PlannerHostManager::queryCueBuffer (void* hostToken, std::int32_t cueSlotIndex, std::uint64_t cueId,
                                                  std::uint32_t residentVersion) noexcept
{
    CueBufferView view;
    auto* host = runningHostOf (static_cast<const HostToken*> (hostToken));
    if (host == nullptr)
        return view;
    auto& planner = host->planner();
    const auto state = planner.cueStateAt (cueSlotIndex);
    if (state != (std::uint8_t) PlannerSlotState::StreamArmed && state != (std::uint8_t) PlannerSlotState::FullReady)
        return view;

    auto reading = planner.pinAndReadSlot (cueSlotIndex, cueId);
    if (! reading)
        return view;
    // Buffers of a later residency than the voice's head, or of a range the
    // cue no longer has, are not spliced onto it.
    if (reading.residentVersion == residentVersion && readingIsCurrent (reading))
    {
        if (reading.state == PlannerSlotState::FullReady && reading.full != nullptr)
        {
            view.kind = CueBufferView::fullBuffer;
            view.samples = reading.full->data;
            view.frames = reading.full->validFrames;
            view.channels = reading.full->channels;
            view.sampleRate = reading.full->sampleRate;
        }
        else if (auto* stream = streamOf (*host, reading.stream);
                 reading.state == PlannerSlotState::StreamArmed && host::takeStream (stream))
        {
            // The head voice that asked continues on it at once: taken here,
            // so no other voice is offered it too.
            view.kind = CueBufferView::armedStream;
            view.stream = stream;
            view.channels = reading.head != nullptr ? reading.head->channels : 0;
            view.sampleRate = reading.head != nullptr ? reading.head->sampleRate : 0.0;
        }
    }
    // The caller's own head grant keeps the slot's audio pinned.
    refuseCueSlotReading (reading);
    planner.wake();
    return view;
}

void PlannerHostManager::releaseGrant (VoiceGrant& grant) noexcept
{
    if (grant.cueSlot == nullptr)
        return;
    releaseCueSlotPin (*static_cast<CueSlot*> (grant.cueSlot));
    if (auto* token = static_cast<HostToken*> (grant.hostToken))
    {
        // The slot may be unpinned now: its planner drops a spent stream or
        // frees retired audio. The host outlives every outstanding grant.
        if (token->host != nullptr && token->host->host() != nullptr)
            token->host->host()->planner().wake();
        token->outstanding.fetch_sub (1);
    }
    grant = {};
}

PlannerStreamFunctions PlannerHostManager::streamFunctions() const noexcept
{
    return { &PlannerHostManager::readStreamFrames, &PlannerHostManager::isStreamFinished };
}

std::int64_t PlannerHostManager::readStreamFrames (void* stream, float* destination, std::int32_t frames) noexcept
{
    return host::readStreamFrames (static_cast<host::StreamSlot*> (stream), destination, frames);
}

bool PlannerHostManager::isStreamFinished (void* stream) noexcept
{
    return host::isStreamFinished (static_cast<const host::StreamSlot*> (stream));
}

} // namespace tarvelo
