/*
 * Draws a header with the shown Bank's name over a scrolling grid of pads, and turns clicks, menu
 * choices and drops into callbacks that carry indexes. setBankIndex() takes the Bank's grid size
 * to setGridSize(), which creates, wires and numbers the pads before resized() places them.
 * Filling the pads is a separate step: after a switch they show the new Bank's carts only once
 * showCartsFromModel() has run. Drags find their slot with padIndexAt() and light pads through
 * chooseDropSlots(). The Bank menu answers later, so its result is checked against identities
 * taken when it opened.
 */
#include "ui/cartwall/BankPanelComponent.h"

#include "ui/cartwall/BankMarkers.h"
#include "ui/cartwall/BankPanelDrops.h"
#include "ui/cartwall/CueGridDropPlanning.h"
#include "ui/theme/BuiltInIcons.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{
namespace
{

constexpr int headerHeight = 30;
// The active border in paint() is 2 px thick and lies under the child components, so the viewport
// has to stay at least this far from the edges or it would cover the border.
constexpr int bodyInset = 2;

juce::Font bankNameFont()
{
    return uiFontOfPoints (12.5f, true);
}

// A chevron under or over the name button's centre line.
void drawChevron (juce::Graphics& g, float x, float centreY, bool up, juce::Colour colour)
{
    // y grows downwards: for an up chevron dy is -2.25, so the ends sit 2.25 below centreY and the
    // tip 2.25 above it.
    const auto dy = up ? -2.25f : 2.25f;
    juce::Path path;
    path.startNewSubPath (x - 4.5f, centreY - dy);
    path.lineTo (x, centreY + dy);
    path.lineTo (x + 4.5f, centreY - dy);
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace

//==============================================================================
class BankPanelComponent::BankMenuItem final : public juce::PopupMenu::CustomComponent
{
public:
    // The entry keeps its own name, colour and current flag, not a pointer to the Bank, because
    // the menu stays open while the model may change.
    BankMenuItem (const juce::String& bankName, juce::Colour marker, bool current)
        : name (bankName), markerColour (marker), isCurrent (current)
    {
    }

    void getIdealSize (int& idealWidth, int& idealHeight) override
    {
        idealWidth = 180;
        idealHeight = 28;
    }

    void paint (juce::Graphics& g) override
    {
        const auto& theme = currentTheme();
        const auto bounds = getLocalBounds();
        if (isItemHighlighted())
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
            g.fillRect (bounds);
        }
        if (isCurrent)
        {
            g.setColour (theme.accent.withAlpha (0.12f));
            g.fillRect (bounds);
            g.setColour (theme.accent);
            g.fillRect (bounds.withWidth (3));
        }
        g.setColour (markerColour);
        g.fillEllipse (18.0f - 4.5f, (float) bounds.getCentreY() - 4.5f, 9.0f, 9.0f);

        g.setColour (isCurrent || isItemHighlighted() ? theme.textPrimary : theme.textSecondary);
        g.setFont (uiFontOfHeight (16.0f, isCurrent));
        g.drawText (name, bounds.withLeft (33).withTrimmedRight (12), juce::Justification::centredLeft, true);
    }

    const juce::String name;
    const juce::Colour markerColour;
    const bool isCurrent;
};

//==============================================================================
BankPanelComponent::BankPanelComponent (const SetModel& modelToUse, int panelIndexToUse, int bankIndexToUse,
                                        int initialRows, int initialCols)
    : model (modelToUse),
      panelIndex (panelIndexToUse),
      bankIndex (bankIndexToUse),
      configureButton (BuiltInIcon::settings, "Configure this panel"),
      nameFont (bankNameFont())
{
    // Clicking the button reports the panel index only; it neither activates the panel nor touches
    // the shown Bank.
    configureButton.iconInset = 0.21f;
    configureButton.onClick = [this] {
        if (onConfigurePanel)
            onConfigurePanel (panelIndex);
    };

    // Clicks between pads fall through to the panel.
    content.setInterceptsMouseClicks (false, true);
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, true, true, true);
    addAndMakeVisible (viewport);
    addAndMakeVisible (configureButton);

    // Creates the first pads. The panel has no size yet, so the layout done here is provisional
    // and resized() repeats it when the owner sets the bounds. The Bank index is taken as given,
    // without the clamping of setBankIndex().
    setGridSize (initialRows, initialCols);
}

