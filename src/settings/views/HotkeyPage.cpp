/*
 * Lets the user switch positional key triggering on or off, pick a keyboard layout and edit a
 * custom one cell by cell. KeyboardPresetPreview draws the 6 x 4 cells and turns a click followed
 * by a key into a cell and key code; HotkeyPage writes that into customKeys, rebuilds the layout
 * text and reports it. customKeys outlives a switch to a preset, so choosing Custom again brings
 * the edited keys back. In the layout text a cell's position is its meaning, so empty cells are
 * written as spaces.
 */
#include "settings/views/HotkeyPage.h"

#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{
namespace
{
constexpr int customItemId = 4; // the preset count plus one

// Never takes more than is left, so a page that is too small ends in empty bounds rather than
// negative ones.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (std::clamp (height, 0, std::max (0, area.getHeight())));
}

// An empty cell has to give a space and not an empty string, otherwise the keys after it would
// move up one cell in the layout text.
juce::String keyCharacter (std::int32_t code)
{
    return code > 0 ? juce::String::charToString ((juce::juce_wchar) code) : juce::String (" ");
}
} // namespace

// Lays the text out as topLeft-aligned glyphs with ample height, up to 1000 lines and a scale of
// 1, so it wraps instead of shrinking, and returns the height of the result. One special character
// is measured as four spaces. A width below 1 counts as 1.
int measureWrappedTextHeight (const juce::String& text, const juce::Font& font, int width)
{
    const auto measured = text.replace (juce::String::fromUTF8 ("\xe2\x9a\xa0"), "    ");
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, measured, 0.0f, 0.0f, (float) std::max (width, 1), 100000.0f,
                          juce::Justification::topLeft, 1000, 1.0f);
    return juce::roundToInt (glyphs.getBoundingBox (0, -1, true).getHeight());
}

//==============================================================================
KeyboardPresetPreview::KeyboardPresetPreview()
{
    // Starts with a preset so that there is something to draw before setLayout(), and takes no
    // focus until it is made editable.
    shown = findPadKeyLayoutPreset ("qwerty");
    setWantsKeyboardFocus (false);
}

KeyboardPresetPreview::~KeyboardPresetPreview() = default;

void KeyboardPresetPreview::setLayout (const PadKeyLayout& layout)
{
    shown.id = layout.id;
    shown.displayName = layout.displayName;
    shown.keys = layout.keys;
    repaint();
}

// Leaving edit mode also drops a cell that is waiting for a key. Setting the same state again
// returns early and leaves a waiting cell alone.
void KeyboardPresetPreview::setEditable (bool shouldBeEditable)
{
    if (editable == shouldBeEditable)
        return;
    editable = shouldBeEditable;
    setWantsKeyboardFocus (editable);
    setMouseCursor (editable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (! editable)
        listeningCell = -1;
    repaint();
}

// Affects only how strongly the cells are drawn; whether they can be clicked depends on editable.
void KeyboardPresetPreview::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    repaint();
}

// The 20 and 12 are the five gaps between columns and three between rows, 4 each. At 320 x 212 a
// cell is 50 x 50, so cell 8 (column 2, row 1) starts at x 108, y 54.
juce::Rectangle<float> KeyboardPresetPreview::cellBounds (int cell) const
{
    const float cw = ((float) getWidth() - 20.0f) / 6.0f;
    const float ch = ((float) getHeight() - 12.0f) / 4.0f;
    return { (float) (cell % 6) * (cw + 4.0f), (float) (cell / 6) * (ch + 4.0f), cw, ch };
}

// Divides by cell plus gap, so a click in a gap counts for the cell to its left or above. At 320 x
// 212 the point (106, 60) gives column 1, row 1 and so cell 7.
int KeyboardPresetPreview::cellAt (juce::Point<int> p) const
{
    const float cw = ((float) getWidth() - 20.0f) / 6.0f;
    const float ch = ((float) getHeight() - 12.0f) / 4.0f;
    // Negative points must be refused before the division, because the cast to int rounds towards
    // zero and would place a point just outside in column or row 0.
    if (cw + 4.0f <= 0.0f || ch + 4.0f <= 0.0f || p.x < 0 || p.y < 0)
        return -1;
    const int column = (int) ((float) p.x / (cw + 4.0f));
    const int row = (int) ((float) p.y / (ch + 4.0f));
    if (column < 0 || column > 5 || row < 0 || row > 3)
        return -1;
    return row * 6 + column;
}

