#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The open Set's run of failed auto-saves: when the next attempt comes and
// what the operator hears of it. A failed auto-save is tried again while the
// Set still has changes not written, first soon, then at a slower pace, so a
// full disk neither fills the log nor rewrites the status line every few
// seconds: the status line hears of the first failure of a run and of the
// success that ends it. Kept by the Set save flows; message thread only.
class AutoSaveRetry final
{
public:
    static constexpr int firstRetryDelayMs = 5000;
    static constexpr int laterRetryDelayMs = 30000;

    // An auto-save of `file` failed. True when it starts a run (the first
    // failure, or the first on another file): the status line says so.
    bool failed (const juce::File& file)
    {
        const bool startsRun = ! isFailing (file);
        if (startsRun)
        {
            failingFile = file;
            failures = 0;
        }
        ++failures;
        return startsRun;
    }
    // How long after the last failure the next attempt comes.
    int retryDelayMs() const noexcept { return failures <= 1 ? firstRetryDelayMs : laterRetryDelayMs; }
    // Whether the attempts on `file` are in a run of failures.
    bool isFailing (const juce::File& file) const noexcept { return failures > 0 && file == failingFile; }
    // An auto-save of `file` succeeded: the number of failed attempts on it
    // it ends (0 when none), and the run is over.
    int succeeded (const juce::File& file)
    {
        const auto ended = isFailing (file) ? failures : 0;
        reset();
        return ended;
    }
    // The changes were written another way or thrown away.
    void reset() noexcept { failures = 0; failingFile = juce::File(); }

private:
    juce::File failingFile;
    int failures = 0;
};

} // namespace tarvelo
