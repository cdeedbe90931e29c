/*
 * Builds a three-tab settings page for library folders, the media cache and the database, and
 * passes most actions on to callbacks handed in by the owner. The tab controls are created once,
 * hidden; resized() hides those of all three tabs and the current tab's layout method shows and
 * places its own. Cache clearing and byte counting run on detached threads started by
 * runStorageJob, and their results return over the message thread to applyMeasurements, which uses
 * a rising serial to drop late ones. Folder choosers and jobs hold weak references, so the page
 * may be destroyed while either is pending.
 */
#include "library/views/LibraryOptimisationView.h"

#include "audio/cache/MediaCacheFiles.h"
#include "audio/cache/SampleCache.h"
#include "library/WatchedFolders.h"
#include "platform/DetachedThreads.h"
#include "platform/FolderWalk.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{

// One line of the optimisation card: the toggle's text, its starting tick and the note at the
// right edge. Both strings hold UTF-8 and must go through utf8() before they reach a component.
struct StepText
{
    const char* name;
    bool ticked;
    const char* note;
};

// Entry i fills stepRows[i], so the order here is the order on screen. The bound comes from the
// class: more entries than numOptimisationSteps do not compile, while fewer would leave null texts
// at the end for utf8() to read.
constexpr StepText optimisationSteps[LibraryOptimisationView::numOptimisationSteps] = {
    { "Decode & cache to float32 PCM", true, "instant first-play" },
    { "Generate waveform thumbnails", true, "~1k buckets / min" },
    { "Extract loudness metadata", true, "LUFS \xc2\xb7 peak \xc2\xb7 RMS" },
    { "Detect BPM and musical key", false, "slower \xc2\xb7 music only" },
    { "Suggest auto-normalise gain", true, "from preset target" },
};

// juce::String's plain char constructor expects ASCII, so literals with escaped dashes, quotes or
// middle dots are wrapped as UTF-8 here; otherwise each byte would be taken as a character of its
// own.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The text is set without a change message. These fields only display a path, and the code that
// changes one calls the matching owner callback itself.
void styleReadOnlyField (juce::TextEditor& field, const juce::String& text, bool hideCaret)
{
    styleTextEditor (field);
    field.setReadOnly (true);
    field.setCaretVisible (! hideCaret);
    field.setText (text, false);
}

// The tick is set with dontSendNotification, so a starting state is not reported as a click,
// whether or not a handler is attached yet.
void styleToggle (juce::ToggleButton& toggle, const juce::String& text, bool ticked)
{
    const auto& theme = currentTheme();
    toggle.setButtonText (text);
    toggle.setColour (juce::ToggleButton::textColourId, theme.colour (11));
    toggle.setColour (juce::ToggleButton::tickColourId, theme.colour (14));
    toggle.setColour (juce::ToggleButton::tickDisabledColourId, theme.colour (8));
    toggle.setToggleState (ticked, juce::dontSendNotification);
}

} // namespace

