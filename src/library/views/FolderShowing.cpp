/*
 * Opens a folder through the given launcher, or the platform's when none is given, and posts a log
 * line and a dialog to the message thread when nothing opened it.
 */
#include "library/views/FolderShowing.h"

#include "platform/FolderLauncher.h"
#include "ui/widgets/ConfirmDialog.h"

namespace tarvelo
{

juce::String noFileManagerText (const juce::File& folder)
{
    return "No file manager answered, so the folder could not be shown. It is:\n" + folder.getFullPathName();
}

void showFolderOrSaySo (const juce::File& folder, juce::Component* over, const juce::String& title,
                        const FolderLauncher& launch)
{
    // A deleted parent and one that was never given both read as null through the SafePointer;
    // this flag keeps the dialog for the second case and drops it for the first.
    const bool hadParent = over != nullptr;
    juce::Component::SafePointer<juce::Component> parent (over);
    const auto saySo = [folder, parent, hadParent, title]
    {
        juce::MessageManager::callAsync ([folder, parent, hadParent, title]
        {
            if (hadParent && parent == nullptr)
                return;
            juce::Logger::writeToLog ("[library] no file manager answered for \"" + folder.getFullPathName() + "\"");
            showConfirmDialog (parent.getComponent(), CustomConfirmDialog::information, title, noFileManagerText (folder),
                               { { "OK", {} } }, {});
        });
    };
    const bool started = launch ? launch (folder, saySo)
                                : platform::revealFolderInFileManager (folder, saySo);
    if (! started)
        saySo();
}

} // namespace tarvelo
