/*
 * Checks path handling done purely on text, with tables of inputs and expected results, so paths
 * written with either separator can be handled without touching the disk.
 */
#include "platform/PathText.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (PathTextTest, BackslashesBecomeSlashesAndTheLastPartIsTakenAfterEither)
{
    // Whichever separator comes last decides the last part, and a path ending in one has an empty
    // last part.
    const struct
    {
        const char* path;
        const char* forward;
        const char* last;
    } cases[] = {
        { "/music/Intro.wav", "/music/Intro.wav", "Intro.wav" },
        { "C:\\Shows\\Night\\Bed.MP3", "C:/Shows/Night/Bed.MP3", "Bed.MP3" },
        { "mixed/parts\\Take 2.flac", "mixed/parts/Take 2.flac", "Take 2.flac" },
        { "C:\\Show\\sub/take.wav", "C:/Show/sub/take.wav", "take.wav" },
        { "/home/a/take 1.wav", "/home/a/take 1.wav", "take 1.wav" },
        { "Case\\KEPT", "Case/KEPT", "KEPT" },
        { "plain.wav", "plain.wav", "plain.wav" },
        { "folder/", "folder/", "" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (platform::withForwardSlashes (c.path), juce::String (c.forward)) << c.path;
        EXPECT_EQ (platform::lastPathPart (c.path), juce::String (c.last)) << c.path;
    }
}

TEST (PathTextTest, RelativePathsJoinAsTextNeverAsHomeOrAbsolute)
{
    // From "/show/banks", four ".." steps use up both folders and then stay at the root, giving
    // "/Horn.wav". A "." is dropped and "b\.." cancels out, while "~" is an ordinary folder name
    // and a leading slash does not restart the path.
    const struct
    {
        const char* folder;
        const char* relative;
        const char* joined;
    } cases[] = {
        { "/show/banks", "Audio\\Horn.wav", "/show/banks/Audio/Horn.wav" },
        { "/show/banks", "~/Horn.wav", "/show/banks/~/Horn.wav" },
        { "/show/banks", "/etc/Horn.wav", "/show/banks/etc/Horn.wav" },
        { "/show/banks", "..\\..\\..\\..\\Horn.wav", "/Horn.wav" },
        { "/show/banks", ".\\a\\.\\b\\..\\c.wav", "/show/banks/a/c.wav" },
        { "/", "x.wav", "/x.wav" },
        { "/show//banks/", "", "/show/banks" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (platform::joinPathAsText (c.folder, c.relative), juce::String (c.joined)) << c.relative;
}
