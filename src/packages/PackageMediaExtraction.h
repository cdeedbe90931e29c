#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tarvelo
{

class ZipArchiveReader;

// A media file of an imported package, on this machine, still to be entered
// into the media library.
struct PendingRegistration
{
    juce::String originalPath;
    juce::File file;
    juce::String originalFilename;
    juce::String title;
    // Extracted beside another file that holds different bytes under the
    // same entry path (its folder carries the content's digest), or the
    // library holds other bytes under its original path: it must be
    // registered as a file of its own, keyed by its own path.
    bool keyedByContent = false;
    // Extracted by this import (counted as copied), not found in the cache.
    bool extractedNow = false;
};

// What extracting a package's media gave.
struct PackageMediaOutcome
{
    int total = 0;
    int reused = 0;
    int copied = 0;
    int registered = 0; // filled in by the workflow after registration
    int missing = 0;
    int invalid = 0;
    bool included = false; // an "items" array was read
    std::vector<PendingRegistration> pending;
    std::map<juce::String, juce::File> originalToLocal;
    std::map<juce::String, juce::String> localToOriginal; // full path -> original path
    bool canceled = false;
    // Nothing is left written: the free space, a temporary the journal could
    // not name, or a media file this machine could not write (what this
    // extraction had written is removed again).
    bool refused = false;
    juce::String error;   // the cancel text when cancelled, the reason when refused
};

// Names a temporary file before it is created (the operation's journal
// record); false: it could not be named, so it must not be created.
using TemporaryNamer = std::function<bool (const juce::File& temporary)>;

// Writes one entry's stream to `target` without a half-written file ever
// under that name: through a ".partial" sibling in 64 KiB blocks (a 16 KiB
// file buffer), moved in when complete. The sibling is the target's name +
// ".tmp-" + `partialTag` (a fresh UUID when empty) + ".partial", handed to
// `namePartial` (when set) before it exists. A target already there is
// success at once (another extraction got there first). Every failure or
// cancel deletes the partial file and sets `error`. Package worker thread.
bool publishExtractedMediaFile (juce::InputStream& source, const juce::File& target, juce::String& error,
                                const std::function<bool()>& isCanceled, const juce::String& cancelText,
                                const juce::String& partialTag = {}, const TemporaryNamer& namePartial = {});

// How an import's media extraction names its partial files in its journal
// record: the tag in their names (the operation's id) and the namer.
struct ImportTemporaryNaming
{
    juce::String tag;
    TemporaryNamer name;
};

// The partial file publishExtractedMediaFile writes for `target`.
juce::File extractedMediaPartialFile (const juce::File& target, const juce::String& partialTag);

// The refusal of an import whose entries, as the archive declares their
// sizes, need more room than `folder`'s volume has free; it names both
// figures. isInsufficientSpaceRefusal recognises such a text.
juce::String insufficientSpaceRefusal (std::int64_t neededBytes, std::int64_t freeBytes, const juce::File& folder);
bool isInsufficientSpaceRefusal (const juce::String& error);

// Before an import reads or writes anything large: the sizes the archive
// declares for the media manifest's usable items that are not in `cacheFolder`
// yet, plus `otherBytes`, against the cache volume's free space. The refusal
// text, or empty when they fit.
juce::String checkDeclaredMediaFits (const ZipArchiveReader& archive, const juce::var& mediaManifest,
                                     const juce::File& cacheFolder, std::int64_t otherBytes);

// The refusal of an import whose own write of `file` failed, with the
// system's reason ("No space left on device"). isImportWriteFailure
// recognises such a text.
juce::String importWriteFailure (const juce::File& file, const juce::String& reason);
bool isImportWriteFailure (const juce::String& error);

// The text an operator sees for a failed import: a refusal that says what
// to do (the free space) or that this machine could not write a file (the
// import's own writes, the journal's naming of a temporary) as it is,
// anything else as `damagedText`.
juce::String importFailureOperatorText (const juce::String& error, const juce::String& damagedText);

// Deletes the files an import extracted itself (not those it found in the
// cache) and the folders that held nothing else, after a refusal.
void removeMediaExtractedBy (const std::vector<PendingRegistration>& pending);

// What extraction needs beside the archive.
struct PackageMediaExtractionInput
{
    juce::File cacheFolder; // the media cache, keyed by entry path
    // Entry path -> digest of every entry the checksum manifest verified: a
    // file already in the cache is reused only when its size and digest
    // match its entry's.
    std::map<juce::String, juce::String> verifiedDigests;
    // The title a registration gets from the original file name and path.
    std::function<juce::String (const juce::String& originalFilename, const juce::String& originalPath)> titleOf;
    std::function<bool()> isCanceled;
    std::atomic<double>* progress = nullptr; // rises to 0.95; may be null
    juce::String cancelText;
    // Whether a cue pad of the package plays this original path; unset: all
    // do. Media no cue pad uses are counted invalid and never written.
    std::function<bool (const juce::String& originalPath)> isUsed;
    // Bytes the caller writes on the cache's volume beside the media (the
    // staged Set), counted in the free-space check.
    std::int64_t otherBytesOnCacheVolume = 0;
    // Every partial file is named `partialTag` (the operation's id) and
    // handed to `namePartial` before it is created.
    juce::String partialTag;
    TemporaryNamer namePartial;
};

// Extracts the items of a parsed media manifest into the media cache. An
// item marked missing counts as missing; one without both paths, with an
// unsafe entry path or one outside "media/assets/", that no cue pad uses, or
// whose entry is absent or cannot be read, as invalid. A file that cannot be
// written here refuses the whole extraction (`refused`, the file and the
// system's reason in `error`) and removes what it had extracted. Before anything is
// written, the sizes the archive declares for the entries to extract are
// checked against the cache volume's free space: too little refuses the
// whole extraction (`refused`, the reason in `error`). A cancel stops it
// with `canceled` set. Files extracted before a cancel stay (the next import
// reuses them).
PackageMediaOutcome extractPackageMedia (const ZipArchiveReader& archive, const juce::var& mediaManifest,
                                         const PackageMediaExtractionInput& input);

} // namespace tarvelo
