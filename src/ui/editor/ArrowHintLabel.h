#pragma once

#include "ui/widgets/LayoutHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// A wrapping hint label whose right arrows ("→") are drawn as shapes: the
// interface typeface has no glyph for the arrow, and the framework would
// paint its empty box. Everything else is laid out and drawn as the look and
// feel draws a label. Owned by the page that shows the hint; message thread.
class ArrowHintLabel final : public form::AutoHeightLabel
{
public:
    using form::AutoHeightLabel::AutoHeightLabel;

    static constexpr juce::juce_wchar rightArrow = 0x2192;

    // Where each arrow of the text is painted, in the label's coordinates
    // (one glyph cell each, in text order).
    juce::Array<juce::Rectangle<float>> getArrowCells() const;

    void paint (juce::Graphics& g) override;

private:
    juce::GlyphArrangement arrangeText() const;
};

} // namespace tarvelo
