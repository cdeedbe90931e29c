#pragma once

#include "analysis/IngestAnalysisService.h"
#include "analysis/WaveformProvider.h"
#include "app/audio/AudioOutputFlows.h"
#include "app/audio/LoudnessFaultFlows.h"
#include "app/audio/PlannerFlows.h"
#include "app/library/ImportGate.h"
#include "app/library/MediaLibraryFlows.h"
#include "app/pads/CueVoiceEngine.h"
#include "app/support/WorkerPools.h"
#include "audio/cache/PreloadWorker.h"
#include "audio/cache/SampleCache.h"
#include "audio/devices/AuxOutputRouting.h"
#include "audio/engine/AudioEngine.h"
#include "deck/DeckQueueAdapter.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryLookup.h"
#include "library/WatchedFolders.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PackageWorker.h"
#include "platform/AppDataPaths.h"
#include "runtime/DebugLog.h"
#include "runtime/RuntimeServices.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetsRegistry.h"
#include "settings/AppSettingsStore.h"
#include "ui/cartwall/DragController.h"
#include "ui/theme/TarveloLookAndFeel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tarvelo
{

// The main component's services: the runtime, the settings, the engine and
// the sample cache, the Set model and its stores, the worker pools, the media
// library and what reads it, the preload planner and the import gate. The
// main component's first part (its private base), so that all of them are
// built before any of its views and flows classes and taken down after them
// all; each is built in declaration order and destroyed in reverse, at the
// numbered places of the main component's start-up (MainComponent.cpp).
// Members take nothing from the rest of the main component. Message thread
// only.
struct MainComponentServices
{
    // `launchFile`: the Set or package named on the command line, possibly
    // empty.
    explicit MainComponentServices (juce::File launchFile) : launchFile (std::move (launchFile)) {}

    TarveloDragController dragController;                               // 1
    // 2, 3, 26-32, 61: the debug logger and the diagnostics log, the instance
    // identity, coordination journal, loudness faults, session store, Set
    // locks, instance runtime and host profiler, held together; they are torn
    // down in reverse (the debug log last, just before the drag controller).
    RuntimeServices runtime { RuntimePaths { platform::appDataRoot(), diagnosticsRoot() } };
    TarveloLookAndFeel tarveloLookAndFeel;                              // 4
    juce::ApplicationProperties applicationProperties;                  // 5
    AppSettingsStore settingsStore { applicationProperties };           // 6
    // [7, 8: the diagnostics shortcuts are the main component's]
    // [the update-check service and its HTTPS transport: the settings window flows']
    // 17, declared before the engine: the engine's voices pin the cache's
    // buffers, so the engine (with its voices) must go first. The shutdown
    // releases every voice as well, once the device is closed.
    SampleCache sampleCache;
    AudioEngine audioEngine;                                            // 10
    // Buses played on their own auxiliary devices, reopened when they return.
    AuxOutputRouting auxRouting { audioEngine, [this] (int bus) { return storedAuxDeviceName (settingsStore, bus); } };
    // The cue pad voices the controller drives: the engine's own, unless a
    // test put a fake in their place.
    AudioEngineCueVoices engineCueVoices { audioEngine };
    ICueVoiceEngine* cueVoices = &engineCueVoices;

    // [11: launches not yet seen playing are in the cue ledger (62), the
    //  next launch id in the launch flows]
    // [the output hosts, their monitor timer and routing state: the auxiliary
    //  routing above; the audio device coordinator: the audio output flows']
    SetModel setModel;                                                  // 16
    // 17: the sample cache is declared before the engine (above).
    PreloadWorker preloadWorker { sampleCache };   // destroyed before the cache it fills
    // Loudness faults of decoded pads, queued for the diagnostics journal.
    LoudnessFaultFlows loudnessFaults { runtime, setModel };
    // 18: the open Set's store, never null: retiring it hands it to the
    // closing pool and puts a fresh, closed store in its place.
    std::unique_ptr<SQLiteSetStore> openSetStore = std::make_unique<SQLiteSetStore>();

    // 19: shutting down (the open Set's unsaved state is the Set session's)
    bool shuttingDown = false;

    // 20: one thread each: Set list discovery, closing the outgoing Set
    // store, cue pad editor auto-trim, media tombstone purge.
    WorkerPools pools;

    // [the MIDI router and the MIDI feedback controller: the MIDI flows']
    // 23: the watched folders, kept in the media library's database
    WatchedFolders watchedFolders;
    SetHistoryLog setHistory;                                           // 24
    SetsRegistry setsRegistry;                                          // 25
    // [33, 34: the instance status and flows are the main component's]
    // [35: the instance profiles' folder and the active profile: in the
    //  application settings flows (46)]
    // 36: the package worker (packages, backups, other players' banks)
    PackageWorker packageWorker;
    // The package operation journal: one record for every package operation
    // under way, swept at start-up.
    PackageOperationJournal packageJournal;
    // [the Sets restored from a backup: a local of the constructor, registered
    //  once the Sets registry is open]
    // 38: the media library ("media.db" and the imported copies), opened by
    // the constructor; the program runs on without it when that fails.
    MediaLibrary mediaLibrary;
    MediaLibraryFlows mediaLibraryFlows { mediaLibrary };
    // 42: the deck's run order and saved playlists over the library, read
    // at start-up right after the library opened.
    deck::DeckQueueAdapter deckQueue { mediaLibrary };
    // 40: the waveform provider: the stored peaks the views draw, rebuilt
    // on its backfill thread (running from here on) when missing or stale.
    WaveformProvider waveformProvider { mediaLibrary, [this] (const juce::String& assetId) {
                                           return resolvePlayableMediaFile (mediaLibrary, assetId);
                                       } };
    // 41: the analysis service: tempo on request; its scheduler thread
    // starts with the first job.
    IngestAnalysisService analysisService { mediaLibrary };
    // 39: the preload planner's host manager and readiness feed, created once
    // the media library's database is known.
    PlannerFlows plannerFlows { { setModel, audioEngine, mediaLibrary, settingsStore }, {} };
    // 43: the import gate: the import worker (media imports, drops, an
    // opened Set's media), the running import's cancel flag and delivery
    // gate, the open capacity question and the import Set generation.
    ImportGate importGate;
    // [the preload retry timer: the preload flows'; the re-analysis flows: the
    //  main component's]

    const juce::File launchFile;                                        // 47

    JUCE_DECLARE_NON_COPYABLE (MainComponentServices)
};

} // namespace tarvelo