// The watched folders and the sample cache are used by reference and must outlive the page.
// Callbacks may be empty: an empty action disables its button or toggle at the end of this
// constructor, an empty cacheFolderChosen makes the page set the cache folder itself, an empty
// cacheCounter is replaced by a folder walk, and an empty uploadsCounter means that uploads are
// not measured.
LibraryOptimisationView::LibraryOptimisationView (
    WatchedFolders& watched, SampleCache& cache, FolderCallback cacheFolderChosen, const juce::String& uploadsFolder,
    const juce::String& defaultUploads, bool deleteUploadsOnRemove, std::int64_t measuredUploadsBytes,
    FolderCallback uploadsFolderChanged, std::function<void (bool)> deleteOnRemoveChanged,
    std::function<void()> cleanUp, std::function<void()> resetLib, std::function<void()> reanalyze,
    ByteCounter uploadsCounter, const juce::String& setsFolder, const juce::String& defaultSets,
    FolderCallback setsFolderChanged, ByteCounter cacheCounter)
    : watchedFolders (watched),
      sampleCache (cache),
      onCacheFolderChosen (std::move (cacheFolderChosen)),
      defaultUploadsFolder (defaultUploads),
      uploadsBytes (measuredUploadsBytes),
      onUploadsFolderChanged (std::move (uploadsFolderChanged)),
      onDeleteUploadsOnRemoveChanged (std::move (deleteOnRemoveChanged)),
      onCleanUpUploads (std::move (cleanUp)),
      onResetLibrary (std::move (resetLib)),
      onReanalyzeMedia (std::move (reanalyze)),
      computeUploadsBytes (std::move (uploadsCounter)),
      defaultSetsFolder (defaultSets),
      onSetsFolderChanged (std::move (setsFolderChanged)),
      computeCacheBytes (std::move (cacheCounter))
{
    titleLabel.setText ("Library", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    addAndMakeVisible (titleLabel);

    tabBar.setTabNames ({ "Media Storage", "Media Optimisation", "Database" });
    // The index is set before onTabSelected is assigned, so choosing the first tab cannot run
    // showTab() while the rest of the page is still being built.
    tabBar.setSelectedIndex (mediaStorageTab);
    tabBar.onTabSelected = [this] (int index) { showTab (index); };
    addAndMakeVisible (tabBar);

    optimisationHeading.setText ("Media Optimisation", juce::dontSendNotification);
    styleHeadingLabel (optimisationHeading);
    // addChildComponent adds a control without showing it, unlike the title and the tab bar above.
    // Tab controls stay hidden until resized() lays out the tab they belong to.
    addChildComponent (optimisationHeading);
    optimisationHint.setText (utf8 ("Every file added to the library \xe2\x80\x94 by drag, file chooser, or restore "
                                    "\xe2\x80\x94 runs a background optimise pass so triggers are instant. Cache "
                                    "survives restarts and dedupes by content hash, so the same file copied to two "
                                    "folders only optimises once. Engine lands in Phase 8."),
                              juce::dontSendNotification);
    styleHintLabel (optimisationHint);
    addChildComponent (optimisationHint);

    for (int i = 0; i < numOptimisationSteps; ++i)
    {
        auto& row = stepRows[(size_t) i];
        styleToggle (row.toggle, utf8 (optimisationSteps[i].name), optimisationSteps[i].ticked);
        addChildComponent (row.toggle);
        row.note.setText (utf8 (optimisationSteps[i].note), juce::dontSendNotification);
        row.note.setFont (uiFontOfHeight (16.0f));
        setTextRole (row.note, 4);
        row.note.setJustificationType (juce::Justification::centredRight);
        addChildComponent (row.note);
    }

    cacheHeading.setText ("Cache Location", juce::dontSendNotification);
    styleHeadingLabel (cacheHeading);
    addChildComponent (cacheHeading);
    styleReadOnlyField (cacheField, sampleCache.getCacheDirectory().getFullPathName(), false);
    addChildComponent (cacheField);
    cacheBrowseButton.onClick = [this] { showCacheChooser(); };
    addChildComponent (cacheBrowseButton);
    // No size is known yet, so the button starts without one. The figure appears once a storage
    // job that measures the cache has reported back.
    updateClearStorageButton (std::nullopt);
    clearStorageButton.onClick = [this] { clearStorage(); };
    addChildComponent (clearStorageButton);
    cacheHint.setText (utf8 ("Optimise runs on the message thread \xe2\x80\x94 it never blocks playback. If you fire a "
                             "pad whose audio is still being decoded for the first time, Tarvelo falls back to a "
                             "direct decode and writes the storage after."),
                       juce::dontSendNotification);
    styleHintLabel (cacheHint);
    addChildComponent (cacheHint);

    uploadsHeading.setText ("Uploads Folder", juce::dontSendNotification);
    styleHeadingLabel (uploadsHeading);
    addChildComponent (uploadsHeading);
    // An empty uploads folder stands for the default, so the default path is shown in its place.
    // This mirrors resetUploadsFolder(), which shows the default but reports an empty string.
    styleReadOnlyField (uploadsField, uploadsFolder.isNotEmpty() ? uploadsFolder : defaultUploadsFolder, true);
    addChildComponent (uploadsField);
    uploadsBrowseButton.onClick = [this] { showUploadsChooser(); };
    addChildComponent (uploadsBrowseButton);
    uploadsResetButton.onClick = [this] { resetUploadsFolder(); };
    addChildComponent (uploadsResetButton);
    uploadsHint.setText ("Where imported audio is copied. Applies on next app launch; existing assets keep their "
                         "stored paths.",
                         juce::dontSendNotification);
    styleHintLabel (uploadsHint);
    addChildComponent (uploadsHint);

    setsHeading.setText ("Default Sets Folder", juce::dontSendNotification);
    styleHeadingLabel (setsHeading);
    addChildComponent (setsHeading);
    styleReadOnlyField (setsField, setsFolder, true);
    addChildComponent (setsField);
    setsBrowseButton.onClick = [this] { showSetsChooser(); };
    addChildComponent (setsBrowseButton);
    setsResetButton.onClick = [this] { resetSetsFolder(); };
    addChildComponent (setsResetButton);
    setsHint.setText ("The folder used for your Sets. Created if missing. Existing Sets keep their current paths.",
                      juce::dontSendNotification);
    styleHintLabel (setsHint);
    addChildComponent (setsHint);

    styleToggle (deleteOnRemoveToggle, "Delete uploaded copies when removing a folder", deleteUploadsOnRemove);
    deleteOnRemoveToggle.onClick = [this] {
        if (onDeleteUploadsOnRemoveChanged)
            onDeleteUploadsOnRemoveChanged (deleteOnRemoveToggle.getToggleState());
    };
    addChildComponent (deleteOnRemoveToggle);
    cleanUpButton.onClick = [this] { cleanUpUploads(); };
    addChildComponent (cleanUpButton);

    reanalyzeHeading.setText ("Re-analyze media files", juce::dontSendNotification);
    styleHeadingLabel (reanalyzeHeading);
    addChildComponent (reanalyzeHeading);
    reanalyzeHint.setText ("Refresh stored loudness, trim, waveform, and analysis data. Your audio files are not "
                           "changed.",
                           juce::dontSendNotification);
    styleHintLabel (reanalyzeHint);
    addChildComponent (reanalyzeHint);
    reanalyzeButton.onClick = [this] { reanalyzeMedia(); };
    addChildComponent (reanalyzeButton);

    resetHeading.setText ("Reset Library", juce::dontSendNotification);
    styleHeadingLabel (resetHeading);
    addChildComponent (resetHeading);
    resetHint.setText ("Clear media.db, sets.db, watched folders, uploaded copies, and optimisation cache. Original "
                       "audio files and .tarvelo Set files are not deleted.",
                       juce::dontSendNotification);
    styleHintLabel (resetHint);
    addChildComponent (resetHint);
    resetButton.onClick = [this] { resetLibrary(); };
    addChildComponent (resetButton);

    // A hex escape takes in every hex digit that follows it. Here the "u" of "unused" and the
    // space after the closing quote end the escapes; a word starting with a to f would need the
    // literal split in two at that point.
    const char* optionTexts[] = { "Auto-tag by folder name", "Compute BPM & key on import",
                                  "Show \xe2\x80\x9cunused\xe2\x80\x9d media in library by default" };
    const bool optionTicks[] = { true, true, false };
    for (size_t i = 0; i < optionToggles.size(); ++i)
    {
        optionToggles[i].setButtonText (utf8 (optionTexts[i]));
        optionToggles[i].setToggleState (optionTicks[i], juce::dontSendNotification);
        addChildComponent (optionToggles[i]);
    }

    // A control whose action was not handed in stays on the page, disabled.
    uploadsBrowseButton.setEnabled (onUploadsFolderChanged != nullptr);
    // The cache Browse and Clear storage buttons are not in this list because they work without
    // any callback, straight on sampleCache.
    uploadsResetButton.setEnabled (onUploadsFolderChanged != nullptr);
    setsBrowseButton.setEnabled (onSetsFolderChanged != nullptr);
    setsResetButton.setEnabled (onSetsFolderChanged != nullptr);
    deleteOnRemoveToggle.setEnabled (onDeleteUploadsOnRemoveChanged != nullptr);
    cleanUpButton.setEnabled (onCleanUpUploads != nullptr);
    reanalyzeButton.setEnabled (onReanalyzeMedia != nullptr);
    resetButton.setEnabled (onResetLibrary != nullptr);

    watchedFolders.addChangeListener (this);
}

LibraryOptimisationView::~LibraryOptimisationView()
{
    // Unregisters before the page goes, so that watchedFolders does not keep a pointer to a
    // destroyed listener.
    watchedFolders.removeChangeListener (this);
}

//==============================================================================
void LibraryOptimisationView::paint (juce::Graphics& g)
{
    // The card rectangle is empty unless the Media Optimisation tab was the last one laid out, so
    // the other tabs paint no card.
    if (optimisationCardBounds.getWidth() <= 0 || optimisationCardBounds.getHeight() <= 0)
        return;
    const auto& theme = currentTheme();
    g.setColour (theme.colour (47));
    g.fillRect (optimisationCardBounds);
    g.setColour (theme.colour (16));
    g.fillRect (optimisationCardBounds.withWidth (3));
}

// The single list of which control belongs to which tab. A control added to the page must be named
// here too, or no tab switch will show or hide it; the title and tab bar are left out because they
// stay visible on all tabs. An unknown tab gives an empty list.
std::vector<juce::Component*> LibraryOptimisationView::tabControls (int tab)
{
    switch (tab)
    {
        case mediaStorageTab:
            return { &setsHeading,   &setsField,          &setsBrowseButton,    &setsResetButton,
                     &setsHint,      &uploadsHeading,     &uploadsField,        &uploadsBrowseButton,
                     &uploadsResetButton, &uploadsHint,   &cleanUpButton,       &deleteOnRemoveToggle };
        case mediaOptimisationTab:
        {
            std::vector<juce::Component*> controls { &optimisationHeading, &optimisationHint, &cacheHeading,
                                                     &cacheField, &cacheBrowseButton, &clearStorageButton,
                                                     &cacheHint };
            for (auto& row : stepRows)
            {
                controls.push_back (&row.toggle);
                controls.push_back (&row.note);
            }
            for (auto& toggle : optionToggles)
                controls.push_back (&toggle);
            return controls;
        }
        case databaseTab:
            return { &reanalyzeHeading, &reanalyzeHint, &reanalyzeButton, &resetHeading, &resetHint, &resetButton };
        default:
            return {};
    }
}

void LibraryOptimisationView::setTabControlsVisible (int tab, bool visible)
{
    for (auto* control : tabControls (tab))
        control->setVisible (visible);
}

void LibraryOptimisationView::resized()
{
    // Cleared on each layout and set again only by layoutMediaOptimisationTab(); without this,
    // paint() would go on drawing the card after a switch to another tab.
    optimisationCardBounds = {};
    auto area = getLocalBounds().reduced (16);
    titleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (10);
    tabBar.setBounds (area.removeFromTop (38));
    area.removeFromTop (12);

    // Everything is hidden first, and the layout method called below shows its own tab again. This
    // way no record of the previously shown tab is needed.
    for (int tab = mediaStorageTab; tab <= databaseTab; ++tab)
        setTabControlsVisible (tab, false);

    switch (currentTab)
    {
        case mediaStorageTab: layoutMediaStorageTab (area); break;
        case mediaOptimisationTab: layoutMediaOptimisationTab (area); break;
        case databaseTab: layoutDatabaseTab (area); break;
        default: break;
    }
}

// Cuts from area exactly the height the wrapped text needs at the current width, so whatever
// follows moves down when a narrower page makes the hint run over more lines.
void LibraryOptimisationView::layoutHint (juce::Rectangle<int>& area, form::AutoHeightLabel& hint)
{
    hint.setBounds (area.removeFromTop (hint.getHeightForWidth (area.getWidth())));
}

// Works from the right with fixed button widths and leaves the rest to the field. In a row 400 px
// wide, reset takes 320 to 400, browse 226 to 314 and the field 0 to 218; the field is 28 px high,
// centred in the 30 px row.
void LibraryOptimisationView::layoutFolderRow (juce::Rectangle<int>& area, juce::TextEditor& field,
                                               juce::Button& browse, juce::Button& reset)
{
    auto row = area.removeFromTop (30);
    reset.setBounds (row.removeFromRight (80));
    row.removeFromRight (6);
    browse.setBounds (row.removeFromRight (88));
    row.removeFromRight (8);
    field.setBounds (row.withSizeKeepingCentre (row.getWidth(), juce::jmin (28, row.getHeight())));
}

// Sections are stacked by cutting strips from the top of a private copy of area, so the order of
// these calls is the order on screen. removeFromTop never takes more than is left: on a page that
// is too short, the last controls shrink to no height instead of overlapping.
void LibraryOptimisationView::layoutMediaStorageTab (juce::Rectangle<int> area)
{
    setTabControlsVisible (mediaStorageTab, true);
    setsHeading.setBounds (area.removeFromTop (18));
    area.removeFromTop (6);
    layoutFolderRow (area, setsField, setsBrowseButton, setsResetButton);
    area.removeFromTop (4);
    layoutHint (area, setsHint);
    area.removeFromTop (12);
    uploadsHeading.setBounds (area.removeFromTop (18));
    area.removeFromTop (6);
    layoutFolderRow (area, uploadsField, uploadsBrowseButton, uploadsResetButton);
    area.removeFromTop (4);
    layoutHint (area, uploadsHint);
    area.removeFromTop (10);
    auto row = area.removeFromTop (30);
    cleanUpButton.setBounds (row.removeFromLeft (200));
    row.removeFromLeft (12);
    deleteOnRemoveToggle.setBounds (row);
    area.removeFromTop (12);
}

void LibraryOptimisationView::layoutMediaOptimisationTab (juce::Rectangle<int> area)
{
    setTabControlsVisible (mediaOptimisationTab, true);
    optimisationHeading.setBounds (area.removeFromTop (18));
    area.removeFromTop (6);
    layoutHint (area, optimisationHint);
    area.removeFromTop (6);

    // One 24 px line per step plus 4 px of padding above and below: five steps give 24 * 5 + 8 =
    // 128 px. The rectangle is also kept for paint().
    const auto card = area.removeFromTop (24 * numOptimisationSteps + 8);
    optimisationCardBounds = card;
    // The toggle and its note share the card's width less 14 px on each side. At 400 px, inner is
    // 372, the note takes 180 and the toggle 192, so the toggle ends at 206, where the note
    // starts. At 150 px, inner is 122; the note takes it all and the toggle gets no width.
    const int inner = juce::jmax (0, card.getWidth() - 28);
    const int noteWidth = juce::jmin (180, inner);
    auto rows = card.withTrimmedTop (4).withHeight (juce::jmax (0, card.getHeight() - 8));
    for (auto& row : stepRows)
    {
        auto strip = rows.removeFromTop (juce::jmin (24, rows.getHeight()));
        row.toggle.setBounds (card.getX() + 14, strip.getY(), inner - noteWidth, strip.getHeight());
        row.note.setBounds (card.getRight() - 14 - noteWidth, strip.getY(), noteWidth, strip.getHeight());
    }

    area.removeFromTop (8);
    const auto block = area.removeFromTop (52);
    // The 244 px kept free hold the two buttons and their gaps: 8 px, Browse at 70, 6 px, and
    // Clear storage at 160. The later offsets of 236 and 160 from the right edge depend on these
    // widths, so change them together.
    const int textWidth = juce::jmax (0, block.getWidth() - 244);
    cacheHeading.setBounds (block.getX(), block.getY(), textWidth, juce::jmin (18, block.getHeight()));
    cacheField.setBounds (block.getX(), block.getY() + 24, textWidth, juce::jmax (0, juce::jmin (26, block.getHeight() - 24)));
    const int m = juce::jmin (24, block.getHeight());
    // Centres the 30 px buttons on the part below the heading, level with the path field. For a
    // full 52 px block, m is 24 and the top lies at 24 + (52 - 24 - 30) / 2 = 23 px.
    const int buttonTop = block.getY() + m + (block.getHeight() - m - 30) / 2;
    cacheBrowseButton.setBounds (block.getRight() - 236, buttonTop, 70, 30);
    clearStorageButton.setBounds (block.getRight() - 160, buttonTop, 160, 30);

    area.removeFromTop (6);
    layoutHint (area, cacheHint);
    area.removeFromTop (12);
    for (auto& toggle : optionToggles)
    {
        toggle.setBounds (area.removeFromTop (24));
        area.removeFromTop (2);
    }
}

void LibraryOptimisationView::layoutDatabaseTab (juce::Rectangle<int> area)
{
    setTabControlsVisible (databaseTab, true);
    reanalyzeHeading.setBounds (area.removeFromTop (18));
    area.removeFromTop (6);
    layoutHint (area, reanalyzeHint);
    area.removeFromTop (8);
    reanalyzeButton.setBounds (area.removeFromTop (30).withWidth (juce::jmin (200, area.getWidth())));
    area.removeFromTop (20);
    resetHeading.setBounds (area.removeFromTop (18));
    area.removeFromTop (6);
    layoutHint (area, resetHint);
    area.removeFromTop (8);
    resetButton.setBounds (area.removeFromTop (30).withWidth (juce::jmin (160, area.getWidth())));
}

// Choosing the tab already shown does nothing. For another one, resized() does the real switch,
// since it decides visibility from currentTab; repaint() then draws or removes the card behind the
// controls.
void LibraryOptimisationView::showTab (int index)
{
    if (index == currentTab)
        return;
    // Stored before the tab bar is told, so if the bar were to report the same index back, the
    // check above would end the call.
    currentTab = index;
    tabBar.setSelectedIndex (juce::jlimit (0, 2, index));
    resized();
    repaint();
}

void LibraryOptimisationView::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &watchedFolders)
        return;
    resized();
    repaint();
}

