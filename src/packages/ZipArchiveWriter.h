#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <list>
#include <memory>

struct zip;
struct zip_source;

namespace tarvelo
{

// Writes one ZIP archive through libzip: every package and backup the
// program makes. Entries are added in the order they will stand in the
// archive, from memory or from a file on disk that is read in blocks only
// when the archive is written (never whole). Names are UTF-8 (flagged as
// such when they are not plain ASCII); each entry is deflated at level 6 or
// stored; libzip adds the Zip64 records itself when sizes, offsets or the
// entry count need them.
//
// Where the bytes go while finish() writes them depends on the placement:
// - renameWhenDone: nothing appears at the destination until the whole
//   archive is written; libzip writes beside it under a temporary name of
//   its own choosing and renames that into place at the end.
// - inPlace: the archive is written straight into the destination, which
//   must be a temporary name its caller chose (and recorded) itself: no
//   file of any other name is ever created, so a crash leaves exactly the
//   file the caller named. The package exporters write this way.
// A failed or cancelled finish removes what it wrote and leaves the
// destination as it was (absent, for the fresh temporary names the
// exporters use); so does a writer destroyed without finish().
//
// One thread at a time; the progress and cancel callbacks run on the thread
// that calls finish().
class ZipArchiveWriter final
{
public:
    enum class Compression
    {
        deflate, // level 6
        stored
    };

    enum class Placement
    {
        renameWhenDone,
        inPlace
    };

    explicit ZipArchiveWriter (juce::File destination, Placement placement = Placement::renameWhenDone);
    ~ZipArchiveWriter();
    ZipArchiveWriter (const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator= (const ZipArchiveWriter&) = delete;

    // Called during finish() with the fraction written so far (0 to 1).
    void setProgressCallback (std::function<void (double)> onProgress);
    // Polled during finish(), between blocks; true stops the write, which
    // then fails with "ZIP write canceled".
    void setCancelCallback (std::function<bool()> shouldCancel);

    // False (and the writer failed, see getError) when the archive cannot be
    // begun, the name is empty or already added, or the source file does not
    // exist. After one failure every later call fails too.
    bool addEntry (const juce::String& entryPath, juce::MemoryBlock bytes, Compression compression,
                   juce::Time modified = juce::Time::getCurrentTime());
    bool addFileEntry (const juce::String& entryPath, const juce::File& source, Compression compression,
                       juce::Time modified = juce::Time::getCurrentTime());

    // Writes the archive (at least one entry) and puts it at the destination,
    // flushed to disk. False on any failure or a cancel, with nothing left
    // behind.
    bool finish();

    bool wasCanceled() const noexcept { return canceled; }
    const juce::String& getError() const noexcept { return error; }
    int getNumEntries() const noexcept { return numEntries; }

private:
    bool begin();
    bool addSource (const juce::String& entryPath, ::zip_source* source, Compression compression, juce::Time modified);
    bool fail (const juce::String& text);
    void discard();

    struct InPlaceOutput;

    juce::File destination;
    Placement placement;
    std::unique_ptr<InPlaceOutput> inPlaceOutput; // the in-place write's file; outlives `archive`
    ::zip* archive = nullptr;
    std::list<juce::MemoryBlock> heldBytes; // the memory entries' bytes, until finish
    std::function<void (double)> onProgress;
    std::function<bool()> shouldCancel;
    int numEntries = 0;
    bool failed = false, finished = false, canceled = false;
    juce::String error;
};

} // namespace tarvelo
