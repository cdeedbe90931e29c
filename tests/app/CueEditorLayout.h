#pragma once

// Where things are in the running program's cue pad editor, read from an
// editor the test lays out itself: the program lays out its own the same way.

#include "ui/editor/CartEditorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo::test
{

// The centre of the tab row `tab` (an index of getTabNames()), from the
// editor window's top-left corner.
inline juce::Point<int> cueEditorTabCentre (int tab)
{
    return { CartEditorComponent::tabListWidth / 2,
             tab * CartEditorComponent::tabRowHeight + CartEditorComponent::tabRowHeight / 2 };
}

} // namespace tarvelo::test
