/*
 * Covers what a launch reads before its window is up: the options for waiting on an old process,
 * the file to open, the command line forwarded to a running instance, and the splash time. The
 * parsers are called directly with token lists, and the file cases use real files, folders and
 * links in a temporary folder. Forwarding is tested as a round trip, joined by one function, split
 * by the other and then searched for a launch file. Two tests change state of the whole process,
 * the working directory and an environment variable, and put it back.
 */
#include "app/shell/StartupArguments.h"
#include "app/shell/TarveloApplication.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo::app;
using tarvelo::test::TempDir;

namespace
{
// Each string becomes one token with no splitting, as the arguments of a process arrive.
juce::StringArray tokens (std::initializer_list<const char*> list)
{
    juce::StringArray result;
    for (auto* t : list)
        result.add (t);
    return result;
}
} // namespace

TEST (StartupArgumentsTest, WaitOptionsTakeTheFirstValueWithinTheLimits)
{
    // Both finders run on every row, so a row for one option also shows that the other keeps its
    // default. 20000 is the default and the upper limit alike, and a repeated option counts once:
    // 300 wins over 900.
    const struct { std::initializer_list<const char*> args; int pid; int timeoutMs; } cases[] = {
        { {}, 0, 20000 },
        { { "--tarvelo-wait-old-pid", "4242" }, 4242, 20000 },
        { { "--tarvelo-wait-old-pid", "0" }, 0, 20000 },
        { { "x.tarvelo", "--tarvelo-wait-old-pid" }, 0, 20000 },                     // no value
        { { "--tarvelo-wait-timeout-ms", "50000" }, 0, 20000 },                     // capped
        { { "--tarvelo-wait-timeout-ms", "-5" }, 0, 1 },                            // 0 or less waits 1 ms
        { { "--tarvelo-wait-timeout-ms", "0" }, 0, 1 },
        { { "--tarvelo-wait-timeout-ms", "750" }, 0, 750 },
        { { "--tarvelo-wait-timeout-ms" }, 0, 20000 },                              // option last
        { { "--tarvelo-wait-timeout-ms", "abc" }, 0, 1 },                           // no number reads as 0
        { { "--tarvelo-wait-timeout-ms", "300", "--tarvelo-wait-timeout-ms", "900" }, 0, 300 },
        { { "--tarvelo-wait-old-pid", "7", "--tarvelo-wait-old-pid", "8" }, 7, 20000 },
    };
    for (const auto& c : cases)
    {
        const auto args = tokens (c.args);
        EXPECT_EQ (findWaitOldPidArgument (args), c.pid) << args.joinIntoString (" ");
        EXPECT_EQ (findWaitTimeoutMs (args), c.timeoutMs) << args.joinIntoString (" ");
    }
}

