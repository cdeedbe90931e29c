#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarvelo::platform
{

// Every open and save dialog of the program goes through this one layer, so
// the flows behind them can run without a screen: the program uses the
// framework's file chooser (on Linux a desktop helper when one is installed,
// else the framework's own browser window), tests put a scripted chooser in
// its place. Message thread only; nothing here blocks.
class FileChoosers
{
public:
    struct Request
    {
        juce::String title;
        juce::File initialLocation;   // a folder, or a file to start from
        juce::String patterns;        // "*.tarvelo"
        bool saveMode = false;        // false: choose an existing file
        bool warnAboutOverwrite = false;
        bool chooseFolders = false;   // folders instead of files (open mode only)
        bool multiple = false;        // several at once (chooseMany)
    };

    virtual ~FileChoosers() = default;

    // Shows a dialog and calls `onResult` exactly once, on a later turn of the
    // message loop, with the chosen file or an empty file when the operator
    // cancelled. A new request replaces a dialog still showing, whose request
    // then ends as cancelled.
    virtual void choose (const Request& request, std::function<void (const juce::File&)> onResult) = 0;
    // The same for a request that may answer several files (an empty list
    // when cancelled). Without its own form, the single answer of choose.
    virtual void chooseMany (const Request& request, std::function<void (const juce::Array<juce::File>&)> onResult)
    {
        choose (request, [onResult = std::move (onResult)] (const juce::File& file)
        {
            juce::Array<juce::File> files;
            if (file != juce::File())
                files.add (file);
            if (onResult)
                onResult (files);
        });
    }

    // True while a dialog is held (from `choose` until shortly after its
    // answer): auto-saves wait while the operator is picking a file.
    virtual bool isShowing() const = 0;
};

// Where an open dialog starts: the location itself when it exists, else its
// nearest existing folder above, else the home folder. The framework's
// chooser takes a location that does not exist as a file name to type (a
// missing ~/Music showed "Music" in the file box, and Open then tried it).
juce::File openDialogStart (const juce::File& location);

// The framework's file chooser.
std::unique_ptr<FileChoosers> makeNativeFileChoosers();

} // namespace tarvelo::platform
