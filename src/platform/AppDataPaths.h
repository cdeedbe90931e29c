#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// The folder an XDG base-directory variable (XDG_CONFIG_HOME,
// XDG_STATE_HOME, ...) names when it holds an absolute path; `fallback`
// when it is unset, empty or relative, as the XDG rules ask.
juce::File xdgBaseFolder (const char* variableName, const juce::File& fallback);

// The user's configuration folder: $XDG_CONFIG_HOME when it holds an absolute
// path, else JUCE's user application-data folder (~/.config). JUCE 7 alone
// does not look at the environment variable, so everything that stores
// per-user data goes through here.
juce::File userConfigFolder();

// The per-user application-data root: userConfigFolder() plus "Tarvelo". It
// holds the settings file, the databases, the runtime folders and the
// named-lock files. Not created here.
juce::File appDataRoot();

} // namespace tarvelo::platform
