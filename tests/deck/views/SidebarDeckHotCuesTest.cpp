// The sidebar deck's hot cue menus and prompts over a real "media.db"
// (through the library's marker store): what the pad menu offers, renames,
// colours, moves and clears stored in the library, a menu or prompt answer
// that arrives after another track was loaded doing nothing, editing
// switched off while the library cannot be read with its warning and
// recovery texts and their tokens; PLAY clearing the end-of-track hold; and
// the analysis's beats per bar reaching the published scene.
#include "deck/MediaLibraryDeckMarkerStore.h"
#include "deck/views/SidebarDeckComponent.h"
#include "library/MediaLibrary.h"

#include "library/LibraryTestSupport.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Two assets are seeded so that a second track can be loaded over the first. SetUp inserts a row
// for each before any test uses these ids.
constexpr const char* hotCueAssetA = "media_00000000c0a1";
constexpr const char* hotCueAssetB = "media_00000000c0b2";

// A deck that loads anything as a ready 100-second track and plays when
// told; its state is the test's to change.
class HotCueDeckController final : public deck::NullDeckController
{
public:
    // Public so that a test can set the position or stop the deck behind the view's back. The view
    // sees such a change at its next refreshDeckView or tick.
    deck::DeckViewState state;

    deck::DeckViewState viewState() override { return state; }
    // Ready within the call, so no test has to wait for a load. The position goes back to zero
    // here, which is why the fixture's own load sets its position afterwards.
    void load (const juce::File& file) override
    {
        state.state = deck::DeckLoadState::Ready;
        state.title = file.getFileNameWithoutExtension();
        state.durationSeconds = 100.0;
        state.positionSeconds = 0.0;
        state.isPlaying = false;
        state.canTransport = state.canSeek = true;
    }
    void stopAtFraction (double) override { state.isPlaying = false; }
    void togglePlayPause() override { state.isPlaying = ! state.isPlaying; }
    void stop() override { state.isPlaying = false; }
};

// The main window's tracked status line: a message with a token that is no
// longer the latest shows nothing.
struct HotCueStatusLine
{
    juce::StringArray shown;
    int latest = 0;

    // Token 0 is shown unconditionally, and any other token must equal the latest. For example a
    // warning returns 1 and a message from elsewhere makes the latest 2, so a follow-up sent with
    // token 1 is dropped and returns 0.
    int show (const juce::String& text, int token)
    {
        if (token != 0 && token != latest)
            return 0;
        shown.add (text);
        return ++latest;
    }
    void other (const juce::String& text) { show (text, 0); }
};

// A pad menu copied out while the hook runs, because the menu arrives there by reference. Holding
// the callback lets a test answer much later, even after another load. The pad pointer is good
// only as long as the view lives.
struct CapturedHotCueMenu
{
    std::vector<std::pair<int, juce::String>> items;
    int ticked = 0;
    juce::Component* pad = nullptr;
    std::function<void (int)> chosen;
};

class SidebarDeckHotCuesTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The skip leaves SetUp before the view exists. TearDown still runs after a skip, and
        // resetting the empty pointer there does nothing.
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        ASSERT_TRUE (sqliteRun (library.getDatabaseFile(), assetInsertSql (hotCueAssetA, "/a.wav")));
        ASSERT_TRUE (sqliteRun (library.getDatabaseFile(), assetInsertSql (hotCueAssetB, "/b.wav")));

        view = std::make_unique<SidebarDeckComponent>();
        view->setSize (380, 900);
        view->setVisible (true);
        view->setController (&controller);
        view->setMarkerStore (&store);
        view->onHotCuesChanged = [this] (const juce::String& id) { changed.add (id); };
        view->onTrackedStatusMessage = [this] (const juce::String& text, int token) { return status.show (text, token); };
        // Replaces the real popup, so nothing blocks and no window opens. The colour menu comes
        // through this same hook, so a test that picks "Change Colour..." takes two menus in turn.
        view->showPadMenu = [this] (const juce::PopupMenu& menu, juce::Component& pad, std::function<void (int)> chosen)
        {
            CapturedHotCueMenu captured;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                // Id 0 belongs to entries that cannot be picked, such as separators, so the
                // captured list holds just the choices.
                if (item.itemID != 0)
                    captured.items.emplace_back (item.itemID, item.text);
                if (item.isTicked)
                    captured.ticked = item.itemID;
            }
            captured.pad = &pad;
            captured.chosen = std::move (chosen);
            menus.push_back (std::move (captured));
        };
        // The prompt is recorded instead of shown. Its callback stays in the list after being
        // called, so one prompt can be answered more than once.
        view->showRenamePrompt = [this] (int index, const juce::String& label, std::function<void (juce::String)> done)
        {
            prompts.push_back ({ index, label, std::move (done) });
        };
    }
    void TearDown() override
    {
        // The view was given pointers to the controller and the store, and its hooks capture the
        // fixture, so it goes first, while all of them are still alive.
        view.reset();
        UiTest::TearDown();
    }

    // The order matters: loading resets the position to zero, so the wanted one is written after
    // it, and the refresh then hands it to the view. The default of 30 seconds is the "30.0" in
    // the stored cues.
    void load (const char* assetId, double position = 30.0)
    {
        view->getPlayback().loadTrackOutsidePlaylist ("/music/" + juce::String (assetId) + ".wav", assetId);
        controller.state.positionSeconds = position;
        view->refreshDeckView();
    }
    // The hot cues of an asset as the library holds them.
    juce::String storedCues (const char* assetId) const
    {
        // The inner query sorts first, so that the rows are joined in pad order.
        // "2:30.0:3:4287466300" reads as pad index 2, second 30, label "3" and the colour as a
        // decimal number. An asset with no hot cues gives an empty string.
        return sqliteAnswer (library.getDatabaseFile(),
                             "SELECT group_concat(hot_index || ':' || position_seconds || ':' || label || ':' || color, "
                             "' ') FROM (SELECT * FROM media_cue_markers WHERE media_asset_id = '"
                                 + juce::String (assetId) + "' AND marker_type = 1 ORDER BY hot_index);");
    }
    // Hands over the latest menu and forgets the rest, so a second call without a new menu fails.
    // With nothing captured it returns an empty menu, whose unset callback would throw when
    // called.
    CapturedHotCueMenu takeMenu()
    {
        EXPECT_FALSE (menus.empty());
        if (menus.empty())
            return {};
        auto m = std::move (menus.back());
        menus.clear();
        return m;
    }

    struct Prompt
    {
        int index;
        juce::String label;
        std::function<void (juce::String)> done;
    };

    TempDir dir;
    MediaLibrary library;
    // Built on the library, so it must be declared after it. The view comes last in this list and
    // would therefore be destroyed before everything it points to.
    deck::MediaLibraryDeckMarkerStore store { library };
    HotCueDeckController controller;
    HotCueStatusLine status;
    juce::StringArray changed;
    std::vector<CapturedHotCueMenu> menus;
    std::vector<Prompt> prompts;
    std::unique_ptr<SidebarDeckComponent> view;
};
} // namespace

TEST_F (SidebarDeckHotCuesTest, PadMenuOffersItsFourItemsOnlyOnAPadWithAHotCue)
{
    view->showHotCueMenu (2);
    EXPECT_TRUE (menus.empty()) << "no track loaded";

    load (hotCueAssetA);
    view->showHotCueMenu (2);
    EXPECT_TRUE (menus.empty()) << "no hot cue on the pad";

    // A click on an empty pad stores a hot cue at the current position. Index 2 is the third pad,
    // hence the default label "3" here and the component name "hotcue3" below.
    view->hotCueClicked (2, false);
    ASSERT_EQ (storedCues (hotCueAssetA), "2:30.0:3:4287466300");
    view->showHotCueMenu (2);
    const auto menu = takeMenu();
    const std::vector<std::pair<int, juce::String>> expected { { 1, "Rename..." },
                                                               { 2, "Change Colour..." },
                                                               { 3, "Move to Current Position" },
                                                               { 4, "Clear" } };
    EXPECT_EQ (menu.items, expected);
    EXPECT_EQ (menu.pad, &view->getHotCuePad (2));
    EXPECT_EQ (view->getHotCuePad (2).getName(), "hotcue3");
}

