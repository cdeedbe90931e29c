/*
 * Keeps one current planner host, a spare built ahead on one thread, and a graveyard thread that
 * destroys retired hosts, so that slow builds and teardowns can stay off the calling thread.
 * rotateHost parks the current host and installs the spare, or builds a host itself if there is
 * none; reapParkedHosts later passes parked hosts without outstanding grants to the graveyard. The
 * spare and the graveyard queue are each shared under their own lock. The owned host and token,
 * the parked list and the host rate have no lock, so the methods using them must be called from
 * one thread.
 */
#include "planner/PlannerHostManager.h"

#include "planner/ShadowPlannerHost.h"

#include <cmath>
#include <system_error>
#include <thread>

namespace tarvelo
{

void destroyParkedHost (std::unique_ptr<ParkedHost> record) noexcept
{
    if (record == nullptr)
        return;
    // The token goes first because it holds a plain pointer to the host.
    record->token.reset();
    record->host.reset();
    record.reset();
}

namespace
{
double nowMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

void logLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

// One of the manager's own threads: runs its body once, named as the
// program names it. Stopping waits, without a time-out, until the body has
// returned (a done flag under a lock, so what the body wrote is seen by the
// stopper), then joins the thread (the body leaves when the manager asks it to).
class PlannerHostManager::ServiceThread final
{
public:
    // The names are kept as pointers, so the strings must outlive the thread object.
    ServiceThread (const char* name, const char* osName, std::function<void()> threadBody)
        : threadName (name), osThreadName (osName), body (std::move (threadBody))
    {
    }
    ~ServiceThread() { waitUntilDone(); }

    const char* name() const noexcept { return threadName; }

    // False when the system refuses the thread.
    bool startThread()
    {
        try
        {
            // The lambda captures this, so the object must stay at one address while the thread
            // runs; the manager holds it through a unique_ptr.
            thread = std::thread ([this]
            {
                juce::Thread::setCurrentThreadName (osThreadName);
                body();
                {
                    const std::lock_guard<std::mutex> hold (doneLock);
                    done = true;
                }
                doneWake.notify_all();
            });
            return true;
        }
        catch (const std::system_error&)
        {
            // The thread member stays unjoinable after a refusal, so waitUntilDone returns without
            // waiting.
            return false;
        }
    }

    // Sets the stop flag under its lock, wakes the thread and waits for it.
    static void stop (std::unique_ptr<ServiceThread>& thread, std::mutex& lock, bool& stopping,
                      std::condition_variable& wake);

private:
    void waitUntilDone()
    {
        // Covers a thread that never started, whose done flag would never be set, and a second
        // call after the join, as when the destructor follows stop.
        if (! thread.joinable())
            return;
        {
            std::unique_lock<std::mutex> hold (doneLock);
            doneWake.wait (hold, [this] { return done; });
        }
        thread.join();
    }

    const char* const threadName;
    const char* const osThreadName;
    std::function<void()> body;
    std::thread thread;
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false; // guarded by doneLock
};

//==============================================================================
PlannerHostManager::PlannerHostManager (const juce::File& mediaDatabase, std::uint64_t memoryBudgetBytes,
                                        double window, double rate, WrapStreamArmer wrapStreamArmer,
                                        IHostInfo* hostInfo)
    : metaReader (mediaDatabase),
      memoryBudget (memoryBudgetBytes),
      windowSeconds (window),
      wrapper (std::move (wrapStreamArmer)),
      hostInfoOverride (hostInfo)
{
    // Zero, negative and NaN rates all fail the comparison and become 48000.
    deviceRate.store (rate > 0.0 ? rate : 48000.0);

    graveyardThread = std::make_unique<ServiceThread> (graveyardThreadName, graveyardOsThreadName,
                                                       [this] { runGraveyard(); });
    spareBuilderThread = std::make_unique<ServiceThread> (spareBuilderThreadName, spareBuilderOsThreadName,
                                                          [this] { runSpareBuilder(); });
    if (! graveyardThread->startThread() || ! spareBuilderThread->startThread())
    {
        // The manager's destructor does not run when its constructor throws. Without this call,
        // destroying a thread that did start would wait forever, as nothing would have set its
        // stop flag.
        stopThreads();
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                 "cannot start the planner host manager's threads");
    }

