#pragma once

// Profiles for the backup tests, made with the program's own Set store and
// plain SQL: Set files with a chosen identity and cue pads, a media library
// database, media and cache files of distinct bytes, and bundles written
// entry by entry with their checksum manifest (so a test can craft one
// the exporter would never write). Header only.

#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "packages/PackageChecksums.h"
#include "packages/PackageEntry.h"
#include "packages/ZipArchiveWriter.h"
#include "platform/FolderWalk.h"
#include "platform/Sha256.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>
#include <utility>
#include <vector>

namespace tarvelo::test
{

// A Set file saved and closed by its store, with `pads` cue pads of which
// the first `withMedia` carry a file path.
inline void writeBackupTestSet (const juce::File& file, const juce::String& stableSetId, const juce::String& name,
                                int pads = 2, int withMedia = 1)
{
    file.getParentDirectory().createDirectory();
    SetModel model;
    model.resetToNewSet();
    model.stableSetId = stableSetId;
    model.displayName = name;
    model.displayNameDirty = true;
    for (int i = 0; i < pads; ++i)
    {
        auto cart = std::make_unique<Cart>();
        cart->id = model.nextCartId++;
        cart->bankId = model.banks.front().id;
        cart->slot = i;
        cart->name = "Pad " + juce::String (i + 1);
        if (i < withMedia)
            cart->filePath = "/media/pad" + juce::String (i + 1) + ".wav";
        model.carts.push_back (std::move (cart));
    }
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
    ASSERT_TRUE (store.save (model));
    store.close();
}

inline void writeBackupTestMediaDatabase (const juce::File& file, const juce::String& title)
{
    file.getParentDirectory().createDirectory();
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (file));
    ASSERT_TRUE (db.exec ("CREATE TABLE IF NOT EXISTS media_assets (id INTEGER PRIMARY KEY, title TEXT);"));
    auto insert = db.prepare ("INSERT INTO media_assets (title) VALUES (?1);");
    ASSERT_TRUE (insert && insert.bindText (1, title) && ! (insert.step(), insert.failed()));
    db.close();
}

inline void writeBackupTestBytes (const juce::File& file, int size, int seed)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock bytes ((size_t) size);
    juce::Random random (seed);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// Path (relative to `root`) -> SHA-256 of every file below it, links and
// all: two listings are equal only when the tree is byte for byte the same.
inline std::map<juce::String, juce::String> treeDigests (const juce::File& root)
{
    std::map<juce::String, juce::String> digests;
    platform::forEachFileBelow (root, [&] (const platform::FileBelow& below)
    {
        juce::FileInputStream in (below.file);
        digests[below.file.getRelativePathFrom (root)] = in.openedOk() ? sha256OfStream (in) : juce::String ("?");
    });
    return digests;
}

inline int countFilesNamedLike (const juce::File& root, const juce::String& fragment)
{
    int count = 0;
    platform::forEachFileBelow (root, [&] (const platform::FileBelow& below)
    {
        if (below.file.getFileName().contains (fragment))
            ++count;
    });
    return count;
}

// A ZIP written entry by entry: texts and files, with or without the
// checksum manifest over all of them.
struct HandMadeBundle
{
    std::vector<std::pair<juce::String, juce::String>> texts;
    std::vector<std::pair<juce::String, juce::File>> files;
    bool withChecksums = true;

    bool writeTo (const juce::File& destination) const
    {
        destination.deleteFile();
        ZipArchiveWriter writer (destination);
        std::vector<PackageEntry> entries;
        for (const auto& [path, text] : texts)
        {
            addPackageTextEntry (entries, path, text);
            if (! writer.addEntry (path, { text.toRawUTF8(), text.getNumBytesAsUTF8() }, ZipArchiveWriter::Compression::deflate))
                return false;
        }
        for (const auto& [path, file] : files)
        {
            entries.push_back ({ path, file, {} });
            if (! writer.addFileEntry (path, file, ZipArchiveWriter::Compression::stored))
                return false;
        }
        if (withChecksums)
        {
            const auto manifest = buildChecksumManifest (entries, {});
            if (! writer.addEntry (checksumManifestEntryPath, { manifest.toRawUTF8(), manifest.getNumBytesAsUTF8() },
                                   ZipArchiveWriter::Compression::deflate))
                return false;
        }
        return writer.finish();
    }
};

} // namespace tarvelo::test
