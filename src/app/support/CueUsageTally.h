#pragma once

#include <cstdint>
#include <unordered_map>

namespace tarvelo
{

// How often and how lately each cue pad of one Set was started: a score that
// halves every 48 hours, the last start and the number of starts.
struct CueUsageRecord
{
    double score = 0.0;
    std::int64_t lastPlayedMs = 0; // ms since 1970, 0 = never
    std::int32_t playCount = 0;
};

class CueUsageTally final
{
public:
    // ln 2 over 48 hours, per second.
    static constexpr double decayPerSecond = 4.011268406018202e-6;

    // One start at `nowMs`: the score decays to now, then rises by one.
    void record (int cartId, std::int64_t nowMs);
    // The score decayed to `nowMs`, times 200; 0 without a positive score.
    float heat (int cartId, std::int64_t nowMs) const;

    const CueUsageRecord* find (int cartId) const;
    bool isEmpty() const noexcept { return records.empty(); }
    void clear() { records.clear(); }
    const std::unordered_map<int, CueUsageRecord>& all() const noexcept { return records; }

private:
    std::unordered_map<int, CueUsageRecord> records;
};

} // namespace tarvelo
