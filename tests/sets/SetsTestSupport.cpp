/*
 * Gives the Sets tests their view from outside: Set files come from the real store, while checks
 * and interference run through separate programs started with runCommand or ChildProcess.
 * sqliteCliQuery builds on sqliteCliRun and adds a test expectation on the exit code. The lock
 * holder reports back through a JSON file, which is polled until it can be read.
 */
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo::test
{

CliResult sqliteCliRun (const juce::File& database, const juce::String& sql)
{
    const auto result = runCommand ({ "sqlite3", "-batch", database.getFullPathName().toStdString(), sql.toStdString() });
    return { result.exitCode, juce::String (result.output).trim() };
}

juce::String sqliteCliQuery (const juce::File& database, const juce::String& sql)
{
    const auto result = sqliteCliRun (database, sql);
    // EXPECT does not stop the test: the caller still gets the output of a failed call.
    EXPECT_EQ (result.exitCode, 0) << result.output << "\n" << sql;
    return result.output;
}

juce::String writeSetFile (const juce::File& file, const juce::String& displayName)
{
    SetModel model;
    model.displayName = displayName;
    SQLiteSetStore store;
    EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite)) << file.getFullPathName();
    EXPECT_TRUE (store.save (model));
    EXPECT_TRUE (store.close());
    return model.stableSetId;
}

bool holdSetLockInAnotherProcess (ChildProcess& child, const juce::File& appData, const juce::File& setFile)
{
    const auto helper = builtExecutable ("tarvelo_runtime_helper");
    if (! helper.existsAsFile())
        return false;
    // A new name for each call, so a file left by an earlier holder cannot pass for this one's
    // answer.
    const auto ready = appData.getChildFile ("holder-" + juce::Uuid().toString() + ".json");
    if (! child.start ({ helper.getFullPathName().toStdString(), "hold", appData.getFullPathName().toStdString(),
                         setFile.getFullPathName().toStdString(), ready.getFullPathName().toStdString(),
                         appData.getChildFile ("holder-events.txt").getFullPathName().toStdString() }))
        return false;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    // A helper that exits early ends the wait at once instead of using up the minute.
    while (juce::Time::getMillisecondCounterHiRes() < deadline && child.isRunning())
    {
        // A file that is absent or half written does not parse to an object, so the loop tries
        // again.
        const auto parsed = juce::JSON::parse (ready.loadFileAsString());
        if (parsed.isObject())
            return (int) parsed.getProperty ("status", -1) == 0;
        juce::Thread::sleep (5);
    }
    return false;
}

juce::String sha256Of (const juce::File& file)
{
    // The tool prints the digest, a space and the file name; the cut keeps the digest.
    return juce::String (runCommand ({ "sha256sum", file.getFullPathName().toStdString() }).output)
        .upToFirstOccurrenceOf (" ", false, false);
}

} // namespace tarvelo::test