    // The first host is built here, on the constructing thread; the builder thread sleeps until
    // the request that follows.
    buildHostInTurn();
    requestSpareBuild();
}

PlannerHostManager::~PlannerHostManager()
{
    // The threads stop first, since the spare builder reads the wrapper that is cleared below.
    stopThreads();

    bindings.clear();
    wrapper = nullptr;
    // Parked hosts are destroyed here whatever their outstanding count, unlike in reapParkedHosts.
    for (auto& record : parked)
        destroyParkedHost (std::move (record));
    parked.clear();
    dropCurrent();
}

void PlannerHostManager::ServiceThread::stop (std::unique_ptr<ServiceThread>& thread, std::mutex& lock,
                                              bool& stopping, std::condition_variable& wake)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        // Set under the lock the thread waits with, so the change cannot fall between its check
        // and its sleep and be missed.
        stopping = true;
    }
    wake.notify_all();
    if (thread != nullptr)
        thread->waitUntilDone();
    thread.reset();
}

void PlannerHostManager::stopThreads()
{
    // The builder must be gone before the spare is taken, because a build already under way still
    // stores its result before the thread sees the flag.
    ServiceThread::stop (spareBuilderThread, spareLock, spareStopping, spareWake);
    std::unique_ptr<ParkedHost> waiting;
    {
        const std::lock_guard<std::mutex> hold (spareLock);
        waiting = std::move (spare);
    }
    destroyParkedHost (std::move (waiting));

    // The graveyard destroys every host still queued before it leaves.
    ServiceThread::stop (graveyardThread, graveyardLock, graveyardStopping, graveyardWake);
    // A graveyard that never ran leaves its queue here.
    std::deque<std::unique_ptr<ParkedHost>> left;
    {
        const std::lock_guard<std::mutex> hold (graveyardLock);
        left.swap (graveyardQueue);
    }
    for (auto& record : left)
        destroyParkedHost (std::move (record));
}

//==============================================================================
std::unique_ptr<ShadowPlannerHost> PlannerHostManager::makeHost (double rate) const
{
    // Runs on both the calling thread and the spare builder, so it may read only members that stay
    // unchanged while both can be active.
    PlannerConfig config;
    config.sampleRate = rate;
    config.channels = 2;
    config.headSeconds = 3.0;
    config.windowSeconds = windowSeconds;
    config.reservedCount = 16;
    config.reservedFraction = 0.2;
    config.decodeChunkFrames = 4800;
    config.decodeWorkers = 2;
    config.readyTimeoutSeconds = 5.0;
    config.maxCues = 4096;
    config.memoryCapBytes = 0;

    ShadowPlannerOptions options;
    // The cast is needed because this method is const; every host made here is given the same
    // reader.
    options.metaSource = const_cast<PlannerMetaBackend*> (&metaReader);
    options.readersAvailable = true;
    options.posterAvailable = true;
    options.listenerAvailable = true;
    options.clockAvailable = true;
    options.memoryBudgetBytes = memoryBudget;
    options.wrapStreamArmer = wrapper;
    options.hostInfo = hostInfoOverride;
    try
    {
        return makeShadowPlannerHost (options, config);
    }
    catch (const std::exception&)
    {
        // The stream armer's refill thread could not start: no host.
        return nullptr;
    }
}

void PlannerHostManager::buildHostInTurn()
{
    // Read once, so that the host and hostRate agree even if the device rate changes during the
    // build.
    const auto rate = deviceRate.load();
    auto host = makeHost (rate);
    hostRate = rate;
    if (host == nullptr)
        logLine ("[planner] buildHost NULL host (create failed) rate=" + juce::String (rate, 1));
    // A failed build still gets a token and a generation, so the epoch moves on even without a
    // host.
    auto token = std::make_unique<HostToken>();
    token->generation = generationCounter++;
    token->host = host.get();
    installCurrent (std::move (host), std::move (token));
}

void PlannerHostManager::installCurrent (std::unique_ptr<ShadowPlannerHost> host, std::unique_ptr<HostToken> token)
{
    dropCurrent();
    ownedHost = std::move (host);
    ownedToken = std::move (token);
    // The plain pointers are published only after the manager owns both objects. The host is
    // published before the token and withdrawn after it.
    currentHost.store (ownedHost.get());
    currentToken.store (ownedToken.get());
}

void PlannerHostManager::dropCurrent()
{
    // Both pointers are cleared before the objects go, so a later load finds null rather than a
    // destroyed host.
    currentToken.store (nullptr);
    currentHost.store (nullptr);
    ownedToken.reset();
    ownedHost.reset();
}

host::TarveloPlannerHost* PlannerHostManager::runningHost() const noexcept
{
    auto* bundle = ownedHost.get();
    return bundle != nullptr && bundle->isRunning() ? bundle->host() : nullptr;
}

