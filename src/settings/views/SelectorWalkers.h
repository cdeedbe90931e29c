#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// Walkers that restyle JUCE's audio device selector to match the settings
// window. Each visits every child of the given component in child order and
// recurses into it, whatever it is, so they hold whatever panels and rows
// JUCE 7 nests the selector's controls in.

// Buttons 30 and combo boxes 28 high, re-centred on their old middle; labels
// (but a combo box's own) centred-left.
void styleSelectorControls (juce::Component& root);
// The widest non-empty label text (but a combo box's own), rounded up.
void measureWidestLabel (juce::Component& root, int& maxWidth);
// Every label to (labelX, labelWidth); the control to its right on the same
// row (within rowTolerance) starts at controlX when that is further left,
// keeping its right edge. Controls only move left.
void alignSelectorLabels (juce::Component& root, int labelX, int labelWidth, int controlX, int rowTolerance);
// List boxes taller than 64 become 64 high; what sits below them on the same
// parent moves up by the difference (labels attached to a control follow it).
void capListBoxHeights (juce::Component& root);
// The device lists' "none" entry (id -1) reads "Disabled", and is shown,
// without a change notification, when nothing is selected.
void relabelNoDeviceItems (juce::Component& root);

} // namespace tarvelo
