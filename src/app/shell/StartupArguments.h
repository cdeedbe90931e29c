#pragma once

#include <juce_core/juce_core.h>

// Reading the command line at start-up and from a later launch.
namespace tarvelo::app
{

constexpr const char* waitOldPidOption = "--tarvelo-wait-old-pid";
constexpr const char* waitTimeoutOption = "--tarvelo-wait-timeout-ms";
constexpr int maxOldProcessWaitMs = 20000;

// The value after the first "--tarvelo-wait-old-pid" (0 when it is the last
// token or the option is absent).
int findWaitOldPidArgument (const juce::StringArray& tokens);

// The wait for the old process: 20000 ms unless the first
// "--tarvelo-wait-timeout-ms" is followed by a value d, which gives
// min(d, 20000) when d > 0, else 1.
int findWaitTimeoutMs (const juce::StringArray& tokens);

// The old process of a restart after a backup restore: when the tokens carry
// a process id and a valid pending restore waits in the application-data
// root, waits for that process to end (at most the wait time-out). False
// when nothing was to be waited for.
bool waitForOldProcessAfterRestart (const juce::StringArray& tokens, const juce::File& appDataRoot);

// A Set file (".tarvelo") or a package (".tarvelopkg", ".tarveloset",
// ".tarvelobankpkg"), by extension, ignoring case.
bool isLaunchFileExtension (const juce::File& file);

// The first token that names an existing file (not a folder) with a launch
// extension, after removing one leading and one trailing quote character
// and the white space around them; relative paths are taken from the
// current folder. An empty File when there is none.
juce::File findLaunchFileInArguments (const juce::StringArray& tokens);

// The process's own command-line arguments.
juce::File findLaunchFileInCommandLine();

// For the operator, when no token names a launch file but one has a launch
// extension: "Could not open <path>: <reason>" for the first such token
// (cleaned and resolved as findLaunchFileInArguments does), the reason
// being "no such file", "it is a folder", "the path is too long", "it is a
// link that leads nowhere", "its links lead round in a loop", ... Empty
// otherwise.
juce::String describeUnopenedLaunchFile (const juce::StringArray& tokens);

// A forwarded command line split at spaces and tabs, text inside double
// quotes kept together, each token unquoted and trimmed, empty ones dropped.
juce::StringArray splitForwardedCommandLine (const juce::String& commandLine);

// The command line a later launch hands to the running instance: the
// arguments joined by spaces, quoted when they hold a space, with every
// relative path that names an existing file made absolute (the running
// instance has another current folder).
juce::String makeForwardedCommandLine (const juce::StringArray& arguments);

} // namespace tarvelo::app
