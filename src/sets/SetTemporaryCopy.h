#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The editable copy of a Set another instance holds: a second Set file next
// to it, without its identity (empty stable Set id and content fingerprint,
// so the copy becomes a Set of its own at its first save). The held file is
// only read, through SQLite, so saves its owner still keeps in its "-wal"
// reach the copy; the copy is built and checked under a temporary name and
// moved onto its final name only where no file is, so nothing is ever
// replaced. Free functions, message thread in practice (any thread works).

// The first free name in the file's folder: "<name> copy<ext>", then
// "<name> copy (2)<ext>" to "<name> copy (99)<ext>" (gaps are reused); an
// empty file when all 99 are taken. Built from the file name, never from the
// Set's display name.
juce::File nextCopyFileName (const juce::File& file);

struct TemporaryCopyResult
{
    enum class Fault
    {
        none,
        noName,       // all 99 copy names are taken
        copyFailed,   // the copy could not be made, checked or stripped of its identity
        finaliseFailed // the finished copy could not be given its name
    };
    Fault fault = Fault::noName;
    juce::File file;   // the copy (fault none), else the name it was meant to have
    juce::String detail; // why, for the log
};

// Makes the copy of `locked` under the next free copy name, picked now (a
// name taken meanwhile, by another instance making the same copy, moves on
// to the next free one). On any fault no temporary file is left.
TemporaryCopyResult createTemporarySetCopy (const juce::File& locked);

} // namespace tarvelo
