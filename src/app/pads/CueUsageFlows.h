#pragma once

#include "app/support/CueUsageTally.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/AppSettingsStore.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tarvelo
{

// The cue usage tally: every start of a cue pad raises the pad's score,
// which halves every 48 hours and orders preloading (the most used pads
// decode first and are demoted last). The open Set's tally is read from its
// file's cue usage rows when the Set opens and written back before another
// Set takes over and at shutdown; starts of pads of a Set that is no longer
// open (voices that outlive a switch) wait in a pending tally of that Set's
// file until it is opened again. Writing usage never marks the Set modified.
//
// Owned by the main component, which lends it the Set model, the open Set's
// store and the settings, and a callback that re-checks the Set lock before
// a write. Message thread only.
class CueUsageFlows final
{
public:
    struct Services
    {
        const SetModel& model;
        // The open Set's store: never null, closed while no Set is open.
        std::unique_ptr<SQLiteSetStore>& openSetStore;
        const AppSettingsStore& settings;
    };

    struct Callbacks
    {
        // Whether this instance may write into the open Set now: it holds
        // the Set's lock, and the lock file still names it (a take-over the
        // lock heartbeat has not noticed yet counts). Unset: always.
        std::function<bool()> mayWriteOpenSet;
        // The wall-clock time in ms since 1970 (unset: the system clock).
        std::function<std::int64_t()> nowMs;
    };

    enum class FlushResult
    {
        nothingToWrite, // no open Set, or no usage worth a row
        written,
        skipped, // this instance may not write the open Set
        failed
    };

    CueUsageFlows (Services services, Callbacks callbacks);

    CueUsageFlows (const CueUsageFlows&) = delete;
    CueUsageFlows& operator= (const CueUsageFlows&) = delete;

    // One start of a cue pad of the Set at `setFilePath`: into the open Set's
    // tally when that is the open Set's file, else into the pending tally of
    // that file. Nothing for a negative cart id or an empty path.
    void recordCueUsage (const juce::String& setFilePath, int cartId, std::int64_t nowMs);
    // The open Set's heat of the pad now: 200 x its decayed score, 0 when
    // never played. What the preload scheduling orders by.
    float cartUsageHeat (int cartId) const;

    // After a Set was opened: its file's rows into the open Set's tally, then
    // the pending starts of that Set merged in. Returns the rows read when
    // "setLoad.asyncShadow" is on (the shadow check's baseline), else none.
    std::vector<CueUsageRow> loadCueUsageFromSet();
    // The same from rows the Set loader has already read. Rows whose Bank is
    // gone, or whose slot holds no pad with media, are skipped.
    void applyCueUsageRows (const std::vector<CueUsageRow>& rows);
    void mergePendingCueUsage();
    // Writes the open Set's tally into its file's cue usage table, in one
    // transaction, after re-checking the Set lock. Rows are only inserted or
    // replaced, never deleted; the tally is kept. A skipped or failed write
    // is logged; the starts of every row the file did not take stay
    // unwritten (failed), for the next flush or, after a switch, the Set's
    // pending tally.
    FlushResult flushCueUsage();
    // Another Set takes over: the open Set's tally empties (cart ids repeat
    // between Sets). Starts not yet written into its file wait in the
    // pending tally of that file, so they come back when it is reopened.
    void resetForSetSwitch();

    const CueUsageTally& getLiveTally() const noexcept { return live; }
    // The pending tally of a Set file, null when there is none.
    const CueUsageTally* findPendingTally (const juce::String& setFilePath) const;

private:
    juce::String openSetPath() const;
    std::int64_t now() const;

    Services services;
    Callbacks callbacks;

    CueUsageTally live;                           // the open Set's
    juce::String livePath;                        // the file `live` belongs to
    CueUsageTally unwritten;                      // starts in `live` not in its file yet
    std::map<juce::String, CueUsageTally> pending; // by Set file path
};

} // namespace tarvelo