//==============================================================================
bool PlannerHostManager::deviceRateChanged (double newRate)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (! (newRate > 0.0) || ! std::isfinite (newRate))
        return false;
    // Compared with the last accepted rate, so small steps add up: from 44100, a change to 44100.6
    // is ignored, but a following 44101.2 is accepted.
    if (std::abs (newRate - deviceRate.load()) <= 1.0)
        return false;
    deviceRate.store (newRate);

    // A waiting spare was built for the old rate.
    std::unique_ptr<ParkedHost> stale;
    {
        const std::lock_guard<std::mutex> hold (spareLock);
        // Moved out under the lock and destroyed after it, so the builder does not wait for a
        // teardown. The current host stays in place; isRateStale reports it until another is
        // installed.
        stale = std::move (spare);
    }
    destroyParkedHost (std::move (stale));
    logLine ("[planner] deviceRateChanged newRate=" + juce::String (newRate, 1));
    return true;
}

bool PlannerHostManager::isRateStale() const noexcept
{
    return std::abs (deviceRate.load() - hostRate) > 1.0;
}

void PlannerHostManager::startPlanner()
{
    if (ownedHost == nullptr)
        return;
    try
    {
        ownedHost->start();
    }
    catch (const std::system_error& e)
    {
        // The host stays installed after a failed start, so calling again makes another attempt.
        logLine (juce::String ("[planner] startPlanner failed: ") + e.what());
    }
}

void PlannerHostManager::stopPlanner()
{
    if (ownedHost != nullptr)
        ownedHost->stop();
}

bool PlannerHostManager::isHostReady() const noexcept
{
    return ownedHost != nullptr && ownedHost->isStarted();
}

ShadowPlannerHost* PlannerHostManager::activeHost() const noexcept
{
    return ownedHost != nullptr && ownedHost->isRunning() ? ownedHost.get() : nullptr;
}

void PlannerHostManager::rotateHost()
{
    // The parked host keeps running: voices holding grants on it play on
    // and their streams are still refilled.
    auto retired = std::make_unique<ParkedHost>();
    currentToken.store (nullptr);
    currentHost.store (nullptr);
    // Moving the owners out also means that the drop inside installCurrent finds nothing and
    // leaves the parked host alone.
    retired->host = std::move (ownedHost);
    retired->token = std::move (ownedToken);
    if (retired->host != nullptr || retired->token != nullptr)
        parked.push_back (std::move (retired));

    clearCartBindings();

    std::unique_ptr<ParkedHost> taken;
    {
        const std::lock_guard<std::mutex> hold (spareLock);
        taken = std::move (spare);
    }

    // A spare record whose host failed to build counts as a miss.
    if (taken != nullptr && taken->host != nullptr)
    {
        auto token = std::move (taken->token);
        if (token == nullptr)
            token = std::make_unique<HostToken>();
        // The number is given at installation, not by the builder, so epochs follow the order in
        // which hosts become current and the unlocked counter stays on one thread.
        token->generation = generationCounter++;
        token->host = taken->host.get();
        // The spare's own rate is recorded, since a build begun before a rate change finishes at
        // the old one. With 44100 here and a device at 48000, isRateStale returns true.
        hostRate = taken->builtRate;
        const auto generation = token->generation;
        installCurrent (std::move (taken->host), std::move (token));
        logLine ("[planner-spare] hit gen=" + juce::String (generation) + " (in-turn buildHost skipped)");
    }
    else
    {
        const auto started = nowMs();
        buildHostInTurn();
        logLine ("[planner-spare] miss inTurnBuildMs=" + juce::String (nowMs() - started, 2));
    }
    // After a hit only the emptied record is left to free; after a miss this is null or a record
    // without a host.
    destroyParkedHost (std::move (taken));
    // Asked for after the spare was taken, because a request is ignored while one is waiting.
    requestSpareBuild();
}

void PlannerHostManager::resetHost()
{
    // The old host is destroyed at once on this thread, without parking, and before the new one is
    // built, so the two never exist together.
    dropCurrent();
    clearCartBindings();
    buildHostInTurn();
    requestSpareBuild();
}

