#pragma once

#include "analysis/IAnalysisMediaStore.h"
#include "library/MediaCueMarkerRow.h"
#include "library/ReanalysisDecode.h"
#include "library/StagedImport.h"
#include "model/SQLiteDatabase.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvelo
{

// The media library: the one object through which the program reads and
// writes "media.db" and the folder of imported copies. It keeps the
// connection, an in-memory list of every asset (with maps by id and source
// key), the exact lengths waiting to be published to the process-wide table,
// and the identifiers and folder names of new rows and files. The main
// component owns exactly one and opens it at start-up; views, import flows,
// package and backup workflows, decks, the planner host and the analysis
// services call into it. Operations never throw: they answer false, zero,
// an empty id or an empty list, and most leave a fixed step text followed by
// the database's own message in getLastError().
//
// Threads: the message thread and one package or import worker use it side
// by side, under two locks always taken in this order:
//   - the connection lock (recursive) guards the connection, the last error
//     and the pending exact lengths. It is held for a whole transaction and
//     across a write and its "SELECT changes();", never across a decode or a
//     file copy. The writes that run on workers (a waveform backfill, an
//     analysis result, the Set usage rewrite, a folder refresh, a relinked
//     file's registration) wait for another process's write lock on
//     media.db with it let go, so the message thread's reads never wait out
//     another instance's busy time-out behind them.
//   - the list lock guards the asset list, its maps, the uploads folder and
//     the database file. It is held only for short in-memory work, never
//     while SQLite may wait, so the lookups (which take only this lock and
//     return copies) never wait out another instance's busy time-out.
// onCueMetaReady runs on the thread that committed, after both locks are
// released. The change messages go to listeners on the message thread.
class MediaLibrary final : public juce::ChangeBroadcaster,
                           public IAnalysisMediaStore
{
public:
    static constexpr int currentSchemaVersion = 15;
    static constexpr int kWaveformFormatVersion = 3;

    // Waveform resolutions.
    static constexpr int overviewResolution = 0;
    static constexpr int seekerResolution = 1;
    static constexpr int detailResolution = 2;

    // cue_meta.status and the layout readers accept.
    static constexpr int cueMetaPending = 0;
    static constexpr int cueMetaReady = 1;
    static constexpr int cueMetaFailed = 2;
    static constexpr int cueMetaVersion = 2;

    // One row of media_assets.
    struct Asset
    {
        juce::String id, title, originalFilename, originalSourcePath;
        std::int32_t durationMs = 0, sampleRate = 0, channels = 0;
        juce::String codec;
        std::int64_t dateImported = 0; // ms since 1970
        float lufsDb = -200.0f;
        float truePeakDb = 0.0f;
        juce::String parentFolderPath, sourcePathKey;
    };

    // One row of media_variants: a stored file of an asset.
    struct Variant
    {
        juce::String id, mediaAssetId, variantType, filePath, codec;
        std::int32_t sampleRate = 0, channels = 0;
        std::int64_t fileSize = 0;
        std::int64_t createdAt = 0; // ms since 1970
    };

    struct PendingExactLength
    {
        juce::String assetId;
        std::int64_t frames = 0;
        double sampleRate = 0.0;
    };

    struct ResetResult
    {
        bool ok = false;
        std::int32_t removedAssetDirectories = 0;
        bool databaseDeleted = false;
        juce::String error;
    };

    using WaveformRow = tarvelo::WaveformRow;

    // What publishCueMeta writes (status READY and the time are its own).
    struct CueMetaRow
    {
        juce::String mediaKey, assetId;
        std::int64_t srcFrames = 0;
        double srcRate = 0.0;
        std::int32_t channels = 0;
        double lufs = -200.0;
        std::int64_t autoTrimStart = 0, autoTrimEnd = -1;
        bool seekSafe = true;
        std::int32_t metaVersion = cueMetaVersion;
    };

    struct CueMetaBlobs
    {
        juce::MemoryBlock peaksLo, peaksHi, mini, thumb;
    };

    // What putting an asset onto a cue pad takes from its READY row (ms).
    struct CueAssignmentFacts
    {
        std::int32_t trimStartMs = 0, trimEndMs = -1, durationMs = 0, leadingTrimMs = 0, trailingTrimMs = 0;
    };

    // A cue_meta row joined with its asset, as validateCueMetaRow judges it.
    struct CueMetaCheck
    {
        juce::String rowAssetId;
        std::int64_t srcFrames = 0;
        double srcRate = 0.0;
        std::int32_t channels = 0;
        double lufs = 0.0;
        std::int64_t autoTrimStart = 0, autoTrimEnd = 0;
        std::int32_t status = 0, metaVersion = 0;
        bool seekSafe = false;
        std::int64_t peaksLoBytes = 0, peaksHiBytes = 0, miniBytes = 0;
        std::int64_t assetDurationMs = 0;
        std::int32_t assetSampleRate = 0, assetChannels = 0;
        double assetLufsDb = -200.0;
        std::int32_t loudnessUnverifiedReason = 0;
    };

    // One import prepared off the committing thread (StagedImport.h).
    using StagedImport = tarvelo::StagedImport;

    // What a folder import did; `cancelled` when its cancel ended it early.
    struct FolderImportCounts
    {
        std::int32_t added = 0, alreadyPresent = 0, failed = 0;
        bool cancelled = false;
    };

    // The last error of an import or registration that its cancel stopped.
    static constexpr const char* importCanceledText = "import canceled";

    // One asset found by a source-key lookup, with its stored files newest
    // first (only the asset id, the type and the path filled in).
    struct SourceKeyMatch
    {
        juce::String assetId, sourcePathKey;
        bool cueReady = false;
        std::vector<Variant> variants;
    };

    // SQLite 3.40 binds at most this many parameters in one statement.
    static constexpr int maxSqlParameters = 32766;

    MediaLibrary();
    ~MediaLibrary() override;

    //==============================================================================
    // Lifecycle (message thread)

    // Called with an asset id after a READY cue-metadata row of it was
    // committed. Empty clears it.
    void setMediaChangedCallback (std::function<void (const juce::String& assetId)> callback);
    // The operator's uploads folder; empty for root/"uploads"/"media". Takes
    // effect at the next open.
    void setUploadsDirectoryOverride (const juce::File& folder);

    // open on the user's application-data folder ("Tarvelo").
    bool openDefault();
    // Creates the folders, opens "media.db", upgrades it, repairs implausible
    // loudness and loads the asset list. A failure after the connection was
    // made closes it again: a library that is not fully open is closed.
    bool open (const juce::File& root);
    bool close();
    // Closes, then waits (10 ms polls, up to timeoutMs) until no process of
    // this user, this one included, holds "media.db" or its "-wal" open.
    bool releaseForBackupRestore (juce::String& error, int timeoutMs);
    // Closes, deletes the database and the managed asset folders, reopens
    // an empty library. Refused, with nothing deleted and the library left
    // open, while another process holds the database.
    ResetResult resetLibrary();
    // Deletes the asset folders (YYYY/MM/media_<12 hex>) under `uploads` and
    // the year and month folders left empty; nothing else. Returns how many
    // asset folders went.
    static int removeManagedAssetDirectories (const juce::File& uploads);

    //==============================================================================
    // Read access (any thread)

    bool isOpen() const noexcept { return connectionOpen.load(); }
    juce::String getLastError() const;
    // Why the last open did not leave the library open: the file it could
    // not use (a folder it could not make, or "media.db") and the reason,
    // SQLite's own where there is one ("file is not a database"). Empty
    // before any open and after one that succeeded; a close keeps it.
    struct OpenFailure
    {
        juce::File file;
        juce::String reason;
        bool happened() const noexcept { return reason.isNotEmpty(); }
    };
    OpenFailure getOpenFailure() const;
    std::vector<Asset> getAssets() const;
    std::size_t getAssetCount() const;
    juce::File getUploadsDirectory() const;
    juce::File getDatabaseFile() const;

    //==============================================================================
    // Asset list

    // Reads every media_assets row. Any failure (including a step error
    // part-way) empties the list and closes the library: a partial list
    // would let a duplicate check or an orphan scan trust rows that are
    // not there.
    bool reloadAssets();
    // Copies from the list; exact, case-sensitive matches; no database access.
    std::optional<Asset> findAssetById (const juce::String& id) const;
    std::optional<Asset> findAssetBySourcePath (const juce::String& path) const;
    std::optional<Asset> findAssetBySourcePathKey (const juce::String& key) const;

    // For the committing Parts: a new asset goes to the end of the list
    // (take an AssetCacheAppendGuard), and re-analysis updates one in place.
    void appendCachedAsset (const Asset& asset);
    void removeLastCachedAsset();
    bool updateCachedAsset (const juce::String& id, const std::function<void (Asset&)>& change);

    //==============================================================================
    // Keys, folders and identifiers (any thread)

    // Backslashes become forward slashes; nothing else changes. Linux paths
    // that differ in case name different files, so the key keeps the case.
    static juce::String makeSourcePathKey (const juce::String& path);
    // uploads/<year>/<month>/<assetId> of the local import time.
    juce::File assetDirectoryFor (const juce::String& assetId, juce::Time importTime) const;
    static juce::File assetDirectoryIn (const juce::File& uploads, const juce::String& assetId, juce::Time importTime);

    static juce::String newAssetId();
    static juce::String newVariantId();
    static juce::String newLibraryFolderId();
    static juce::String newSavedPlaylistId();
    static juce::String newWaveformId();

    //==============================================================================
    // Variant lookups

    std::vector<Variant> getVariants (const juce::String& assetId);
    // The uploads copy when its file exists, else the source file when that
    // exists, else empty.
    juce::String findExistingMediaFile (const juce::String& assetId);
    juce::String findAssetIdByVariantPath (const juce::String& filePath);
    // The cached source path first, then every variant path.
    bool getVariantPaths (const juce::String& assetId, juce::StringArray& out);

    //==============================================================================
    // Exact-length bookkeeping over the process-wide table

    bool seedExactLengthsFromCueMeta();
    void rememberExactLengthForAsset (const juce::String& assetId, std::int64_t frames, double sampleRate);
    void flushPendingExactLengths();
    void truncatePendingExactLengths (std::size_t size);
    void clearPendingExactLengths();
    std::size_t pendingExactLengthCount() const;
    std::vector<PendingExactLength> getPendingExactLengths() const;
    void forgetExactLengthsForAsset (const juce::String& assetId);

    //==============================================================================
    // Statement helpers for the table operations (under the connection lock)

    bool bindIntChecked (SQLiteStatement& statement, int index, std::int64_t value, const juce::String& context);
    bool bindTextChecked (SQLiteStatement& statement, int index, const juce::String& value, const juce::String& context);
    bool bindDoubleChecked (SQLiteStatement& statement, int index, double value, const juce::String& context);
    // Rows changed by the connection's last statement; 0 when unreadable.
    int lastChangeCount();

    // Runs fn(SQLiteDatabase&) under the connection lock.
    template <typename Fn>
    auto withConnection (Fn&& fn)
    {
        const std::lock_guard<std::recursive_mutex> hold (connectionMutex);
        return fn (database);
    }

    // True while some thread holds the connection lock (a database
    // operation is running); never waits.
    bool isConnectionBusy() const;

    //==============================================================================
    // Schema and the loudness repair pass (run by open)

    bool ensureSchema();
    bool repairImplausibleLoudness();

    //==============================================================================
    // Waveform rows and cue metadata

    // One media_waveforms row, inside the caller's transaction.
    static bool writeWaveformRow (SQLiteDatabase& db, const juce::String& assetId, const juce::String& fingerprint,
                                  int resolution, int sampleRate, int durationMs, const juce::MemoryBlock& payload,
                                  const juce::String& timestamp);
    bool readWaveform (const juce::String& assetId, int resolution, WaveformRow& out) override;
    // From memory: the rows' figures as read at open and at every asset
    // list reload, and refreshed after each write of an asset's rows
    // through this library. Never waits for the connection.
    bool readWaveformStamp (const juce::String& assetId, int resolution, WaveformRow& out) override;
    bool deleteWaveforms (const juce::String& assetId) override;
    bool storeWaveformSet (const juce::String& assetId, const juce::String& fingerprint, int sampleRate, int durationMs,
                           const juce::MemoryBlock& overview, const juce::MemoryBlock& seeker,
                           const juce::MemoryBlock& detail) override;

    bool ensurePendingCueMeta (const juce::String& mediaKey, const juce::String& assetId);
    // Writes a READY row; with `notify` calls onCueMetaReady at once. The
    // library's own writers pass false and call it after their COMMIT.
    bool publishCueMeta (const CueMetaRow& row, const CueMetaBlobs& blobs, bool notify);
    bool setCueMetaStatus (const juce::String& mediaKey);
    bool readCueMetaPeaks (const juce::String& mediaKey, CueMetaBlobs& out);
    bool readReadyCueMeta (const juce::String& assetId, CueAssignmentFacts& out);
    bool isCueMetaReady (const juce::String& assetId);
    static bool validateCueMetaRow (const juce::String& expectedAssetId, const CueMetaCheck& row);

    //==============================================================================
    // Staged import and commit

    // Stages `source` on the calling thread (any thread, several at once):
    // a new asset id and folder under the uploads folder, a copy of the file
    // there ("original" plus the source's extension), and its facts probed
    // and measured with a format manager of its own. Reads no library state
    // but the uploads folder, copied once at the start. `ok` false (nothing
    // left on disk) when the uploads folder or the source is missing, the
    // copy fails or `isCancelled` (may be empty) answers true; a cancel
    // during the measuring leaves `ok` true without analysis.
    StagedImport stageImport (const juce::File& source, const juce::String& parentFolderPath,
                              const std::function<bool()>& isCancelled) const;
    // Stages a file that already lies where it will stay (media a package
    // import extracted): no copy, no asset folder, and the record owns
    // nothing, so neither a discard nor a failed commit deletes the file.
    static StagedImport stageImportForPackage (const juce::File& localFile, const juce::String& originalSourcePath,
                                               const juce::String& parentFolderPath,
                                               const std::function<bool()>& isCancelled,
                                               const juce::String& originalFilename = {},
                                               const juce::String& title = {});
    // Writes one staged import in one transaction (asset row, the
    // "source_reference" and "original_copy" variants, the waveform rows and
    // a READY or, for a deferred MP3, PENDING cue-metadata row), appends the
    // asset to the list and announces it. Returns its id; the id of the
    // asset that already has the source's key (the staged files removed);
    // or empty with the last error set, every change undone, the staged
    // files of an owning record removed and a file the analysis rejected
    // moved under "bad media". The record itself is not changed.
    juce::String commitStagedImport (const StagedImport& staged);
    static bool discardStagedImport (StagedImport& staged) { return staged.discard(); }

    // The title of package media: the original file name without extension,
    // unless it is empty or "original", then the proposed title, then the
    // fallback path's name.
    static juce::String deriveAssetTitle (const juce::String& originalFilename, const juce::String& fallbackPath,
                                          const juce::String& proposedTitle);
    // Moves a rejected file to uploads/"bad media"/<today> under its
    // preferred name (a plain file name; the file's own when empty),
    // numbered when taken. Failures are ignored.
    void quarantineRejectedMedia (const juce::File& file, const juce::String& preferredName);

    //==============================================================================
    // Direct imports on the calling thread

    // The asset of the source's key (its parent folder filled in when it had
    // none), else the source staged and committed at once. `isCancelled`
    // (may be empty) is asked through the copy and the measuring; once it
    // answers true nothing of the file is kept and the id is empty, with
    // importCanceledText as the last error.
    juce::String importFile (const juce::File& source, const juce::String& parentFolderPath,
                             const std::function<bool()>& isCancelled = {});
    // The importable audio files lying directly in `folder`, each through
    // importFile with `isCancelled`, which ends the import early (the file
    // it stopped in leaves nothing; `cancelled` is set).
    FolderImportCounts importFolder (const juce::File& folder, const std::function<bool()>& isCancelled = {});
    // An asset of a file that stays where it lies (extracted package media,
    // a relinked file): probed with the library's own format manager and
    // written in one transaction; the file is never moved or deleted.
    // `isCancelled` (may be empty) stops the measuring and the wait for
    // another instance's lock: nothing is registered then.
    juce::String registerExistingFile (const juce::File& localFile, const juce::String& originalSourcePath,
                                       const juce::String& parentFolderPath, const juce::String& originalFilename = {},
                                       const juce::String& title = {}, const std::function<bool()>& isCancelled = {});
    // Which of the given source keys belong to assets (every asset for an
    // empty list), in asset id order, whether each can go onto a cue pad at
    // once and where its files are. False (and nothing) when the library is
    // closed or a query fails.
    bool lookupAssetsBySourcePathKeys (const juce::StringArray& keys, std::vector<SourceKeyMatch>& out);

    //==============================================================================
    // Cue markers

    // Hot cues first, each type in slot order. A failed read returns an
    // empty list (never part of one) and sets *readFailed.
    std::vector<MediaCueMarkerRow> getCueMarkers (const juce::String& assetId, bool* readFailed = nullptr);
    // The same list as it was last read into memory: at open, at every
    // reload of the asset list and after each marker write through this
    // library. Never waits for the connection (a press reads its hot cue
    // here while a writer may hold the database for seconds). *unavailable
    // is set while the library is closed or the last read of all markers
    // failed.
    std::vector<MediaCueMarkerRow> getCueMarkersInMemory (const juce::String& assetId,
                                                          bool* unavailable = nullptr) const;
    bool insertCueMarkerIfFree (MediaCueMarkerRow& marker);
    bool upsertCueMarker (MediaCueMarkerRow& marker);
    bool moveCueMarker (const MediaCueMarkerRow& marker, double newPositionSeconds);
    bool deleteCueMarker (const MediaCueMarkerRow& marker);
    bool updateCueMarkerLabelColour (const MediaCueMarkerRow& marker, const std::optional<juce::String>& label,
                                     const std::optional<std::uint32_t>& colour);

    //==============================================================================
    // Analysis producer rows and re-analysis (MediaLibraryAnalysis.cpp)

    // Status of a producer row, and the table a producer's class writes:
    // 0 scalar (media_analysis), 1 regions (media_analysis_regions),
    // 2 artifact on disk (media_artifacts).
    static constexpr int analysisReady = 1;
    static constexpr int analysisFailed = 2;
    static constexpr int analysisCanceled = 3;

    using AnalysisRowRead = tarvelo::AnalysisRowRead;
    using ReanalysisDecode = tarvelo::ReanalysisDecode;
    using RecomputedAnalysis = tarvelo::RecomputedAnalysis;

    // Each replaces every earlier row of the producer for the asset in one
    // transaction. FAILED and CANCELED always land in media_analysis.
    bool publishAnalysisReady (const juce::String& assetId, const juce::String& producerId, int producerVersion,
                               int outputClass, const juce::String& scalarJson, const juce::String& regionsJson,
                               const juce::String& artifactPath) override;
    bool publishAnalysisFailed (const juce::String& assetId, const juce::String& producerId, int producerVersion,
                                int outputClass, const juce::String& error) override;
    bool publishAnalysisCanceled (const juce::String& assetId, const juce::String& producerId, int producerVersion,
                                  int outputClass, const juce::String& error) override;
    // True for a READY row of exactly this version with a non-empty payload
    // (an artifact: an existing non-empty file).
    bool readReadyScalarAnalysis (const juce::String& assetId, const juce::String& producerId, int producerVersion,
                                  AnalysisRowRead& out) override;
    bool readReadyAnalysisRegions (const juce::String& assetId, const juce::String& producerId, int producerVersion,
                                   AnalysisRowRead& out);
    bool readReadyArtifact (const juce::String& assetId, const juce::String& producerId, int producerVersion,
                            AnalysisRowRead& out);
    // Re-analysis workers, several at once; uses no library state. Once
    // `shouldStop` (may be empty) answers true the decode ends within a
    // block and reports a failure.
    static ReanalysisDecode decodeForReanalysis (const juce::File& file, const std::function<bool()>& shouldStop = {});
    // Writes loudness, waveforms and (when trimmed and verified) a READY
    // cue-metadata row in one transaction; no change message.
    bool applyRecomputedAnalysis (const juce::String& assetId, const RecomputedAnalysis& analysis);
    // One of the asset's variants has the source-path key of `path`.
    bool assetHasVariantAtPath (const juce::String& assetId, const juce::String& path) override;

    //==============================================================================
    // Library folders (MediaLibraryFolders.cpp): flat groups of assets by id,
    // names unique ignoring case. Message thread.

    struct LibraryFolderRow
    {
        juce::String id, parentFolderId, folderName;
        int position = 0;
        int memberCount = 0;
    };
    std::vector<LibraryFolderRow> listLibraryFolders();
    juce::String createLibraryFolder (const juce::String& name);
    // The name, else the name with " (1)" ... " (999)"; "Imported Folder" for an empty one.
    juce::String createUniqueLibraryFolder (const juce::String& wantedName);
    bool renameLibraryFolder (const juce::String& folderId, const juce::String& newName);
    bool deleteLibraryFolder (const juce::String& folderId);
    bool setLibraryFolderPosition (const juce::String& folderId, int position);
    int addToLibraryFolder (const juce::String& folderId, const juce::StringArray& assetIds);
    int removeFromLibraryFolder (const juce::String& folderId, const juce::StringArray& assetIds);
    // Members still in the asset list, in its order.
    juce::StringArray getLibraryFolderAssetIds (const juce::String& folderId);
    juce::StringArray getLibraryFoldersOfAsset (const juce::String& assetId);

    //==============================================================================
    // Deck queue (MediaLibraryDeckQueue.cpp): the deck playlist's run order,
    // rows with durable ids that are never issued twice. Message thread.

    struct DeckQueueRow
    {
        int position = 0;
        juce::String mediaAssetId;
        juce::String titleCache;
        int durationMsCache = 0;
        std::int64_t rowId = 0; // 0: a new row
    };
    static constexpr const char* deckQueueHighWaterKey = "deck_queue_row_id_high_water";
    bool readDeckQueue (std::vector<DeckQueueRow>& out);
    bool replaceDeckQueue (const std::vector<DeckQueueRow>& wanted, std::vector<DeckQueueRow>& written);
    // replaceDeckQueue for a writer that shares the table with other
    // instances: inside the transaction the stored rows are read first and
    // compared (row id, position, asset id) with `expected`, the rows the
    // writer last read or wrote. A difference rolls back with the stored
    // rows in `stored`, so another instance's edit is never overwritten.
    enum class DeckQueueWrite { written, changedElsewhere, failed };
    DeckQueueWrite replaceDeckQueueIfUnchanged (const std::vector<DeckQueueRow>& expected,
                                                const std::vector<DeckQueueRow>& wanted,
                                                std::vector<DeckQueueRow>& written, std::vector<DeckQueueRow>& stored);
    // Inside the caller's transaction; `rows` becomes the rows as written.
    bool writeDeckQueueRows (std::vector<DeckQueueRow>& rows);

    //==============================================================================
    // Saved playlists (MediaLibrarySavedPlaylists.cpp): named snapshots of
    // deck queue rows. Message thread; every write in one transaction.

    enum class SavedPlaylistSaveStatus { Ok = 0, Empty = 1, InvalidName = 2, DuplicateName = 3, Failed = 4 };
    enum class SavedPlaylistRenameStatus { Ok = 0, InvalidName = 1, DuplicateName = 2, NotFound = 3, Failed = 4 };
    enum class SavedPlaylistUpdateStatus
    {
        Ok = 0, InvalidName = 1, DuplicateName = 2, NotFound = 3, PositionsChanged = 4, ItemMismatch = 5, Failed = 6
    };
    struct SavedPlaylistSummary
    {
        juce::String id, displayName;
        int itemCount = 0;
    };
    struct SavedPlaylistRecord
    {
        juce::String id, displayName, createdAt, updatedAt;
        std::vector<DeckQueueRow> items;
    };
    struct SavedPlaylistExportRow
    {
        juce::String mediaAssetId, titleCache;
        int durationMsCache = 0;
        std::vector<juce::String> filePaths; // original copies first
    };
    struct PlaylistPathIdentity
    {
        juce::String path, assetId, title;
        int durationMs = 0;
    };

    bool listSavedPlaylists (std::vector<SavedPlaylistSummary>& out);
    bool readSavedPlaylistItems (const juce::String& playlistId, std::vector<DeckQueueRow>& out);
    bool readSavedPlaylistDefinition (const juce::String& playlistId, SavedPlaylistRecord& out);
    SavedPlaylistSaveStatus saveSavedPlaylist (const juce::String& name, const std::vector<DeckQueueRow>& items,
                                               bool allowOverwrite, juce::String& playlistId, bool allowEmpty);
    SavedPlaylistRenameStatus renameSavedPlaylist (const juce::String& playlistId, const juce::String& newName);
    // `editedItems` carry the stored position of each kept item (-1 for a
    // new one); every stored item is kept unchanged once or listed removed.
    SavedPlaylistUpdateStatus updateSavedPlaylistDefinition (const juce::String& playlistId, const juce::String& name,
                                                             const std::vector<DeckQueueRow>& editedItems,
                                                             const std::vector<int>& removedPositions);
    bool deleteSavedPlaylist (const juce::String& playlistId);
    bool loadSavedPlaylistIntoDeckQueue (const juce::String& playlistId, std::vector<DeckQueueRow>& queue);
    bool appendSavedPlaylistToDeckQueue (const juce::String& playlistId, std::vector<DeckQueueRow>& queue);
    bool readSavedPlaylistForExport (const juce::String& playlistId, std::vector<SavedPlaylistExportRow>& out);
    bool snapshotPlaylistPathIdentity (std::vector<PlaylistPathIdentity>& out);

    //==============================================================================
    // Set usage, removal, tombstones and storage upkeep (MediaLibraryRemoval.cpp,
    // MediaLibraryStorage.cpp)

    // One used cue pad handed to the usage rewrite.
    struct SetMediaUsageEntry
    {
        juce::String assetId, stableBankId, bankName;
        std::int32_t slot = 0;
    };
    // One set_media_usage row.
    struct MediaUsageRow
    {
        juce::String assetId, stableSetId, setName, setPath, stableBankId, bankName;
        std::int32_t slot = 0;
    };
    // The rows of one asset grouped by Set: its distinct Bank names in row order.
    struct SetUsingAsset
    {
        juce::String stableSetId, setName, setPath;
        juce::StringArray bankNames;
    };
    struct PurgeableTombstone
    {
        juce::String assetId, assetDirectory;
    };
    struct OrphanCleanupResult
    {
        std::int32_t foldersRemoved = 0;
        std::int64_t bytesFreed = 0;
        std::int64_t bytesAfter = 0;
    };

    // Rewrites a Set's rows in one transaction; false (old rows kept, last
    // error set) when any statement, row or the commit fails.
    bool replaceSetMediaUsage (const juce::String& stableSetId, const juce::String& setName, const juce::String& setPath,
                               const std::vector<SetMediaUsageEntry>& entries);
    bool clearSetMediaUsage (const juce::String& stableSetId);
    bool clearAssetMediaUsage (const juce::String& assetId);
    std::vector<MediaUsageRow> getMediaUsageRows (const juce::String& assetId);
    std::vector<SetUsingAsset> getSetsUsingAsset (const juce::String& assetId);
    bool isAssetInDeckQueue (const juce::String& assetId);

    bool deleteAsset (const juce::String& assetId, bool deleteFiles);
    // deleteAsset with its files for each non-empty id that is in the asset
    // list (others are skipped); the roll-back of an import that created
    // them. Returns how many were deleted.
    int deleteAssetsById (const juce::StringArray& assetIds);
    bool removeAssetWithTombstone (const juce::String& assetId);
    // Every asset whose parent folder path is `parentFolderPath`, in one
    // transaction. With `deleteFiles` only the copies of rows that went are
    // deleted: a row whose DELETE failed (or all of them, when the
    // transaction did) keeps its copy and counts as not removed, with
    // getLastError saying why.
    struct FolderRemovalResult
    {
        int removed = 0;
        int notRemoved = 0;
    };
    FolderRemovalResult removeAssetsUnderFolder (const juce::String& parentFolderPath, bool deleteFiles);

    bool hasTombstone (const juce::String& assetId);
    juce::StringArray getTombstonedAssetIds();
    std::vector<PurgeableTombstone> getPurgeableTombstones();
    bool deleteTombstone (const juce::String& assetId);

    // Deletes the asset folders (uploads/YYYY/MM/media_<12 hex>) that no
    // asset row and no tombstone of media.db claims, except the folders this
    // library is staging and any folder changed within the last hour (an
    // import of another instance sharing the uploads folder). Deletes
    // nothing when media.db cannot be read.
    OrphanCleanupResult purgeOrphanedAssetDirectories();
    std::int64_t getUploadsSizeBytes() const;

    // Deletes an asset folder recursively, but only one the library made:
    // its name passes isManagedAssetFolderName and it lies, after resolving
    // links and "..", at uploads/YYYY/MM/ of this library. Anything else
    // (a crafted id or a stored path from a restored backup) is logged and
    // left alone. The tombstone purge deletes through this too.
    bool deleteManagedAssetFolder (const juce::File& folder) const;

    // Staged folders not yet committed or discarded (the orphan purge
    // spares them). stageImport adds, commitStagedImport drops.
    bool isStagingFolder (const juce::File& folder) const;

private:
    struct StringKeyHash
    {
        std::size_t operator() (const juce::String& s) const noexcept { return (std::size_t) s.hash(); }
    };
    using AssetIndex = std::unordered_map<juce::String, std::size_t, StringKeyHash>;
    using ConnectionHold = std::lock_guard<std::recursive_mutex>;
    using ConnectionLock = std::unique_lock<std::recursive_mutex>;
    using ListHold = std::lock_guard<std::mutex>;

    // `connection` held: begins a write transaction. While another
    // connection (another instance) holds media.db's write lock, the wait
    // for it runs with the connection lock let go, in short polls up to the
    // busy time-out, so that no other thread's read waits behind another
    // process. Whatever the caller read under the lock before may have
    // changed when this returns. False when the lock did not come in time,
    // the library closed meanwhile or `shouldStop` answered true; the
    // database's own message then says why.
    bool beginWriteTransaction (ConnectionLock& connection, const std::function<bool()>& shouldStop = {});

    bool openLocked (const juce::File& root);
    bool closeLocked();
    void failClosed();
    void setLastError (const juce::String& text);
    void installAssets (std::vector<Asset> fresh);
    void clearAssets();
    std::optional<Asset> findIn (const AssetIndex& index, const juce::String& key) const;
    juce::String queryVariantPathIfExists (const juce::String& assetId, const juce::String& variantType);
    std::function<void (const juce::String&)> cueMetaCallback() const;
    bool insertCueMarker (MediaCueMarkerRow& marker, bool replaceSlot);
    // Connection held: every asset's markers into memory, or one asset's
    // after a write.
    void reloadCueMarkersLocked();
    void refreshCueMarkersLocked (const juce::String& assetId);
    void forgetCueMarkers();
    // Connection held: the waveform rows' figures (no payloads) into memory.
    void reloadWaveformStampsLocked();
    void refreshWaveformStampsLocked (const juce::String& assetId);
    bool runColumnUpgrades (int version);
    bool backfillSourcePathKeys();
    bool runCueIdentityStep();
    bool installSavedPlaylistsAndStamp (int version);
    static Asset assetFromStaged (const StagedImport& facts);
    bool noteExistingSource (const juce::String& sourcePathKey, const juce::String& parentFolderPath, juce::String& id);
    bool insertAssetRows (const StagedImport& facts, const juce::String& timestamp, int readiness,
                          bool registering);
    void announceCommittedAsset (const juce::String& assetId, bool publishedReady);
    bool publishAnalysis (const juce::String& assetId, const juce::String& producerId, int producerVersion,
                          int outputClass, int status, const juce::String& text, const juce::String& statusName);
    bool readReadyAnalysis (const char* sql, bool scalar, const juce::String& assetId, const juce::String& producerId,
                            int producerVersion, AnalysisRowRead& out);
    bool libraryFolderExists (const juce::String& folderId);
    bool libraryFolderNameTaken (const juce::String& name, const juce::String& excludedId);
    int countLibraryFolderMembers (const juce::String& folderId);
    int changeLibraryFolderMembers (const juce::String& folderId, const juce::StringArray& assetIds, bool add);
    bool readSavedPlaylistItemsLocked (const juce::String& playlistId, std::vector<DeckQueueRow>& out);
    bool savedPlaylistExists (const juce::String& playlistId, const juce::String& label, const juce::String& prepareText,
                              const juce::String& stepText, bool& exists);
    bool savedPlaylistNameClash (const juce::String& normalized, const juce::String& playlistId, const juce::String& label,
                                 const juce::String& prepareText, const juce::String& stepText, bool& clash);
    bool insertSavedPlaylistItems (const juce::String& playlistId, const std::vector<DeckQueueRow>& items,
                                   const juce::String& prefix);
    void noteStagingFolder (const juce::File& folder) const;
    void forgetStagingFolder (const juce::File& folder) const;
    bool capturePathsForRemoval (const juce::String& assetId, juce::StringArray& paths);
    void forgetExactLengthsOfPaths (const juce::StringArray& paths);

    // The two locks come first: built before and destroyed after what they guard.
    mutable std::recursive_mutex connectionMutex; // connection, lastError, pending list
    mutable std::mutex listMutex;                 // assets and maps, uploadsDirectory, databaseFile
    std::atomic<bool> connectionOpen { false };

    std::vector<PendingExactLength> pendingExactLengths;
    juce::File uploadsDirectory;
    juce::File databaseFile;
    juce::File uploadsDirectoryOverride;
    juce::File rootDirectory;
    SQLiteDatabase database;
    juce::AudioFormatManager formatManager;
    std::vector<Asset> assets;
    AssetIndex assetsById, assetsBySourcePath, assetsBySourcePathKey;

    using MarkerIndex = std::unordered_map<juce::String, std::vector<MediaCueMarkerRow>, StringKeyHash>;
    mutable std::mutex markerMutex;   // markersByAsset, markersInMemory
    MarkerIndex markersByAsset;
    bool markersInMemory = false;
    // An asset's waveform rows without payloads, under markerMutex too.
    std::unordered_map<juce::String, std::vector<WaveformRow>, StringKeyHash> waveformStampsByAsset;
    juce::String lastError;
    OpenFailure openFailure; // guarded by connectionMutex
    std::function<void (const juce::String&)> onCueMetaReady;
    // Asset folders of staged imports not yet committed (guarded by listMutex).
    mutable juce::Array<juce::File> stagingFolders;

    JUCE_DECLARE_NON_COPYABLE (MediaLibrary)
};

// A saved playlist's name: not empty and at most 80 characters once trimmed.
bool isValidSavedPlaylistName (const juce::String& name);

// True for the name of a folder the library made for one asset: "media_"
// followed by exactly 12 lower-case hexadecimal digits.
bool isManagedAssetFolderName (const juce::String& name);

// True when `folder` is uploads/<4 digits>/<2 digits>/<managed name>, after
// links and ".." in both paths are resolved.
bool isManagedAssetFolderIn (const juce::File& uploads, const juce::File& folder);

// Names of SQLite column types for read-failure messages: 0 "integer",
// 1 "real", 2 "text", 3 "blob", 4 "null", anything else "invalid".
juce::String sqliteColumnTypeName (int type);

} // namespace tarvelo
