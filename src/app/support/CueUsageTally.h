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

// One start of a pad at `nowMs`: the score decays to now (a record never
// played is not decayed, a clock that went back does not raise it), then
// rises by one. Returns the new score.
double recordUse (CueUsageRecord& record, std::int64_t nowMs);

// Adds the starts of `pending` to `into`: the earlier of the two scores is
// decayed to the later start, the counts add up.
void mergeUsage (CueUsageRecord& into, const CueUsageRecord& pending);

// The cue usage of the pads of one Set, by cart id. A plain table, message
// thread only; CueUsageFlows keeps the open Set's and those of other Sets.
class CueUsageTally final
{
public:
    // ln 2 over 48 hours, per second.
    static constexpr double decayPerSecond = 4.011268406018202e-6;

    // One start at `nowMs` (see recordUse); returns the new score. A negative
    // cart id records nothing.
    double record (int cartId, std::int64_t nowMs);
    // The score decayed to `nowMs`, times 200; 0 without a positive score.
    float heat (int cartId, std::int64_t nowMs) const;

    // The cart's record, created as zeros when absent.
    CueUsageRecord& entry (int cartId) { return records[cartId]; }
    // Every record of `other` merged into this one's (see mergeUsage).
    void merge (const CueUsageTally& other);

    const CueUsageRecord* find (int cartId) const;
    bool isEmpty() const noexcept { return records.empty(); }
    void clear() { records.clear(); }
    const std::unordered_map<int, CueUsageRecord>& all() const noexcept { return records; }

private:
    std::unordered_map<int, CueUsageRecord> records;
};

} // namespace tarvelo
