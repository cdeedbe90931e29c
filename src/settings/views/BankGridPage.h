#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// One assigned pad shown in the Grid page's preview: its slot (row-major,
// 0-based) and its colour (ARGB).
struct BankGridPreviewCell
{
    int slot = 0;
    juce::uint32 colour = 0;
};

// The "Grid" page of the Bank Settings dialog: four standard grid sizes or
// "Custom..." with rows and columns from 1 to 16. Every change goes to the
// change callback at once (the dialog previews it on the cart wall) and to
// the page's own layout preview, which shows where the Bank's assigned pads
// land and how many stay visible. The dialog reads rows and columns on Save.
// Owned by the dialog; message thread only.
class BankGridPage final : public juce::Component
{
public:
    struct Preset
    {
        const char* text;
        int rows, cols;
    };
    static constexpr int presetCount = 5; // the last is "Custom..."
    static const Preset presets[4];

    // 0 to 3 for a standard size, 4 (Custom) for any other pair.
    static int presetIndexFor (int rows, int cols) noexcept;
    // How many of the cells fall inside a rows x cols grid.
    static int countAssignedWithin (const std::vector<BankGridPreviewCell>& cells, int rows, int cols) noexcept;

    class NumberStepper final : public juce::Component
    {
    public:
        NumberStepper();
        ~NumberStepper() override;

        class StepButton final : public juce::Button
        {
        public:
            explicit StepButton (const juce::String& text) : juce::Button (text) {}
            void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        };

        void setRange (int minimum, int maximum, int initial);
        void setValue (int value, bool notify);
        int getValue() const noexcept { return value; }
        StepButton& getMinusButton() noexcept { return minusButton; }
        StepButton& getPlusButton() noexcept { return plusButton; }

        void enablementChanged() override;
        void resized() override;

        std::function<void()> onChange;

    private:
        int minimum = 1, maximum = 16, value = 1;
        juce::Label valueLabel;
        StepButton minusButton { "-" }, plusButton { "+" };
    };

    class GridPresetButton final : public juce::Button
    {
    public:
        explicit GridPresetButton (const juce::String& text) : juce::Button (text) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    class LayoutPreviewComponent final : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;

        int rows = 4, cols = 6;
        std::vector<BankGridPreviewCell> cells;
    };

    BankGridPage (int rows, int cols, std::vector<BankGridPreviewCell> previewCells,
                  std::function<void (int rows, int cols)> onChange);
    ~BankGridPage() override;

    int getRows() const noexcept { return rowsStepper.getValue(); }
    int getCols() const noexcept { return colsStepper.getValue(); }
    int getSelectedPreset() const noexcept { return selectedPreset; }

    // A preset button's click (index 0 to 4).
    void choosePreset (int index);

    NumberStepper& getRowsStepper() noexcept { return rowsStepper; }
    NumberStepper& getColsStepper() noexcept { return colsStepper; }
    GridPresetButton& getPresetButton (int index) noexcept { return *presetButtons[(size_t) index]; }
    const juce::Label& getTotalLabel() const noexcept { return totalLabel; }
    const juce::Label& getAssignedLabel() const noexcept { return assignedLabel; }
    const LayoutPreviewComponent& getLayoutPreview() const noexcept { return layoutPreview; }

    void resized() override;

private:
    void stepperChanged();
    void refreshTotals();
    void notifyChange();

    juce::Label titleLabel, presetsHeading, presetsHint, sizeHeading, rowsLabel, colsLabel, totalLabel, liveHint,
        previewHeading, assignedLabel;
    NumberStepper rowsStepper, colsStepper;
    std::vector<std::unique_ptr<GridPresetButton>> presetButtons;
    LayoutPreviewComponent layoutPreview;
    std::vector<BankGridPreviewCell> previewCells;
    std::function<void (int, int)> onChange;
    int selectedPreset = 4;
    bool suppress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankGridPage)
};

} // namespace tarvelo
