#pragma once

#include "model/SetModel.h"
#include "ui/cartwall/BankIdentity.h"
#include "ui/cartwall/CartButtonComponent.h"
#include "ui/widgets/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tarvelo
{

// One panel of the cart wall: a header with the bank chooser and a configure
// button over a scrollable grid of cue pads showing one Bank of the open Set.
// It is the drop target for audio files from outside and for in-app drags.
// It never changes the Set: every action leaves through a callback that the
// main component assigns once. Owned by CartwallView; reads the model only for
// Bank names, grid sizes and which slots hold a cue pad. Message thread only.
class BankPanelComponent final : public juce::Component,
                                 public juce::FileDragAndDropTarget,
                                 public juce::DragAndDropTarget
{
public:
    // Grids never grow past this many rows or columns, whatever a Set asks.
    static constexpr int maxGridSide = 16;
    // Pads never shrink below this; the grid scrolls instead.
    static constexpr int minPadWidth = 54;
    static constexpr int minPadHeight = 42;
    static constexpr int addBankMenuId = 1000000;

    // Callbacks, assigned by the owner; an unassigned one is skipped.
    std::function<void (int bankIndex, int slot)> onPadPressed;
    // The mouse went up after a press: the Bank index and slot are those the
    // press was sent for, even if the panel shows another Bank by now.
    std::function<void (int bankIndex, int slot)> onPadReleased;
    std::function<void (int bankIndex, int slot)> onEmptyPadClicked;
    std::function<void (int bankIndex, int slot)> onEditPad;
    std::function<void (int bankIndex, int slot)> onStopPad;
    std::function<void (int bankIndex, int slot)> onRemovePad;
    std::function<void (int panelIndex, int bankIndex)> onBankSelected;
    std::function<void (int panelIndex)> onPanelActivated;
    std::function<void (int panelIndex)> onConfigurePanel;
    std::function<std::set<int>()> getBanksShownElsewhere;
    std::function<void()> onAddBank;
    std::function<void (int bankIndex, int slot, const juce::StringArray& files, int rejectedCount)> onFilesDropped;
    std::function<void (int fromBank, int fromSlot, int toBank, int toSlot)> onPadMoved;
    std::function<void (int bankIndex, int slot, const juce::String& mediaId)> onDeckRowDropped;
    std::function<void (int bankIndex, int slot, const juce::StringArray& mediaIds)> onMediaDropped;

    BankPanelComponent (const SetModel& model, int panelIndex, int bankIndex, int rows, int cols);
    ~BankPanelComponent() override;

    // Rows and columns are each kept within 1..16. Pads beyond the new size
    // are deleted (a release still owed for one of them is sent first); new
    // pads are wired and shown empty until the owner binds them.
    void setGridSize (int rows, int cols);
    // Clamped into the Set's Banks; takes that Bank's grid size.
    void setBankIndex (int index);
    void layoutHeader (juce::Rectangle<int> area);

    // Pad under a point in panel coordinates, or -1 (outside the visible grid).
    int padIndexAt (juce::Point<int> point) const;
    // The slots `count` dropped items fill, starting at `slot`: free slots from
    // there on (a single item always takes `slot`).
    std::vector<int> chooseDropSlots (int slot, int count) const;
    // Which of this panel's slots hold a cue pad in the model.
    std::vector<bool> occupiedSlots() const;

    // Binds every pad to the model's cue pad in its slot, with the effective
    // loop, play mode and concurrency; `durationText` gives the bottom-row
    // text of a cue pad (empty when not given).
    void showCartsFromModel (const std::function<juce::String (const Cart&)>& durationText = {});

    // The bank chooser: shown asynchronously under the name button.
    void showBankPopup();
    // The chooser's menu as it would be shown now.
    juce::PopupMenu buildBankMenu();
    // Acts on a chooser result. `listed` holds the Banks (by index) as they
    // were when the menu was built: a Bank that is no longer the one listed
    // (another Set was opened, Banks were deleted) is not switched to.
    void handleBankMenuResult (int result, const std::vector<std::optional<BankIdentity>>& listed);

    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }
    void setRightClickStopEnabled (bool enabled);

    int getPanelIndex() const noexcept { return panelIndex; }
    int getBankIndex() const noexcept { return bankIndex; }
    int getRows() const noexcept { return rows; }
    int getCols() const noexcept { return cols; }
    int getNumPads() const noexcept { return (int) pads.size(); }
    CartButtonComponent* getPad (int slot) const noexcept;

    // One title size for every pad of the panel whose name has no size of
    // its own: the smallest its pads' names fit at (0 when none). Pads tell
    // the panel when a name or a pad's size changed.
    float sharedPadTitlePoints();
    void padTitlesChanged();
    juce::Rectangle<int> getNameButtonArea() const noexcept { return nameButtonArea; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }
    IconButton& getConfigureButton() noexcept { return configureButton; }
    bool isPopupOpen() const noexcept { return popupOpen; }

    // Component
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // Files from outside the program
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // In-app drags
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // One Bank in the chooser.
    class BankMenuItem;

private:
    void wirePad (CartButtonComponent& pad);
    void layoutPads();
    void highlightSlots (const std::vector<int>& slots);
    void clearHighlights();
    void highlightForFiles (const juce::StringArray& files, juce::Point<int> point);
    void highlightForItem (const SourceDetails&);
    const Bank* shownBank() const noexcept;
    void activate();

    const SetModel& model;
    const int panelIndex;
    int bankIndex = 0;
    bool active = false;
    IconButton configureButton;
    juce::Font nameFont;
    juce::Component content;
    juce::Viewport viewport;
    std::vector<std::unique_ptr<CartButtonComponent>> pads;
    float sharedTitlePoints = 0.0f;
    bool sharedTitlePointsDirty = true;
    juce::Rectangle<int> nameButtonArea;
    juce::Rectangle<int> headerArea;
    bool hover = false;
    bool popupOpen = false;
    bool rightClickStopEnabled = true;
    int rows = 4;
    int cols = 6;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BankPanelComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankPanelComponent)
};

} // namespace tarvelo
