// Putting audio on cue pads with the real Set session, media library,
// sample cache, preload worker and duration probe, over a real Set file and
// library under the test's application-data folder, and no main window:
// the defaults a newly filled pad takes, the history the Set file records
// (read back with sqlite3), library assets, the one-step import, and the
// "+" of an empty pad through the file dialog layer.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "app/pads/PadMediaFlows.h"
#include "app/audio/PreloadFlows.h"
#include "library/OpenSetMediaResolution.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/AutoPadColours.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::pumpMessagesUntil;

namespace
{
// A file dialog that stays open until the test answers it.
class HeldFileChoosers final : public platform::FileChoosers
{
public:
    std::vector<Request> requests;

    // Keeps the callback instead of calling it, so the caller returns with the dialog still open
    // and the test can change the Set or its Banks before answer(). A second request made before
    // then would replace the first callback without calling it.
    void choose (const Request& request, std::function<void (const juce::File&)> onResult) override
    {
        requests.push_back (request);
        pending = std::move (onResult);
    }
    bool isShowing() const override { return pending != nullptr; }
    // std::exchange empties `pending` before the callback runs, so isShowing() is already false
    // inside it and the callback may open the next dialog without having it cleared afterwards.
    // There must be an open dialog: calling an empty std::function throws std::bad_function_call.
    void answer (const juce::File& file) { std::exchange (pending, {}) (file); }

private:
    // Empty while no dialog is open, which is what isShowing() reads.
    std::function<void (const juce::File&)> pending;
};

// Builds the pad flows over the rig's session, model, settings and library with a fake voice
// engine. Most tests open a Set with openNewSet(), fill pads through assign() or a library call,
// then compare the model, `statuses`, the captured log and the history rows in the Set file.
class PadMediaFlowsTest : public ::testing::Test
{
protected:
    // The order follows the dependencies: the folder is emptied, the rig and its library are
    // opened over it, then cache, worker, jobs and preload are built on one another, and the flows
    // come last because they take nearly all of these.
    void SetUp() override
    {
        // Emptied before the rig is built, so settings, Sets or library rows left by an aborted
        // run cannot reach this test.
        app::appDataRoot().deleteRecursively();
        rig = std::make_unique<test::SetSessionRig>();
        rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        ASSERT_TRUE (rig->getMediaLibrary().open (app::appDataRoot())) << rig->getMediaLibrary().getLastError();
        ASSERT_TRUE (media.createDirectory());
        ASSERT_TRUE (rig->getDefaultSetsFolder().createDirectory());
        cache = std::make_unique<SampleCache>();
        worker = std::make_unique<PreloadWorker> (*cache);
        jobs = std::make_unique<PreloadWorkerJobs> (*worker);
        probeJobs = std::make_unique<CueDurationProbeJobs> (probe);
        // Set before PreloadFlows is given the policy in the next statement.
        policy.enabled = true;
        preload = std::make_unique<PreloadFlows> (
            PreloadFlows::Services { model(), *cache, *jobs, *probeJobs, policy, rig->getSettingsStore() }, voices);
        flows = makeFlows (rig->getMediaLibrary());
    }

    // Takes things down against the order of SetUp(): the flows before the preload they use, the
    // worker before the cache it fills, and the rig after everything built on its model and
    // session. The folder goes last, once the rig that works with files in it has been destroyed.
    void TearDown() override
    {
        flows.reset();
        preload.reset();
        worker.reset();
        cache.reset();
        rig.reset();
        app::appDataRoot().deleteRecursively();
    }

    // The library is a parameter so that a test can build a second set of flows over a library it
    // never opened. Everything else is shared with `flows`: both act on the same open Set and
    // write to the same `statuses`.
    std::unique_ptr<PadMediaFlows> makeFlows (MediaLibrary& library)
    {
        PadMediaFlows::Callbacks callbacks;
        callbacks.showStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        return std::make_unique<PadMediaFlows> (
            PadMediaFlows::Services { model(), session(), rig->getSetHistory(), *cache, *preload,
                                      rig->getSettingsStore(), library, choosers },
            voices, std::move (callbacks));
    }

    SetSession& session() { return rig->getSetSession(); }
    SetModel& model() { return rig->getSetModel(); }

    // A tone of `seconds`, after `silentSeconds` of silence.
    juce::File wav (const juce::String& name, double seconds, double silentSeconds = 0.0)
    {
        const auto f = media.getChildFile (name);
        // The silence comes on top of `seconds`. For wav ("late.wav", 2.0, 0.5) the split is at
        // frame 22050 and the file has 22050 + 88200 = 110250 frames, which makes it 2.5 s long
        // with the tone starting at 500 ms.
        const auto split = (juce::int64) (silentSeconds * 44100.0);
        EXPECT_TRUE (test::writeWav (f, 44100.0, 2, split + (juce::int64) (seconds * 44100.0),
                                     test::concat (test::silence(), split, test::sine (440.0, 44100.0))));
        return f;
    }

    // An empty Set in the Sets folder, opened as the open Set.
    juce::File openNewSet (const juce::String& name, const std::function<void (SetModel&)>& prepare = {})
    {
        const auto file = rig->getDefaultSetsFolder().getChildFile (name + ".tarvelo");
        SetModel m;
        m.resetToNewSet();
        m.displayName = name;
        // Runs before the Set is saved, so the Banks and pads a test prepares are loaded with the
        // Set and are not edits made in the session. They leave no cue rows that a test would have
        // to discount.
        if (prepare)
            prepare (m);
        SQLiteSetStore store;
        EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
        EXPECT_TRUE (store.save (m));
        // Closed before the session opens the same file, so that two connections of this test do
        // not hold it at once.
        store.close();
        session().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        // The switch finishes on later message turns, so the loop is pumped until it is over. The
        // open file is compared as well, because a switch that ended with another Set open would
        // satisfy the first condition alone.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! session().switching.isSetSwitchInProgress() && session().switching.getOpenSetFile() == file; }));
        return file;
    }

    // The Set file's cue history rows, "event_type|details_json", oldest first.
    // The Set just switched away from may still be closing (its last
    // checkpoint holds the file for a moment): the read waits for it.
    static juce::StringArray cueHistory (const juce::File& setFile)
    {
        // sqlite3's own busy timeout gives a locked file up to ten seconds before the query fails.
        // The LIKE pattern keeps events whose type starts with "cue." and leaves out the other
        // history of the Set.
        const auto r = test::runCommand ({ "sqlite3", "-cmd", ".timeout 10000", setFile.getFullPathName().toStdString(),
                                           "SELECT event_type || '|' || details_json FROM set_history_logs "
                                           "WHERE event_type LIKE 'cue.%' ORDER BY rowid" },
                                         false);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        // Trimmed first, so the newline after the last row cannot count as a row. With no rows the
        // text is empty and so is the array, which the tests for "nothing recorded" rely on.
        return juce::StringArray::fromLines (juce::String (r.output).trim());
    }

