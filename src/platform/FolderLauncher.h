#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo::platform
{

// Shows a folder in the desktop's file manager: runs "xdg-open" (found on
// PATH) with the folder's full path as its one argument, without a shell,
// so no character of the path is ever read as shell syntax. The child is
// reaped by a short-lived thread of its own; nothing here waits for it.
// False when the folder is not a directory or the program could not start.
// Any thread.
bool revealFolderInFileManager (const juce::File& folder);

// The same, and `onNoAnswer` is called when no file manager answered:
// "xdg-open" ended with a failure status (it found no program for folders,
// or the one it found failed). The call comes from the reaping thread. A
// file manager that keeps its launcher running counts as an answer. When
// this returns false nothing started and `onNoAnswer` is not called.
bool revealFolderInFileManager (const juce::File& folder, std::function<void()> onNoAnswer);

// Opens a web link in the desktop's browser the same way: "xdg-open" with
// the link as its one argument, never a shell. False when the link is empty
// or the program could not start (no xdg-open on PATH).
bool openLinkInBrowser (const juce::String& link);

// The same for a program other than "xdg-open" (tests); `program` is looked
// up on PATH. `onExit`, when given, gets the child's wait status once it
// ended, on the reaping thread.
bool launchWithSinglePathArgument (const char* program, const juce::String& path,
                                   std::function<void (int waitStatus)> onExit = {});

} // namespace tarvelo::platform
