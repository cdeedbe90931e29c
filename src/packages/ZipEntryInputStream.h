#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

struct zip;
struct zip_file;

namespace tarvelo
{

// One archive entry's bytes as a juce::InputStream, inflated while read.
// Made by ZipArchiveReader, whose archive must outlive it; one thread at a
// time, the reader's.
//
// It never yields more than the entry's stated size: at that point it asks
// libzip for one byte more, so an entry that inflates past its stated size,
// or whose bytes fail their CRC, ends the stream as failed rather than
// growing without bound. A read error also ends it (read returns 0 from then
// on); check hasFailed() after reading to the end.
class ZipEntryInputStream final : public juce::InputStream
{
public:
    ZipEntryInputStream (::zip* archive, std::uint64_t index, juce::String entryName, std::int64_t statedSize);
    ~ZipEntryInputStream() override;

    bool openedOk() const noexcept { return file != nullptr; }
    bool hasFailed() const noexcept { return failed; }
    const juce::String& getError() const noexcept { return error; }

    juce::int64 getTotalLength() override { return statedSize; }
    bool isExhausted() override;
    int read (void* destination, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    // Forward by reading; backward by opening the entry again.
    bool setPosition (juce::int64 newPosition) override;

private:
    bool open();
    void checkEnd();
    void failWith (const juce::String& why);

    ::zip* archive;
    std::uint64_t index;
    juce::String entryName;
    std::int64_t statedSize;
    ::zip_file* file = nullptr;
    std::int64_t position = 0;
    bool endChecked = false, failed = false;
    juce::String error;
};

} // namespace tarvelo
