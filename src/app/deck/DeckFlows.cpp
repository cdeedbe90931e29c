/*
 * Connects the deck's controller, its stored settings and its view to the rest of the application.
 * createDeckController should run before attachDeckView, since the view is handed whatever
 * controller() returns at that moment. attachDeckView then gives the view raw pointers and
 * callbacks that lead to objects owned here or to the stored services, and tickDeckView keeps the
 * headphone state current. detachDeckView takes these links back before it destroys what they
 * point to, and the destructor calls it too. The view therefore has to be alive until it is
 * detached.
 */
#include "app/deck/DeckFlows.h"

#include "app/support/ControllerHelpers.h"
#include "app/support/NoDeviceStart.h"
#include "audio/engine/DeckPlayer.h"
#include "deck/DeckPlaylistPlayback.h"
#include "deck/views/SidebarDeckComponent.h"
#include "library/MediaLibrary.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{

// Files imported after a drop on the deck land on the deck view.
struct DeckFlows::DropTarget final : IDeckDropTarget
{
    // Keeps a plain reference to the view, so the importer must be told to drop this target before
    // the view goes away.
    explicit DropTarget (SidebarDeckComponent& v) : view (v) {}
    bool loadAssetsOnDeck (const juce::StringArray& ids) override { return view.getPlayback().loadAssetsOnDeck (ids); }
    void refreshPlaylist() override { view.refreshPlaylist(); }
    SidebarDeckComponent& view;
};

namespace
{
// The provider's bins as the deck's waveform poll carries them: seven
// values a bin, scaled by 32767.
std::optional<WaveformBins> pollBinsOf (const WaveformData& data)
{
    // No value tells the poll that there is nothing to draw, for a waveform that is not valid as
    // well as for one without bins.
    if (! data.valid || data.bins.empty())
        return std::nullopt;
    WaveformBins values;
    values.reserve (data.bins.size() * 7);
    // Clamps before scaling, because a value outside -1 to 1 would not fit 16 bits. 0.5 becomes
    // 16384, 1.5 becomes 32767 and -1 becomes -32767.
    auto q = [] (float v) { return (std::int16_t) std::lround (juce::jlimit (-1.0f, 1.0f, v) * 32767.0f); };
    // The order of the seven values is the layout itself, as nothing in the result labels them.
    // Two bins give 14 values, the second starting at index 7.
    for (const auto& b : data.bins)
        for (float v : { b.min, b.max, b.rms, b.low, b.lowMid, b.highMid, b.high })
            values.push_back (q (v));
    return values;
}
} // namespace

DeckFlows::DeckFlows (Services s, Callbacks c) : services (s), callbacks (std::move (c)) {}

DeckFlows::~DeckFlows()
{
    // Callbacks on the view capture this and point at members, so they are cleared while those
    // members still exist.
    detachDeckView();
}

