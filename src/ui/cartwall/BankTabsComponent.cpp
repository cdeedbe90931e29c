/*
 * Shows the Set's Banks as a row of tabs and turns clicks, menu choices, delete answers and inline
 * renames into callbacks carrying a Bank index. resized() copies names and notes from the model
 * into a layout that painting and hit testing share, so refresh() is needed after the Banks
 * change. Menus, the delete question and the rename editor finish later, by which time an index
 * may mean another Bank; each therefore takes the Bank's identity at the start and compares it
 * before acting. The model may be null, which gives an empty row.
 */
#include "ui/cartwall/BankTabsComponent.h"

#include "platform/WindowFocus.h"
#include "ui/cartwall/BankMarkers.h"
#include "ui/cartwall/MenuIcons.h"
#include "ui/theme/BuiltInIcons.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{
namespace
{

// Used both to paint the active tab and to work out the colour behind its playing mark; the two
// have to agree.
constexpr juce::uint8 activeFaceWhiteAlpha = 0x22;

} // namespace

BankTabsComponent::BankTabsComponent (const SetModel* modelToUse)
    : model (modelToUse)
{
    // The dialog is reached through a replaceable function, which confirmDelete() tests before
    // use.
    showConfirm = [] (juce::Component* component, int icon, const juce::String& title, const juce::String& message,
                      std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult) {
        showConfirmDialog (component, icon, title, message, std::move (buttons), std::move (onResult), 0);
    };
}

BankTabsComponent::~BankTabsComponent()
{
    // No pending update may reach handleAsyncUpdate() once this object is going away.
    cancelPendingUpdate();
    for (auto* editor : { renameEditor.get(), retiredEditor.get() })
    {
        if (editor != nullptr)
        {
            // Destroying an editor that holds the focus can report a lost focus, which would run
            // commitRename() on a half-destroyed component. The retired editor still has its
            // callbacks, so both are cut off.
            editor->onFocusLost = nullptr;
            editor->onReturnKey = nullptr;
            editor->onEscapeKey = nullptr;
        }
    }
}

void BankTabsComponent::refresh()
{
    // Called directly because a change of Banks leaves the bounds as they were, and JUCE would not
    // ask for a new layout.
    resized();
    repaint();
}

void BankTabsComponent::resized()
{
    std::vector<BankTabSource> sources;
    if (model != nullptr)
        for (const auto& bank : model->banks)
            sources.push_back ({ bank.name, bank.midiNote });
    layout = layoutBankTabs (sources, getWidth());
}

// Gives -1 between tabs and over the add button, which has its own area in the layout.
int BankTabsComponent::tabIndexAt (juce::Point<int> point) const noexcept
{
    for (size_t i = 0; i < layout.tabs.size(); ++i)
        if (layout.tabs[i].contains (point))
            return (int) i;
    return -1;
}

// Changes the look only and does not call onTabSelected, so the owner can set the index without
// being told about it in return.
void BankTabsComponent::setActiveIndex (int index)
{
    if (activeIndex == index)
        return;
    activeIndex = index;
    repaint();
}

void BankTabsComponent::setPlayingBanks (std::vector<int> banks)
{
    // Sorted and without duplicates, so {3, 1, 3} and {1, 3} compare equal and cause no repaint,
    // and paint() can use a binary search.
    std::sort (banks.begin(), banks.end());
    banks.erase (std::unique (banks.begin(), banks.end()), banks.end());
    if (banks == playingBanks)
        return;
    playingBanks = std::move (banks);
    repaint();
}

juce::Colour BankTabsComponent::faceColourOf (int index) const
{
    const auto marker = bankMarkerColour (index);
    if (index == activeIndex)
        return marker;
    // Inactive tabs are dimmed to half brightness; hovering lightens that dimmed face, while the
    // active tab ignores the pointer.
    auto face = marker.withMultipliedBrightness (0.5f).withMultipliedSaturation (0.9f);
    return index == hoveredIndex ? face.brighter (0.15f) : face;
}

