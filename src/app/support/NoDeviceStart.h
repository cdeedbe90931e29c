#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// While no output device runs, a start is refused: nothing could sound now,
// and a start kept for later would sound when the device comes back, at a
// moment nobody chose. Cue pads, the deck and the preview say it alike.

// The status text for `name` (a pad, a track, a file) that did not play.
juce::String noAudioDeviceText (const juce::String& name);

// The deck's and the preview's check before they start `name`: true when
// the device runs (or nothing can tell); otherwise false, with the log line
// "<logTag> play refused (no audio device running) <logKey>=<name>" and the
// status text said through `showStatus` (may be empty).
bool mayStartWithoutRefusal (const std::function<bool()>& isOutputRunning, const char* logTag, const char* logKey,
                             const juce::String& name, const std::function<void (const juce::String&)>& showStatus);

} // namespace tarvelo