void DeckFlows::attachDeckView (SidebarDeckComponent& view, ViewServices vs)
{
    // A second attach does not undo the first, so a view must be detached before another one is
    // attached.
    deckView = &view;
    viewServices.emplace (std::move (vs));
    // The parameter has been moved from, so everything below reads the stored services. They stay
    // in place until detachDeckView resets them.
    auto& v = *viewServices;

    // Step 4: the controller, then the analysis and waveforms, the hot cue
    // store, the run order, the normalisation gains and the pads' assets.
    view.setController (&controller());
    // Both sources are owned here and lent to the playback as raw pointers, which detachDeckView
    // sets to null before it frees them.
    peaksSource = std::make_unique<WaveformDeckPeaks> (v.waveforms);
    tempoSource = std::make_unique<AnalysisDeckTempo> (v.analysis);
    view.getPlayback().setPeaksSource (peaksSource.get());
    view.getPlayback().setTempoSource (tempoSource.get());
    auto& poll = view.getWaveformPoll();
    poll.getWaveform = [&w = v.waveforms] (const juce::String& assetId, int resolution)
    {
        return pollBinsOf (w.getWaveform (assetId, resolution));
    };
    poll.isBackfillIdle = [&w = v.waveforms] { return w.getBackfillQueue().waitUntilIdle (0); };
    // Makes the same request as AnalysisDeckTempo, which may schedule an analysis, but hands over
    // the whole result instead of the state alone.
    view.tempoAnalysis = [&a = v.analysis] (const juce::String& assetId, const juce::String& file)
    {
        const auto lookup = a.getOrScheduleBpm (assetId, file);
        DeckTempoReading reading;
        reading.status = (int) lookup.state;
        reading.bpm = lookup.bpm;
        reading.anchorSeconds = lookup.anchorSeconds;
        reading.confidence = lookup.confidence;
        reading.analysisRate = lookup.analysisSampleRate;
        reading.beatsPerBar = lookup.beatsPerBar;
        reading.downbeatOffset = lookup.downbeatOffset;
        reading.hasDownbeat = lookup.hasDownbeat;
        return reading;
    };
    // Lent to the view in the same way as the two sources, so it must outlive the view's use of
    // it.
    markerStore = std::make_unique<deck::MediaLibraryDeckMarkerStore> (v.library);
    view.onTrackedStatusMessage = v.trackedStatusMessage;
    view.setMarkerStore (markerStore.get());
    view.onHotCuesChanged = v.onHotCuesChanged;
    view.setQueueStore (&services.deckQueue);
    view.getPlayback().normalisationGainDbForAsset = v.normalisationGainDbForAsset;
    view.mediaAssetIdForCue = v.mediaAssetIdForCue;

    // Step 5: the playlist text size as stored (10 when unset).
    view.getPlaylistPanel().setTextSize (
        parsePlaylistFontSize (services.settings.getString (settings_key::deckPlaylistFontSizePx, {})), false);
    // Assigned after the stored size is applied, so that applying it cannot come back through this
    // handler and be saved again.
    view.onPlaylistFontSizeChanged = [this] (int px) { onPlaylistFontSizeChanged (px); };

    // The other callbacks.
    view.onListenChanged = [this] (bool headphones) { onListenChanged (headphones); };
    // viewServices is used without a check because detachDeckView clears this callback before it
    // resets the services.
    view.onListenUnavailable = [this]
    {
        if (viewServices->showStatusMessage)
            viewServices->showStatusMessage ("Listen: Headphones bus is unavailable - the deck has no output. "
                                             "Enable Headphones in Output Routing.");
    };
    view.onPlaylistAddFailed = [this] (int count)
    {
        if (viewServices->showStatusMessage)
            viewServices->showStatusMessage (deck::deckPlaylistAddFailedText (count));
    };
    view.onTrackFinished = v.onTrackFinished;
    view.libraryFolderAssetIds = [&library = v.library] (const juce::String& folderId)
    {
        const auto ids = library.getLibraryFolderAssetIds (folderId);
        juce::Logger::writeToLog ("[deck.drop] library-folder id=\"" + folderId + "\" assets=" + juce::String (ids.size()));
        return ids;
    };
    // The empty function matters: the importer takes a set callback as a saved-playlist drop,
    // whatever the flag says.
    view.onFilesDroppedOnDeck = [&drop = v.dropImport] (const juce::StringArray& paths)
    {
        drop.runDeckOsDropImport (paths, false, {});
    };
    view.onFilesDroppedOnPlaylist = [&drop = v.dropImport] (const juce::StringArray& paths)
    {
        drop.runDeckOsDropImport (paths, true, {});
    };
    // The saved-playlist editor: files dropped on its draft are imported
    // and handed back to it; its texts go to the status bar.
    view.onFilesDroppedOnDraft = [&drop = v.dropImport] (const juce::StringArray& paths,
                                                         std::function<void (juce::StringArray)> done)
    {
        // A set callback makes this a saved-playlist import, so the ids go to done and not to the
        // run order.
        drop.runDeckOsDropImport (paths, true, std::move (done));
    };
    view.onStatusMessage = v.showStatusMessage;
    // The target is set last among the links, when the playback it forwards to already has its
    // sources and its queue.
    dropTarget = std::make_unique<DropTarget> (view);
    v.dropImport.setTarget (dropTarget.get());

    // Without a way to ask, the headphones count as available. The remembered value is what
    // tickDeckView compares against, so it has to match what the view is told here.
    lastListenAvailable = v.isListenAvailable ? v.isListenAvailable() : true;
    view.setHeadphonesAvailable (lastListenAvailable);
}

void DeckFlows::tickDeckView()
{
    if (deckView == nullptr)
        return;
    if (viewServices->isListenAvailable)
    {
        const bool available = viewServices->isListenAvailable();
        // The view is told only when the answer changes, not on each tick.
        if (available != lastListenAvailable)
        {
            lastListenAvailable = available;
            deckView->setHeadphonesAvailable (available);
        }
    }
    deckView->tick();
}