void KeyboardPresetPreview::mouseDown (const juce::MouseEvent& e)
{
    if (! editable)
        return;
    const int cell = cellAt (e.getPosition());
    if (cell < 0)
        return;
    // A right click empties the cell at once by reporting key 0, and ends any wait for a key.
    if (e.mods.isRightButtonDown())
    {
        listeningCell = -1;
        if (onCellKeyAssigned)
            onCellKeyAssigned (cell, 0);
    }
    else
    {
        // The cell now waits for the next key, which reaches keyPressed() only if the preview has
        // keyboard focus.
        listeningCell = cell;
        grabKeyboardFocus();
    }
    repaint();
}

// Returns true for keys it uses or swallows, and false to let a key travel on. A swallowed key
// without a usable character leaves the cell waiting, so the user can try another.
bool KeyboardPresetPreview::keyPressed (const juce::KeyPress& key)
{
    if (! editable || listeningCell < 0)
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        listeningCell = -1;
        repaint();
        return true;
    }
    // Tab and Return are passed on and keep their usual role in the dialog; they cannot be
    // assigned.
    if (code == juce::KeyPress::tabKey || code == juce::KeyPress::returnKey)
        return false;

    int assigned = 0;
    // This test comes before the one for large codes because Delete is itself an extended code on
    // some platforms. Space clears as well, since a space in the layout text means an empty cell.
    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey || code == juce::KeyPress::spaceKey)
        assigned = 0;
    else
    {
        // Function keys, arrows and the like carry the extended-key flag:
        // they have no character to store.
        if (code > 0xffff)
            return true;
        // Letters are kept in lower case: Q arrives as 81 and is stored as 113. Anything below 33
        // is a control character or space and is not accepted.
        assigned = (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code);
        if (assigned < 33)
            return true;
    }

    const int cell = listeningCell;
    if (onCellKeyAssigned)
        onCellKeyAssigned (cell, assigned);
    listeningCell = -1;
    repaint();
    return true;
}

// Without focus no key can arrive, so the waiting cell gives up instead of showing its prompt for
// good.
void KeyboardPresetPreview::focusLost (FocusChangeType)
{
    if (listeningCell != -1)
    {
        listeningCell = -1;
        repaint();
    }
}

void KeyboardPresetPreview::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    // Cells are dimmed when the preview is neither active nor editable, so a custom layout stays
    // fully visible even with positional triggering off.
    const float alpha = active || editable ? 1.0f : 0.4f;
    const auto faded = [&] (int index) { return theme.colour (index).withMultipliedAlpha (alpha); };
    for (int i = 0; i < PadKeyLayout::numKeys; ++i)
    {
        const auto r = cellBounds (i);
        g.setColour (faded (3));
        g.fillRoundedRectangle (r, 3.0f);

        const juce::Rectangle<float> outline (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                                              std::max (r.getHeight() - 1.0f, 0.0f));
        const bool listening = i == listeningCell;
        g.setColour (listening ? theme.colour (14) : faded (8));
        g.drawRoundedRectangle (outline, 3.0f, listening ? 1.6f : 1.0f);

        g.setFont (uiFontOfHeight (16.0f));
        g.setColour (faded (13));
        g.drawText (juce::String (i + 1),
                    juce::Rectangle<float> (r.getX() + 5.0f, r.getY() + 3.0f, std::max (r.getWidth() - 10.0f, 0.0f),
                                            std::max (r.getHeight() - 6.0f, 0.0f)),
                    juce::Justification::topLeft, true);

        // The prompt replaces the key text, hence the continue; the cell number is already drawn.
        if (listening)
        {
            g.setColour (theme.colour (14));
            g.drawText (juce::String::fromUTF8 ("press a key\xe2\x80\xa6"), r, juce::Justification::centred, true);
            continue;
        }
        g.setFont (uiFontOfHeight (20.0f, true));
        const auto key = shown.keys[(size_t) i];
        // Keys are stored in lower case and shown in upper case; an empty cell gets a dash.
        if (key > 0)
        {
            g.setColour (faded (11));
            g.drawText (keyCharacter (key).toUpperCase(), r, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (faded (13));
            g.drawText (juce::String::fromUTF8 ("\xe2\x80\x94"), r, juce::Justification::centred, false);
        }
    }
}