//==============================================================================
void LibraryOptimisationView::updateClearStorageButton (std::optional<std::int64_t> size)
{
    clearStorageButton.setButtonText (size.has_value() ? "Clear storage (" + formatByteSize (*size) + ")"
                                                       : juce::String ("Clear storage"));
}

// `then` receives the page as an argument rather than capturing it, so it can only run on a page
// that still exists. It is also called when the operator cancels, with an empty File, which each
// applyChosen method has to turn away.
void LibraryOptimisationView::openFolderChooser (
    const juce::String& title, const juce::File& start,
    std::function<void (LibraryOptimisationView&, const juce::File&)> then)
{
    // The chooser is a member because it has to stay alive until its asynchronous callback has
    // run; a local one would be destroyed at the end of this method. Opening another chooser
    // replaces the earlier one.
    chooser = std::make_unique<juce::FileChooser> (title, start);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe = juce::WeakReference<LibraryOptimisationView> (this),
                           then = std::move (then)] (const juce::FileChooser& fc) {
                              if (auto* view = safe.get())
                                  then (*view, fc.getResult());
                          });
}

void LibraryOptimisationView::showCacheChooser()
{
    const auto root = sampleCache.getCacheDirectory();
    // The cache folder may not exist at this point, in which case the dialog starts in the
    // program's folder under the user's application data.
    const auto start = root.isDirectory()
                           ? root
                           : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                 .getChildFile ("Tarvelo");
    openFolderChooser ("Choose media cache folder", start,
                       [] (LibraryOptimisationView& view, const juce::File& folder) {
                           view.applyChosenCacheFolder (folder);
                       });
}

