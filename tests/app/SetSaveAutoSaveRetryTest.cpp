// A failed auto-save is tried again while the open Set still has changes
// not written, and a save at quit that did not happen leaves them to the
// auto-save: the Set session flows with the program's services and no
// window, a real Set file whose writes another connection blocks, and the
// auto-save's timer driven by the test.
#include "AppTestSupport.h"
#include "SetSessionFixture.h"

#include "model/SQLiteDatabase.h"
#include "sets/SetFileNames.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::firstBankNameInFile;
using tarvelo::test::generousMs;

namespace
{

// The auto-save's timer, which fires only when the test says so; it keeps
// the delay of its last start.
struct DrivenTimer final : OneShotTimer
{
    void start (int intervalMs) override
    {
        running = true;
        lastIntervalMs = intervalMs;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }

    bool running = false;
    int lastIntervalMs = 0;
};

class SetSaveAutoSaveRetryTest : public test::SetSessionFixture
{
public:
    void start()
    {
        startSession ([this]
        {
            saving().setSaveAsPrompt ([this] (const juce::String&, const juce::File&,
                                              std::function<void (const SaveSetAsDialog::Result&)> onResult)
            {
                auto answer = saveAsAnswer;
                juce::MessageManager::callAsync ([answer, onResult] { onResult (answer); });
            });
        });
        auto driven = std::make_unique<DrivenTimer>();
        timer = driven.get();
        saving().getAutoSaveDebouncer().useTimer (std::move (driven));
        main->statusObserver = [this] (const juce::String& text) { statuses.add (text); };
    }

    int statusesStartingWith (const juce::String& prefix) const
    {
        return (int) std::count_if (statuses.begin(), statuses.end(),
                                    [&] (const auto& s) { return s.startsWith (prefix); });
    }

    DrivenTimer* timer = nullptr;
    SaveSetAsDialog::Result saveAsAnswer; // no file: the Save Set As window was cancelled
    juce::StringArray statuses;
};
} // namespace

// A full disk or a held database: the attempts go on, 5 s and then 30 s
// apart, with one status line for the run of failures (naming the Set file)
// and one for the success that ends it.
TEST_F (SetSaveAutoSaveRetryTest, AFailedAutoSaveIsTriedAgainUntilItSucceeds)
{
    start();
    ASSERT_FALSE (HasFatalFailure());
    const auto file = main->getSetSession().switching.getOpenSetFile();
    SQLiteDatabase blocker;
    ASSERT_TRUE (blocker.openConnection (file));
    ASSERT_TRUE (blocker.beginImmediate());

    edit ("Kept");
    ASSERT_TRUE (timer->isRunning());
    EXPECT_EQ (timer->lastIntervalMs, SetSaveFlows::autoSaveDelayMs);

    const int expectedDelays[] = { 5000, 30000, 30000 };
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE ("failed attempt " + juce::String (attempt + 1));
        ASSERT_TRUE (saving().getAutoSaveDebouncer().runNowIfPending()) << "no further attempt is armed";
        EXPECT_TRUE (saving().isDirty());
        ASSERT_TRUE (timer->isRunning()) << "no further attempt is armed";
        EXPECT_EQ (timer->lastIntervalMs, expectedDelays[attempt]);
    }
    EXPECT_EQ (statusesStartingWith ("Auto-save failed"), 1) << statuses.joinIntoString ("\n");
    EXPECT_TRUE (statuses.contains ("Auto-save failed: database is locked (" + file.getFullPathName() + ")"))
        << statuses.joinIntoString ("\n");
    EXPECT_EQ (statuses[statuses.size() - 1].startsWith ("Auto-save failed"), true)
        << "a later attempt overwrote the failure on the status line";
    EXPECT_EQ (firstBankNameInFile (file), "Bank 1");

    // The reason passes: the next attempt writes the changes and says so.
    ASSERT_TRUE (blocker.rollback());
    ASSERT_TRUE (blocker.close());
    ASSERT_TRUE (saving().getAutoSaveDebouncer().runNowIfPending());
    EXPECT_FALSE (saving().isDirty());
    EXPECT_FALSE (timer->isRunning());
    EXPECT_EQ (firstBankNameInFile (file), "Kept");
    EXPECT_TRUE (statuses[statuses.size() - 1].startsWith ("Auto-saved "));
    EXPECT_TRUE (statuses[statuses.size() - 1].contains ("Auto-save succeeded")) << statuses.joinIntoString ("\n");

    // A later auto-save is an ordinary one again.
    edit ("Later");
    ASSERT_TRUE (saving().getAutoSaveDebouncer().runNowIfPending());
    EXPECT_FALSE (statuses[statuses.size() - 1].contains ("succeeded")) << statuses[statuses.size() - 1];
    EXPECT_EQ (firstBankNameInFile (file), "Later");
}

// The window's close with changes the auto-save could not write: "Save" in
// "Unsaved changes" did not save (a draft's Save Set As was cancelled, or
// the write failed). The program stays open and the auto-save writes the
// changes once it can, rather than leaving them to a crash.
TEST_F (SetSaveAutoSaveRetryTest, ASaveAtQuitThatDidNotHappenLeavesTheAutoSaveArmed)
{
    struct Row
    {
        const char* name;
        bool draft;
        const char* statusAfterSave;
    };
    const Row rows[] = { { "a draft whose Save Set As is cancelled", true, "Save canceled" },
                         { "a Set whose save fails", false, "Could not save " } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        start();
        ASSERT_FALSE (HasFatalFailure());
        if (row.draft)
        {
            saving().newSetAsDraft();
            settle();
            ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! main->getSetSession().switching.isSetSwitchInProgress(); }));
        }
        const auto file = main->getSetSession().switching.getOpenSetFile();
        ASSERT_EQ (isDraftSetFile (file), row.draft) << file.getFullPathName();

        SQLiteDatabase blocker;
        ASSERT_TRUE (blocker.openConnection (file));
        ASSERT_TRUE (blocker.beginImmediate());
        edit ("Unsaved at quit");
        boxes->answer = 0; // "Save"
        saving().requestQuit();
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return statusesStartingWith (row.statusAfterSave) > 0; }))
            << statuses.joinIntoString ("\n");
        settle();
        EXPECT_EQ (quits, 0);
        EXPECT_TRUE (saving().isDirty());

        ASSERT_TRUE (blocker.rollback());
        ASSERT_TRUE (blocker.close());
        ASSERT_TRUE (timer->isRunning()) << "nothing will write the changes";
        ASSERT_TRUE (saving().getAutoSaveDebouncer().runNowIfPending());
        EXPECT_FALSE (saving().isDirty());
        EXPECT_EQ (firstBankNameInFile (file), "Unsaved at quit");

        log.reset();
        main.reset();
        statuses.clear();
        app::appDataRoot().deleteRecursively();
    }
}