void DeckFlows::reloadDeckHotCuesOf (const juce::String& assetId)
{
    // Hot cues of an asset that is not on the deck need no reload. The empty id is ruled out
    // first, as it could otherwise match a deck with nothing loaded.
    if (deckView != nullptr && assetId.isNotEmpty() && deckView->getPlayback().getLoadedAssetId() == assetId)
        deckView->reloadHotCues (assetId);
}

void DeckFlows::reapplyDeckNormalisationGain()
{
    if (deckView == nullptr || ! viewServices.has_value())
        return;
    const auto& assetId = deckView->getPlayback().getLoadedAssetId();
    // The controller's state is asked as well as the asset id, so an id left over on an empty deck
    // brings no gain with it.
    const auto loaded = controller().viewState().state != deck::DeckLoadState::Empty;
    float dB = 0.0f;
    if (loaded && assetId.isNotEmpty() && viewServices->normalisationGainDbForAsset)
        dB = viewServices->normalisationGainDbForAsset (assetId);
    // Called even when no gain was found, so that 0 dB replaces the gain of an earlier track.
    controller().setGainDb (dB);
}

void DeckFlows::detachDeckView()
{
    // Makes a second call harmless, which matters because the destructor detaches again after an
    // explicit detach.
    if (deckView == nullptr)
        return;
    auto& view = *deckView;
    // The importer lets go of the target before it is destroyed. An import that ends later can
    // still append to the run order, but a drop meant for the deck then reports a failure.
    viewServices->dropImport.setTarget (nullptr);
    dropTarget.reset();
    view.setController (nullptr);
    view.getPlayback().setPeaksSource (nullptr);
    view.getPlayback().setTempoSource (nullptr);
    view.getWaveformPoll().getWaveform = nullptr;
    view.getWaveformPoll().isBackfillIdle = nullptr;
    view.tempoAnalysis = nullptr;
    // The tempo callback is already null here, so the reset cannot start another lookup through
    // it.
    view.resetTempoState ({}, {});
    view.onTrackedStatusMessage = nullptr;
    view.setMarkerStore (nullptr);
    view.onHotCuesChanged = nullptr;
    view.setQueueStore (nullptr);
    view.getPlayback().normalisationGainDbForAsset = nullptr;
    view.mediaAssetIdForCue = nullptr;
    view.onFilesDroppedOnDraft = nullptr;
    view.onStatusMessage = nullptr;
    view.onPlaylistFontSizeChanged = nullptr;
    view.onListenChanged = nullptr;
    view.onListenUnavailable = nullptr;
    view.onPlaylistAddFailed = nullptr;
    view.onTrackFinished = nullptr;
    view.stopPlaylistExportWorker();
    view.libraryFolderAssetIds = nullptr;
    view.onFilesDroppedOnDeck = nullptr;
    view.onFilesDroppedOnPlaylist = nullptr;
    // The view's pointers to these three objects were set to null above, so they can now be freed.
    markerStore.reset();
    tempoSource.reset();
    peaksSource.reset();
    deckView = nullptr;
    // Comes last because the callbacks cleared above read from these services, and the importer
    // was reached through them.
    viewServices.reset();
}

void DeckFlows::onListenChanged (bool headphones)
{
    // The route can change before a controller exists; the bus below is still stored.
    if (deckController != nullptr)
    {
        deckController->setOutputName (headphones ? "Phone" : "Master");
        deckController->setGainBypass (headphones);
    }
    if (viewServices)
    {
        // 1 stands for the headphones and 0 for the master. The choice is stored even when the
        // headphones are unavailable, and the user is told that the deck is silent.
        viewServices->deckBus.store (headphones ? 1 : 0);
        const bool available = viewServices->isListenAvailable ? viewServices->isListenAvailable() : true;
        if (headphones && ! available && viewServices->showStatusMessage)
            viewServices->showStatusMessage ("Listen: Headphones bus is unavailable - the deck has no output. "
                                             "Enable Headphones in Output Routing.");
    }
    juce::Logger::writeToLog (juce::String ("[deck.route] listen=") + (headphones ? "phones" : "master"));
}

