/*
 * Collects a Set's edits in one staged record and hands them to the owner's callbacks when Save is
 * pressed. The pages report changes through the setEdited methods and markBankForDeletion, each of
 * which updates staged and then the Save button. pendingEdits is the shared test for what can be
 * written: the button and handleSaveClick both use it, and a missing save callback keeps its edit
 * from counting. Pages are built after staged and actions are filled and are torn down while both
 * still exist.
 */
#include "settings/views/SetSettingsView.h"

#include "settings/views/CuePadDefaultsPage.h"
#include "settings/views/SetTriggerPage.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/OutputRoutingSelector.h"

#include <algorithm>

namespace tarvelo
{
namespace
{
// The height is clamped to what is left, so a page that is too small gives its lower parts no
// height: asking for 24 of 10 yields 10, and the next call yields 0. A negative height gives an
// empty strip.
juce::Rectangle<int> takeTopOf (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (std::clamp (height, 0, std::max (0, area.getHeight())));
}

juce::Rectangle<int> takeLeftOf (juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft (std::clamp (width, 0, std::max (0, area.getWidth())));
}

bool sameRoute (const SetOutputRoutingDefaults& a, const SetOutputRoutingDefaults& b) noexcept
{
    return a.outputBus == b.outputBus && a.cueToHeadphones == b.cueToHeadphones;
}

bool sameTrigger (const SetTriggerBinding& a, const SetTriggerBinding& b) noexcept
{
    return a.key == b.key && a.note == b.note && a.channel == b.channel;
}

void wireAction (juce::Button& button, const std::function<void()>& action)
{
    button.setEnabled (action != nullptr);
    button.onClick = [action] { if (action) action(); };
}
} // namespace

//==============================================================================
SetSettingsView::Pending SetSettingsView::pendingEdits (const Staged& s, const Actions& a)
{
    Pending p;
    // An empty name is never pending, so clearing the editor cannot rename the Set to nothing;
    // typing the saved name back also ends the edit.
    p.name = s.editedName.isNotEmpty() && s.editedName != s.savedName && a.renameSet != nullptr;
    // The flag alone decides here, without a comparison: defaults changed and then changed back
    // still count as an edit.
    p.cuePadDefaults = s.cuePadDefaultsChanged && a.saveCuePadDefaults != nullptr;
    // Routing needs both a touch and a real difference, so choosing another output and then going
    // back to the saved route leaves nothing to save.
    p.routing = s.routingTouched && a.saveRoutingDefaults != nullptr && ! sameRoute (s.editedRouting, s.savedRouting);
    // The trigger follows the same rule, and one with an empty stableSetId never becomes pending.
    p.trigger = s.triggerTouched && a.saveSetTrigger != nullptr && s.editedTrigger.stableSetId.isNotEmpty()
                && ! sameTrigger (s.editedTrigger, s.savedTrigger);
    p.banks = s.bankDeletionsChanged && ! s.pendingBankDeletions.empty() && a.deleteBanks != nullptr;
    return p;
}

SetSettingsView::SetSettingsView (const juce::String& name, SetCartDefaults cuePadDefaults,
                                  SetOutputRoutingDefaults routing, Actions actionsToUse,
                                  const juce::String& primaryDevice, const juce::String& secondDevice,
                                  SetKeyboardOverride keyboardOverride, SetTriggerBinding trigger,
                                  std::function<void (std::function<void()>)> deferralToUse)
    : actions (std::move (actionsToUse)),
      deferral (std::move (deferralToUse)),
      primaryDeviceName (primaryDevice),
      secondDeviceName (secondDevice)
{
    // Saved and edited values start equal, so nothing is pending at first. The name is trimmed as
    // in setEditedName, so outer spaces alone never count as an edit.
    staged.savedName = staged.editedName = name.trim();
    staged.savedCuePadDefaults = staged.editedCuePadDefaults = cuePadDefaults;
    staged.savedRouting = staged.editedRouting = routing;
    staged.keyboardOverride = keyboardOverride;
    staged.savedTrigger = staged.editedTrigger = trigger;
    // The default runs the call from a later message, after the current click handler has
    // returned. A deferral passed in has to do the same, because of requestBanksRefresh.
    if (! deferral)
        deferral = [] (std::function<void()> call) { juce::MessageManager::callAsync (std::move (call)); };

    // The pages come after staged and actions: GeneralPage lists the Banks and RoutingPage reads
    // the edited route while they are being constructed.
    generalPage = std::make_unique<GeneralPage> (*this);
    cuePadsPage = std::make_unique<CuePadDefaultsPage> (cuePadDefaults, [this] (SetCartDefaults d)
    { setEditedCuePadDefaults (d); });
    routingPage = std::make_unique<RoutingPage> (*this, primaryDeviceName, secondDeviceName);
    keyboardPage = std::make_unique<KeyboardPage> (trigger, actions.noteBind, actions.describeSetTriggerKeyConflict,
                                                   [this] (const SetTriggerBinding& b) { setEditedTrigger (b); });
    importExportPage = std::make_unique<ImportExportPage> (actions);

    const std::pair<const char*, juce::Component*> named[] { { "General", generalPage.get() },
                                                            { "Cue Pads", cuePadsPage.get() },
                                                            { "Audio", routingPage.get() },
                                                            { "Triggers", keyboardPage.get() },
                                                            { "Import / Export", importExportPage.get() } };
    for (const auto& [tabName, page] : named)
        tabs.addPage (tabName, *page);
    tabs.showTabList ([this] (int index) { selectPage (index); });

    deleteSetButton.setEnabled (actions.deleteSet != nullptr);
    deleteSetButton.onClick = [this] { handleDeleteSetClick(); };
    cancelButton.onClick = [this] { handleCancelClick(); };
    saveButton.onClick = [this] { handleSaveClick(); };
    styleValueLabel (footerLabel, "Edits apply on Save");
    for (juce::Component* c : { (juce::Component*) &deleteSetButton, (juce::Component*) &footerLabel,
                                (juce::Component*) &cancelButton, (juce::Component*) &saveButton })
        addAndMakeVisible (c);

    updateSaveButtonState();
    selectPage (0);
    setSize (720, 480);
}

SetSettingsView::~SetSettingsView()
{
    // The pages first: the trigger page cancels a running MIDI learn.
    tabs.forgetPages();
    // The footer buttons outlive these resets too, so a page that still reports a change while it
    // goes finds a complete view.
    keyboardPage.reset();
    importExportPage.reset();
    routingPage.reset();
    cuePadsPage.reset();
    generalPage.reset();
}

//==============================================================================
void SetSettingsView::setEditedName (const juce::String& text)
{
    staged.editedName = text.trim();
    updateSaveButtonState();
}

void SetSettingsView::setEditedCuePadDefaults (SetCartDefaults defaults)
{
    staged.editedCuePadDefaults = defaults;
    staged.cuePadDefaultsChanged = true;
    updateSaveButtonState();
}

void SetSettingsView::setEditedRoute (int outputBus, bool cueToHeadphones)
{
    staged.editedRouting.outputBus = outputBus;
    // The headphone cue is kept only for bus 0: an edit of (1, true) is stored as (1, false).
    staged.editedRouting.cueToHeadphones = outputBus == 0 && cueToHeadphones;
    staged.routingTouched = true;
    updateSaveButtonState();
}

void SetSettingsView::setEditedTrigger (const SetTriggerBinding& binding)
{
    // Copied field by field so that stableSetId stays as given to the constructor; the id in the
    // incoming binding is ignored.
    staged.editedTrigger.key = binding.key;
    staged.editedTrigger.note = binding.note;
    staged.editedTrigger.channel = binding.channel;
    staged.triggerTouched = true;
    updateSaveButtonState();
}

void SetSettingsView::markBankForDeletion (const BankRow& row)
{
    auto& pending = staged.pendingBankDeletions;
    // A Bank is known by its runtimeToken, so a second click before the list is rebuilt adds no
    // duplicate.
    if (std::none_of (pending.begin(), pending.end(), [&row] (const BankRow& r) { return r.runtimeToken == row.runtimeToken; }))
    {
        // Insertion keeps the list in ascending bankId order whatever the order of clicks: with 2
        // and 5 marked, 3 goes between them. deleteBanks receives the Banks in that order.
        const auto at = std::upper_bound (pending.begin(), pending.end(), row, [] (const BankRow& a, const BankRow& b)
        { return a.bankId < b.bankId; });
        pending.insert (at, row);
    }
    staged.bankDeletionsChanged = true;
    updateSaveButtonState();
    requestBanksRefresh();
}

void SetSettingsView::updateSaveButtonState()
{
    saveButton.setEnabled (pendingEdits (staged, actions).any());
}

// Rebuilding the rows destroys the Delete buttons, among them the one whose onClick led here, so
// it must wait until that click is over. The weak reference covers the view being closed in the
// meantime. rebuildRows comes first because sizeBanksList takes the height from the new number of
// rows.
void SetSettingsView::requestBanksRefresh()
{
    deferral ([safe = juce::WeakReference<SetSettingsView> (this)]
    {
        if (auto* view = safe.get())
        {
            view->generalPage->getBanksList().rebuildRows();
            view->generalPage->sizeBanksList();
        }
    });
}

//==============================================================================
void SetSettingsView::handleSaveClick()
{
    // The trigger first: it is the installation's, not the Set file's, so a
    // Set that may not be edited still gets it; a refusal stops the Save with
    // every staged value kept.
    if (pendingEdits (staged, actions).trigger)
    {
        if (! actions.saveSetTrigger (staged.editedTrigger))
            return;
        // The binding becomes the saved one at once: if the Save stops further down, a second
        // press does not store it again.
        staged.savedTrigger = staged.editedTrigger;
        staged.triggerTouched = false;
    }

    const auto pending = pendingEdits (staged, actions);
    // mayEditSet is asked only when something beyond the trigger is pending, and a missing one
    // counts as consent. On a refusal the dialog stays open with those edits staged, while the
    // trigger stays stored.
    if (pending.anyButTrigger() && actions.mayEditSet && ! actions.mayEditSet())
    {
        updateSaveButtonState();
        return;
    }
    if (pending.banks)
    {
        // Copied and cleared before the call: if the callback leads to a rebuild of the Bank list,
        // rebuildRows no longer hides rows by these marks.
        const auto banks = staged.pendingBankDeletions;
        staged.pendingBankDeletions.clear();
        staged.bankDeletionsChanged = false;
        actions.deleteBanks (banks);
    }
    if (pending.name)
    {
        // This step and the next two move the edited value to the saved one after the callback, so
        // the final button update finds nothing left of them.
        actions.renameSet (staged.editedName);
        staged.savedName = staged.editedName;
    }
    if (staged.cuePadDefaultsChanged && actions.saveCuePadDefaults)
    {
        actions.saveCuePadDefaults (staged.editedCuePadDefaults);
        staged.savedCuePadDefaults = staged.editedCuePadDefaults;
        staged.cuePadDefaultsChanged = false;
    }
    if (pending.routing)
    {
        actions.saveRoutingDefaults (staged.editedRouting);
        staged.savedRouting = staged.editedRouting;
        staged.routingTouched = false;
    }
    updateSaveButtonState();
    // Reached for a trigger-only Save too, and only after the separate callbacks above have been
    // given their changes.
    if (actions.saveSetSettings)
        actions.saveSetSettings();
    // Last, since closing may destroy this view; no member may be used after it.
    if (actions.closeDialog)
        actions.closeDialog();
}

void SetSettingsView::handleDeleteSetClick()
{
    if (! actions.deleteSet)
        return;
    // The dialog goes first; the question comes once this click is over.
    auto deleteSet = actions.deleteSet;
    // The action was copied to a local because closing may destroy the view and its actions before
    // the message is handled.
    if (actions.closeDialog)
        actions.closeDialog();
    juce::MessageManager::callAsync (std::move (deleteSet));
}

// Edits still staged are dropped with the view. A trigger stored by an earlier Save that
// mayEditSet then stopped is not taken back.
void SetSettingsView::handleCancelClick()
{
    if (actions.closeDialog)
        actions.closeDialog();
}

void SetSettingsView::selectPage (int index)
{
    tabs.select (index);
}

//==============================================================================
void SetSettingsView::paint (juce::Graphics& g)
{
    // As the Application Settings view: page, tab column and dividers.
    TabbedPageHost::paintFrame (g, *this, footerHeight);
}

void SetSettingsView::resized()
{
    auto bounds = getLocalBounds();
    const auto footer = bounds.removeFromBottom (std::min (bounds.getHeight(), footerHeight));
    juce::Rectangle<int> row (footer.getX() + 16, footer.getY() + 10, std::max (0, getWidth() - 32),
                              std::max (0, footer.getHeight() - 20));
    const int rowWidth = row.getWidth();
    deleteSetButton.setBounds (takeLeftOf (row, std::min (140, rowWidth)));
    takeLeftOf (row, 16);
    // The 220 kept free are two buttons of 96, the gap of 8 between them and 20 before Cancel. At
    // a width of 720 the row has 688, which leaves the label 312; in a narrow window the label is
    // the first to shrink to nothing.
    footerLabel.setBounds (takeLeftOf (row, row.getWidth() - 220));
    saveButton.setBounds (row.removeFromRight (std::min (96, row.getWidth())));
    row.removeFromRight (std::min (8, row.getWidth()));
    cancelButton.setBounds (row.removeFromRight (std::min (96, row.getWidth())));

    tabs.layOut (bounds);
}

//==============================================================================
SetSettingsView::GeneralPage::GeneralPage (SetSettingsView& o) : owner (o), banksList (o)
{
    titleLabel.setText ("General", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    nameHeading.setText ("Set Name", juce::dontSendNotification);
    banksHeading.setText ("Banks", juce::dontSendNotification);
    actionsHeading.setText ("Set Actions", juce::dontSendNotification);
    for (auto* heading : { &nameHeading, &banksHeading, &actionsHeading })
        styleHeadingLabel (*heading);

    styleTextEditor (nameEditor);
    nameEditor.setMultiLine (false);
    // Filled before onTextChange is set and without a notification, so loading the name does not
    // count as an edit.
    nameEditor.setText (owner.staged.editedName, false);
    nameEditor.onTextChange = [this] { owner.setEditedName (nameEditor.getText()); };

    // The false leaves ownership with this page, whose member the list is; the destructor detaches
    // it again.
    viewport.setViewedComponent (&banksList, false);
    viewport.setScrollBarsShown (true, false);

    wireAction (duplicateButton, owner.actions.duplicateSet);
    wireAction (importButton, owner.actions.importSetPackage);
    wireAction (exportButton, owner.actions.exportSetPackage);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &titleLabel, &nameHeading, &nameEditor,
                                                                         &banksHeading, &viewport, &actionsHeading,
                                                                         &duplicateButton, &importButton, &exportButton })
        addAndMakeVisible (c);
    banksList.rebuildRows();
}

