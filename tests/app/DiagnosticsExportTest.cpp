// The diagnostics bundle written over a test application-data folder, a
// test /proc tree and a journal given by the test, checked from outside
// with unzip and sha256sum; and the Tools page's export flows: one at a
// time, a thread that cannot start, the result after the flows are gone.
#include "app/shell/DiagnosticsExport.h"
#include "app/shell/DiagnosticsExportFlows.h"

#include "AppTestSupport.h"

#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace tarvelo;

namespace
{

// Each bundle test builds a DiagnosticsFixture, whose constructor lays out files with staggered
// ages and whose options() points the export at them, then calls exportDiagnosticsBundle and
// compares what unzipText reads back with exact names, text and limits. The ages matter, because
// which logs and sessions are kept depends on how new they are. The flows test replaces the thread
// launcher, status line and folder opener with lambdas that record into locals, so it decides when
// the export's work runs and sees the result only after pumping messages.
void writeFileBytes (const juce::File& file, const std::string& bytes, int secondsAgo = 0)
{
    file.getParentDirectory().createDirectory();
    // A fatal assertion ends only this helper, not its caller: the fixture goes on being built,
    // with the failure recorded.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    if (secondsAgo > 0)
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (secondsAgo));
}

// Without an entry, -Z1 prints the names alone, one per line in archive order; with one, -p writes
// that entry's bytes and nothing around them, so whole contents can be compared. A failed unzip is
// recorded as a test failure and whatever it printed is still returned.
std::string unzipText (const juce::File& zip, const char* entry = nullptr)
{
    std::vector<std::string> argv;
    if (entry == nullptr)
        argv = { "unzip", "-Z1", zip.getFullPathName().toStdString() };
    else
        argv = { "unzip", "-p", zip.getFullPathName().toStdString(), entry };
    const auto result = test::runCommand (argv, false);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return result.output;
}

// An application-data folder as a running program leaves it.
struct DiagnosticsFixture
{
    // Declared first because the paths below are initialised from it, in declaration order.
    test::TempDir dir;
    juce::File root = dir.file ("config/Tarvelo");
    juce::File dumps = dir.file ("state/Tarvelo/CrashDumps");
    juce::File procRoot = dir.file ("proc");
    juce::File destination = dir.file ("Documents/Tarvelo Diagnostics/bundle.zip");

    DiagnosticsFixture()
    {
        // Log i is 1000 - 10 * i seconds old, so a higher number is newer. With eight logs kept,
        // log 4 (960 s) is the oldest that goes in and log 3 (970 s) is left out.
        for (int i = 0; i < 12; ++i)
            writeFileBytes (root.getChildFile ("logs/mt-diagnostics-" + juce::String (i) + ".log"),
                            "[ev] line of log " + std::to_string (i) + "\n", 1000 - i * 10);
        // Replaces the plain log 11 from the loop and keeps it the newest, at 100 s. Its three
        // lines try a token value, an address in running text and a line that starts with an
        // upper-case key.
        writeFileBytes (root.getChildFile ("logs/mt-diagnostics-11.log"),
                        "[ev] auth_token=abc\nmail me at a@b.c\nEMAIL a@b.c\n", 100);
        // The marker stands only in the first line, so finding it in the bundle would mean that
        // the start of the file was copied.
        std::string coordination = "{\"kind\":\"FIRST-LINE-MARKER\"}\n";
        coordination.push_back ('\0');
        // Grows the file to at least 3 MiB, past the 2 MiB of it that the bundle may hold. Each
        // round adds 53 bytes, one of them a zero byte.
        while (coordination.size() < 3 * 1024 * 1024)
        {
            coordination += "{\"ts\":\"2026\",\"kind\":\"instance.heartbeat\",\"data\":{}}\n";
            coordination.push_back ('\0');
        }
        writeFileBytes (root.getChildFile ("coordination.log"), coordination);
        // The explicit length of 21 keeps the zero byte: 19 characters of JSON, the newline and
        // the zero. Built from the literal alone, the string would stop before it.
        writeFileBytes (root.getChildFile ("instances/a1.session.json"), std::string ("{\"instanceId\":\"a1\"}\n\0", 21));
        // The colon in this name must come out as an underscore in the entry name, host_2.
        writeFileBytes (root.getChildFile ("instances/host:2.session.json"), "{\"instanceId\":\"2\"}\n");
        writeFileBytes (root.getChildFile ("instances/locks/set.lock"), "{\"owner\":\"a1\"}\n");
        writeFileBytes (root.getChildFile ("loudness-faults.jsonl"), "{\"fault\":1}\n");
        // A file the export must pass over: the count of entries and a search of the metadata text
        // both depend on it staying out.
        writeFileBytes (root.getChildFile ("media.db"), "not copied");
        writeFileBytes (dumps.getChildFile ("core.4242"), std::string (300000, 'c'));

        // A symlink's target need not exist, so the exe links can name programs that are not
        // installed on the test machine.
        procRoot.getChildFile ("4242").createDirectory();
        ::symlink ("/opt/Tarvelo/tarvelo", procRoot.getChildFile ("4242/exe").getFullPathName().toRawUTF8());
        // The same program run by another user: not this user's to report.
        procRoot.getChildFile ("4343").createDirectory();
        ::symlink ("/home/other/tarvelo", procRoot.getChildFile ("4343/exe").getFullPathName().toRawUTF8());
        // Giving a folder to another user id needs privilege, so the outcome is kept and checked
        // in the test that relies on it, rather than failing every test that uses the fixture.
        otherUsersProcessOwned = ::chown (procRoot.getChildFile ("4343").getFullPathName().toRawUTF8(), ::getuid() + 4321,
                                          ::getgid())
                                 == 0;
    }

