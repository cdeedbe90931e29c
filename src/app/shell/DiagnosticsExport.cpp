/*
 * Gathers a support bundle and writes it as one ZIP. exportDiagnosticsBundle checks the
 * destination, fills a DiagnosticsBundleInfo with facts about the program and the system, then
 * lets BundleEntries collect texts and file copies in memory. Both work on that same info: an
 * added entry records its name there and an unreadable file a warning, which is why the manifest
 * and the README come last. The archive then goes to a temporary sibling that is renamed into
 * place. An unreadable source does not stop the export; the destination, the ZIP writer and the
 * rename can.
 */
#include "app/shell/DiagnosticsExport.h"

#include "app/shell/AppInfo.h"
#include "packages/ZipArchiveWriter.h"
#include "platform/AppDataPaths.h"
#include "platform/AtomicRename.h"
#include "platform/ProgramProcesses.h"
#include "runtime/RuntimeFiles.h"

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace tarvelo
{

namespace
{

// The entries of one bundle, kept in the order they were added, with the
// names recorded and the problems gathered on the way.
class BundleEntries final
{
public:
    // Keeps a reference, not a copy: `infoToFill` must outlive this object, and what is added here
    // shows in the caller's info at once.
    explicit BundleEntries (DiagnosticsBundleInfo& infoToFill) : info (infoToFill) {}

    // The name recorded in info.artifacts is the one uniqueName settled on, so the list matches
    // the archive even when a name had to be numbered.
    void addText (const juce::String& name, const juce::String& text)
    {
        Entry entry { uniqueName (name), {}, juce::Time::getCurrentTime() };
        // getNumBytesAsUTF8 leaves out the terminating zero, so the entry holds the text alone.
        entry.bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        info.artifacts.add (entry.name);
        entries.push_back (std::move (entry));
    }

    // The file's last bytes, redacted; a file that cannot be read is a warning.
    void addFileCopy (const juce::String& name, const juce::File& source)
    {
        // A failed read returns before addText, so the file gets no entry and its name is not
        // recorded as an artifact.
        const auto tail = readFileTail (source);
        if (! tail.ok)
        {
            info.warnings.add ("Could not read " + source.getFullPathName());
            return;
        }
        addText (name, redactedCopyText (tail));
    }

    // The newest `limit` files, each under `prefix` + its safe name + ".txt";
    // with a `kind`, a warning counts those left out.
    void addNewestFileCopies (const juce::String& prefix, juce::Array<juce::File> files, int limit,
                              const juce::String& kind)
    {
        // `files` is this method's own copy, so sorting it leaves the caller's array alone. Equal
        // times fall back to the file name, which keeps the order, and so the choice of files at
        // the limit, repeatable.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            const auto ta = a.getLastModificationTime(), tb = b.getLastModificationTime();
            return ta != tb ? ta > tb : a.getFileName() < b.getFileName();
        });
        for (int i = 0; i < files.size() && i < limit; ++i)
            addFileCopy (prefix + sanitizeZipEntryName (files[i].getFileName()) + ".txt", files[i]);
        // With 25 session files and a limit of 20 the warning would count 5. An empty `kind` drops
        // the surplus without a word, as the log files do.
        if (files.size() > limit && kind.isNotEmpty())
            info.warnings.add (juce::String (files.size() - limit) + " older " + kind + " not included (only the "
                               + juce::String (limit) + " newest).");
    }

    // The archive at `file`; false with the writer's error.
    bool write (const juce::File& file, juce::String& error, bool& couldBegin)
    {
        ZipArchiveWriter writer (file);
        couldBegin = true;
        for (auto& entry : entries)
        {
            // The bytes are moved out of each entry, so one BundleEntries can be written only
            // once.
            if (! writer.addEntry (entry.name, std::move (entry.bytes), ZipArchiveWriter::Compression::deflate,
                                   entry.added))
            {
                couldBegin = false;
                error = writer.getError();
                return false;
            }
        }
        entries.clear();
        if (! writer.finish())
        {
            error = writer.getError();
            return false;
        }
        return true;
    }

private:
    struct Entry
    {
        juce::String name;
        juce::MemoryBlock bytes;
        juce::Time added;
    };

    // Two files whose safe names meet keep both: the later one is numbered.
    juce::String uniqueName (const juce::String& name) const
    {
        // The split is at the last dot, so a second "logs/a.log.txt" becomes "logs/a.log-2.txt"
        // and a third "logs/a.log-3.txt". Names passed in need an extension for this to work.
        auto candidate = name;
        for (int n = 2; info.artifacts.contains (candidate); ++n)
            candidate = name.upToLastOccurrenceOf (".", false, false) + "-" + juce::String (n) + "."
                        + name.fromLastOccurrenceOf (".", false, false);
        return candidate;
    }

    // Its artifacts list doubles as the set of names already taken, which uniqueName searches.
    DiagnosticsBundleInfo& info;
    std::vector<Entry> entries;
};

