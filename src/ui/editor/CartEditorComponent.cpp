/*
 * Holds a working copy of a pad and a baseline, builds the tab pages that edit the working copy,
 * and reports results through callbacks. Loading or reloading a pad updates the stored context
 * first and then rebuilds the pages, since they are constructed from it. When only the samples
 * arrive, the Trim page alone is replaced. Routing is the exception to waiting for Save: it is
 * sent at once, and the saved routing fields with routingPending let it be taken back.
 */
#include "ui/editor/CartEditorComponent.h"

#include "model/CartSource.h"
#include "ui/editor/AppearanceCuePage.h"
#include "ui/editor/AudioCuePage.h"
#include "ui/editor/CuePadsCuePage.h"
#include "ui/editor/PlaybackCuePage.h"
#include "ui/editor/TriggersCuePage.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>

namespace tarvelo
{

CartEditorComponent::CartEditorComponent (const CartEditorContext& context,
                                          std::function<void (const Cart&, AutoTrimCompletion)> requestAutoTrim)
    : onRequestAutoTrim (std::move (requestAutoTrim))
{
    // Both calls must come before rebuildPages, which constructs the pages from these members.
    storeContext (context);
    recordSavedRouting();

    saveButton.onClick = [this] { save(); };
    cancelButton.onClick = [this] { cancelAndClose(); };
    clearPadButton.setTooltip ("Stage this Cue Pad to be cleared when you click Save.");
    clearPadButton.onClick = [this] { setClearStaged (! clearStaged); };
    // Only a click stages the clear. A focused button fires on Return and
    // Space, and JUCE gives the keyboard to the first control that takes it
    // whenever the one that had it goes (a page hidden by a tab click, pages
    // built again): the toggle never takes it.
    clearPadButton.setWantsKeyboardFocus (false);
    styleValueLabel (noteLabel, "Changes apply on Save");
    tabList.onSelect = [this] (int index) { selectPage (index); };
    // A click on a tab leaves the keyboard on the tab column, so the page it
    // hides has none to hand on; Tab goes on into the page shown.
    tabList.setWantsKeyboardFocus (true);
    tabList.selectedIndex = 0;
    tabList.selectedFill = &Theme::dialogBackground;
    for (auto* c : std::initializer_list<juce::Component*> { &tabList, &saveButton, &cancelButton, &clearPadButton, &noteLabel })
        addAndMakeVisible (c);

    rebuildPages (context.decodedAudio);
    setSize (editorWidth, editorHeight);
}

// The poll goes first because its callbacks capture this editor. The pages are deleted while the
// members they refer to still exist, and trimPage is only a borrowed pointer into them.
CartEditorComponent::~CartEditorComponent()
{
    waveformPoll.stop();
    pages.clear();
    trimPage = nullptr;
}

void CartEditorComponent::storeContext (const CartEditorContext& c)
{
    // Working and baseline start equal, so any later difference between them is an edit made here.
    working = c.cart;
    baseline = c.cart;
    bankCartSettings = c.bankCartSettings;
    setCartDefaults = c.setCartDefaults;
    bankAudioDefaults = c.bankAudioDefaults;
    defaultOutputBus = c.defaultOutputBus;
    defaultCueToHeadphones = c.defaultCueToHeadphones;
    outputDeviceName = c.outputDeviceName;
    auxDeviceName = c.auxDeviceName;
    // Extreme pad shapes are limited: an aspect of 3.0 is kept as 2.4.
    padAspect = juce::jlimit (0.55f, 2.4f, c.padAspect);
    mediaAssetId = c.mediaAssetId;
    mediaDurationMs = std::max (0, c.mediaDurationMs);
    hotCues = c.hotCues;
}

// Remembers the routing that undoLiveRouting puts back. Calling it while a live change is
// outstanding would make that change the one Cancel restores.
void CartEditorComponent::recordSavedRouting()
{
    savedRoutingMode = working.routingMode;
    savedOutputBus = working.outputBus;
    savedCueToHeadphones = working.cueToHeadphones;
}

juce::Component* CartEditorComponent::getPage (int index) const
{
    return index >= 0 && index < (int) pages.size() ? pages[(size_t) index].get() : nullptr;
}

void CartEditorComponent::setNoteBind (NoteBindAccess access)
{
    noteBind = std::move (access);
    for (auto& page : pages)
        if (auto* triggers = dynamic_cast<TriggersCuePage*> (page.get()))
            triggers->refreshTiles();
}

PlaybackCuePage* CartEditorComponent::findPlaybackPage() const
{
    for (auto& page : pages)
        if (auto* trim = dynamic_cast<PlaybackCuePage*> (page.get()))
            return trim;
    return nullptr;
}

void CartEditorComponent::rebuildPages (const WaveformAudio& decodedAudio)
{
    // Audio without samples is replaced by an empty value, so its length is ignored too and the
    // stored duration counts: 12500 ms gives 12.5 s.
    const auto audio = decodedAudio.hasSamples() ? decodedAudio : WaveformAudio {};
    const double lengthSeconds = audio.hasSamples() && audio.lengthSeconds > 0.0 ? audio.lengthSeconds
                                                                                 : mediaDurationMs * 0.001;
    // Cleared before the pages are deleted, as it points to one of them.
    trimPage = nullptr;
    pages.clear();
    tabNames.clear();
    // The old pages are gone: from here on only the new audio is drawn.
    shownAudio = audio;

    // The pages write straight into the working copy, so their change callback has nothing to do.
    const auto nothing = [] {};
    pages.push_back (std::make_unique<AppearanceCuePage> (working, lengthSeconds, padAspect, bankCartSettings,
                                                          setCartDefaults, nothing));
    tabNames.add ("Appearance");
    pages.push_back (std::make_unique<CuePadsCuePage> (working, bankCartSettings, setCartDefaults, nothing));
    tabNames.add ("Cue Pad");
    pages.push_back (std::make_unique<AudioCuePage> (working, bankAudioDefaults, defaultOutputBus, defaultCueToHeadphones, outputDeviceName,
                                                     auxDeviceName, nothing, [this] { applyRoutingLive(); }));
    tabNames.add ("Audio");
    auto trim = makeTrimPage (audio, lengthSeconds);
    trimPage = trim.get();
    pages.push_back (std::move (trim));
    tabNames.add ("Trim");
    pages.push_back (std::make_unique<TriggersCuePage> (working, nothing, noteBind));
    tabNames.add ("Triggers");
    for (auto& page : pages)
        addChildComponent (*page);

    tabList.names = tabNames;
    tabList.repaint();
    // The new Trim page knows nothing of the preview, so the remembered state is applied again.
    // The pages were added hidden, and selectPage then shows the tab that was open before.
    setPreviewState (previewState);
    selectPage (juce::jlimit (0, (int) pages.size() - 1, selectedPage));
    resized();
    applyThemeColoursToTree (*this);
    // Comes last because it writes to trimPage and may start a poll whose answer replaces that
    // page.
    waitForAudioIfNone (audio);
}

std::unique_ptr<PlaybackCuePage> CartEditorComponent::makeTrimPage (const WaveformAudio& audio, double lengthSeconds)
{
    auto trim = std::make_unique<PlaybackCuePage> (working, bankAudioDefaults, audio, lengthSeconds, [] {},
                                                   onRequestAutoTrim, hotCues);
    trim->setHotCueEditing (editingAllowed);
    // The lambdas look up the editor's callbacks at each use, so the owner can assign them after
    // construction, when this page already exists.
    trim->onTogglePreview = [this] (const Cart& c) { if (onTogglePreview) onTogglePreview (c); };
    trim->onRestartPreview = [this] (const Cart& c) { if (onRestartPreview) onRestartPreview (c); };
    trim->onSeekPreview = [this] (const Cart& c, double s, CartEditorSeekGesture g) { if (onSeekPreview) onSeekPreview (c, s, g); };
    return trim;
}

void CartEditorComponent::waitForAudioIfNone (const WaveformAudio& audio)
{
    // No samples in memory yet: wait for them (a preload may still be
    // decoding the pad).
    waveformPoll.stop();
    storedPeaksShown = false;
    if (! audio.hasSamples())
    {
        trimPage->setWaveformMessage ("No audio loaded.");
        waveformPoll.start ([this] { return onPollResidentAudio && onPollResidentAudio(); },
                            [this]
                            {
                                // Stored peaks count as something to show, so the message must not
                                // cover them when the polling runs out.
                                if (! storedPeaksShown && mediaAssetId.isNotEmpty())
                                    showWaveformMessage ("Waveform unavailable.");
                            });
    }
}

void CartEditorComponent::showResidentAudio (const WaveformAudio& decodedAudio)
{
    // Finds the page's slot in the vector, so the replacement keeps its tab index. Without samples
    // or without such a slot, everything is rebuilt instead.
    const auto trimAt = std::find_if (pages.begin(), pages.end(), [this] (const auto& p) { return p.get() == trimPage; });
    if (! decodedAudio.hasSamples() || trimAt == pages.end())
    {
        rebuildPages (decodedAudio);
        return;
    }
    // Only the Trim page draws the samples. Building the others again would
    // take away an operator's typing in them (and a name still on its way
    // from its editor).
    const double lengthSeconds = decodedAudio.lengthSeconds > 0.0 ? decodedAudio.lengthSeconds : mediaDurationMs * 0.001;
    for (auto& page : pages)
        if (auto* appearance = dynamic_cast<AppearanceCuePage*> (page.get()))
            appearance->setMediaLength (lengthSeconds);
    auto trim = makeTrimPage (decodedAudio, lengthSeconds);
    // Taken before the move below empties the local pointer, and before the old page is deleted,
    // so trimPage does not dangle.
    trimPage = trim.get();
    // The old page goes first: from here on only the new audio is drawn.
    *trimAt = std::move (trim);
    shownAudio = decodedAudio;
    addChildComponent (*trimPage);
    // The new page was added hidden; selecting the current tab again shows it only if Trim is the
    // open one.
    selectPage (selectedPage);
    setPreviewState (previewState);
    resized();
    applyThemeColoursToTree (*trimPage);
    waitForAudioIfNone (shownAudio);
}

// The poll keeps running and shownAudio stays empty, so real samples can still replace the peaks.
// The flag keeps the end of the poll from putting a message over them.
void CartEditorComponent::showStoredPeaks (const WaveformAudio& peaks)
{
    if (trimPage == nullptr)
        return;
    trimPage->setWaveformMessage ({});
    trimPage->getWaveformView().setAudio (peaks);
    storedPeaksShown = true;
}

void CartEditorComponent::showWaveformMessage (const juce::String& text)
{
    if (trimPage != nullptr)
        trimPage->setWaveformMessage (text);
}

// Switches visibility only and builds nothing, so typing in a hidden page survives. An index out
// of range leaves the selection as it is.
void CartEditorComponent::selectPage (int index)
{
    if (index < 0 || index >= (int) pages.size())
        return;
    selectedPage = index;
    for (int i = 0; i < (int) pages.size(); ++i)
        pages[(size_t) i]->setVisible (i == index);
    tabList.selectedIndex = index;
    tabList.repaint();
}

// JUCE passes a key up from the focused child when that child does not use it, so a control that
// consumes Escape keeps it from closing the editor.
bool CartEditorComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        cancelAndClose();
        return true;
    }
    return juce::Component::keyPressed (key);
}

