/*
 * Checks how an environment variable decides a base folder, and when a fallback takes its place.
 * Both tests walk a table, set or unset the variable, then ask for the path, so the value has to
 * be read anew on each call. The environment belongs to the whole process, so these tests must not
 * run beside threads that use it.
 */
#include "platform/AppDataPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using tarvelo::platform::appDataRoot;
using tarvelo::platform::xdgBaseFolder;

TEST (AppDataPathsTest, TheRootFollowsXdgConfigHomeWhenItIsAbsolute)
{
    const juce::String saved (std::getenv ("XDG_CONFIG_HOME"));
    const auto home = juce::File ("~").getFullPathName();

    const struct { const char* xdg; juce::String root; } cases[] = {
        { "/srv/profiles/alice/config", "/srv/profiles/alice/config/Tarvelo" },
        { "relative/config", home + "/.config/Tarvelo" },
        { "", home + "/.config/Tarvelo" },
        { nullptr, home + "/.config/Tarvelo" },
    };
    for (auto& c : cases)
    {
        // Unset and empty are separate cases, and setenv cannot take a null value, hence the two
        // branches.
        if (c.xdg != nullptr)
            ::setenv ("XDG_CONFIG_HOME", c.xdg, 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
        EXPECT_EQ (appDataRoot().getFullPathName(), c.root) << (c.xdg != nullptr ? c.xdg : "(unset)");
    }
    ::setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
}

TEST (AppDataPathsTest, AnXdgVariableCountsOnlyWhenItHoldsAnAbsolutePath)
{
    const juce::File fallback ("/fallback/state");
    // Only "/srv/state" starts at the root; the other three rows must give the fallback unchanged.
    const struct { const char* value; juce::String folder; } cases[] = {
        { "/srv/state", "/srv/state" },
        { "state", "/fallback/state" },
        { "", "/fallback/state" },
        { nullptr, "/fallback/state" },
    };
    for (auto& c : cases)
    {
        if (c.value != nullptr)
            ::setenv ("TARVELO_TEST_XDG_DIR", c.value, 1);
        else
            ::unsetenv ("TARVELO_TEST_XDG_DIR");
        EXPECT_EQ (xdgBaseFolder ("TARVELO_TEST_XDG_DIR", fallback).getFullPathName(), c.folder)
            << (c.value != nullptr ? c.value : "(unset)");
    }
    ::unsetenv ("TARVELO_TEST_XDG_DIR");
}