BankPanelComponent::~BankPanelComponent()
{
    // Pads go first, while the panel they live in is still whole.
    pads.clear();
}

CartButtonComponent* BankPanelComponent::getPad (int slot) const noexcept
{
    // A pad's position in the vector is its slot; setGridSize() keeps the two equal. Slots outside
    // the grid, such as a cart left beyond a smaller grid, give nullptr.
    return slot >= 0 && slot < (int) pads.size() ? pads[(size_t) slot].get() : nullptr;
}

// Worked out on demand and kept until padTitlesChanged() marks it stale. Pads that answer 0 have
// no say: answers of 14, 0 and 11 give 11.
float BankPanelComponent::sharedPadTitlePoints()
{
    if (sharedTitlePointsDirty)
    {
        // Cleared before the pads are asked, so a change reported while they answer marks the size
        // stale again instead of being lost.
        sharedTitlePointsDirty = false;
        sharedTitlePoints = 0.0f;
        for (auto& pad : pads)
            if (const auto points = pad->fittedTitlePoints(); points > 0.0f)
                sharedTitlePoints = sharedTitlePoints > 0.0f ? std::min (sharedTitlePoints, points) : points;
    }
    return sharedTitlePoints;
}

void BankPanelComponent::padTitlesChanged()
{
    // A stale size has not been read since the last change, so further changes before the next
    // read need no second round of repaints.
    if (sharedTitlePointsDirty)
        return;
    sharedTitlePointsDirty = true;
    for (auto& pad : pads)
        pad->repaint();
}

// Looked up afresh on each call, so no pointer to a Bank outlives a change of the Set. Callers
// must handle nullptr, for instance when the Set has no Banks.
const Bank* BankPanelComponent::shownBank() const noexcept
{
    return model.findBank (bankIndex);
}

// Only asks the owner: the active flag and its border change when the owner calls setActive().
void BankPanelComponent::activate()
{
    if (onPanelActivated)
        onPanelActivated (panelIndex);
}

void BankPanelComponent::setGridSize (int newRows, int newCols)
{
    // Both sides end up at least 1, which layoutPads() relies on when it divides by them. A
    // request for 0 x 20 gives 1 x 16, that is 16 pads.
    rows = std::clamp (newRows, 1, maxGridSide);
    cols = std::clamp (newCols, 1, maxGridSide);
    const auto wanted = (size_t) (rows * cols);

    // Pads leave from the end, so the remaining ones keep their slots. The owed release is sent
    // while the pad and its callbacks still exist; afterwards nobody could send it.
    while (pads.size() > wanted)
    {
        pads.back()->flushOwedRelease();
        pads.pop_back();
    }
    while (pads.size() < wanted)
    {
        auto pad = std::make_unique<CartButtonComponent>();
        wirePad (*pad);
        // New pads take over the current setting here, since setRightClickStopEnabled() reaches
        // only the pads that exist when it is called.
        pad->setRightClickStopEnabled (rightClickStopEnabled);
        content.addAndMakeVisible (*pad);
        pads.push_back (std::move (pad));
    }
    // Numbers old and new pads alike, row by row, and hands each its own hotkey label back so that
    // renumbering does not lose it.
    for (size_t i = 0; i < pads.size(); ++i)
        pads[i]->setSlot (bankIndex, (int) i, pads[i]->getHotkeyLabel());

    // Called directly because the panel's bounds have not changed, so JUCE would not call it and
    // new pads would have no place.
    resized();
    repaint();
}

void BankPanelComponent::setBankIndex (int index)
{
    const auto count = (int) model.banks.size();
    // With 3 Banks an index of 7 becomes 2. With no Banks the upper limit is 0, not -1, which
    // keeps the range valid for std::clamp.
    bankIndex = std::clamp (index, 0, std::max (0, count - 1));

    if (auto* bank = shownBank())
        setGridSize (bank->gridRows, bank->gridCols);

    // setGridSize() has already done this when the Bank was found; the loop covers the case where
    // it was not and the grid kept its size.
    for (auto& pad : pads)
        pad->setSlot (bankIndex, pad->getSlot(), pad->getHotkeyLabel());

    // The button's width follows the Bank's name, so it is laid out again in the header area
    // remembered from the last layout.
    layoutHeader (headerArea);
    repaint();
}