    // The initialiser runs before the constructor's body although it is written below it, so the
    // value assigned there stands.
    bool otherUsersProcessOwned = false;

    // Returns a fresh set of options each time, so a test can change one field, such as the
    // destination or the journal, without touching the fixture.
    DiagnosticsExportOptions options() const
    {
        DiagnosticsExportOptions o;
        o.destination = destination;
        o.appDataRoot = root;
        o.crashDumpFolder = dumps;
        o.appVersion = "1.2.3";
        o.buildNumber = 7;
        o.installPath = "/opt/Tarvelo/tarvelo";
        o.procRoot = procRoot;
        // Captures the fixture itself, so the options must not be used after the fixture is gone.
        o.localDumpsStatusProvider = [this]
        {
            LocalDumpsStatus status;
            status.checked = status.registered = true;
            status.dumpFolder = dumps.getFullPathName();
            status.coreSoftLimit = -1;
            status.coreHardLimit = -1;
            status.corePattern = "core";
            return status;
        };
        // Gives 100 records, of which the first 90 match the program and the last 10 do not. That
        // is more than the 80 the bundle may hold, so the limit is tested as well as the filter.
        // Every record also carries an environment field that must not reach the bundle.
        o.journalProvider = []
        {
            platform::JournalReadResult journal;
            journal.ok = true;
            for (int i = 0; i < 100; ++i)
                journal.output << "{\"__REALTIME_TIMESTAMP\":\"" << juce::String (1000 - i) << "\",\"MESSAGE\":\""
                               << (i < 90 ? "Process 1 (tarvelo) dumped core." : "other") << "\",\"COREDUMP_ENVIRON\":\"SECRET=1\"}\n";
            return journal;
        };
        return o;
    }
};

} // namespace

