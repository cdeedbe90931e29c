#pragma once

// Helpers shared by the Set file store tests: Set files of older schemas built
// with plain SQL, a model with varied content, a log catcher, and the sqlite3
// command-line tool as an outside witness.

#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace tarvelo::test
{

// Runs SQL on a file through a bare connection (no PRAGMA, no gate), as an
// older program or a hand edit would. Fails the current test on error.
void execOnFile (const juce::File& file, const juce::String& sql);

// First column of the first row as text ("" when there is none).
juce::String queryText (const juce::File& file, const juce::String& sql);

// The file's bytes (read only while no connection in this process holds it).
juce::MemoryBlock fileBytes (const juce::File& file);

// Output of the sqlite3 command-line tool run on the file, trimmed.
std::string sqliteCli (const juce::File& file, const std::string& sql);

// A Set file of schema 2: meta, banks and carts with the legacy audio
// columns, no sets table. Two Banks; pad 1 loops with gain -6 dB, pad 2 has
// default audio, pad 3 a fade-out of 251 ms.
void writeSchema2File (const juce::File& file);

// A Set file of schema 17: every column up to the audio inheritance, no audio
// markers and no intent tables. Same pads as writeSchema2File, with the loop
// flag of pad 1 set but its behaviour columns left at their defaults.
void writeSchema17File (const juce::File& file);

// A current file, created and saved by the store from `model`.
void writeCurrentFile (const juce::File& file, SetModel& model);

// A model with six Banks and pads that exercise every column: overrides and
// inheritance on each audio and playback axis, routing, MIDI, hot cue, notes
// with non-ASCII text, analysis figures.
std::unique_ptr<SetModel> makeVariedModel();

// Collects every line written through juce::Logger while it lives.
class LogCatcher final : public juce::Logger
{
public:
    LogCatcher();
    ~LogCatcher() override;

    juce::StringArray lines;
    bool contains (const juce::String& fragment) const;

private:
    void logMessage (const juce::String& message) override;
    juce::Logger* previous = nullptr;
};

} // namespace tarvelo::test
