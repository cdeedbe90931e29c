/*
 * Shows a two-tab panel for making a backup and for managing those already made, and leaves the
 * work itself to the callbacks in access. Each callback is tested before it is called, so a host
 * may leave some unset. refreshSummary() asks for the current state, applySummary() puts the
 * answer into the labels and builds a new Row for each backup, and resized() then places what the
 * chosen tab shows. Answers that may come late hold a weak reference to the view, so they do
 * nothing once it is gone.
 */
#include "packages/views/BackupExportView.h"

#include "ui/theme/TextStyles.h"
#include "ui/widgets/FooterButton.h"

namespace tarvelo
{
namespace
{

constexpr int backupMargin = 16;

const juce::String emDash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));

// Takes `height` from the top (or bottom) of `area`, never more than is left.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), height));
}

juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int height)
{
    return area.removeFromBottom (juce::jlimit (0, area.getHeight(), height));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width)
{
    return area.removeFromRight (juce::jlimit (0, area.getWidth(), width));
}

} // namespace

// Names the file manager's own action rather than a program of another system.
const char* const BackupExportView::existingBackupsHint
    = "Restore, Show in Folder, remove prior backups, or import another package. Tarvelo will verify imports and ask "
      "you to confirm before restoring.";

// One listed backup: its name, time and size, and Restore, Reveal, Delete.
class BackupExportView::Row final : public juce::Component
{
public:
    // The view owns its rows, so the plain reference stays valid as long as a row exists. The file
    // and the texts are copied, so the summary the row was made from may go away.
    Row (BackupExportView& ownerView, const BackupExportAccess::BackupRow& row) : owner (ownerView), file (row.file)
    {
        nameLabel.setText (row.name + (row.isAutomatic ? "  [AUTO]" : ""), juce::dontSendNotification);
        modifiedLabel.setText (row.modified, juce::dontSendNotification);
        sizeLabel.setText (row.size, juce::dontSendNotification);
        styleFieldLabel (nameLabel);
        styleSecondaryLabel (modifiedLabel);
        styleSecondaryLabel (sizeLabel);
        sizeLabel.setJustificationType (juce::Justification::centredRight);
        for (auto* label : { &nameLabel, &modifiedLabel, &sizeLabel })
        {
            label->setFont (uiFontOfHeight (16.0f));
            addAndMakeVisible (label);
        }
        for (auto* button : { &restoreButton, &revealButton, &deleteButton })
            addAndMakeVisible (button);
        restoreButton.onClick = [this]
        {
            if (owner.access.previewBackup)
                owner.access.previewBackup (file, owner.closingCompletion());
        };
        revealButton.onClick = [this]
        {
            if (owner.access.revealBackup)
                owner.access.revealBackup (file);
        };
        deleteButton.onClick = [this]
        {
            if (! owner.access.deleteBackup)
                return;
            // Holds the view and not this row, because the refresh that follows destroys the rows
            // and builds new ones.
            owner.access.deleteBackup (file, [safe = juce::WeakReference<BackupExportView> (&owner)]
            {
                // Posting to the message loop moves the refresh out of the completion, which could
                // otherwise replace this row while its button's click handler is still running. It
                // also puts the work on the message thread, where components must be touched.
                juce::MessageManager::callAsync ([safe]
                {
                    if (auto* view = safe.get())
                    {
                        view->refreshSummary();
                        view->resized();
                        view->repaint();
                    }
                });
            });
        };
    }

    // From the right: a 4 px margin, "Delete", "Reveal" and "Restore" of
    // 64 px with 10 px between them, 8 px, the size (70 px), the time
    // (130 px), and the name over what is left.
    void resized() override
    {
        // The fixed parts add up to 424 px, so a 608 px row leaves 184 px for the name. In a 300
        // px row the buttons and gaps use 224 and the size 70, so the time gets 6 and the name
        // nothing.
        auto area = getLocalBounds();
        takeRight (area, 4);
        deleteButton.setBounds (takeRight (area, 64));
        takeRight (area, 10);
        revealButton.setBounds (takeRight (area, 64));
        takeRight (area, 10);
        restoreButton.setBounds (takeRight (area, 64));
        takeRight (area, 8);
        sizeLabel.setBounds (takeRight (area, 70));
        modifiedLabel.setBounds (takeRight (area, 130));
        nameLabel.setBounds (area);
    }

