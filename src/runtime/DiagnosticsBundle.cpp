/*
 * Turns plain records, file bytes and journal output into the texts of a support bundle. Copied
 * files go through readFileTail and then redactedCopyText, which converts the bytes to UTF-8 and
 * redacts the result line by line. Core files take another path: coreFilePlaces derives folders
 * and wildcards from the core pattern, collectCrashDumpInventory lists and hashes the matches, and
 * the manifest and README are written from entries of that kind. The functions share no changing
 * state, so apart from this flow of data no order of calls is needed.
 */
#include "runtime/DiagnosticsBundle.h"

#include "platform/CsvText.h"
#include "platform/ProgramProcesses.h"
#include "platform/Sha256.h"
#include "runtime/RuntimeFiles.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace tarvelo
{

namespace
{

// Compares byte by byte at each start position and folds only the line's A to Z, so lowerWord must
// already be lower-case ASCII; an upper-case letter in it would never match. "Access_Token=x"
// holds "token" at offset 7.
bool containsAsciiCaseless (std::string_view line, std::string_view lowerWord)
{
    if (line.size() < lowerWord.size())
        return false;
    for (std::size_t start = 0; start + lowerWord.size() <= line.size(); ++start)
    {
        std::size_t i = 0;
        while (i < lowerWord.size())
        {
            auto c = static_cast<unsigned char> (line[start + i]);
            if (c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char> (c - 'A' + 'a');
            if (c != static_cast<unsigned char> (lowerWord[i]))
                break;
            ++i;
        }
        if (i == lowerWord.size())
            return true;
    }
    return false;
}

// The redaction works on UTF-8 bytes: the words it looks for are ASCII, and
// no character the copy can hold lower-cases to an ASCII letter.
void appendRedactedLine (std::string& out, std::string_view line)
{
    // A match anywhere in the line counts, also inside a value or a longer word:
    // "path=/tmp/tokens.txt" becomes "path=<redacted>".
    if (! containsAsciiCaseless (line, "token") && ! containsAsciiCaseless (line, "email"))
    {
        out.append (line);
        return;
    }
    // The cut is at the first '=', so a value that holds '=' itself goes completely: "token=ab=cd"
    // becomes "token=<redacted>". Without any '=' there is no telling where a value begins, so the
    // whole line goes.
    const auto equals = line.find ('=');
    if (equals == std::string_view::npos)
        out.append ("<redacted>");
    else
        out.append (line.substr (0, equals + 1)).append ("<redacted>");
}

// Walks the text once, with lineStart at the first byte of the line being read. Looking at single
// bytes is enough, since LF and CR never occur inside a multi-byte UTF-8 character.
std::string redactUtf8 (std::string_view text)
{
    std::string out;
    out.reserve (text.size() + 16);
    std::size_t lineStart = 0;
    bool first = true;
    const auto endLine = [&] (std::size_t lineEnd)
    {
        if (! first)
            out.push_back ('\n');
        first = false;
        appendRedactedLine (out, text.substr (lineStart, lineEnd - lineStart));
    };
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c != '\n' && c != '\r')
            continue;
        endLine (i);
        // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line:
        // "a\r\nb" becomes "a\nb".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    // After a final line end lineStart equals the size: "a\n" has already given "a", and the LF is
    // added back below. Text without one still has its last line to write. Empty text meets
    // neither case and stays empty.
    const bool endedWithLineEnd = ! text.empty() && lineStart == text.size();
    if (! endedWithLineEnd && ! text.empty())
        endLine (text.size());
    if (endedWithLineEnd)
        out.push_back ('\n');
    return out;
}

// Every byte gets a valid UTF-8 form, so no input can fail. The source is read as one character
// per byte, not as UTF-8: an é stored as the two bytes C3 A9 comes out as two characters.
std::string utf8OfBytes (const void* data, std::size_t size)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve (size + size / 8);
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (std::size_t i = 0; i < size; ++i)
    {
        const auto b = bytes[i];
        // Tested before the control bytes, whose range includes it. A raw zero would end the JUCE
        // string made from this text.
        if (b == 0)
            out.append ("<NUL>");
        else if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
        {
            out.append ("<0x");
            out.push_back (hexDigits[b >> 4]);
            out.push_back (hexDigits[b & 0xf]);
            out.push_back ('>');
        }
        else if (b < 0x80)
            out.push_back (static_cast<char> (b));
        else
        {
            // Two-byte UTF-8: the top two bits go into the lead byte, the low six into the second.
            // 0xe9 gives 0xc3 0xa9, which is U+00E9.
            out.push_back (static_cast<char> (0xc0 | (b >> 6)));
            out.push_back (static_cast<char> (0x80 | (b & 0x3f)));
        }
    }
    return out;
}

juce::String isoTime (juce::Time time)
{
    return formatRuntimeTime (time.toMilliseconds());
}

juce::String boolText (bool value)
{
    return value ? "true" : "false";
}

// A core_pattern file name as a wildcard: %e the executable's name, %% a
// percent sign, any other field "*".
juce::String corePatternWildcard (const juce::String& name, const juce::String& executableName)
{
    // With the executable name "tarvelo", "core.%e.%p.%t" becomes "core.tarvelo.*.*"; fields that
    // touch, as in "%p%t", share one "*".
    juce::String out;
    for (int i = 0; i < name.length(); ++i)
    {
        const auto c = name[i];
        // A '%' as the last character has no field after it and is copied as it stands.
        if (c != '%' || i + 1 >= name.length())
        {
            out << juce::String::charToString (c);
            continue;
        }
        const auto field = name[++i];
        if (field == '%')
            out << "%";
        else if (field == 'e')
            out << executableName;
        else if (! out.endsWithChar ('*'))
            out << "*";
    }
    return out;
}

} // namespace

