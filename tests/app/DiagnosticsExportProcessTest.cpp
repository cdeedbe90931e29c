// "Export Diagnostics..." in the real program under Xvfb, reached with X
// events through the title bar's settings button and the Tools page: a
// second click while the first export waits for the journal is refused; the
// bundle then written is checked from outside with unzip, jq and sha256sum:
// its entries in their order, the newest logs redacted, the coordination
// journal's tail only, the core file hashed but not copied, the journal's
// entries without the crashed process's environment, the program's own
// process. A journal that fails is a warning inside the bundle. "Repair
// Missing Media" stays reachable on the same page.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "runtime/CrashDumpRegistration.h"
#include "settings/views/SettingsView.h"

#include "support/RecordingXdgOpen.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

bool isSettingsWindow (const TopLevelWindow& w)
{
    return w.name == "Application Settings";
}

void writeBytesAged (const juce::File& file, const std::string& bytes, int secondsAgo)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (secondsAgo));
}

std::string shellOutput (const std::string& script)
{
    const auto result = runCommand ({ "/bin/sh", "-c", script }, false);
    EXPECT_EQ (result.exitCode, 0) << script << "\n" << result.output;
    return result.output;
}

std::string quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

// The group of the bundle's fixed order an entry name belongs to; -1 for a
// name the bundle must not hold.
int entryGroup (const juce::String& name)
{
    static const char* const prefixes[] = { "appdata/metadata.txt", "logs/", "coordination/coordination.log.txt",
                                            "instances/sessions/", "instances/locks/", "audio/loudness-faults.json",
                                            "event-log", "processes.csv", "local-dumps/status.txt",
                                            "local-dumps/inventory.txt", "manifest.json", "README.txt" };
    for (int i = 0; i < (int) std::size (prefixes); ++i)
        if (name.startsWith (prefixes[i]))
            return i;
    return -1;
}

class DiagnosticsExportProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (false, { "xdotool", "unzip", "jq", "sha256sum" });
            ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (opener.isInstalled());
        bundles.deleteRecursively();
        root.getChildFile ("logs").deleteRecursively();
        dumps.deleteRecursively();
        root.getChildFile ("loudness-faults.jsonl").deleteFile();
    }

    // The Tools page of a settings window opened from the title bar.
    bool openToolsPage (const TopLevelWindow& main)
    {
        const auto frame = ProgramUnderTest::boundsOf (main);
        if (! program.click ({ frame.getRight() - 4 * 38 + 19, frame.getY() + 15 }))
            return false;
        settings = program.waitForWindow (isSettingsWindow);
        if (! settings.has_value())
            return false;
        // Tabs: Audio, Instance, Appearance, Keyboard, MIDI, Library, Backup, Tools.
        if (! program.click (origin() + juce::Point<int> (80, 7 * SettingsView::TabList::rowHeight + 17)))
            return false;
        program.screenshot ("diagnostics-tools-page.png");
        return true;
    }

    // A journalctl of the test's own, first on PATH for the program.
    void installJournal (const juce::String& script)
    {
        const auto stub = opener.binFolder().getChildFile ("journalctl");
        ASSERT_TRUE (stub.replaceWithText ("#!/bin/sh\n" + script + "\n", false, false, "\n"));
        ASSERT_TRUE (stub.setExecutePermission (true));
        searchPath.emplace (opener.binFolder().getFullPathName());
    }

    // The program started, its first Set settled; its main window.
    std::optional<TopLevelWindow> startProgram()
    {
        if (! program.prepare() || ! program.start())
            return std::nullopt;
        auto main = program.waitForMainWindow();
        if (main.has_value() && pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); }))
            return main;
        return std::nullopt;
    }

    juce::Point<int> origin() const { return { settings->x, settings->y }; }

    // The page's buttons: three rows of two under its texts (and the line
    // of loudness faults, when there are any), in the page right of the tab
    // column.
    juce::Point<int> toolsButton (int index) const
    {
        const int pageWidth = 900 - SettingsView::tabColumnWidth;
        const int columnWidth = (pageWidth - 32 - 8) / 2;
        const int top = 16 + 24 + 10 + 18 + 6 + 44 + 18 + (loudnessFaultLine ? 20 + 12 : 0);
        const int x = SettingsView::tabColumnWidth + 16 + (index % 2) * (columnWidth + 8) + columnWidth / 2;
        const int y = top + (index / 2) * (32 + 8) + 16;
        return origin() + juce::Point<int> (x, y);
    }

    bool logged (const juce::String& text) { return program.log().contains ("[status] " + text); }

    juce::File root { app::appDataRoot() };
    juce::File dumps { crashDumpFolder() };
    juce::File bundles { isolatedHome().getChildFile ("Documents/Tarvelo Diagnostics") };
    TempDir scratch;
    RecordingXdgOpen opener { scratch.path() };
    ProgramUnderTest program;
    std::optional<TopLevelWindow> settings;
    std::optional<ScopedSearchPath> searchPath;
    bool loudnessFaultLine = false;
};

} // namespace

