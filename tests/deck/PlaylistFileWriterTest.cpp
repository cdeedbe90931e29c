// Putting an exported playlist on disk through a temporary sibling: cancel
// requests at each stage, the overwrite policies on a real folder, and
// failing file operations put in place of the real ones.
#include "deck/PlaylistFileWriter.h"

#include "platform/Sha256.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <regex>

using namespace tarvelo;
using namespace tarvelo::deck;

namespace playlist_file_writer_test
{

// The size comes from the string, so empty text gives a block of zero bytes, which the replace
// test relies on.
juce::MemoryBlock blockOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// Lists hidden entries too, which matters because the temporary file's name starts with a dot. The
// names are sorted since a directory is read in no fixed order; comparing against the full list
// shows that nothing was left behind.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// Hashes the raw bytes and not decoded text, so a changed line ending or encoding would show.
juce::String sha256Of (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return sha256OfBytes (data.getData(), data.getSize());
}

// The destination is built from dir, so dir has to be declared first. The error string is shared
// by several calls within a test, so a successful write must clear what an earlier one left in it.
class PlaylistFileWriterTest : public ::testing::Test
{
protected:
    test::TempDir dir;
    juce::File destination = dir.file ("show.m3u");
    juce::MemoryBlock bytes = blockOf ("#EXTM3U\n#EXTINF:1,A\n/a.mp3\n");
    juce::String error;
};

TEST_F (PlaylistFileWriterTest, ACancelAtAnyStageLeavesNoTemporaryFile)
{
    ASSERT_TRUE (destination.replaceWithText ("old"));
    // -1 means that the cancel is there before the call begins; 0 to 3 cancel once that stage has
    // been reported.
    for (int cancelAt = -1; cancelAt <= 3; ++cancelAt)
    {
        std::vector<int> stages;
        PlaylistAtomicWriteControl control;
        control.onStage = [&] (int stage) { stages.push_back (stage); };
        // Answers from the last stage reported. The check for an empty list has to come first, as
        // back() on an empty vector is undefined.
        control.isCancelled = [&] { return cancelAt < 0 || (! stages.empty() && stages.back() == cancelAt); };
        juce::File temporary;
        PlaylistAtomicFileOps ops;
        // Notes the temporary file's path and then creates the real stream. The operations not set
        // here keep their defaults.
        ops.createOutputStream = [&] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
        {
            temporary = file;
            return std::make_unique<juce::FileOutputStream> (file);
        };

        const auto result = writePlaylistFileAtomically (destination, bytes, PlaylistOverwritePolicy::ReplaceExisting,
                                                         error, ops, control);
        EXPECT_EQ (result, PlaylistAtomicWriteResult::Cancelled) << cancelAt;
        EXPECT_EQ (error, "Playlist export was cancelled.") << cancelAt;
        // A cancel at stage 2 has seen stages 0, 1 and 2, so three are recorded; a cancel before
        // the call has seen none.
        EXPECT_EQ ((int) stages.size(), cancelAt + 1) << "stages run up to the cancel";
        // Compares two truths: the path stays empty for -1 and is set for every other value. Even
        // a cancel at stage 0 therefore has a file to clean up, so the folder check below is a
        // real one.
        EXPECT_EQ (cancelAt < 0, temporary == juce::File()) << "a cancel before the call creates nothing";
        EXPECT_EQ (namesIn (dir.path()), juce::StringArray ("show.m3u")) << cancelAt;
        EXPECT_EQ (destination.loadFileAsString(), "old") << cancelAt;
    }
}

TEST_F (PlaylistFileWriterTest, PoliciesDecideWhatHappensToAnExistingFile)
{
    // A new destination, with the temporary sibling's name checked on the way.
    juce::String temporaryName;
    PlaylistAtomicFileOps watching;
    watching.createOutputStream = [&] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
    {
        temporaryName = file.getFileName();
        // The temporary file must lie in the destination's folder, since a rename is atomic only
        // within one file system.
        EXPECT_EQ (file.getParentDirectory(), destination.getParentDirectory());
        return std::make_unique<juce::FileOutputStream> (file);
    };
    EXPECT_EQ (writePlaylistFileAtomically (destination, bytes, PlaylistOverwritePolicy::RefuseExisting, error, watching),
               PlaylistAtomicWriteResult::Written);
    EXPECT_TRUE (error.isEmpty());
    // The name is built from the destination's own name and 32 hex digits, with a leading dot and
    // the ending .tmp, so a leftover could not pass for a playlist.
    EXPECT_TRUE (std::regex_match (temporaryName.toStdString(), std::regex (R"(\.show\.m3u\.tarvelo-[0-9a-f]{32}\.tmp)")))
        << temporaryName;
    EXPECT_EQ (destination.loadFileAsString(), bytes.toString());

    // Refused onto an existing file: not one byte of it changes.
    ASSERT_TRUE (destination.replaceWithText ("the operator's own playlist\n"));
    const auto before = sha256Of (destination);
    EXPECT_EQ (writePlaylistFileAtomically (destination, blockOf ("new"), PlaylistOverwritePolicy::RefuseExisting, error),
               PlaylistAtomicWriteResult::DestinationExists);
    EXPECT_EQ (error, "The playlist export destination already exists.");
    // The refusal must leave the old content alone as well as report the right result; the hash
    // covers every byte of it.
    EXPECT_EQ (sha256Of (destination), before);
    EXPECT_EQ (namesIn (dir.path()), juce::StringArray ("show.m3u"));

    // Replaced: exactly the new bytes, zero of them included.
    for (const std::string content : { "#EXTM3U\n/b.mp3\n", "" })
    {
        // The second pass writes zero bytes over the first pass's playlist. Old content that was
        // merely overwritten from the start, and not replaced, would still be there.
        EXPECT_EQ (writePlaylistFileAtomically (destination, blockOf (content), PlaylistOverwritePolicy::ReplaceExisting, error),
                   PlaylistAtomicWriteResult::Written);
        EXPECT_TRUE (error.isEmpty()) << error;
        juce::MemoryBlock written;
        ASSERT_TRUE (destination.loadFileAsData (written));
        // As text: JUCE compares two empty blocks by memcmp of null pointers.
        EXPECT_EQ (written.toString().toStdString(), content);
        EXPECT_EQ (namesIn (dir.path()), juce::StringArray ("show.m3u"));
    }

    // A default juce::File has no path, so the call has to fail before it can derive a sibling
    // from it.
    EXPECT_EQ (writePlaylistFileAtomically (juce::File(), bytes, PlaylistOverwritePolicy::ReplaceExisting, error),
               PlaylistAtomicWriteResult::Failed);
    EXPECT_EQ (error, "Export destination is empty.");
}

TEST_F (PlaylistFileWriterTest, FailingOperationsSayWhichStepFailed)
{
    ASSERT_TRUE (destination.replaceWithText ("old"));
    // Stands in for both the replace and the move, which take the same two files; it touches
    // nothing and reports failure.
    const auto fails = [] (const juce::File&, const juce::File&) { return false; };
    struct Case
    {
        const char* what;
        PlaylistAtomicFileOps ops;
        PlaylistOverwritePolicy policy;
        const char* error;
    };
    // Each row starts with the default operations, and the lines below swap one of them by index.
    // The order of the rows and those indexes have to be kept in step.
    Case cases[] = {
        { "no stream", {}, PlaylistOverwritePolicy::ReplaceExisting, "Could not create the playlist export temporary file." },
        { "short write", {}, PlaylistOverwritePolicy::ReplaceExisting, "Could not write the complete playlist export temporary file." },
        { "flush", {}, PlaylistOverwritePolicy::ReplaceExisting, "Could not flush the playlist export temporary file." },
        { "other stream", {}, PlaylistOverwritePolicy::ReplaceExisting, "Could not flush the playlist export temporary file." },
        { "replace", {}, PlaylistOverwritePolicy::ReplaceExisting, "Could not atomically replace the playlist export destination." },
        { "move", {}, PlaylistOverwritePolicy::RefuseExisting, "The playlist export destination already exists." },
    };
    cases[0].ops.createOutputStream = [] (const juce::File&) { return std::unique_ptr<juce::OutputStream>(); };
    cases[1].ops.write = [] (juce::OutputStream& stream, const void* data, size_t size)
    {
        // Really writes half the bytes before it reports failure, because the left side of && runs
        // first. The temporary file then exists with partial content and has to be removed.
        return stream.write (data, size / 2) && false;
    };
    cases[2].ops.flush = [] (juce::OutputStream&) { return false; };
    cases[3].ops.createOutputStream = [] (const juce::File&) -> std::unique_ptr<juce::OutputStream>
    {
        // This stream accepts the bytes but has no file behind it. The default flush step must
        // report that as a failure instead of going on to replace the destination.
        return std::make_unique<juce::MemoryOutputStream>();
    };
    cases[4].ops.replaceFile = fails;
    cases[5].ops.moveFile = fails;

    for (auto& c : cases)
    {
        const auto result = writePlaylistFileAtomically (destination, bytes, c.policy, error, c.ops);
        EXPECT_EQ (result, c.policy == PlaylistOverwritePolicy::RefuseExisting ? PlaylistAtomicWriteResult::DestinationExists
                                                                               : PlaylistAtomicWriteResult::Failed)
            << c.what;
        EXPECT_EQ (error, c.error) << c.what;
        // Whichever step fails, the folder ends with the one file it began with, and that file
        // still holds its old text.
        EXPECT_EQ (namesIn (dir.path()), juce::StringArray ("show.m3u")) << c.what;
        EXPECT_EQ (destination.loadFileAsString(), "old") << c.what;
    }

    // A folder that cannot hold the temporary file (a plain file stands where
    // the folder should be).
    const auto blocked = dir.file ("show.m3u").getChildFile ("inner.m3u");
    // The default operations run here, so the failure comes from the file system itself: show.m3u
    // is a file and cannot have a child.
    EXPECT_EQ (writePlaylistFileAtomically (blocked, bytes, PlaylistOverwritePolicy::ReplaceExisting, error),
               PlaylistAtomicWriteResult::Failed);
    EXPECT_EQ (error, "Could not create the playlist export temporary file.");
}

} // namespace playlist_file_writer_test
