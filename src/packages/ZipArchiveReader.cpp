/*
 * Opens a ZIP archive through libzip, lists its entries once and serves them as streams, text or
 * JSON. The constructor does all the opening, and any failure there ends in refuse(), which
 * records state and error and drops handle and lists together. Lookups by name become an index
 * that is valid both in the entry list and in libzip. JSON reading builds on text reading, which
 * builds on the entry streams, so each layer passes on the failures of the one below.
 */
#include "packages/ZipArchiveReader.h"

#include "packages/GuardedJson.h"

#include <zip.h>

#include <cstring>

namespace tarvelo
{

ZipArchiveReader::ZipArchiveReader (const juce::File& archiveFile) : file (archiveFile)
{
    int code = 0;
    archive = zip_open (file.getFullPathName().toRawUTF8(), ZIP_RDONLY, &code);
    if (archive == nullptr)
    {
        zip_error_t zipError;
        zip_error_init_with_code (&zipError, code);
        const auto text = file.getFullPathName() + ": " + juce::String::fromUTF8 (zip_error_strerror (&zipError));
        zip_error_fini (&zipError);
        // Failures to reach or read the file are told apart from a file that is no archive; any
        // other code counts as damage.
        switch (code)
        {
            case ZIP_ER_NOENT:
            case ZIP_ER_OPEN:
            case ZIP_ER_READ:
            case ZIP_ER_SEEK:
            case ZIP_ER_MEMORY:
                refuse (State::cannotOpen, "Could not open " + text);
                break;
            case ZIP_ER_NOZIP:
                refuse (State::notAnArchive, "Not a ZIP archive: " + text);
                break;
            default:
                refuse (State::damaged, "Damaged ZIP archive " + text);
                break;
        }
        return;
    }
    // Set before the listing, because listEntries() may refuse the archive and its state must be
    // the one that stays.
    state = State::open;
    listEntries();
}

ZipArchiveReader::~ZipArchiveReader()
{
    // Null after a refusal, which has already discarded the handle. Discarding closes the archive
    // without writing to it.
    if (archive != nullptr)
        zip_discard (archive);
}

void ZipArchiveReader::listEntries()
{
    const auto count = zip_get_num_entries (archive, 0);
    // libzip's count is signed, so it is held at 0 or above before the cast to an unsigned size.
    entries.reserve ((size_t) std::max<zip_int64_t> (count, 0));
    indexByName.reserve ((size_t) std::max<zip_int64_t> (count, 0));
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t stat;
        zip_stat_init (&stat);
        const char* rawName = zip_get_name (archive, (zip_uint64_t) i, ZIP_FL_ENC_RAW);
        if (rawName == nullptr || zip_stat_index (archive, (zip_uint64_t) i, ZIP_FL_ENC_RAW, &stat) != 0)
            return refuse (State::damaged, "Damaged ZIP archive " + file.getFullPathName() + ": entry "
                                               + juce::String (i) + " cannot be read");
        const auto nameBytes = std::strlen (rawName);
        if (! juce::CharPointer_UTF8::isValidString (rawName, (int) nameBytes))
            return refuse (State::damaged, "Damaged ZIP archive " + file.getFullPathName()
                                               + ": an entry name is not UTF-8");
        Entry entry;
        entry.name = juce::String::fromUTF8 (rawName, (int) nameBytes);
        // A field counts only when libzip marks it valid; otherwise the size is given as 0.
        entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? (std::int64_t) stat.size : 0;
        entry.compressedSize = (stat.valid & ZIP_STAT_COMP_SIZE) != 0 ? (std::int64_t) stat.comp_size : 0;
        entry.isStored = (stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method == ZIP_CM_STORE;
        // libzip gives seconds and juce::Time takes milliseconds.
        if ((stat.valid & ZIP_STAT_MTIME) != 0)
            entry.modified = juce::Time ((juce::int64) stat.mtime * 1000);
        // The index stored here equals the entry's place in `entries`, since each round either
        // appends one entry or refuses the archive. openEntry() relies on this when it uses one
        // number for both.
        if (! indexByName.emplace (std::string (rawName, nameBytes), (int) i).second)
            return refuse (State::damaged, "Damaged ZIP archive " + file.getFullPathName()
                                               + ": two entries are named " + entry.name);
        entries.push_back (std::move (entry));
    }
}

void ZipArchiveReader::refuse (State why, const juce::String& text)
{
    state = why;
    error = text;
    // With the lists empty, lookups on a refused archive give -1 and the entry count is 0.
    entries.clear();
    indexByName.clear();
    if (archive != nullptr)
    {
        zip_discard (archive);
        archive = nullptr;
    }
}

int ZipArchiveReader::indexOf (const juce::String& entryPath) const
{
    const auto found = indexByName.find (entryPath.toStdString());
    return found == indexByName.end() ? -1 : found->second;
}

std::unique_ptr<ZipEntryInputStream> ZipArchiveReader::openEntry (int index) const
{
    if (archive == nullptr || index < 0 || index >= getNumEntries())
        return {};
    const auto& entry = entries[(size_t) index];
    // The stream works on this reader's own handle, which is why it must not outlive the reader.
    auto stream = std::make_unique<ZipEntryInputStream> (archive, (std::uint64_t) index, entry.name, entry.size);
    if (! stream->openedOk())
        return {};
    return stream;
}

std::unique_ptr<ZipEntryInputStream> ZipArchiveReader::openEntry (const juce::String& entryPath) const
{
    // An unknown name gives -1, which the overload by index turns into null.
    return openEntry (indexOf (entryPath));
}

juce::Result ZipArchiveReader::readEntryText (const juce::String& entryPath, std::int64_t maxBytes,
                                              juce::String& text) const
{
    // Cleared first so that a failed read leaves no text of an earlier one behind.
    text.clear();
    const int index = indexOf (entryPath);
    if (index < 0)
        return juce::Result::fail ("The archive has no entry " + entryPath);
    const auto tooLarge = [&]
    { return juce::Result::fail ("ZIP entry " + entryPath + " is larger than " + juce::String (maxBytes) + " bytes"); };
    // The stated size is compared before the entry is opened, so an entry that admits to being too
    // large costs no inflating.
    if (entries[(size_t) index].size > maxBytes)
        return tooLarge();
    auto stream = openEntry (index);
    if (stream == nullptr)
        return juce::Result::fail ("Could not read ZIP entry " + entryPath);

    // The stream stops at the stated size, which is within the cap; the
    // count below holds the cap even so.
    juce::MemoryBlock bytes;
    char buffer[65536];
    for (;;)
    {
        const int got = stream->read (buffer, (int) sizeof (buffer));
        if (got <= 0)
            break;
        // Checked before the append, so the block never grows past the cap. With a cap of 100000,
        // a first read of 65536 bytes is kept and a further 40000 would make 105536 and is
        // refused.
        if ((std::int64_t) bytes.getSize() + got > maxBytes)
            return tooLarge();
        bytes.append (buffer, (size_t) got);
    }
    // The loop ends alike at the end of the entry and on an error, so only this test keeps a
    // cut-off entry from passing as whole.
    if (stream->hasFailed())
        return juce::Result::fail (stream->getError());
    // Validated as a whole and not per buffer, because a multi-byte character may lie across two
    // reads.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
        return juce::Result::fail ("ZIP entry " + entryPath + " is not UTF-8 text");
    text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    return juce::Result::ok();
}

juce::Result ZipArchiveReader::readEntryJson (const juce::String& entryPath, std::int64_t maxBytes,
                                              juce::var& json) const
{
    // Reset first so that a failed read does not leave the caller's earlier value in place.
    json = juce::var();
    juce::String text;
    const auto read = readEntryText (entryPath, maxBytes, text);
    if (read.failed())
        return read;
    const auto parsed = parseGuardedJson (text, json);
    if (parsed.failed())
        return juce::Result::fail ("ZIP entry " + entryPath + " is not valid JSON: " + parsed.getErrorMessage());
    return parsed;
}

} // namespace tarvelo