void LibraryOptimisationView::showUploadsChooser()
{
    // The path is checked before a File is made from it, because juce::File expects an absolute
    // path. An empty or relative text starts the dialog in the application data folder.
    const auto text = uploadsField.getText();
    const auto start = text.isNotEmpty() && juce::File::isAbsolutePath (text)
                           ? juce::File (text)
                           : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    openFolderChooser ("Choose uploads folder", start,
                       [] (LibraryOptimisationView& view, const juce::File& folder) {
                           view.applyChosenUploadsFolder (folder);
                       });
}

void LibraryOptimisationView::showSetsChooser()
{
    // Tries the folder shown in the field, then the default Sets folder, then application data,
    // and takes the first that is an absolute path. Whether that folder exists is not checked
    // here.
    const auto text = setsField.getText();
    juce::File start;
    if (text.isNotEmpty() && juce::File::isAbsolutePath (text))
        start = juce::File (text);
    else if (defaultSetsFolder.isNotEmpty() && juce::File::isAbsolutePath (defaultSetsFolder))
        start = juce::File (defaultSetsFolder);
    else
        start = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    openFolderChooser ("Choose default Sets folder", start,
                       [] (LibraryOptimisationView& view, const juce::File& folder) {
                           view.applyChosenSetsFolder (folder);
                       });
}

