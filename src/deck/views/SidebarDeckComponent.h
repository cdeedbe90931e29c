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
#include "ui/chrome/DeckWaveformPoll.h"
#include "ui/widgets/HotCuePad.h"
#include "deck/PlaylistFileFormat.h"
#include "deck/PlaylistFileWriter.h"
#include "platform/FileChoosers.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/LibraryFolderNameDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace tarvelo
{

// Where the parts of a sidebar deck view of a given size sit. Pure
// arithmetic, so it can be checked alone; everything is empty below 21 px.
struct SidebarDeckLayout
{
    juce::Rectangle<int> header, overview, infoRow, title, subtitle, loadingBadge, tempo, time, waveform;
    juce::Rectangle<int> jogBlock, jog, gain, pitch, listen, modeBadge;
    juce::Rectangle<int> transportBlock, cue, play, padArea;
    std::array<juce::Rectangle<int>, 8> pads;
    juce::Rectangle<int> playlist, card;

    // `badgeWidth` and `badgeHeight`: the loading badge's size in its font.
    static SidebarDeckLayout compute (int width, int height, int badgeWidth, int badgeHeight);
};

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
// `deck::DeckPlaylistPlayback`, for which this view is the view side. The
// main component attaches the services and calls `tick` from its 30 Hz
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

    // One heartbeat: playback steps, flashes, surfaces, waveform and tempo.
    void tick();
    void refreshDeckView() { playback.refreshDeckView(); }
    void refreshPlaylist() { playback.refreshPlaylist(); }

    // The CUE button (also the MIDI deck CUE): a token when a cue preview
    // started, else 0; the release ends that preview.
    std::int64_t pressCue();
    void releaseCue (std::int64_t token);

    void setHeadphonesAvailable (bool available);
    bool isListening() const noexcept { return listening; }
    void toggleListen();

    // Run-order edits, sorting and modes (the playlist panel's actions).
    void sortPlaylist (const juce::String& key, bool ascending);
    void setRepeatMode (int mode);
    void shufflePlaylist();
    void toggleAutomix();
    void removeRowsForMediaAssets (const juce::StringArray& assetIds);

    void hotCueClicked (int index, bool shiftHeld);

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
    void showHotCueMenu (int index);
    void disableHotCueEditing();
    bool isHotCueEditingDisabled() const noexcept { return hotCueEditingDisabled; }
    const DeckSceneMailbox& getSceneMailbox() const noexcept { return sceneMailbox; }

    // The saved-playlist editor covers the deck.
    void hideSurfacesForOverlay() { supervisor.hideSurfacesForOverlay(); }
    // The editor went away: the next paint brings the render surfaces back.
    void requestSurfaceRestore();
    int getSurfaceHideReasons() const noexcept { return supervisor.getHideReasons(); }
    bool isSurfaceRestorePending() const noexcept { return supervisor.isRestorePending(); }
    bool areSurfacesVisible() const noexcept { return jogSurface.isVisible() && overviewSurface.isVisible(); }

    // The saved-playlist editor (SidebarDeckPlaylistEditor.cpp). The owner
    // shows the dialog in the right sidebar's drawer (false: refused, the
    // dialog is discarded) and closes it; imports files dropped on the draft
    // and calls back with the new asset ids; shows status texts.
    std::function<bool (const juce::String& title, std::unique_ptr<SavedPlaylistManagementDialog> dialog)>
        onShowSavedPlaylistDialog;
    std::function<void()> onCloseSavedPlaylistEditor;
    std::function<void (const juce::StringArray& paths, std::function<void (juce::StringArray assetIds)> done)>
        onFilesDroppedOnDraft;
    std::function<void (const juce::String& text)> onStatusMessage;
    void showSavedPlaylistCreate();
    void showSavedPlaylistManagement (const juce::String& selectId);
    bool createSavedPlaylistFromDraft (const juce::String& name,
                                       const std::vector<deck::SavedPlaylistDefinitionItem>& items);
    bool updateSavedPlaylistFromDraft (const juce::String& playlistId, const juce::String& name,
                                       const std::vector<deck::SavedPlaylistDefinitionItem>& items,
                                       const std::vector<int>& removedPositions);
    SavedPlaylistManagementDialog::DraftDropSources savedPlaylistDraftDropSources();
    const SidebarDeckLayout& getLayout() const noexcept { return layout; }

    // Children, for the owner's wiring and for tests.
    GradientTransportButton& getPlayButton() noexcept { return playButton; }
    GradientTransportButton& getCueButton() noexcept { return cueButton; }
    GradientTransportButton& getListenButton() noexcept { return listenButton; }
    DeckControlStrip& getGainStrip() noexcept { return gainStrip; }
    PitchRail& getPitchRail() noexcept { return pitchRail; }
    DeckModeBadge& getModeBadge() noexcept { return modeBadge; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getTimeLabel() noexcept { return timeLabel; }
    juce::Label& getTempoLabel() noexcept { return tempoLabel; }
    HotCuePad& getHotCuePad (int index) noexcept { return *hotCuePads[(size_t) index]; }
    const std::vector<deck::DeckMarker>& getMarkers() const noexcept { return markers; }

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
    void reloadHotCues (const juce::String& assetId) override;
    void resetTempoState (const juce::String& assetId, const juce::String& file) override;
    int loadedTempoStatus() override { return tempo.status; }
    double cuePointSeconds() override;
    void applyDeckViewState (const deck::DeckViewState& state, const juce::String& displayTitle) override;
    void trackFinished() override;

private:
    void wireChildren();
    void wirePlaylistPanel();
    void appendToRunOrder (const juce::StringArray& ids);
    void mirrorModesIntoPanel();
    void refreshWaveformPeaks();
    void refreshTrackInfo();
    bool setMarker (std::int32_t markerType, std::int32_t hotIndex, double seconds, const juce::String& label,
                    std::uint32_t colour);
    void jumpToMarker (const deck::DeckMarker& marker);
    const deck::DeckMarker* findHotCue (int index) const;
    bool hotCueMenuApplies (int index, const juce::String& assetId) const;
    void hotCueMenuChosen (int index, const deck::DeckMarker& marker, const juce::String& assetId, int choice);
    void promptRenameHotCue (int index, const deck::DeckMarker& marker);
    void promptRecolourHotCue (int index, const deck::DeckMarker& marker);
    void finishHotCueChange (bool changed, const juce::String& assetId);
    void updateHotCuePadsEnabled();
    void openPadMenu (int index, juce::PopupMenu menu, std::function<void (int)> chosen);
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
    GradientTransportButton cueButton { "CUE" }, playButton { "PLAY" }, listenButton { "listen" };
    std::array<std::unique_ptr<HotCuePad>, 8> hotCuePads;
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
    std::vector<deck::DeckMarker> markers;
    std::shared_ptr<const DeckMarkerList> sharedMarkers;
    bool hotCueEditingDisabled = false;
    juce::String markersAssetId;
    int unreadableWarningToken = 0;

    struct TempoState
    {
        juce::String assetId, file;
        int status = 0;
        DeckTempoReading reading;
        int tickCounter = 30;
    } tempo;

    std::int64_t cueToken = 0;
    bool listening = false;
    bool headphonesAvailable = true;
    // Overview seek drag.
    bool seekDragging = false, seekWasPlaying = false;
    double seekFraction = -1.0, lastLiveSeekMs = 0.0;
    // Jog.
    bool jogTouching = false;
    double scrubPosition = 0.0, lastJogAngle = 0.0;

    SidebarDeckLayout layout;

    //==============================================================================
    // Saved playlists and playlist files (SidebarDeckSavedPlaylists.cpp): the
    // "Saved playlists" menu, saving, loading, appending, deleting, and the
    // M3U/M3U8 import and export flows. Every asynchronous step holds a safe
    // pointer to this view and does nothing once it is gone.
public:
    // Status texts go through onStatusMessage (above).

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

    // Menu ids of the saved-playlists menu: 1 save, 2 import, 3 create; the
    // k-th playlist's actions are 100 + 5k + (0 load, 1 append, 2 edit,
    // 3 export, 4 delete).
    enum SavedPlaylistMenuId : int { savePlaylistItem = 1, importPlaylistItem = 2, createPlaylistItem = 3,
                                     firstPlaylistItem = 100 };
    struct SavedPlaylistAction
    {
        int kind = 0; // 0 load, 1 append, 2 edit, 3 export, 4 delete
        juce::String playlistId, displayName;
        int menuItemId = 0;
    };
    // The menu for an inventory, with its table of per-playlist actions.
    juce::PopupMenu buildSavedPlaylistsMenu (const deck::SavedPlaylistInventory& inventory,
                                             std::vector<SavedPlaylistAction>& actions) const;

    void showSavedPlaylistsMenu();
    void promptSaveCurrentPlaylist();
    deck::SavedPlaylistSaveResult saveCurrentPlaylistNamed (const juce::String& name, bool overwrite);
    void confirmSavedPlaylistDelete (const juce::String& playlistId, const juce::String& playlistName);
    void chooseSavedPlaylistExport (const juce::String& playlistId, const juce::String& playlistName);
    void choosePlaylistImport();
    std::function<void (deck::PlaylistParseResult)> makePlaylistParseCompletion (const juce::File& file);
    void showPlaylistImportPreview (const juce::File& file, deck::PlaylistImportPreview preview);
    void promptImportedPlaylistName (const juce::File& file,
                                     const std::shared_ptr<const deck::PlaylistImportPreview>& preview);
    bool performSavedPlaylistImportSave (const juce::String& name, const deck::PlaylistImportPreview& preview,
                                         bool overwrite);
    void runPlaylistExportWorker (const juce::File& file, std::vector<deck::SavedPlaylistExportItem> items,
                                  bool overwrite);
    // Cancels a running export and waits for its worker to end.
    void stopPlaylistExportWorker();

    // The import preview's text: the counts, then at most 12 unresolved lines.
    static juce::String playlistImportPreviewText (const deck::PlaylistImportPreview& preview);
    // "Couldn't export playlist: " follows with this: the builder's error and
    // the 1-based positions of at most 12 rows without a file.
    static juce::String playlistExportBuildMessage (const deck::PlaylistExportBuild& build);

private:
    void loadSavedPlaylist (const SavedPlaylistAction& action);
    void appendSavedPlaylist (const SavedPlaylistAction& action);
    void askConfirm (int icon, const juce::String& title, const juce::String& message,
                     std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult);
    void askName (const juce::String& title, const juce::String& confirmLabel, const juce::String& initialText,
                  LibraryFolderNameDialog::Validator validator, std::function<void (juce::String)> onFinished,
                  const juce::String& fieldLabel, const juce::String& hint);
    void postStatus (const juce::String& text);
    void finishPlaylistExport (const std::shared_ptr<std::atomic<bool>>& cancelled, const juce::File& file, int status,
                               const juce::String& message, bool overwrite,
                               std::vector<deck::SavedPlaylistExportItem> items);

    std::unique_ptr<platform::FileChoosers> fileChoosers = platform::makeNativeFileChoosers();
    // The export worker (at most one) and its cancel flag, shared with it so
    // a worker that outlives this view's interest stays safe.
    std::thread playlistExportThread;
    std::shared_ptr<std::atomic<bool>> playlistExportCancel;
    //==============================================================================

    JUCE_DECLARE_WEAK_REFERENCEABLE (SidebarDeckComponent)
    JUCE_DECLARE_NON_COPYABLE (SidebarDeckComponent)
};

} // namespace tarvelo