void BankPanelComponent::layoutHeader (juce::Rectangle<int> area)
{
    headerArea = area;
    const auto* bank = shownBank();
    // A missing Bank counts as an empty name, so the button keeps its minimum width.
    const auto textWidth = juce::roundToInt (nameFont.getStringWidthFloat (bank != nullptr ? bank->name : juce::String()));
    // Of the 57 px beside the text, paint() uses 27 on the left for the marker and 18 on the right
    // for the chevron; 12 are spare. A 60 px name gives a 117 px button with 72 px for text; a 10
    // px name gets the minimum of 80. A narrow header caps both, and the name is then cut short.
    const auto width = std::min (area.getWidth(), std::max (80, textWidth + 57));
    const auto height = std::min (26, area.getHeight());
    nameButtonArea = { area.getX(), area.getY() + (area.getHeight() - height) / 2, width, height };
}

// The callbacks read bankIndex when they fire, not when they are wired, so a pad needs no new
// wiring after a Bank switch. Press and assign activate the panel before the action goes out;
// edit, stop and remove leave the active panel as it is.
void BankPanelComponent::wirePad (CartButtonComponent& pad)
{
    pad.onPress = [this] (int slot) {
        activate();
        if (onPadPressed)
            onPadPressed (bankIndex, slot);
    };
    // The Bank comes from the pad here instead of from bankIndex: a press sent for Bank 2 must be
    // released on Bank 2, or that press would never get its release.
    pad.onRelease = [this] (int pressBank, int pressSlot) {
        if (onPadReleased)
            onPadReleased (pressBank, pressSlot);
    };
    pad.onAssign = [this] (int slot) {
        activate();
        if (onEmptyPadClicked)
            onEmptyPadClicked (bankIndex, slot);
    };
    pad.onEdit = [this] (int slot) {
        if (onEditPad)
            onEditPad (bankIndex, slot);
    };
    pad.onStop = [this] (int slot) {
        if (onStopPad)
            onStopPad (bankIndex, slot);
    };
    pad.onRemove = [this] (int slot) {
        if (onRemovePad)
            onRemovePad (bankIndex, slot);
    };
}

// Has to be called again after a change of Bank, grid or carts, since nothing here watches the
// model. A slot without a cart, or a panel without a Bank, is shown empty so that no earlier cart
// stays visible.
void BankPanelComponent::showCartsFromModel (const std::function<juce::String (const Cart&)>& durationText)
{
    const auto* bank = shownBank();
    for (auto& pad : pads)
    {
        const auto* cart = bank != nullptr ? model.findCart (bankIndex, pad->getSlot()) : nullptr;
        if (cart == nullptr)
        {
            pad->showCart (nullptr, {}, false, 0, 0);
            continue;
        }
        // Resolved from the cart, its Bank and the Set's defaults together, so a changed Bank or
        // Set default also needs a new call before the pads show it.
        const auto playback = resolveEffectiveCartPlayback (*cart, bank, model.cartDefaults);
        pad->showCart (cart, durationText ? durationText (*cart) : juce::String(),
                       playback.behavior == CartBehavior::looped, (int) playback.playMode,
                       (int) playback.concurrency);
    }
}

void BankPanelComponent::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    repaint();
}

void BankPanelComponent::setRightClickStopEnabled (bool enabled)
{
    // Remembered as well as passed on, for the pads setGridSize() creates later.
    rightClickStopEnabled = enabled;
    for (auto& pad : pads)
        pad->setRightClickStopEnabled (enabled);
}

//==============================================================================
void BankPanelComponent::resized()
{
    auto bounds = getLocalBounds();
    auto header = bounds.removeFromTop (std::min (headerHeight, bounds.getHeight()));

    // The 24 px button is centred in a 28 px column. The column is taken off first, so the name
    // button can never reach under it.
    auto buttonColumn = header.removeFromRight (std::min (header.getWidth(), 28));
    configureButton.setBounds (juce::Rectangle<int> (24, 24).withCentre (buttonColumn.getCentre()));
    layoutHeader (header);

    // A 100 px side leaves 96 after both insets; a side under 5 px gives 0 instead of a negative
    // size.
    const auto inset = [] (int side) { return side < 5 ? 0 : side - 2 * bodyInset; };
    viewport.setBounds (bounds.getX() + bodyInset, bounds.getY() + bodyInset, std::max (0, inset (bounds.getWidth())),
                        std::max (0, inset (bounds.getHeight())));
    // Comes after the viewport has its bounds, because the pad sizes are derived from its visible
    // area.
    layoutPads();
}