TEST (StartupArgumentsTest, TheFirstExistingLaunchFileWinsAndEverythingElseIsIgnored)
{
    TempDir dir;
    const auto show = dir.file ("Show.tarvelo"), second = dir.file ("second.tarvelo"), upper = dir.file ("UPPER.TARVELOPKG"),
               bank = dir.file ("bank.tarvelobankpkg"), set = dir.file ("x.tarveloset"), wav = dir.file ("a.wav"),
               spaced = dir.file ("My Show.tarvelo"), old = dir.file ("Old.tarvelo"), linked = dir.file ("Linked.tarvelo"),
               dangling = dir.file ("Dangling.tarvelo");
    // The files are empty, so a file is accepted by its name and kind without any content.
    for (auto f : { show, second, upper, bank, set, wav, spaced })
        ASSERT_TRUE (f.create());
    // Folders and links named like Sets and packages.
    ASSERT_TRUE (old.createDirectory());
    ASSERT_TRUE (dir.file ("Show.tarvelopkg").createDirectory());
    // The file the call is made on is the target and the argument is the link, so Linked.tarvelo
    // points to Show.tarvelo.
    ASSERT_TRUE (show.createSymbolicLink (linked, true));
    // gone.wav is never created, which leaves this link pointing to nothing.
    ASSERT_TRUE (dir.file ("gone.wav").createSymbolicLink (dangling, true));
    ASSERT_TRUE (old.createSymbolicLink (dir.file ("ToFolder.tarvelo"), true));

    const auto p = [] (const juce::File& f) { return f.getFullPathName(); };
    // Decoys stand in front of the real file in most rows, so stopping at the first matching name
    // would fail. An empty File as the expected value means that no launch file was found.
    const struct { juce::StringArray args; juce::File expected; } cases[] = {
        { { p (show), p (second) }, show },
        { { "--tarvelo-wait-old-pid", "12", p (dir.file ("missing.tarvelo")), p (second) }, second },
        { { p (wav), p (upper) }, upper },                                          // capitals count
        // A folder named like a Set is no launch file: the real one after it is.
        { { p (old), p (second) }, second },
        { { p (old) + "/", p (second) }, second },
        { { p (dir.file ("Show.tarvelopkg")), p (bank) }, bank },
        { { p (dangling), p (dir.file ("ToFolder.tarvelo")), p (set) }, set },     // links to nothing, to a folder
        { { p (linked) }, linked },                                                 // a link to a Set file is one
        { { p (old), p (dir.file ("missing.tarvelo")) }, {} },
        { { "\"" + p (bank) + "\"" }, bank },                                       // quoted
        { { "'" + p (set) + "'  " }, set },
        { { "  " + p (spaced) + " " }, spaced },
        { { p (wav), "", "--flag" }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (findLaunchFileInArguments (c.args), c.expected) << c.args.joinIntoString (" | ");

    // A later launch's command line, split as the running instance splits it.
    const auto forwarded = makeForwardedCommandLine ({ p (old), p (spaced) });
    EXPECT_EQ (findLaunchFileInArguments (splitForwardedCommandLine (forwarded)), spaced) << forwarded;
}

TEST (StartupArgumentsTest, AForwardedCommandLineKeepsQuotedPathsAndBecomesAbsolute)
{
    TempDir dir;
    const auto spaced = dir.file ("My Show.tarvelo");
    ASSERT_TRUE (spaced.create());

    // Blanks and tabs separate, either kind of quote keeps its content together and is removed,
    // and the empty pair at the end gives no token.
    EXPECT_EQ (splitForwardedCommandLine ("a \t \"b c\"  'd' \"\""), juce::StringArray ("a", "b c", "d"));

    // The later launch ran in the file's folder and named it relatively.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (dir.path().setAsCurrentWorkingDirectory());
    const auto forwarded = makeForwardedCommandLine ({ "--flag", "My Show.tarvelo", "missing.tarvelo" });
    // Restored before the split, so the relative name can only be found if the sender already made
    // it absolute.
    previous.setAsCurrentWorkingDirectory();

    const auto received = splitForwardedCommandLine (forwarded);
    // The option passes unchanged, while a file name becomes absolute even when no such file
    // exists; choosing an existing one is left to the search below.
    EXPECT_EQ (received, juce::StringArray ("--flag", spaced.getFullPathName(), dir.file ("missing.tarvelo").getFullPathName()))
        << forwarded;
    EXPECT_EQ (findLaunchFileInArguments (received), spaced);
}

TEST (StartupArgumentsTest, TheSplashTimeComesFromTheEnvironmentWithinItsFullTime)
{
    const auto* kept = std::getenv ("TARVELO_SPLASH_MS");
    // Copied because the setenv and unsetenv calls below may invalidate the pointer from getenv.
    // After that, `kept` only tells whether the variable was set.
    const std::string before = kept != nullptr ? kept : "";
    // Only a plain number up to 3000 shortens the time. A larger one, one too big for 32 bits, a
    // sign, an exponent or a word all give the full 3000, while 0 is a valid time.
    const struct { const char* value; int ms; } cases[] = {
        { nullptr, 3000 }, { "", 3000 }, { "0", 0 }, { "300", 300 }, { "3000", 3000 }, { "4000", 3000 },
        { "99999999999", 3000 }, { "-5", 3000 }, { "1e3", 3000 }, { "abc", 3000 },
    };
    for (const auto& c : cases)
    {
        if (c.value == nullptr)
            ::unsetenv ("TARVELO_SPLASH_MS");
        else
            ::setenv ("TARVELO_SPLASH_MS", c.value, 1);
        // An expectation and not an assertion, so a failing row still reaches the code that
        // restores the variable.
        EXPECT_EQ (tarvelo::TarveloApplication::splashTimeMs(), c.ms) << (c.value != nullptr ? c.value : "unset");
    }
    if (kept != nullptr)
        ::setenv ("TARVELO_SPLASH_MS", before.c_str(), 1);
    else
        ::unsetenv ("TARVELO_SPLASH_MS");
}