    // Assigns with nothing known of the file: it is probed (and analysed)
    // on the analysis thread and lands on a later turn. The pad when it
    // holds the file then.
    Cart* assign (const juce::File& file, int bank = 0, int slot = 0)
    {
        EXPECT_EQ (flows->assignFileToCart (file, bank, slot, {}, {}, nullptr), nullptr) << "not on this turn";
        settle();
        auto* cart = model().findCart (bank, slot);
        // The path is compared because a pad that was already filled still exists after a refusal,
        // holding its earlier file. Looking for the pad alone would take that for success.
        return cart != nullptr && cart->filePath == file.getFullPathName() ? cart : nullptr;
    }

    // Assigns with the file's length known and nothing to trim: on this turn.
    Cart* assignKnown (const juce::File& file, double seconds, int bank = 0, int slot = 0)
    {
        // A default result stands for an analysis that found nothing to trim. Passing its address
        // together with the length leaves nothing to find out about the file, so the pad can be
        // returned directly, without settle().
        const AutoTrimSilenceResult untrimmed;
        return flows->assignFileToCart (file, bank, slot, {}, {}, &untrimmed, seconds);
    }

    // The condition already holds when no analysis is under way, so this can also follow an
    // assignment that landed at once.
    void settle() { EXPECT_TRUE (pumpMessagesUntil ([&] { return ! flows->isAnalysingForAssignment(); })); }

    // Declared first, so JUCE's message manager exists before the other members are constructed
    // and is destroyed after them.
    juce::ScopedJuceInitialiser_GUI gui;
    // Shared with the RecordingMessageBoxes handed to the rig, so the log does not go away with
    // the rig.
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<test::SetSessionRig> rig;
    std::unique_ptr<SampleCache> cache;
    std::unique_ptr<PreloadWorker> worker;
    // Declared before `probeJobs`, which is built on it, and therefore destroyed after it.
    CueDurationProbe probe;
    std::unique_ptr<PreloadWorkerJobs> jobs;
    std::unique_ptr<CueDurationProbeJobs> probeJobs;
    HotstartPolicy policy;
    // Declared ahead of `preload` and `flows`, which are both given this engine, so it outlives
    // them.
    test::FakeCueVoiceEngine voices;
    std::unique_ptr<PreloadFlows> preload;
    // The flows work through this pointer and not through the object it held when they were built.
    // Tests can therefore move another chooser in here after SetUp(), and the next assignSlot()
    // opens that one.
    std::unique_ptr<platform::FileChoosers> choosers = std::make_unique<test::ScriptedFileChoosers>();
    std::unique_ptr<PadMediaFlows> flows;
    // The status line texts in the order they were shown. Nothing clears them between steps, so a
    // test that looks for a repeated text, or for silence, clears them itself.
    juce::StringArray statuses;
    test::TempDir scratch;
    // Its initializer uses `scratch`, so it has to stay declared after it.
    juce::File media { scratch.file ("media") };
};
} // namespace

//==============================================================================
TEST_F (PadMediaFlowsTest, AFileShorterThanAQuarterSecondIsRefusedWithItsText)
{
    const auto setFile = openNewSet ("Show");
    test::CapturingLogger log;
    // 0.2 s is 8820 frames at 44.1 kHz, below the 11025 frames of a quarter second. The file is
    // readable audio, so its real length appears in the log line, where the junk file below gives
    // -1.
    const auto shortFile = wav ("blip.wav", 0.2);
    EXPECT_EQ (assign (shortFile), nullptr);
    EXPECT_EQ (model().findCart (0, 0), nullptr) << "the pad stays empty";
    EXPECT_TRUE (statuses.contains ("Could not assign blip.wav: unsupported, corrupt, or too short.")) << statuses.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[cue.assign] rejected reason=unsupported-corrupt-or-too-short path="
                               + shortFile.getFullPathName() + " probeSecs=0.2000"))
        << log.lines().joinIntoString ("\n");

    // Not audio at all: the probe's -1.
    const auto junk = media.getChildFile ("junk.wav");
    junk.replaceWithText ("not audio");
    EXPECT_EQ (assign (junk), nullptr);
    EXPECT_TRUE (log.contains ("[cue.assign] rejected reason=unsupported-corrupt-or-too-short path="
                               + junk.getFullPathName() + " probeSecs=-1.0000"));
    // A missing file is refused without a word.
    statuses.clear();
    // This path stays silent about a missing file, whereas importAndAssignFileToCart() reports
    // "file not found" for one.
    EXPECT_EQ (assign (media.getChildFile ("gone.wav")), nullptr);
    EXPECT_TRUE (statuses.isEmpty());
    // Checked after all three refusals: none of them may leave the Set needing a save or add a
    // history row.
    EXPECT_FALSE (session().saving.isDirty());
    EXPECT_TRUE (cueHistory (setFile).isEmpty());
}