SetSettingsView::GeneralPage::~GeneralPage()
{
    viewport.setViewedComponent (nullptr, false);
}

// Makes the list as high as its rows but never lower than the viewport. Rows of 280 in total in a
// view 200 high need a scroll bar, so the list gives up its thickness in width; otherwise the bar
// would take space from the Delete column. Needed after each change in the number of rows as well
// as on a resize.
void SetSettingsView::GeneralPage::sizeBanksList()
{
    const int rowsHeight = (int) banksList.getRows().size() * BanksListView::rowHeight;
    const int viewHeight = viewport.getHeight();
    const int width = viewport.getWidth() - (rowsHeight > viewHeight ? viewport.getScrollBarThickness() : 0);
    banksList.minimumHeight = viewHeight;
    banksList.setSize (std::max (0, width), std::max (rowsHeight, viewHeight));
}

void SetSettingsView::GeneralPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (takeTopOf (area, 24));
    takeTopOf (area, 8);
    nameHeading.setBounds (takeTopOf (area, 18));
    takeTopOf (area, 6);
    nameEditor.setBounds (takeTopOf (area, 28));
    takeTopOf (area, 14);
    banksHeading.setBounds (takeTopOf (area, 18));
    takeTopOf (area, 6);
    // The viewport takes the spare height. The 72 left under it hold a gap of 12, the heading's
    // 18, a gap of 6 and the buttons' 28, with 8 to spare; on a very low page the difference is
    // negative and the viewport gets no height.
    viewport.setBounds (takeTopOf (area, area.getHeight() - 72));
    takeTopOf (area, 12);
    actionsHeading.setBounds (takeTopOf (area, 18));
    takeTopOf (area, 6);
    auto buttons = takeTopOf (area, 28);
    duplicateButton.setBounds (takeLeftOf (buttons, 140));
    takeLeftOf (buttons, 8);
    importButton.setBounds (takeLeftOf (buttons, 170));
    takeLeftOf (buttons, 8);
    exportButton.setBounds (takeLeftOf (buttons, 180));
    sizeBanksList();
}

