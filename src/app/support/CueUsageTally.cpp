/*
 * Keeps a decaying usage score per cart. Each score is stored as of its record's last start and is
 * decayed only when a new start, a merge or a heat reading needs it at another time, so no
 * periodic update is required.
 */
#include "app/support/CueUsageTally.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
double decayFactor (std::int64_t fromMs, std::int64_t toMs)
{
    // Clamping the elapsed seconds at zero keeps the factor at 1 or below; 48 hours, or 172800
    // seconds, gives about 0.5.
    return std::exp (-std::max ((double) (toMs - fromMs) / 1000.0, 0.0) * CueUsageTally::decayPerSecond);
}
} // namespace

double recordUse (CueUsageRecord& r, std::int64_t nowMs)
{
    if (r.lastPlayedMs > 0)
        r.score *= decayFactor (r.lastPlayedMs, nowMs);
    r.score += 1.0;
    r.playCount += 1;
    r.lastPlayedMs = nowMs;
    return r.score;
}

void mergeUsage (CueUsageRecord& r, const CueUsageRecord& p)
{
    if (r.lastPlayedMs <= 0)
    {
        r = p;
        return;
    }
    if (p.lastPlayedMs < r.lastPlayedMs)
    {
        r.score += p.score * decayFactor (p.lastPlayedMs, r.lastPlayedMs);
    }
    else
    {
        // Equal times also come here, with a factor of 1, so the scores simply add.
        r.score = r.score * decayFactor (r.lastPlayedMs, p.lastPlayedMs) + p.score;
        r.lastPlayedMs = p.lastPlayedMs;
    }
    r.playCount += p.playCount;
}

double CueUsageTally::record (int cartId, std::int64_t nowMs)
{
    if (cartId < 0)
        return 0.0;
    return recordUse (records[cartId], nowMs);
}

float CueUsageTally::heat (int cartId, std::int64_t nowMs) const
{
    const auto* r = find (cartId);
    if (r == nullptr || r->score <= 0.0)
        return 0.0f;
    // A first start reads 200 at once and about 100 after 48 hours.
    return (float) (r->score * decayFactor (r->lastPlayedMs, nowMs) * 200.0);
}

void CueUsageTally::merge (const CueUsageTally& other)
{
    for (const auto& [cartId, pending] : other.records)
        mergeUsage (records[cartId], pending);
}

const CueUsageRecord* CueUsageTally::find (int cartId) const
{
    const auto it = records.find (cartId);
    return it != records.end() ? &it->second : nullptr;
}

} // namespace tarvelo