TEST_F (PadMediaFlowsTest, ANewlyFilledPadGetsItsConcurrencyFromItsLengthAndKeepsItWhenReassigned)
{
    const auto setFile = openNewSet ("Show", [] (SetModel& m)
    {
        m.banks[1].autoColourMode = AutoColourMode::rainbow;
        // Two pads are filled in this Bank, each taking one colour, so the index goes 4, 5, 6. The
        // third assignment goes to a filled pad and must leave it at 6.
        m.banks[1].autoColourIdx = 4;
    });
    struct Case
    {
        double seconds;
        CartConcurrency expected;
    };
    // Exactly 3.0 s still gives multi and 3.5 s gives single, so the limit itself belongs to the
    // short side.
    for (const auto& c : { Case { 3.0, CartConcurrency::multi }, Case { 3.5, CartConcurrency::single } })
    {
        SCOPED_TRACE (c.seconds);
        const int slot = c.seconds > 3.0 ? 1 : 0;
        auto* cart = assign (wav ("tone-" + juce::String (c.seconds) + ".wav", c.seconds), 1, slot);
        ASSERT_NE (cart, nullptr);
        // The choice is stored as the pad's own override. With the state left on inherit, the
        // override value would be set but not in force.
        EXPECT_EQ (cart->playback.concurrencyState, InheritState::override);
        EXPECT_EQ (cart->playback.concurrencyOverride, c.expected);
        EXPECT_EQ (cart->name, "tone-" + juce::String (c.seconds));
    }
    EXPECT_TRUE (session().saving.isDirty());
    EXPECT_EQ (model().banks[1].autoColourIdx, 6);

    // Re-assigning a filled pad (a long file on the short pad) leaves its
    // concurrency, colour and the Bank's colour index alone.
    const auto* before = model().findCart (1, 0);
    // Copied now, because `before` points at a pad in the model that the next assignment changes.
    // Reading the colour through it later would compare the new value with itself.
    const auto colour = before->colour;
    auto* again = assign (wav ("long.wav", 5.0), 1, 0);
    ASSERT_NE (again, nullptr);
    // A 5 s file would make an empty pad single. Multi here shows that the length rule is applied
    // when a pad is first filled and not on each change of file.
    EXPECT_EQ (again->playback.concurrencyOverride, CartConcurrency::multi);
    EXPECT_EQ (again->colour, colour);
    EXPECT_EQ (model().banks[1].autoColourIdx, 6);
    EXPECT_EQ (again->name, "tone-3") << "a named pad keeps its name";
    EXPECT_EQ (again->filePath, media.getChildFile ("long.wav").getFullPathName());

    const auto rows = cueHistory (setFile);
    // One row for each of the two new pads and one for the replaced file, in the order of the
    // calls.
    ASSERT_EQ (rows.size(), 3) << rows.joinIntoString ("\n");
    EXPECT_TRUE (rows[0].startsWith ("cue.assigned|"));
    // Splits at the first "|", the one the query puts between type and details, so a "|" inside
    // the JSON would stay part of it.
    const auto first = juce::JSON::parse (rows[0].fromFirstOccurrenceOf ("|", false, false));
    EXPECT_EQ (first["bank_name"].toString(), model().banks[1].name);
    EXPECT_EQ ((int) first["bank_index"], 1);
    EXPECT_EQ ((int) first["slot_index"], 0);
    EXPECT_EQ (first["cue_name"].toString(), "tone-3");
    EXPECT_EQ (first["media_filename"].toString(), "tone-3.wav");
    // The pad was empty, so there is no old file to name, and it was filled straight from a path,
    // so there is no library asset either. Both keys are left out and not written as empty values.
    EXPECT_FALSE (first.hasProperty ("old_media_filename"));
    EXPECT_FALSE (first.hasProperty ("media_asset_id"));

    // The replaced file is recorded as a relink, with the old file's name.
    ASSERT_TRUE (rows[2].startsWith ("cue.media_relinked|")) << rows[2];
    const auto relink = juce::JSON::parse (rows[2].fromFirstOccurrenceOf ("|", false, false));
    EXPECT_EQ (relink["old_media_filename"].toString(), "tone-3.wav");
    EXPECT_EQ (relink["media_filename"].toString(), "long.wav");
}

TEST_F (PadMediaFlowsTest, AutomaticColoursFollowTheBanksMode)
{
    openNewSet ("Show", [] (SetModel& m)
    {
        m.banks[0].autoColourMode = AutoColourMode::rainbow;
        // 11 is the last rainbow index before the wrap: the pad takes rainbowPadColour (11) and
        // the Bank's index goes back to 0.
        m.banks[0].autoColourIdx = 11;
    });
    auto* cart = assign (wav ("a.wav", 1.0), 0, 3);
    ASSERT_NE (cart, nullptr);
    EXPECT_EQ (cart->colour, rainbowPadColour (11).getARGB());
    EXPECT_EQ (model().banks[0].autoColourIdx, 0);

    // Each mode's rule on its own.
    struct Case
    {
        // `index` is the Bank's colour index before the call and `nextIndex` the one expected
        // after it. An empty `colour` means that the mode gives the pad no automatic colour.
        int mode, index, slot;
        std::optional<juce::uint32> colour;
        int nextIndex;
    };
    // The grid matters to mode 1 alone in this table, where slot 7 is looked up in 4 rows of 6.
    // Mode 3 starts from this Bank's own colour.
    Bank shape;
    shape.gridRows = 4;
    shape.gridCols = 6;
    // Modes 0 and 1 do not use the index and leave it at 5. The others use it and step it on: mode
    // 2 goes from 3 to 4, while mode 3 at 7 and mode 9 at 47 are at their last step and go back to
    // 0.
    const Case cases[] {
        { 0, 5, 2, std::nullopt, 5 },
        { 1, 5, 7, autoPadColourForSlot (7, 4, 6).getARGB(), 5 },
        { 2, 3, 0, rainbowPadColour (3).getARGB(), 4 },
        { 3, 7, 0, autoColourShade (juce::Colour (shape.colour), 7).getARGB(), 0 },
        { 9, 47, 0, autoPadColour (47).getARGB(), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        // A fresh copy for each case, because takeAutoColourForNewPad() changes the index in the
        // Bank it is given.
        Bank bank = shape;
        bank.autoColourMode = (AutoColourMode) c.mode;
        bank.autoColourIdx = c.index;
        // The call has to come before the index check: it returns the colour for the current index
        // and moves the Bank on in the same step.
        EXPECT_EQ (takeAutoColourForNewPad (bank, c.slot), c.colour);
        EXPECT_EQ (bank.autoColourIdx, c.nextIndex);
    }

    // The shades run from the darkest, most saturated to full brightness,
    // in the seed's hue.
    const juce::Colour seed (0xFF3060C0);
    const auto darkest = autoColourShade (seed, 0), brightest = autoColourShade (seed, 15);
    EXPECT_NEAR (darkest.getBrightness(), 0.12f, 0.01f);
    EXPECT_NEAR (brightest.getBrightness(), 1.0f, 0.01f);
    EXPECT_NEAR (darkest.getHue(), seed.getHue(), 0.01f);
    EXPECT_NEAR (darkest.getSaturation() - brightest.getSaturation(), 0.3f, 0.01f);
}

TEST_F (PadMediaFlowsTest, AutoTrimAppliesWhenOnAndLeavesTheTrimsAloneWhenOff)
{
    const auto setFile = openNewSet ("Show", [] (SetModel& m)
    {
        auto& kept = m.getOrCreateCart (0, 1);
        kept.assignSource ("/elsewhere/old.wav", {});
        // With late2.wav at 2500 ms, a trim of 100 to 2000 lies inside the new file. It can stay
        // as it is, and the fitting tested further down does not come into play.
        kept.trimStartMs = 100;
        kept.trimEndMs = 2000;
    });
    test::CapturingLogger log;
    auto* trimmed = assign (wav ("late.wav", 2.0, 0.5), 0, 0);
    ASSERT_NE (trimmed, nullptr);
    // The tone begins at 500 ms and the trim is expected about 8 ms ahead of it, so its first
    // sound is not cut. The other tests show the same lead: 242 for 250 ms of silence and 992 for
    // 1000 ms. The tolerance of 6 keeps the start before the tone.
    EXPECT_NEAR (trimmed->trimStartMs, 492, 6);
    // -1 stands for the end of the file, so no end trim was set.
    EXPECT_EQ (trimmed->trimEndMs, -1);
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("[cue.auto_trim] import cartId=" + juce::String (trimmed->id) + " startMs="));

    // Changed after the flows were built: the setting is read for each assignment, not once at
    // construction.
    ASSERT_TRUE (rig->getSettingsStore().setBool (settings_key::autoTrimOnImport, false));
    auto* kept = assign (wav ("late2.wav", 2.0, 0.5), 0, 1);
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->trimStartMs, 100);
    EXPECT_EQ (kept->trimEndMs, 2000);

    const auto rows = cueHistory (setFile);
    ASSERT_EQ (rows.size(), 2);
    const auto on = juce::JSON::parse (rows[0].fromFirstOccurrenceOf ("|", false, false));
    EXPECT_TRUE ((bool) on["auto_trim_silence"]);
    EXPECT_EQ ((int) on["auto_trim_start_ms"], trimmed->trimStartMs);
    EXPECT_EQ ((int) on["auto_trim_end_ms"], -1);
    const auto off = juce::JSON::parse (rows[1].fromFirstOccurrenceOf ("|", false, false));
    // With auto-trim off the keys are absent, not false or zero, so a reader of the history has to
    // test for their presence.
    for (const auto* key : { "auto_trim_silence", "auto_trim_start_ms", "auto_trim_end_ms" })
        EXPECT_FALSE (off.hasProperty (key)) << key;
    EXPECT_EQ (off["old_media_filename"].toString(), "old.wav");
}