// Unlike the uploads and Sets folders, a cache folder that does not exist is created. If that
// fails, the method returns before anything has changed, so the field and the cache keep their
// present folder.
void LibraryOptimisationView::applyChosenCacheFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return;
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return;
    if (! folder.isDirectory())
        return;
    if (onCacheFolderChosen)
        onCacheFolderChosen (folder.getFullPathName());
    else
        sampleCache.setCacheDirectory (folder);
    // The field is filled from the cache, not from `folder`, so it shows the directory really in
    // use after the owner's callback has run.
    cacheField.setText (sampleCache.getCacheDirectory().getFullPathName(), false);
    // Measures the new folder without clearing it, since the size on the button still belongs to
    // the previous one.
    runStorageJob (false, true, false);
}

// Accepts existing folders only; a cancelled dialog or a missing folder leaves the field and the
// owner's setting as they were.
void LibraryOptimisationView::applyChosenUploadsFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return;
    uploadsField.setText (folder.getFullPathName(), false);
    if (onUploadsFolderChanged)
        onUploadsFolderChanged (folder.getFullPathName());
}

void LibraryOptimisationView::applyChosenSetsFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return;
    setsField.setText (folder.getFullPathName(), false);
    if (onSetsFolderChanged)
        onSetsFolderChanged (folder.getFullPathName());
}