//==============================================================================
juce::String toValidUtf8Text (const void* data, std::size_t size)
{
    const auto utf8 = utf8OfBytes (data, size);
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}

juce::String redactSensitiveValues (const juce::String& text)
{
    const auto redacted = redactUtf8 (text.toStdString());
    return juce::String::fromUTF8 (redacted.data(), static_cast<int> (redacted.size()));
}

// Leaves ok false whenever opening, measuring, seeking or a full read fails, as when the file
// shrinks after it was measured, so check ok before using bytes. An empty file is a success with
// no bytes.
FileTail readFileTail (const juce::File& file, std::int64_t limitBytes)
{
    FileTail tail;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return tail;
    const auto size = in.getTotalLength();
    if (size < 0)
        return tail;
    if (size <= limitBytes)
    {
        if (size > 0 && in.readIntoMemoryBlock (tail.bytes, static_cast<juce::int64> (size)) != static_cast<size_t> (size))
            return tail;
        tail.ok = true;
        return tail;
    }

    // One byte before the window tells whether the window begins a line.
    const auto windowStart = size - limitBytes - 1;
    // The size is above the limit here, so windowStart is at least 0. For 10 bytes and a limit of
    // 4 it is 5, and the window holds bytes 5 to 9. If byte 5 is an LF, start is 1 and bytes 6 to
    // 9 are kept; if the first LF is byte 7, start is 3 and only bytes 8 and 9 are.
    juce::MemoryBlock window;
    if (! in.setPosition (windowStart)
        || in.readIntoMemoryBlock (window, static_cast<juce::int64> (limitBytes + 1)) != static_cast<size_t> (limitBytes + 1))
        return tail;
    const auto* bytes = static_cast<const char*> (window.getData());
    const auto length = static_cast<std::int64_t> (window.getSize());
    std::int64_t start = -1;
    for (std::int64_t i = 0; i < length; ++i)
    {
        if (bytes[i] == '\n' || bytes[i] == '\r')
        {
            // A CR LF pair is passed as one, or the copy would begin with a stray empty line.
            start = (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n') ? i + 2 : i + 1;
            break;
        }
    }
    if (start < 0)
        start = 1; // one line longer than the bound: its last part
    tail.bytes.append (bytes + start, static_cast<size_t> (length - start));
    // Counted from the start of the file, so it covers the partial line dropped from the window
    // too: with windowStart 5 and start 3, 8 bytes are left out.
    tail.omittedBytes = windowStart + start;
    tail.ok = true;
    return tail;
}

// The order matters: the bytes are made text before redaction, and the notice goes in last, so
// that it is a line of its own that redaction does not see. Its number counts bytes of the source
// file, not of the converted text.
juce::String redactedCopyText (const FileTail& tail)
{
    auto text = redactUtf8 (utf8OfBytes (tail.bytes.getData(), tail.bytes.getSize()));
    if (tail.omittedBytes > 0)
        text.insert (0, "[earlier " + std::to_string (tail.omittedBytes) + " bytes not included]\n");
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

// Backslashes are turned first so that one cut handles both separators: "logs\a:b.txt" becomes
// "logs/a:b.txt", then "a:b.txt", then "a_b.txt". A name without a separator is kept whole, and
// one ending in a separator gives empty text.
juce::String sanitizeZipEntryName (const juce::String& name)
{
    auto cleaned = name.replaceCharacter ('\\', '/');
    cleaned = cleaned.fromLastOccurrenceOf ("/", false, false);
    for (const auto c : { ':', '*', '?', '"', '<', '>', '|' })
        cleaned = cleaned.replaceCharacter (static_cast<juce::juce_wchar> (c), '_');
    return cleaned;
}

//==============================================================================
juce::String appDataInventoryText (const juce::File& appDataRoot)
{
    juce::String text;
    text << "appdata_root=" << appDataRoot.getFullPathName() << "\n";
    text << "exists=" << boolText (appDataRoot.exists()) << "\n";
    if (! appDataRoot.isDirectory())
        return text;

    auto children = appDataRoot.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);
    // The file system lists children in no fixed order; sorting by name makes two inventories
    // comparable.
    std::sort (children.begin(), children.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    static const juce::StringArray excluded { "uploads", "cache", "staging", "package-operations", "media.db" };
    for (const auto& child : children)
    {
        const bool isFolder = child.isDirectory();
        text << (isFolder ? "dir=" : "file=") << child.getFileName() << " | bytes="
             << (isFolder ? juce::String ("n/a") : juce::String (child.getSize())) << " | modified="
             << isoTime (child.getLastModificationTime());
        // Marks the entry, ignoring case, but still lists it; only its metadata is read here, not
        // its contents.
        if (excluded.contains (child.getFileName(), true))
            text << " | excluded";
        text << "\n";
    }
    return text;
}

// For "/var/crash/core.%e.%p" and the executable "tarvelo" the second place is "/var/crash" with
// "core.tarvelo.*". The crash-dump folder comes first whatever the pattern is.
std::vector<CoreFilePlace> coreFilePlaces (const juce::File& crashDumpFolder, const juce::String& corePattern,
                                           const juce::String& executableName)
{
    std::vector<CoreFilePlace> places { { crashDumpFolder, "core*" } };
    const auto pattern = corePattern.trim();
    // Both a relative pattern and a pipe stop here, since neither starts with '/'.
    if (! pattern.startsWithChar ('/'))
        return places;
    const auto folderPart = pattern.upToLastOccurrenceOf ("/", false, false);
    const auto namePart = pattern.fromLastOccurrenceOf ("/", false, false);
    if (folderPart.containsChar ('%') || namePart.isEmpty())
        return places; // a folder that changes per crash cannot be listed
    places.push_back ({ juce::File (folderPart.isEmpty() ? juce::String ("/") : folderPart),
                        corePatternWildcard (namePart, executableName) });
    return places;
}

// Gathers the matches of all places, sorts them, and only then measures and hashes from the front,
// so at most limit core files are read through.
CrashDumpInventory collectCrashDumpInventory (const juce::File& crashDumpFolder, const juce::String& corePattern,
                                              const juce::String& executableName, int limit)
{
    CrashDumpInventory inventory;
    inventory.folder = crashDumpFolder.getFullPathName();
    inventory.folderExists = crashDumpFolder.isDirectory();
    inventory.corePattern = corePattern;

    juce::Array<juce::File> found;
    // An absolute pattern can point at the crash-dump folder itself, so both places may find one
    // file; the duplicate is dropped here.
    for (const auto& place : coreFilePlaces (crashDumpFolder, corePattern, executableName))
        if (place.folder.isDirectory())
            for (const auto& file : place.folder.findChildFiles (juce::File::findFiles, false, place.wildcard))
                found.addIfNotAlreadyThere (file);

    // Each time is read once and stored. Asking the file system inside the comparison could give
    // changing answers during the sort, which std::sort does not allow.
    std::vector<std::pair<juce::Time, juce::File>> byAge;
    for (const auto& file : found)
        byAge.emplace_back (file.getLastModificationTime(), file);
    std::sort (byAge.begin(), byAge.end(), [] (const auto& a, const auto& b)
    {
        // Equal times fall back to the path, so the order does not depend on how the folders were
        // listed.
        return a.first != b.first ? a.first > b.first : a.second.getFullPathName() < b.second.getFullPathName();
    });
    for (const auto& [modified, file] : byAge)
    {
        if (static_cast<int> (inventory.dumps.size()) >= limit)
            break;
        CrashDumpEntry entry;
        entry.path = file.getFullPathName();
        entry.bytes = file.getSize();
        entry.modified = isoTime (modified);
        juce::FileInputStream in (file);
        // A file that cannot be opened, for instance a core owned by another user, stays in the
        // list with an empty hash.
        if (in.openedOk())
            entry.sha256 = sha256OfStream (in);
        inventory.dumps.push_back (entry);
    }

    if (! inventory.dumps.empty())
        inventory.note = "Crash dumps were found. The bundle includes inventory only; dump files may contain private memory.";
    else if (! inventory.folderExists)
        inventory.note = "Crash dump folder not found.";
    else
        inventory.note = "No crash dumps were found.";
    // Added to whichever note was chosen, since a collector may store its dumps outside the places
    // searched above.
    if (corePattern.trim().startsWithChar ('|'))
        inventory.note << " core_pattern hands core dumps to a collector; list them with coredumpctl.";
    return inventory;
}

juce::String crashDumpInventoryText (const CrashDumpInventory& inventory)
{
    juce::String text;
    text << "folder=" << inventory.folder << "\n"
         << "folder_exists=" << boolText (inventory.folderExists) << "\n"
         << "core_pattern=" << inventory.corePattern << "\n"
         << "note=" << inventory.note << "\n";
    for (const auto& dump : inventory.dumps)
        text << dump.path << " | bytes=" << juce::String (dump.bytes) << " | modified=" << dump.modified
             << " | sha256=" << dump.sha256 << "\n";
    return text;
}

juce::String localDumpsStatusText (const LocalDumpsStatus& status)
{
    juce::String text;
    text << "checked=" << boolText (status.checked) << "\n"
         << "registered=" << boolText (status.registered) << "\n"
         << "write_attempted=" << boolText (status.writeAttempted) << "\n"
         << "write_ok=" << boolText (status.writeOk) << "\n"
         << "dump_folder=" << status.dumpFolder << "\n"
         << "core_soft_limit=" << juce::String (status.coreSoftLimit) << "\n"
         << "core_hard_limit=" << juce::String (status.coreHardLimit) << "\n"
         << "core_pattern=" << status.corePattern << "\n";
    // The line is left out when there is no error, while localDumpsStatusJson always writes the
    // key.
    if (status.error.isNotEmpty())
        text << "error=" << status.error << "\n";
    return text;
}

juce::var localDumpsStatusJson (const LocalDumpsStatus& status)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("checked", status.checked);
    object->setProperty ("registered", status.registered);
    object->setProperty ("write_attempted", status.writeAttempted);
    object->setProperty ("write_ok", status.writeOk);
    object->setProperty ("dump_folder", status.dumpFolder);
    // juce::var has no constructor for long, which std::int64_t is on 64-bit Linux, so the cast
    // picks the 64-bit one it has.
    object->setProperty ("core_soft_limit", static_cast<juce::int64> (status.coreSoftLimit));
    object->setProperty ("core_hard_limit", static_cast<juce::int64> (status.coreHardLimit));
    object->setProperty ("core_pattern", status.corePattern);
    object->setProperty ("error", status.error);
    return juce::var (object);
}

juce::String processListCsv (const std::vector<platform::ProgramProcess>& processes, bool scanOk)
{
    juce::String text ("pid,process_name,path\n");
    // The error row keeps the three columns of the header, with the last one empty, so a CSV
    // reader still takes it.
    if (! scanOk)
        return text + "error,/proc scan failed,\n";
    for (const auto& process : processes)
        text << juce::String (process.pid) << "," << platform::quotedSafeCsvField (process.name) << ","
             << platform::quotedSafeCsvField (process.path) << "\n";
    return text;
}

//==============================================================================
juce::String journalEntryForBundle (const juce::String& line)
{
    const auto parsed = juce::JSON::parse (line);
    auto* source = parsed.getDynamicObject();
    if (source == nullptr || parsed.isArray())
        return {};
    // Works as a list of what may pass: a journal field not named here is dropped. The order is
    // that of the output, because a DynamicObject keeps its properties in the order they were set.
    static const char* const keptFields[] = { "__REALTIME_TIMESTAMP", "MESSAGE", "_PID", "_COMM", "_EXE",
                                              "SYSLOG_IDENTIFIER", "COREDUMP_EXE", "COREDUMP_SIGNAL_NAME" };
    auto* kept = new juce::DynamicObject();
    for (const auto* field : keptFields)
        if (source->hasProperty (field))
            kept->setProperty (field, source->getProperty (field));
    // The true asks for one line; line breaks inside MESSAGE are escaped, so one entry stays one
    // line of the bundle.
    return juce::JSON::toString (juce::var (kept), true);
}

JournalSelection selectProgramJournalEntries (const juce::String& journalOutput, const juce::String& executableName,
                                              int limit)
{
    JournalSelection selection;
    const auto needle = executableName.toLowerCase();
    if (needle.isEmpty())
        return selection;
    juce::StringArray lines;
    lines.addLines (journalOutput);
    for (const auto& line : lines)
    {
        if (selection.kept >= limit)
            break;
        // The name is looked for in the rewritten entry, so a line that holds it only in a dropped
        // field is not kept.
        const auto entry = journalEntryForBundle (line);
        if (entry.isEmpty() || ! entry.toLowerCase().contains (needle))
            continue;
        selection.text << entry << "\n";
        ++selection.kept;
    }
    return selection;
}

//==============================================================================
juce::String diagnosticsManifestJson (const DiagnosticsBundleInfo& info)
{
    auto* manifest = new juce::DynamicObject();
    // Wrapping the object at once gives it an owner before anything else is done; manifest stays
    // usable as long as root lives.
    juce::var root (manifest);
    manifest->setProperty ("schema_version", 1);
    manifest->setProperty ("exported_at", info.exportedAt);
    manifest->setProperty ("app_version", info.appVersion);
    manifest->setProperty ("build_number", info.buildNumber);
    manifest->setProperty ("os_description", info.osDescription);
    manifest->setProperty ("os_is_64_bit", info.osIs64Bit);
    manifest->setProperty ("process_is_64_bit", info.processIs64Bit);
    manifest->setProperty ("install_path", info.installPath);
    manifest->setProperty ("appdata_root", info.appDataRoot);
    manifest->setProperty ("appdata_exists", info.appDataExists);
    manifest->setProperty ("local_dumps", localDumpsStatusJson (info.localDumps));
    juce::Array<juce::var> dumps;
    for (const auto& dump : info.crashDumps)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("path", dump.path);
        entry->setProperty ("size_bytes", static_cast<double> (dump.bytes));
        entry->setProperty ("modified", dump.modified);
        entry->setProperty ("sha256", dump.sha256);
        dumps.add (juce::var (entry));
    }
    manifest->setProperty ("crash_dumps", dumps);
    manifest->setProperty ("crash_dump_note", info.crashDumpNote);
    juce::Array<juce::var> artifacts, warnings;
    for (const auto& name : info.artifacts)
        artifacts.add (name);
    for (const auto& warning : info.warnings)
        warnings.add (warning);
    manifest->setProperty ("artifacts", artifacts);
    manifest->setProperty ("warnings", warnings);
    return juce::JSON::toString (root, true);
}

