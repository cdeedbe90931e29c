#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// Starts the desktop's file manager on a folder and calls its second
// argument when none answered; false when nothing could start.
// platform::revealFolderInFileManager is the program's; tests hand in their
// own.
using FolderLauncher = std::function<bool (const juce::File& folder, std::function<void()> onNoAnswer)>;

// "Show in Folder" and the import review's "Open Folder": shows `folder` in
// the file manager, and where none answers (none installed, or none for
// folders) says so in a dialog titled `title` over `over`, naming the
// folder so that the operator can go there another way. The dialog comes
// on the message thread, only while `over` still exists when one was
// given. Message thread.
void showFolderOrSaySo (const juce::File& folder, juce::Component* over, const juce::String& title,
                        const FolderLauncher& launch = {});

// The dialog's message for `folder`.
juce::String noFileManagerText (const juce::File& folder);

} // namespace tarvelo
