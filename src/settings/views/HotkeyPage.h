#pragma once

#include "ui/keyboard/PadKeyLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace tarvelo
{

// The height in whole pixels that `text` takes wrapped into `width` with
// `font` (a warning sign counts as four spaces). Settings pages size their
// hint texts with it.
int measureWrappedTextHeight (const juce::String& text, const juce::Font& font, int width);

// The 24 cells of a pad key layout, 6 across and 4 down, each showing its
// key. While it shows the custom layout a left click makes a cell listen
// for the key that should fire it; a right click, Backspace, Delete or
// Space clears it; Escape cancels. Owned by the Keyboard page.
class KeyboardPresetPreview final : public juce::Component
{
public:
    KeyboardPresetPreview();
    ~KeyboardPresetPreview() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;

    void setLayout (const PadKeyLayout& layout);
    const PadKeyLayout& getLayout() const noexcept { return shown; }
    // Editing on: clicks and keys edit the cells. Off: the listening cell is
    // dropped.
    void setEditable (bool shouldBeEditable);
    // Positional mode on; the preview is drawn faded while off and not
    // editable. Repaints when the flag changes.
    void setActive (bool shouldBeActive);

    // The cell index of a point, or -1 outside the grid.
    int cellAt (juce::Point<int> p) const;
    juce::Rectangle<float> cellBounds (int cell) const;

    // (cell index, key code); 0 clears the cell.
    std::function<void (int, int)> onCellKeyAssigned;
    bool active = true;
    bool editable = false;
    int listeningCell = -1;

private:
    PadKeyLayout shown;
};

// The "Keyboard" page of the application settings: the positional trigger
// switch (Off / Positional), the pad key layout (three presets or the
// custom layout) and the preview in which the custom layout is edited.
// Every change goes to its callback at once. Owned by the settings window.
class HotkeyPage final : public juce::Component
{
public:
    HotkeyPage (HotkeyMode mode, const juce::String& presetId, const juce::String& customLayoutText,
                std::function<void (HotkeyMode)> onModeChanged, std::function<void (const juce::String&)> onPresetChanged,
                std::function<void (const juce::String&)> onCustomLayoutChanged);
    ~HotkeyPage() override;

    void resized() override;

    // The page's custom keys as 24 characters, a space for a cell without key.
    juce::String customLayoutText() const;
    void switchToCustomLayout();
    void syncPreviewActive();

    static inline const juce::String customHint = juce::String::fromUTF8 (
        "Custom layout \xe2\x80\x94 click a cell, then press the key that should fire that pad. Right-click (or "
        "Backspace/Delete/Space) clears a cell, Esc cancels. Triggers stay bank-bounded.");
    static inline const juce::String positionalHint = juce::String::fromUTF8 (
        "Positional triggers stay bank-bounded \xe2\x80\x94 the same keys always fire the focused Bank's pads. Pick the "
        "layout that matches your physical keyboard so the keys land on the right slots. The overlay never writes a "
        "cart's own hotkey label.");

    // For tests and the window's layout.
    juce::ToggleButton& getOffToggle() noexcept { return offToggle; }
    juce::ToggleButton& getPositionalToggle() noexcept { return positionalToggle; }
    juce::ComboBox& getLayoutList() noexcept { return layoutList; }
    KeyboardPresetPreview& getPreview() noexcept { return preview; }
    const juce::Label& getHintLabel() const noexcept { return hintLabel; }

    std::function<void (HotkeyMode)> onModeChanged;
    std::function<void (const juce::String&)> onPresetChanged;
    std::function<void (const juce::String&)> onCustomLayoutChanged;

private:
    void modeClicked (juce::ToggleButton& toggle, HotkeyMode mode);
    void layoutChosen();
    void cellKeyAssigned (int cell, int keyCode);

    juce::Label titleLabel;
    juce::Label layoutLabel;
    juce::Label hintLabel;
    juce::ToggleButton offToggle;
    juce::ToggleButton positionalToggle;
    juce::ComboBox layoutList;
    KeyboardPresetPreview preview;
    std::array<std::int32_t, PadKeyLayout::numKeys> customKeys {};
};

} // namespace tarvelo