// With auto-trim off, a filled pad keeps its trim on new media only where
// it fits: what lies past the shorter new file is fitted to it, and the
// status line says so (no pad reads 0:00.0 and plays silence unsaid).
TEST_F (PadMediaFlowsTest, AKeptTrimPastTheEndOfAShorterNewFileIsFittedAndSaid)
{
    // Times are in milliseconds against a file of 2500 ms. An end of 2500 still fits, but a start
    // of 2500 does not, since nothing would be left to play. A start at or past the end resets
    // both values to 0 and -1; when only the end is past, as in 100 to 6000, the start is kept and
    // the end becomes -1.
    const struct { int startMs, endMs; int expectedStartMs, expectedEndMs; const char* said; } cases[] = {
        { 100, 2000, 100, 2000, nullptr },                             // fits
        { 0, -1, 0, -1, nullptr },
        { 100, 2500, 100, 2500, nullptr },                             // ends exactly at the end
        { 100, 6000, 100, -1, "now plays to the file's end" },         // end past
        { 4000, 6000, 0, -1, "now plays the whole file" },             // start past
        { 2500, -1, 0, -1, "now plays the whole file" },               // start at the end
    };
    openNewSet ("Show", [&cases] (SetModel& m)
    {
        for (int i = 0; i < (int) std::size (cases); ++i)
        {
            auto& pad = m.getOrCreateCart (0, i);
            pad.assignSource ("/elsewhere/long.wav", {});
            // Named here because a named pad keeps its name when it gets new media, so the status
            // text below can be predicted for each pad.
            pad.name = "Pad " + juce::String (i);
            pad.trimStartMs = cases[i].startMs;
            pad.trimEndMs = cases[i].endMs;
        }
    });
    // With auto-trim on, the start and end would come from the analysis of the new file and the
    // old trim would not be kept at all.
    ASSERT_TRUE (rig->getSettingsStore().setBool (settings_key::autoTrimOnImport, false));
    const auto shorter = wav ("short.wav", 2.5);
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (juce::String (c.startMs) + ".." + juce::String (c.endMs));
        // Cleared for each pad, and the log is a new one too, so a text from an earlier case
        // cannot satisfy this one or break the check for silence.
        statuses.clear();
        test::CapturingLogger log;
        auto* cart = assign (shorter, 0, i);
        ASSERT_NE (cart, nullptr);
        EXPECT_EQ (cart->trimStartMs, c.expectedStartMs);
        EXPECT_EQ (cart->trimEndMs, c.expectedEndMs);
        if (c.said == nullptr)
        {
            EXPECT_TRUE (statuses.isEmpty()) << statuses.joinIntoString ("\n");
            continue;
        }
        ASSERT_EQ (statuses.size(), 1);
        // The verb follows the value that was out of range. For 4000 to 6000 the start changes to
        // 0, so the trim "started" past the end; for 100 to 6000 the start stays and the trim
        // "ran" past it. The length 2.5 s is written as 0:02.5.
        EXPECT_EQ (statuses[0], "\"Pad " + juce::String (i) + "\": \"short.wav\" is 0:02.5 long - its trim "
                                    + (c.expectedStartMs != c.startMs ? "started" : "ran") + " past the end, so it "
                                    + c.said + ".");
        EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("[cue.assign] trim fitted to the new media cartId="
                                                                + juce::String (cart->id)));
    }
}

TEST_F (PadMediaFlowsTest, ALongPadGetsAHeadJobAndALoopedPadOnlyItsWholeFile)
{
    openNewSet ("Show", [] (SetModel& m)
    {
        // The pad exists with its looped override but without a file, so the behaviour is already
        // known when the file is assigned and the choice of preload jobs is made.
        auto& looped = m.getOrCreateCart (0, 1);
        looped.playback.behaviorState = InheritState::override;
        looped.playback.behaviorOverride = CartBehavior::looped;
    });
    test::CapturingLogger log;
    // The length is passed in, so both pads are filled and their jobs requested before any message
    // is pumped. The log and the in-flight state can be read right after the calls.
    auto* longPad = assignKnown (wav ("long.wav", 4.0), 4.0, 0, 0);
    auto* loopPad = assignKnown (wav ("loop.wav", 4.0), 4.0, 0, 1);
    ASSERT_NE (longPad, nullptr);
    ASSERT_NE (loopPad, nullptr);
    const auto lines = log.lines();
    EXPECT_TRUE (lines.contains ("[hotstart] head job scheduled cartId=" + juce::String (longPad->id) + " path=long.wav"))
        << lines.joinIntoString ("\n");
    // Searched in the joined text, so a head job line for this pad is found whatever path follows
    // the id. The check above compares one complete line instead.
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("head job scheduled cartId=" + juce::String (loopPad->id)));
    EXPECT_TRUE (preload->isFullInFlight (longPad->id));
    EXPECT_TRUE (preload->isFullInFlight (loopPad->id));
    EXPECT_EQ (preload->sampleReadinessOf (loopPad->id), 1) << "queued";

    // Re-assigning stops the pad in the engine first.
    voices.posted.clear();
    // `posted` was emptied just before, so whatever it holds afterwards comes from this
    // assignment.
    ASSERT_NE (assignKnown (wav ("other.wav", 4.0), 4.0, 0, 0), nullptr);
    ASSERT_FALSE (voices.posted.empty());
}

