#pragma once

// Helpers shared by the main component's tests and the real-program tests.
#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "platform/ProcessInfo.h"
#include "runtime/RuntimeFiles.h"
#include "runtime/SetLockService.h"
#include "sets/SetsRegistry.h"
#include "settings/AppSettingsStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace tarvelo::test
{

// The device rate the main component's tests run their sample cache at.
inline constexpr double deviceRate = 48000.0;

// The ceiling of a wait for the program or a worker: long enough that only a
// real hang reaches it on a loaded machine.
inline constexpr int generousMs = 60000;

// Runs the message loop until the condition holds; false when it still does
// not after `timeoutMs`.
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = generousMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        mm->runDispatchLoopUntil (5);
    }
    return true;
}

// Runs the message loop until every message posted before this call ran.
// How often `what` stands in `text` (a log, a status history).
inline int occurrences (const juce::String& text, const juce::String& what)
{
    int count = 0;
    for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + what.length(), what))
        ++count;
    return count;
}

inline bool drainPostedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });
    return pumpMessagesUntil ([&] { return reached; });
}

// Writes settings the way the program does, into the test's own home.
// What a shell script run in `folder` printed (trimmed), with "<exit N>"
// on a line of its own when it failed: the outside tools' view of a file.
inline juce::String shellOutput (const std::string& script, const juce::File& folder)
{
    const auto result = runCommand ({ "sh", "-c", "cd \"$0\" && " + script, folder.getFullPathName().toStdString() });
    return juce::String (result.output).trim() + (result.exitCode == 0 ? "" : "\n<exit " + juce::String (result.exitCode) + ">");
}

inline void storeSettings (const std::vector<std::pair<const char*, juce::String>>& values)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    AppSettingsStore store (properties);
    for (const auto& [key, value] : values)
        ASSERT_TRUE (store.setString (key, value)) << key;
}

// The name of a Set file's first Bank as the file holds it.
inline juce::String firstBankNameInFile (const juce::File& file)
{
    SQLiteSetStore store;
    SetModel model;
    if (! store.open (file, SQLiteSetStore::OpenMode::ReadOnly) || ! store.loadInto (model) || model.banks.empty())
        return "<unreadable>";
    return model.banks.front().name;
}

// A Set file at `file` (its folder made), named `name`, filled by `fill` (a
// new Set's four Banks to begin with), and registered in the sets registry
// as the Sets list reads it; an invalid file when any step failed.
inline juce::File writeListedSetAt (const juce::File& file, const juce::String& name,
                                    const std::function<void (SetModel&)>& fill = {})
{
    if (! file.getParentDirectory().createDirectory())
        return {};
    SetModel model;
    model.resetToNewSet();
    model.displayName = name;
    if (fill)
        fill (model);
    SQLiteSetStore store;
    if (! store.open (file, SQLiteSetStore::OpenMode::ReadWrite) || ! store.save (model) || ! store.close())
        return {};
    juce::String stableId, fingerprint, displayName;
    SQLiteSetStore::readSetIdentity (file, stableId, fingerprint, displayName);
    SetsRegistry registry;
    if (! registry.open (app::appDataRoot().getChildFile ("sets.db")))
        return {};
    registry.registerOpenedInPlace (file, stableId, name, fingerprint);
    return file;
}

// The same, as "<name>.tarvelo" in the sets folder.
inline juce::File writeListedSet (const juce::String& name, const std::function<void (SetModel&)>& fill = {})
{
    return writeListedSetAt (app::appDataRoot().getChildFile ("sets").getChildFile (name + ".tarvelo"), name, fill);
}

// The lock file of `set` in this home's locks folder rewritten to name
// another live instance of this computer ("Studio B", instance 7: this test
// process under another instance id), as a take-over leaves it.
inline void writeLockOfAnotherLiveInstance (const juce::File& set)
{
    const auto lock = app::appDataRoot().getChildFile ("instances/locks")
                          .getChildFile (SetLockService::lockKeyForPath (set.getFullPathName()) + ".lock");
    ASSERT_TRUE (lock.getParentDirectory().createDirectory());
    SetLockService::LockInfo info;
    info.instanceId = "00000000-0000-4000-8000-00000000beef";
    info.instanceNumber = 7;
    info.instanceName = "Studio B";
    info.pid = platform::currentProcessId();
    info.host = platform::hostName();
    info.setPath = set.getFullPathName();
    info.lockMode = LockMode::readWrite;
    info.acquiredAtMs = info.heartbeatAtMs = runtimeNowMs();
    EXPECT_TRUE (SetLockService::writeLockFile (lock, info));
}

// Writes the whole of `content` into `fd` (a named pipe's writing end the
// test opened without blocking; from here its writes block), then closes it:
// the file a drop or a pad was waiting for is complete.
inline void writeWholeFileInto (int fd, const juce::File& content)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (content.loadFileAsData (bytes));
    ASSERT_EQ (::fcntl (fd, F_SETFL, 0), 0);
    size_t written = 0;
    while (written < bytes.getSize())
    {
        const auto n = ::write (fd, static_cast<const char*> (bytes.getData()) + written, bytes.getSize() - written);
        ASSERT_GT (n, 0) << std::strerror (errno);
        written += (size_t) n;
    }
    ::close (fd);
}

} // namespace tarvelo::test