TEST_F (SidebarDeckHotCuesTest, RenameColourMoveAndClearAreStoredAndReported)
{
    load (hotCueAssetA);
    view->hotCueClicked (2, false);
    // Drops whatever creating the hot cue reported, so that the list counts the edits of this test
    // alone.
    changed.clear();

    // Rename: the prompt shows the pad's label; an empty answer is a cancel.
    view->showHotCueMenu (2);
    takeMenu().chosen (1);
    ASSERT_EQ (prompts.size(), 1u);
    EXPECT_EQ (prompts[0].index, 2);
    EXPECT_EQ (prompts[0].label, "3");
    // Both answers go to the same callback: the empty one must neither store nor report, and
    // "Intro" then proves that the cancel did not use the prompt up.
    prompts[0].done ("");
    EXPECT_EQ (storedCues (hotCueAssetA), "2:30.0:3:4287466300");
    EXPECT_TRUE (changed.isEmpty());
    prompts[0].done ("Intro");
    EXPECT_EQ (storedCues (hotCueAssetA), "2:30.0:Intro:4287466300");
    EXPECT_EQ (view->getHotCuePad (2).label, "Intro");
    EXPECT_EQ (changed, juce::StringArray (hotCueAssetA));

    // Colour: the pad's palette colour is ticked; choice 6 stores palette 5.
    view->showHotCueMenu (2);
    takeMenu().chosen (2);
    auto colours = takeMenu();
    ASSERT_EQ (colours.items.size(), 8u);
    EXPECT_EQ (colours.items.front().second, "Colour 1");
    EXPECT_EQ (colours.items.back().second, "Colour 8");
    // Menu ids start at one and palette indices at zero, so a tick on 3 means palette colour 2,
    // the one pad index 2 was given.
    EXPECT_EQ (colours.ticked, 3);
    // Zero is what a popup menu returns when it is closed without a choice. The same callback is
    // then used for a real pick.
    colours.chosen (0);
    EXPECT_EQ (storedCues (hotCueAssetA), "2:30.0:Intro:4287466300") << "dismissed";
    colours.chosen (6);
    // Widened to 64 bits so that the text is the positive number the database holds. As a signed
    // 32-bit value this colour would print as negative.
    EXPECT_EQ (storedCues (hotCueAssetA), "2:30.0:Intro:" + juce::String ((juce::int64) 0xFF5F86C9u));
    EXPECT_EQ (view->getHotCuePad (2).colour, 0xFF5F86C9u);

    // Move beyond the end stores the track's length; Clear deletes the row.
    controller.state.positionSeconds = 150.0;
    // The view has to take in the new position before the menu acts on it. 150 lies past the
    // 100-second track, so the move must store 100.0.
    view->refreshDeckView();
    view->showHotCueMenu (2);
    takeMenu().chosen (3);
    EXPECT_EQ (storedCues (hotCueAssetA), "2:100.0:Intro:" + juce::String ((juce::int64) 0xFF5F86C9u));
    view->showHotCueMenu (2);
    takeMenu().chosen (4);
    EXPECT_EQ (storedCues (hotCueAssetA), "");
    EXPECT_FALSE (view->getHotCuePad (2).hasCue);
    // Rename, colour, move and clear make four reports. The empty rename and the dismissed colour
    // menu add none.
    EXPECT_EQ (changed.size(), 4);
}

