/*
 * Reads one entry through libzip while counting the bytes handed out against the stated size.
 * read() clips each request to what remains and calls checkEnd() once that reaches zero;
 * setPosition() is built on read() and open(). A failure is kept for the life of the object, even
 * if the entry is opened again.
 */
#include "packages/ZipEntryInputStream.h"

#include <zip.h>

namespace tarvelo
{

ZipEntryInputStream::ZipEntryInputStream (::zip* archiveToRead, std::uint64_t entryIndex, juce::String name,
                                          std::int64_t size)
    : archive (archiveToRead), index (entryIndex), entryName (std::move (name)), statedSize (size)
{
    open();
}

ZipEntryInputStream::~ZipEntryInputStream()
{
    if (file != nullptr)
        zip_fclose (file);
}

bool ZipEntryInputStream::open()
{
    if (file != nullptr)
        zip_fclose (file);
    file = zip_fopen_index (archive, index, 0);
    position = 0;
    endChecked = false;
    if (file == nullptr)
        failWith (juce::String::fromUTF8 (zip_error_strerror (zip_get_error (archive))));
    return file != nullptr;
}

bool ZipEntryInputStream::isExhausted()
{
    return failed || position >= statedSize;
}

int ZipEntryInputStream::read (void* destination, int maxBytesToRead)
{
    if (failed || file == nullptr || maxBytesToRead <= 0)
        return 0;
    const auto wanted = std::min<std::int64_t> (maxBytesToRead, statedSize - position);
    if (wanted <= 0)
    {
        checkEnd();
        return 0;
    }
    const auto got = zip_fread (file, destination, (zip_uint64_t) wanted);
    if (got < 0)
    {
        failWith (juce::String::fromUTF8 (zip_file_strerror (file)));
        return 0;
    }
    // Zero bytes here means the data is cut short, because wanted was above zero.
    if (got == 0)
    {
        failWith ("it ends before its stated size");
        return 0;
    }
    position += got;
    // Checked along with the last byte, since a caller that stops at the stated size may not read
    // again. The count is still returned, so the failure shows in hasFailed().
    if (position == statedSize)
        checkEnd();
    return (int) got;
}

void ZipEntryInputStream::checkEnd()
{
    if (endChecked || failed)
        return;
    char probe = 0;
    // libzip compares the CRC when a read meets the end of the data, so this one byte tests both
    // length and checksum.
    const auto got = zip_fread (file, &probe, 1);
    if (got > 0)
        failWith ("it inflates past its stated size");
    else if (got < 0)
        failWith (juce::String::fromUTF8 (zip_file_strerror (file)));
    else
        endChecked = true;
}

bool ZipEntryInputStream::setPosition (juce::int64 newPosition)
{
    newPosition = juce::jlimit<juce::int64> (0, statedSize, newPosition);
    // Going from 500 back to 200 reopens the entry and inflates 200 bytes again.
    if (newPosition < position && ! open())
        return false;
    char skipped[65536];
    while (position < newPosition)
        if (read (skipped, (int) std::min<std::int64_t> ((std::int64_t) sizeof (skipped), newPosition - position)) <= 0)
            return false;
    return ! failed;
}

void ZipEntryInputStream::failWith (const juce::String& why)
{
    if (! failed)
        error = "ZIP entry " + entryName + " is damaged: " + why;
    failed = true;
}

} // namespace tarvelo
