/*
 * Keeps the play counts of cue pads in three tallies: the open Set's full one, the part of it its
 * file does not hold yet, and one per file for Sets that are not open. A start goes to the first
 * two or to the third, depending on the path it carries. Loading fills the open tally from stored
 * rows and then adds the waiting starts; flushing writes it back and reduces the unwritten part to
 * what was refused. A switch moves whatever is still unwritten to the waiting tally, so a flush
 * has to come before it to reach the file.
 */
#include "app/pads/CueUsageFlows.h"

#include "settings/SettingsKeys.h"

#include <algorithm>

namespace tarvelo
{

CueUsageFlows::CueUsageFlows (Services s, Callbacks c) : services (s), callbacks (std::move (c))
{
}

juce::String CueUsageFlows::openSetPath() const
{
    // The service refers to the owner's pointer, not to a store, so each call sees the store that
    // is current at that moment.
    const auto& store = *services.openSetStore;
    return store.isOpen() ? store.file().getFullPathName() : juce::String();
}

std::int64_t CueUsageFlows::now() const
{
    return callbacks.nowMs ? callbacks.nowMs() : juce::Time::currentTimeMillis();
}

void CueUsageFlows::recordCueUsage (const juce::String& setFilePath, int cartId, std::int64_t nowMs)
{
    if (cartId < 0 || setFilePath.isEmpty())
        return;
    // The start is counted twice on purpose: `live` drives the heat and the rows written, while
    // `unwritten` remembers what would be lost if the Set closed now.
    if (setFilePath == openSetPath())
    {
        livePath = setFilePath;
        live.record (cartId, nowMs);
        unwritten.record (cartId, nowMs);
        return;
    }
    pending[setFilePath].record (cartId, nowMs);
}

float CueUsageFlows::cartUsageHeat (int cartId) const
{
    return live.heat (cartId, now());
}

//==============================================================================
std::vector<CueUsageRow> CueUsageFlows::loadCueUsageFromSet()
{
    auto& store = *services.openSetStore;
    if (! store.isOpen())
        return {};
    std::vector<CueUsageRow> rows;
    const bool read = store.loadCueUsage (rows);
    if (! read)
        juce::Logger::writeToLog ("[cue-usage] could not read the usage of " + store.file().getFullPathName() + ": "
                                  + store.database().lastError());
    if (read)
        applyCueUsageRows (rows);
    // Must follow the rows: applying them assigns each pad's record, so starts merged earlier
    // would be overwritten. It runs after a failed read too, so waiting starts still count.
    mergePendingCueUsage();
    if (! services.settings.getBool (settings_key::asyncShadowCheck, false))
        return {};
    return rows;
}

void CueUsageFlows::applyCueUsageRows (const std::vector<CueUsageRow>& rows)
{
    const auto& model = services.model;
    livePath = openSetPath();
    for (const auto& row : rows)
    {
        // Written as a negated comparison so that a NaN score is skipped along with zero and
        // negative ones.
        if (! (row.score > 0.0) || row.stableBankId.isEmpty())
            continue;
        // Rows name a Bank by its stable id, while the model finds a pad by Bank index and slot,
        // hence this translation.
        const auto bank = std::find_if (model.banks.begin(), model.banks.end(),
                                        [&] (const Bank& b) { return b.stableBankId == row.stableBankId; });
        if (bank == model.banks.end())
            continue;
        const auto* cart = model.findCart (bank->index, row.slot);
        if (cart == nullptr || cart->filePath.isEmpty())
            continue;
        // Replaces the pad's record instead of adding to it, and leaves `unwritten` alone because
        // the file already holds these figures.
        auto& record = live.entry (cart->id);
        record.score = row.score;
        record.playCount = row.playCount;
        record.lastPlayedMs = row.lastPlayedIso.isNotEmpty() ? juce::Time::fromISO8601 (row.lastPlayedIso).toMilliseconds()
                                                             : 0;
    }
}

void CueUsageFlows::mergePendingCueUsage()
{
    const auto path = openSetPath();
    if (path.isEmpty())
        return;
    const auto found = pending.find (path);
    if (found == pending.end())
        return;
    // Also set here because no rows may have been applied, and resetForSetSwitch drops unwritten
    // starts that have no path.
    livePath = path;
    live.merge (found->second);
    // Those starts are not in the file yet.
    unwritten.merge (found->second);
    // Erased once merged, so a second call cannot count the same starts again.
    pending.erase (found);
}

CueUsageFlows::FlushResult CueUsageFlows::flushCueUsage()
{
    auto& store = *services.openSetStore;
    if (! store.isOpen() || live.isEmpty())
        return FlushResult::nothingToWrite;

    const auto& model = services.model;
    std::vector<CueUsageRow> rows;
    std::vector<int> rowCarts; // the cart of each row
    // Each row carries the pad's whole record, not just its new starts, since a written row
    // replaces the stored one.
    for (const auto& [cartId, record] : live.all())
    {
        if (! (record.score > 0.0))
            continue;
        const auto* cart = model.findCartById (cartId);
        if (cart == nullptr || cart->filePath.isEmpty())
            continue;
        const auto* bank = findBankById (model.banks, cart->bankId);
        if (bank == nullptr || bank->stableBankId.isEmpty())
            continue;
        rows.push_back ({ bank->stableBankId, cart->slot, cart->name, record.playCount, record.score,
                          record.lastPlayedMs > 0 ? juce::Time (record.lastPlayedMs).toISO8601 (false)
                                                  : juce::String() });
        rowCarts.push_back (cartId);
    }
    if (rows.empty())
        return FlushResult::nothingToWrite;

    const auto file = store.file().getFullPathName();
    // Asked just before the write; on a refusal both tallies stay as they are, so a later flush
    // can still write them.
    if (callbacks.mayWriteOpenSet && ! callbacks.mayWriteOpenSet())
    {
        juce::Logger::writeToLog ("[cue-usage] flush skipped: this instance may not write " + file + " ("
                                  + juce::String ((int) rows.size()) + " rows kept in memory)");
        return FlushResult::skipped;
    }
    std::vector<size_t> refused;
    const bool allWritten = store.saveCueUsage (rows, &refused);
    // The starts of the rows the file took are in it now; those of the rows
    // it refused stay unwritten, so a switch to another Set keeps them for
    // this one and the next flush writes them.
    CueUsageTally stillUnwritten;
    // Refused entries are indexes into `rows`, and `rowCarts` runs parallel to it: with rows for
    // carts 4, 7 and 9 and a refused index of 1, only cart 7 stays unwritten.
    for (const auto index : refused)
        if (index < rowCarts.size())
            if (const auto* record = unwritten.find (rowCarts[index]))
                stillUnwritten.entry (rowCarts[index]) = *record;
    unwritten = std::move (stillUnwritten);
    if (! allWritten)
    {
        juce::Logger::writeToLog ("[cue-usage] flush failed for " + file + ": " + juce::String ((int) refused.size())
                                  + " of " + juce::String ((int) rows.size()) + " rows not written ("
                                  + store.database().lastError() + "); kept for the next flush");
        return FlushResult::failed;
    }
    return FlushResult::written;
}

void CueUsageFlows::resetForSetSwitch()
{
    // Uses the remembered path, not the store's, so the starts go to the right file even if the
    // store has already moved on. Merging keeps any starts already waiting there.
    if (! unwritten.isEmpty() && livePath.isNotEmpty())
        pending[livePath].merge (unwritten);
    live.clear();
    unwritten.clear();
    livePath.clear();
}

const CueUsageTally* CueUsageFlows::findPendingTally (const juce::String& setFilePath) const
{
    const auto found = pending.find (setFilePath);
    return found != pending.end() ? &found->second : nullptr;
}

} // namespace tarvelo
