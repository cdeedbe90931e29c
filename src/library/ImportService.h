#pragma once

#include "library/MediaLibrary.h"
#include "library/ParallelStageRunner.h"

#include <functional>
#include <vector>

namespace tarvelo
{

// Progress of a batch import, after each settled file.
struct ImportProgress
{
    int completed = 0; // files settled so far, this one included
    int total = 0;
    juce::String fileName; // the settled file's name with extension
};

// The media library's front door for audio files the operator chose: the
// one rule for which files are importable, a synchronous single-file import
// and a batch import that stages in parallel and commits in input order.
// Holds only a reference to the library and no state between calls; every
// call runs on (and blocks) the calling thread, which must be the one
// allowed to write the library.
class ImportService final
{
public:
    // Stable numbers: they appear in logs.
    enum FileStatus
    {
        Imported = 0,
        AlreadyInLibrary = 1,
        Unsupported = 2,
        Inaccessible = 3,
        Failed = 4,
    };

    struct FileResult
    {
        int status = Failed;
        juce::File file;
        juce::String assetId; // only for Imported and AlreadyInLibrary
    };

    struct Result
    {
        int imported = 0, alreadyInLibrary = 0, unsupported = 0, inaccessible = 0, failed = 0;
        std::vector<FileResult> files; // in input order; only settled files after a cancel
    };

    struct BatchOptions
    {
        int maxWorkers = 0; // 0 or less: automatic
        int maxQueued = 0;  // 0 or less: automatic
        bool sequential = false;
    };

    using ProgressCallback = std::function<void (const ImportProgress&)>;

    explicit ImportService (MediaLibrary& library) : library (library) {}

    // ".wav", ".aiff", ".aif", ".flac", ".mp3", ".ogg", ".m4a", ".aac" or
    // ".m4b", in any case.
    static bool isSupportedAudioFile (const juce::File& file);
    // The same test on an extension given as text (with its dot), for paths
    // that are not this machine's.
    static bool isSupportedAudioExtension (const juce::String& extension);
    // A file name's extension as isSupportedAudioFile reads it: from the last
    // "." on, as written; empty when there is none.
    static juce::String extensionOfFileName (const juce::String& fileName);

    FileResult importOneFile (const juce::File& file, const juce::String& folderPath);

    Result importFiles (const juce::Array<juce::File>& files, const juce::String& folderPath);
    Result importFiles (const juce::Array<juce::File>& files, const juce::String& folderPath, const CancelToken& cancel,
                        const ProgressCallback& progress);
    Result importFiles (const juce::Array<juce::File>& files, const juce::String& folderPath, const CancelToken& cancel,
                        const ProgressCallback& progress, const BatchOptions& options);

private:
    struct BatchEntry
    {
        enum Kind
        {
            Resolved = 0,
            KnownSource = 1,
            DuplicateInBatch = 2,
            ToStage = 3,
        };
        int kind = Resolved;
        int status = Failed;
        juce::File file;
        juce::String assetId;
        int firstIndex = -1;
        bool stagedArrived = false;
        bool committed = false;
        StagedImport staged;
    };

    Result importSequentially (const juce::Array<juce::File>& files, const juce::String& folderPath,
                               const CancelToken& cancel, const ProgressCallback& progress);
    // Settles entries from `cursor` on while each one can be settled.
    void settle (std::vector<BatchEntry>& entries, std::size_t& cursor, Result& result, const juce::String& folderPath,
                 int total, const CancelToken& cancel, const ProgressCallback& progress);
    static void count (Result& result, int status);

    MediaLibrary& library;
};

} // namespace tarvelo
