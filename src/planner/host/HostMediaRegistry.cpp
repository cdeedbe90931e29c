/*
 * Gives media keys and cue key hashes numeric ids, and leads from a cue id back to its media and
 * key. No method removes a media id, whereas a cue gets a new id when its hash is bound to other
 * media or registered again after being forgotten. The counters only go up, so a forgotten cue's
 * id is not handed to another cue.
 */
#include "planner/host/HostMediaRegistry.h"

namespace tarvelo
{

std::uint64_t fnv1a64 (const void* bytes, std::size_t count) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*> (bytes);
    for (std::size_t i = 0; i < count; ++i)
    {
        // The XOR comes before the multiplication; swapping them would give FNV-1, with different
        // hashes. Empty input returns the offset basis.
        hash ^= p[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint64_t fnv1a64 (std::string_view text) noexcept
{
    return fnv1a64 (text.data(), text.size());
}

std::uint64_t fnv1a64 (std::uint64_t value) noexcept
{
    unsigned char bytes[8];
    // Shifting makes the hash independent of the machine's byte order: 0x0102 is hashed as 02, 01
    // and six zero bytes.
    for (int i = 0; i < 8; ++i)
        bytes[i] = (unsigned char) (value >> (8 * i));
    return fnv1a64 (bytes, sizeof (bytes));
}

std::uint64_t HostMediaRegistry::mediaIdFor (const std::string& mediaKey)
{
    if (mediaKey.empty())
        return 0;
    // The search and the insertion share one lock, so two callers with the same new key cannot get
    // different ids.
    const std::lock_guard<std::mutex> hold (lock);
    if (const auto found = mediaIdsByKey.find (mediaKey); found != mediaIdsByKey.end())
        return found->second;
    const auto id = nextMediaId++;
    mediaIdsByKey.emplace (mediaKey, id);
    keysByMediaId.emplace (id, mediaKey);
    return id;
}

std::uint64_t HostMediaRegistry::upsertCue (std::int64_t cueKeyHash, std::uint64_t mediaId)
{
    const std::lock_guard<std::mutex> hold (lock);
    // A new hash creates an entry of zeros. The test of `cueId` below tells it apart from a known
    // one, even when `mediaId` is 0.
    auto& entry = cuesByKeyHash[cueKeyHash];
    if (entry.cueId != 0 && entry.mediaId == mediaId)
        return entry.cueId;
    entry.cueId = nextCueId++;
    entry.mediaId = mediaId;
    mediaIdsByCue[entry.cueId] = mediaId;
    return entry.cueId;
}

std::uint64_t HostMediaRegistry::forgetCue (std::int64_t cueKeyHash)
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto found = cuesByKeyHash.find (cueKeyHash);
    if (found == cuesByKeyHash.end())
        return 0;
    // Copied first, because erasing the entry invalidates `found`.
    const auto cueId = found->second.cueId;
    mediaIdsByCue.erase (cueId);
    cuesByKeyHash.erase (found);
    return cueId;
}

std::uint64_t HostMediaRegistry::mediaIdOfCue (std::uint64_t cueId) const
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto found = mediaIdsByCue.find (cueId);
    return found != mediaIdsByCue.end() ? found->second : 0;
}

std::string HostMediaRegistry::mediaKeyOf (std::uint64_t mediaId) const
{
    const std::lock_guard<std::mutex> hold (lock);
    const auto found = keysByMediaId.find (mediaId);
    return found != keysByMediaId.end() ? found->second : std::string();
}

// The mutex is not recursive, so it cannot be held here across the two calls. A registered media
// id still resolves if the cue is forgotten in between.
std::string HostMediaRegistry::mediaKeyOfCue (std::uint64_t cueId) const
{
    // Two look-ups, each under the mutex, as two separate steps.
    const auto mediaId = mediaIdOfCue (cueId);
    return mediaId != 0 ? mediaKeyOf (mediaId) : std::string();
}

} // namespace tarvelo