//==============================================================================
SetSettingsView::GeneralPage::BanksListView::BanksListView (SetSettingsView& o) : owner (o) {}

SetSettingsView::GeneralPage::BanksListView::~BanksListView() = default;

// Row and button share an index. When no Delete buttons were made, every row gives nullptr, as
// does a row out of range.
juce::TextButton* SetSettingsView::GeneralPage::BanksListView::getDeleteButton (int row) const
{
    return juce::isPositiveAndBelow (row, (int) deleteButtons.size()) ? deleteButtons[(size_t) row].get() : nullptr;
}

juce::String SetSettingsView::GeneralPage::BanksListView::getEmptyText() const
{
    return owner.actions.listBankRows ? emptyText : notOpenText;
}

// Leaves out Banks marked for deletion and then makes either one button per row or none at all.
// The old buttons are destroyed first, so this must not run inside one of their clicks.
void SetSettingsView::GeneralPage::BanksListView::rebuildRows()
{
    deleteButtons.clear();
    rows.clear();
    if (owner.actions.listBankRows)
    {
        const auto& pending = owner.staged.pendingBankDeletions;
        for (auto& row : owner.actions.listBankRows())
            if (std::none_of (pending.begin(), pending.end(), [&row] (const BankRow& p)
                              { return p.runtimeToken == row.runtimeToken; }))
                rows.push_back (std::move (row));
    }
    // A Set keeps at least four Banks.
    if (owner.actions.deleteBanks && rows.size() > 4)
        for (const auto& row : rows)
        {
            // Marked Banks are already out of rows, so the limit counts them as gone: with 5
            // Banks, marking one leaves 4 and every Delete button disappears at the next rebuild.
            auto button = std::make_unique<juce::TextButton> ("Delete");
            button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe48080));
            button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x40d84444));
            button->onClick = [this, row] { owner.markBankForDeletion (row); };
            addAndMakeVisible (*button);
            deleteButtons.push_back (std::move (button));
        }
    // Called directly, because new buttons need bounds even when the list keeps its size.
    resized();
    repaint();
}

