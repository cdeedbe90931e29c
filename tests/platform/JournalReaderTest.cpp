/*
 * Runs platform::readJournal on shell scripts written into a temporary folder and checks the ok
 * flag, error text and output it returns. What only the child can know, such as its pid, arguments
 * or open descriptors, is reported by the script on its output or in a file, which the test
 * compares once the call is back. The checks need /bin/sh and /proc.
 */
#include "platform/JournalReader.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// A stand-in for journalctl: a shell script the test writes, made executable.
juce::File writeStub (const TempDir& dir, const juce::String& name, const juce::String& body)
{
    const auto stub = dir.file (name);
    // JUCE would otherwise write "\r\n", and the kernel would look for an interpreter named
    // "/bin/sh\r". EXPECT is used because a fatal gtest assertion cannot stand in a function that
    // returns a value.
    EXPECT_TRUE (stub.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
    EXPECT_TRUE (stub.setExecutePermission (true));
    return stub;
}

platform::JournalReadOptions optionsFor (const juce::File& stub)
{
    platform::JournalReadOptions options;
    options.program = stub.getFullPathName();
    options.arguments = platform::crashJournalArguments();
    return options;
}

// A zombie keeps its /proc entry until its parent waits for it, so false means reaped as well as
// ended. The pid comes from echo with a newline, hence the trim.
bool processEntryExists (const juce::String& pid)
{
    return juce::File ("/proc/" + pid.trim()).exists();
}

} // namespace

TEST (JournalReaderTest, OutcomesOfTheChild)
{
    TempDir dir;
    struct Case
    {
        const char* label;
        const char* body;
        bool ok;
        const char* error;
        const char* output;
    };
    // The "no journal files" script exits with status 0, so its message on stderr alone must make
    // the read fail, and the "-- No entries --" it prints must not come back as output.
    const Case cases[] = {
        { "lines printed", "printf '{\"MESSAGE\":\"a\"}\\n{\"MESSAGE\":\"b\"}\\n'", true, "", "{\"MESSAGE\":\"a\"}\n{\"MESSAGE\":\"b\"}\n" },
        { "non-zero exit", "echo 'Failed to open journal' >&2; exit 1", false, "exited with status 1: Failed to open journal", "" },
        { "no journal files", "echo 'No journal files were found.' >&2; echo '-- No entries --'", false,
          "No journal files were found.", "" },
        { "ended by a signal", "kill -9 $$", false, "ended by signal 9", "" },
    };
    for (const auto& c : cases)
    {
        const auto result = platform::readJournal (optionsFor (writeStub (dir, "journalctl", c.body)));
        EXPECT_EQ (result.ok, c.ok) << c.label;
        EXPECT_TRUE (result.error.endsWith (c.error)) << c.label << ": " << result.error;
        EXPECT_EQ (result.output, juce::String (c.output)) << c.label;
    }
}

TEST (JournalReaderTest, ItsArgumentsArriveAsTheyStandWithoutAShell)
{
    TempDir dir;
    const auto stub = writeStub (dir, "journalctl", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done");
    auto options = optionsFor (stub);
    // A shell evaluating this argument would create the file "ran" and change the printed text;
    // both are checked below.
    options.arguments.add ("$(touch " + dir.file ("ran").getFullPathName() + ") ; `x` 'q'");
    const auto result = platform::readJournal (options);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (juce::StringArray::fromLines (result.output.trimEnd()), [&]
    {
        auto expected = platform::crashJournalArguments();
        expected.add (options.arguments[options.arguments.size() - 1]);
        return expected;
    }());
    EXPECT_FALSE (dir.file ("ran").exists());
    EXPECT_TRUE (platform::crashJournalArguments().contains ("MESSAGE_ID=fc2e22bc6ee647b6b90729ab34a250b1"));
}

TEST (JournalReaderTest, TheChildInheritsNoDescriptorAndReadsNoInput)
{
    TempDir dir;
    const int open = ::open ("/dev/null", O_RDONLY); // without close-on-exec
    ASSERT_GE (open, 0);
    ASSERT_EQ (::dup2 (open, 57), 57);
    // cat returns only at end of input, so "end" is printed at once only if the child's stdin is
    // already exhausted, and anything cat read would show before it.
    const auto stub = writeStub (dir, "journalctl",
                                 "if [ -e /proc/$$/fd/57 ]; then echo leaked; else echo clean; fi; cat; echo end");
    const auto result = platform::readJournal (optionsFor (stub));
    ::close (57);
    ::close (open);
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.output, "clean\nend\n");
}

TEST (JournalReaderTest, MissingProgramIsAnError)
{
    platform::JournalReadOptions options;
    options.program = "journalctl-that-does-not-exist";
    const auto result = platform::readJournal (options);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "journalctl-that-does-not-exist was not found on PATH");
}

TEST (JournalReaderTest, AChildThatDoesNotFinishIsKilledAndReaped)
{
    TempDir dir;
    const auto pidFile = dir.file ("pid");
    // exec lets sleep take over the shell's pid, so the pid in the file is that of the process the
    // timeout has to kill.
    const auto stub = writeStub (dir, "journalctl", "echo $$ > '" + pidFile.getFullPathName() + "'; echo partial; exec sleep 60");
    auto options = optionsFor (stub);
    options.timeoutMs = 2000; // long enough for the shell to write its pid on a loaded machine
    const auto result = platform::readJournal (options);
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.error.endsWith ("did not finish within 2 s")) << result.error;
    const auto pid = pidFile.loadFileAsString();
    ASSERT_TRUE (pid.trim().isNotEmpty());
    // Not even a zombie: reaped before the reader returned.
    EXPECT_FALSE (processEntryExists (pid));
}

TEST (JournalReaderTest, OutputIsBoundedAndCutAfterItsLastWholeLine)
{
    TempDir dir;
    const auto pidFile = dir.file ("pid");
    // yes never ends by itself, so the read can only finish by stopping at the byte limit, and
    // that still counts as ok.
    const auto stub = writeStub (dir, "journalctl", "echo $$ > '" + pidFile.getFullPathName() + "'; exec yes '{\"MESSAGE\":\"xyz\"}'");
    auto options = optionsFor (stub);
    options.maxOutputBytes = 100000;
    const auto result = platform::readJournal (options);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_LE (result.output.getNumBytesAsUTF8(), options.maxOutputBytes);
    // Each line is 18 bytes with its newline, so 5555 whole lines make 99990 bytes and the cut
    // costs at most 17.
    EXPECT_GT (result.output.getNumBytesAsUTF8(), options.maxOutputBytes - 20);
    EXPECT_TRUE (result.output.endsWith ("{\"MESSAGE\":\"xyz\"}\n"));
    EXPECT_FALSE (processEntryExists (pidFile.loadFileAsString()));
}