// Pads share the visible area evenly until they would fall below the minimum size; then the
// content outgrows the viewport and scrolls. With 16 columns the content is never narrower than 16
// * 54 = 864 px.
void BankPanelComponent::layoutPads()
{
    const auto gridWidth = std::max (1, cols) * minPadWidth;
    const auto gridHeight = std::max (1, rows) * minPadHeight;
    // The size is set twice: the first lets the viewport decide which scroll bars it needs, the
    // second fits the content to what they leave free. Without the second, a vertical bar would
    // take its width from the view and force a horizontal one too.
    content.setSize (std::max (viewport.getWidth(), gridWidth), std::max (viewport.getHeight(), gridHeight));
    const auto visibleWidth = viewport.getMaximumVisibleWidth();
    const auto visibleHeight = viewport.getMaximumVisibleHeight();
    if (visibleWidth > 0 && visibleHeight > 0)
        content.setSize (std::max (visibleWidth, gridWidth), std::max (visibleHeight, gridHeight));

    // Kept fractional, so rounding errors do not add up along a row: 400 px over 6 columns gives
    // 66.67 each, and column 5 starts at 333, not at 5 * 67 = 335.
    const auto padWidth = (double) content.getWidth() / cols;
    const auto padHeight = (double) content.getHeight() / rows;
    for (size_t i = 0; i < pads.size(); ++i)
    {
        const auto column = (int) i % cols;
        const auto row = (int) i / cols;
        pads[i]->setBounds (juce::roundToInt (column * padWidth), juce::roundToInt (row * padHeight),
                            juce::roundToInt (padWidth), juce::roundToInt (padHeight));
    }
}

// Later steps paint over earlier ones: background, header strip, button highlight, name, and the
// border last so that the header strip does not cover it.
void BankPanelComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const auto bounds = getLocalBounds();
    g.fillAll (theme.dialogBackground);
    g.setColour (theme.controlBackground);
    g.fillRect (bounds.withHeight (std::min (headerHeight, bounds.getHeight())));

    if (popupOpen || hover)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (popupOpen ? 0x0f : 0x0a)));
        g.fillRect (nameButtonArea);
    }

    if (const auto* bank = shownBank())
    {
        const auto area = nameButtonArea.toFloat();
        const auto centreY = area.getCentreY();
        g.setColour (bankMarkerColour (bankIndex));
        g.fillEllipse (area.getX() + 8.0f, centreY - 4.5f, 9.0f, 9.0f);

        g.setColour (theme.textPrimary);
        g.setFont (nameFont);
        // The text starts 27 px in, past the marker, and loses 45 px in all so it ends before the
        // chevron. These numbers belong with the 57 in layoutHeader().
        g.drawText (bank->name,
                    juce::Rectangle<int> (nameButtonArea.getX() + 27, 0, std::max (0, nameButtonArea.getWidth() - 45),
                                          std::min (headerHeight, bounds.getHeight())),
                    juce::Justification::centredLeft, true);

        const auto chevronColour = popupOpen ? theme.textPrimary : (hover ? theme.textSecondary : theme.textMuted);
        drawChevron (g, area.getRight() - 14.0f, centreY, popupOpen, chevronColour);
    }

    if (active)
    {
        g.setColour (theme.accent);
        g.drawRect (bounds, 2);
    }
    else
    {
        g.setColour (theme.divider);
        g.drawRect (bounds, 1);
    }
}

void BankPanelComponent::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when the pointer crosses the button's edge, not on each move.
    const auto nowHover = nameButtonArea.contains (e.getPosition());
    if (nowHover != hover)
    {
        hover = nowHover;
        repaint (nameButtonArea);
    }
}

void BankPanelComponent::mouseExit (const juce::MouseEvent&)
{
    if (hover)
    {
        hover = false;
        repaint (nameButtonArea);
    }
}

void BankPanelComponent::mouseDown (const juce::MouseEvent& e)
{
    // Tested first, so a right click on the name button configures the panel instead of opening
    // the menu.
    if (e.mods.isRightButtonDown())
    {
        if (onConfigurePanel)
            onConfigurePanel (panelIndex);
        return;
    }
    // Opening the menu does not activate the panel; the rest of the header does.
    if (nameButtonArea.contains (e.getPosition()))
        showBankPopup();
    else if (e.y < headerHeight)
        activate();
}

