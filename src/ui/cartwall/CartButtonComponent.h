#pragma once

#include "model/SetRecords.h"
#include "ui/cartwall/CartButtonGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace tarvelo
{

// One cue pad of the cart wall: draws one slot of a Bank (empty, loaded,
// playing, drop target) and turns mouse gestures into callbacks. Created and
// owned by a BankPanelComponent, which wires the callbacks; its display state
// is written by the panel and by the main component's refresh and live status.
//
// The pad keeps its own copy of the cue pad it shows (showCart copies it), so
// a cue pad removed or moved in the model can never leave it reading freed
// memory; the owner calls showCart again after any edit.
class CartButtonComponent final : public juce::Component,
                                  public juce::SettableTooltipClient,
                                  private juce::Timer
{
public:
    CartButtonComponent();
    ~CartButtonComponent() override;

    // Callbacks (an unassigned one is skipped).
    std::function<void (int slot)> onPress;                 // left press on a loaded pad
    // Mouse up after onPress, with the Bank index and slot the press was sent
    // for, even when the pad was moved to another Bank or slot meanwhile.
    std::function<void (int bankIndex, int slot)> onRelease;
    std::function<void (int slot)> onAssign;                // press on the add mark of an empty pad
    std::function<void (int slot)> onEdit;                  // Alt+press or Shift+press on a loaded pad
    std::function<void (int slot)> onStop;                  // right press on a loaded pad
    std::function<void (int slot)> onRemove;                // Ctrl+Alt+press on a loaded pad

    // Shows a cue pad: `cart` is copied and never kept (null = empty slot).
    // playMode 0 restart, 1 piano, 2 toggle; concurrency 1 single, else multi.
    void showCart (const Cart* cart, const juce::String& durationText, bool looped, int playMode, int concurrency);
    void setSlot (int bankIndex, int slot, const juce::String& hotkeyLabel);

    // Owner-written state; each repaints only when it changed.
    void setPlaying (bool shouldBePlaying);       // runs the 30 Hz meter timer while true
    void setProgress (float newProgress);         // repaints after a move of 0.005 or more
    void setDurationText (const juce::String& text);
    // Readiness 0..4 (padSampleState...): a mark in the top right corner,
    // the warning mark for a failed decode.
    void setSampleState (int state);
    // Route diagnostic 0..8, a labelled pill (0 draws none).
    void setRouteDiagnostic (int diagnostic);
    bool setDropHighlight (bool shouldHighlight); // true when it changed
    void setRightClickStopEnabled (bool enabled) noexcept { rightClickStopEnabled = enabled; }

    // Sends the release still owed for a press, as if the mouse went up. The
    // bank panel calls it before it deletes the pad.
    void flushOwedRelease();

    // Read access.
    const Cart* getShownCart() const noexcept { return shownCart ? &*shownCart : nullptr; }
    bool isLoaded() const noexcept;
    int getBankIndex() const noexcept { return bankIndex; }
    int getSlot() const noexcept { return slot; }
    const juce::String& getHotkeyLabel() const noexcept { return hotkeyLabel; }
    const juce::String& getDurationText() const noexcept { return durationText; }
    bool isPlaying() const noexcept { return playing; }
    float getProgress() const noexcept { return progress; }
    int getSampleState() const noexcept { return sampleState; }
    int getRouteDiagnostic() const noexcept { return routeDiagnostic; }
    bool isDropHighlighted() const noexcept { return dropHighlight; }
    bool isPressed() const noexcept { return pressed; }
    bool isReleaseOwed() const noexcept { return pressSent; }
    bool isMeterTimerRunning() const noexcept { return isTimerRunning(); }
    bool getRightClickStopEnabled() const noexcept { return rightClickStopEnabled; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // Milliseconds for the level meter; the high-resolution counter when
    // empty. Pictures in tests use a fixed time.
    std::function<double()> meterClockMs;

    // The title size (points) this pad's name fits at, broken between words,
    // in its resting box; 0 for an empty pad or a name with its own size.
    // Its Bank panel draws every such pad at the smallest of these.
    float fittedTitlePoints();

private:
    struct TitleGeometry
    {
        juce::Rectangle<float> box;
        int maxLines = 1;
    };
    TitleGeometry titleGeometry (bool whilePressed) const;
    float titlePointsToDraw (const TitleGeometry& geometry);
    void timerCallback() override;
    void paintLoaded (juce::Graphics&, float s, juce::Rectangle<int> inner);
    void paintEmpty (juce::Graphics&, float s, juce::Rectangle<int> inner);
    void refreshFonts();
    const juce::Font& modeChipFontFor (float rowHeight, float s);
    const juce::Font& titleFontFor (juce::Rectangle<float> box, int maxLines);

    int bankIndex = 0;
    int slot = 0;
    juce::String hotkeyLabel;
    juce::String durationText;
    std::optional<Cart> shownCart;
    bool looped = false;
    int playMode = 0;
    int concurrency = 0;
    bool playing = false;
    bool hover = false;
    bool pressed = false;
    bool dropHighlight = false;
    float progress = 0.0f;
    int sampleState = 0;
    int routeDiagnostic = 0;
    bool dragArmed = false;
    bool dragAsCart = false;
    juce::Point<int> pressPosition;
    bool pressSent = false;
    int pressBankIndex = 0;
    int pressSlot = 0;
    bool rightClickStopEnabled = true;

    // Texts worked out once per showCart, fonts once per size, so painting at
    // 30 Hz builds nothing but text layout.
    juce::String titleText, midiText, groupText;
    float fontScale = -1.0f;
    juce::Font chipFont, groupFont, rowFont, markFont;
    float modeChipFontRow = -1.0f;
    juce::Font modeChipFont;
    juce::Point<float> titleFontBox { -1.0f, -1.0f };
    int titleFontLines = 0;
    float titleFittedPoints = 0.0f;
    juce::Font titleFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CartButtonComponent)
};

} // namespace tarvelo
