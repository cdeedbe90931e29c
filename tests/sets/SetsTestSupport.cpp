#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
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

} // namespace tarvelo::test
