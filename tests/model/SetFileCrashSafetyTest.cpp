// A process saving a Set is killed at random moments. Every time, the file
// must open through the gate, pass SQLite's integrity check, and hold one
// whole save: the last one acknowledged, or the one that was being written.
#include "SetFileFixtures.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>

using namespace tarvelo;
using namespace tarvelo::test;
using Mode = SQLiteSetStore::OpenMode;

namespace
{
// The generation a snapshot holds, or -1 when its parts disagree.
int wholeGeneration (const SetSnapshot& s)
{
    const int generation = s.displayName.fromFirstOccurrenceOf ("gen ", false, false).getIntValue();
    if (generation == 0)
        return s.carts.empty() ? 0 : -1;
    if ((int) s.carts.size() != 10 + generation % 7)
        return -1;
    for (auto& cart : s.carts)
    {
        const auto expected = "gen " + juce::String (generation) + " pad " + juce::String (cart.slot);
        if (cart.name != expected || cart.audio.gainOverrideDb != -(float) (generation % 50))
            return -1;
    }
    if (s.banks.size() < 2 || s.banks[1].audioDefaults.fadeOutMs != generation % 5000)
        return -1;
    return generation;
}
} // namespace

TEST (SetFileCrashSafetyTest, KilledSaverLeavesOldOrNewContent)
{
    const auto saver = builtExecutable ("model_crash_saver");
    ASSERT_TRUE (saver.existsAsFile());

    TempDir dir;
    const auto file = dir.file ("crash.tarvelo");
    const auto ack = dir.file ("acknowledged.txt");
    {
        SetModel model;
        model.displayName = "gen 0";
        writeCurrentFile (file, model);
    }

    std::mt19937 random (20240611u);
    std::uniform_int_distribution<int> delayMs (5, 250);
    int acknowledged = 0, newestSeen = 0;
    constexpr int kills = 30;
    for (int round = 0; round < kills; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        ChildProcess child;
        ASSERT_TRUE (child.start ({ saver.getFullPathName().toStdString(), file.getFullPathName().toStdString(),
                                    ack.getFullPathName().toStdString() },
                                  {}, true));
        // Every third round waits for one more acknowledged save before the
        // random delay, so the kills land among real saves however slow the
        // machine is.
        if (round % 3 == 0)
        {
            const auto before = acknowledged;
            const auto deadline = juce::Time::getMillisecondCounter() + 30000;
            while (juce::Time::getMillisecondCounter() < deadline
                   && (! ack.existsAsFile() || ack.loadFileAsString().getIntValue() <= before))
                juce::Thread::sleep (2);
        }
        juce::Thread::sleep (delayMs (random));
        const bool killedWhileRunning = child.signal (SIGKILL);
        const int exitCode = child.wait (30000);
        ASSERT_TRUE (killedWhileRunning) << "the saver stopped by itself with " << exitCode;
        ASSERT_EQ (exitCode, 128 + SIGKILL);

        if (ack.existsAsFile())
            acknowledged = std::max (acknowledged, ack.loadFileAsString().getIntValue());

        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, Mode::ReadOnly)) << store.openFailureMessage();
        {
            auto check = store.database().prepare ("PRAGMA integrity_check;");
            ASSERT_TRUE (check.step());
            EXPECT_EQ (check.columnText (0), "ok");
        }
        SetSnapshot snapshot;
        ASSERT_TRUE (store.readSnapshot (snapshot, "main", {}));
        const int generation = wholeGeneration (snapshot);
        ASSERT_GE (generation, 0) << "a save was torn: " << snapshot.displayName << ", " << snapshot.carts.size() << " pads";
        EXPECT_TRUE (generation == acknowledged || generation == acknowledged + 1)
            << "file holds " << generation << ", last acknowledged " << acknowledged;
        newestSeen = std::max (newestSeen, generation);
        // The next saver goes on from what the file holds, which may be one
        // save past the last acknowledgement.
        acknowledged = generation;
    }
    // The kills must have landed among real saves, not only before the first.
    EXPECT_GE (newestSeen, 10);
    EXPECT_EQ (sqliteCli (file, "PRAGMA integrity_check;"), "ok");
}
