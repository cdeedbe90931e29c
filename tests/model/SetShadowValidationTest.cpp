/*
 * Compares a Set held as a snapshot with the live model and checks how many differences are
 * counted and which is named first. Most tests are tables: a case starts from two equal sides,
 * changes one or both, and states the count and first field expected. Set fields, cue usage rows
 * and media rows each have their own diff, and the log lines are formatted from what was recorded.
 * Media rows are built twice, from assets looked up beforehand and from library and model
 * directly, and must agree while the files on disk stay the same.
 */
#include "model/SetShadowValidation.h"

#include "FakeMediaLibrary.h"
#include "SetFileFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvelo
{
namespace
{
// What a read of the model's own file would give.
SetSnapshot snapshotOf (const SetModel& model)
{
    SetSnapshot s;
    // The flags are set by hand because nothing is read from disk here.
    s.hasContent = s.hasSetRow = s.hasCartDefaults = s.hasRouting = s.hasKeyboard = true;
    s.stableSetId = model.stableSetId;
    s.contentFingerprint = model.contentFingerprint;
    s.sourcePackageId = model.sourcePackageId;
    s.lastFingerprintedAt = model.lastFingerprintedAt;
    s.displayName = model.displayName;
    s.cartDefaults = model.cartDefaults;
    s.routing = model.routing;
    s.keyboard = model.keyboard;
    s.banks = model.banks;
    // Pads are copied by value out of the model's pointers, so a case can change a pad in the
    // snapshot without touching the one in the model.
    for (auto& cart : model.carts)
        s.carts.push_back (*cart);
    return s;
}

TEST (SetShadowValidationTest, LogLinesNameTheFirstDifferenceOnlyWhenThereIsOne)
{
    // A result with nothing recorded already counts as a match, and its line then has no
    // firstField part.
    ShadowDiffResult same;
    ShadowDiffResult differs;
    // The second record raises the count to 2 but leaves the first name alone, so the order in
    // which a diff records decides what the log shows.
    differs.record ("banks.size");
    differs.record ("cart[0].name");
    EXPECT_EQ (same.formatSetLine (7), "[set-shadow] gen=7 match=true mismatches=0");
    EXPECT_EQ (differs.formatSetLine (7), "[set-shadow] gen=7 match=false mismatches=2 firstField=banks.size");
    EXPECT_EQ (differs.formatCueUsageLine (3), "[set-shadow] cueUsage gen=3 match=false mismatches=2 firstField=banks.size");

    ShadowCartDiffResult cartsSame;
    ShadowCartDiffResult cartsDiffer;
    // An id of -1 stands for a difference that belongs to no pad. It is counted, but a later
    // difference with a real pad id takes the "first" place: three records give mismatches=3 with
    // cart 12 and "file", not "rows.size".
    cartsDiffer.record (-1, "rows.size");
    cartsDiffer.record (12, "file");
    cartsDiffer.record (13, "trimEndMs");
    EXPECT_EQ (cartsSame.formatResolveLine (4), "[set-shadow] resolve gen=4 match=true mismatches=0");
    EXPECT_EQ (cartsDiffer.formatResolveLine (4), "[set-shadow] resolve gen=4 match=false mismatches=3 firstCartId=12 firstField=file");
    EXPECT_EQ (cartsDiffer.formatPreloadLine (5), "[set-shadow] preload gen=5 match=false mismatches=3 firstCartId=12 firstField=file");
}

TEST (SetShadowValidationTest, SetComparisonNamesFieldsByPosition)
{
    auto model = test::makeVariedModel();
    // NaN is unequal to itself, so a plain comparison reports a gain that is NaN on both sides.
    // The case below expects that one mismatch.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        // Gets both sides, because the NaN case has to change the model as well as the snapshot.
        std::function<void (SetSnapshot&, SetModel&)> change;
        // A value of -1 means that the exact count is left open and only more than two is
        // required. The swapped pads use it, as their count depends on how many fields the two
        // pads differ in.
        int mismatches;
        const char* firstField;
    };
    const Case cases[] = {
        { "identical content", [] (SetSnapshot&, SetModel&) {}, 0, "" },
        { "display name", [] (SetSnapshot& s, SetModel&) { s.displayName = "friday show"; }, 1, "displayName" },
        { "keyboard pin", [] (SetSnapshot& s, SetModel&) { s.keyboard.pinned = false; }, 1, "keyboard.pinned" },
        { "model holds one Bank more", [] (SetSnapshot& s, SetModel&) { s.banks.pop_back(); }, 1, "banks.size" },
        { "a Set field differs before the Bank count",
          [] (SetSnapshot& s, SetModel&) {
              // The Bank is removed before the routing changes, yet routing is named first: the
              // order comes from the comparison, not from the edits. The surplus Bank adds only
              // "banks.size", which makes two in all.
              s.banks.pop_back();
              s.routing.cueToHeadphones = true;
          },
          2, "routing.cueToHeadphones" },
        { "Bank gain", [] (SetSnapshot& s, SetModel&) { s.banks[2].audioDefaults.gainDb += 0.5f; }, 1, "bank[2].audioDefaults.gainDb" },
        { "Bank play mode override",
          [] (SetSnapshot& s, SetModel&) { s.banks[1].cartDefaults.playModeOverride = CartPlayMode::toggle; },
          1, "bank[1].cartDefaults.playModeOverride" },
        { "pads in swapped positions",
          [] (SetSnapshot& s, SetModel&) { std::swap (s.carts[3], s.carts[4]); },
          -1, "cart[3].id" },
        { "gain NaN on both sides",
          [nan] (SetSnapshot& s, SetModel& m) {
              // Both sides get the same value, so the one mismatch comes from NaN alone.
              s.carts[0].audio.gainOverrideDb = nan;
              m.carts[0]->audio.gainOverrideDb = nan;
          },
          1, "cart[0].audio.gainOverrideDb" },
        { "analysis figures are not compared",
          [] (SetSnapshot& s, SetModel&) {
              // Three figures change and the count stays 0, so measured values can differ between
              // file and model without being reported.
              s.carts[1].peakDb = 3.0f;
              s.carts[1].lufsDb = -9.0f;
              s.carts[1].analysisValid = ! s.carts[1].analysisValid;
          },
          0, "" },
        { "hot cue text", [] (SetSnapshot& s, SetModel&) { s.carts[4].activeHotCueUid = "CUE_4"; }, 1, "cart[4].activeHotCueUid" },
        { "concurrency override", [] (SetSnapshot& s, SetModel&) { s.carts[9].playback.concurrencyOverride = CartConcurrency::multi; }, 1, "cart[9].playback.concurrencyOverride" },
        { "one pad fewer", [] (SetSnapshot& s, SetModel&) { s.carts.pop_back(); }, 1, "carts.size" },
    };
    // Both sides are built anew for each case, so one case's edits can't add to the count of the
    // next.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto fresh = test::makeVariedModel();
        auto snapshot = snapshotOf (*fresh);
        c.change (snapshot, *fresh);
        const auto r = diffLoadedSetAgainstModel (snapshot, *fresh);
        // For the open count of -1 this expects no match, since -1 is not 0.
        EXPECT_EQ (r.match, c.mismatches == 0);
        if (c.mismatches >= 0)
        {
            EXPECT_EQ (r.mismatches, c.mismatches);
        }
        else
            EXPECT_GT (r.mismatches, 2) << "both positions report their fields";
        EXPECT_EQ (r.firstField, c.firstField);
    }
}

