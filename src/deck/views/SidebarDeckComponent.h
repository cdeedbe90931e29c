#pragma once

#include "deck/DeckMarkerStore.h"
#include "deck/DeckPlaylistPlayback.h"
#include "deck/views/DeckFaders.h"
#include "deck/views/DeckJogWheel.h"
#include "deck/views/DeckModeBadge.h"
#include "deck/views/DeckOverviewWaveformStrip.h"
#include "deck/views/DeckSceneMailbox.h"
#include "deck/views/DeckSurfaceSupervisor.h"
#include "deck/views/DeckTransportButton.h"
#include "deck/views/DeckWaveformStrip.h"
#include "deck/views/DjDeckSurface.h"
#include "deck/views/PlaylistPanel.h"
#include "deck/views/SavedPlaylistManagementDialog.h"
#include "deck/views/SidebarDeckHotCues.h"
#include "deck/views/SidebarDeckLayout.h"
#include "deck/views/SidebarDeckPlaylistEditor.h"
#include "deck/views/SidebarDeckRunOrder.h"
#include "deck/views/SidebarDeckSavedPlaylists.h"
#include "deck/views/SidebarDeckTransport.h"
#include "platform/DisplayFrameAttachment.h"
#include "platform/FileChoosers.h"
#include "ui/chrome/DeckWaveformPoll.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/LibraryFolderNameDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarvelo
{

// What a tempo analysis request answers for the loaded track: the status (0
// none, 1 pending, 2 ready, 3 failed) and, when ready, the beat grid.
struct DeckTempoReading
{
    int status = 0;
    double bpm = 0.0, anchorSeconds = 0.0, confidence = 0.0, analysisRate = 0.0;
    int beatsPerBar = 4, downbeatOffset = 0;
    bool hasDownbeat = false;
};

// Turns a deck waveform poll's int16 bins (seven values a bin: min, max,
// rms, low, low-mid, high-mid, high, each scaled by 32767) into the bins the
// strips and scenes draw. A trailing partial bin is dropped.
std::vector<WaveformBin> waveformBinsFromPoll (const WaveformBins& values);
// The poll's state as a scene's peak state: waiting 2, shown 1, else 0.
int peakStateForPoll (int pollState) noexcept;

// The deck as the operator sees it in the right sidebar: the zoomed and the
// whole-track waveform, the title and times, the gain fader, jog wheel and
// tempo fader, CUE, PLAY, listen, the mode badge, eight hot cue pads and the
// deck's playlist. It holds no audio: every action goes to the attached
// deck controller, the run order lives in the attached queue store, and the
// playback steps (loading rows, end of track, automix) are the owned
// `deck::DeckPlaylistPlayback`, for which this view is the view side. Its
// parts are classes of their own that it owns: the transport, the hot cues,
// the run order's edits, the saved playlists and the saved-playlist editor;
// the public interface here is the deck's, and its callbacks serve them all.
// The main component attaches the services and calls `tick` from its 30 Hz
// heartbeat. Message thread only.
class SidebarDeckComponent final : public juce::Component,
                                   public juce::FileDragAndDropTarget,
                                   public juce::DragAndDropTarget,
                                   public deck::DeckPlaybackView
{
public:
    SidebarDeckComponent();
    ~SidebarDeckComponent() override;

    // Callbacks the owner assigns; each is skipped when empty.
    std::function<void (const juce::StringArray& paths)> onFilesDroppedOnDeck;
    std::function<void (const juce::StringArray& paths)> onFilesDroppedOnPlaylist;
    std::function<void (int count)> onPlaylistAddFailed;
    std::function<void (bool headphones)> onListenChanged;
    std::function<void()> onListenUnavailable;
    std::function<void (int px)> onPlaylistFontSizeChanged;
    std::function<void (const juce::String& assetId)> onHotCuesChanged;
    std::function<void()> onTrackFinished;
    std::function<juce::String (int bank, int slot)> mediaAssetIdForCue;
    std::function<juce::StringArray (const juce::String& folderId)> libraryFolderAssetIds;
    std::function<DeckTempoReading (const juce::String& assetId, const juce::String& file)> tempoAnalysis;

    // Attaching: null puts the built-in null controller (or no store) back.
    void setController (deck::DeckUiController* controller);
    void setQueueStore (deck::DeckQueueStore* store);
    void setMarkerStore (deck::DeckMarkerStore* store);
    deck::DeckPlaylistPlayback& getPlayback() noexcept { return playback; }
    DeckWaveformPoll& getWaveformPoll() noexcept { return waveformPoll; }
    PlaylistPanel& getPlaylistPanel() noexcept { return playlistPanel; }
    // What the parts share: the attached controller and stores (null when
    // none is attached) and the deck's state as last shown.
    deck::DeckUiController& getController() noexcept { return *controller; }
    deck::DeckQueueStore* getQueueStore() noexcept { return queueStore; }
    deck::DeckMarkerStore* getMarkerStore() noexcept { return markerStore; }
    const deck::DeckViewState& getViewState() const noexcept { return viewState; }

    // One heartbeat: playback steps, flashes, surfaces, waveform and tempo.
    void tick();
    void refreshDeckView() { playback.refreshDeckView(); }
    void refreshPlaylist() { playback.refreshPlaylist(); }

    // The CUE button (also the MIDI deck CUE): a token when a cue preview
    // started, else 0; the release ends that preview.
    std::int64_t pressCue() { return transport.pressCue(); }
    void releaseCue (std::int64_t token) { transport.releaseCue (token); }

    void setHeadphonesAvailable (bool available) { transport.setHeadphonesAvailable (available); }
    bool isListening() const noexcept { return transport.isListening(); }
    void toggleListen() { transport.toggleListen(); }

    // Run-order edits, sorting and modes (the playlist panel's actions).
    void sortPlaylist (const juce::String& key, bool ascending) { runOrder.sortPlaylist (key, ascending); }
    void setRepeatMode (int mode) { runOrder.setRepeatMode (mode); }
    void shufflePlaylist() { runOrder.shufflePlaylist(); }
    void toggleAutomix() { runOrder.toggleAutomix(); }
    void removeRowsForMediaAssets (const juce::StringArray& assetIds) { runOrder.removeRowsForMediaAssets (assetIds); }

    void hotCueClicked (int index, bool shiftHeld) { hotCues.padClicked (index, shiftHeld); }

    // Hot cue menus and prompts, and editing switched off while the library
    // cannot read the loaded track's hot cues. `onTrackedStatusMessage`
    // shows a status text unless its token (when not 0) is no longer the
    // latest message, and returns the shown message's token, else 0.
    std::function<int (const juce::String& text, int token)> onTrackedStatusMessage;
    // How the pad menus and the rename prompt are shown (by default a
    // pop-up menu at the pad and the one-field prompt); the choice or the
    // text ("" when cancelled) arrives later.
    std::function<void (const juce::PopupMenu&, juce::Component& pad, std::function<void (int)> chosen)> showPadMenu;
    std::function<void (int index, const juce::String& label, std::function<void (juce::String)> done)> showRenamePrompt;
    void showHotCueMenu (int index) { hotCues.showMenu (index); }
    void disableHotCueEditing() { hotCues.disableEditing(); }
    bool isHotCueEditingDisabled() const noexcept { return hotCues.isEditingDisabled(); }
    const DeckSceneMailbox& getSceneMailbox() const noexcept { return sceneMailbox; }

    // The saved-playlist editor covers the deck.
    void hideSurfacesForOverlay() { supervisor.hideSurfacesForOverlay(); }
    // The editor went away: the next paint brings the render surfaces back.
    void requestSurfaceRestore();
    int getSurfaceHideReasons() const noexcept { return supervisor.getHideReasons(); }
    bool isSurfaceRestorePending() const noexcept { return supervisor.isRestorePending(); }
    bool areSurfacesVisible() const noexcept { return jogSurface.isVisible() && overviewSurface.isVisible(); }

    // The saved-playlist editor (SidebarDeckPlaylistEditor). The owner
    // shows the dialog in the right sidebar's drawer (false: refused, the
    // dialog is discarded) and closes it; imports files dropped on the draft
    // and calls back with the new asset ids; shows status texts.
    std::function<bool (const juce::String& title, std::unique_ptr<SavedPlaylistManagementDialog> dialog)>
        onShowSavedPlaylistDialog;
    std::function<void()> onCloseSavedPlaylistEditor;
    std::function<void (const juce::StringArray& paths, std::function<void (juce::StringArray assetIds)> done)>
        onFilesDroppedOnDraft;
    std::function<void (const juce::String& text)> onStatusMessage;
    void showSavedPlaylistCreate() { playlistEditor.showCreate(); }
    void showSavedPlaylistManagement (const juce::String& selectId) { playlistEditor.showManagement (selectId); }
    bool createSavedPlaylistFromDraft (const juce::String& name,
                                       const std::vector<deck::SavedPlaylistDefinitionItem>& items)
    {
        return playlistEditor.createFromDraft (name, items);
    }
    bool updateSavedPlaylistFromDraft (const juce::String& playlistId, const juce::String& name,
                                       const std::vector<deck::SavedPlaylistDefinitionItem>& items,
                                       const std::vector<int>& removedPositions)
    {
        return playlistEditor.updateFromDraft (playlistId, name, items, removedPositions);
    }
    SavedPlaylistManagementDialog::DraftDropSources savedPlaylistDraftDropSources()
    {
        return playlistEditor.draftDropSources();
    }
    const SidebarDeckLayout& getLayout() const noexcept { return layout; }

    // The saved playlists and playlist files (SidebarDeckSavedPlaylists):
    // the "Saved playlists" menu, saving, loading, appending, deleting, and
    // the M3U/M3U8 import and export flows. Status texts go through
    // onStatusMessage (above).
    //
    // How questions, name prompts and the menu are put: showConfirmDialog,
    // showTextPromptDialog and an asynchronous pop-up menu by default. Seams
    // for tests, which answer them without modal loops.
    std::function<void (juce::Component*, int icon, const juce::String& title, const juce::String& message,
                        std::vector<CustomConfirmDialog::Button>, std::function<void (int)> onResult)>
        showConfirm;
    std::function<void (juce::Component* centreAround, const juce::String& title, const juce::String& confirmLabel,
                        const juce::String& initialText, LibraryFolderNameDialog::Validator validator,
                        std::function<void (juce::String)> onFinished, const juce::String& fieldLabel,
                        const juce::String& hint)>
        showNamePrompt;
    std::function<void (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> onResult)>
        showSavedPlaylistsPopup;
    // The file operations of an export's write, made for its cancel flag;
    // the writer's own when unset. A seam for tests.
    std::function<deck::PlaylistAtomicFileOps (std::shared_ptr<std::atomic<bool>> cancelled)> playlistExportFileOps;
    // The open and save dialogs (the framework's by default).
    void setFileChoosers (std::unique_ptr<platform::FileChoosers> choosers) { fileChoosers = std::move (choosers); }
    platform::FileChoosers& getFileChoosers() noexcept { return *fileChoosers; }

    void showSavedPlaylistsMenu() { savedPlaylists.showMenu(); }
    void promptSaveCurrentPlaylist() { savedPlaylists.promptSaveCurrentPlaylist(); }
    deck::SavedPlaylistSaveResult saveCurrentPlaylistNamed (const juce::String& name, bool overwrite)
    {
        return savedPlaylists.saveCurrentPlaylistNamed (name, overwrite);
    }
    bool performSavedPlaylistImportSave (const juce::String& name, const deck::PlaylistImportPreview& preview,
                                         bool overwrite)
    {
        return savedPlaylists.performImportSave (name, preview, overwrite);
    }
    void runPlaylistExportWorker (const juce::File& file, std::vector<deck::SavedPlaylistExportItem> items,
                                  bool overwrite)
    {
        savedPlaylists.runExportWorker (file, std::move (items), overwrite);
    }
    // Cancels a running export and waits for its worker to end.
    void stopPlaylistExportWorker() { savedPlaylists.stopExportWorker(); }

    // Children and parts, for the owner's wiring, the parts and tests.
    GradientTransportButton& getPlayButton() noexcept { return transport.getPlayButton(); }
    GradientTransportButton& getCueButton() noexcept { return transport.getCueButton(); }
    GradientTransportButton& getListenButton() noexcept { return transport.getListenButton(); }
    DeckControlStrip& getGainStrip() noexcept { return gainStrip; }
    PitchRail& getPitchRail() noexcept { return pitchRail; }
    DeckModeBadge& getModeBadge() noexcept { return modeBadge; }
    DeckJogWheel& getJogWheel() noexcept { return jogWheel; }
    DeckOverviewWaveformStrip& getOverviewStrip() noexcept { return overviewStrip; }
    DeckWaveformStrip& getWaveformStrip() noexcept { return waveformStrip; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getTimeLabel() noexcept { return timeLabel; }
    juce::Label& getTempoLabel() noexcept { return tempoLabel; }
    HotCuePad& getHotCuePad (int index) noexcept { return hotCues.getPad (index); }
    const std::vector<deck::DeckMarker>& getMarkers() const noexcept { return hotCues.getMarkers(); }
    SidebarDeckTransport& getTransport() noexcept { return transport; }
    SidebarDeckHotCues& getHotCues() noexcept { return hotCues; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // deck::DeckPlaybackView
    void showPlaylistRows (const std::vector<deck::DeckQueueEntry>& rows, int currentRow) override;
    bool isWaveformPeaksRequestPending (const juce::String& assetId) override;
    void restartWaveformPeaksRequest (const juce::String& assetId) override;
    void clearWaveformPeaks() override;
    void publishDeckScene() override;
    void reloadHotCues (const juce::String& assetId) override { hotCues.reload (assetId); }
    void resetTempoState (const juce::String& assetId, const juce::String& file) override;
    int loadedTempoStatus() override { return tempo.status; }
    double cuePointSeconds() override { return hotCues.cuePointSeconds(); }
    void applyDeckViewState (const deck::DeckViewState& state, const juce::String& displayTitle) override;
    void trackFinished() override;

    // Frames drawn so far: GL frames of both surfaces and message-thread
    // paints of the two views beneath them.
    std::int64_t surfaceFrameCount() const;
    std::int64_t messageThreadPaintCount() const noexcept
    {
        return jogWheel.getPaintCount() + overviewStrip.getPaintCount();
    }

    static constexpr double frameReportIntervalMs = 5000.0;

private:
    void wireChildren();
    void refreshWaveformPeaks();
    // While the deck plays and its surfaces may show, both ask for a frame
    // at every display refresh (the render threads read the playhead).
    void updateSurfaceFrames (bool playing);
    void requestSurfaceFrames();
    // "[deck.frames] ..." at most every 5 s, when the deck drew since.
    void reportFrames();
    void refreshTrackInfo();
    bool trackLoaded() const;

    // Children in construction order.
    DeckOverviewWaveformStrip overviewStrip;
    DeckWaveformStrip waveformStrip;
    DeckControlStrip gainStrip;
    DeckJogWheel jogWheel;
    PitchRail pitchRail;
    DeckSceneMailbox sceneMailbox;
    DjDeckSurface jogSurface { &sceneMailbox, DjDeckSurface::jogKind };
    DjDeckSurface overviewSurface { &sceneMailbox, DjDeckSurface::zoomedKind };
    PlaylistPanel playlistPanel;
    juce::Label titleLabel, subtitleLabel, timeLabel, loadingBadge, tempoLabel;
    DeckModeBadge modeBadge;

    deck::NullDeckController nullController;
    deck::DeckUiController* controller = &nullController;
    deck::DeckQueueStore* queueStore = nullptr;
    deck::DeckMarkerStore* markerStore = nullptr;
    deck::DeckPlaylistPlayback playback { nullController, *this };
    DeckSurfaceSupervisor supervisor;
    DeckWaveformPoll waveformPoll;
    juce::String polledAssetId;
    deck::DeckViewState viewState;
    // The scene last handed to the surfaces: one that draws alike is not
    // published again, so an idle deck draws nothing.
    std::shared_ptr<const DeckScene> lastPublishedScene;
    std::unique_ptr<platform::DisplayFrameAttachment> surfaceFrames;
    // What the title, badge, subtitle, tempo and time labels were last set
    // from: a tick that brings the same leaves them as they are (an idle
    // deck builds no text and looks up no colour 30 times a second).
    struct LabelInputs
    {
        deck::DeckLoadState state = deck::DeckLoadState::Empty;
        juce::String title, subtitle;
        juce::uint32 titleColour = 0;
        int tempoStatus = -1;
        double bpm = 0.0, ratio = 0.0, positionSeconds = -1.0, durationSeconds = -1.0;
        bool tempoShown = false;

        bool operator== (const LabelInputs& o) const
        {
            return state == o.state && titleColour == o.titleColour && tempoStatus == o.tempoStatus && bpm == o.bpm
                && ratio == o.ratio && positionSeconds == o.positionSeconds && durationSeconds == o.durationSeconds
                && tempoShown == o.tempoShown && title == o.title && subtitle == o.subtitle;
        }
    };
    std::optional<LabelInputs> labelsShown;
    struct FrameReport
    {
        double atMs = 0.0;
        std::int64_t glFrames = 0, paints = 0;
    } frameReport;

    struct TempoState
    {
        juce::String assetId, file;
        int status = 0;
        DeckTempoReading reading;
        int tickCounter = 30;
    } tempo;

    SidebarDeckLayout layout;
    std::unique_ptr<platform::FileChoosers> fileChoosers = platform::makeNativeFileChoosers();

    // The parts; they hold this view and reach the children above through it.
    SidebarDeckTransport transport { *this };
    SidebarDeckHotCues hotCues { *this };
    SidebarDeckRunOrder runOrder { *this };
    SidebarDeckPlaylistEditor playlistEditor { *this };
    SidebarDeckSavedPlaylists savedPlaylists { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SidebarDeckComponent)
    JUCE_DECLARE_NON_COPYABLE (SidebarDeckComponent)
};

} // namespace tarvelo
