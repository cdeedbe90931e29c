#include "platform/AppDataPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using tarvelo::platform::appDataRoot;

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
        if (c.xdg != nullptr)
            ::setenv ("XDG_CONFIG_HOME", c.xdg, 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
        EXPECT_EQ (appDataRoot().getFullPathName(), c.root) << (c.xdg != nullptr ? c.xdg : "(unset)");
    }
    ::setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
}