void SetSettingsView::GeneralPage::BanksListView::resized()
{
    const int width = getWidth();
    // The Delete column is the rightmost 80 pixels, as in paint. With a width of 300 it starts at
    // 220, and the button sits at x 224 and is 72 wide, 4 from either side. At a width of 8 or
    // less the button gets no width.
    const int buttonWidth = std::max (0, std::min (80, width) - 8);
    for (size_t i = 0; i < deleteButtons.size(); ++i)
        deleteButtons[i]->setBounds (width - std::min (80, width) + 4, (int) i * rowHeight + 4, buttonWidth, 20);
}

void SetSettingsView::GeneralPage::BanksListView::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const auto area = getLocalBounds().withHeight (std::max (getHeight(), minimumHeight));
    g.setColour (theme.controlBackground.withMultipliedAlpha (0.35f));
    g.fillRect (area);
    g.setColour (theme.controlBorder);
    g.drawRect (area, 1);

    if (rows.empty())
    {
        g.setFont (uiFontOfHeight (16.0f));
        g.setColour (theme.textMuted);
        g.drawText (getEmptyText(), area.withTrimmedLeft (8).withTrimmedTop (6).withHeight (20),
                    juce::Justification::topLeft, true);
        return;
    }
    const bool withDelete = ! deleteButtons.empty();
    const int width = getWidth();
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const juce::Rectangle<int> r (0, i * rowHeight, width, rowHeight);
        if (i % 2 == 1)
        {
            g.setColour (juce::Colour (0x10ffffff));
            g.fillRect (r);
        }
        if (i + 1 < (int) rows.size())
        {
            g.setColour (theme.controlBorder);
            g.fillRect (0, r.getBottom() - 1, width, 1);
        }
        const auto& row = rows[(size_t) i];
        g.setFont (uiFontOfHeight (17.33f, row.isActive));
        g.setColour (row.isActive ? theme.accent : theme.textPrimary);
        // The 88 are the Delete column's 80 plus the margin of 8 used on the left, so a long name
        // ends before the button.
        g.drawText (row.name, r.withTrimmedLeft (8).withTrimmedRight (withDelete ? 88 : 8),
                    juce::Justification::centredLeft, true);
    }
    if (withDelete)
    {
        g.setColour (theme.controlBorder.withMultipliedAlpha (0.75f));
        g.fillRect (width - 80, 0, 1, (int) rows.size() * rowHeight);
    }
}

