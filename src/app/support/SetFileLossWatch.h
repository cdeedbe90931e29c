#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Notices that the open Set's file vanished from disk (deleted or moved by
// something else). The heartbeat checks about once a second; the third
// consecutive miss asks for the re-home, which writes the Set to a new file.
// A path already handled is not reported again until another path is open.
class SetFileLossWatch final
{
public:
    static constexpr int missesBeforeLoss = 3;

    // One check. `paused`: a Set is being applied, a switch is pending, a
    // save or re-home runs, or no Set store is open; the miss count resets.
    // True when the Set must be re-homed now.
    bool check (bool paused, const juce::File& openSetFile);

    // The re-home remembers the path it handled.
    void rememberHandled (const juce::File& lostFile) { handledLostPath = lostFile; }
    const juce::File& getHandledPath() const noexcept { return handledLostPath; }
    int getMissCount() const noexcept { return misses; }

private:
    int misses = 0;
    juce::File handledLostPath;
};

} // namespace tarvelo
