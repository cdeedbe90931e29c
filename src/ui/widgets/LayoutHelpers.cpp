#include "ui/widgets/LayoutHelpers.h"
#include "platform/WindowTransitions.h"
#include "ui/theme/TextStyles.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace tarvelo
{

namespace form
{

int AutoHeightLabel::getHeightForWidth (int width) const
{
    const auto border = getBorderSize();
    const int layoutWidth = juce::jmax (8, width - border.getLeft() - border.getRight());

    juce::AttributedString s;
    s.setJustification (getJustificationType());
    s.append (getText(), getFont());
    juce::TextLayout layout;
    layout.createLayout (s, (float) layoutWidth);

    return juce::jmax (minimumHeight,
                       (int) std::ceil (layout.getHeight()) + border.getTop() + border.getBottom());
}

void AutoHeightLabel::textWasChanged()
{
    if (auto* parent = getParentComponent())
        parent->resized();
}

} // namespace form

juce::Rectangle<int> layoutLabelledField (juce::Rectangle<int>& column, juce::Label& label, juce::Component& field,
                                          int fieldHeight)
{
    stylePlainHeadingLabel (label);
    label.setBounds (column.removeFromTop (18));
    column.removeFromTop (4);
    const auto fieldArea = column.removeFromTop (juce::jmax (0, fieldHeight));
    field.setBounds (fieldArea);
    column.removeFromTop (14);
    return fieldArea;
}

juce::String formatByteSize (std::int64_t bytes)
{
    constexpr std::int64_t kb = 1024, mb = kb * 1024, gb = mb * 1024;
    if (bytes <= 0)
        return "0 B";
    if (bytes < kb)
        return juce::String (bytes) + " B";
    if (bytes < mb)
    {
        std::ostringstream s;
        s << (double) bytes / (double) kb;
        return juce::String (s.str()) + " KB";
    }
    char text[64];
    if (bytes < gb)
        std::snprintf (text, sizeof (text), "%.1f MB", (double) bytes / (double) mb);
    else
        std::snprintf (text, sizeof (text), "%.2f GB", (double) bytes / (double) gb);
    return text;
}

bool disableWindowTransitions (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;
    return platform::disableWindowTransitions (peer->getNativeHandle());
}

} // namespace tarvelo
