/*
 * Checks that the program's version equals the one compiled in for JUCE and consists of three
 * numeric parts, and that the build number is positive.
 */
#include "platform/ProgramVersion.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (ProgramVersionTest, TheProgramHasOneVersionWhichTheFrameworkSeesToo)
{
    const juce::String version (platform::programVersion());
    EXPECT_EQ (version, JUCE_APPLICATION_VERSION_STRING);
    const auto parts = juce::StringArray::fromTokens (version, ".", "");
    ASSERT_EQ (parts.size(), 3) << version;
    // containsOnly() accepts an empty string, so a version like "1..2" needs the extra check.
    for (const auto& part : parts)
        EXPECT_TRUE (part.isNotEmpty() && part.containsOnly ("0123456789")) << version;
    EXPECT_NE (version, "0.1.0") << "the framework's placeholder, not the program's version";
    EXPECT_GT (platform::programBuildNumber(), 0);
}
