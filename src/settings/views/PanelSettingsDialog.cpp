/*
 * Builds the settings pages from the values it is given and shows them through a tab host. Save
 * gathers the pages' state with collectEdits and passes it to runBankSettingsSave; a refusal keeps
 * the dialog open, and any other outcome sets saved and closes the window. That flag ties save to
 * the destructor, which reverts the grid preview whenever it is still false. The pages vector owns
 * the pages, while the typed page pointers only borrow them.
 */
#include "settings/views/PanelSettingsDialog.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

void closeParentDialogWindow (juce::Component& component)
{
    if (auto* window = component.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

//==============================================================================
PanelSettingsDialog::PanelSettingsDialog (BankValues v, BankSettingsActions actionsToUse, NoteBindAccess noteBind)
    : actions (std::move (actionsToUse))
{
    // Copies the callbacks out of the member instead of moving them, since save passes the whole
    // actions object on later.
    BankScaffoldActions scaffold { actions.recolour, actions.fillEmpty, actions.clearAll };
    auto general = std::make_unique<BankGeneralPage> (v.autoColourMode, v.colour, std::move (scaffold));
    auto cuePads = std::make_unique<BankCuePadDefaultsPage> (v.cartSettings, v.setCartDefaults);
    // The page gets a wrapper it can call even when no gridPreview action was supplied. The
    // wrapper holds its own copy of the action and does not refer to the dialog.
    auto grid = std::make_unique<BankGridPage> (v.rows, v.cols, v.previewCells,
                                                [safeActions = actions.gridPreview] (int rows, int cols)
                                                {
                                                    if (safeActions)
                                                        safeActions (rows, cols);
                                                });
    auto routing = std::make_unique<BankRoutingPage> (v.routing);
    auto triggers = std::make_unique<BankTriggersPage> (v.bankIndex, v.midiNote, v.midiChannel, v.keyCode,
                                                        std::move (noteBind));
    auto importExport = std::make_unique<BankImportExportPage> (
        BankPackageActions { actions.importPackage, actions.exportBank, actions.exportCollection });
    // These pointers must be taken before release() empties the unique_ptrs. The import and export
    // page needs none, as collectEdits reads nothing from it.
    generalPage = general.get();
    cuePadsPage = cuePads.get();
    gridPage = grid.get();
    routingPage = routing.get();
    triggersPage = triggers.get();
    // The order of these calls sets the page indices, so General is the page that showPage (0)
    // opens below.
    addPage ("General", general.release());
    addPage ("Cue Pads", cuePads.release());
    addPage ("Grid", grid.release());
    addPage ("Audio", routing.release());
    addPage ("Triggers", triggers.release());
    addPage ("Import / Export", importExport.release());

    tabs.showTabList ([this] (int index) { showPage (index); });

    saveButton.onClick = [this] { save(); };
    deleteButton.setTooltip ("Stage this Bank to be deleted when you click Save.");
    deleteButton.onClick = [this] { toggleDelete(); };
    deleteButton.setEnabled (actions.deleteBank != nullptr);
    cancelButton.onClick = [this] { cancel(); };
    hintLabel.setText ("Changes apply on Save", juce::dontSendNotification);
    styleHintLabel (hintLabel);
    hintLabel.setJustificationType (juce::Justification::centredLeft);
    for (auto* comp : std::initializer_list<juce::Component*> { &saveButton, &cancelButton, &deleteButton, &hintLabel })
        addAndMakeVisible (comp);

    showPage (0);
    // Comes last because the resize lays out the buttons and tabs created above.
    setSize (dialogWidth, dialogHeight);
}

PanelSettingsDialog::~PanelSettingsDialog()
{
    // Cancel, Escape, the window's close button or the owner closing it:
    // the cart wall goes back to the Bank's stored grid.
    if (! saved && actions.revertPreview)
        actions.revertPreview();
    // The tab host refers to the pages, so it has to let go of them before they are deleted.
    tabs.forgetPages();
    pages.clear(); // a listening Triggers page cancels its MIDI learn
}

void PanelSettingsDialog::addPage (const juce::String& name, juce::Component* page)
{
    // Takes ownership of the raw pointer first; the tab host then only gets a reference.
    pages.emplace_back (page);
    tabs.addPage (name, *page);
}

void PanelSettingsDialog::showPage (int index)
{
    if (tabs.select (index))
        resized();
}

void PanelSettingsDialog::toggleDelete()
{
    // Changes only the flag and the button text, so a second click takes the deletion back. The
    // flag reaches the save through collectEdits.
    deletePending = ! deletePending;
    deleteButton.setButtonText (deletePending ? "Undo Delete Bank" : "Delete Bank");
}

BankSettingsEdits PanelSettingsDialog::collectEdits() const
{
    // Changes nothing, so it can be called at any time while the dialog lives. The route and cue
    // pad values are filled in whether or not they were touched; the two touched flags tell the
    // receiver if the operator chose them.
    BankSettingsEdits edits;
    edits.deleteStaged = deletePending;
    edits.rows = gridPage->getRows();
    edits.cols = gridPage->getCols();
    const auto route = routingPage->getAppliedRoute();
    edits.routingTouched = routingPage->wasRouteTouched();
    edits.routingMode = route.mode;
    edits.outputBus = route.outputBus;
    edits.cueToHeadphones = route.cueToHeadphones;
    edits.audioDefaults = routingPage->getAudioDefaults();
    edits.colourMode = generalPage->getMode();
    edits.colour = generalPage->getColour();
    edits.cuePadSettingsTouched = cuePadsPage->wasTouched();
    edits.cuePadSettings = cuePadsPage->getSettings();
    edits.midiNote = triggersPage->getMidiNote();
    edits.midiChannel = triggersPage->getMidiChannel();
    edits.keyboardKey = triggersPage->getKeyCode();
    return edits;
}

void PanelSettingsDialog::save()
{
    // Stops a second click from applying the edits again while the window is still closing.
    if (saved)
        return;
    if (runBankSettingsSave (actions, collectEdits()) == SettingsSaveOutcome::refused)
        return; // the guard has said why; the dialog stays open
    // Must be set before closing, or the destructor would take this for a cancel and revert the
    // preview.
    saved = true;
    closeParentDialogWindow (*this);
}

void PanelSettingsDialog::cancel()
{
    // Needs no revert of its own: saved is still false, so the destructor does it.
    closeParentDialogWindow (*this);
}

//==============================================================================
void PanelSettingsDialog::paint (juce::Graphics& g)
{
    TabbedPageHost::paintFrame (g, *this, footerHeight);
}

void PanelSettingsDialog::resized()
{
    auto bounds = getLocalBounds();
    const auto footer = bounds.removeFromBottom (std::min (bounds.getHeight(), footerHeight));
    const int rowWidth = std::max (0, getWidth() - 32);
    juce::Rectangle<int> row (16, footer.getY() + 10, rowWidth, std::max (0, footer.getHeight() - 20));

    // At the dialog's width of 740 the row spans 16 to 724, Save takes 634 to 724, Cancel 536 to
    // 626 and Delete 16 to 156.
    saveButton.setBounds (row.withLeft (row.getRight() - std::min (rowWidth, 90)));
    const int rest = std::max (0, rowWidth - saveButton.getWidth() - 8);
    cancelButton.setBounds (saveButton.getX() - 8 - std::min (rest, 90), row.getY(), std::min (rest, 90), row.getHeight());
    deleteButton.setBounds (row.withWidth (std::min (rowWidth, 140)));
    const int hintLeft = deleteButton.getRight() + 16;
    // 204 is Save, the gap, Cancel and a 16 pixel margin (90 + 8 + 90 + 16). At full size the hint
    // runs from 172 to 520.
    hintLabel.setBounds (hintLeft, row.getY(), std::max (0, row.getRight() - 204 - hintLeft), row.getHeight());

    tabs.layOut (bounds);
}

} // namespace tarvelo
