#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

class SetsRegistry;

// A Set file chosen from outside the default Sets folder is copied into it
// (adopted) so that every Set the operator works on lives in one folder and
// is known to the registry. The source is never changed: it is read through
// SQLite from a read-only connection, so saves still sitting in its "-wal"
// (a writer that was killed, or another instance that has it open) reach the
// copy, and the copy is checked whole before it gets its name.

struct AdoptedSet
{
    juce::File file; // empty on failure
    juce::String stableSetId;
    juce::String displayName;
    juce::String contentFingerprint;
};

// Copies the database `source` into `destination` (which must not exist)
// through a read-only connection ("VACUUM INTO"), then checks the copy with
// "PRAGMA integrity_check". On false the destination and its side files are
// gone and `error` tells why.
bool copySetDatabase (const juce::File& source, const juce::File& destination, juce::String& error);

// Adopts `source` into `setsFolder` (the default Sets folder, already made)
// under a new "set_<32 hex>.tarvelo" name: copies it, opens the copy
// read-write (schema update and migrations run on the copy), loads it and
// checks it has a stable Set id, publishes it, and registers it (a registry
// write that fails is not reported; `registry` may be closed). On failure the
// result's file is empty, no working file is left and `error` holds the
// operator text. Message thread (it builds a SetModel).
AdoptedSet adoptSetIntoSetsFolder (const juce::File& source, const juce::File& setsFolder, SetsRegistry& registry,
                                   juce::String& error);

// "Adopted \"<name>\" into your Sets": the display name, else the source's
// file name without extension.
juce::String adoptionStatusText (const AdoptedSet& adopted, const juce::File& source);

// True when `setsFolder` is not empty and `file` lies inside it, at any depth.
bool isInsideSetsFolder (const juce::File& file, const juce::File& setsFolder);

// The stable Set id stored in a Set file, read from a read-only connection
// (the file is not touched: no journal mode change, no checkpoint); empty
// when the file cannot be read or is too old to have one.
juce::String readStableSetIdReadOnly (const juce::File& file);

// What to do with a Set file the operator chose in the open dialog.
struct ChosenSetDecision
{
    enum class Action
    {
        duplicateCheck, // open where it lies, through the duplicate check
        openRegistered, // open `file`, the copy the registry already holds
        adopt           // copy it into the Sets folder first
    };
    Action action = Action::duplicateCheck;
    juce::File file; // the registered copy for openRegistered
};

// Inside the Sets folder or without a readable stable id: duplicate check. A
// registered, not deleted id whose file exists inside the Sets folder: that
// file (choosing the same outside file twice opens the first copy). A deleted
// id: the duplicate check, which offers the restore. Otherwise: adopt.
ChosenSetDecision decideChosenSetFile (const juce::File& chosen, const juce::File& setsFolder, SetsRegistry& registry);

} // namespace tarvelo
