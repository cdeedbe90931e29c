#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// Whether the JACK server that a client open would reach may be running.
//
// libjack sets up its process-wide state at every client open, also when no
// server runs: among it a Berkeley DB environment in /dev/shm/jack_db-<uid>,
// created there if missing, and a thread of its own; a failed open tears it
// all down again. A server that ends cleanly removes those same files, and
// an open at that moment can leave a region file of the database empty: from
// then on every JACK server and client of that user dies of SIGBUS as it
// opens the database, until the files are removed. So no open is tried while
// the server's socket is not there: a look-up once a second with no server,
// the usual case on a machine without JACK, then touches nothing of JACK's.
//
// The JACK 2 server listens on /dev/shm/jack_<server>_<uid>_0 (the default
// server, or JACK_DEFAULT_SERVER, '/' and '\' written as '_'; without the
// uid for a JACK_PROMISCUOUS_SERVER). A JACK 1 server keeps a folder
// /dev/shm/jack-<uid>/<server>. Other implementations of libjack (PipeWire's)
// keep neither: for those the answer is always yes.
bool jackServerMayBeRunning (const void* symbolOfTheLoadedLibjack);

// The socket path above, for a server name, a user and the promiscuous mode.
juce::String jack2ServerSocketPath (const juce::String& serverName, int uid, bool promiscuous);

// What /dev/shm tells of the server a client open would reach: a JACK 2
// socket that is there or not, or nothing to go by (another libjack, or a
// JACK 1 folder, whose server's entry is one level further in).
enum class JackServerSighting
{
    absent,
    present,
    cannotTell
};
JackServerSighting jackServerSighting (const void* symbolOfTheLoadedLibjack);

// The names of the entries in /dev/shm whose coming or going may be that
// server's start or end: the JACK 2 socket and the JACK 1 folder.
juce::StringArray jackServerEntryNames();

} // namespace tarvelo::platform
