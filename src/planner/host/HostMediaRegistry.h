#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvelo
{

// FNV-1a 64 over bytes: offset basis 0xcbf29ce484222325, prime 0x100000001b3.
std::uint64_t fnv1a64 (const void* bytes, std::size_t count) noexcept;
std::uint64_t fnv1a64 (std::string_view text) noexcept;
// Over the value's eight bytes, least significant first.
std::uint64_t fnv1a64 (std::uint64_t value) noexcept;

// The hash of the registry's maps.
struct Fnv1aHash
{
    std::size_t operator() (const std::string& key) const noexcept { return (std::size_t) fnv1a64 (key); }
    std::size_t operator() (std::uint64_t key) const noexcept { return (std::size_t) fnv1a64 (key); }
    std::size_t operator() (std::int64_t key) const noexcept { return (std::size_t) fnv1a64 ((std::uint64_t) key); }
};

// A planner host's names for media and cues: media keys (UTF-8 text) become
// media ids, cue key hashes become cue ids; both count from 1, so 0 is never
// a valid id. Owned by the host; written by the message thread (media
// registration, cue binding), read by the planner's threads (the meta store's
// key look-up). One mutex guards everything, held for one map operation.
class HostMediaRegistry final
{
public:
    // The key's media id; a new key gets the next id. 0 for an empty key.
    std::uint64_t mediaIdFor (const std::string& mediaKey);
    // The cue id of a cue key hash: its registered id when the hash is known
    // with this media id, else the next cue id (the hash is re-entered).
    std::uint64_t upsertCue (std::int64_t cueKeyHash, std::uint64_t mediaId);
    // Forgets the hash and its cue id; media ids stay registered. The cue id
    // it had, 0 when the hash was unknown.
    std::uint64_t forgetCue (std::int64_t cueKeyHash);

    // 0 when unknown.
    std::uint64_t mediaIdOfCue (std::uint64_t cueId) const;
    // Empty when unknown.
    std::string mediaKeyOf (std::uint64_t mediaId) const;
    // The cue's media key, empty when the cue or its media is unknown.
    std::string mediaKeyOfCue (std::uint64_t cueId) const;

private:
    struct CueEntry
    {
        std::uint64_t cueId = 0;
        std::uint64_t mediaId = 0;
    };

    mutable std::mutex lock;
    std::unordered_map<std::string, std::uint64_t, Fnv1aHash> mediaIdsByKey;
    std::unordered_map<std::uint64_t, std::string, Fnv1aHash> keysByMediaId;
    std::unordered_map<std::uint64_t, std::uint64_t, Fnv1aHash> mediaIdsByCue;
    std::unordered_map<std::int64_t, CueEntry, Fnv1aHash> cuesByKeyHash;
    std::uint64_t nextCueId = 1;
    std::uint64_t nextMediaId = 1;
};

} // namespace tarvelo
