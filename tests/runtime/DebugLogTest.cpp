/*
 * Runs the debug logger against files in a temporary folder: the line format, delivery from
 * several threads, and the choice startDebugLog makes between a fresh file and one that a live
 * peer is still writing. Lines are queued, and destroying the logger writes out what is left, so
 * the tests end the logger before they read the file.
 */
#include "RuntimeTestSupport.h"

#include "runtime/DebugLog.h"
#include "runtime/RuntimeSessionStore.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Splits at line feeds only, so a line keeps its carriage return until the caller trims it.
juce::StringArray linesOf (const juce::File& f)
{
    return juce::StringArray::fromTokens (f.loadFileAsString(), "\n", "");
}

void writeLiveSession (const juce::File& instances, std::int64_t pid)
{
    SessionRecord peer;
    peer.instanceId = "peer";
    peer.pid = pid;
    // Both sessions the last test writes have a fresh heartbeat, so the pid is what tells them
    // apart.
    peer.heartbeatAtMs = runtimeNowMs();
    writeJsonFileAtomically (instances.getChildFile ("peer.session.json"), sessionRecordToJson (peer));
}
} // namespace

TEST (DebugLogTest, TheFileStartsWithTheBannerAndEveryLineEndsWithCrLf)
{
    TempDir dir;
    const auto file = dir.file ("debug/tarvelo-debug.log");
    {
        AsyncFileLogger logger (file, "Tarvelo debug log");
        logger.logMessage ("[diag] first key=1");
        logger.logMessage ("");
    }
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("\r\n" + juce::String::repeatedString ("*", 58) + "\r\nTarvelo debug log\r\nLog started: ")) << text;
    // The empty message is a line too: it adds the last bare CR LF.
    EXPECT_TRUE (text.endsWith ("\r\n\r\n[diag] first key=1\r\n\r\n")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";
}

TEST (DebugLogTest, LinesFromManyThreadsAllArriveWholeAndInOrderBeforeTheLoggerGoes)
{
    TempDir dir;
    const auto file = dir.file ("tarvelo-debug.log");
    constexpr int threads = 6, perThread = 2000;
    {
        AsyncFileLogger logger (file, "w");
        std::vector<std::thread> writers;
        // t is captured by value because the loop changes it while the threads run. The logger can
        // be held by reference because the joins come before it is destroyed.
        for (int t = 0; t < threads; ++t)
            writers.emplace_back ([&, t] {
                for (int i = 0; i < perThread; ++i)
                    logger.logMessage ("[test] thread=" + juce::String (t) + " line=" + juce::String (i)
                                       + " padding=" + juce::String::repeatedString ("x", 40));
            });
        for (auto& w : writers)
            w.join();
        // The destructor runs while lines are still queued.
    }
    std::vector<int> next (threads, 0);
    int seen = 0;
    for (auto line : linesOf (file))
    {
        line = line.trimCharactersAtEnd ("\r");
        if (! line.startsWith ("[test]"))
            continue;
        const int t = line.fromFirstOccurrenceOf ("thread=", false, false).getIntValue();
        const int i = line.fromFirstOccurrenceOf ("line=", false, false).getIntValue();
        ASSERT_TRUE (line.endsWith (juce::String::repeatedString ("x", 40))) << line;
        ASSERT_EQ (i, next[(size_t) t]) << "thread " << t;
        ++next[(size_t) t];
        ++seen;
    }
    // Catches lines lost at the end of a thread's run, which leave no gap for the order check to
    // find.
    EXPECT_EQ (seen, threads * perThread);
}

TEST (DebugLogTest, StartingAloneBeginsAFreshFileAndRoutesTheLogger)
{
    TempDir dir;
    const auto diagnostics = dir.file ("Tarvelo-Diagnostics");
    const auto file = diagnostics.getChildFile ("tarvelo-debug.log");
    diagnostics.createDirectory();
    file.replaceWithText ("line of the previous run\r\n");

    juce::Logger::writeToLog ("[before] not in the file");
    {
        // The instances folder is never filled here, so there is no peer session to find.
        auto logger = startDebugLog (diagnostics, dir.file ("instances"));
        EXPECT_EQ (juce::Logger::getCurrentLogger(), logger.get());
        juce::Logger::writeToLog ("[test] routed");
    }
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr) << "the logger removes itself";
    juce::Logger::writeToLog ("[after] not in the file");

    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.contains ("previous run"));
    EXPECT_TRUE (text.contains ("[diag] log file: " + file.getFullPathName() + "\r\n"));
    EXPECT_TRUE (text.contains ("[test] routed\r\n"));
    EXPECT_FALSE (text.contains ("[before]"));
    EXPECT_FALSE (text.contains ("[after]"));
}

TEST (DebugLogTest, ALivePeerKeepsTheSharedFileAndADeadOneDoesNot)
{
    TempDir dir;
    const auto diagnostics = dir.file ("Tarvelo-Diagnostics");
    const auto file = diagnostics.getChildFile ("tarvelo-debug.log");
    const auto instances = dir.file ("instances");
    diagnostics.createDirectory();

    // pid 1 always runs: a live peer still writing the file.
    writeLiveSession (instances, 1);
    file.replaceWithText ("peer line\r\n");
    // reset destroys the logger at once, so its output is in the file before the read.
    startDebugLog (diagnostics, instances).reset();
    EXPECT_TRUE (file.loadFileAsString().startsWith ("peer line\r\n"));

    // A session naming this very process is no peer (a leftover of an
    // earlier run whose pid was reused).
    writeLiveSession (instances, (std::int64_t) ::getpid());
    startDebugLog (diagnostics, instances).reset();
    // The peer line outlived the first start, so its absence now shows that this start began the
    // file afresh.
    EXPECT_FALSE (file.loadFileAsString().contains ("peer line"));
}