// Covers the whole bundle in one export: entry names and order, the limits on logs and journal,
// redaction, zero bytes, hashes and the agreement of the manifest with the archive.
TEST (DiagnosticsExportTest, TheBundleHoldsItsEntriesInOrderBoundedAndRedacted)
{
    DiagnosticsFixture fixture;
    DiagnosticsExportResult result;
    ASSERT_TRUE (exportDiagnosticsBundle (fixture.options(), result)) << result.error;
    EXPECT_EQ (result.zipFile, fixture.destination);

    // The trailing newline is cut first so that it cannot add an empty last name and upset the
    // count.
    const auto names = juce::StringArray::fromLines (juce::String (unzipText (fixture.destination)).trimEnd());
    juce::StringArray expected { "appdata/metadata.txt" };
    for (int i = 11; i >= 4; --i)
        expected.add ("logs/mt-diagnostics-" + juce::String (i) + ".log.txt");
    expected.addArray ({ "coordination/coordination.log.txt", "instances/sessions/a1.session.json.txt",
                         "instances/sessions/host_2.session.json.txt", "instances/locks/set.lock.txt",
                         "audio/loudness-faults.json", "event-log.jsonl", "processes.csv", "local-dumps/status.txt",
                         "local-dumps/inventory.txt", "manifest.json", "README.txt" });
    // Sessions are newest first; both were written within the same second.
    EXPECT_EQ (names.size(), expected.size());
    for (const auto& name : expected)
        EXPECT_TRUE (names.contains (name)) << name;
    // The manifest comes after all that it lists, with only the README behind it: of 20 entries it
    // is at index 18.
    EXPECT_EQ (names.indexOf ("manifest.json"), names.size() - 2);
    EXPECT_EQ (names[0], "appdata/metadata.txt");
    EXPECT_EQ (names[1], "logs/mt-diagnostics-11.log.txt");

    const auto newestLog = unzipText (fixture.destination, "logs/mt-diagnostics-11.log.txt");
    // Only the token's value is replaced in the first line, the address within a sentence stays,
    // and the EMAIL line goes as a whole.
    EXPECT_EQ (newestLog, "[ev] auth_token=<redacted>\nmail me at a@b.c\n<redacted>\n");

    const auto coordination = unzipText (fixture.destination, "coordination/coordination.log.txt");
    EXPECT_EQ (coordination.find ("FIRST-LINE-MARKER"), std::string::npos);
    // rfind from position 0 is a starts-with check: the shortened copy must open with its note
    // about the earlier part.
    EXPECT_EQ (coordination.rfind ("[earlier ", 0), 0u);
    // Allows 2 MiB of source, 200 bytes for the note, and five more for every 50 source bytes.
    // Lines are 53 bytes with one zero byte each, so the replacements stay within that.
    EXPECT_LE (coordination.size(), 2u * 1024 * 1024 + 200 + 2u * 1024 * 1024 / 50 * 5); // "<NUL>" for each zero byte

    const auto journal = juce::StringArray::fromLines (juce::String (unzipText (fixture.destination, "event-log.jsonl")).trimEnd());
    // 80 of the 90 matching records are kept.
    EXPECT_EQ (journal.size(), 80);
    for (const auto& name : names)
        EXPECT_EQ (unzipText (fixture.destination, name.toRawUTF8()).find ("SECRET"), std::string::npos) << name;

    const auto sha = test::runCommand ({ "sha256sum", fixture.dumps.getChildFile ("core.4242").getFullPathName().toStdString() }, false);
    // sha256sum prints the digest first, as 64 hex digits, before the file name.
    const auto hash = sha.output.substr (0, 64);
    EXPECT_NE (unzipText (fixture.destination, "local-dumps/inventory.txt").find ("core.4242 | bytes=300000 | modified="),
               std::string::npos);
    EXPECT_NE (unzipText (fixture.destination, "local-dumps/inventory.txt").find ("sha256=" + hash), std::string::npos);
    // Only this user's processes of the program, whoever else runs it.
    EXPECT_TRUE (fixture.otherUsersProcessOwned) << "the test needs to give a folder to another user";
    EXPECT_EQ (unzipText (fixture.destination, "processes.csv"), "pid,process_name,path\n4242,\"tarvelo\",\"/opt/Tarvelo/tarvelo\"\n");
    // Zero bytes of the runtime files are written as "<NUL>", never as bytes.
    for (const auto& name : names)
        EXPECT_EQ (unzipText (fixture.destination, name.toRawUTF8()).find ('\0'), std::string::npos) << name;
    EXPECT_EQ (unzipText (fixture.destination, "instances/sessions/a1.session.json.txt"), "{\"instanceId\":\"a1\"}\n<NUL>");
    EXPECT_EQ (unzipText (fixture.destination, "appdata/metadata.txt").find ("not copied"), std::string::npos);

    const auto manifest = juce::JSON::parse (juce::String (unzipText (fixture.destination, "manifest.json")));
    // The manifest and the inventory text must both agree with the hash computed outside the
    // program.
    EXPECT_EQ (manifest["crash_dumps"][0]["sha256"].toString().toStdString(), hash);
    EXPECT_EQ (manifest["crash_dumps"].size(), 1);
    juce::StringArray artifacts;
    const auto listed = manifest["artifacts"];
    for (int i = 0; i < listed.size(); ++i)
        artifacts.add (listed[i].toString());
    juce::StringArray beforeManifest (names);
    // Takes off the manifest and the README, which the manifest does not list, leaving 18 names.
    // The comparison below is element by element, so the order must match too.
    beforeManifest.removeRange (names.size() - 2, 2);
    EXPECT_EQ (artifacts, beforeManifest);
    EXPECT_EQ (manifest["warnings"].size(), 0) << result.info.warnings.joinIntoString ("\n");
    EXPECT_EQ (result.info.crashDumps.size(), 1u);

    // No temporary file is left beside the bundle.
    EXPECT_EQ (fixture.destination.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Sources that are missing or fail still give a successful export: a text entry stands in for
// each, and the journal's error also appears as a warning in the README and the manifest.
TEST (DiagnosticsExportTest, AFailedJournalAndAMissingLogsFolderAreNotesNotFailures)
{
    DiagnosticsFixture fixture;
    fixture.root.getChildFile ("logs").deleteRecursively();
    auto options = fixture.options();
    options.journalProvider = []
    {
        platform::JournalReadResult journal;
        journal.error = "journalctl exited with status 1";
        return journal;
    };
    DiagnosticsExportResult result;
    ASSERT_TRUE (exportDiagnosticsBundle (options, result)) << result.error;
    const auto names = juce::String (unzipText (fixture.destination));
    // The newline in the search text ties the match to the end of a name, so a longer name with
    // the same beginning does not count.
    EXPECT_TRUE (names.contains ("logs/README.txt\n"));
    EXPECT_TRUE (names.contains ("event-log-error.txt\n"));
    EXPECT_FALSE (names.contains ("event-log.jsonl"));
    EXPECT_EQ (unzipText (fixture.destination, "logs/README.txt"), "No Tarvelo logs folder was found.\n");
    EXPECT_EQ (unzipText (fixture.destination, "event-log-error.txt"), "journalctl exited with status 1\n");
    const auto warning = std::string ("Journal collection failed: journalctl exited with status 1");
    EXPECT_NE (unzipText (fixture.destination, "README.txt").find ("\nWarnings\n- " + warning + "\n"), std::string::npos);
    const auto manifest = juce::JSON::parse (juce::String (unzipText (fixture.destination, "manifest.json")));
    // The journal's warning is at index 0, so the missing logs folder put none ahead of it.
    EXPECT_EQ (manifest["warnings"][0].toString().toStdString(), warning);

    // A journal without matches.
    options.journalProvider = [] { return platform::JournalReadResult { true, "{\"MESSAGE\":\"other\"}\n", {} }; };
    // The export goes to the same destination again, so the bundle read next is the replacement.
    ASSERT_TRUE (exportDiagnosticsBundle (options, result)) << result.error;
    EXPECT_EQ (unzipText (fixture.destination, "event-log.jsonl"), "No matching Tarvelo journal entries were found.\n");
}

// Three failures in turn, each with its exact message: no destination, a parent folder that cannot
// be made, and a last move that cannot be done.
TEST (DiagnosticsExportTest, FailuresLeaveNoTemporaryFileAndAnEarlierBundleStays)
{
    DiagnosticsFixture fixture;
    DiagnosticsExportResult result;

    auto options = fixture.options();
    options.destination = juce::File();
    EXPECT_FALSE (exportDiagnosticsBundle (options, result));
    EXPECT_EQ (result.error, "No diagnostics ZIP destination was provided.");

    const auto blocked = fixture.dir.file ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder should be"));
    // With a plain file as the parent, creating the folder fails whatever rights the test runs
    // with, unlike a folder closed by its permissions.
    options.destination = blocked.getChildFile ("x.zip");
    EXPECT_FALSE (exportDiagnosticsBundle (options, result));
    EXPECT_EQ (result.error, "Could not create diagnostics folder: " + blocked.getFullPathName());

    // A folder with something in it where the bundle should go: the move fails.
    const auto outFolder = fixture.dir.file ("out");
    options.destination = outFolder.getChildFile ("bundle.zip");
    // Creates bundle.zip as a folder that is not empty, which a file cannot be moved over.
    writeFileBytes (options.destination.getChildFile ("keep.txt"), "x");
    EXPECT_FALSE (exportDiagnosticsBundle (options, result));
    EXPECT_EQ (result.error, "Could not move diagnostics ZIP into place.");
    // The one child is the bundle.zip folder itself, so the temporary archive was removed after
    // the failed move.
    EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_TRUE (options.destination.getChildFile ("keep.txt").existsAsFile());

    // A second export to the same name replaces the first.
    options.destination = outFolder.getChildFile ("again.zip");
    ASSERT_TRUE (exportDiagnosticsBundle (options, result)) << result.error;
    const auto firstExport = juce::String (unzipText (options.destination, "manifest.json"));
    ASSERT_TRUE (exportDiagnosticsBundle (options, result)) << result.error;
    EXPECT_TRUE (options.destination.existsAsFile());
    // Two children: the bundle.zip folder from the failed move and again.zip, with nothing left
    // over from either export.
    EXPECT_EQ (outFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST (DiagnosticsExportTest, OnlyTheNewestHundredSessionFilesAreCopied)
{
    DiagnosticsFixture fixture;
    // Session i is 200 - i seconds old, so s0 is the oldest at 200 s and s100 the newest of the
    // loop at 100 s.
    for (int i = 0; i < 101; ++i)
        writeFileBytes (fixture.root.getChildFile ("instances/s" + juce::String (i) + ".session.json"), "{}\n", 200 - i);
    DiagnosticsExportResult result;
    ASSERT_TRUE (exportDiagnosticsBundle (fixture.options(), result)) << result.error;
    const auto names = juce::String (unzipText (fixture.destination));
    int sessions = 0;
    for (const auto& name : juce::StringArray::fromLines (names))
        sessions += name.startsWith ("instances/sessions/") ? 1 : 0;
    // The fixture's two and s3 to s100, which are 98, make up the 100.
    EXPECT_EQ (sessions, 100);
    // 103 with the fixture's own two, the newest: the three oldest are left out.
    for (const auto* oldest : { "s0", "s1", "s2" })
        EXPECT_FALSE (names.contains ("instances/sessions/" + juce::String (oldest) + ".session.json.txt")) << oldest;
    EXPECT_TRUE (names.contains ("instances/sessions/s3.session.json.txt"));
    EXPECT_TRUE (names.contains ("instances/sessions/s100.session.json.txt"));
    EXPECT_EQ (result.info.warnings, juce::StringArray ("3 older session files not included (only the 100 newest)."));
}

// Runs the flows through a failed start, a refused second request, a finished export and one that
// outlives its flows, with the launch callback holding the work back so each state can be looked
// at.
TEST (DiagnosticsExportFlowsTest, OneExportAtATimeAndAThreadThatCannotStartClearsTheFlag)
{
    ASSERT_TRUE (test::ensureGuiSession());
    DiagnosticsFixture fixture;
    juce::StringArray shown;
    // Work accepted by the launcher waits here until the test runs it, which keeps the export in
    // its running state for as long as needed.
    std::vector<std::function<void()>> held;
    bool launchFails = true;
    juce::Array<juce::File> revealed;

    // The callbacks refer to the test's locals, which are declared before the flows and so are
    // still there whenever a callback is called.
    DiagnosticsExportFlows::Callbacks callbacks;
    callbacks.showStatus = [&] (const juce::String& text) { shown.add (text); };
    callbacks.makeOptions = [&] { return fixture.options(); };
    callbacks.launch = [&] (std::function<void()> work)
    {
        if (launchFails)
            return false;
        held.push_back (std::move (work));
        return true;
    };
    callbacks.revealFolder = [&] (const juce::File& folder)
    {
        revealed.add (folder);
        return true;
    };
    // Held by pointer so that the flows can be destroyed in the middle of the test.
    auto flows = std::make_unique<DiagnosticsExportFlows> (callbacks);

    flows->exportFatalErrorDiagnosticsBundle();
    // The flag is already clear when the call returns, without pumping messages; left set, it
    // would block every later export.
    EXPECT_FALSE (flows->isExportRunning());
    ASSERT_EQ (shown.size(), 2);
    EXPECT_EQ (shown[0], "Exporting diagnostics bundle...");
    EXPECT_EQ (shown[1], "Diagnostics export failed: could not start a thread for the export");

    launchFails = false;
    shown.clear();
    flows->exportFatalErrorDiagnosticsBundle();
    flows->exportFatalErrorDiagnosticsBundle();
    EXPECT_TRUE (flows->isExportRunning());
    // The second request was turned away before the launcher, so only one piece of work is held.
    ASSERT_EQ (held.size(), 1u);
    EXPECT_EQ (shown.joinIntoString ("|"), "Exporting diagnostics bundle...|Diagnostics export is already running.");

    // The thread gets a copy of the work, so the held list keeps its entry and the next export
    // makes it two.
    std::thread worker (held.front());
    worker.join();
    // Joining the worker is not enough: the flag is cleared while messages are pumped on this
    // thread, so the wait has to run the message loop.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! flows->isExportRunning(); }));
    EXPECT_EQ (shown[shown.size() - 1], "Diagnostics bundle exported: " + fixture.destination.getFullPathName());
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], fixture.destination.getParentDirectory());

    // An export that ends after its flows went posts into nothing.
    flows->exportFatalErrorDiagnosticsBundle();
    // A second accepted launch shows that finishing the first export made room for another.
    ASSERT_EQ (held.size(), 2u);
    const auto shownBefore = shown.size();
    flows.reset();
    std::thread late (held.back());
    late.join();
    // Gives a message posted by the late export time to arrive; without this the checks below
    // would pass without having tested anything.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (shown.size(), shownBefore);
    EXPECT_EQ (revealed.size(), 1);
}