// Only the flag, the button text and the painting change. The pad is untouched until save() reads
// the flag, so a second click undoes it.
void CartEditorComponent::setClearStaged (bool staged)
{
    if (staged == clearStaged)
        return;
    clearStaged = staged;
    clearPadButton.setButtonText (staged ? "Undo Clear Pad" : "Clear Pad");
    repaint();
}

void CartEditorComponent::save()
{
    // The live routing now counts as kept. Left set, the flag would let a later setCart put the
    // old routing back over the saved one.
    routingPending = false;
    // Copies: the callbacks may close (and so delete) this editor.
    const auto edited = working;
    auto closed = onClosed;
    // A staged clear wins over the edits: onApply is not called then, even when onClearPad is
    // empty. Closing follows in either case.
    if (clearStaged)
    {
        if (onClearPad)
            onClearPad (edited);
    }
    else if (onApply)
    {
        onApply (edited);
    }
    if (closed)
        closed();
}

// Only the three routing fields go back; other unsaved edits stay in the working copy. Without a
// pending change nothing is sent, so calling it twice is harmless.
void CartEditorComponent::undoLiveRouting()
{
    if (! routingPending)
        return;
    working.routingMode = savedRoutingMode;
    working.outputBus = savedOutputBus;
    working.cueToHeadphones = savedCueToHeadphones;
    routingPending = false;
    if (onApplyRoutingLive)
        onApplyRoutingLive (working);
}

