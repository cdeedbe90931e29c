#pragma once

#include "planner/host/HostInterfaces.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarvelo
{

class PlannerMetaBackend;

// A planner host's metadata backend: records by media key, primed from the
// media library's cue metadata through the host manager's PlannerMetaBackend.
// Its map has its own mutex, never held while the database is asked. Owned
// by the planner host bundle; looked up by decode workers, primed on the
// message thread.
class ShadowPlannerMetaBackend final : public host::IMetaBackend
{
public:
    // `source` may be null: then nothing can be primed.
    explicit ShadowPlannerMetaBackend (PlannerMetaBackend* source) : metaSource (source) {}

    bool lookup (const std::string& mediaKey, MediaMetaRecord& record) override;

    // Whether the key already has a record.
    bool contains (const std::string& mediaKey) const;
    // Stores (or replaces) the key's record.
    void store (const std::string& mediaKey, const MediaMetaRecord& record);
    // Asks the media library for the key's decode facts and stores them
    // when found; whether they were found. Every call counts.
    bool prime (const juce::String& mediaKey);
    std::uint64_t primeCount() const noexcept { return primes.load(); }

private:
    PlannerMetaBackend* const metaSource;
    mutable std::mutex lock;
    std::unordered_map<std::string, MediaMetaRecord> records; // guarded by lock
    std::atomic<std::uint64_t> primes { 0 };
};

} // namespace tarvelo
