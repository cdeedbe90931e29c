#pragma once

#include "runtime/InstanceIdentity.h"
#include "runtime/RuntimeFiles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace tarvelo
{

// The content of one session file: who a running instance is, when it
// started and last showed signs of life, which Set it has open in which mode,
// and its coordination settings.
struct SessionRecord
{
    juce::String instanceId;
    std::int32_t instanceNumber = 0;
    juce::String instanceName;
    std::int64_t pid = 0;
    juce::String host;
    std::int64_t startedAtMs = 0;
    std::int64_t heartbeatAtMs = 0;
    juce::String openSetPath;
    juce::String openStableSetId;
    InstanceMode instanceMode = InstanceMode::normal;
    CoordinationAction coordinationAction = CoordinationAction::independent;
    juce::String coordinationGroup;
    InstanceProtectionLevel protectionLevel = InstanceProtectionLevel::normal;
    juce::String activeProfileId;
};

juce::var sessionRecordToJson (const SessionRecord&);
SessionRecord sessionRecordFromJson (const juce::var&);

// The empty record when the file is missing, too large or not JSON.
SessionRecord parseSessionFile (const juce::File&);

// This instance's session file "<instance id>.session.json" in the instances
// folder. Setters run on the message thread and only change the record under
// the lock; the "Tarvelo session writer" thread writes the file, so no
// session write happens on the message thread after start. Several changes
// between two wakes give one write; the writer always ends with the latest
// record on disk. Owned by the main component.
//
// Once stop has begun nothing may bring the file back: a writer still stuck
// in a disk write when stop gives up waiting for it is let go, and whatever
// it finishes later is never published (or, when it was already renaming,
// removed again).
class RuntimeSessionStore final
{
public:
    static constexpr int defaultWriterStopTimeoutMs = 3000;

    // How long stop waits for the writer before letting it go.
    explicit RuntimeSessionStore (int writerStopTimeoutMs = defaultWriterStopTimeoutMs);
    ~RuntimeSessionStore();
    RuntimeSessionStore (const RuntimeSessionStore&) = delete;
    RuntimeSessionStore& operator= (const RuntimeSessionStore&) = delete;

    // First (synchronous) write and writer start; true also when already
    // running. On failure logs it and stays stopped (every setter then
    // returns false and no session file exists).
    bool start (const InstanceIdentity& identity, const juce::File& instancesFolder);

    // Each returns false and changes nothing while not running.
    bool touchHeartbeat();
    bool setOpenSet (const juce::File& setFile, const juce::String& stableSetId, InstanceMode mode);
    bool setInstanceMode (InstanceMode mode);
    bool setCoordination (CoordinationAction action, const juce::String& group, InstanceProtectionLevel level);
    bool setActiveProfileId (const juce::String& profileId);

    SessionRecord snapshot() const;
    juce::File getSessionFile() const;
    bool isRunning() const;

    // One synchronous write when running and dirty.
    void writeNow();

    // Ends the writer and deletes the session file; nothing when not running.
    void stop();

    // Name of the writer thread.
    static constexpr const char* writerThreadName = "Tarvelo session writer";

    // Called on the writer thread after each session record has been
    // written to its temporary file and before it may replace the session
    // file, so a test can hold a write there as a stuck disk would. Set
    // before start.
    void setBeforePublishHookForTesting (std::function<void()> hook);

private:
    // Shared with the writer thread, so a writer stuck in a disk write past
    // the stop time-out can be let go without touching a destroyed store.
    struct State;

    bool change (const std::function<bool (SessionRecord&)>& apply);
    void stopWriter();

    const int writerStopTimeoutMs;
    std::function<void()> beforePublishHook;
    std::shared_ptr<State> state;
    std::thread writerThread;            // owned by the message thread
    std::future<void> writerFinished;
};

} // namespace tarvelo
