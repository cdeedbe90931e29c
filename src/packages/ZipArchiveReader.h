#pragma once

#include "packages/ZipEntryInputStream.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct zip;

namespace tarvelo
{

// Reads one ZIP archive through libzip: every package and backup the program
// opens. Opening lists the central directory once and builds the one name
// index that every lookup goes through: exact, case-sensitive, by the name's
// bytes as stored (raw: no code-page guessing). An archive whose names are not
// UTF-8, or that holds two entries of one name, is damaged and refused: which
// of two "manifest.json" a tool would take is anyone's guess.
//
// Entries are read as streams (ZipEntryInputStream, inflated while read) or,
// for the small JSON and text entries, whole up to a byte cap that counts
// inflated bytes, so an entry that inflates to gigabytes is refused, not
// held. Owned by the job that reads the archive; one thread at a time, and
// every stream must go before the reader.
class ZipArchiveReader final
{
public:
    enum class State
    {
        open,
        cannotOpen,   // missing or unreadable
        notAnArchive, // readable, but not a ZIP archive
        damaged       // a ZIP archive that cannot be trusted
    };

    struct Entry
    {
        juce::String name;
        std::int64_t size = 0; // inflated, as stated by the archive
        std::int64_t compressedSize = 0;
        bool isStored = false;
        juce::Time modified;
    };

    explicit ZipArchiveReader (const juce::File& archiveFile);
    ~ZipArchiveReader();
    ZipArchiveReader (const ZipArchiveReader&) = delete;
    ZipArchiveReader& operator= (const ZipArchiveReader&) = delete;

    bool isOpen() const noexcept { return state == State::open; }
    State getState() const noexcept { return state; }
    const juce::String& getError() const noexcept { return error; }

    int getNumEntries() const noexcept { return (int) entries.size(); }
    const Entry& getEntry (int index) const { return entries.at ((size_t) index); }
    // The entry of exactly this name, or -1.
    int indexOf (const juce::String& entryPath) const;

    // Null when there is no such entry or libzip cannot open it.
    std::unique_ptr<ZipEntryInputStream> openEntry (int index) const;
    std::unique_ptr<ZipEntryInputStream> openEntry (const juce::String& entryPath) const;

    // The whole entry as UTF-8 text, refused when it is missing, states or
    // inflates to more than maxBytes, is damaged or is not UTF-8.
    juce::Result readEntryText (const juce::String& entryPath, std::int64_t maxBytes, juce::String& text) const;
    // readEntryText, then parseGuardedJson.
    juce::Result readEntryJson (const juce::String& entryPath, std::int64_t maxBytes, juce::var& json) const;

private:
    void listEntries();
    void refuse (State why, const juce::String& text);

    juce::File file;
    ::zip* archive = nullptr;
    State state = State::cannotOpen;
    juce::String error;
    std::vector<Entry> entries;
    std::unordered_map<std::string, int> indexByName;
};

} // namespace tarvelo