    juce::TextButton& getDeleteButton() { return deleteButton; }

private:
    BackupExportView& owner;
    juce::File file;
    juce::Label nameLabel, modifiedLabel, sizeLabel;
    juce::TextButton restoreButton { "Restore" }, revealButton { "Reveal" }, deleteButton { "Delete" };
};

BackupExportView::BackupExportView (BackupExportAccess accessToUse) : access (std::move (accessToUse))
{
    titleLabel.setText ("Bundle your library into one portable package", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    titleLabel.setFont (uiFontOfHeight (18.0f, true));
    titleLabel.setBorderSize ({ 0, 0, 0, 0 });
    descriptionLabel.setText ("Sets, watched-folder audio, MIDI bindings, processing presets " + emDash
                                  + " packed into a single Tarvelo package. Restore on another machine after previewing "
                                    "exactly what will be applied.",
                              juce::dontSendNotification);
    styleHintLabel (descriptionLabel); // read whole: wrapped, never squashed
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);

    tabBar.setTabNames ({ "Create New Backup", "Existing Backups" });
    tabBar.onTabSelected = [this] (int index) { selectTab (index); };
    addAndMakeVisible (tabBar);

    includeLabel.setText ("Include", juce::dontSendNotification);
    styleHeadingLabel (includeLabel);
    // Parts that belong to a single tab are added hidden; updateEnablement() at the end of the
    // constructor shows those of the selected tab.
    addChildComponent (includeLabel);
    // The order matters: readOptions() reads the toggles by index 0 to 6, and applySummary()
    // replaces the details at 0, 1, 2 and 6. Moving a line here without changing both would tick
    // one thing and export another. The other three details keep the text given here.
    const std::pair<const char*, juce::String> rowTexts[optionCount] = {
        { "Sets", emDash }, { "Media Library database", emDash }, { "Audio files", emDash },
        { "Processing preset", "current preset" }, { "App settings", "allowlisted keys" },
        { "MIDI bindings", "CC + note maps" }, { "Optimisation cache", "disk media cache" },
    };
    for (const auto& [title, detail] : rowTexts)
    {
        OptionRow row { std::make_unique<juce::ToggleButton> (title), std::make_unique<juce::Label>() };
        row.toggle->setToggleState (true, juce::dontSendNotification);
        row.detail->setText (detail, juce::dontSendNotification);
        row.detail->setFont (uiFontOfHeight (16.0f));
        addChildComponent (*row.toggle);
        addChildComponent (*row.detail);
        options.push_back (std::move (row));
    }
    statusLabel.setText ("Open Backup to calculate source media and cache size", juce::dontSendNotification);
    styleSecondaryLabel (statusLabel);
    addChildComponent (statusLabel);
    for (auto* label : { &nameLabel, &formatLabel, &destinationLabel })
    {
        label->setFont (uiFontOfHeight (16.0f, true));
        addChildComponent (label);
    }
    nameLabel.setText ("Name", juce::dontSendNotification);
    formatLabel.setText ("Format", juce::dontSendNotification);
    destinationLabel.setText ("Destination", juce::dontSendNotification);
    nameEditor.setText ("Tarvelo Backup - " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d"), false);
    styleTextEditor (nameEditor);
    addChildComponent (nameEditor);
    formatBox.addItem (".tarvelopkg", 1);
    formatBox.setSelectedId (1, juce::dontSendNotification);
    formatBox.setEnabled (false);
    addChildComponent (formatBox);
    destinationEditor.setReadOnly (true);
    destinationEditor.setCaretVisible (false);
    destinationEditor.setTextToShowWhenEmpty ("Choose where backup packages are saved", juce::Colours::grey);
    styleTextEditor (destinationEditor);
    addChildComponent (destinationEditor);
    noteLabel.setText ("Audio files are de-duplicated by content hash " + emDash
                           + " the same clip referenced twice only stores once.",
                       juce::dontSendNotification);
    styleHintLabel (noteLabel);
    addChildComponent (noteLabel);
    for (auto* button : { &browseButton, &resetButton, &createButton, &cancelButton })
        addChildComponent (button);

    browseButton.onClick = [this] { chooseDestinationFolder(); };
    resetButton.onClick = [this]
    {
        // An empty File stands for no chosen folder. If the callback refuses it, the field is left
        // alone and only a refresh runs; if it accepts or is unset, the default folder from the
        // last summary is shown.
        if (access.setBackupFolder && ! access.setBackupFolder (juce::File()))
        {
            refreshSummary();
            return;
        }
        showFolder (defaultFolder);
        refreshSummary();
        resized();
        repaint();
    };
    createButton.onClick = [this]
    {
        if (access.createBackup)
            access.createBackup (readOptions(), nameEditor.getText().trim(), currentFolder, closingCompletion());
    };
    cancelButton.onClick = [this] { closeHost (0); };

    existingText.setText (existingBackupsHint, juce::dontSendNotification);
    styleHintLabel (existingText);
    countLabel.setText ("Open Backup to list existing backups", juce::dontSendNotification);
    styleSecondaryLabel (countLabel);
    addChildComponent (existingText);
    addChildComponent (countLabel);
    addChildComponent (importButton);
    importButton.onClick = [this]
    {
        if (access.importBackup)
            access.importBackup (closingCompletion());
    };
    // The false leaves ownership of listContent with this view, where it is a member; true would
    // make the viewport delete it.
    listViewport.setViewedComponent (&listContent, false);
    listViewport.setScrollBarsShown (true, false);
    addChildComponent (listViewport);

    updateEnablement();
    setSize (640, 560);
}

// Detaches the content first, so the viewport holds no pointer to listContent while the members
// are being destroyed.
BackupExportView::~BackupExportView() { listViewport.setViewedComponent (nullptr, false); }

// Gives a callback that closes the host with result 1. Creating, importing and restoring pass it
// on to the access callbacks, which may finish after the dialog has been closed by hand; the weak
// reference then yields null and nothing happens.
BackupExportAccess::Completion BackupExportView::closingCompletion()
{
    return [safe = juce::WeakReference<BackupExportView> (this)]
    {
        if (auto* view = safe.get())
            view->closeHost (1);
    };
}

void BackupExportView::closeHost (int result)
{
    // A host that sets onCloseHost decides for itself how to close. Otherwise the nearest
    // DialogWindow above ends its modal state; with neither, the call does nothing.
    if (onCloseHost)
    {
        onCloseHost (result);
        return;
    }
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

BackupBundlePackage::ExportOptions BackupExportView::readOptions() const
{
    BackupBundlePackage::ExportOptions chosen;
    const auto on = [this] (int index) { return options[(size_t) index].toggle->getToggleState(); };
    chosen.includeSets = on (0);
    chosen.includeMediaDatabase = on (1);
    chosen.includeMediaFiles = on (2);
    chosen.includeProcessingPreset = on (3);
    chosen.includeAppSettings = on (4);
    chosen.includeMidiBindings = on (5);
    chosen.includeOptimisationCache = on (6);
    return chosen;
}

void BackupExportView::visibilityChanged()
{
    // A component can be visible inside a hidden parent, so this waits until the view is really on
    // screen.
    if (isShowing() && ! summaryLoaded)
        refreshSummary();
}

void BackupExportView::refreshSummary()
{
    if (! access.listBackups)
        return;
    // Set when the request is sent, not when the answer arrives, so being shown again in between
    // does not send a second one. Direct calls to refreshSummary() still ask each time.
    summaryLoaded = true;
    access.listBackups ([safe = juce::WeakReference<BackupExportView> (this)] (BackupExportAccess::Summary summary)
    {
        if (auto* view = safe.get())
            view->applySummary (summary);
    });
}

void BackupExportView::applySummary (const BackupExportAccess::Summary& summary)
{
    // The reset button needs a folder to show, so the current backup folder stands in when the
    // summary names no default.
    defaultFolder = summary.defaultBackupFolder != juce::File() ? summary.defaultBackupFolder : summary.backupFolder;
    if (summary.backupFolder != juce::File())
        showFolder (summary.backupFolder);
    options[0].detail->setText (juce::String (summary.setCount) + " sets", juce::dontSendNotification);
    options[1].detail->setText (juce::String (summary.mediaAssetCount) + " assets", juce::dontSendNotification);
    options[2].detail->setText (BackupExportAccess::formatRowSize (summary.mediaBytes), juce::dontSendNotification);
    options[6].detail->setText (BackupExportAccess::formatRowSize (summary.cacheBytes), juce::dontSendNotification);
    statusLabel.setText ("Estimated source media " + BackupExportAccess::formatRowSize (summary.mediaBytes) + " + cache "
                             + BackupExportAccess::formatRowSize (summary.cacheBytes),
                         juce::dontSendNotification);
    setBackupRows (summary.rows);
    auto count = juce::String ((int) rows.size()) + " backups";
    if (summary.backupFolder != juce::File())
        count << "       Location: " << summary.backupFolder.getFullPathName();
    countLabel.setText (count, juce::dontSendNotification);
    resized();
    repaint();
}

void BackupExportView::showFolder (const juce::File& folder)
{
    currentFolder = folder;
    destinationEditor.setText (folder.getFullPathName(), false);
}

void BackupExportView::setBackupRows (const std::vector<BackupExportAccess::BackupRow>& backupRows)
{
    rows.clear();
    for (const auto& row : backupRows)
    {
        auto component = std::make_unique<Row> (*this, row);
        listContent.addAndMakeVisible (*component);
        rows.push_back (std::move (component));
    }
    // addAndMakeVisible() has just shown the new rows; this hides them again while the create tab
    // is selected.
    updateEnablement();
    resized();
}

void BackupExportView::chooseDestinationFolder()
{
    if (! access.chooseFolder)
        return;
    access.chooseFolder ("Choose Backup Destination", currentFolder != juce::File() ? currentFolder : defaultFolder,
                         [safe = juce::WeakReference<BackupExportView> (this)] (const juce::File& folder)
                         {
                             auto* view = safe.get();
                             // An empty File is taken as no choice, and a view that closed while
                             // the chooser was open has nothing to update.
                             if (view == nullptr || folder == juce::File())
                                 return;
                             // The folder is stored before it is shown, so a refused one does not
                             // appear in the field. The refresh after a refusal asks again for the
                             // folder in force.
                             if (view->access.setBackupFolder && ! view->access.setBackupFolder (folder))
                             {
                                 view->refreshSummary();
                                 return;
                             }
                             view->showFolder (folder);
                             view->refreshSummary();
                             view->resized();
                             view->repaint();
                         });
}

void BackupExportView::selectTab (int index)
{
    if (index == selectedTab || index < 0 || index > 1)
        return;
    // Stored before setSelectedIndex(), so if the bar reports the change back through
    // onTabSelected, the test above ends that second call at once.
    selectedTab = index;
    tabBar.setSelectedIndex (index);
    updateEnablement();
    resized();
    repaint();
}

void BackupExportView::updateEnablement()
{
    const bool create = selectedTab == 0;
    for (juce::Component* c : { (juce::Component*) &includeLabel, (juce::Component*) &statusLabel,
                                (juce::Component*) &nameLabel, (juce::Component*) &formatLabel,
                                (juce::Component*) &destinationLabel, (juce::Component*) &nameEditor,
                                (juce::Component*) &formatBox, (juce::Component*) &destinationEditor,
                                (juce::Component*) &browseButton, (juce::Component*) &resetButton,
                                (juce::Component*) &noteLabel, (juce::Component*) &createButton })
        c->setVisible (create);
    for (auto& row : options)
    {
        row.toggle->setVisible (create);
        row.detail->setVisible (create);
    }
    // Cancel needs both the create tab and a host that asks for it, so the existing-backups tab
    // has none.
    cancelButton.setVisible (create && access.showCancelButton);
    for (juce::Component* c : { (juce::Component*) &existingText, (juce::Component*) &countLabel,
                                (juce::Component*) &importButton, (juce::Component*) &listViewport })
        c->setVisible (! create);
    for (auto& row : rows)
        row->setVisible (! create);
}

void BackupExportView::paint (juce::Graphics&) {}

void BackupExportView::resized()
{
    auto area = getLocalBounds().reduced (backupMargin);
    if (access.showCancelButton)
        layoutFooterButtons (area, { &createButton, &cancelButton }, 14);
    titleLabel.setBounds (takeTop (area, 18));
    takeTop (area, 4);
    // The wrapped height depends on the width, so a narrower view gives more lines and pushes the
    // tab bar and what stands under it down.
    descriptionLabel.setBounds (takeTop (area, descriptionLabel.getHeightForWidth (area.getWidth())));
    takeTop (area, 14);
    tabBar.setBounds (takeTop (area, 38));
    takeTop (area, 8);
    if (selectedTab == 0)
        layoutIncludeColumn (area);
    else
        layoutCreateColumn (area);
}

// Lays out the whole create tab, not just the list of options. With seven option rows it uses 380
// px: 200 down to the status line, 64 for name and format, 64 for the destination and 52 for the
// note and button. With less height, takeTop() hands out empty strips and the lower parts vanish
// first.
void BackupExportView::layoutIncludeColumn (juce::Rectangle<int> area)
{
    const int width = area.getWidth();
    includeLabel.setBounds (takeTop (area, 18));
    takeTop (area, 6);
    for (auto& row : options)
    {
        auto line = takeTop (area, 22);
        row.detail->setBounds (takeRight (line, juce::jmin (width, 220)));
        row.toggle->setBounds (line);
    }
    takeTop (area, 4);
    statusLabel.setBounds (takeTop (area, 18));

    takeTop (area, 12);
    auto block = takeTop (area, 52);
    const int formatWidth = juce::jmin (width, 170);
    auto right = block.removeFromRight (formatWidth);
    block.removeFromRight (juce::jmin (width - formatWidth, 8));
    // The column is passed by value, so the cuts made here leave the caller's rectangles alone.
    // Label, gap and field take 18 + 6 + 28 = 52 px, the height of the block above; change them
    // together.
    const auto fieldPair = [] (juce::Rectangle<int> column, juce::Component& label, juce::Component& field)
    {
        label.setBounds (takeTop (column, 18));
        takeTop (column, 6);
        field.setBounds (takeTop (column, 28));
    };
    fieldPair (block, nameLabel, nameEditor);
    fieldPair (right, formatLabel, formatBox);

    takeTop (area, 12);
    destinationLabel.setBounds (takeTop (area, 18));
    takeTop (area, 6);
    auto destination = takeTop (area, 28);
    resetButton.setBounds (takeRight (destination, juce::jmin (width, 72)));
    takeRight (destination, 8);
    browseButton.setBounds (takeRight (destination, 96));
    takeRight (destination, 8);
    destinationEditor.setBounds (destination);

    takeTop (area, 12);
    auto actions = takeTop (area, 40);
    if (access.showCancelButton)
    {
        // "Create backup" stands in the footer with "Cancel".
        noteLabel.setBounds (actions);
        return;
    }
    // The button stands at the right end, 130 px wide and at most 30 px high, so a 40 px strip
    // leaves 5 px above and below. In a narrower strip it keeps its width and is centred: with 100
    // px it sticks out 15 px on each side.
    const auto button = actions.getWidth() < 130 ? actions.withSizeKeepingCentre (130, juce::jmin (30, actions.getHeight()))
                                                 : actions.withLeft (actions.getRight() - 130)
                                                       .withSizeKeepingCentre (130, juce::jmin (30, actions.getHeight()));
    createButton.setBounds (button);
    // The note ends 12 px before the button. In the narrow case that point lies left of the strip,
    // and jmax then gives a width of zero instead of a negative one.
    noteLabel.setBounds (actions.withRight (juce::jmax (actions.getX(), button.getX() - 12)));
}

// Lays out the existing-backups tab, despite the name. The import button and the count are cut
// from the bottom and the hint from the top, so the list in between takes up a change in height.
void BackupExportView::layoutCreateColumn (juce::Rectangle<int> area)
{
    importButton.setBounds (takeBottom (area, 30).withWidth (juce::jmin (area.getWidth(), 140)));
    takeBottom (area, 12);
    countLabel.setBounds (area.getHeight() > 0 ? takeBottom (area, 18) : juce::Rectangle<int>());
    existingText.setBounds (takeTop (area, juce::jmax (0, juce::jmin (36, area.getHeight() - 8))));
    takeTop (area, 6);
    takeBottom (area, 8);
    listViewport.setBounds (area);

    // The gap stands between rows and not after the last: three rows need three heights and two
    // gaps.
    const int contentHeight = rows.empty() ? 0 : (rowHeight + rowGap) * (int) rows.size() - rowGap;
    const bool scrolls = contentHeight > area.getHeight();
    // Room for the vertical bar is taken off before the rows are sized, or it would cover their
    // right end, where Delete stands. The horizontal bar is turned off, so nothing could scroll
    // that part into view.
    const int width = juce::jmax (0, area.getWidth() - (scrolls ? listViewport.getScrollBarThickness() : 0));
    listContent.setSize (width, juce::jmax (area.getHeight(), contentHeight));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, (int) i * (rowHeight + rowGap), width, rowHeight);
}

} // namespace tarvelo