// The lists of what is and is not included are fixed text and must be changed by hand when the
// bundle's contents change. The heading, the crash parts and the warnings come from info.
juce::String diagnosticsReadmeText (const DiagnosticsBundleInfo& info)
{
    juce::String text;
    text << "Tarvelo diagnostics bundle\n"
         << "Exported: " << info.exportedAt << "\n"
         << "Version: " << info.appVersion << " build " << juce::String (info.buildNumber) << "\n\n";

    text << "What is included\n"
         << "- Tarvelo version/build, OS, process bitness, install path, and selected app-data metadata.\n"
         << "- Recent Tarvelo diagnostic logs, coordination log, session files, and lock metadata as redacted text when present.\n"
         << "- Recent systemd journal entries related to Tarvelo crashes (core dump reports and kernel messages), or an error file if journal access failed.\n"
         << "- Core dump settings (size limits and core_pattern) and crash dump inventory.\n\n";

    text << "What is not included\n"
         << "- Media files are not included. Audio files, uploads, cache folders, media.db, package staging, and full document folders are excluded.\n"
         << "- Crash dump files (core files) are not copied into this bundle automatically because dumps can contain private process memory.\n\n";

    text << "Privacy note\n"
         << "- Some file paths may include your user name and Tarvelo Set file names.\n\n";

    text << "Crash dumps\n";
    if (info.crashDumps.empty())
    {
        text << "- No crash dumps were found.";
        if (info.crashDumpNote.isNotEmpty())
            text << " " << info.crashDumpNote;
        text << "\n";
    }
    else
    {
        // Relies on crashDumps being sorted newest first; nothing is sorted here.
        const auto& newest = info.crashDumps.front();
        text << "- Found " << juce::String (static_cast<int> (info.crashDumps.size())) << " dump file(s). Newest:\n"
             << "  " << newest.path << "\n"
             << "  bytes=" << juce::String (newest.bytes) << "\n"
             << "  sha256=" << newest.sha256 << "\n";
    }

    text << "\nCrash capture\n"
         << "- Core dumps enabled: " << (info.localDumps.registered ? "yes" : "no") << "\n"
         << "- Dump folder: " << info.localDumps.dumpFolder << "\n"
         << "- Core pattern: " << info.localDumps.corePattern << "\n";
    if (info.localDumps.error.isNotEmpty())
        text << "- Registration/status error: " << info.localDumps.error << "\n";

    text << "\nHow to send it\n"
         << "- Send this ZIP to Tarvelo support. If a dump is listed above and support asks for it, send that core file separately.\n";

    if (! info.warnings.isEmpty())
    {
        text << "\nWarnings\n";
        for (const auto& warning : info.warnings)
            text << "- " << warning << "\n";
    }
    return text;
}

juce::String diagnosticsFileName (juce::Time when, const juce::String& appVersion, int buildNumber)
{
    // The time has whole seconds, so two exports of the same build within one second get the same
    // name.
    return "Tarvelo-diagnostics-" + when.formatted ("%Y%m%d-%H%M%S") + "-v" + appVersion + "-build"
           + juce::String (buildNumber) + ".zip";
}

juce::File defaultDiagnosticsExportFolder (const juce::File& documents)
{
    // Only names the folder and does not create it. The name has a space, unlike the
    // "Tarvelo-Diagnostics" of diagnosticsRoot, so the two are separate folders.
    const auto base = documents != juce::File() ? documents
                                                : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return base.getChildFile ("Tarvelo Diagnostics");
}

} // namespace tarvelo
