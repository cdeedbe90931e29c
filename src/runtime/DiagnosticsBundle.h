#pragma once

#include "runtime/CrashDumpRegistration.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

namespace platform
{
struct ProgramProcess;
}

// The texts of the diagnostics bundle: what each entry of the support ZIP
// holds, built from plain records so that each can be checked alone. The
// ZIP itself is written by the application's export (app/shell); nothing
// here writes a file. Any thread.

// Every file copied into the bundle is read from at most its last 2 MiB.
inline constexpr std::int64_t diagnosticsCopyLimitBytes = 2 * 1024 * 1024;
// At most this many session files and lock files each (the newest).
inline constexpr int diagnosticsRuntimeFileLimit = 100;
// At most this many journal entries go into the bundle.
inline constexpr int diagnosticsJournalEntryLimit = 80;

// One core file found on this computer: listed and hashed, never copied.
struct CrashDumpEntry
{
    juce::String path;       // full path
    std::int64_t bytes = 0;
    juce::String modified;   // ISO 8601, local time with milliseconds and offset
    juce::String sha256;     // 64 lower-case hex digits
};

// Where core files may be and which of them were found, newest first.
struct CrashDumpInventory
{
    juce::String folder;     // the program's crash-dump folder
    bool folderExists = false;
    juce::String corePattern;
    juce::String note;
    std::vector<CrashDumpEntry> dumps;
};

// The summary README.txt and manifest.json are written from.
struct DiagnosticsBundleInfo
{
    juce::String exportedAt;
    juce::String appVersion;
    int buildNumber = 0;
    juce::String osDescription;
    bool osIs64Bit = true;
    bool processIs64Bit = true;
    juce::String installPath;
    juce::String appDataRoot;
    bool appDataExists = false;
    bool crashDumpFolderExists = false;
    juce::String crashDumpFolder;
    juce::String crashDumpNote;
    std::vector<CrashDumpEntry> crashDumps; // newest first
    LocalDumpsStatus localDumps;
    juce::StringArray artifacts;            // the entry names added, each once
    juce::StringArray warnings;
};

//==============================================================================
// Copied text

// Bytes to text one byte at a time: a zero byte becomes "<NUL>", another
// control byte (not tab, LF or CR) "<0x" + two lower-case hex digits + ">",
// every other byte the character of that code (0x80..0xFF as U+0080..U+00FF).
juce::String toValidUtf8Text (const void* data, std::size_t size);

// Every line (split at LF, CR LF or CR) whose lower-cased text holds "token"
// or "email" loses what follows its first "=" (replaced by "<redacted>"), or
// becomes "<redacted>" as a whole when it has no "=". Lines are joined with
// LF; a final line end stays one LF.
juce::String redactSensitiveValues (const juce::String& text);

// The last bytes of a file: the whole file when it is at most `limitBytes`,
// else at most `limitBytes` from the first line start inside them (a line
// longer than the bound is kept as its last `limitBytes`).
struct FileTail
{
    bool ok = false;               // the file could be read
    juce::MemoryBlock bytes;
    std::int64_t omittedBytes = 0; // bytes before the copy
};

FileTail readFileTail (const juce::File& file, std::int64_t limitBytes = diagnosticsCopyLimitBytes);

// A tail as the bundle stores it: redacted text, under the first line
// "[earlier N bytes not included]" when bytes were left out.
juce::String redactedCopyText (const FileTail& tail);

// An entry name from a file name: "\" becomes "/", only the text after the
// last "/" stays, and each of : * ? " < > | becomes "_".
juce::String sanitizeZipEntryName (const juce::String& name);

//==============================================================================
// Inventories

// "appdata_root=", "exists=", then one line per direct child of the root:
// "dir=" or "file=" + name, " | bytes=" + size ("n/a" for a folder),
// " | modified=" + time, and " | excluded" for the media and package folders
// whose contents never go into the bundle.
juce::String appDataInventoryText (const juce::File& appDataRoot);

// The folders and file-name wildcards core files of this program may have:
// the crash-dump folder (the program's working folder, where a relative
// core_pattern puts them) with "core*", and for an absolute core_pattern its
// folder with its name, %e as `executableName` and every other % field as
// "*". A pipe ("|...") hands cores to a collector and adds no place.
struct CoreFilePlace
{
    juce::File folder;
    juce::String wildcard;
};

std::vector<CoreFilePlace> coreFilePlaces (const juce::File& crashDumpFolder, const juce::String& corePattern,
                                           const juce::String& executableName);

// The newest `limit` core files of those places, each measured and hashed.
CrashDumpInventory collectCrashDumpInventory (const juce::File& crashDumpFolder, const juce::String& corePattern,
                                              const juce::String& executableName, int limit);

// "folder=", "folder_exists=", "core_pattern=", "note=", then one line per
// core file: path, " | bytes=", " | modified=", " | sha256=".
juce::String crashDumpInventoryText (const CrashDumpInventory& inventory);

// "checked=", "registered=", "write_attempted=", "write_ok=", "dump_folder=",
// "core_soft_limit=", "core_hard_limit=", "core_pattern=" and "error=" when
// there is one, each line ended by LF.
juce::String localDumpsStatusText (const LocalDumpsStatus& status);
juce::var localDumpsStatusJson (const LocalDumpsStatus& status);

// "pid,process_name,path", then one line per process: the pid, the file name
// and the path in double quotes (inner quotes doubled, a leading formula
// character neutralised as platform::quotedSafeCsvField does). When /proc
// could not be listed: the header and "error,/proc scan failed,".
juce::String processListCsv (const std::vector<platform::ProgramProcess>& processes, bool scanOk);

//==============================================================================
// The journal

// One line of `journalctl -o json` as the bundle keeps it: a JSON object of
// __REALTIME_TIMESTAMP, MESSAGE, _PID, _COMM, _EXE, SYSLOG_IDENTIFIER,
// COREDUMP_EXE and COREDUMP_SIGNAL_NAME (those present, in that order) and
// nothing else; empty text for a line that is not a JSON object.
juce::String journalEntryForBundle (const juce::String& line);

// The kept entries of the journal's output (newest first): each line
// rewritten, kept when its lower-cased text holds the lower-cased
// executable name, at most `limit`, each ended by LF. Empty when none.
struct JournalSelection
{
    juce::String text;
    int kept = 0;
};

JournalSelection selectProgramJournalEntries (const juce::String& journalOutput, const juce::String& executableName,
                                              int limit = diagnosticsJournalEntryLimit);

//==============================================================================
// Manifest, README and file name

// One JSON object on one line, keys in the bundle's documented order.
juce::String diagnosticsManifestJson (const DiagnosticsBundleInfo& info);
juce::String diagnosticsReadmeText (const DiagnosticsBundleInfo& info);

// "Tarvelo-diagnostics-" + local time "%Y%m%d-%H%M%S" + "-v" + version +
// "-build" + build + ".zip".
juce::String diagnosticsFileName (juce::Time when, const juce::String& appVersion, int buildNumber);

// `documents` (empty: the user's Documents folder) + "Tarvelo Diagnostics".
juce::File defaultDiagnosticsExportFolder (const juce::File& documents = {});

} // namespace tarvelo