// Looks in the folder itself, not below it. A missing folder gives an empty array, for which
// addNewestFileCopies adds neither entries nor a warning.
juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& wildcard)
{
    if (! folder.isDirectory())
        return {};
    return folder.findChildFiles (juce::File::findFiles, false, wildcard);
}

// Adds exactly one entry either way: the selected journal lines, or the reason they could not be
// read. A failure is also noted in the warnings, and the export goes on.
void addJournalEntry (BundleEntries& entries, DiagnosticsBundleInfo& info, const DiagnosticsExportOptions& options,
                      const juce::String& executableName)
{
    const auto journal = options.journalProvider
                             ? options.journalProvider()
                             : platform::readJournal ({ "journalctl", platform::crashJournalArguments() });
    if (! journal.ok)
    {
        const auto reason = journal.error.isNotEmpty() ? journal.error : juce::String ("Journal collection failed.");
        entries.addText ("event-log-error.txt", reason + "\n");
        info.warnings.add ("Journal collection failed: " + journal.error);
        return;
    }
    const auto selection = selectProgramJournalEntries (journal.output, executableName);
    // With nothing kept the entry holds a plain sentence instead of JSON lines, so a reader can
    // tell an empty selection from a failed read.
    entries.addText ("event-log.jsonl",
                     selection.kept > 0 ? selection.text : juce::String ("No matching Tarvelo journal entries were found.\n"));
}

} // namespace

DiagnosticsExportOptions makeDiagnosticsExportOptions()
{
    DiagnosticsExportOptions options;
    options.appVersion = app::applicationVersion();
    options.buildNumber = app::buildNumber();
    // The file name carries the time of this call, along with the version and build set just
    // above, so options should be made anew for each export.
    options.destination = defaultDiagnosticsExportFolder().getChildFile (
        diagnosticsFileName (juce::Time::getCurrentTime(), options.appVersion, options.buildNumber));
    options.appDataRoot = platform::appDataRoot();
    options.crashDumpFolder = crashDumpFolder();
    options.installPath = platform::runningExecutablePath();
    return options;
}