//==============================================================================
TEST_F (PadMediaFlowsTest, LibraryAssetsAreResolvedOrRefusedWithTheirTexts)
{
    openNewSet ("Show");
    auto& library = rig->getMediaLibrary();
    test::CapturingLogger log;

    // The last argument is false, so refusals reach the status line. The end of this test repeats
    // the call with true and expects the same refusal without a text.
    EXPECT_FALSE (flows->assignLibraryAssetToCart ("nope", 0, 0, false));
    EXPECT_TRUE (statuses.contains ("\"nope\" is not in the Media Library.")) << statuses.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[library.assign] FAILED assetId=nope reason=unknown_asset"));

    // Too short for a pad.
    const auto blipId = library.importFile (wav ("blip.wav", 0.2), {});
    // The library itself accepts a file of 0.2 s; it is the assignment to a pad that refuses it,
    // from the asset's length of 200 ms.
    ASSERT_TRUE (blipId.isNotEmpty());
    // The messages name an asset by its title and fall back to its id when the title is empty, so
    // the expected text is built by the same rule.
    const auto blipName = library.findAssetById (blipId)->title;
    EXPECT_FALSE (flows->assignLibraryAssetToCart (blipId, 0, 0, false));
    EXPECT_TRUE (statuses.contains ("Could not assign " + (blipName.isNotEmpty() ? blipName : blipId)
                                    + ": unsupported, corrupt, or too short."))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[library.assign] FAILED assetId=" + blipId + " reason=too-short durationMs=200"))
        << log.lines().joinIntoString ("\n");

    // The library's copy deleted: the original is played.
    const auto source = wav ("song.wav", 2.0);
    const auto songId = library.importFile (source, {});
    ASSERT_TRUE (songId.isNotEmpty());
    const auto copy = juce::File (library.findExistingMediaFile (songId));
    ASSERT_NE (copy, source);
    // Just the library's copy goes; the original in the media folder stays, and it becomes the
    // source_reference variant that the log line names.
    ASSERT_TRUE (copy.deleteFile());
    ASSERT_TRUE (flows->assignLibraryAssetToCart (songId, 0, 2, false));
    const auto* cart = model().findCart (0, 2);
    ASSERT_NE (cart, nullptr);
    EXPECT_EQ (cart->filePath, source.getFullPathName());
    // The pad still belongs to the asset although it plays the original file, so usage and history
    // can be traced back to the library.
    EXPECT_EQ (cart->mediaAssetId, songId);
    EXPECT_TRUE (log.contains ("[library.assign] assetId=" + songId + " variant=source_reference bank=0 slot=2"))
        << log.lines().joinIntoString ("\n");

    // Neither file left.
    ASSERT_TRUE (source.deleteFile());
    statuses.clear();
    EXPECT_FALSE (flows->assignLibraryAssetToCart (songId, 0, 3, false));
    const auto shown = library.findAssetById (songId)->title.isNotEmpty() ? library.findAssetById (songId)->title : songId;
    EXPECT_TRUE (statuses.contains ("\"" + shown + "\" "
                                    + juce::String (juce::CharPointer_UTF8 ("has no playable file on disk \xe2\x80\x94 re-import "
                                                                            "the original or remove it from the library."))))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[library.assign] FAILED assetId=" + songId + " reason=no_playable_variant"));

    // Quiet: nothing on the status line.
    statuses.clear();
    EXPECT_FALSE (flows->assignLibraryAssetToCart ("nope", 0, 0, true));
    EXPECT_TRUE (statuses.isEmpty());
}