TEST_F (DiagnosticsExportProcessTest, TheToolsPageExportsOneBoundedRedactedBundleAtATime)
{
    // Twelve diagnostics logs, the newest with a token and a mail address.
    for (int i = 0; i < 12; ++i)
        writeBytesAged (root.getChildFile ("logs/mt-diagnostics-old" + juce::String (i) + ".log"),
                        "[ev] line " + std::to_string (i) + "\n", 5000 - i * 100);
    writeBytesAged (root.getChildFile ("logs/mt-diagnostics-old11.log"),
                    "[ev] auth_token=abc\n[ev] mail me at a@b.c\n", 3000);
    // A 5 MiB coordination journal whose first line carries a marker.
    std::string coordination = "{\"kind\":\"OLDEST-RECORD-MARKER\"}\n";
    while (coordination.size() < 5 * 1024 * 1024)
        coordination += "{\"ts\":\"2026-01-01T00:00:00.000Z\",\"kind\":\"instance.heartbeat\",\"data\":{}}\n";
    writeBytesAged (root.getChildFile ("coordination.log"), coordination, 10);
    writeBytesAged (root.getChildFile ("loudness-faults.jsonl"), "{\"fault\":\"clip\"}\n", 10);
    loudnessFaultLine = true; // the Tools page says there are faults
    writeBytesAged (dumps.getChildFile ("core.4242"), std::string (3 * 1024 * 1024, 'k'), 60);

    // journalctl: waits for the test's word, then prints 100 entries, 90 of
    // them the program's, every third with the crashed process's environment.
    const auto gate = scratch.file ("journal-may-answer");
    const auto lines = scratch.file ("journal.jsonl");
    juce::String journal;
    for (int i = 0; i < 100; ++i)
        journal << "{\"__REALTIME_TIMESTAMP\":\"" << juce::String (1700000000000000 - i) << "\",\"MESSAGE\":\""
                << (i < 90 ? "Process " + juce::String (100 + i) + " (tarvelo) of user 0 dumped core." : juce::String ("other"))
                << "\"" << (i % 3 == 0 ? ",\"COREDUMP_ENVIRON\":\"SECRET=1\"" : "") << "}\n";
    ASSERT_TRUE (lines.replaceWithText (journal, false, false, "\n"));
    installJournal ("while [ ! -e " + juce::String (quoted (gate)) + " ]; do sleep 0.05; done\ncat "
                    + juce::String (quoted (lines)));
    const auto main = startProgram();
    ASSERT_TRUE (main.has_value()) << program.log();
    const auto pid = program.process().pid();
    // Start-up made the crash-dump folder the working folder.
    char cwd[4096] = {};
    const auto cwdLength = ::readlink (("/proc/" + std::to_string (pid) + "/cwd").c_str(), cwd, sizeof (cwd) - 1);
    EXPECT_EQ (juce::String (cwd, (size_t) std::max<ssize_t> (0, cwdLength)), dumps.getFullPathName());

    ASSERT_TRUE (openToolsPage (*main)) << program.log();
    ASSERT_TRUE (program.click (toolsButton (4)));
    ASSERT_TRUE (pollProgramUntil ([&] { return logged ("Exporting diagnostics bundle..."); })) << program.log();
    ASSERT_TRUE (program.click (toolsButton (4)));
    ASSERT_TRUE (pollProgramUntil ([&] { return logged ("Diagnostics export is already running."); }))
        << program.log();
    program.screenshot ("diagnostics-export-running.png");
    ASSERT_TRUE (gate.create());
    ASSERT_TRUE (pollProgramUntil ([&] { return logged ("Diagnostics bundle exported: "); })) << program.log();
    EXPECT_EQ (program.log().indexOf ("fatal.diagnostics.export_start "),
               program.log().lastIndexOf ("fatal.diagnostics.export_start ")) << "one export started";

    // One bundle, named as the program's version and build say.
    const auto files = bundles.findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), 1) << bundles.getFullPathName();
    const auto zip = files[0];
    EXPECT_TRUE (program.log().contains ("[status] Diagnostics bundle exported: " + zip.getFullPathName()));
    EXPECT_TRUE (std::regex_match (zip.getFileName().toStdString(),
                                   std::regex ("Tarvelo-diagnostics-[0-9]{8}-[0-9]{6}-v[0-9.]+-build[0-9]+\\.zip")))
        << zip.getFileName();
    ASSERT_TRUE (pollProgramUntil ([&] { return opener.hasRun(); }));
    EXPECT_EQ (opener.recordedLines().joinIntoString ("\n"), "1\n" + bundles.getFullPathName());

    // The entries in the bundle's order, with the Linux names.
    const auto names = juce::StringArray::fromLines (juce::String (shellOutput ("unzip -Z1 " + quoted (zip))).trimEnd());
    int lastGroup = -1;
    std::set<int> groups;
    int logs = 0;
    for (const auto& name : names)
    {
        const auto group = entryGroup (name);
        EXPECT_GE (group, lastGroup) << name << " out of order in\n" << names.joinIntoString ("\n");
        lastGroup = group;
        groups.insert (group);
        logs += group == 1 ? 1 : 0;
    }
    for (int group : { 0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11 })
        EXPECT_TRUE (groups.count (group)) << group << " missing in\n" << names.joinIntoString ("\n");
    EXPECT_TRUE (names.contains ("event-log.jsonl"));
    EXPECT_FALSE (names.joinIntoString ("\n").contains ("core.4242"));
    // The eight newest logs: the program's own and our seven newest.
    EXPECT_EQ (logs, 8);
    EXPECT_TRUE (names.contains ("logs/mt-diagnostics-old11.log.txt"));
    EXPECT_TRUE (names.contains ("logs/mt-diagnostics-old5.log.txt"));
    EXPECT_FALSE (names.contains ("logs/mt-diagnostics-old4.log.txt"));

    // The manifest: its keys, and the entries written before it.
    const auto z = quoted (zip);
    EXPECT_EQ (shellOutput ("unzip -p " + z + " manifest.json | jq -c keys_unsorted"),
               "[\"schema_version\",\"exported_at\",\"app_version\",\"build_number\",\"os_description\",\"os_is_64_bit\","
               "\"process_is_64_bit\",\"install_path\",\"appdata_root\",\"appdata_exists\",\"local_dumps\",\"crash_dumps\","
               "\"crash_dump_note\",\"artifacts\",\"warnings\"]\n");
    EXPECT_EQ (shellOutput ("unzip -p " + z + " manifest.json | jq -r '.artifacts[]'"),
               shellOutput ("unzip -Z1 " + z + " | sed '/^manifest.json$/,$d'"));
    EXPECT_EQ (shellOutput ("unzip -p " + z + " manifest.json | jq -r '.warnings | length'"), "0\n");

    // The core file: hashed, listed, never copied.
    const auto coreHash = shellOutput ("sha256sum " + quoted (dumps.getChildFile ("core.4242"))).substr (0, 64);
    EXPECT_EQ (shellOutput ("unzip -p " + z + " manifest.json | jq -r '.crash_dumps[0].sha256'"), coreHash + "\n");
    EXPECT_NE (shellOutput ("unzip -p " + z + " local-dumps/inventory.txt").find ("core.4242 | bytes=3145728 | modified="),
               std::string::npos);
    EXPECT_NE (shellOutput ("unzip -p " + z + " local-dumps/inventory.txt").find ("sha256=" + coreHash), std::string::npos);
    EXPECT_LT (zip.getSize(), 1024 * 1024) << "a 3 MiB core of one byte still deflates, but is never stored";

    // The coordination journal's tail: at most 2 MiB and a line, never its
    // first record.
    const auto copy = shellOutput ("unzip -p " + z + " coordination/coordination.log.txt");
    EXPECT_EQ (copy.rfind ("[earlier ", 0), 0u);
    EXPECT_LE (copy.size(), 2u * 1024 * 1024 + 4096);
    EXPECT_EQ (copy.find ("OLDEST-RECORD-MARKER"), std::string::npos);

    // Redaction: every line naming a token is redacted; the journal keeps 80
    // of the program's entries and never the environment.
    const auto tokens = shellOutput ("unzip -p " + z + " | grep -ai token || true");
    EXPECT_TRUE (juce::String (tokens).contains ("auth_token=<redacted>"));
    for (const auto& line : juce::StringArray::fromLines (juce::String (tokens).trimEnd()))
        EXPECT_TRUE (line.contains ("<redacted>")) << line;
    EXPECT_EQ (shellOutput ("unzip -p " + z + " event-log.jsonl | wc -l"), "80\n");
    EXPECT_EQ (shellOutput ("unzip -p " + z + " | grep -ac SECRET || true"), "0\n");
    EXPECT_NE (shellOutput ("unzip -p " + z + " processes.csv").find ("\n" + std::to_string (pid) + ",\"tarvelo\","),
               std::string::npos);

    // The same page's "Repair Missing Media" is reachable too: the program
    // always has a Set open (a new untitled one at a first start), so the
    // window opens for it.
    ASSERT_TRUE (program.click (toolsButton (3)));
    EXPECT_TRUE (program.waitForWindow ([] (const TopLevelWindow& w) { return w.name == "Missing Media"; }).has_value())
        << program.log();
    EXPECT_FALSE (logged ("Open a Set first to scan for missing media."));
    program.screenshot ("diagnostics-tools-missing-media.png");
}

