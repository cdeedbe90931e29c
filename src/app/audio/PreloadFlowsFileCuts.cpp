// PreloadFlows' pads on a file that was cut short on disk while a pad or
// the deck streamed it: which pads show the failed mark, and the looks at
// their files that notice when a file changed again (a copy that finished)
// and prepare those pads afresh.
#include "app/audio/PreloadFlows.h"

#include "app/support/SerialJobThread.h"
#include "platform/ThreadNames.h"

#include <juce_events/juce_events.h>

namespace tarvelo
{

namespace
{
constexpr const char* cutLookThreadName = "Tarvelo cut file check";
} // namespace

//==============================================================================
void PreloadFlows::noteFileCutShort (const juce::File& file)
{
    bool anyMarked = false;
    for (const auto& cart : services.model.carts)
    {
        if (cart->filePath.isEmpty() || juce::File (cart->filePath) != file)
            continue;
        // A pad that holds its whole sample never reads the file again: it
        // plays in full, and stays ready.
        if (const auto* full = services.cache.findFull (cart->id); full != nullptr && full->sourcePath == cart->filePath)
        {
            juce::Logger::writeToLog ("[preload] file cut short, pad plays from memory cartId=" + juce::String (cart->id)
                            + " path=" + cart->filePath);
            continue;
        }
        jobState[cart->id] = 4;
        cutShortFiles[cart->id] = { cart->filePath };
        anyMarked = true;
        juce::Logger::writeToLog ("[preload] file cut short, pad marked failed cartId=" + juce::String (cart->id) + " path="
                        + cart->filePath);
        if (callbacks.refreshPad)
            callbacks.refreshPad (*cart);
    }
    requestBadgeRefresh();
    // The first look takes the file's size and time as the cut left them.
    if (anyMarked)
        lookAtCutShortFiles();
}

void PreloadFlows::markQueued (const Cart& cart)
{
    if (const auto cut = cutShortFiles.find (cart.id); cut != cutShortFiles.end() && cut->second.path == cart.filePath)
        return;
    jobState[cart.id] = 1;
}

//==============================================================================
void PreloadFlows::lookAtCutShortFiles()
{
    if (cutShortFiles.empty())
        return;
    if (cutShortLooks == nullptr)
        cutShortLooks = std::make_unique<SerialJobThread> (cutLookThreadName);
    // One look at a time: the next one looks again.
    if (! cutShortLooks->idle())
    {
        armCutShortLook();
        return;
    }
    std::vector<CutShortLook> looks;
    looks.reserve (cutShortFiles.size());
    for (const auto& [cartId, cut] : cutShortFiles)
        looks.push_back ({ cartId, cut.path });
    cutShortLooks->post ([safe = juce::WeakReference<PreloadFlows> (this), looks = std::move (looks)]() mutable
    {
        platform::setCurrentThreadOsName (cutLookThreadName);
        for (auto& look : looks)
        {
            const juce::File file (look.path);
            look.present = juce::File::isAbsolutePath (look.path) && file.existsAsFile();
            if (look.present)
            {
                look.size = file.getSize();
                look.modifiedMs = file.getLastModificationTime().toMilliseconds();
            }
        }
        juce::MessageManager::callAsync ([safe, looks = std::move (looks)]
        {
            if (auto* self = safe.get())
                self->takeCutShortLooks (looks);
        });
    });
}

void PreloadFlows::takeCutShortLooks (const std::vector<CutShortLook>& looks)
{
    std::vector<std::pair<int, juce::String>> changed;
    for (const auto& look : looks)
    {
        const auto cut = cutShortFiles.find (look.cartId);
        // A pad that took another file, or a file gone (the missing-file
        // watch sees it back), is not compared.
        if (cut == cutShortFiles.end() || cut->second.path != look.path || ! look.present)
            continue;
        auto& known = cut->second;
        if (! known.looked)
        {
            known.looked = true;
            known.size = look.size;
            known.modifiedMs = look.modifiedMs;
        }
        else if (known.size != look.size || known.modifiedMs != look.modifiedMs)
        {
            juce::Logger::writeToLog ("[preload] file changed since it was cut short cartId=" + juce::String (look.cartId)
                            + " path=" + look.path);
            changed.emplace_back (look.cartId, look.path);
        }
    }
    if (! changed.empty())
        retryPadFilesBack (changed);
    if (! cutShortFiles.empty())
        armCutShortLook();
}

void PreloadFlows::armCutShortLook()
{
    if (cutLookTimer == nullptr)
    {
        cutLookTimer = callbacks.makeTimer ? callbacks.makeTimer() : makeMessageThreadOneShotTimer();
        cutLookTimer->onFire = [this] { lookAtCutShortFiles(); };
    }
    if (! cutLookTimer->isRunning())
        cutLookTimer->start (retryDelayMs);
}

} // namespace tarvelo
