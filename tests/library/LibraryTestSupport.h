#pragma once

// Helpers of the media library's tests: the sqlite3 and jq tools as outside
// oracles, a sqlite3 shell kept running in a child process, and change
// message counting.
#include "library/MediaLibrary.h"

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tarvelo::test
{

// The first line of what `sqlite3 <file> <sql>` prints (trailing blanks
// dropped), or "<error ...>" when the tool fails.
inline juce::String sqliteAnswer (const juce::File& db, const juce::String& sql)
{
    const auto r = runCommand ({ "sqlite3", db.getFullPathName().toStdString(), sql.toStdString() }, true);
    const auto text = juce::String (r.output).trimEnd();
    return r.exitCode == 0 ? text : "<error " + text + ">";
}

// Runs plain SQL on a file through the sqlite3 tool; true when it succeeded.
inline bool sqliteRun (const juce::File& db, const juce::String& sql)
{
    const auto r = runCommand ({ "sqlite3", db.getFullPathName().toStdString(), sql.toStdString() }, true);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return r.exitCode == 0;
}

inline juce::String schemaStamp (const juce::File& db)
{
    return sqliteAnswer (db, "SELECT value FROM meta WHERE key = 'schema_version';");
}

// What jq makes of a file, trailing blanks dropped.
inline juce::String jqAnswer (const juce::File& file, const std::string& filter)
{
    const auto r = runCommand ({ "jq", "-c", filter, file.getFullPathName().toStdString() }, true);
    return juce::String (r.output).trimEnd();
}

inline bool haveLibraryTools()
{
    return haveProgram ("sqlite3") && haveProgram ("jq");
}

// A sqlite3 shell in a child process, fed through a FIFO, holding its
// connection for as long as it runs. Ends (SIGKILL) with the object.
class SqliteShell final
{
public:
    SqliteShell (const juce::File& db, const juce::File& fifoFolder)
        : sharedMemoryFile (db.getFullPathName() + "-shm")
    {
        fifo = fifoFolder.getChildFile ("sqlite-shell-" + juce::String (++count()) + ".fifo");
        if (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) != 0)
            return;
        // Read-write, so this open does not wait for a reader; close-on-exec,
        // so the shell never holds its own input open.
        fd = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        started = process.start ({ "/bin/sh", "-c", "exec sqlite3 -batch \"$0\" < \"$1\"", db.getFullPathName().toStdString(),
                                   fifo.getFullPathName().toStdString() },
                                 {}, true);
    }

    ~SqliteShell()
    {
        process.kill();
        if (fd >= 0)
            ::close (fd);
        fifo.deleteFile();
    }

    bool isRunning() { return started && process.isRunning(); }
    pid_t pid() const { return process.pid(); }

    // Hands one or more complete statements to the shell.
    bool send (const juce::String& sql)
    {
        const auto text = (sql + "\n").toStdString();
        return fd >= 0 && ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    }

    void end() { process.kill(); }

    // True once sqlite3 itself holds a connection that has read the file:
    // it has the "-shm" file open, which only such a connection opens.
    // Until its exec a forked child holds copies of the test process's own
    // descriptors (the library's connection among them), so the process
    // name is checked first.
    bool holdsConnection() const
    {
        const auto proc = "/proc/" + std::to_string (process.pid());
        std::ifstream comm (proc + "/comm");
        std::string name;
        if (! std::getline (comm, name) || name != "sqlite3")
            return false;
        struct stat wanted {};
        if (::stat (sharedMemoryFile.getFullPathName().toRawUTF8(), &wanted) != 0)
            return false;
        DIR* fds = ::opendir ((proc + "/fd").c_str());
        if (fds == nullptr)
            return false;
        bool found = false;
        while (const auto* entry = ::readdir (fds))
        {
            struct stat info {};
            if (::stat ((proc + "/fd/" + entry->d_name).c_str(), &info) == 0 && info.st_dev == wanted.st_dev
                && info.st_ino == wanted.st_ino)
                found = true;
        }
        ::closedir (fds);
        return found;
    }

private:
    static int& count()
    {
        static int n = 0;
        return n;
    }

    juce::File sharedMemoryFile;
    juce::File fifo;
    int fd = -1;
    bool started = false;
    ChildProcess process;
};

// True while another connection cannot take the write lock at once.
inline bool writeLockHeldElsewhere (const juce::File& db)
{
    const auto r = runCommand ({ "sqlite3", "-cmd", ".timeout 0", db.getFullPathName().toStdString(),
                                 "BEGIN IMMEDIATE; ROLLBACK;" },
                               true);
    return r.exitCode != 0 && r.output.find ("locked") != std::string::npos;
}

// Counts the change messages a broadcaster delivers.
struct LibraryChangeCounter final : juce::ChangeListener
{
    // A change message posted before the message manager exists is dropped:
    // it is made here, before the library can send one.
    LibraryChangeCounter() { juce::MessageManager::getInstance(); }

    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Delivers every message posted so far (the queue is first in, first out).
inline void deliverLibraryMessages()
{
    auto* mm = juce::MessageManager::getInstance();
    bool arrived = false;
    juce::MessageManager::callAsync ([&arrived] { arrived = true; });
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! arrived && juce::Time::getMillisecondCounter() < deadline)
        mm->runDispatchLoopUntil (20);
}

// An asset row made with plain SQL.
inline juce::String assetInsertSql (const juce::String& id, const juce::String& sourcePath, int channels = 2,
                                    double lufs = -200.0, double truePeak = 0.0, int durationMs = 10000,
                                    const juce::String& imported = "2026-03-01T10:00:00.000Z")
{
    return "INSERT INTO media_assets (id, title, original_filename, original_source_path, duration_ms, sample_rate, "
           "channels, codec, lufs_db, true_peak_db, date_imported, source_path_key) VALUES ('"
           + id + "', 'Title " + id + "', 'file.wav', '" + sourcePath + "', " + juce::String (durationMs) + ", 48000, "
           + juce::String (channels) + ", 'pcm', " + juce::String (lufs) + ", " + juce::String (truePeak) + ", '"
           + imported + "', '" + sourcePath.replaceCharacter ('\\', '/') + "');";
}

} // namespace tarvelo::test