void CartEditorComponent::cancelAndClose()
{
    undoLiveRouting();
    // Calls a copy of the callback, since it may delete this editor and the member with it.
    if (auto closed = onClosed)
        closed();
}

// The flag is set only when the owner accepts the change, and a refusal leaves an earlier accepted
// one pending. The saved fields are not touched here: after going from Master to Phone and then to
// Master with cue, Cancel returns to plain Master in one step.
void CartEditorComponent::applyRoutingLive()
{
    if (editingAllowed && onApplyRoutingLive && onApplyRoutingLive (working))
        routingPending = true;
}

void CartEditorComponent::setCart (const CartEditorContext& context)
{
    // Must run before the context is replaced, because it sends the old pad with its old routing.
    undoLiveRouting();
    storeContext (context);
    recordSavedRouting();
    routingPending = false;
    setClearStaged (false);
    rebuildPages (context.decodedAudio);
}

void CartEditorComponent::reloadFromModel (const Cart& modelCart, const WaveformAudio& decodedAudio,
                                           const juce::String& assetId, int durationMs)
{
    // The merge needs the old baseline to tell the operator's edits from the model's changes, so
    // the baseline is replaced only afterwards.
    mergeCartEdits (working, baseline, modelCart);
    baseline = modelCart;
    // While a change is live, the working copy holds the new routing. Recording it now would leave
    // Cancel nothing to go back to.
    if (! routingPending)
        recordSavedRouting();
    mediaAssetId = assetId;
    mediaDurationMs = std::max (0, durationMs);
    rebuildPages (decodedAudio);
}