//==============================================================================
void BankTabsComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.barBackground);
    g.setColour (theme.divider);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    const auto bankCount = model != nullptr ? (int) model->banks.size() : 0;
    const auto midiFont = uiFontOfHeight (12.0f, true);
    // The layout may be older than the model, so the loop stops at the shorter of the two until
    // refresh() has run.
    for (int i = 0; i < (int) layout.tabs.size() && i < bankCount; ++i)
    {
        const auto tab = layout.tabs[(size_t) i];
        const auto isActive = i == activeIndex;
        const auto face = faceColourOf (i);
        // Leaves 3 px of bar above the face. A tab under 4 px high is trimmed away completely.
        const auto faceArea = tab.withTrimmedTop (tab.getHeight() < 4 ? tab.getHeight() : 3);

        g.setColour (face);
        g.fillRect (faceArea);
        // The colour the eye ends up with behind the playing mark. On the active tab the white
        // wash is mixed in, so the mark's colour is chosen against what is really painted.
        auto seenFace = face;
        if (isActive)
        {
            g.setColour (juce::Colours::white.withAlpha (activeFaceWhiteAlpha));
            g.fillRect (faceArea);
            seenFace = face.overlaidWith (juce::Colours::white.withAlpha (activeFaceWhiteAlpha));
        }

        const auto reserved = layout.reservedWidths[(size_t) i];
        g.setColour (face.contrasting (isActive ? 0.95f : 0.8f));
        g.setFont (uiFontOfPoints (12.5f, isActive));
        // The name gets the tab less 8 px on each side and the reserved width: a 120 px tab with
        // 30 reserved leaves 74. startInlineRename() uses the same sum to put its editor over the
        // name.
        g.drawText (layout.displayNames[i],
                    juce::Rectangle<int> (tab.getX() + 8, tab.getY() + 3,
                                          std::max (0, (tab.getWidth() - 8) - reserved - 8), faceArea.getHeight()),
                    juce::Justification::centred, true);

        std::optional<juce::Rectangle<int>> labelArea;
        const auto& midiLabel = layout.midiLabels[i];
        if (midiLabel.isNotEmpty())
        {
            // The text plus 8 px, at most 30: 18 px of text gives 26, and 25 px gives 30 instead
            // of 33.
            const auto width = std::min (juce::roundToInt (midiFont.getStringWidthFloat (midiLabel)) + 8, 30);
            labelArea = juce::Rectangle<int> (tab.getRight() - 4 - width, tab.getY() + 6, width, 14);
            g.setColour (juce::Colour (0x52000000));
            g.fillRoundedRectangle (labelArea->toFloat(), 3.0f);
            g.setColour (juce::Colour (0xff64dca0));
            g.setFont (midiFont);
            g.drawText (midiLabel, *labelArea, juce::Justification::centred, false);
        }

        if (std::binary_search (playingBanks.begin(), playingBanks.end(), i))
        {
            // The label's area is handed over when there is one, so the bars can be laid out with
            // it in mind.
            const auto bars = layoutPlayingMarkBars (tab, reserved, labelArea ? &*labelArea : nullptr);
            if (! bars.empty())
            {
                g.setColour (playingMarkColour (theme.success, seenFace));
                for (const auto& bar : bars)
                    g.fillRect (bar);
            }
        }
    }

    if (layout.canAdd)
    {
        g.setColour (theme.accent);
        g.fillRect (layout.addArea);
        if (addHovered)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x10));
            g.fillRect (layout.addArea);
        }
        drawBuiltInIcon (g, BuiltInIcon::add,
                         juce::Rectangle<float> (14.0f, 14.0f).withCentre (layout.addArea.toFloat().getCentre()),
                         juce::Colours::white);
    }
}

//==============================================================================
void BankTabsComponent::mouseMove (const juce::MouseEvent& e)
{
    // The tab and the add button are compared together, so moving from one to the other takes a
    // single repaint.
    const auto tab = tabIndexAt (e.getPosition());
    const auto overAdd = layout.canAdd && layout.addArea.contains (e.getPosition());
    if (tab != hoveredIndex || overAdd != addHovered)
    {
        hoveredIndex = tab;
        addHovered = overAdd;
        repaint();
    }
}

void BankTabsComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredIndex != -1 || addHovered)
    {
        hoveredIndex = -1;
        addHovered = false;
        repaint();
    }
}

void BankTabsComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto tab = tabIndexAt (e.getPosition());
    if (tab >= 0)
    {
        // Any click on a tab selects it first, so the menu and the delete question appear for a
        // tab that is already active. The right button is tested before Ctrl+Alt, so both together
        // open the menu.
        setActiveIndex (tab);
        if (onTabSelected)
            onTabSelected (tab);
        if (e.mods.isRightButtonDown())
            showContextMenu (tab, e.getScreenPosition());
        else if (e.mods.isCtrlDown() && e.mods.isAltDown())
            confirmDelete (tab);
        return;
    }
    if (layout.canAdd && ! e.mods.isRightButtonDown() && layout.addArea.contains (e.getPosition()) && onAddBank)
        onAddBank();
}

void BankTabsComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto tab = tabIndexAt (e.getPosition());
    // The double click's first press has already selected the tab through mouseDown().
    if (tab >= 0)
        startInlineRename (tab);
}

//==============================================================================
juce::PopupMenu BankTabsComponent::buildContextMenu() const
{
    juce::PopupMenu menu;
    juce::PopupMenu::Item header (juce::String ("Bank").toUpperCase());
    header.isSectionHeader = true;
    // The heading only labels the menu and cannot be chosen.
    header.isEnabled = false;
    header.colour = currentTheme().textMuted;
    menu.addItem (std::move (header));

    menu.addItem (makeIconMenuItem (bankSettingsItem, "Bank Settings...", "settings.svg", BuiltInIcon::settings, {},
                                    true, false, 1.0f));
    menu.addSeparator();
    menu.addItem (makeIconMenuItem (importBankItem, "Import bank...", "package-import.svg", BuiltInIcon::packageImport,
                                    {}, true, false, 1.0f));
    menu.addItem (makeIconMenuItem (exportBankItem, "Export bank...", "package-export.svg", BuiltInIcon::packageGrid,
                                    {}, true, false, 1.0f));
    menu.addItem (makeIconMenuItem (exportCollectionItem, "Export bank collection...", "import-export.svg",
                                    BuiltInIcon::importExport, {}, true, false, 1.0f));
    return menu;
}

void BankTabsComponent::showContextMenu (int index, juce::Point<int> screenPoint)
{
    if (model == nullptr)
        return;
    // Taken before the menu opens: if Bank 2 is deleted meanwhile, index 2 may name its neighbour,
    // and the answer must not go to that one.
    const auto asked = bankIdentityAt (*model, index);
    if (! asked.has_value())
        return;

    juce::Component::SafePointer<BankTabsComponent> safeThis (this);
    // The target is a 2 x 2 px square around the pointer, so the menu opens at the click and not
    // at the edge of the row: a click at (100, 50) gives (99, 49, 2, 2).
    buildContextMenu().showMenuAsync (
        juce::PopupMenu::Options()
            .withTargetComponent (this)
            .withTargetScreenArea ({ screenPoint.x - 1, screenPoint.y - 1, 2, 2 }),
        [safeThis, index, identity = *asked] (int result) {
            if (safeThis != nullptr)
                safeThis->handleContextMenuResult (result, index, identity);
        });
}

void BankTabsComponent::handleContextMenuResult (int result, int index, const BankIdentity& asked)
{
    if (model == nullptr || ! isSameBankAt (*model, index, asked))
        return;

    // Points at the member callback instead of copying it, so one test for an unassigned callback
    // serves all items. Any other result, such as a dismissed menu, ends in the default case.
    std::function<void (int)>* target = nullptr;
    switch (result)
    {
        case bankSettingsItem:     target = &onBankSettings; break;
        case importBankItem:       target = &onImportBank; break;
        case exportBankItem:       target = &onExportBank; break;
        case exportCollectionItem: target = &onExportBankCollection; break;
        default:                   return;
    }
    if (*target)
        (*target) (index);
}

juce::String BankTabsComponent::deleteMessage (const juce::String& bankName, int bankCount)
{
    // bankCount includes the Bank to be deleted, as confirmDelete() passes the current total: 4
    // Banks promise an empty replacement, 5 do not.
    return "Delete \"" + bankName + "\"? All carts in this bank will be removed"
           + (bankCount < 5 ? " and the slot will be restored as an empty default Bank." : ".");
}

