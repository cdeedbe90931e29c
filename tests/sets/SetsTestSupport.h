#pragma once

// Fixtures of the Sets tests: real Set files written by the store, the
// sqlite3 command-line tool as an outside witness and writer.

#include <juce_core/juce_core.h>

#include <string>

namespace tarvelo::test
{

struct CliResult
{
    int exitCode = -1;
    juce::String output; // trimmed
};

// Runs the sqlite3 command-line tool on the file, as another program would.
CliResult sqliteCliRun (const juce::File& database, const juce::String& sql);
// The same, failing the test when the tool fails; returns the output.
juce::String sqliteCliQuery (const juce::File& database, const juce::String& sql);

// A Set file written by the store with this display name; returns its stable
// id.
juce::String writeSetFile (const juce::File& file, const juce::String& displayName);

class ChildProcess;

// Starts another instance (tests/runtime/runtime_helper) that registers in
// `appData` ("instances", "instances/locks") and holds the read-write lock of
// `setFile` until it is killed. False when the helper is missing or did not
// get the lock within the time-out.
bool holdSetLockInAnotherProcess (ChildProcess& child, const juce::File& appData, const juce::File& setFile);

// The SHA-256 of a file, as the sha256sum tool gives it.
juce::String sha256Of (const juce::File& file);

} // namespace tarvelo::test