TEST_F (SidebarDeckHotCuesTest, AnAnswerArrivingAfterAnotherLoadDoesNothing)
{
    // B is loaded first so that A is the loaded track afterwards. Both then have a hot cue on pad
    // 0, so a late answer that went to the wrong track would show up in B's row.
    for (const auto* id : { hotCueAssetB, hotCueAssetA })
    {
        load (id);
        view->hotCueClicked (0, false);
    }
    const auto before = storedCues (hotCueAssetA) + "|" + storedCues (hotCueAssetB);
    changed.clear();

    // Three answers are left open while A is loaded: a Clear, a rename prompt and a colour choice.
    // Each is given after B has replaced A.
    view->showHotCueMenu (0);
    auto clear = takeMenu();
    view->showHotCueMenu (0);
    takeMenu().chosen (1);
    ASSERT_EQ (prompts.size(), 1u);
    view->showHotCueMenu (0);
    takeMenu().chosen (2);
    auto colours = takeMenu();

    load (hotCueAssetB, 50.0);
    clear.chosen (4);
    prompts[0].done ("Late");
    colours.chosen (8);
    view->showHotCueMenu (0);
    takeMenu().chosen (3);
    const auto moved = storedCues (hotCueAssetA) + "|" + storedCues (hotCueAssetB);
    // The leading bar ties the replacement to B's entry, which follows the separator. A's entry
    // also starts with "0:30.0" and has to stay as it was.
    EXPECT_EQ (moved, before.replace ("|0:30.0", "|0:50.0")) << "only the loaded track's own move went through";
    EXPECT_EQ (changed, juce::StringArray (hotCueAssetB));

    // The deck view going away drops a late answer too.
    view->showHotCueMenu (0);
    auto late = takeMenu();
    // The captured callback outlives the view here, so it has to notice that the view is gone
    // rather than use it.
    view.reset();
    late.chosen (4);
    EXPECT_EQ (storedCues (hotCueAssetB), "0:50.0:1:4291061595");
}

TEST_F (SidebarDeckHotCuesTest, UnreadableHotCuesSwitchEditingOffAndTheRecoveryNoteFollowsOnlyTheLatestWarning)
{
    const juce::String warning = "Hot cues could not be read from the Media Library - hot cue editing is off for this track";
    const juce::String recovered = "Hot cues are readable again - hot cue editing is back on";
    const juce::String tooltip = "Hot cues could not be read from the Media Library. Editing is off until they can "
                                 "be read again - reload the track to retry.";

    load (hotCueAssetA);
    view->hotCueClicked (4, false);
    ASSERT_TRUE (view->getHotCuePad (4).isEnabled());
    EXPECT_TRUE (status.shown.isEmpty());

    // Two failed reads: two warnings, the pads off with the tooltip, the
    // last good hot cues of the same track still shown.
    ASSERT_TRUE (library.close());
    view->reloadHotCues (hotCueAssetA);
    view->reloadHotCues (hotCueAssetA);
    EXPECT_EQ (status.shown, juce::StringArray (warning, warning));
    EXPECT_TRUE (view->isHotCueEditingDisabled());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE (view->getHotCuePad (i).isEnabled()) << i;
        EXPECT_EQ (view->getHotCuePad (i).getTooltip(), tooltip) << i;
    }
    EXPECT_TRUE (view->getHotCuePad (4).hasCue);
    view->showHotCueMenu (4);
    // A refused click cannot be checked in the store yet, as the library is closed. The stored
    // cues are compared after it is open again.
    view->hotCueClicked (5, false);
    EXPECT_TRUE (menus.empty()) << "no menu while editing is off";

    // Readable again while the second warning is the latest message.
    ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
    view->reloadHotCues (hotCueAssetA);
    // The two warnings took tokens 1 and 2, so a recovery note sent with 2 still matches the
    // latest message and is shown.
    EXPECT_EQ (status.shown, juce::StringArray (warning, warning, recovered));
    EXPECT_FALSE (view->isHotCueEditingDisabled());
    EXPECT_TRUE (view->getHotCuePad (4).isEnabled());
    EXPECT_EQ (view->getHotCuePad (4).getTooltip(), "");
    EXPECT_EQ (storedCues (hotCueAssetA), "4:30.0:5:4282292639") << "the refused click stored nothing";

    // A warning that another message followed is not answered; the token
    // is spent, so a later good read says nothing either.
    ASSERT_TRUE (library.close());
    view->reloadHotCues (hotCueAssetA);
    // The third warning got token 4 and this message makes the latest 5, so a recovery note
    // carrying 4 is dropped by the status line.
    status.other ("Saved.");
    ASSERT_TRUE (library.open (dir.file ("Tarvelo")));
    view->reloadHotCues (hotCueAssetA);
    view->reloadHotCues (hotCueAssetA);
    EXPECT_EQ (status.shown.joinIntoString ("|"), juce::StringArray (warning, warning, recovered, warning).joinIntoString ("|") + "|Saved.");
    EXPECT_FALSE (view->isHotCueEditingDisabled());

    // A failure on another track does not keep this track's hot cues.
    ASSERT_TRUE (library.close());
    // The library is closed before B loads, so B's first read already fails. Keeping the old pads,
    // as for a failed reload of the same track, would show A's hot cue on B.
    load (hotCueAssetB);
    EXPECT_FALSE (view->getHotCuePad (4).hasCue);
}