TEST_F (PadMediaFlowsTest, EachLibraryAssignmentCountsExactlyOneTraceCounter)
{
    openNewSet ("Show");
    auto& library = rig->getMediaLibrary();
    const auto stored = library.importFile (wav ("stored.wav", 2.0, 0.5), {});
    const auto bare = library.importFile (wav ("bare.wav", 2.0, 0.5), {});
    // The "persisted" case depends on this: without stored metadata the assignment would have to
    // analyse the file and would count as decoded.
    ASSERT_TRUE (library.isCueMetaReady (stored));
    // An asset without stored cue metadata: the assignment analyses the file.
    const auto r = test::runCommand ({ "sqlite3", library.getDatabaseFile().getFullPathName().toStdString(),
                                       ("DELETE FROM cue_meta WHERE media_asset_id='" + bare + "'").toStdString() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    // 321 is deliberately far from the roughly 492 that an analysis of these files gives, so a pad
    // starting at 321 can have got it from these facts alone.
    AutoTrimSilenceResult given;
    given.found = true;
    given.trimStartMs = 321;
    struct Case
    {
        const char* name;
        juce::String assetId;
        const AutoTrimSilenceResult* facts;
        bool autoTrim;
        AssignTrimSource counted;
        int expectedStartMs; // -1: near the half-second of silence
    };
    // The table gives the order in which the sources win. Auto-trim off beats facts that were
    // passed in, passed facts beat the stored metadata, and the file is analysed when there is
    // neither. Both files have the same half second of silence, so the last two cases expect the
    // same start and differ in what is counted.
    const Case cases[] {
        { "disabled", stored, &given, false, AssignTrimSource::disabled, 0 },
        { "precomputed", stored, &given, true, AssignTrimSource::precomputed, 321 },
        { "persisted", stored, nullptr, true, AssignTrimSource::persisted, -1 },
        { "decoded", bare, nullptr, true, AssignTrimSource::decoded, -1 },
    };
    // Each case fills a pad of its own that was empty before. The start of 0 expected with
    // auto-trim off is therefore the default and not a value left by the case before.
    int slot = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (rig->getSettingsStore().setBool (settings_key::autoTrimOnImport, c.autoTrim));
        std::vector<AssignTrimSource> counted;
        ASSERT_TRUE (flows->assignLibraryAssetToCart (c.assetId, 0, slot, true, c.facts,
                                                      [&] (AssignTrimSource s) { counted.push_back (s); }));
        // The decoded case lands on a later turn. Waiting here also keeps `counted` alive until
        // the callback, which refers to it, has run.
        settle();
        // Exactly one call: a source counted both when the request is accepted and when the pad is
        // filled would show up as two.
        ASSERT_EQ (counted.size(), 1u);
        EXPECT_EQ (counted[0], c.counted);
        // The slot is advanced here, after the assignment has used it, so the pad read is the one
        // this case filled.
        const auto* cart = model().findCart (0, slot++);
        if (c.expectedStartMs >= 0)
        {
            EXPECT_EQ (cart->trimStartMs, c.expectedStartMs);
        }
        else
            EXPECT_NEAR (cart->trimStartMs, 492, 12);
    }
}

TEST_F (PadMediaFlowsTest, AnAssetWithoutStoredCueMetadataIsAnalysedOffTheMessageThreadForTheSetItWasMeantFor)
{
    const auto first = openNewSet ("First");
    auto& library = rig->getMediaLibrary();
    const auto bare = library.importFile (wav ("bare.wav", 2.0, 0.5), {});
    ASSERT_TRUE (bare.isNotEmpty());
    const auto r = test::runCommand ({ "sqlite3", library.getDatabaseFile().getFullPathName().toStdString(),
                                       ("DELETE FROM cue_meta WHERE media_asset_id='" + bare + "'").toStdString() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    test::CapturingLogger log;

    // Accepted at once; the analysis runs on its own thread while the
    // message loop keeps turning, and the pad fills on a later turn.
    ASSERT_TRUE (flows->assignLibraryAssetToCart (bare, 0, 1, true));
    // True from the call above means accepted, not filled: the analysis is pending and the pad
    // does not exist yet. A caller that needs the pad has to wait.
    EXPECT_TRUE (flows->isAnalysingForAssignment());
    EXPECT_EQ (model().findCart (0, 1), nullptr);
    // Shared with the posted callbacks, because some may still be queued when the wait ends. Each
    // holds its own reference, so a late one does not write to a counter that is gone.
    auto turns = std::make_shared<int> (0);
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        // Posts a message on each check of the condition. It can be counted only if the loop keeps
        // delivering messages while the file is analysed, which a blocked message thread would
        // prevent.
        juce::MessageManager::callAsync ([turns] { ++*turns; });
        return model().findCart (0, 1) != nullptr;
    }));
    EXPECT_GT (*turns, 0);
    EXPECT_NEAR (model().findCart (0, 1)->trimStartMs, 492, 12);
    EXPECT_EQ (model().findCart (0, 1)->mediaAssetId, bare);
    const auto assigned = log.lines().joinIntoString ("\n");
    EXPECT_TRUE (assigned.contains ("[library.assign] assetId=" + bare + " variant=")
                 && assigned.contains (" bank=0 slot=1"))
        << assigned;

    // Another Set opened while the file is analysed: neither Set changes.
    ASSERT_TRUE (flows->assignLibraryAssetToCart (bare, 0, 2, true));
    const auto second = openNewSet ("Second");
    settle();
    // The request was a quiet one, yet the text appears: the call had already answered true, so
    // the status line is what tells the operator that the pad was not filled after all.
    EXPECT_TRUE (statuses.joinIntoString ("\n").contains (": the Set changed.")) << statuses.joinIntoString ("\n");
    EXPECT_TRUE (model().carts.empty());
    // The one row belongs to slot 1, filled before the switch. The request for slot 2 adds nothing
    // to either Set.
    EXPECT_EQ (cueHistory (first).size(), 1);
    EXPECT_TRUE (cueHistory (second).isEmpty());
}

TEST_F (PadMediaFlowsTest, ImportAndAssignAnswersWithItsResultCodes)
{
    const auto setFile = openNewSet ("Show");
    // Never opened, which is what makes the import answer 3. It is declared before the flows that
    // refer to it, so it is destroyed after them.
    MediaLibrary closed;
    auto withClosedLibrary = makeFlows (closed);
    const auto good = wav ("good.wav", 1.0);
    const auto bwf = media.getChildFile ("broadcast.bwf");
    // The content is an ordinary one-second WAV and just the extension differs. It gets past the
    // length check that answers 2 and fails at the import, which answers 4.
    ASSERT_TRUE (wav ("broadcast.wav", 1.0).moveFileTo (bwf));

    struct Case
    {
        const char* name;
        // Held as a function so that the call is made in the loop, after the statuses are cleared
        // and in table order, and not while the table is being built.
        std::function<int()> run;
        int code;
        juce::String status;
    };
    const Case cases[] {
        { "assigned", [&] { return flows->importAndAssignFileToCart (good, 0, 0, false); }, 0, {} },
        { "missing", [&] { return flows->importAndAssignFileToCart (media.getChildFile ("gone.wav"), 0, 1, false); }, 1,
          "Could not assign gone.wav: file not found." },
        { "too short", [&] { return flows->importAndAssignFileToCart (wav ("blip.wav", 0.2), 0, 1, false); }, 2,
          "Could not assign blip.wav: unsupported, corrupt, or too short." },
        { "no library", [&] { return withClosedLibrary->importAndAssignFileToCart (good, 0, 1, false); }, 3,
          "Could not assign good.wav: Media Library is unavailable." },
        { "not imported", [&] { return flows->importAndAssignFileToCart (bwf, 0, 1, false); }, 4,
          "Could not import broadcast.bwf into the Media Library." },
        { "no such Bank", [&] { return flows->importAndAssignFileToCart (good, 99, 0, false); }, 5, {} },
        { "read-only", [&]
          {
              // The mode stays read-only for the rest of the test, so this case has to remain the
              // last in the table.
              auto status = rig->getInstanceStatusModel().getStatus();
              status.mode = InstanceMode::readOnly;
              rig->getInstanceStatusModel().setStatus (status);
              return flows->importAndAssignFileToCart (good, 0, 1, false);
          },
          6, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        statuses.clear();
        EXPECT_EQ (c.run(), c.code);
        // An empty text means that the case checks the result code alone; it does not claim that
        // the status line stayed empty.
        if (c.status.isNotEmpty())
        {
            EXPECT_TRUE (statuses.contains (c.status)) << statuses.joinIntoString ("\n");
        }
    }
    const auto* cart = model().findCart (0, 0);
    ASSERT_NE (cart, nullptr);
    EXPECT_TRUE (cart->mediaAssetId.isNotEmpty());
    // All the refused calls aimed at a valid Bank used this pad, so finding it absent shows that
    // none of them filled it in passing.
    EXPECT_EQ (model().findCart (0, 1), nullptr);
    const auto rows = cueHistory (setFile);
    ASSERT_EQ (rows.size(), 1);
    // The row carries the id of the asset made by the import, which a plain assignment by path
    // leaves out.
    EXPECT_EQ (juce::JSON::parse (rows[0].fromFirstOccurrenceOf ("|", false, false))["media_asset_id"].toString(),
               cart->mediaAssetId);
}

TEST_F (PadMediaFlowsTest, AssetUsageNamesTheOpenSetOtherSetsAndTheDeck)
{
    openNewSet ("Show");
    auto& library = rig->getMediaLibrary();
    const auto id = library.importFile (wav ("song.wav", 1.0), {});
    ASSERT_TRUE (flows->assignLibraryAssetToCart (id, 0, 0, true));
    ASSERT_TRUE (flows->assignLibraryAssetToCart (id, 0, 5, true));
    ASSERT_TRUE (flows->assignLibraryAssetToCart (id, 2, 1, true));
    // Written straight into the library's usage table, so the second Set needs no file and is not
    // opened. Usage elsewhere is read from those records.
    ASSERT_TRUE (library.replaceSetMediaUsage ("other-set", "Evening", "/sets/Evening.tarvelo",
                                               { { id, "stable-b", "Jingles", 0 } }));

    const auto usage = flows->collectAssetUsage (id);
    ASSERT_EQ (usage.sets.size(), 2u);
    EXPECT_EQ (usage.sets[0].setName, "Show");
    EXPECT_TRUE (usage.sets[0].isCurrent);
    // Three pads use the asset, two of them in the first Bank, and the Bank is named once. The
    // names come in the order of the Banks.
    EXPECT_EQ (usage.sets[0].bankNames.joinIntoString ("|"), model().banks[0].name + "|" + model().banks[2].name);
    EXPECT_EQ (usage.sets[1].setName, "Evening");
    EXPECT_FALSE (usage.sets[1].isCurrent);
    EXPECT_FALSE (usage.inDeckPlaylist);

    const auto texts = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        // next() has to succeed before getItem() may be read, so it is the loop condition and runs
        // before the first item as well.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            // The entries are information and not commands, so none of them may be selectable.
            EXPECT_FALSE (it.getItem().isEnabled);
            items.add (it.getItem().text);
        }
        return items;
    };
    // These strings hold UTF-8 bytes beyond ASCII, which JUCE has to be told through
    // CharPointer_UTF8; a String made from a plain char pointer is meant for ASCII text.
    const auto dash = juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    EXPECT_EQ (texts (flows->describeAssetUsage (id)).joinIntoString ("\n"),
               "Show (current)" + dash + model().banks[0].name + dot + model().banks[2].name + "\nEvening" + dash + "Jingles");
    const auto unused = library.importFile (wav ("unused.wav", 1.0), {});
    EXPECT_EQ (texts (flows->describeAssetUsage (unused)).joinIntoString ("\n"), "Not used in any Set");
    // An empty id names no asset, so it must not match the pads whose own asset id is empty.
    EXPECT_TRUE (flows->collectAssetUsage ({}).sets.empty());
}

