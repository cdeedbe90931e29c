#include "support/TestEnvironment.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvelo::test
{
namespace
{
bool& ownSharedMemory()
{
    static bool own = false;
    return own;
}

juce::File& homeFolder()
{
    static juce::File home;
    return home;
}

// The build tree this test binary belongs to: the nearest folder above it
// that holds CMake's cache. Found at run time rather than compiled in, so
// that a clone in another folder compiles the same objects as every other.
juce::File buildFolder()
{
    static const juce::File tree = [] {
        const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        for (auto dir = exe.getParentDirectory(); ! dir.isRoot(); dir = dir.getParentDirectory())
            if (dir.getChildFile ("CMakeCache.txt").existsAsFile())
                return dir;
        return exe.getParentDirectory();
    }();
    return tree;
}
} // namespace

void isolateSharedMemory()
{
    const char* asked = std::getenv ("TARVELO_TEST_OWN_SHM");
    if (asked == nullptr || std::string (asked) != "1" || ownSharedMemory())
        return;
    // Mounts made here stay in this namespace: the root is made private
    // first, so the new /dev/shm never reaches the machine's.
    if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount ("tarvelo-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
    {
        std::fprintf (stderr, "[test env] no /dev/shm of this process's own (%s): JACK test servers take turns\n",
                      std::strerror (errno));
        return;
    }
    ownSharedMemory() = true;
}

bool hasOwnSharedMemory() noexcept { return ownSharedMemory(); }

void isolateProcessEnvironment()
{
    if (std::getenv ("TARVELO_TEST_KEEP_ENV") != nullptr)
        return;

    char templ[] = "/tmp/tarvelo-test-XXXXXX";
    const char* made = ::mkdtemp (templ);
    if (made == nullptr)
        return;

    const juce::File home (made);
    homeFolder() = home;
    const auto setDir = [&] (const char* var, const juce::String& sub) {
        auto dir = sub.isEmpty() ? home : home.getChildFile (sub);
        dir.createDirectory();
        ::setenv (var, dir.getFullPathName().toRawUTF8(), 1);
    };
    setDir ("HOME", {});
    setDir ("XDG_CONFIG_HOME", ".config");
    setDir ("XDG_STATE_HOME", ".local/state");
    setDir ("XDG_DATA_HOME", ".local/share");
    setDir ("XDG_CACHE_HOME", ".cache");
    home.getChildFile ("Documents").createDirectory();
    // Programs the tests start show their splash for a moment only: its
    // three seconds, at every one of the many starts, were the largest fixed
    // cost of the whole-program tests. The splash's own test asks for them.
    ::setenv ("TARVELO_SPLASH_MS", "300", 0);

    // Removed at exit unless a test asked to keep it for inspection.
    std::atexit ([] {
        if (std::getenv ("TARVELO_TEST_KEEP_HOME") == nullptr && homeFolder() != juce::File())
            homeFolder().deleteRecursively();
    });
}

juce::File isolatedHome() { return homeFolder(); }

TempDir::TempDir()
{
    char templ[] = "/tmp/tarvelo-tmp-XXXXXX";
    const char* made = ::mkdtemp (templ);
    dir = made != nullptr ? juce::File (made)
                          : juce::File::createTempFile ("tarvelo-tmp");
    dir.createDirectory();
}

TempDir::~TempDir()
{
    if (std::getenv ("TARVELO_TEST_KEEP_HOME") == nullptr)
        dir.deleteRecursively();
}

juce::File artifactDir (const juce::String& subfolder)
{
    auto dir = buildFolder().getChildFile ("test-artifacts").getChildFile (subfolder);
    dir.createDirectory();
    return dir;
}

juce::File builtExecutable (const juce::String& name)
{
    const auto bin = buildFolder();
    for (auto candidate : { bin.getChildFile ("bin").getChildFile (name), bin.getChildFile (name) })
        if (candidate.existsAsFile())
            return candidate;
    juce::Array<juce::File> found;
    bin.findChildFiles (found, juce::File::findFiles, true, name);
    return found.isEmpty() ? juce::File() : found.getFirst();
}

CommandResult runCommand (const std::vector<std::string>& argv, bool mergeStderr, int timeoutMs)
{
    CommandResult result;
    if (argv.empty())
        return result;

    int fds[2];
    if (::pipe (fds) != 0)
        return result;

    // Spawned rather than forked: a fork copies the test process's page
    // tables (hundreds of megabytes of recordings and screenshots in a
    // whole-program test), which cost more than the tool's whole run.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    if (mergeStderr)
        ::posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
    ::posix_spawn_file_actions_addclose (&actions, fds[0]);
    ::posix_spawn_file_actions_addclose (&actions, fds[1]);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp (&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
    {
        ::close (fds[0]);
        ::close (fds[1]);
        result.exitCode = 127; // as a shell says of a command it cannot run
        return result;
    }

    ::close (fds[1]);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    char buf[4096];
    for (;;)
    {
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
        {
            ::kill (pid, SIGKILL);
            break;
        }
        pollfd p { fds[0], POLLIN, 0 };
        const int r = ::poll (&p, 1, (int) std::min (left, 1000.0));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        const auto n = ::read (fds[0], buf, sizeof (buf));
        if (n <= 0)
            break;
        result.output.append (buf, (size_t) n);
    }
    ::close (fds[0]);
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    return result;
}

namespace
{
// The executable `name` runs as: the first match on PATH (or itself when
// it names a path).
juce::File programOnPath (const std::string& name)
{
    if (name.find ('/') != std::string::npos)
        return juce::File (juce::String (name));
    const char* path = std::getenv ("PATH");
    for (const auto& dir : juce::StringArray::fromTokens (path != nullptr ? path : "", ":", ""))
        if (! dir.startsWithChar ('/'))
            continue; // a relative entry: no test runs a tool from its working folder
        else if (const auto candidate = juce::File (dir).getChildFile (juce::String (name));
            candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    return {};
}

bool copyFile (const juce::File& from, const juce::File& to)
{
    std::error_code error;
    std::filesystem::copy_file (from.getFullPathName().toStdString(), to.getFullPathName().toStdString(),
                                std::filesystem::copy_options::overwrite_existing, error);
    return ! error;
}
} // namespace

FixtureRecipe::FixtureRecipe (const std::vector<std::string>& argv, juce::File outputIn)
    : output (std::move (outputIn))
{
    const auto tool = programOnPath (argv.empty() ? std::string() : argv.front());
    if (! tool.existsAsFile())
        return; // nothing kept: the run itself will say what is missing

    const auto outputPath = output.getFullPathName().toStdString();
    if (std::find (argv.begin() + 1, argv.end(), outputPath) == argv.end())
        return; // an output the arguments do not name would be kept under its own folder's name: never found again
    juce::MemoryOutputStream key;
    key << tool.getFullPathName() << "\n" << tool.getSize() << "\n"
        << tool.getLastModificationTime().toMilliseconds() << "\n";
    for (size_t i = 1; i < argv.size(); ++i)
    {
        const auto& arg = argv[i];
        if (arg == outputPath)
            key << "<output " << output.getFileExtension() << ">\n";
        else if (const juce::File input { juce::String (arg) }; ! arg.empty() && arg.front() == '/' && input.existsAsFile())
            key << "<input " << juce::SHA256 (input).toHexString() << ">\n"; // the same bytes from any folder
        else
            key << juce::String (arg) << "\n";
    }
    const auto* named = std::getenv ("TARVELO_TEST_FIXTURE_CACHE");
    const auto folder = named != nullptr && *named == '/' ? juce::File (juce::String (named))
                                                          : buildFolder().getChildFile ("test-fixture-cache");
    kept = folder.getChildFile (juce::SHA256 (key.getData(), key.getDataSize()).toHexString() + output.getFileExtension());
}

bool FixtureRecipe::takeKept() const
{
    if (kept == juce::File() || ! kept.existsAsFile() || ! output.getParentDirectory().createDirectory()
        || ! copyFile (kept, output))
        return false;
    kept.setLastModificationTime (juce::Time::getCurrentTime()); // in use: scripts/test trims by this time
    return true;
}

void FixtureRecipe::keep() const
{
    if (kept == juce::File() || ! output.existsAsFile() || ! kept.getParentDirectory().createDirectory())
        return;
    // A copy under a name of its own, renamed into place: a process that
    // finds the kept name finds the whole file.
    static std::atomic<int> counter { 0 };
    const auto part = kept.getSiblingFile (kept.getFileName() + ".part-" + juce::String (::getpid()) + "-"
                                           + juce::String (counter++));
    if (! copyFile (output, part) || ::rename (part.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) != 0)
        part.deleteFile();
}

CommandResult makeFixture (const std::vector<std::string>& argv, const juce::File& output, int timeoutMs)
{
    const FixtureRecipe recipe (argv, output);
    if (recipe.takeKept())
        return { 0, {} };
    auto result = runCommand (argv, true, timeoutMs);
    if (result.exitCode == 0)
        recipe.keep();
    return result;
}

bool haveProgram (const std::string& name)
{
    // Looked up here rather than by a shell's `command -v`: tests ask for
    // several tools each, and every shell was a process start of its own.
    if (name.empty())
        return false;
    return programOnPath (name).existsAsFile();
}

bool processHasFileOpen (int pid, const juce::File& file)
{
    const juce::File fds ("/proc/" + (pid > 0 ? juce::String (pid) : juce::String ("self")) + "/fd");
    const auto wanted = file.getFullPathName();
    for (const auto& entry : juce::RangedDirectoryIterator (fds, false, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        if (entry.getFile().getLinkedTarget().getFullPathName() == wanted)
            return true;
    return false;
}

std::string threadStacksOf (int pid)
{
    if (! haveProgram ("gdb"))
        return "(gdb is not on this machine: no thread stacks)\n";
    const auto stacks = runCommand ({ "gdb", "-p", std::to_string (pid), "-batch", "-nx", "-ex", "thread apply all bt 16" },
                                    true, 120000);
    return "== the threads of process " + std::to_string (pid) + ":\n" + stacks.output;
}

CommandResult writeLoudTone (const juce::File& file, int frequency, int seconds, int sampleRate)
{
    file.getParentDirectory().createDirectory();
    return makeFixture ({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=" + std::to_string (frequency) + ":duration=" + std::to_string (seconds)
                              + ":sample_rate=" + std::to_string (sampleRate),
                          "-ac", "2", "-af", "volume=3", file.getFullPathName().toStdString() },
                        file, 120000);
}

} // namespace tarvelo::test
