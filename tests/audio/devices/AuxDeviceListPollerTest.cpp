// The device-list poller: listing on its own thread, refresh flags, posted
// change calls that die with their run, and a stop that never deadlocks.
#include "EngineTestSupport.h"

#include "audio/devices/AuxDeviceListPoller.h"

#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;
using namespace std::chrono_literals;

// Posted calls wait here until the test runs them, as the message thread would.
struct PostedCalls
{
    // The returned function keeps a pointer to this object, and the poller may call it from its
    // listing thread. So a PostedCalls must outlive the poller that uses it; the tests declare it
    // first.
    AuxDeviceListPoller::Poster poster()
    {
        return [this] (std::function<void()> call)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            calls.push_back (std::move (call));
        };
    }
    int runAll()
    {
        // The calls are swapped out under the lock and run after it is released. A call that posts
        // again would otherwise lock the same mutex twice; as it is, the new call waits for the
        // next runAll.
        std::vector<std::function<void()>> taken;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            taken.swap (calls);
        }
        for (auto& c : taken)
            c();
        // This counts calls run, not calls that had an effect: one whose run has ended still
        // counts.
        return (int) taken.size();
    }
    std::mutex mutex;
    std::vector<std::function<void()>> calls;
};

// Polls once a millisecond and gives up after 20 seconds, so a condition that stays false fails
// the test instead of hanging it. A condition that already holds returns without sleeping.
template <typename Predicate>
bool eventually (Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}

TEST (AuxDeviceListPollerTest, IntervalsBelowFiftyMillisecondsAreRaisedAndNoneMeansOnRequest)
{
    // The order of the two rules shows in -5, which becomes 0 (on request) and not 50; values from
    // 1 to 49 become 50.
    for (auto [given, used] : { std::pair { 20, 50 }, std::pair { -5, 0 }, std::pair { 0, 0 }, std::pair { 1, 50 },
                                std::pair { 50, 50 }, std::pair { 2000, 2000 } })
        EXPECT_EQ (AuxDeviceListPoller ({}, given).getIntervalMs(), used) << given;
}

TEST (AuxDeviceListPollerTest, ListsOnRequestAndFoldsRefreshesThatArriveWhileListing)
{
    // The promises, the counter and the posted calls are declared before the poller, so they are
    // destroyed after it. Its thread uses them until the destructor has joined it.
    std::promise<void> listingStarted;
    std::promise<void> releaseListing;
    auto release = releaseListing.get_future().share();
    std::atomic<int> listings { 0 };
    PostedCalls posted;
    AuxDeviceListPoller poller ([&]
    {
        // fetch_add returns the old value, so just the first listing blocks. Later ones must skip
        // this branch, because setting the same promise twice throws.
        if (listings.fetch_add (1) == 0)
        {
            listingStarted.set_value();
            release.wait();
        }
        return juce::StringArray { "Desk", "Headset" };
    }, 0, posted.poster());

    int changes = 0;
    auto [names, listed] = poller.getLastDeviceNames();
    EXPECT_FALSE (listed);
    EXPECT_TRUE (names.isEmpty());

    poller.start ([&] { ++changes; });
    std::this_thread::sleep_for (50ms);
    EXPECT_EQ (listings.load(), 0) << "nothing is listed before the first request";

    poller.requestRefresh();
    // Waiting here puts the next three requests in the middle of the first listing. Sent earlier,
    // they could fold into that listing and the count would be 1.
    listingStarted.get_future().wait();
    for (int i = 0; i < 3; ++i)
        poller.requestRefresh();
    releaseListing.set_value();
    ASSERT_TRUE (eventually ([&] { return poller.getPollCount() == 2; }));
    // Two listings are expected; the pause gives a wrong third one time to show up.
    std::this_thread::sleep_for (100ms);
    EXPECT_EQ (listings.load(), 2) << "three refreshes during a listing make one more listing";

    std::tie (names, listed) = poller.getLastDeviceNames();
    EXPECT_TRUE (listed);
    EXPECT_EQ (names, juce::StringArray ({ "Desk", "Headset" }));
    // The change calls run here on the test's thread, so the plain int needs no lock. Both
    // listings return the same names and still post one call each.
    EXPECT_EQ (posted.runAll(), 2) << "a change call after every listing";
    EXPECT_EQ (changes, 2);
}

TEST (AuxDeviceListPollerTest, StopWakesTheWaitingThreadAndOrphansPostedCalls)
{
    PostedCalls posted;
    int changes = 0;
    auto poller = std::make_unique<AuxDeviceListPoller> ([] { return juce::StringArray { "Desk" }; }, 50,
                                                         posted.poster());
    poller->start ([&] { ++changes; });
    ASSERT_TRUE (eventually ([&] { return poller->getPollCount() >= 2; })) << "with an interval it lists at once, then again";

    // The thread waits on the condition variable; stop must wake and join it
    // without waiting on a lock the thread needs.
    auto stopped = std::async (std::launch::async, [&] { poller->stop(); });
    ASSERT_EQ (stopped.wait_for (10s), std::future_status::ready) << "stop deadlocked";
    // Read after stop has returned, so the thread is joined and a later rise would mean that it
    // still runs.
    const int count = poller->getPollCount();

    posted.runAll();
    EXPECT_EQ (changes, 0) << "calls posted by a stopped run do nothing";
    // Long enough for two more 50 ms intervals.
    std::this_thread::sleep_for (120ms);
    EXPECT_EQ (poller->getPollCount(), count);

    // A stopped poller starts again with a fresh run.
    poller->start ([&] { ++changes; });
    ASSERT_TRUE (eventually ([&] { return poller->getPollCount() > count; }));
    poller.reset();   // the destructor stops and joins as well
    // The second run did post, but it ended before its calls were run, so the change count below
    // stays at 0.
    EXPECT_GE (posted.runAll(), 1);
    EXPECT_EQ (changes, 0);
}

TEST (AuxDeviceListPollerTest, NamesOfEveryDeviceTypeComeOnceInTheManagersOrder)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (std::vector<FakeAudioDevice::Traits> {
        { "Desk" }, { "Headset" } }));
    // "Headset" is already listed by the first type and is dropped, "headset" stays because case
    // counts, and the empty name is skipped.
    manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (std::vector<FakeAudioDevice::Traits> {
        { "Headset" }, { "headset" }, { "" }, { "USB" } }));
    EXPECT_EQ (collectOutputDeviceNames (manager), juce::StringArray ({ "Desk", "Headset", "headset", "USB" }));
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << "listing opens no device";
}

} // namespace
} // namespace tarvelo