void CartEditorComponent::setBankContext (int bankId, const BankAudioDefaults& defaults)
{
    // Assigned in place before the pages are told, since the Audio page reads this member by
    // reference.
    bankAudioDefaults = defaults;
    // The Bank id is set in both copies, so the move does not look like an edit at the next merge.
    working.bankId = bankId;
    baseline.bankId = bankId;
    for (auto& page : pages)
        if (auto* audio = dynamic_cast<AudioCuePage*> (page.get()))
            audio->bankDefaultsChanged();
    if (trimPage != nullptr)
        trimPage->bankDefaultsChanged();
}

// Locking hides Save, Clear Pad and the note but keeps the working copy and any staged clear,
// which are there again when editing is allowed.
void CartEditorComponent::setEditingAllowed (bool allowed, const juce::String& notice)
{
    if (allowed == editingAllowed && notice == editLockNotice)
        return;
    editingAllowed = allowed;
    editLockNotice = notice;
    saveButton.setVisible (allowed);
    clearPadButton.setVisible (allowed);
    noteLabel.setVisible (allowed);
    if (trimPage != nullptr)
        trimPage->setHotCueEditing (allowed);
    resized();
    repaint();
}

void CartEditorComponent::setPreviewState (int state)
{
    // Stored even without a Trim page or a preview player, so a rebuild or setPreviewAvailable can
    // apply it later. State 3 is the only one shown as active.
    previewState = state;
    if (trimPage == nullptr)
        return;
    trimPage->setPreviewAvailable (previewAvailable);
    trimPage->setPreviewActive (previewAvailable && state == 3);
    if (previewAvailable)
        trimPage->setPreviewTooltip (state == 3 ? "Pause preview" : "Play preview");
}

void CartEditorComponent::setPreviewAvailable (bool available)
{
    previewAvailable = available;
    setPreviewState (previewState);
}

void CartEditorComponent::showPreviewPosition (double seconds)
{
    // A negative position leaves the needle where it is.
    if (seconds >= 0.0 && trimPage != nullptr)
        trimPage->setNeedle (seconds);
}

//==============================================================================
void CartEditorComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 680 by 496 the row starts at x 16, y 454 and ends at x 664. Save then sits at x 568 and
    // Cancel at 464.
    auto row = juce::Rectangle<int> (16, h - footerHeight + 10, w - 32, 32);
    saveButton.setBounds (row.getRight() - 96, row.getY(), 96, 32);
    if (editingAllowed)
    {
        cancelButton.setBounds (saveButton.getX() - 8 - 96, row.getY(), 96, 32);
        clearPadButton.setBounds (row.getX(), row.getY(), std::min (132, footerButtonWidth (clearPadButton)), 32);
        // The note ends 220 px before the row's right edge, at x 444 in the default size, which
        // leaves 20 px before Cancel. The width is held at 0 when the window is too narrow.
        const int noteX = clearPadButton.getRight() + 16;
        noteLabel.setBounds (noteX, row.getY(), std::max (0, row.getRight() - 220 - noteX), 32);
    }
    else
    {
        // Save is hidden while editing is locked, so Cancel takes its place at the right edge.
        cancelButton.setBounds (saveButton.getBounds());
    }
    tabList.setBounds (0, 0, tabListWidth, h - footerHeight);
    for (auto& page : pages)
        page->setBounds (tabListWidth, 0, w - tabListWidth, h - footerHeight);
}

void CartEditorComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const int w = getWidth(), h = getHeight();
    g.fillAll (theme.dialogBackground);
    g.setColour (theme.panelBackground);
    g.fillRect (0, 0, tabListWidth, h - footerHeight);
    g.setColour (theme.divider);
    g.fillRect (tabListWidth, 0, 1, h - footerHeight);
    g.fillRect (0, h - footerHeight, w, 1);
    // The notice uses the footer space of the hidden Clear Pad button and note. At the default
    // width it spans x 16 to 464, clear of Cancel at 568.
    if (! editingAllowed && editLockNotice.isNotEmpty())
    {
        g.setColour (theme.accent.withAlpha (0.85f));
        g.setFont (uiFontOfPoints (12.0f, true).withHeight (16.0f));
        g.drawFittedText (editLockNotice, 16, h - 42, w - 232, 32, juce::Justification::centredLeft, 2);
    }
}

} // namespace tarvelo
