#pragma once

// Helpers of the planner host's tests: audio fixtures made with sox and
// ffmpeg, ffmpeg's samples as the decoding oracle, a "media.db" holding the
// media library's cue metadata table made with the sqlite3 tool, and fakes
// of the host-side services.

#include "planner/host/HostInterfaces.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tarvelo::test
{

inline bool haveHostFixtureTools()
{
    return haveProgram ("sox") && haveProgram ("ffmpeg") && haveProgram ("sqlite3");
}

// A sine sweep made by sox: `seconds` long at `rate`, `channels` channels,
// 16-bit. Each channel gets the same signal.
inline bool soxSweep (const juce::File& file, int rate, int channels, double seconds)
{
    const auto r = runCommand ({ "sox", "-n", "-r", std::to_string (rate), "-c", std::to_string (channels), "-b", "16",
                                 file.getFullPathName().toStdString(), "synth", std::to_string (seconds), "sine",
                                 "100-9000", "vol", "0.7" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return r.exitCode == 0 && file.existsAsFile();
}

// Interleaved samples of `file` at its own rate and channel count, as ffmpeg
// decodes them.
inline std::vector<float> oracleSamples (const juce::File& file, int channels)
{
    return ffmpegDecodeF32 (file, channels);
}

// Runs SQL on a file through the sqlite3 tool.
inline bool runSqlite (const juce::File& db, const std::string& sql)
{
    const auto r = runCommand ({ "sqlite3", db.getFullPathName().toStdString(), sql });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return r.exitCode == 0;
}

// The media library's cue metadata table, as the library creates it.
inline const char* cueMetaTableSql()
{
    return "CREATE TABLE cue_meta ("
           " media_key TEXT PRIMARY KEY,"
           " status INTEGER NOT NULL DEFAULT 0,"
           " media_asset_id TEXT NOT NULL DEFAULT '',"
           " src_frames INTEGER NOT NULL DEFAULT 0,"
           " src_rate REAL NOT NULL DEFAULT 0,"
           " channels INTEGER NOT NULL DEFAULT 0,"
           " lufs REAL NOT NULL DEFAULT 0,"
           " auto_trim_start INTEGER NOT NULL DEFAULT 0,"
           " auto_trim_end INTEGER NOT NULL DEFAULT 0,"
           " seek_safe INTEGER NOT NULL DEFAULT 1,"
           " peaks_lo BLOB, peaks_hi BLOB, mini BLOB, thumb BLOB,"
           " meta_version INTEGER NOT NULL DEFAULT 1,"
           " updated_at TEXT NOT NULL DEFAULT '');";
}

// A clock the test moves by hand.
class ManualClock final : public host::IClock
{
public:
    std::int64_t nowMs() override { return now.load(); }
    std::atomic<std::int64_t> now { 0 };
};

// Hands out the free-memory fraction the test set last.
class ScriptedHostInfo final : public IHostInfo
{
public:
    std::uint64_t totalMemoryBytes() override { return 16ull << 30; }
    double availableMemoryFraction() override { return fraction.load(); }
    void set (double f) { fraction = f; }

private:
    std::atomic<double> fraction { 0.5 };
};

// Keeps posted callbacks until the test runs them, on whatever thread it
// likes: a message thread of the test's own.
class QueuedPoster final : public host::IMessagePoster
{
public:
    bool post (std::function<void()> callback) override
    {
        const std::lock_guard<std::mutex> hold (lock);
        queued.push_back (std::move (callback));
        return true;
    }
    // Runs and removes every queued callback; how many ran.
    int runAll()
    {
        std::deque<std::function<void()>> now;
        {
            const std::lock_guard<std::mutex> hold (lock);
            now.swap (queued);
        }
        for (auto& f : now)
            f();
        return (int) now.size();
    }
    std::size_t size() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return queued.size();
    }

private:
    mutable std::mutex lock;
    std::deque<std::function<void()>> queued;
};

// Counts what reaches it.
class CountingListener final : public IPlannerListener
{
public:
    void onContractReady (std::uint64_t) override { ++ready; }
    void onContractDegraded (std::uint64_t, std::uint64_t) override { ++degraded; }
    void onCueFaulted (std::uint64_t cueId) override
    {
        ++faulted;
        lastFaulted = cueId;
        if (inside)
            inside();
    }
    std::atomic<int> ready { 0 }, degraded { 0 }, faulted { 0 };
    std::atomic<std::uint64_t> lastFaulted { 0 };
    std::function<void()> inside; // runs inside onCueFaulted
};

} // namespace tarvelo::test
