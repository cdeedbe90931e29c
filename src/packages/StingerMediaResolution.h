#pragma once

#include "packages/StingerBankFile.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

namespace tarvelo
{

// The most files one search of the operator's folders takes into its index.
inline constexpr int maxStingerIndexedFiles = 200000;

// Files below the operator's search folders by lower-cased file name, in
// the order the scan met them, folder by folder.
struct StingerSearchIndex
{
    std::map<juce::String, std::vector<juce::File>> filesByName;
    int fileCount = 0;
    bool reachedFileLimit = false; // the scan stopped at the file limit
    bool canceled = false;         // the cancel check stopped the scan
};

// Where each button's audio was found on this machine. Every usable button
// of the bank file lands in exactly one list, in the button order of the
// file.
struct BsiStingerMediaResolution
{
    struct Resolved
    {
        BsiStingerButton button;
        juce::File file;
    };
    struct Unresolved
    {
        BsiStingerButton button;
        juce::String reason;
    };
    struct Ambiguous
    {
        BsiStingerButton button;
        juce::StringArray candidates; // full paths
    };

    juce::String bankName;
    std::vector<Resolved> resolved;
    std::vector<Unresolved> missing;
    std::vector<Unresolved> unsupported;
    std::vector<Ambiguous> ambiguous;
    // The search folders held more files than one search takes: buttons
    // beyond what was indexed count as missing.
    bool searchIncomplete = false;
};

using StingerCancelCheck = std::function<bool()>;

// Indexes every file below the folders that exist (others are skipped),
// hidden ones included, descending when `recursive`; symbolic links are
// followed unless they lead back to a folder already walked. The cancel
// check (may be empty) is asked once per folder entry; a true answer, or
// `maxFiles` files indexed, ends the scan with the index as built so far.
// Reads the file system only. Any thread.
StingerSearchIndex indexStingerSearchFolders (const juce::Array<juce::File>& folders, bool recursive,
                                              const StingerCancelCheck& isCancelled,
                                              int maxFiles = maxStingerIndexedFiles);

// The part of a written path after its last "\" or "/", lower-cased.
juce::String stingerLookupKey (const juce::String& path);

// Finds each button's audio: a Windows absolute path only through the
// search index (it is never a path of this machine); a relative one beside
// the ".stg" file, first exactly, then matching its parts ignoring case
// (two matches are ambiguous), then through the index. Unsupported types
// are sorted out before any search. Any thread.
BsiStingerMediaResolution resolveBsiStingerMedia (const BsiStingerBankFile& bankFile, const juce::File& stingerFile,
                                                  const juce::Array<juce::File>& searchFolders, bool recursive,
                                                  const StingerCancelCheck& isCancelled,
                                                  int maxIndexedFiles = maxStingerIndexedFiles);

} // namespace tarvelo