// Rows are paired by Bank id and slot, written as "B-2|0" in field names, and not by their place
// in the list. Swapping two whole rows is therefore no difference.
TEST (SetShadowValidationTest, CueUsageRowsCompareByBankAndSlot)
{
    const std::vector<CueUsageRow> captured { { "B-1", 0, "Intro", 3, 1.5, "20240514T120000Z" },
                                              { "B-1", 2, "Sting", 1, 0.5, "" },
                                              { "B-2", 0, "Outro", 9, 4.0, "20240513T080000Z" } };
    struct Case
    {
        const char* what;
        std::function<void (std::vector<CueUsageRow>&)> change;
        int mismatches;
        const char* firstField;
    };
    const Case cases[] = {
        { "same rows in another order", [] (auto& rows) { std::swap (rows[0], rows[2]); }, 0, "" },
        { "play count", [] (auto& rows) { rows[2].playCount = 10; }, 1, "cueUsage[B-2|0].playCount" },
        { "score NaN", [] (auto& rows) { rows[0].score = std::nan (""); }, 1, "cueUsage[B-1|0].score" },
        { "later duplicate wins and matches",
          [] (auto& rows) {
              // The stale copy goes in front, so the row read later for B-1|2 is the right one.
              // Only the row count differs, 4 against 3.
              rows.insert (rows.begin(), rows[1]);
              rows.front().title = "stale";
          },
          1, "rows.size" },
        { "later duplicate wins and differs",
          [] (auto& rows) {
              // Here the changed copy comes last and replaces the right row for B-1|2, so its
              // title is reported on top of the row count.
              rows.push_back (rows[1]);
              rows.back().title = "newer";
          },
          2, "rows.size" },
        { "a key only in the loaded rows",
          [] (auto& rows) { rows[1].slot = 3; },
          2, "cueUsage[B-1|3].keyMissingInB" },
        { "differences are named in key order",
          [] (auto& rows) {
              // B-2|0 is edited before B-1|0, but B-1|0 is named first because the keys are walked
              // in sorted order.
              rows[2].lastPlayedIso = "";
              rows[0].title = "intro";
          },
          2, "cueUsage[B-1|0].title" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto loaded = captured;
        c.change (loaded);
        // The loaded rows are side A and the captured rows side B, which gives "keyMissingInB" its
        // meaning. Moving slot 2 to 3 yields two differences, and the key found only in A is named
        // first although B-1|2 sorts before B-1|3.
        const auto r = diffCueUsageRows (loaded, captured);
        EXPECT_EQ (r.match, c.mismatches == 0);
        EXPECT_EQ (r.mismatches, c.mismatches);
        EXPECT_EQ (r.firstField, c.firstField);
    }

    // Dropping a row lowers the number of distinct keys as well as the number of rows, so both are
    // reported. The duplicate cases above change the row count alone.
    std::vector<CueUsageRow> missing (captured.begin(), captured.end() - 1);
    const auto r = diffCueUsageRows (missing, captured);
    EXPECT_EQ (r.mismatches, 3); // rows.size, rows.keys, keyMissingInA
    EXPECT_EQ (r.firstField, "rows.size");
}

//==============================================================================
// Media: a library whose variant files live in a temporary folder.
class ShadowMediaTest : public ::testing::Test
{
protected:
    // Creates a real file, because the resolver is run with its own check of the disk. The content
    // doesn't matter to these tests.
    juce::File makeFile (const juce::String& name)
    {
        auto f = dir.file (name);
        f.replaceWithText ("audio");
        return f;
    }

    // Makes a pad that counts as having media because its path is not empty; the file at that path
    // need not exist. A trimEndMs of -1 means up to the end of the asset, as pad 5 shows: it
    // resolves to 5000, the asset's length.
    Cart pad (int id, const juce::String& assetId, int trimStartMs = 0, int trimEndMs = -1)
    {
        Cart cart;
        cart.id = id;
        cart.bankId = 1;
        cart.slot = id;
        cart.filePath = "/show/pad" + juce::String (id) + ".wav";
        cart.mediaAssetId = assetId;
        cart.trimStartMs = trimStartMs;
        cart.trimEndMs = trimEndMs;
        return cart;
    }

    test::TempDir dir;
    test::FakeMediaLibrary library;
};

TEST_F (ShadowMediaTest, EachPadResolvesByTheSameRuleOnBothSides)
{
    const auto optimized = makeFile ("opt.wav");
    const auto original = makeFile ("orig.wav");
    const auto source = makeFile ("src.wav");
    // Only named, not created, so a variant pointing here can't be played.
    const auto gone = dir.file ("missing.wav");
    // A folder with a .wav name exists on disk but is no playable file, which a bare check for
    // existence would let through.
    dir.file ("folder.wav").createDirectory();

    // The least preferred type is listed first and the most preferred has no file, so neither list
    // order nor type alone gives the right answer, the original copy.
    library.add ("both", 5000, 48000, { { "source_reference", source.getFullPathName() }, { "original_copy", original.getFullPathName() }, { "optimized_playback", gone.getFullPathName() } });
    library.add ("opt", 5000, 44100, { { "original_copy", original.getFullPathName() }, { "optimized_playback", optimized.getFullPathName() } });
    // The preview is the only variant with a real file, but its type is not one that can be
    // played, so the pad ends with failure 3.
    library.add ("nofile", 5000, 48000, { { "optimized_playback", gone.getFullPathName() }, { "original_copy", dir.file ("folder.wav").getFullPathName() }, { "waveform_preview", source.getFullPathName() } });
    // A file of this name exists in the temporary folder, yet a relative path is not resolved
    // against it and the pad fails.
    library.add ("relative", 5000, 48000, { { "optimized_playback", "opt.wav" } });
    library.add ("norate", 5000, 0, { { "original_copy", original.getFullPathName() } });

    // What one pad should resolve to. A resolveFailure of 0 doesn't mean that the pad can be
    // played: pads 7 to 9 find a variant but have no inputs, because the trim starts after the end
    // (6000 of 5000), the range is empty (3000 to 3000) or the sample rate is 0.
    struct Case
    {
        Cart cart;
        bool hasInputs;
        juce::File file;
        double sourceRate;
        int trimStartMs, trimEndMs, resolvedSource, resolveFailure;
    };
    const Case cases[] = {
        { pad (1, ""), false, {}, 0, 0, 0, 0, 1 },
        { pad (2, "unknown"), false, {}, 0, 0, 0, 0, 2 },
        { pad (3, "nofile"), false, {}, 0, 0, 0, 0, 3 },
        { pad (4, "relative"), false, {}, 0, 0, 0, 0, 3 },
        { pad (5, "both"), true, original, 48000, 0, 5000, 2, 0 },
        { pad (6, "opt", 250, 4000), true, optimized, 44100, 250, 4000, 1, 0 },
        { pad (7, "both", 6000, -1), false, {}, 0, 0, 0, 2, 0 },
        { pad (8, "both", 3000, 3000), false, {}, 0, 0, 0, 2, 0 },
        { pad (9, "norate"), false, {}, 0, 0, 0, 2, 0 },
    };

    std::vector<Cart> carts;
    auto model = std::make_unique<SetModel>();
    model->replaceBanksAndCarts ({ makeDefaultBank (0, 1) }, {});
    for (auto& c : cases)
    {
        carts.push_back (c.cart);
        model->carts.push_back (std::make_unique<Cart> (c.cart));
    }
    // Goes last on both sides, so leaving it out doesn't shift the rows against the cases. Its
    // asset id is valid; only the empty path keeps it from getting a row.
    auto noMedia = pad (10, "both");
    noMedia.filePath = {};
    carts.push_back (noMedia);
    model->carts.push_back (std::make_unique<Cart> (noMedia));

    MediaResolveSnapshot snapshot;
    // Reset so that only the look-ups of the next call are counted. The six are unknown, nofile,
    // relative, both, opt and norate: "both" is shared by several pads and asked for once, and pad
    // 1's empty id is not asked for.
    library.findCalls = 0;
    snapshot.assets = lookupCartMediaAssets (library, model->carts);
    EXPECT_EQ (library.findCalls, 6) << "one look-up per distinct id of a pad with media";
    EXPECT_FALSE (snapshot.assets.at ("unknown").found);
    EXPECT_EQ (snapshot.assets.at ("nofile").variants.size(), 2u) << "unknown variant types are left out";
    EXPECT_EQ (lookupCartMediaAssets (library, carts).size(), snapshot.assets.size());

    const auto loaded = buildMediaResolveRows (snapshot, carts, PlaybackMediaResolver::isPlayableFile);
    const auto live = buildModelMediaResolveRows (library, *model);
    // Has to stop the test on failure, because the loop uses the row index to read the cases.
    ASSERT_EQ (loaded.size(), std::size (cases)) << "a pad without a file path gets no row";
    for (size_t i = 0; i < loaded.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& row = loaded[i];
        SCOPED_TRACE ("pad " + juce::String (c.cart.id));
        EXPECT_EQ (row.cartId, c.cart.id);
        EXPECT_EQ (row.hasInputs, c.hasInputs);
        // Without inputs the file stays empty even when a variant was chosen, as for pads 7 to 9.
        EXPECT_EQ (row.file, c.hasInputs ? c.file.getFullPathName() : juce::String());
        EXPECT_EQ (row.sourceRate, c.sourceRate);
        EXPECT_EQ (row.trimStartMs, c.trimStartMs);
        EXPECT_EQ (row.trimEndMs, c.trimEndMs);
        EXPECT_EQ (row.resolvedSource, c.resolvedSource);
        EXPECT_EQ (row.resolveFailure, c.resolveFailure);
    }
    const auto r = diffMediaResolveRows (loaded, live);
    EXPECT_TRUE (r.match) << r.formatResolveLine (1);
    EXPECT_EQ (r.firstCartId, -1);

    // A file that disappears between the two looks is a difference.
    ASSERT_TRUE (original.deleteFile());
    // The loaded rows still hold the earlier choice while the model's rows look at the disk again.
    // Pad 5 falls back from the original copy to src.wav; it still has inputs, so "file" is the
    // first field to differ.
    const auto after = diffMediaResolveRows (loaded, buildModelMediaResolveRows (library, *model));
    EXPECT_FALSE (after.match);
    EXPECT_EQ (after.firstCartId, 5);
    EXPECT_EQ (after.firstField, "file") << "the source reference is chosen now";
}

TEST (SetShadowMediaRowsTest, DiffNamesTheFirstPadThatDiffers)
{
    // Sets rate, trim end and source from the inputs flag, so two rows with equal arguments are
    // equal in full.
    auto row = [] (int id, bool inputs, const juce::String& file, int failure = 0) {
        MediaResolveRow r;
        r.cartId = id;
        r.hasInputs = inputs;
        r.file = file;
        r.sourceRate = inputs ? 48000.0 : 0.0;
        r.trimEndMs = inputs ? 1000 : 0;
        r.resolvedSource = inputs ? 1 : 0;
        r.resolveFailure = failure;
        return r;
    };
    const std::vector<MediaResolveRow> base { row (1, true, "/a.wav"), row (2, false, "", 3), row (3, true, "/c.wav") };
    struct Case
    {
        const char* what;
        std::vector<MediaResolveRow> model;
        int mismatches;
        int firstCartId;
        const char* firstField;
    };
    // The row count is a difference without a pad, so the pad named is the first one that differs
    // itself. In the first count case the total of 3 is made of the count, the file of pad 3 and
    // the surplus pad 4. When only one side has inputs, six fields of pad 1 differ but two are
    // counted.
    const Case cases[] = {
        { "same rows", base, 0, -1, "" },
        { "count differs, then a file", { row (1, true, "/a.wav"), row (2, false, "", 3), row (3, true, "/C.wav"), row (4, false, "", 1) }, 3, 3, "file" },
        { "count differs only", { row (1, true, "/a.wav"), row (2, false, "", 3) }, 2, 3, "cartMissingInB" },
        { "failure reason of a pad without inputs", { row (1, true, "/a.wav"), row (2, false, "", 2), row (3, true, "/c.wav") }, 1, 2, "resolveFailure" },
        { "inputs on one side only", { row (1, false, "", 3), row (2, false, "", 3), row (3, true, "/c.wav") }, 2, 1, "hasInputs" },
        { "pad only in the model", { row (1, true, "/a.wav"), row (2, false, "", 3), row (9, true, "/c.wav") }, 2, 3, "cartMissingInB" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Rows are paired by pad id: pads 3 and 9 share a file but are reported as one missing on
        // each side, with the loaded side's pad named first.
        const auto r = diffMediaResolveRows (base, c.model);
        EXPECT_EQ (r.mismatches, c.mismatches);
        EXPECT_EQ (r.firstCartId, c.firstCartId);
        EXPECT_EQ (r.firstField, c.firstField);
    }
    // Covers the opposite direction, where the loaded side lacks a pad and nothing else can be
    // named before it.
    const auto onlyInModel = diffMediaResolveRows ({ base[0] }, { base[0], base[2] });
    EXPECT_EQ (onlyInModel.firstCartId, 3);
    EXPECT_EQ (onlyInModel.firstField, "cartMissingInA");
}

TEST (SetShadowMediaRowsTest, VariantChoicePrefersOptimisedThenCopyThenSource)
{
    EXPECT_EQ (PlaybackMediaResolver::variantKindFromType ("optimized_playback"), 1);
    EXPECT_EQ (PlaybackMediaResolver::variantKindFromType ("original_copy"), 2);
    EXPECT_EQ (PlaybackMediaResolver::variantKindFromType ("source_reference"), 3);
    // Types are matched with their exact case; anything else gives 0, the kind for unknown types.
    EXPECT_EQ (PlaybackMediaResolver::variantKindFromType ("Original_Copy"), 0);
    EXPECT_EQ (PlaybackMediaResolver::variantKindFromType (""), 0);

    // Stands in for the disk: each path exists unless its file name starts with "gone".
    const auto exists = [] (const juce::File& f) { return ! f.getFileName().startsWith ("gone"); };
    // Kind 1 is preferred but gone, so kind 2 is next. Its first path is gone and its second is
    // empty, which the check above would accept, so the chooser itself has to skip it to reach
    // /c2.wav. The source reference loses although it is listed first and exists.
    const std::vector<MediaVariantCandidate> list { { 3, "/s1.wav" }, { 2, "/gone.wav" }, { 2, "" }, { 2, "/c2.wav" }, { 1, "/gone1.wav" } };
    const auto chosen = PlaybackMediaResolver::chooseVariant (list, exists);
    EXPECT_TRUE (chosen.ok);
    EXPECT_EQ (chosen.kind, 2);
    EXPECT_EQ (chosen.path, "/c2.wav");
    EXPECT_EQ (chosen.reason, 0);

    // Kind 4 exists according to the check but is not a known kind, so it is not used as a last
    // resort. Reason 3 is the same number that the media rows above report for a pad without a
    // playable variant.
    const auto none = PlaybackMediaResolver::chooseVariant ({ { 1, "/gone.wav" }, { 4, "/x.wav" } }, exists);
    EXPECT_FALSE (none.ok);
    EXPECT_EQ (none.kind, 0);
    EXPECT_EQ (none.reason, 3);
    EXPECT_TRUE (none.path.isEmpty());
}

} // namespace
} // namespace tarvelo
