#include "packages/views/BackupExportView.h"

#include "ui/theme/TextStyles.h"

namespace tarvelo
{
namespace
{

constexpr int backupRowHeight = 40;
constexpr int backupMargin = 16;

const juce::String emDash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));

} // namespace

// One listed backup: its name, time and size, and Restore, Reveal, Delete.
class BackupExportView::Row final : public juce::Component
{
public:
    Row (BackupExportView& ownerView, const BackupExportAccess::BackupRow& row) : owner (ownerView), file (row.file)
    {
        nameLabel.setText (row.name + (row.isAutomatic ? "  [AUTO]" : ""), juce::dontSendNotification);
        modifiedLabel.setText (row.modified, juce::dontSendNotification);
        sizeLabel.setText (row.size, juce::dontSendNotification);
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
            owner.access.deleteBackup (file, [safe = juce::WeakReference<BackupExportView> (&owner)]
            {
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

    void resized() override
    {
        auto area = getLocalBounds().reduced (4);
        for (auto* button : { &deleteButton, &revealButton, &restoreButton })
        {
            button->setBounds (area.removeFromRight (84).reduced (2));
            area.removeFromRight (4);
        }
        sizeLabel.setBounds (area.removeFromRight (90));
        modifiedLabel.setBounds (area.removeFromRight (170));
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
    descriptionLabel.setText ("Sets, watched-folder audio, MIDI bindings, processing presets " + emDash
                                  + " packed into a single Tarvelo package. Restore on another machine after previewing "
                                    "exactly what will be applied.",
                              juce::dontSendNotification);
    styleSecondaryLabel (descriptionLabel);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);

    tabBar.setTabNames ({ "Create New Backup", "Existing Backups" });
    tabBar.onTabSelected = [this] (int index) { selectTab (index); };
    addAndMakeVisible (tabBar);

    includeLabel.setText ("Include", juce::dontSendNotification);
    styleHeadingLabel (includeLabel);
    addChildComponent (includeLabel);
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

    existingText.setText ("Restore, reveal in Explorer, remove prior backups, or import another package. Tarvelo will "
                          "verify imports and ask you to confirm before restoring.",
                          juce::dontSendNotification);
    styleSecondaryLabel (existingText);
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
    listViewport.setViewedComponent (&listContent, false);
    listViewport.setScrollBarsShown (true, false);
    addChildComponent (listViewport);

    updateEnablement();
    setSize (640, 560);
}

BackupExportView::~BackupExportView() { listViewport.setViewedComponent (nullptr, false); }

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
    if (isShowing() && ! summaryLoaded)
        refreshSummary();
}

void BackupExportView::refreshSummary()
{
    if (! access.listBackups)
        return;
    summaryLoaded = true;
    access.listBackups ([safe = juce::WeakReference<BackupExportView> (this)] (BackupExportAccess::Summary summary)
    {
        if (auto* view = safe.get())
            view->applySummary (summary);
    });
}

void BackupExportView::applySummary (const BackupExportAccess::Summary& summary)
{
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
                             if (view == nullptr || folder == juce::File())
                                 return;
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
    titleLabel.setBounds (area.removeFromTop (28));
    descriptionLabel.setBounds (area.removeFromTop (40));
    area.removeFromTop (6);
    tabBar.setBounds (area.removeFromTop (32));
    area.removeFromTop (10);

    if (selectedTab == 0)
    {
        includeLabel.setBounds (area.removeFromTop (24));
        for (auto& row : options)
        {
            auto line = area.removeFromTop (26);
            row.detail->setBounds (line.removeFromRight (juce::jmin (200, line.getWidth() / 2)));
            row.toggle->setBounds (line);
        }
        statusLabel.setBounds (area.removeFromTop (26));
        area.removeFromTop (6);
        auto fields = area.removeFromTop (26);
        nameLabel.setBounds (fields.removeFromLeft (60));
        formatBox.setBounds (fields.removeFromRight (130));
        formatLabel.setBounds (fields.removeFromRight (70));
        nameEditor.setBounds (fields.reduced (4, 0));
        area.removeFromTop (8);
        auto destination = area.removeFromTop (26);
        destinationLabel.setBounds (destination.removeFromLeft (100));
        resetButton.setBounds (destination.removeFromRight (70));
        destination.removeFromRight (4);
        browseButton.setBounds (destination.removeFromRight (90));
        destinationEditor.setBounds (destination.reduced (4, 0));
        area.removeFromTop (6);
        noteLabel.setBounds (area.removeFromTop (36));
        auto buttons = area.removeFromBottom (32);
        createButton.setBounds (buttons.removeFromRight (140));
        buttons.removeFromRight (8);
        cancelButton.setBounds (buttons.removeFromRight (100));
        return;
    }
    existingText.setBounds (area.removeFromTop (40));
    auto countLine = area.removeFromTop (28);
    importButton.setBounds (countLine.removeFromRight (140));
    countLabel.setBounds (countLine);
    area.removeFromTop (6);
    listViewport.setBounds (area);
    const int width = juce::jmax (0, area.getWidth() - listViewport.getScrollBarThickness());
    listContent.setSize (width, backupRowHeight * (int) rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, (int) i * backupRowHeight, width, backupRowHeight);
}

} // namespace tarvelo
