#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace tarvelo
{

// Finds the importable audio files below a folder the operator dropped or
// chose: a depth-first walk on the caller's worker thread that never enters
// linked folders, stops at a file and a folder limit or on request, and
// returns the files sorted by path (case-insensitively, stably) with counts
// the callers log. One scanner serves one scan; its owner (the folder-group
// import, the deck drop collection) may set cancelRequested from any thread.
class MediaFolderScanner final
{
public:
    enum State
    {
        Idle = 0,
        Running = 1,
        Finished = 2,
        Cancelled = 3,
    };

    struct Result
    {
        juce::Array<juce::File> files;
        int unsupportedFiles = 0;
        int foldersScanned = 0;
        int filesSeen = 0;
        int skippedLinks = 0;
        bool cancelled = false;
        bool limitReached = false;
    };

    using Progress = std::function<void (int foldersScanned, int filesSeen)>;

    MediaFolderScanner (int maxFiles, int maxFolders) : maxFiles (maxFiles), maxFolders (maxFolders) {}

    Result scan (const juce::File& folder, bool recursive, const Progress& progress);
    void walk (const juce::File& folder, bool recursive, Result& result, const Progress& progress);

    // Where links to files whose names are not UTF-8 go (see
    // platform::reachableFile); such a file is listed as its link. Empty:
    // such files are listed as the framework read them. Set before scan().
    juce::File byteNameLinks;

    std::atomic<int> state { Idle };
    std::atomic<bool> cancelRequested { false }; // never cleared by the scanner
    const int maxFiles;
    const int maxFolders; // below 1 counts as 1
};

} // namespace tarvelo