std::int32_t PlannerHostManager::reapParkedHosts (std::int32_t maximum)
{
    if (maximum <= 0)
        return 0;
    std::int32_t handed = 0;
    // Hosts still in use are skipped and do not count towards the maximum. With a maximum of 1 and
    // outstanding counts of 2, 0 and 0, the second host is handed over and the third waits for the
    // next call.
    for (auto it = parked.begin(); it != parked.end() && handed < maximum;)
    {
        // A parked host gets no new grants, so a count of 0 stays 0.
        const auto* token = (*it)->token.get();
        if (token != nullptr && token->outstanding.load() > 0)
        {
            ++it;
            continue;
        }
        auto record = std::move (*it);
        // erase returns the next element, so only the skipping branch advances the iterator.
        it = parked.erase (it);
        handToGraveyard (std::move (record));
        ++handed;
    }
    return handed;
}

std::int32_t PlannerHostManager::currentEpoch() const noexcept
{
    return ownedToken != nullptr ? ownedToken->generation : 0;
}

std::int32_t PlannerHostManager::hostFlags() const noexcept
{
    // This is the number of outstanding grants on the current host, not a set of bits; 0 also
    // stands for no token.
    return ownedToken != nullptr ? ownedToken->outstanding.load() : 0;
}

std::int32_t PlannerHostManager::parkedOutstandingGrants() const noexcept
{
    std::int32_t sum = 0;
    for (const auto& record : parked)
        if (record->token != nullptr)
            sum += record->token->outstanding.load();
    return sum;
}

std::int32_t PlannerHostManager::graveyardDepth() const
{
    const std::lock_guard<std::mutex> hold (graveyardLock);
    // A host being destroyed has already left the queue, so 0 does not mean that the graveyard is
    // idle.
    return (std::int32_t) graveyardQueue.size();
}

bool PlannerHostManager::hasSpare() const
{
    const std::lock_guard<std::mutex> hold (spareLock);
    // Also true for a record whose host could not be built.
    return spare != nullptr;
}

//==============================================================================
void PlannerHostManager::requestSpareBuild()
{
    {
        const std::lock_guard<std::mutex> hold (spareLock);
        // The request flag stays set until the build is stored, so requests made during a build
        // are merged into it.
        if (spareStopping || spareBuildRequested || spare != nullptr)
            return;
        spareBuildRequested = true;
    }
    spareWake.notify_all();
}

void PlannerHostManager::runSpareBuilder()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> hold (spareLock);
            spareWake.wait (hold, [this] { return spareBuildRequested || spareStopping; });
            if (spareStopping)
                return;
        }

        const auto started = nowMs();
        auto record = std::make_unique<ParkedHost>();
        // Building happens outside the lock, so rotateHost never waits for it; it finds no spare
        // and builds its own host.
        record->builtRate = deviceRate.load();
        record->host = makeHost (record->builtRate);
        record->token = std::make_unique<HostToken>();
        record->token->host = record->host.get();
        const auto built = nowMs();

        std::unique_ptr<ParkedHost> replaced;
        {
            const std::lock_guard<std::mutex> hold (spareLock);
            replaced = std::move (spare);
            spare = std::move (record);
            spareBuildRequested = false;
        }
        destroyParkedHost (std::move (replaced));
        logLine ("[planner-spare] built off-MT ms=" + juce::String (built - started, 2));
    }
}

void PlannerHostManager::handToGraveyard (std::unique_ptr<ParkedHost> record)
{
    {
        const std::lock_guard<std::mutex> hold (graveyardLock);
        graveyardQueue.push_back (std::move (record));
    }
    graveyardWake.notify_all();
}

void PlannerHostManager::runGraveyard()
{
    for (;;)
    {
        std::unique_ptr<ParkedHost> record;
        {
            std::unique_lock<std::mutex> hold (graveyardLock);
            // The queue is tested after waking and the stop flag alone does not end the loop: with
            // two hosts queued at the stop, both are destroyed first.
            graveyardWake.wait (hold, [this] { return ! graveyardQueue.empty() || graveyardStopping; });
            // Hosts still queued at the stop are destroyed before leaving.
            if (graveyardQueue.empty())
                return;
            record = std::move (graveyardQueue.front());
            graveyardQueue.pop_front();
        }
        const auto started = nowMs();
        // Destroyed with the lock released, so handToGraveyard does not wait for a teardown.
        destroyParkedHost (std::move (record));
        const auto took = nowMs() - started;
        // graveyardDepth takes graveyardLock itself, and std::mutex is not recursive, so this must
        // stay outside the locked block.
        logLine ("[planner-graveyard] destroyed host off-MT ms=" + juce::String (took, 2)
                 + " depthAfter=" + juce::String (graveyardDepth()));
    }
}

} // namespace tarvelo
