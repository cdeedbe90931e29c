#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tarvelo::platform
{

// Appends whole records to a file that other processes may append to at the
// same time (shared journals and logs). Each record goes out in a single
// write(2) on an O_APPEND descriptor, so the kernel places it at the end of
// the file as one piece: records of two processes never overwrite or split
// each other, unlike a stream that seeks to the end and then writes.
class AppendOnlyFile final
{
public:
    AppendOnlyFile() = default;
    ~AppendOnlyFile() { close(); }
    AppendOnlyFile (const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator= (const AppendOnlyFile&) = delete;

    // Opens (creating with mode 0666 less the umask) for appending. The
    // parent folder must exist.
    bool open (const juce::File& file);
    bool isOpen() const noexcept { return fd >= 0; }
    void close();

    // One write(2) of the whole record; false when it did not all reach the
    // file (a short write is not retried: a retry could land after another
    // process's record).
    bool append (const void* data, std::size_t size);
    bool append (const juce::String& text) { return append (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

private:
    int fd = -1;
};

// Opens the file, appends one record and closes it again.
bool appendRecordToFile (const juce::File& file, const void* data, std::size_t size);
inline bool appendRecordToFile (const juce::File& file, const juce::String& text)
{
    return appendRecordToFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace tarvelo::platform