TEST_F (DiagnosticsExportProcessTest, AJournalThatFailsIsAWarningInsideTheBundle)
{
    installJournal ("echo 'Failed to open journal' >&2\nexit 1");
    const auto main = startProgram();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (openToolsPage (*main)) << program.log();
    ASSERT_TRUE (program.click (toolsButton (4)));
    ASSERT_TRUE (pollProgramUntil ([&] { return logged ("Diagnostics bundle exported: "); })) << program.log();

    const auto files = bundles.findChildFiles (juce::File::findFiles, false, "*.zip");
    ASSERT_EQ (files.size(), 1);
    const auto z = quoted (files[0]);
    EXPECT_EQ (shellOutput ("unzip -p " + z + " event-log-error.txt"), "journalctl exited with status 1: Failed to open journal\n");
    const std::string warning = "Journal collection failed: journalctl exited with status 1: Failed to open journal";
    EXPECT_NE (shellOutput ("unzip -p " + z + " README.txt").find ("\nWarnings\n- " + warning + "\n"), std::string::npos);
    EXPECT_EQ (shellOutput ("unzip -p " + z + " manifest.json | jq -r '.warnings[0]'"), warning + "\n");
    EXPECT_EQ (shellOutput ("unzip -Z1 " + z + " | grep -c '^event-log.jsonl$' || true"), "0\n");
}
