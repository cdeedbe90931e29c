#include "platform/FileChoosers.h"

#include <gtest/gtest.h>

using tarvelo::platform::openDialogStart;

// An open dialog starts where the operator can see files: a missing folder
// (a desktop without ~/Music) gives way to the nearest folder that exists.
TEST (FileChoosersTest, AnOpenDialogStartsAtTheNearestFolderThatExists)
{
    juce::TemporaryFile scratch;
    const auto root = scratch.getFile();
    ASSERT_TRUE (root.getChildFile ("Music").createDirectory());
    ASSERT_TRUE (root.getChildFile ("tone.wav").create());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const struct
    {
        juce::File location;
        juce::File start;
    } cases[] {
        { root.getChildFile ("Music"), root.getChildFile ("Music") },
        { root.getChildFile ("tone.wav"), root.getChildFile ("tone.wav") },
        { root.getChildFile ("Gone"), root },
        { root.getChildFile ("Gone/Deeper/Still"), root },
        { juce::File(), home },
    };
    for (const auto& c : cases)
        EXPECT_EQ (openDialogStart (c.location), c.start) << c.location.getFullPathName();
    root.deleteRecursively();
}