void BankTabsComponent::confirmDelete (int index)
{
    if (model == nullptr)
        return;
    const auto asked = bankIdentityAt (*model, index);
    if (! asked.has_value() || ! showConfirm)
        return;

    juce::Component::SafePointer<BankTabsComponent> safeThis (this);
    showConfirm (this, CustomConfirmDialog::warning, "Delete bank", deleteMessage (asked->name, (int) model->banks.size()),
                 { { "Delete", FooterButton::primaryLike }, { "Cancel", FooterButton::cancel } },
                 [safeThis, index, identity = *asked] (int result) {
                     // 0 stands for the first button in the list, Delete, so changing the order of
                     // the buttons would change what this test accepts.
                     if (result != 0 || safeThis == nullptr || safeThis->model == nullptr)
                         return;
                     // The answer may come after Banks were added, deleted or
                     // another Set was opened: delete only the Bank asked about.
                     if (! isSameBankAt (*safeThis->model, index, identity))
                         return;
                     if (safeThis->onDeleteBank)
                         safeThis->onDeleteBank (index);
                 });
}

//==============================================================================
void BankTabsComponent::startInlineRename (int index)
{
    if (model == nullptr || index < 0 || index >= (int) layout.tabs.size())
        return;
    const auto asked = bankIdentityAt (*model, index);
    if (! asked.has_value())
        return;

    // An open rename is dropped without being saved. The editor pointer is emptied before the
    // editor leaves the screen, so a focus loss during the removal finds nothing to commit.
    retireRenameEditor();

    const auto tab = layout.tabs[(size_t) index];
    const auto reserved = layout.reservedWidths[(size_t) index];
    renameEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *renameEditor;
    styleTextEditor (editor);
    editor.setInputRestrictions (maxNameLength);
    editor.setText (asked->name, false);
    editor.setSelectAllWhenFocused (true);
    editor.setBounds (tab.getX() + 8, tab.getY() + 4, std::max (0, (tab.getWidth() - 8) - reserved - 8),
                      tab.getHeight() < 9 ? 0 : tab.getHeight() - 8);
    // Return and a lost focus both save, Escape discards. The index travels with the callback, so
    // commitRename() can tell a late call for another tab from the current one.
    editor.onReturnKey = [this, index] { commitRename (index); };
    editor.onFocusLost = [this, index] { commitRename (index); };
    editor.onEscapeKey = [this] { cancelRename(); };

    // Set before the editor is shown and focused, so that a focus callback from either step
    // already finds the rename it belongs to.
    renamingIndex = index;
    renamingBank = asked;
    addAndMakeVisible (editor);
    // Asked from the tab's menu: the window's focus notice of the menu's end
    // must not take the focus away (which ends the rename at once).
    platform::grabKeyboardFocusAndSettle (editor);
    repaint();
}

void BankTabsComponent::commitRename (int index)
{
    // Return can be followed by a focus loss as the editor goes away; the first call clears the
    // index, so the second stops here and the name is sent once.
    if (index != renamingIndex || renameEditor == nullptr)
        return;

    // Trimmed before it is cut, so leading spaces do not use up the length. A name of spaces only
    // becomes empty and leaves the Bank's name alone.
    const auto name = renameEditor->getText().trim().substring (0, maxNameLength);
    const auto asked = renamingBank;
    // The text and identity are copied out first and the rename is closed before the callback,
    // which may lead back here through refresh() or a new rename.
    renamingIndex = -1;
    renamingBank.reset();
    retireRenameEditor();

    if (name.isNotEmpty() && asked.has_value() && model != nullptr && isSameBankAt (*model, index, *asked)
        && onRenameBank)
        onRenameBank (index, name);
    repaint();
}

void BankTabsComponent::cancelRename()
{
    // Reset before the editor is removed; otherwise the focus loss that follows could save the
    // text Escape was meant to discard.
    renamingIndex = -1;
    renamingBank.reset();
    retireRenameEditor();
    repaint();
}

void BankTabsComponent::retireRenameEditor()
{
    // The editor may be inside its own key or focus callback: take it off
    // screen now and delete it once that callback has returned. Its callbacks
    // stay, but do nothing: no rename is pending for it any more.
    auto editor = std::move (renameEditor);
    if (editor == nullptr)
        return;
    removeChildComponent (editor.get());
    retiredEditor = std::move (editor);
    triggerAsyncUpdate();
}

void BankTabsComponent::handleAsyncUpdate()
{
    // Runs from the message loop, after the editor's own callback has returned, so the editor is
    // not deleted while its code is still running.
    retiredEditor.reset();
}

} // namespace tarvelo