//==============================================================================
juce::PopupMenu BankPanelComponent::buildBankMenu()
{
    const auto hidden = getBanksShownElsewhere ? getBanksShownElsewhere() : std::set<int>();
    const auto count = (int) model.banks.size();

    juce::PopupMenu menu;
    for (int i = 0; i < count; ++i)
    {
        const auto* bank = model.findBank (i);
        // Banks on show in other panels are left out, but this panel's own Bank stays even if the
        // owner lists it, so the menu can mark it as current.
        if (bank == nullptr || (hidden.count (i) != 0 && i != bankIndex))
            continue;
        // JUCE reports 0 for a dismissed menu, so Bank i gets the id i + 1: Bank 4 travels as 5
        // and handleBankMenuResult() subtracts the 1 again.
        menu.addCustomItem (i + 1, std::make_unique<BankMenuItem> (bank->name, bankMarkerColour (i), i == bankIndex),
                            nullptr, bank->name);
    }
    if (count < SetModel::maxBankCount)
    {
        menu.addSeparator();
        menu.addItem (addBankMenuId, "+ Add New");
    }
    return menu;
}

void BankPanelComponent::showBankPopup()
{
    if (model.banks.empty())
        return;

    popupOpen = true;
    repaint (nameButtonArea);

    // The chooser is answered later: remember which Bank each entry named.
    std::vector<std::optional<BankIdentity>> listed;
    // Holds all Banks, including those the menu leaves out, so that an entry's place in the list
    // is its Bank index.
    for (int i = 0; i < (int) model.banks.size(); ++i)
        listed.push_back (bankIdentityAt (model, i));

    const auto screenArea = localAreaToGlobal (nameButtonArea);
    // The panel may be deleted while the menu is open; the pointer then turns null and the answer
    // is dropped.
    juce::Component::SafePointer<BankPanelComponent> safeThis (this);
    buildBankMenu().showMenuAsync (juce::PopupMenu::Options()
                                       .withTargetComponent (this)
                                       .withTargetScreenArea (screenArea)
                                       .withMinimumWidth (170),
                                   [safeThis, listed] (int result) {
                                       if (safeThis != nullptr)
                                           safeThis->handleBankMenuResult (result, listed);
                                   });
}

void BankPanelComponent::handleBankMenuResult (int result, const std::vector<std::optional<BankIdentity>>& listed)
{
    // Comes before any return, so the header loses its open look after a dismissal too.
    popupOpen = false;
    repaint (nameButtonArea);

    if (result <= 0)
        return;
    // Handled before the id is turned into a Bank index, since this id names no Bank. The new Bank
    // is not selected here.
    if (result == addBankMenuId)
    {
        if (onAddBank)
            onAddBank();
        return;
    }

    // A result of 3 means Bank 2. The range and has_value() tests must come before the identity
    // test, which reads that entry.
    const auto chosen = result - 1;
    if (chosen == bankIndex || (size_t) chosen >= listed.size() || ! listed[(size_t) chosen].has_value()
        || ! isSameBankAt (model, chosen, *listed[(size_t) chosen]))
        return;

    // The panel has switched before the owner hears of it, so a handler that fills the pads
    // already finds the new Bank and grid.
    setBankIndex (chosen);
    if (onBankSelected)
        onBankSelected (panelIndex, bankIndex);
}

//==============================================================================
int BankPanelComponent::padIndexAt (juce::Point<int> point) const
{
    // The viewport's bounds include its scroll bars, so this test alone is not enough; the view
    // area below leaves them out.
    if (! viewport.getBounds().contains (point))
        return -1;
    // Takes the scroll position into account: with the content scrolled down by 84 px, a point 10
    // px below the viewport's top is at y 94 in the content.
    const auto inContent = content.getLocalPoint (this, point);
    if (! viewport.getViewArea().contains (inContent))
        return -1;
    for (size_t i = 0; i < pads.size(); ++i)
        if (pads[i]->getBounds().contains (inContent))
            return (int) i;
    return -1;
}

std::vector<bool> BankPanelComponent::occupiedSlots() const
{
    std::vector<bool> occupied (pads.size(), false);
    const auto* bank = shownBank();
    if (bank == nullptr)
        return occupied;
    // Carts are matched by the Bank's id, not its index. Carts beyond the current grid stay in the
    // model but have no place in the result.
    for (const auto& cart : model.carts)
        if (cart->bankId == bank->id && cart->slot >= 0 && cart->slot < (int) occupied.size())
            occupied[(size_t) cart->slot] = true;
    return occupied;
}

