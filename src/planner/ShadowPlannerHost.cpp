/*
 * Builds a planner host over its adapters and controls its life. makeShadowPlannerHost fills the
 * bundle, checks the dependencies and constructs the host; start() and stop() then run and end its
 * threads, and the destructor tears everything down. Without a host, start, stop and
 * registerMediaFile do nothing, while ensureDecodeFacts needs just the metadata backend.
 */
#include "planner/ShadowPlannerHost.h"

#include "planner/PlannerFaultLog.h"

namespace tarvelo
{

ShadowPlannerHost::~ShadowPlannerHost()
{
    if (started)
        stop();
    // The host was given raw pointers to the metadata backend and the other adapters, so it goes
    // first.
    plannerHost.reset();
    meta.reset();
}

void ShadowPlannerHost::start()
{
    if (plannerHost == nullptr || started)
        return;
    plannerHost->planner().start();
    // Set only after the planner's start returns: if that throws, the bundle counts as not started
    // and the destructor skips stop().
    started = true;
}

void ShadowPlannerHost::stop()
{
    if (plannerHost == nullptr || ! started)
        return;
    plannerHost->trampolineListener().markDead();
    plannerHost->planner().stop();
    plannerHost->streamArmer().stopThread();
    started = false;
}

std::uint64_t ShadowPlannerHost::registerMediaFile (const juce::String& mediaKey, const juce::File& file)
{
    if (plannerHost == nullptr || mediaKey.isEmpty())
        return 0;
    const auto mediaId = plannerHost->mediaRegistry().mediaIdFor (mediaKey.toStdString());
    readers.registerFile (mediaId, file);
    return mediaId;
}

bool ShadowPlannerHost::ensureDecodeFacts (const juce::String& mediaKey)
{
    if (meta == nullptr)
        return false;
    if (meta->contains (mediaKey.toStdString()))
        return true;
    return meta->prime (mediaKey);
}

void makeShadowPlannerAdapters (ShadowPlannerHost& bundle, const ShadowPlannerOptions& options,
                                const PlannerConfig& config)
{
    bundle.opts = options;
    bundle.cfg = config;
    bundle.buildStatus = ShadowPlannerHost::statusNotBuilt;
    bundle.text = {};
    bundle.started = false;
    bundle.meta = options.metaSource != nullptr ? std::make_unique<ShadowPlannerMetaBackend> (options.metaSource)
                                                : nullptr;
}

std::unique_ptr<ShadowPlannerHost> makeShadowPlannerHost (const ShadowPlannerOptions& options,
                                                          const PlannerConfig& config)
{
    auto bundle = std::make_unique<ShadowPlannerHost>();
    makeShadowPlannerAdapters (*bundle, options, config);

    // All missing names are collected before giving up. With no metadata source and no clock, the
    // text ends in "meta (IMetaBackend), clock (IClock)".
    const struct
    {
        bool available;
        const char* name;
    } dependencies[] = { { options.readersAvailable, "readers (IAudioFileReaderFactory)" },
                         { bundle->meta != nullptr, "meta (IMetaBackend)" },
                         { options.posterAvailable, "poster (IMessagePoster)" },
                         { options.listenerAvailable, "uiListener (IPlannerListener)" },
                         { options.clockAvailable, "clock (IClock)" } };
    juce::StringArray missing;
    for (const auto& d : dependencies)
        if (! d.available)
            missing.add (d.name);
    if (! missing.isEmpty())
    {
        bundle->buildStatus = ShadowPlannerHost::statusNotBuilt;
        // The escaped bytes are an em dash; CharPointer_UTF8 makes juce::String read them as
        // UTF-8, which its plain char constructor does not.
        bundle->text = juce::String (juce::CharPointer_UTF8 ("PreloadPlanner disabled \xe2\x80\x94 missing required "
                                                             "dependency(ies): "))
                       + missing.joinIntoString (", ");
        return bundle;
    }

    host::TarveloPlannerHost::Deps deps;
    // These pointers lead into the bundle itself, which must therefore stay at one address for the
    // host's life; the heap allocation and deleted copying see to that.
    deps.readers = &bundle->readers;
    deps.meta = bundle->meta.get();
    deps.poster = &bundle->messagePoster;
    deps.uiListener = &bundle->uiListener;
    deps.clock = &bundle->plannerClock;
    deps.hostInfo = options.hostInfo;
    deps.wrapStreamArmer = options.wrapStreamArmer;
    bundle->plannerHost.reset();
    bundle->plannerHost = std::make_unique<host::TarveloPlannerHost> (bundle->cfg, deps);
    bundle->buildStatus = ShadowPlannerHost::statusBuilt;
    return bundle;
}

} // namespace tarvelo