// Pads assigned by their file before the file's folder was added to the
// library name no asset; once the source is moved away they play the
// library's copy, so they are its users as much as a pad naming it.
TEST_F (PadMediaFlowsTest, PadsPlayingTheLibraryCopyThroughTheirFilePathAreItsUsers)
{
    openNewSet ("Show");
    auto& library = rig->getMediaLibrary();
    const auto source = wav ("tone1k.wav", 1.0);
    const auto elsewhere = wav ("elsewhere.wav", 1.0);
    ASSERT_NE (assign (source, 0, 0), nullptr);
    ASSERT_NE (assign (source, 2, 3), nullptr);
    ASSERT_NE (assign (elsewhere, 1, 0), nullptr);
    // Imported after the pads were filled, so they keep an empty asset id, as checked below, and
    // can be linked to the asset by their file path alone.
    const auto id = library.importFile (source, media.getFullPathName());
    const auto elsewhereId = library.importFile (elsewhere, media.getFullPathName());
    ASSERT_TRUE (id.isNotEmpty() && elsewhereId.isNotEmpty()) << library.getLastError();
    // Nothing exists at the pads' path from here on, so any file found for them has to be the
    // library's copy.
    ASSERT_TRUE (source.moveFileTo (scratch.file ("tone1k moved away.wav")));

    const auto* pad = model().findCart (0, 0);
    ASSERT_NE (pad, nullptr);
    EXPECT_TRUE (pad->mediaAssetId.isEmpty());
    const auto presence = cueMediaPresence (buildCueMediaCandidates (library, { pad }),
                                            [] (const juce::File& f) { return f.existsAsFile(); });
    ASSERT_EQ (presence, std::vector<bool> { true }) << "the pad plays the library's copy";

    const auto usage = flows->collectAssetUsage (id);
    ASSERT_EQ (usage.sets.size(), 1u);
    EXPECT_TRUE (usage.sets[0].isCurrent);
    EXPECT_EQ (usage.sets[0].bankNames.joinIntoString ("|"), model().banks[0].name + "|" + model().banks[2].name);
    // This source was not moved, and its pad counts as a user all the same. The match goes by the
    // path the library knows and does not depend on the file being gone.
    const auto elsewhereUsage = flows->collectAssetUsage (elsewhereId);
    ASSERT_EQ (elsewhereUsage.sets.size(), 1u);
    EXPECT_EQ (elsewhereUsage.sets[0].bankNames.joinIntoString ("|"), model().banks[1].name);

    // A pad that names an asset uses that one only, whatever its file.
    struct Case
    {
        const char* what;
        juce::String assetId, filePath, expected;
    };
    const auto copy = library.findExistingMediaFile (id);
    ASSERT_NE (copy, source.getFullPathName());
    // The path is used when the pad names no asset: elsewhereId with the first asset's source
    // still gives elsewhereId. Without a file the pad plays nothing, so the last case gives an
    // empty id even though an asset is named.
    const Case cases[] = {
        { "no asset, the asset's source", {}, source.getFullPathName(), id },
        { "the asset, its copy", id, copy, id },
        { "another asset, this asset's source", elsewhereId, source.getFullPathName(), elsewhereId },
        { "no asset, a file the library does not know", {}, scratch.file ("unknown.wav").getFullPathName(), {} },
        { "no file", id, {}, {} },
    };
    for (const auto& c : cases)
    {
        Cart cart;
        cart.mediaAssetId = c.assetId;
        cart.filePath = c.filePath;
        EXPECT_EQ (libraryAssetPlayedByCart (cart, library), c.expected) << c.what;
    }
}

