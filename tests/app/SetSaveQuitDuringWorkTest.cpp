// A quit while work holds the auto-save back (an import's progress badge, a
// package operation, a file chooser): the work is stopped first, then every
// change the Set has is written, and a "Close Tarvelo?" answered after
// changes arrived behind it writes them too, or asks about them when they
// cannot be written. The Set session flows with the program's services and
// no window, and a real Set file; the holder stays on throughout, so the
// auto-save's own timer writes nothing.
#include "AppTestSupport.h"
#include "SetSessionFixture.h"

#include "model/SQLiteDatabase.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::firstBankNameInFile;

namespace
{

class SetSaveQuitDuringWorkTest : public test::SetSessionFixture
{
public:
    void start()
    {
        startSession();
        file = main->getSetSession().switching.getOpenSetFile();
        // What the Set file holds when the work is stopped tells whether the
        // stop came before the save.
        saving().setWorkStopForQuit ([this] { bankNameWhenWorkStopped.add (firstBankNameInFile (file)); });
    }

    juce::File file;
    juce::StringArray bankNameWhenWorkStopped;
};

// What holds the auto-save back while it runs, as the main component tells
// the flows; none of it ends before the quit does.
struct Holder
{
    const char* name;
    std::function<void (SetSaveQuitDuringWorkTest&)> hold;
};

const Holder holders[] = {
    { "an import's progress badge", [] (SetSaveQuitDuringWorkTest& t) { t.main->editWindowOpen = true; } },
    { "a package operation", [] (SetSaveQuitDuringWorkTest& t) { t.main->packageOperationHoldsSaves = true; } },
    { "a file chooser", [] (SetSaveQuitDuringWorkTest& t) { t.choosers->choose ({}, {}); } },
};

} // namespace

// A quit signal: no question, the work stopped, then the edit written.
TEST_F (SetSaveQuitDuringWorkTest, ASystemQuitStopsTheWorkAndWritesTheChangesItHeldBack)
{
    for (const auto& holder : holders)
    {
        SCOPED_TRACE (holder.name);
        start();
        ASSERT_FALSE (HasFatalFailure());
        holder.hold (*this);
        edit ("Written at quit");
        ASSERT_FALSE (saving().canAutoSaveNow());

        saving().prepareForSystemQuit();
        EXPECT_EQ (bankNameWhenWorkStopped, juce::StringArray ("Bank 1"));
        EXPECT_EQ (firstBankNameInFile (file), "Written at quit");
        EXPECT_FALSE (saving().isDirty());
        EXPECT_FALSE (saving().getAutoSaveDebouncer().isTimerRunning());

        log.reset();
        main.reset();
        bankNameWhenWorkStopped.clear();
        app::appDataRoot().deleteRecursively();
    }
}

// "Close Tarvelo?" is asked with nothing unsaved; while it is up, work
// behind it changes the Set. Answered "Close Tarvelo", the work stops and the
// change is written before the window goes; a change that cannot be written
// is asked about instead, and the window stays until that is answered.
TEST_F (SetSaveQuitDuringWorkTest, AChangeMadeWhileTheCloseQuestionIsUpIsWrittenOrAskedAbout)
{
    struct Row
    {
        const char* name;
        bool fileHeld; // another connection holds the Set file's write lock
    };
    const Row rows[] = { { "the change can be written", false }, { "the file is held", true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        start();
        ASSERT_FALSE (HasFatalFailure());
        boxes->shown.clear();
        boxes->answer = test::RecordingMessageBoxes::Log::heldAnswer;
        saving().requestQuit();
        ASSERT_TRUE (boxes->hasTitle ("Close Tarvelo?"));

        SQLiteDatabase blocker;
        if (row.fileHeld)
        {
            ASSERT_TRUE (blocker.openConnection (file));
            ASSERT_TRUE (blocker.beginImmediate());
        }
        main->editWindowOpen = true; // the import's badge
        edit ("Placed behind the question");
        boxes->answerHeld (0); // "Close Tarvelo"
        settle();
        EXPECT_EQ (bankNameWhenWorkStopped.size(), 1);

        if (! row.fileHeld)
        {
            EXPECT_EQ (quits, 1);
            EXPECT_FALSE (saving().isDirty());
            EXPECT_EQ (firstBankNameInFile (file), "Placed behind the question");
        }
        else
        {
            EXPECT_EQ (quits, 0) << "the window went with the change unsaved";
            EXPECT_TRUE (boxes->hasTitle ("Unsaved changes"));
            EXPECT_TRUE (saving().isDirty());
            ASSERT_TRUE (blocker.rollback());
            ASSERT_TRUE (blocker.close());
            boxes->answerHeld (0); // "Save"
            settle();
            EXPECT_EQ (quits, 1);
            EXPECT_EQ (firstBankNameInFile (file), "Placed behind the question");
        }

        log.reset();
        main.reset();
        bankNameWhenWorkStopped.clear();
        quits = 0;
        app::appDataRoot().deleteRecursively();
    }
}