void DeckFlows::onPlaylistFontSizeChanged (int px)
{
    // The size is saved before it is shown, so the panel does not keep a size that would be lost.
    // If 12 is stored and saving 14 fails, the code below reads 12 back and shows it.
    if (services.settings.setInt (settings_key::deckPlaylistFontSizePx, px))
    {
        if (deckView != nullptr)
            deckView->getPlaylistPanel().setTextSize (px, false);
        return;
    }
    if (deckView != nullptr)
        deckView->getPlaylistPanel().setTextSize (
            parsePlaylistFontSize (services.settings.getString (settings_key::deckPlaylistFontSizePx, {})), false);
    if (viewServices && viewServices->showStatusMessage)
        viewServices->showStatusMessage ("Couldn't save the playlist text size - reverted to the last saved size.");
}

void DeckFlows::createDeckController()
{
    deckController = std::make_unique<deck::StreamDeckController> (services.firstDeck);
    deckController->setSecondaryDeck (&services.secondDeck);
    deckController->setOutputName ("Master");
    // The counterpart of onCartPlaybackStarted: there a cart pauses the deck, here the deck stops
    // the carts.
    deckController->onDeckStarted = [this]
    {
        if (callbacks.stopAllCarts)
            callbacks.stopAllCarts();
    };
    // As a cue pad press: refused while no output device runs.
    deckController->mayStartPlaying = [this] (const juce::String& title)
    {
        // An untitled track is named "the deck" in the refusal. The status callback is looked up
        // at the time of the press, as the view may be attached or detached after the controller
        // is made.
        return mayStartWithoutRefusal (callbacks.isOutputRunning, "[deck]", "title",
                                       title.isNotEmpty() ? title : juce::String ("the deck"),
                                       viewServices ? viewServices->showStatusMessage : nullptr);
    };

    const auto stored = services.settings.getString (settings_key::deckExclusivityMode, {});
    deckController->setExclusivityMode (deck::exclusivityModeFromSetting (stored));
    // Assigned after the mode read, so that reading it writes nothing back.
    deckController->onExclusivityModeChanged = [this] (deck::DeckExclusivityMode mode)
    {
        saveDeckExclusivityMode (mode);
    };

    // Streaming is on unless the setting says otherwise.
    const bool streaming = services.settings.getBool (settings_key::deckStreamEnabled, true);
    setDeckStreamingEnabled (streaming);
    juce::Logger::writeToLog (juce::String ("[deck] controller mode=")
                              + deck::exclusivityModeSetting (deckController->getExclusivityMode())
                              + " streaming=" + (streaming ? "on" : "off"));
}

void DeckFlows::setDeckStreamingEnabled (bool enabled)
{
    // Both decks get the same value, since the controller works with the pair.
    services.firstDeck.setStreamingEnabled (enabled);
    services.secondDeck.setStreamingEnabled (enabled);
}

bool DeckFlows::adoptDeckQueue()
{
    // Checks and logs without changing the queue. A run order that was read but has no rows is
    // still a success.
    if (! services.deckQueue.hasReadStoredRows())
    {
        const auto error = services.deckQueue.lastError();
        juce::Logger::writeToLog ("[deck] run order read failed: "
                                  + (error.isNotEmpty() ? error : juce::String ("the media library is not open")));
        return false;
    }
    juce::Logger::writeToLog ("[deck] run order rows=" + juce::String ((int) services.deckQueue.storedRows().size()));
    return true;
}

void DeckFlows::onCartPlaybackStarted()
{
    if (deckController == nullptr)
        return;
    // The deck is paused only when it is playing in the one-at-a-time mode; in another mode carts
    // and deck may sound together.
    const auto view = deckController->viewState();
    if (view.exclusivityMode == deck::DeckExclusivityMode::OneAtATime && view.isPlaying)
        deckController->pause();
}

void DeckFlows::saveDeckExclusivityMode (deck::DeckExclusivityMode mode)
{
    // A failed save is only logged, and the controller's mode is not put back, so the choice lasts
    // for this session.
    if (! services.settings.setString (settings_key::deckExclusivityMode, deck::exclusivityModeSetting (mode)))
        juce::Logger::writeToLog ("[deck] exclusivity mode could not be saved");
}

deck::DeckUiController& DeckFlows::controller() noexcept
{
    // The fallback lets callers use the result without a null check. A reference taken before
    // createDeckController keeps pointing at the fallback, so it must be fetched again afterwards.
    if (deckController != nullptr)
        return *deckController;
    return nullController;
}

} // namespace tarvelo