TEST_F (SidebarDeckHotCuesTest, PlayPressedNearTheEndIsNoTrackEnd)
{
    struct Case
    {
        const char* name;
        bool pressPlay;
        int finished;
    };
    for (const auto& c : { Case { "the track stops at its end", false, 1 }, Case { "PLAY pauses it there", true, 0 } })
    {
        SCOPED_TRACE (c.name);
        int finished = 0;
        // Set anew in each round, because the counter it captures belongs to that round.
        view->onTrackFinished = [&finished] { ++finished; };
        load (hotCueAssetA);
        controller.state.isPlaying = true;
        controller.state.positionSeconds = 99.9;
        // Playing at 99.9 of 100 seconds is close enough to the end for this tick to start the
        // hold. Whether the track finished is decided at the next tick.
        view->tick();
        ASSERT_TRUE (view->getPlayback().isTrackEndHeld());

        if (c.pressPlay)
            view->getPlayButton().onClick();
        else
            controller.state.isPlaying = false;
        // The deck has stopped in both cases, so its state alone cannot tell them apart. What
        // differs is that PLAY cleared the hold, and the next tick then reports no finish.
        EXPECT_FALSE (controller.state.isPlaying);
        view->tick();
        EXPECT_EQ (finished, c.finished);
        EXPECT_FALSE (view->getPlayback().isTrackEndHeld());
    }
}

TEST_F (SidebarDeckHotCuesTest, BeatsPerBarOfTheAnalysisReachTheScene)
{
    // Set before the load, so that the reading is there when the track arrives. Three beats with a
    // downbeat offset of one would expose a scene filled with plain four-beat values.
    view->tempoAnalysis = [] (const juce::String&, const juce::String&)
    {
        DeckTempoReading reading;
        reading.status = 2;
        reading.bpm = 120.0;
        reading.confidence = 0.9;
        reading.analysisRate = 44100.0;
        reading.beatsPerBar = 3;
        reading.downbeatOffset = 1;
        reading.hasDownbeat = true;
        return reading;
    };
    load (hotCueAssetA);
    // The scene is taken from the mailbox after this tick, which gives the view the chance to
    // publish the reading.
    view->tick();
    const auto scene = view->getSceneMailbox().load();
    ASSERT_NE (scene, nullptr);
    EXPECT_DOUBLE_EQ (scene->bpm, 120.0);
    EXPECT_EQ (scene->beatsPerBar, 3);
    EXPECT_EQ (scene->downbeatOffset, 1);
    EXPECT_TRUE (scene->hasDownbeat);
    EXPECT_EQ (view->getTempoLabel().getText(), "BPM 120.00");
}
