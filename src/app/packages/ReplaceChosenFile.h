#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

class MessageBoxes;

// The platform's save chooser asks about replacing the name it returns, and
// only that name: a file the program then writes under another name (an
// extension added or changed) has not been asked about. When `target`
// exists and is not exactly `chosen`, asks "Replace File?" naming it;
// `proceed` runs on "Replace" (at once when there is nothing to ask),
// `cancelled` on anything else. Message thread.
void askBeforeReplacingChosenFile (MessageBoxes* messageBoxes, juce::Component* parent, const juce::File& target,
                                   const juce::File& chosen, std::function<void()> proceed,
                                   std::function<void()> cancelled);

} // namespace tarvelo
