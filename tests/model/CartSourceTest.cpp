/*
 * Checks how a pad changes its source and how an outside update is merged into a pad edited
 * meanwhile. Assigning and comparing sources rest on one rule: the media asset decides, and file
 * paths count only when neither side has an asset. Merging is three-way: a value still equal to
 * the base is taken from the incoming pad, while one the operator changed is kept. The hot cue
 * depends on both, since a cue belongs to its source.
 */
#include "model/CartSource.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvelo;

TEST (CartSourceTest, AssignSourceKeepsTheHotCueOnlyWhileItStillBelongs)
{
    // Two separate questions: changed is true on any difference in path or asset text, while
    // hotCueCleared needs another source. "/m/b.wav" with the same media_1 is therefore a change
    // that keeps cue-7.
    const struct
    {
        const char* what;
        const char* path;
        const char* asset;
        bool changed, hotCueCleared;
    } cases[] = {
        { "same path and asset", "/m/a.wav", "media_1", false, false },
        { "path in other capitals, same asset", "/m/A.WAV", "media_1", true, false },
        { "other file, same asset", "/m/b.wav", "media_1", true, false },
        { "new asset", "/m/a.wav", "media_2", true, true },
        { "asset dropped", "/m/a.wav", "", true, true },
    };
    for (auto& c : cases)
    {
        Cart cart;
        cart.filePath = "/m/a.wav";
        cart.mediaAssetId = "media_1";
        cart.activeHotCueUid = "cue-7";
        cart.sourceRevision = 3;

        const auto result = cart.assignSource (c.path, c.asset);
        EXPECT_EQ (result.changed, c.changed) << c.what;
        EXPECT_EQ (result.hotCueCleared, c.hotCueCleared) << c.what;
        EXPECT_EQ (cart.filePath, c.path) << c.what;
        EXPECT_EQ (cart.mediaAssetId, c.asset) << c.what;
        // The revision rises by one with a change and stays put otherwise, so assigning the same
        // source again is not seen as new.
        EXPECT_EQ (cart.sourceRevision, c.changed ? 4 : 3) << c.what;
        EXPECT_EQ (cart.activeHotCueUid, c.hotCueCleared ? "" : "cue-7") << c.what;
    }

    // Plain files without an asset: another file takes the hot cue away; on
    // this platform a path in other capitals names another file.
    const struct { const char* path; bool cleared; } plain[] = {
        { "/m/a.wav", false }, { "/m/b.wav", true }, { "/m/A.wav", true }, { "/m//a.wav", false },
    };
    // "/m//a.wav" names the same file, so the cue stays, yet the text differs and still counts as
    // a change.
    for (auto& p : plain)
    {
        Cart cart;
        cart.filePath = "/m/a.wav";
        cart.activeHotCueUid = "cue-7";
        const auto result = cart.assignSource (p.path, "");
        EXPECT_EQ (result.hotCueCleared, p.cleared) << p.path;
        EXPECT_EQ (result.changed, juce::String (p.path) != "/m/a.wav") << p.path;
    }

    // Nothing to clear is no clearing.
    Cart bare;
    EXPECT_FALSE (bare.assignSource ("/m/x.wav", "media_9").hotCueCleared);
}

TEST (CartSourceTest, SourceChangedComparesAssetsFirstThenFiles)
{
    EXPECT_TRUE (cartSourceChanged ("/a.wav", "media_1", "/a.wav", "media_2"));
    // Gaining an asset is a new source even though the path stays the same.
    EXPECT_TRUE (cartSourceChanged ("/a.wav", "", "/a.wav", "media_2"));
    EXPECT_FALSE (cartSourceChanged ("/a.wav", "media_1", "/b.wav", "media_1"));
    EXPECT_FALSE (cartSourceChanged ("/a.wav", "", "/a.wav", ""));
    // With no assets, paths are compared as files, not as text: "/m/./a.wav" is "/m/a.wav".
    EXPECT_FALSE (cartSourceChanged ("/m/a.wav", "", "/m/./a.wav", ""));
    EXPECT_TRUE (cartSourceChanged ("/a.wav", "", "/b.wav", ""));
    EXPECT_TRUE (cartSourceChanged ("/a.wav", "", "", ""));
    EXPECT_FALSE (cartSourceChanged ("", "", "", ""));
}

namespace
{
// The common starting point of the merge tests: current and incoming begin as copies of it, so
// each difference a test sets is one side's edit.
Cart padFromModel()
{
    Cart cart;
    cart.id = 5;
    cart.bankId = 2;
    cart.slot = 3;
    cart.name = "Intro";
    cart.filePath = "/m/a.wav";
    cart.mediaAssetId = "media_1";
    cart.activeHotCueUid = "cue-1";
    cart.colour = 0xFF112233;
    return cart;
}
} // namespace

