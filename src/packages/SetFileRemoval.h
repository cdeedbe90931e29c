#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// How removing a rejected Set file went.
struct SetFileRemoval
{
    bool clean = false;          // the file and both sidecars are gone
    bool primaryRemoved = false; // the Set file is gone (whether or not it existed)
    bool primaryKept = false;    // the Set file is there and could not be deleted
    juce::String message;
};

// Deletes a rejected Set file, then its "-wal" and "-shm". A Set file that
// cannot be deleted keeps its sidecars (they belong to it); sidecars that
// outlive their file are named in the message. Failures are logged with
// "[package.discard] ". Runs on the caller's thread.
SetFileRemoval removeSetFileWithCompanions (const juce::File& setFile);

} // namespace tarvelo
