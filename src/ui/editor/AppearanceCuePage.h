#pragma once

#include "model/SetRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The "Appearance" page of the cue pad editor: the pad's name as shown on
// the cart wall. Edits the editor's working copy in place. Built and owned
// by the CartEditorComponent; message thread only.
class AppearanceCuePage final : public juce::Component
{
public:
    AppearanceCuePage (Cart& cart, std::function<void()> onChanged);

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }

    void resized() override;

private:
    Cart& cart;
    std::function<void()> onChanged;
    juce::Label titleLabel, nameLabel, nameHint;
    juce::TextEditor nameEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppearanceCuePage)
};

} // namespace tarvelo
