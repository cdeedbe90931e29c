#pragma once

#include "ui/widgets/FooterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tarvelo
{

// The card shown when the Set to be opened is held read-write by another
// instance: who holds it, three ways to continue (read-only, playback-only,
// a temporary copy), the advanced take-over and Cancel. Fixed at 660 x 468.
// A choice closes the enclosing dialog window first and then reports its
// result once; closing the window otherwise (Escape) reports nothing. Owned
// by its dialog window (showSetLockConflictDialog). Message thread only.
class SetLockConflictDialog final : public juce::Component
{
public:
    static constexpr int defaultWidth = 660, defaultHeight = 468;

    struct Params
    {
        juce::String ownerName;      // instance name of the holder (may be empty)
        std::int32_t ownerNumber = 0; // 0 or less: none known
        std::int64_t ownerPid = 0;    // 0 or less: none known
        bool staleLock = false;       // the holder's lock record was judged stale
    };

    enum class Result : int
    {
        Cancel = 0,
        OpenReadOnly = 1,
        OpenPlaybackOnly = 2,
        CreateTemporaryCopy = 3,
        TakeOverLock = 4
    };

    // One of the three choice cards: an icon plate, a title and a subtitle,
    // drawn in its accent colour.
    class ChoiceCardButton final : public juce::Button
    {
    public:
        enum IconKind : int { eye = 0, play = 1, copy = 2 };

        ChoiceCardButton();
        void setUp (const juce::String& title, const juce::String& subtitle, int iconKind, juce::Colour accent);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        juce::String title, subtitle;
        int iconKind = eye;
        juce::Colour accent;
    };

    SetLockConflictDialog (Params params, std::function<void (Result)> onResult);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The "OPENED BY" value: the holder's name, else "Instance <n>", else
    // "Another Tarvelo instance"; "   PID <pid>" after it when known.
    static juce::String ownerText (const Params& params);
    // The line under the title, stale or live.
    static juce::String subtitleText (bool staleLock);
    static constexpr const char* titleText = "Set Already Open in Another Instance";

    // Ends the enclosing dialog window (which deletes it and this card), then
    // reports the result once.
    void finish (Result result);

    ChoiceCardButton& getCard (int index) noexcept { return cards[index]; }
    juce::Button& getTakeOverButton() noexcept { return takeOverButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    juce::Label& getAdvancedLabel() noexcept { return advancedLabel; }
    juce::Rectangle<int> getOwnerCardBounds() const noexcept { return ownerCard; }
    juce::Rectangle<int> getSectionLabelBounds() const noexcept { return sectionLabel; }
    juce::Rectangle<int> getDividerBounds() const noexcept { return divider; }
    juce::Rectangle<int> getIconBounds() const noexcept { return iconSquare; }
    juce::Rectangle<int> getTitleBounds() const noexcept { return titleArea; }
    juce::Rectangle<int> getSubtitleBounds() const noexcept { return subtitleArea; }

private:
    Params params;
    std::function<void (Result)> onResult;
    ChoiceCardButton cards[3];
    juce::Label advancedLabel;
    FooterButton takeOverButton { FooterButton::primaryLike, "Take Over Lock" };
    FooterButton cancelButton { FooterButton::cancel, "Cancel" };
    juce::Rectangle<int> iconSquare, titleArea, subtitleArea, ownerCard, sectionLabel, divider;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetLockConflictDialog)
};

// Shows the dialog in a window with no title and no title bar, the dialog
// background, not resizable, Escape closing it (no callback then), centred
// on `centreOn` (the screen when null); returns at once. The window owns the
// dialog and deletes itself when closed; valid until then.
juce::DialogWindow* showSetLockConflictDialog (juce::Component* centreOn, const SetLockConflictDialog::Params& params,
                                               std::function<void (SetLockConflictDialog::Result)> onResult);

} // namespace tarvelo