//==============================================================================
HotkeyPage::HotkeyPage (HotkeyMode mode, const juce::String& presetId, const juce::String& storedCustomLayout,
                        std::function<void (HotkeyMode)> modeChanged,
                        std::function<void (const juce::String&)> presetChanged,
                        std::function<void (const juce::String&)> customLayoutChanged)
    : onModeChanged (std::move (modeChanged)), onPresetChanged (std::move (presetChanged)),
      onCustomLayoutChanged (std::move (customLayoutChanged))
{
    // Read whatever preset is selected, so the stored custom keys are ready if the user switches
    // to Custom later.
    customKeys = makeCustomPadKeyLayout (storedCustomLayout).keys;

    titleLabel.setText ("Keyboard Triggers", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    addAndMakeVisible (titleLabel);

    offToggle.setButtonText (juce::String::fromUTF8 ("Off \xe2\x80\x94 carts trigger only on their own assigned hotkey label"));
    positionalToggle.setButtonText (
        juce::String::fromUTF8 ("Positional \xe2\x80\x94 the layout below triggers pads by location in the focused Bank"));
    // The shared radio group keeps the two toggles exclusive. Their state is set without
    // notification and before onClick is assigned, so building the page reports no mode change.
    for (auto* toggle : { &offToggle, &positionalToggle })
    {
        toggle->setRadioGroupId (1);
        toggle->setClickingTogglesState (true);
        addAndMakeVisible (*toggle);
    }
    offToggle.setToggleState (mode == HotkeyMode::Off, juce::dontSendNotification);
    positionalToggle.setToggleState (mode == HotkeyMode::Positional, juce::dontSendNotification);
    offToggle.onClick = [this] { modeClicked (offToggle, HotkeyMode::Off); };
    positionalToggle.onClick = [this] { modeClicked (positionalToggle, HotkeyMode::Positional); };

    layoutLabel.setText ("Keyboard layout", juce::dontSendNotification);
    styleHeadingLabel (layoutLabel);
    addAndMakeVisible (layoutLabel);

    markComboBoxAsFormControl (layoutList);
    // Item ids start at 1, since a ComboBox keeps 0 for "nothing selected". With n presets, preset
    // i has id i + 1 and Custom has n + 1.
    const auto& presets = padKeyLayoutPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        layoutList.addItem (presets[i].displayName, (int) i + 1);
    layoutList.addItem ("Custom (editable)", (int) presets.size() + 1);
    // An id that matches no preset leaves the first item selected.
    int selected = 1;
    if (presetId == "custom")
        selected = (int) presets.size() + 1;
    else
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i].id == presetId)
                selected = (int) i + 1;
    layoutList.setSelectedId (selected, juce::dontSendNotification);
    layoutList.onChange = [this] { layoutChosen(); };
    addAndMakeVisible (layoutList);

    styleHintLabel (hintLabel);
    addAndMakeVisible (hintLabel);

    preview.onCellKeyAssigned = [this] (int cell, int keyCode) { cellKeyAssigned (cell, keyCode); };
    // Repeats the visible part of switchToCustomLayout() instead of calling it, because that would
    // report "custom" to the owner as if the user had just chosen it.
    if (presetId == "custom")
    {
        preview.setLayout (makeCustomPadKeyLayout (customLayoutText()));
        preview.setEditable (true);
        hintLabel.setText (customHint, juce::dontSendNotification);
    }
    else
    {
        preview.setLayout (findPadKeyLayoutPreset (presetId));
        hintLabel.setText (positionalHint, juce::dontSendNotification);
    }
    resized();
    addAndMakeVisible (preview);
    syncPreviewActive();
}