//==============================================================================
TEST_F (PadMediaFlowsTest, TheEmptyPadsDialogAssignsTheChosenFileAndACancelChangesNothing)
{
    const auto setFile = openNewSet ("Show");
    // The cast holds because this test leaves in place the ScriptedFileChoosers that the fixture
    // starts with.
    auto* scripted = static_cast<test::ScriptedFileChoosers*> (choosers.get());
    int changes = 0;
    struct Listener final : juce::ChangeListener
    {
        int& count;
        explicit Listener (int& c) : count (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } listener { changes };
    model().addChangeListener (&listener);

    // No answer has been queued yet, so the scripted dialog comes back without a file, as after a
    // cancel.
    flows->assignSlot (0, 4); // cancelled
    ASSERT_EQ (scripted->requests.size(), 1u);
    const auto& request = scripted->requests[0];
    EXPECT_EQ (request.title, "Assign audio to cart");
    EXPECT_EQ (request.patterns, "*.wav;*.aiff;*.aif;*.flac;*.mp3;*.ogg;*.m4a;*.aac;*.m4b");
    EXPECT_EQ (request.initialLocation, juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    EXPECT_FALSE (request.saveMode);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! scripted->isShowing(); }));
    // The condition is never true, so this simply pumps messages for 200 ms. JUCE change messages
    // arrive on a later turn, and without the wait a wrongly sent one would be missed by the count
    // below.
    test::pumpMessagesUntil ([] { return false; }, 200);
    EXPECT_EQ (model().findCart (0, 4), nullptr);
    EXPECT_FALSE (session().saving.isDirty());
    EXPECT_EQ (changes, 0);

    // Queued before the dialog opens, since the scripted chooser answers from this list.
    scripted->answers.push_back (wav ("chosen.wav", 1.5, 0.25));
    flows->assignSlot (0, 4);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return model().findCart (0, 4) != nullptr; }));
    const auto* cart = model().findCart (0, 4);
    EXPECT_EQ (cart->name, "chosen");
    EXPECT_NEAR (cart->trimStartMs, 242, 6) << "analysed off the message thread";
    // At least one and not an exact number, because JUCE may merge several change messages into a
    // single callback.
    EXPECT_GE (changes, 1);
    EXPECT_TRUE (session().saving.isDirty());
    EXPECT_TRUE (cueHistory (setFile)[0].startsWith ("cue.assigned|"));
    // The listener is a local object, so it has to be taken off the model before it goes out of
    // scope.
    model().removeChangeListener (&listener);
}

TEST_F (PadMediaFlowsTest, AFileChosenAfterTheSetChangedIsNotAssigned)
{
    auto held = std::make_unique<HeldFileChoosers>();
    auto* dialog = held.get();
    // Replaced after the flows were built and before the first assignSlot(), which opens whatever
    // chooser is in place at that moment. `dialog` remains valid because the object moves with its
    // owner.
    choosers = std::move (held);
    const auto first = openNewSet ("First");
    const auto chosen = wav ("chosen.wav", 1.0);

    flows->assignSlot (1, 2);
    ASSERT_TRUE (dialog->isShowing());
    // The Set changes while the dialog is open. The flows must hold on to the Set the pad was
    // chosen in, since Bank 1, slot 2 exists in the new Set too.
    const auto second = openNewSet ("Second");
    dialog->answer (chosen);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.contains ("Could not assign chosen.wav: the Set changed."); }))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (model().carts.empty());
    EXPECT_TRUE (cueHistory (first).isEmpty());
    EXPECT_TRUE (cueHistory (second).isEmpty());

    // The same Set, but its Bank is gone: nothing either.
    flows->assignSlot (0, 0);
    // The Bank keeps its place and all else, and just its stable id differs. That is enough to
    // make it another Bank, so position alone does not decide where the file goes.
    model().banks[0].stableBankId = "replaced";
    // The first part of the test produced this same text, so it has to be gone before the wait
    // below can mean anything.
    statuses.clear();
    dialog->answer (chosen);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return statuses.contains ("Could not assign chosen.wav: the Set changed."); }));
    EXPECT_TRUE (model().carts.empty());

    // The Set and Bank that were chosen for, with the Bank moved: it follows
    // its Bank.
    flows->assignSlot (3, 1);
    // The pad was chosen in the Bank at 3, which moves to 2, and the file must land in slot 1
    // there. The index fields are set to the new positions after the swap, because swapping the
    // Banks carries their old index along.
    std::swap (model().banks[2], model().banks[3]);
    model().banks[2].index = 2;
    model().banks[3].index = 3;
    dialog->answer (chosen);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! model().carts.empty(); }));
    EXPECT_NE (model().findCart (2, 1), nullptr);
}

TEST_F (PadMediaFlowsTest, TheMessageThreadIsFreeWhileAChosenLongFileIsAnalysed)
{
    auto held = std::make_unique<HeldFileChoosers>();
    auto* dialog = held.get();
    choosers = std::move (held);
    openNewSet ("Show");
    // 60 MiB of 16-bit stereo at 44.1 kHz, after a second of silence.
    const auto big = media.getChildFile ("big.wav");
    // A frame of 16-bit stereo takes 4 bytes, so 60 MiB make 15728640 frames, nearly six minutes
    // of audio. The file is that large so that the analysis is still running when the checks after
    // answer() are made.
    const auto frames = (juce::int64) (60 * 1024 * 1024 / 4);
    ASSERT_TRUE (test::writeWav (big, 44100.0, 2, frames,
                                 test::concat (test::silence(), 44100, test::sine (220.0, 44100.0))));
    // Strictly greater, because the WAV header comes on top of the samples.
    ASSERT_GT (big.getSize(), 60 * 1024 * 1024);

    flows->assignSlot (0, 0);
    dialog->answer (big);
    // The dialog's answer returned at once: the probe and analysis run on
    // their own thread and come back on a later turn.
    EXPECT_TRUE (flows->isAnalysingForAssignment());
    EXPECT_EQ (model().findCart (0, 0), nullptr);
    // The same counter as in the library test above, shared so that callbacks still queued after
    // the wait can count without harm.
    auto turns = std::make_shared<int> (0);
    ASSERT_TRUE (pumpMessagesUntil ([&]
    {
        juce::MessageManager::callAsync ([turns] { ++*turns; });
        return model().findCart (0, 0) != nullptr;
    }));
    EXPECT_GT (*turns, 0);
    const auto* cart = model().findCart (0, 0);
    // 44100 silent frames are 1000 ms, and the start lies the usual 8 ms ahead of the tone.
    EXPECT_NEAR (cart->trimStartMs, 992, 6);
    // Far beyond the 3 s up to which a new pad is multi, so the length found on the analysis
    // thread has reached the concurrency rule.
    EXPECT_EQ (cart->playback.concurrencyOverride, CartConcurrency::single);
    EXPECT_FALSE (flows->isAnalysingForAssignment());
}