//==============================================================================
SetSettingsView::RoutingPage::RoutingPage (SetSettingsView& o, const juce::String& primaryDevice,
                                           const juce::String& secondDevice)
    : owner (o), selector (std::make_unique<OutputRoutingSelector>())
{
    titleLabel.setText ("Audio", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    headingLabel.setText ("Audio Output", juce::dontSendNotification);
    styleHeadingLabel (headingLabel);
    setDefaultLabel.setText ("Set default", juce::dontSendNotification);
    styleSecondaryLabel (setDefaultLabel);
    setDefaultLabel.setJustificationType (juce::Justification::centredRight);

    selector->setIdentifier ("set");
    selector->setSelectedRoutes (primaryDevice, secondDevice);
    const auto& route = owner.staged.editedRouting;
    // Only bus 1 maps to mode 1; another value falls back to mode 0 with the stored headphone
    // flag. Mode 1 drops the flag here and in the callback below, matching setEditedRoute.
    selector->setRoute (route.outputBus == 1 ? OutputRoutingSelector::Route { 1, false }
                                             : OutputRoutingSelector::Route { 0, route.cueToHeadphones },
                        false);
    // Set after setRoute, so showing the stored route cannot mark the routing as touched.
    selector->onSelectionChanged = [this] (OutputRoutingSelector::Route chosen)
    { owner.setEditedRoute (chosen.mode == 1 ? 1 : 0, chosen.mode == 1 ? false : chosen.alsoToPhone); };

    for (juce::Component* c : { (juce::Component*) &titleLabel, (juce::Component*) &headingLabel,
                                (juce::Component*) &setDefaultLabel, (juce::Component*) selector.get() })
        addAndMakeVisible (c);
}

SetSettingsView::RoutingPage::~RoutingPage() = default;

void SetSettingsView::RoutingPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (takeTopOf (area, 24));
    takeTopOf (area, 10);
    auto heading = takeTopOf (area, 18);
    headingLabel.setBounds (takeLeftOf (heading, 160));
    // Gets what is left of the heading line after 160 pixels; its text is right-aligned there.
    setDefaultLabel.setBounds (heading);
    takeTopOf (area, 6);
    selector->setBounds (takeTopOf (area, 64));
}

