// The loudness repair pass every open runs after the schema step: loudness
// figures no recording can have are cleared in media_assets (phase A, one
// transaction), READY cue metadata still carrying one goes back to PENDING
// (phase B, row by row), both are recorded in the loudness-fault journal,
// and the process-wide exact-length table is rebuilt from the ready cue
// metadata. Its messages carry the tag "S10P".
#include "library/MediaLibrary.h"

#include "model/ILoudnessFaultJournal.h"
#include "model/LoudnessBounds.h"

namespace tarvelo
{

namespace
{
constexpr int repairJournalSampleLimit = 8;

juce::StringArray firstRepairSamples (const juce::StringArray& a, const juce::StringArray& b)
{
    juce::StringArray samples;
    for (const auto* list : { &a, &b })
        for (const auto& id : *list)
            if (samples.size() < repairJournalSampleLimit)
                samples.add (id);
    return samples;
}
} // namespace

bool MediaLibrary::repairImplausibleLoudness()
{
    const ConnectionHold connection (connectionMutex);
    auto& db = database;
    const auto fail = [this, &db] (const juce::String& prefix)
    {
        lastError = prefix + db.lastError();
        return false;
    };

    // Phase A: assets. List A loses both figures; list B (a plausible
    // loudness refused for an impossible true peak) keeps its true peak and
    // is marked unverified for that reason.
    juce::StringArray cleared, unverified;
    {
        auto scan = db.prepare ("SELECT id, channels, lufs_db, true_peak_db FROM media_assets WHERE lufs_db > -199.0");
        if (! scan)
            return fail ("S10P media_assets scan failed: ");
        while (scan.step())
        {
            const auto id = scan.columnText (0);
            if (isStoredLoudnessImplausible (scan.columnDouble (2), scan.columnInt (1)))
                cleared.add (id);
            else if (isStoredTruePeakImplausible (scan.columnDouble (3)))
                unverified.add (id);
        }
    }

    if (! cleared.isEmpty() || ! unverified.isEmpty())
    {
        SQLiteTransaction transaction (db, db.beginImmediate());
        if (! transaction.active)
            return fail ("S10P repair transaction failed: ");

        const auto runForEach = [&] (const juce::StringArray& ids, const char* sql, const char* prepareText,
                                     const char* stepText)
        {
            for (const auto& id : ids)
            {
                auto update = db.prepare (sql);
                if (! update)
                    return fail (prepareText);
                if (! update.bindText (1, id))
                    return fail (stepText);
                update.step();
                if (update.failed())
                    return fail (stepText);
            }
            return true;
        };
        if (! runForEach (cleared,
                          "UPDATE media_assets SET lufs_db = -200.0, true_peak_db = 0.0, loudness_unverified_reason = "
                          "0 WHERE id = ?1",
                          "S10P media_assets repair failed: ", "S10P media_assets repair step failed: ")
            || ! runForEach (unverified,
                             "UPDATE media_assets SET lufs_db = -200.0, loudness_unverified_reason = 1 WHERE id = ?1",
                             "S10P media_assets repair failed: ", "S10P media_assets repair step failed: ")
            || ! runForEach (unverified, "UPDATE cue_meta SET lufs = -200.0 WHERE media_key = 'asset:' || ?1",
                             "S10P media_assets repair failed: ", "S10P media_assets repair step failed: "))
            return false;

        if (! db.commit())
            return fail ("S10P repair commit failed: ");
        transaction.active = false;

        ILoudnessFaultJournal::report ({ "media_assets", "persisted-cleared", cleared.size() + unverified.size(),
                                         firstRepairSamples (cleared, unverified) });
    }

    // Phase B: ready cue metadata judged by its own channel count.
    juce::StringArray implausibleKeys;
    {
        auto scan = db.prepare ("SELECT media_key, channels, lufs FROM cue_meta WHERE status = ?1 AND lufs > -199.0");
        if (! scan)
            return fail ("S10P cue_meta scan failed: ");
        if (! scan.bindInt (1, cueMetaReady))
            return fail ("S10P cue_meta scan failed: ");
        while (scan.step())
            if (isStoredLoudnessImplausible (scan.columnDouble (2), scan.columnInt (1)))
                implausibleKeys.add (scan.columnText (0));
    }
    for (const auto& key : implausibleKeys)
    {
        // Each demotion stands on its own: a failure keeps the earlier ones.
        auto demote = db.prepare ("UPDATE cue_meta SET status = ?1 WHERE media_key = ?2");
        if (! demote)
            return fail ("S10P cue_meta demote failed: ");
        if (! demote.bindInt (1, cueMetaPending) || ! demote.bindText (2, key))
            return fail ("S10P cue_meta demote step failed: ");
        demote.step();
        if (demote.failed())
            return fail ("S10P cue_meta demote step failed: ");
    }
    if (! implausibleKeys.isEmpty())
        ILoudnessFaultJournal::report ({ "cue_meta", "cue-meta-demoted", implausibleKeys.size(),
                                         firstRepairSamples (implausibleKeys, {}) });

    // The demoted rows are no longer ready and contribute nothing here.
    seedExactLengthsFromCueMeta();
    return true;
}

} // namespace tarvelo
