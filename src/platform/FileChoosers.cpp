#include "platform/FileChoosers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo::platform
{
namespace
{
class NativeFileChoosers final : public FileChoosers
{
public:
    // The owner is going: a request still showing is dropped unanswered.
    ~NativeFileChoosers() override { state->alive = false; }

    void choose (const Request& request, std::function<void (const juce::File&)> onResult) override
    {
        chooseMany (request, [onResult = std::move (onResult)] (const juce::Array<juce::File>& files)
        {
            if (onResult)
                onResult (files.isEmpty() ? juce::File() : files.getFirst());
        });
    }

    void chooseMany (const Request& request, std::function<void (const juce::Array<juce::File>&)> onResult) override
    {
        // The dialog this one replaces ends as cancelled, on a later turn.
        if (auto replaced = std::exchange (pending, {}))
            juce::MessageManager::callAsync ([replaced] { replaced ({}); });
        pending = std::move (onResult);

        // A save dialog may start from a file that does not exist yet: its
        // name is the one offered.
        const auto start = request.saveMode ? request.initialLocation : openDialogStart (request.initialLocation);
        held = std::make_unique<juce::FileChooser> (request.title, start, request.patterns,
                                                    true /* native when the desktop has one */, false, nullptr);
        int flags = request.saveMode ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode;
        flags |= request.chooseFolders && ! request.saveMode ? juce::FileBrowserComponent::canSelectDirectories
                                                             : juce::FileBrowserComponent::canSelectFiles;
        if (request.multiple && ! request.saveMode)
            flags |= juce::FileBrowserComponent::canSelectMultipleItems;
        if (request.saveMode && request.warnAboutOverwrite)
            flags |= juce::FileBrowserComponent::warnAboutOverwriting;

        auto* chooser = held.get();
        held->launchAsync (flags, [this, weakState = std::weak_ptr<State> (state), chooser] (const juce::FileChooser& fc)
        {
            auto locked = weakState.lock();
            if (locked == nullptr || ! locked->alive || held.get() != chooser)
                return;
            const auto chosen = fc.getResults();
            // A chooser may not be destroyed inside its own callback: it goes
            // on a later turn, unless a newer one replaced it by then.
            juce::MessageManager::callAsync ([this, weakState, chooser]
            {
                if (auto s = weakState.lock(); s != nullptr && s->alive && held.get() == chooser)
                    held.reset();
            });
            finishPending (chosen);
        });
    }

    bool isShowing() const override { return held != nullptr; }

private:
    struct State
    {
        bool alive = true;
    };

    void finishPending (const juce::Array<juce::File>& chosen)
    {
        if (auto callback = std::exchange (pending, {}))
            callback (chosen);
    }

    std::shared_ptr<State> state = std::make_shared<State>();
    std::unique_ptr<juce::FileChooser> held;
    std::function<void (const juce::Array<juce::File>&)> pending;
};
} // namespace

juce::File openDialogStart (const juce::File& location)
{
    if (location.exists())
        return location;
    for (auto folder = location.getParentDirectory(); folder != juce::File(); folder = folder.getParentDirectory())
    {
        if (folder.isDirectory())
            return folder;
        if (folder.getParentDirectory() == folder)
            break;
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

std::unique_ptr<FileChoosers> makeNativeFileChoosers()
{
    return std::make_unique<NativeFileChoosers>();
}

} // namespace tarvelo::platform