bool exportDiagnosticsBundle (const DiagnosticsExportOptions& options, DiagnosticsExportResult& result)
{
    // Clears what an earlier export left in a reused result; `ok` then stays false on every early
    // return.
    result = {};
    result.zipFile = options.destination;
    if (options.destination == juce::File())
    {
        result.error = "No diagnostics ZIP destination was provided.";
        return false;
    }
    const auto folder = options.destination.getParentDirectory();
    // createDirectory also succeeds when the folder is already there, so an existing destination
    // folder is no error.
    if (! folder.createDirectory() || ! folder.isDirectory())
    {
        result.error = "Could not create diagnostics folder: " + folder.getFullPathName();
        return false;
    }

    // Declared before `entries`, which refers to it, and so destroyed after it.
    DiagnosticsBundleInfo info;
    info.exportedAt = formatRuntimeTime (juce::Time::currentTimeMillis());
    info.appVersion = options.appVersion.isNotEmpty() ? options.appVersion : juce::String (app::applicationVersion());
    // A build number of 0, the default in the options, falls back to the program's own, as do an
    // empty version and an empty install path.
    info.buildNumber = options.buildNumber >= 1 ? options.buildNumber : app::buildNumber();
    info.installPath = options.installPath.isNotEmpty() ? options.installPath : platform::runningExecutablePath();
    info.osDescription = juce::SystemStats::getOperatingSystemName();
    info.osIs64Bit = juce::SystemStats::isOperatingSystem64Bit();
    info.processIs64Bit = sizeof (void*) == 8;
    info.appDataRoot = options.appDataRoot.getFullPathName();
    info.appDataExists = options.appDataRoot.isDirectory();
    // Read before the inventory below, which needs its core pattern to look for dumps.
    info.localDumps = options.localDumpsStatusProvider ? options.localDumpsStatusProvider()
                                                       : readLocalDumpsStatus (options.crashDumpFolder);
    // The bare file name of the install path is what the dump inventory, the journal selection and
    // the process scan are all given to recognise the program by. An options.installPath naming
    // another file changes all three.
    const auto executableName = juce::File (info.installPath).getFileName();
    const auto inventory = collectCrashDumpInventory (options.crashDumpFolder, info.localDumps.corePattern,
                                                      executableName, options.dumpLimit);
    info.crashDumpFolder = inventory.folder;
    info.crashDumpFolderExists = inventory.folderExists;
    info.crashDumpNote = inventory.note;
    info.crashDumps = inventory.dumps;

    BundleEntries entries (info);
    const auto& root = options.appDataRoot;
    entries.addText ("appdata/metadata.txt", appDataInventoryText (root));

    const auto logs = root.getChildFile ("logs");
    // The README stands in only for a missing folder; an existing folder without "*.log" files
    // adds no entry.
    if (logs.isDirectory())
        entries.addNewestFileCopies ("logs/", filesIn (logs, "*.log"), options.logLimit, {});
    else
        entries.addText ("logs/README.txt", "No Tarvelo logs folder was found.\n");

    if (const auto coordination = root.getChildFile ("coordination.log"); coordination.existsAsFile())
        entries.addFileCopy ("coordination/coordination.log.txt", coordination);

    const auto instances = root.getChildFile ("instances");
    entries.addNewestFileCopies ("instances/sessions/", filesIn (instances, "*.session.json"),
                                 diagnosticsRuntimeFileLimit, "session files");
    entries.addNewestFileCopies ("instances/locks/", filesIn (instances.getChildFile ("locks"), "*"),
                                 diagnosticsRuntimeFileLimit, "lock files");

    if (const auto loudness = root.getChildFile ("loudness-faults.jsonl"); loudness.existsAsFile())
        entries.addFileCopy ("audio/loudness-faults.json", loudness);

    // Must come before the manifest and the README, because it can still add a warning to `info`.
    addJournalEntry (entries, info, options, executableName);

    // A provider's text goes in as it is: the filter by user below applies to the scan alone.
    if (options.processListProvider)
        entries.addText ("processes.csv", options.processListProvider());
    else
    {
        auto scan = platform::scanProgramProcesses (options.procRoot, executableName);
        // Other users' sessions of the program are theirs, not this report's.
        std::erase_if (scan.processes, [] (const platform::ProgramProcess& process)
                       { return process.ownerUid != (std::int64_t) ::getuid(); });
        entries.addText ("processes.csv", processListCsv (scan.processes, scan.ok));
    }

    entries.addText ("local-dumps/status.txt", localDumpsStatusText (info.localDumps));
    entries.addText ("local-dumps/inventory.txt", crashDumpInventoryText (inventory));
    // The argument is built before addText records the name, so the info the manifest is made from
    // does not yet list "manifest.json" or "README.txt". An entry added after this line would be
    // absent from it as well.
    entries.addText ("manifest.json", diagnosticsManifestJson (info));
    entries.addText ("README.txt", diagnosticsReadmeText (info));

    // A sibling lies in the same folder, and so normally on the same file system, which an atomic
    // rename needs. For "a.zip" the name is "a.tmp-<uuid>.zip"; the fresh UUID keeps two exports
    // from sharing a temporary file.
    const auto temporary = options.destination.getSiblingFile (options.destination.getFileNameWithoutExtension() + ".tmp-"
                                                               + juce::Uuid().toDashedString() + ".zip");
    temporary.deleteFile();
    juce::String zipError;
    bool couldBegin = true;
    if (! entries.write (temporary, zipError, couldBegin))
    {
        result.error = couldBegin ? juce::String ("ZIP writer failed.")
                                  : "Could not open diagnostics ZIP for write: " + zipError;
        temporary.deleteFile();
        return false;
    }
    if (! platform::renameOverAtomically (temporary, options.destination))
    {
        result.error = "Could not move diagnostics ZIP into place.";
        temporary.deleteFile();
        return false;
    }
    result.ok = true;
    // `entries` still refers to `info`, so nothing may be added after this move. On a failed
    // export result.info keeps its defaults.
    result.info = std::move (info);
    return true;
}

} // namespace tarvelo
