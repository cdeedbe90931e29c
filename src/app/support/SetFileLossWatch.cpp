/*
 * Counts consecutive checks that find the open file absent.
 */
#include "app/support/SetFileLossWatch.h"

namespace tarvelo
{

bool SetFileLossWatch::check (bool paused, const juce::File& openSetFile)
{
    if (paused)
    {
        misses = 0;
        return false;
    }

    if (handledLostPath != juce::File() && handledLostPath != openSetFile)
        handledLostPath = juce::File();

    if (openSetFile == juce::File() || openSetFile == handledLostPath)
        return false;

    if (openSetFile.existsAsFile())
    {
        misses = 0;
        return false;
    }

    // Misses 1 and 2 return false; the third returns true and restarts the count, so an unhandled
    // loss is reported again three checks later.
    if (++misses < missesBeforeLoss)
        return false;
    misses = 0;
    return true;
}

} // namespace tarvelo
