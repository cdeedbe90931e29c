/*
 * Adjusts an existing JUCE component tree in place: one shared walker visits every descendant but
 * not the root, and each public function passes it a visit that picks controls by dynamic_cast.
 * Nothing is remembered between calls; measureWidestLabel raises the caller's own maximum.
 */
#include "settings/views/SelectorWalkers.h"

#include <cmath>

namespace tarvelo
{
namespace
{

// A combo box shows its text in a child label that it lays out itself, so the label passes must
// leave that one alone.
bool isOwnLabelOfComboBox (const juce::Component& c)
{
    return dynamic_cast<const juce::ComboBox*> (c.getParentComponent()) != nullptr;
}

template <typename Visit>
void forEachDescendant (juce::Component& root, Visit&& visit)
{
    // A copy: a visit may reorder or resize children, never add or remove.
    const auto children = root.getChildren();
    for (auto* child : children)
    {
        // The parent comes before its children, so a change made by the visit is in place when
        // they are reached.
        visit (*child);
        forEachDescendant (*child, visit);
    }
}

void recentreToHeight (juce::Component& c, int target)
{
    const int h = c.getHeight();
    // A control without height is left as it is. For a target of 30, one at y 10 and 24 high moves
    // to y 7; a second pass finds the target height and changes nothing.
    if (h > 0 && h != target)
        c.setBounds (c.getX(), c.getY() - (target - h) / 2, c.getWidth(), target);
}

} // namespace

void styleSelectorControls (juce::Component& root)
{
    forEachDescendant (root, [] (juce::Component& c)
    {
        if (dynamic_cast<juce::TextButton*> (&c) != nullptr)
            recentreToHeight (c, 30);
        else if (dynamic_cast<juce::ComboBox*> (&c) != nullptr)
            recentreToHeight (c, 28);
        else if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! isOwnLabelOfComboBox (c))
            label->setJustificationType (juce::Justification::centredLeft);
    });
}

void measureWidestLabel (juce::Component& root, int& maxWidth)
{
    forEachDescendant (root, [&maxWidth] (juce::Component& c)
    {
        auto* label = dynamic_cast<juce::Label*> (&c);
        if (label == nullptr || isOwnLabelOfComboBox (c) || label->getText().isEmpty())
            return;
        maxWidth = juce::jmax (maxWidth, (int) std::ceil (label->getFont().getStringWidthFloat (label->getText())));
    });
}

void alignSelectorLabels (juce::Component& root, int labelX, int labelWidth, int controlX, int rowTolerance)
{
    forEachDescendant (root, [=] (juce::Component& c)
    {
        auto* label = dynamic_cast<juce::Label*> (&c);
        if (label == nullptr || isOwnLabelOfComboBox (c) || c.getWidth() < 1 || label->getText().isEmpty())
            return;
        // The old edges are kept because the search below must judge siblings by where the label
        // stood, not by its new place.
        const int oldX = c.getX(), oldWidth = c.getWidth();
        c.setBounds (labelX, c.getY(), labelWidth, c.getHeight());
        auto* parent = c.getParentComponent();
        if (parent == nullptr)
            return;
        juce::Component* control = nullptr;
        for (auto* sibling : parent->getChildren())
        {
            // Rows are matched by top edges, and an overlap of up to 4 pixels still counts as to
            // the right: a label at x 10 and 100 wide accepts siblings from x 106. The leftmost
            // match wins.
            if (sibling == &c || std::abs (sibling->getY() - c.getY()) > rowTolerance
                || sibling->getX() < oldX + oldWidth - 4)
                continue;
            if (control == nullptr || sibling->getX() < control->getX())
                control = sibling;
        }
        if (control != nullptr && controlX < control->getX())
            control->setBounds (controlX, control->getY(), control->getRight() - controlX, control->getHeight());
    });
}

void capListBoxHeights (juce::Component& root)
{
    forEachDescendant (root, [] (juce::Component& c)
    {
        if (dynamic_cast<juce::ListBox*> (&c) == nullptr || c.getHeight() <= 64)
            return;
        const int oldY = c.getY(), oldHeight = c.getHeight();
        c.setBounds (c.getX(), oldY, c.getWidth(), 64);
        // A label attached to a control follows it by itself (JUCE 7 attaches
        // the selector's row labels): moving it too would move it twice.
        const auto followsItsControl = [] (juce::Component* child)
        {
            auto* label = dynamic_cast<juce::Label*> (child);
            return label != nullptr && label->getAttachedComponent() != nullptr;
        };
        // A list at y 50 and 100 high ended at 150, so siblings starting at 150 or lower move up
        // by 36.
        if (auto* parent = c.getParentComponent())
            for (auto* sibling : parent->getChildren())
                if (sibling != &c && sibling->getY() >= oldY + oldHeight && ! followsItsControl (sibling))
                    sibling->setTopLeftPosition (sibling->getX(), sibling->getY() - (oldHeight - 64));
    });
}

void relabelNoDeviceItems (juce::Component& root)
{
    forEachDescendant (root, [] (juce::Component& c)
    {
        auto* box = dynamic_cast<juce::ComboBox*> (&c);
        if (box == nullptr || box->indexOfItemId (-1) < 0)
            return;
        if (box->getItemText (box->indexOfItemId (-1)) != "Disabled")
            box->changeItemText (-1, "Disabled");
        // JUCE reports id 0 for no selection, so the first test covers that and the entry itself;
        // the text test skips a box that already shows it.
        if (box->getSelectedId() <= 0 && box->getText() != "Disabled")
            box->setSelectedId (-1, juce::dontSendNotification);
    });
}

} // namespace tarvelo