//==============================================================================
void LibraryOptimisationView::clearStorage()
{
    // Clears and then measures within one job, so the size reported is the one left after
    // clearing.
    runStorageJob (true, true, false);
}

void LibraryOptimisationView::resetUploadsFolder()
{
    // The field shows the default path, but the owner is given an empty string, so it can tell
    // "use the default" from a chosen folder that happens to have the same path.
    uploadsField.setText (defaultUploadsFolder, false);
    if (onUploadsFolderChanged)
        onUploadsFolderChanged ({});
}

void LibraryOptimisationView::resetSetsFolder()
{
    // Follows the same convention as the uploads reset: the default path on screen, an empty
    // string to the owner.
    setsField.setText (defaultSetsFolder, false);
    if (onSetsFolderChanged)
        onSetsFolderChanged ({});
}

void LibraryOptimisationView::cleanUpUploads()
{
    if (onCleanUpUploads)
        onCleanUpUploads();
    // The measurement is started after the owner's clean-up call has returned. Without a counter
    // there is nothing to measure, so no job is started and the button keeps its text.
    if (computeUploadsBytes)
        runStorageJob (false, false, true);
}

void LibraryOptimisationView::reanalyzeMedia()
{
    // The callback is copied first: closing the window may end this page.
    const auto reanalyze = onReanalyzeMedia;
    // The dialog is told to close before the analysis is started. A page that is not inside a
    // DialogWindow skips this and only runs the callback.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
    if (reanalyze)
        reanalyze();
}