//==============================================================================
SetSettingsView::ImportExportPage::ImportExportPage (const Actions& a) : actions (a)
{
    titleLabel.setText ("Import / Export", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    headingLabel.setText ("Set Packages", juce::dontSendNotification);
    styleHeadingLabel (headingLabel);
    hintLabel.setText ("Move this Set between Tarvelo workspaces or import package content into it.",
                       juce::dontSendNotification);
    styleHintLabel (hintLabel);
    // The same two actions as on the General page; a missing one leaves its button visible but
    // disabled.
    wireAction (importButton, actions.importSetPackage);
    wireAction (exportButton, actions.exportSetPackage);
    for (juce::Component* c : { (juce::Component*) &titleLabel, (juce::Component*) &headingLabel,
                                (juce::Component*) &hintLabel, (juce::Component*) &importButton,
                                (juce::Component*) &exportButton })
        addAndMakeVisible (c);
}

void SetSettingsView::ImportExportPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (takeTopOf (area, 24));
    takeTopOf (area, 10);
    headingLabel.setBounds (takeTopOf (area, 18));
    takeTopOf (area, 6);
    hintLabel.setBounds (takeTopOf (area, 44));
    takeTopOf (area, 18);
    // Both buttons are cut from one strip, so on a narrow page Export shrinks before Import does.
    auto buttons = takeTopOf (area, 32);
    importButton.setBounds (takeLeftOf (buttons, 170));
    takeLeftOf (buttons, 8);
    exportButton.setBounds (takeLeftOf (buttons, 180));
}

} // namespace tarvelo