// A slot of -1 from padIndexAt() gives an empty list, so dragging off the grid clears the
// highlight. A single item takes its slot even when that is occupied.
std::vector<int> BankPanelComponent::chooseDropSlots (int slot, int count) const
{
    if (count < 1 || slot < 0 || pads.empty())
        return {};
    if (count == 1)
        return { slot };
    const auto plan = pickFreeSlots (slot, (int) pads.size(), occupiedSlots(), count);
    return { plan.slots.begin(), plan.slots.end() };
}

void BankPanelComponent::highlightSlots (const std::vector<int>& slots)
{
    // Each pad is told on or off, so the highlight left by the previous pointer position goes out
    // in the same pass.
    std::vector<bool> wanted (pads.size(), false);
    for (auto s : slots)
        if (s >= 0 && s < (int) wanted.size())
            wanted[(size_t) s] = true;
    for (size_t i = 0; i < pads.size(); ++i)
        pads[i]->setDropHighlight (wanted[i]);
}

void BankPanelComponent::clearHighlights()
{
    for (auto& pad : pads)
        pad->setDropHighlight (false);
}

//==============================================================================
bool BankPanelComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One acceptable file is enough to take the whole drag; filesDropped() sorts out the rest.
    return ! acceptedPanelAudioFiles (files).isEmpty();
}

void BankPanelComponent::highlightForFiles (const juce::StringArray& files, juce::Point<int> point)
{
    highlightSlots (chooseDropSlots (padIndexAt (point), acceptedPanelAudioFiles (files).size()));
}

void BankPanelComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    highlightForFiles (files, { x, y });
}

void BankPanelComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    highlightForFiles (files, { x, y });
}

void BankPanelComponent::fileDragExit (const juce::StringArray&)
{
    clearHighlights();
}

void BankPanelComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Cleared before the early return, so a drop beside the grid leaves no pad lit.
    clearHighlights();
    const auto slot = padIndexAt ({ x, y });
    const auto accepted = acceptedPanelAudioFiles (files);
    if (slot < 0 || accepted.isEmpty())
        return;
    activate();
    // Sends the slot under the pointer, not the highlighted list, plus the number left out: 5
    // files of which 3 are audio report 2 rejected.
    if (onFilesDropped)
        onFilesDropped (bankIndex, slot, accepted, files.size() - accepted.size());
}

bool BankPanelComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return isPanelInterestedInDrag (details.description.toString());
}

void BankPanelComponent::highlightForItem (const SourceDetails& details)
{
    const auto drop = decodePanelDrop (details.description.toString());
    highlightSlots (chooseDropSlots (padIndexAt (details.localPosition), drop.highlightCount));
}

void BankPanelComponent::itemDragEnter (const SourceDetails& details)
{
    highlightForItem (details);
}

void BankPanelComponent::itemDragMove (const SourceDetails& details)
{
    highlightForItem (details);
}

void BankPanelComponent::itemDragExit (const SourceDetails&)
{
    clearHighlights();
}

void BankPanelComponent::itemDropped (const SourceDetails& details)
{
    clearHighlights();
    const auto slot = padIndexAt (details.localPosition);
    if (slot < 0)
        return;

    // The kind can still be none for a drag the panel showed interest in, because media payloads
    // pass that test by prefix alone, without being decoded.
    const auto drop = decodePanelDrop (details.description.toString());
    switch (drop.kind)
    {
        case PanelDrop::Kind::none:
            break;
        case PanelDrop::Kind::media:
            activate();
            if (onMediaDropped)
                onMediaDropped (bankIndex, slot, drop.mediaIds);
            break;
        case PanelDrop::Kind::deckRow:
            activate();
            // decodePanelDrop() reports deckRow only with a non-empty id list, so the first entry
            // exists.
            if (onDeckRowDropped)
                onDeckRowDropped (bankIndex, slot, drop.mediaIds[0]);
            break;
        case PanelDrop::Kind::cart:
            // A pad let go where it came from is not a move, and does not activate the panel
            // either.
            if (drop.cart.bank == bankIndex && drop.cart.slot == slot)
                break;
            activate();
            if (onPadMoved)
                onPadMoved (drop.cart.bank, drop.cart.slot, bankIndex, slot);
            break;
    }
}

} // namespace tarvelo
