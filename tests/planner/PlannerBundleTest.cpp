// The planner host bundle: the dependency check, start and stop, and the
// forwarding of notifications to the message thread that a stopped or
// destroyed host must never reach past.
#include "planner/PlannerMetaBackend.h"
#include "planner/ShadowPlannerHost.h"

#include "HostTestSupport.h"
#include "support/CapturingLogger.h"
#include "support/WaitUntil.h"

#include <juce_events/juce_events.h>


#include <thread>

namespace tarvelo::test
{
namespace
{

const juce::String disabledPrefix (juce::CharPointer_UTF8 (
    "PreloadPlanner disabled \xe2\x80\x94 missing required dependency(ies): "));

TEST (PlannerBundleTest, AMissingDependencyLeavesTheBundleWithoutAHost)
{
    TempDir dir;
    PlannerMetaBackend backend (dir.file ("media.db"));
    struct Case
    {
        bool readers, meta, poster, listener, clock;
        const char* missing;
    };
    const Case cases[] = {
        { true, false, true, true, true, "meta (IMetaBackend)" },
        { false, true, true, true, true, "readers (IAudioFileReaderFactory)" },
        { true, true, true, false, false, "uiListener (IPlannerListener), clock (IClock)" },
        { false, false, false, false, false,
          "readers (IAudioFileReaderFactory), meta (IMetaBackend), poster (IMessagePoster), "
          "uiListener (IPlannerListener), clock (IClock)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.missing);
        ShadowPlannerOptions options;
        options.metaSource = c.meta ? &backend : nullptr;
        options.readersAvailable = c.readers;
        options.posterAvailable = c.poster;
        options.listenerAvailable = c.listener;
        options.clockAvailable = c.clock;
        auto bundle = makeShadowPlannerHost (options, {});
        ASSERT_NE (bundle, nullptr);
        EXPECT_EQ (bundle->status(), ShadowPlannerHost::statusNotBuilt);
        EXPECT_EQ (bundle->host(), nullptr);
        EXPECT_EQ (bundle->statusText(), disabledPrefix + c.missing);
        bundle->start(); // nothing to start
        EXPECT_FALSE (bundle->isStarted());
        EXPECT_EQ (bundle->registerMediaFile ("asset:x", dir.file ("x.wav")), 0u);
    }

    ShadowPlannerOptions complete;
    complete.metaSource = &backend;
    auto built = makeShadowPlannerHost (complete, {});
    EXPECT_EQ (built->status(), ShadowPlannerHost::statusBuilt);
    EXPECT_EQ (built->statusText(), "");
    ASSERT_NE (built->host(), nullptr);
    EXPECT_EQ (built->options().memoryBudgetBytes, 512ull << 20);

    // Registering keeps a key's id and points the factory at the newest file.
    EXPECT_EQ (built->registerMediaFile ("asset:a", dir.file ("1.wav")), 1u);
    EXPECT_EQ (built->registerMediaFile ("asset:a", dir.file ("2.wav")), 1u);
    EXPECT_EQ (built->registerMediaFile ("asset:b", dir.file ("3.wav")), 2u);
    EXPECT_EQ (built->registerMediaFile ("", dir.file ("4.wav")), 0u);
    EXPECT_EQ (built->readerFactory().fileOf (1), dir.file ("2.wav"));
}

TEST (PlannerBundleTest, ListenersDrawRisingEpochNumbers)
{
    auto a = makeShadowPlannerHost ({}, {});
    auto b = makeShadowPlannerHost ({}, {});
    EXPECT_EQ (b->listener().epochNumber(), a->listener().epochNumber() + 1);
}

// Delivers every message posted so far.
void deliverPendingMessages()
{
    auto* mm = juce::MessageManager::getInstance();
    bool arrived = false;
    juce::MessageManager::callAsync ([&arrived] { arrived = true; });
    while (! arrived)
        mm->runDispatchLoopUntil (10);
}

TEST (PlannerBundleTest, ANotificationPostedJustBeforeStopIsDropped)
{
    juce::MessageManager::getInstance();
    TempDir dir;
    PlannerMetaBackend backend (dir.file ("media.db"));
    ShadowPlannerOptions options;
    options.metaSource = &backend;
    auto bundle = makeShadowPlannerHost (options, {});
    ASSERT_NE (bundle->host(), nullptr);
    bundle->start();
    auto& trampoline = bundle->host()->trampolineListener();

    // While running, a faulted cue reaches the listener and its log line.
    CapturingLogger log;
    trampoline.onCueFaulted (77);
    deliverPendingMessages();
    EXPECT_EQ (bundle->listener().faultedCount(), 1u);
    const auto lines = log.lines();
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("[planner.fault] branch=v10-cue-fault epoch="
                                                     + juce::String (bundle->listener().epochNumber()) + " cue=77 seq="));

    trampoline.onCueFaulted (78);
    trampoline.onContractReady (3);
    bundle->stop();
    EXPECT_FALSE (bundle->isStarted());
    EXPECT_FALSE (bundle->host()->planner().isRunning());
    deliverPendingMessages();
    EXPECT_EQ (bundle->listener().faultedCount(), 1u);
    EXPECT_EQ (bundle->listener().readyCount(), 0u);

    // Queued callbacks outlive the bundle harmlessly.
    trampoline.onCueFaulted (79);
    bundle.reset();
    deliverPendingMessages();
}

TEST (TrampolineListenerTest, AClearWaitsForACallbackInsideTheListener)
{
    QueuedPoster poster;
    CountingListener target;
    auto trampoline = std::make_unique<host::TrampolineListener> (poster, target);

    std::atomic<bool> entered { false }, release { false }, clearing { false }, cleared { false };
    target.inside = [&] {
        entered = true;
        while (! release)
            std::this_thread::yield();
    };
    trampoline->onCueFaulted (5);
    ASSERT_EQ (poster.size(), 1u);

    std::thread messageThread ([&] { poster.runAll(); });
    ASSERT_TRUE (waitUntil ([&] { return entered.load(); }));
    std::thread graveyard ([&] {
        clearing = true;
        trampoline->markDead();
        cleared = true;
    });
    ASSERT_TRUE (waitUntil ([&] { return clearing.load(); }));
    // The clear cannot finish while the callback is inside the listener. (A
    // wrong lock might go unseen on a slow machine; it never fails a right one.)
    EXPECT_FALSE (waitUntil ([&] { return cleared.load(); }, 200));
    release = true;
    messageThread.join();
    graveyard.join();
    EXPECT_TRUE (cleared.load());
    EXPECT_EQ (target.faulted.load(), 1);

    // Later callbacks, and ones still queued when the trampoline goes, are dropped.
    trampoline->onCueFaulted (6);
    trampoline.reset();
    EXPECT_EQ (poster.runAll(), 1);
    EXPECT_EQ (target.faulted.load(), 1);
}

// The planner's own threads (their kernel names are cut to "Tarvelo planner").
int plannerThreadCount()
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().startsWith ("Tarvelo planner"))
            ++count;
    return count;
}

TEST (PlannerBundleTest, BuildingStartingAndDestroyingBundlesLeavesNoThread)
{
    TempDir dir;
    PlannerMetaBackend backend (dir.file ("media.db"));
    ShadowPlannerOptions options;
    options.metaSource = &backend;
    for (int i = 0; i < 12; ++i)
    {
        auto bundle = makeShadowPlannerHost (options, {});
        ASSERT_NE (bundle->host(), nullptr);
        if (i % 3 != 0)
            bundle->start();
        if (i % 3 == 2)
            bundle->stop();
        bundle->registerMediaFile ("asset:" + juce::String (i), dir.file ("a.wav"));
    }
    // A joined thread is detached, so the kernel may list it a moment
    // longer; one that was never joined stays.
    EXPECT_TRUE (waitUntil ([] { return plannerThreadCount() == 0; })) << plannerThreadCount() << " planner threads left";
}

} // namespace
} // namespace tarvelo::test
