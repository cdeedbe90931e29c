// The hand-over of a linked-playback stop between two instances: the sender
// writes the command into the peer's inbox, the peer drains and judges it.
// The plain baseline writes a file of the same size the same safe way
// (flushed, then renamed into place), reads it back and deletes it, with
// nothing else around it. The stop's latency from a cue start in one
// instance to the fade-out in the other is this hand-over plus the wait for
// the receiver's next inbox drain, every third tick of its 30 Hz heartbeat
// (100 ms at most, the counter "drain_period_ms"). Both run in wall time:
// the hand-over waits for the disk (the command file is flushed before it
// is renamed into the inbox).
#include "platform/AtomicFileWrite.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/LinkedCommandMailbox.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

using namespace tarvelo;

namespace
{
constexpr double drainPeriodMs = 3.0 * 1000.0 / 30.0;

struct Fixture
{
    tarvelo::test::TempDir dir;
    juce::File commands = dir.file ("commands");
    InstanceIdentity sender = makeInstanceIdentity();
    InstanceIdentity receiver = makeInstanceIdentity();
    LinkedCommandMailbox sending, receiving;
    SessionRecord target;

    Fixture()
    {
        sender.instanceId = juce::Uuid().toDashedString();
        receiver.instanceId = juce::Uuid().toDashedString();
        sending.initialise (commands, sender);
        receiving.initialise (commands, receiver);
        target.instanceId = receiver.instanceId;
    }
};

void BM_LinkedStopHandOver (benchmark::State& state)
{
    Fixture f;
    LinkedCommandContext context;
    context.ownInstanceId = f.receiver.instanceId;
    context.ownGroup = "Main Show";
    context.ownAction = CoordinationAction::stopOthers;
    context.setOpen = true;
    std::int64_t accepted = 0;
    for (auto _ : state)
    {
        const auto sequence = f.sending.nextSequence();
        f.sending.writeStopCommand (f.commands, f.target, "Main Show", sequence, "latest_playback_started");
        for (const auto& command : f.receiving.drain (f.receiving.getInbox()))
        {
            context.nowMs = runtimeNowMs();
            accepted += evaluateLinkedCommand (command, context).accepted ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize (accepted);
    state.counters["drain_period_ms"] = drainPeriodMs;
}

void BM_PlainFileWriteAndRead (benchmark::State& state)
{
    tarvelo::test::TempDir dir;
    const auto file = dir.file ("plain.json");
    const std::string bytes (330, 'x');
    juce::String error;
    for (auto _ : state)
    {
        platform::writeBytesAtomically (file, bytes.data(), bytes.size(), error);
        benchmark::DoNotOptimize (file.loadFileAsString());
        file.deleteFile();
    }
}
} // namespace

BENCHMARK (BM_PlainFileWriteAndRead)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (BM_LinkedStopHandOver)->Unit (benchmark::kMicrosecond)->UseRealTime();

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf ("Linked stop latency: the hand-over above plus up to %.0f ms for the receiver's next inbox drain "
                 "(every 3rd tick of its 30 Hz heartbeat); compare hand-over with the plain file write as a ratio.\n",
                 drainPeriodMs);
    return 0;
}