TEST (CartSourceTest, MergeKeepsTheOperatorsEditsAndTakesTheRest)
{
    const auto base = padFromModel();
    auto current = base;
    current.name = "Intro (edited)";

    auto incoming = base;
    incoming.colour = 0xFF445566;
    incoming.slot = 9;
    incoming.sourceRevision = 4;
    incoming.analysisValid = true;
    incoming.lufsDb = -16.0f;
    incoming.audio.gainState = InheritState::override;
    incoming.audio.gainOverrideDb = -3.0f;

    // The merge writes into current, and base must be the state both sides started from, or
    // untouched values would look like edits.
    const auto result = mergeCartEdits (current, base, incoming);
    EXPECT_EQ (current.name, "Intro (edited)");
    EXPECT_EQ (current.colour, 0xFF445566u);
    EXPECT_EQ (current.audio.gainState, InheritState::override);
    EXPECT_EQ (current.audio.gainOverrideDb, -3.0f);
    EXPECT_EQ (current.slot, 9);
    EXPECT_EQ (current.sourceRevision, 4);
    EXPECT_TRUE (current.analysisValid);
    EXPECT_EQ (current.lufsDb, -16.0f);
    // Applied counts each unit the operator left alone, even where incoming equals base: 21
    // applied and the kept name make 22.
    EXPECT_EQ (result.appliedCount, 21);
    EXPECT_EQ (result.keptCount, 1);
    // A higher sourceRevision alone is no new source, as path and asset are the same.
    EXPECT_FALSE (result.sourceChanged);
    EXPECT_FALSE (result.hotCueKeptLocal);
    EXPECT_FALSE (result.hotCueCleared);
}

TEST (CartSourceTest, MergeTreatsStateAndValueAsOnePair)
{
    const auto base = padFromModel();
    auto current = base;
    // Taking just the incoming state would switch on the operator's 400 ms as an override nobody
    // chose, so an edit to either half holds back both.
    current.audio.fadeInOverrideMs = 400; // only the value was touched
    current.audio.gainOverrideDb = std::numeric_limits<float>::quiet_NaN();

    auto incoming = base;
    incoming.audio.fadeInState = InheritState::override;
    incoming.audio.gainState = InheritState::override;
    incoming.playback.playModeState = InheritState::override;
    incoming.playback.playModeOverride = CartPlayMode::toggle;

    const auto result = mergeCartEdits (current, base, incoming);
    EXPECT_EQ (current.audio.fadeInState, InheritState::inherit); // the pair is kept whole
    EXPECT_EQ (current.audio.fadeInOverrideMs, 400);
    EXPECT_EQ (current.audio.gainState, InheritState::inherit);   // NaN never equals its base
    EXPECT_EQ (current.playback.playModeOverride, CartPlayMode::toggle);
    EXPECT_EQ (result.keptCount, 2);
    // The units still add up to 22, with fade-in and gain kept and 20 applied.
    EXPECT_EQ (result.appliedCount + result.keptCount, 22);
}

TEST (CartSourceTest, MergeHotCueTable)
{
    // The base cue is cue-1 on media_1. With a new asset the incoming cue wins even over the
    // operator's pick, because that pick belonged to the old source. With the same asset the usual
    // rule holds, so cue-2 stays against cue-3. Cleared is reported only when a cue was set and
    // none replaces it: cue-2 to empty is, empty to cue-9 is not.
    const struct
    {
        const char* what;
        const char* currentCue;
        const char* incomingAsset;
        const char* incomingCue;
        const char* expectedCue;
        bool sourceChanged, keptLocal, cleared;
    } cases[] = {
        { "relinked while the operator picked a cue", "cue-2", "media_9", "", "", true, false, true },
        { "relinked, operator cleared the cue", "", "media_9", "cue-9", "cue-9", true, false, false },
        { "relinked, cue untouched", "cue-1", "media_9", "cue-9", "cue-9", true, false, false },
        { "same source, operator picked a cue", "cue-2", "media_1", "cue-3", "cue-2", false, true, false },
        { "same source, cue untouched", "cue-1", "media_1", "cue-3", "cue-3", false, false, false },
    };
    for (auto& c : cases)
    {
        const auto base = padFromModel();
        auto current = base;
        current.activeHotCueUid = c.currentCue;
        auto incoming = base;
        incoming.mediaAssetId = c.incomingAsset;
        incoming.activeHotCueUid = c.incomingCue;

        const auto result = mergeCartEdits (current, base, incoming);
        EXPECT_EQ (current.activeHotCueUid, c.expectedCue) << c.what;
        EXPECT_EQ (current.mediaAssetId, c.incomingAsset) << c.what;
        EXPECT_EQ (result.sourceChanged, c.sourceChanged) << c.what;
        EXPECT_EQ (result.hotCueKeptLocal, c.keptLocal) << c.what;
        EXPECT_EQ (result.hotCueCleared, c.cleared) << c.what;
    }
}