void LibraryOptimisationView::resetLibrary()
{
    // The owner's reset may destroy this page, so the weak reference is taken before the call and
    // checked after it, before any member is used again.
    const juce::WeakReference<LibraryOptimisationView> safe (this);
    if (onResetLibrary)
        onResetLibrary();
    if (safe.get() != nullptr)
        runStorageJob (false, true, computeUploadsBytes != nullptr);
}

// Runs up to three steps in a fixed order on a detached thread: clear the cache folder, measure
// the cache, measure the uploads. Call it on the message thread. The counters handed in by the
// owner run on the worker, so they must not touch components or rely on this page.
void LibraryOptimisationView::runStorageJob (bool clearCacheFirst, bool measureCache, bool measureUploads)
{
    // The worker holds copies only: the root folder, not the sample cache,
    // and the owner's counters, so nothing of this page is touched there.
    const auto root = sampleCache.getCacheDirectory();
    auto cacheCounter = measureCache ? computeCacheBytes : ByteCounter();
    auto uploadsCounter = measureUploads ? computeUploadsBytes : ByteCounter();
    // Serials rise in the order jobs are launched, which need not be the order in which they
    // finish; applyMeasurements() relies on this to recognise an older result.
    const auto serial = ++jobSerial;
    // Counted before the launch, so the job is included even while its thread has not begun to
    // run.
    ++jobsRunning;
    auto& threads = platform::DetachedThreads::program();
    threads.launch ([safe = juce::WeakReference<LibraryOptimisationView> (this), root, clearCacheFirst, measureCache,
                     cacheCounter = std::move (cacheCounter), uploadsCounter = std::move (uploadsCounter), serial] {
        // Works on the folder read when the job was requested. Choosing another cache folder in
        // the meantime does not redirect a clear that is already on its way.
        if (clearCacheFirst)
            clearMediaCacheFolder (root);
        std::optional<std::int64_t> cacheBytes, uploads;
        // The flag is tested separately from the counter because an empty counter has two
        // meanings: no measurement wanted, or none handed in, where the files below root are added
        // up instead. Uploads have no such fallback, so the counter alone decides there.
        if (measureCache)
            cacheBytes = cacheCounter ? cacheCounter() : platform::folderBytesBelow (root);
        if (uploadsCounter)
            uploads = uploadsCounter();
        // The weak reference is looked at only on the message thread, where the page lives, so the
        // page cannot be destroyed between the check and the call.
        juce::MessageManager::callAsync ([safe, serial, cacheBytes, uploads] {
            if (auto* view = safe.get())
                view->applyMeasurements (serial, cacheBytes, uploads);
        });
        // The lambda does not capture `this`, so the counter cannot belong to one page: it counts
        // the jobs of all pages and is still valid after this one is gone. It drops after the
        // result was posted, which may be before that result is shown.
        --jobsRunning;
    });
}

// A value without a measurement leaves its button alone, so a job that measured only the uploads
// does not wipe the cache size.
void LibraryOptimisationView::applyMeasurements (std::uint64_t serial, std::optional<std::int64_t> cacheBytes,
                                                 std::optional<std::int64_t> measuredUploads)
{
    // Takes a result only if it is newer than the last one shown. If jobs 3 and 4 both measure the
    // cache and 4 finishes first, the applied serial becomes 4 and the late result of 3 is
    // dropped. Uploads keep a serial of their own; with a shared one, an uploads-only job 5 would
    // make the cache size from job 4 look outdated.
    if (cacheBytes.has_value() && serial > appliedCacheSerial)
    {
        appliedCacheSerial = serial;
        updateClearStorageButton (cacheBytes);
    }
    if (measuredUploads.has_value() && serial > appliedUploadsSerial)
    {
        appliedUploadsSerial = serial;
        uploadsBytes = *measuredUploads;
        cleanUpButton.setButtonText ("Clean up uploads (" + formatByteSize (uploadsBytes) + ")");
    }
}

} // namespace tarvelo