HotkeyPage::~HotkeyPage() = default;

// Writes one character per cell in cell order, so keys q, none, e begin the text with "q e".
// Trailing spaces stay in, which keeps its length fixed.
juce::String HotkeyPage::customLayoutText() const
{
    juce::String text;
    for (const auto key : customKeys)
        text << keyCharacter (key);
    return text;
}

void HotkeyPage::syncPreviewActive()
{
    preview.setActive (positionalToggle.getToggleState());
}

// When one radio button turns on, the click handler of the one turned off can run too. The check
// lets only the toggle that is now on report its mode.
void HotkeyPage::modeClicked (juce::ToggleButton& toggle, HotkeyMode mode)
{
    if (! toggle.getToggleState())
        return;
    syncPreviewActive();
    if (onModeChanged)
        onModeChanged (mode);
}

// Reports only the id "custom"; the layout text goes to the owner from cellKeyAssigned(), when a
// cell changes. The new hint may wrap to another height, hence resized().
void HotkeyPage::switchToCustomLayout()
{
    preview.setLayout (makeCustomPadKeyLayout (customLayoutText()));
    preview.setEditable (true);
    if (onPresetChanged)
        onPresetChanged ("custom");
    hintLabel.setText (customHint, juce::dontSendNotification);
    resized();
}

void HotkeyPage::layoutChosen()
{
    const int id = layoutList.getSelectedId();
    const auto& presets = padKeyLayoutPresets();
    if (id == (int) presets.size() + 1)
        return switchToCustomLayout();
    // Id 0, with nothing selected, becomes -1 and is ignored.
    const int index = id - 1;
    if (index < 0 || index >= (int) presets.size())
        return;
    // Ending edit mode first also cancels a cell still waiting for a key, so that key cannot be
    // assigned while a preset is shown. customKeys is left as it is.
    preview.setEditable (false);
    preview.setLayout (presets[(size_t) index]);
    if (onPresetChanged)
        onPresetChanged (presets[(size_t) index].id);
    hintLabel.setText (positionalHint, juce::dontSendNotification);
    resized();
}

// Takes key 0 for an emptied cell. The preview is rebuilt from the same text that goes to the
// owner, so it shows what that text yields when read back. Assigning 113 to cell 7 makes the
// eighth character "q".
void HotkeyPage::cellKeyAssigned (int cell, int keyCode)
{
    if (cell < 0 || cell >= PadKeyLayout::numKeys)
        return;
    customKeys[(size_t) cell] = keyCode;
    const auto text = customLayoutText();
    preview.setLayout (makeCustomPadKeyLayout (text));
    if (onCustomLayoutChanged)
        onCustomLayoutChanged (text);
}

void HotkeyPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    area.setSize (std::max (0, area.getWidth()), std::max (0, area.getHeight()));
    titleLabel.setBounds (takeTop (area, 24));
    takeTop (area, 14);
    offToggle.setBounds (takeTop (area, 28));
    positionalToggle.setBounds (takeTop (area, 28));
    takeTop (area, 14);
    layoutLabel.setBounds (takeTop (area, 18));
    takeTop (area, 4);
    layoutList.setBounds (takeTop (area, 30).withWidth (std::min (260, area.getWidth())));
    takeTop (area, 14);

    // The hint is measured and taken from the bottom first, and the preview gets the rest less a
    // gap of 8, up to 256. On a page 500 high, 468 lie inside the margins and the rows above use
    // 174, leaving 294; a hint text 40 high takes 46, so the preview is 248 - 8 = 240 high.
    const int textHeight = measureWrappedTextHeight (hintLabel.getText(), uiFontOfHeight (16.0f), area.getWidth());
    hintLabel.setBounds (area.removeFromBottom (std::min (area.getHeight(), textHeight + 6)));
    preview.setBounds (area.withHeight (std::max (0, std::min (area.getHeight() - 8, 256))));
}

} // namespace tarvelo
