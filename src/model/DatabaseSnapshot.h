#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Writes one self-contained copy of the SQLite database `source` into
// `destination` ("VACUUM INTO" on a read-only connection of its own): the
// copy holds the last committed transaction, whether that still sits in the
// source's write-ahead log or not, and never a torn page of a file another
// connection is writing. A destination that exists is deleted first. False
// with `error` set to SQLite's reason (the destination may be left partly
// written; the caller removes it). Any thread.
bool snapshotDatabaseInto (const juce::File& source, const juce::File& destination, juce::String& error);

} // namespace tarvelo
