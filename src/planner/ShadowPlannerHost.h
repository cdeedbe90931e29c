#pragma once

#include "planner/PlannerConfig.h"
#include "planner/PlannerFaultLog.h"
#include "planner/ShadowAudioFileReaderFactory.h"
#include "planner/ShadowPlannerAdapters.h"
#include "planner/ShadowPlannerMetaBackend.h"
#include "planner/host/TarveloPlannerHost.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tarvelo
{

class PlannerMetaBackend;

// What the planner host bundle is built from.
struct ShadowPlannerOptions
{
    PlannerMetaBackend* metaSource = nullptr;   // the host manager's; null: no metadata backend
    bool readersAvailable = true;
    bool posterAvailable = true;
    bool listenerAvailable = true;
    bool clockAvailable = true;
    std::uint64_t memoryBudgetBytes = 512ull * 1024 * 1024; // kept with the bundle; the host does not consult it
    host::TarveloPlannerHost::WrapStreamArmer wrapStreamArmer;
    IHostInfo* hostInfo = nullptr;
};

// A planner host together with the program-side adapters it is built on:
// the audio file reader factory, the message poster, the listener, the clock
// and the metadata backend. It checks that every dependency is present
// before it builds the host, starts and stops the host's threads and
// registers media files. Owned by the planner host manager, which builds it
// on the message thread (or its spare builder) and may destroy it on its
// graveyard thread.
class ShadowPlannerHost final
{
public:
    static constexpr int statusNotBuilt = 0;
    static constexpr int statusBuilt = 1;

    ShadowPlannerHost() = default;
    // Stops the host when started, then destroys it before the adapters.
    ~ShadowPlannerHost();

    ShadowPlannerHost (const ShadowPlannerHost&) = delete;
    ShadowPlannerHost& operator= (const ShadowPlannerHost&) = delete;

    // Starts the planner's threads; does nothing without a host or when
    // already started. Throws std::system_error when a thread cannot start.
    void start();
    // Drops the notifications still queued, stops the planner and the stream
    // armer's refill thread (releasing every stream). A stopped host is
    // never started again, only destroyed.
    void stop();

    // Gives the media key a media id (a known key keeps its id) and points
    // the reader factory at the file; the media id, 0 when nothing happened
    // (no host or an empty key). Message thread.
    std::uint64_t registerMediaFile (const juce::String& mediaKey, const juce::File& file);
    // Makes sure the metadata backend has the media key's decode facts,
    // asking the media library only when it has no record yet.
    bool ensureDecodeFacts (const juce::String& mediaKey);

    int status() const noexcept { return buildStatus; }
    const juce::String& statusText() const noexcept { return text; }
    bool isStarted() const noexcept { return started; }
    bool isRunning() const noexcept { return buildStatus == statusBuilt && plannerHost != nullptr; }
    const ShadowPlannerOptions& options() const noexcept { return opts; }
    const PlannerConfig& config() const noexcept { return cfg; }
    host::TarveloPlannerHost* host() noexcept { return plannerHost.get(); }
    ShadowPlannerMetaBackend* metaBackend() noexcept { return meta.get(); }
    ShadowAudioFileReaderFactory& readerFactory() noexcept { return readers; }
    ShadowPlannerListener& listener() noexcept { return uiListener; }
    ShadowPlannerPoster& poster() noexcept { return messagePoster; }
    ShadowPlannerClock& clock() noexcept { return plannerClock; }

private:
    friend void makeShadowPlannerAdapters (ShadowPlannerHost&, const ShadowPlannerOptions&, const PlannerConfig&);
    friend std::unique_ptr<ShadowPlannerHost> makeShadowPlannerHost (const ShadowPlannerOptions&, const PlannerConfig&);

    ShadowPlannerOptions opts;
    PlannerConfig cfg;
    int buildStatus = statusNotBuilt;
    juce::String text;
    bool started = false;
    ShadowAudioFileReaderFactory readers { plannerFaultLog() };
    ShadowPlannerPoster messagePoster;
    ShadowPlannerListener uiListener { plannerFaultLog() };
    ShadowPlannerClock plannerClock;
    std::unique_ptr<ShadowPlannerMetaBackend> meta;
    std::unique_ptr<host::TarveloPlannerHost> plannerHost;
};

// Fills a new bundle: copies of the options and configuration, not built,
// not started, and a metadata backend when the options have a source.
void makeShadowPlannerAdapters (ShadowPlannerHost& bundle, const ShadowPlannerOptions& options,
                                const PlannerConfig& config);

// A bundle with its host built when every dependency is present; otherwise
// without a host, status 0 and the text "PreloadPlanner disabled — missing
// required dependency(ies): " naming the missing ones.
std::unique_ptr<ShadowPlannerHost> makeShadowPlannerHost (const ShadowPlannerOptions& options,
                                                          const PlannerConfig& config);

} // namespace tarvelo
