/*
 * Runs the settings editor of one cue pad, from gathering its data to writing the edits back into
 * the Set model. The editor works on a copy of the cart: edits reach the model through applyEdit,
 * while applyRoutingLive touches just the running voices. The waveform it draws points straight
 * into a cached SampleBuffer, so a ReaderPin has to stay on that buffer until the pages drawing it
 * are gone. Handlers given to the editor hold a weak reference to this object. The Set sequence
 * noted when a pad is shown lets a later apply or clear be refused once another Set is open.
 */
#include "app/pads/CuePadEditorFlows.h"

#include "analysis/WaveformProvider.h"
#include "app/audio/PreloadFlows.h"
#include "app/pads/CuePlayback.h"
#include "app/sets/SetSession.h"
#include "audio/decode/AudioFormatSet.h"
#include "library/MediaLibrary.h"
#include "sets/SetHistoryLog.h"
#include "ui/editor/PlaybackCuePage.h"
#include "ui/keyboard/KeyMatching.h"
#include "ui/keyboard/ReservedKeys.h"

#include <utility>

namespace tarvelo
{

// One set of options for both auto-trim routes, the samples in memory and the file on disk, so the
// same audio is judged by the same rules whichever route runs.
AutoTrimSilenceOptions editorAutoTrimOptions()
{
    return { -50.0f, 5, 8, 40, 4 };
}

// Nothing is copied: the result points into the buffer, so it is good only while the buffer lives,
// which is why showPadAudio pins it first. A null or sample-less buffer gives a default
// WaveformAudio without sample pointers.
WaveformAudio waveformAudioOf (const SampleBuffer* buffer)
{
    WaveformAudio shown;
    if (buffer == nullptr || buffer->audio.getNumSamples() <= 0)
        return shown;
    shown.samples = &buffer->audio;
    shown.sampleRate = buffer->sampleRate;
    shown.lengthSeconds = buffer->lengthSeconds;
    shown.overviewMin = &buffer->overviewMin;
    shown.overviewMax = &buffer->overviewMax;
    return shown;
}

// The fields are filled by position, so their order here must match the declaration of
// TrimSuggestion.
TrimSuggestion trimSuggestionOf (const AutoTrimSilenceResult& result)
{
    return { result.found, result.trimStartMs, result.trimEndMs, result.durationMs };
}

// Wraps the marker store as a bundle of functions, so the editor needs no direct knowledge of the
// store. Each lambda keeps a reference to it, so the store must outlive every copy of the returned
// access.
HotCueAccess makeHotCueAccess (deck::DeckMarkerStore& store, std::function<void (const juce::String&)> onChanged)
{
    HotCueAccess access;
    access.read = [&store] (const juce::String& asset) { return store.markersOf (asset); };
    access.add = [&store] (const juce::String& asset, const deck::DeckMarker& m) { return store.addMarker (asset, m); };
    access.move = [&store] (const juce::String& asset, const deck::DeckMarker& m, double seconds)
    { return store.moveMarker (asset, m, seconds); };
    access.remove = [&store] (const juce::String& asset, const deck::DeckMarker& m) { return store.deleteMarker (asset, m); };
    access.rename = [&store] (const juce::String& asset, const deck::DeckMarker& m, const juce::String& label)
    { return store.setLabel (asset, m, label); };
    access.recolour = [&store] (const juce::String& asset, const deck::DeckMarker& m, std::uint32_t colour)
    { return store.setColour (asset, m, colour); };
    access.changed = std::move (onChanged);
    return access;
}

//==============================================================================
CuePadEditorFlows::ReaderPin::ReaderPin (const SampleBuffer* b) noexcept
    : buffer (b)
{
    // Counts one more reader on the buffer. A pin on null is valid and counts nothing, which is
    // the state of a pad without decoded audio.
    if (buffer != nullptr)
        buffer->readerPins.fetch_add (1, std::memory_order_acq_rel);
}

CuePadEditorFlows::ReaderPin::~ReaderPin()
{
    release();
}

// The pin changes hands without touching the count: the source is left null, so its destructor
// releases nothing.
CuePadEditorFlows::ReaderPin::ReaderPin (ReaderPin&& other) noexcept
    : buffer (std::exchange (other.buffer, nullptr))
{
}

CuePadEditorFlows::ReaderPin& CuePadEditorFlows::ReaderPin::operator= (ReaderPin&& other) noexcept
{
    // Without this test a self-move would release the pin and then carry on with a null buffer.
    if (this != &other)
    {
        release();
        buffer = std::exchange (other.buffer, nullptr);
    }
    return *this;
}

void CuePadEditorFlows::ReaderPin::release() noexcept
{
    // The pointer is cleared before the count drops, so a second release, such as the destructor
    // after an explicit one, does nothing. The buffer is not touched again through this pin.
    if (buffer != nullptr)
        std::exchange (buffer, nullptr)->readerPins.fetch_sub (1, std::memory_order_acq_rel);
}

//==============================================================================
CuePadEditorFlows::CuePadEditorFlows (Services s, ICueVoiceEngine& v, Callbacks c)
    : services (s), voices (&v), callbacks (std::move (c))
{
    // The access is copied into every editor context, so its change callback goes through a weak
    // reference and becomes a no-op once this object is gone.
    hotCueAccess = makeHotCueAccess (markerStore, [weak = juce::WeakReference<CuePadEditorFlows> (this)] (const juce::String& asset)
    {
        if (auto* self = weak.get())
        {
            if (self->callbacks.hotCuesChangedInEditor)
                self->callbacks.hotCuesChangedInEditor (asset);
            // Runs after the outside callback, and also when none is set, so the page and the
            // preloads follow each marker change made in the editor.
            self->onHotCuesChanged (asset);
        }
    });
}

CuePadEditorFlows::~CuePadEditorFlows()
{
    // Auto-trim jobs may still be queued or running on the pool. They hold the same flag and drop
    // their result once it is set, so no completion runs after this object has gone.
    autoTrimStop->store (true);
    // Taking the window down must not lead back into onCueEditorClosed while this object is being
    // destroyed.
    if (editor != nullptr)
        editor->onClosed = nullptr;
    // This is a plain pointer to a component handed over to the window, so it is cleared before
    // the window goes.
    editor = nullptr;
    window.reset();
    closingWindow.reset();
    // The editors are gone: nothing draws the buffers any more.
    shownPin = {};
    closingPin = {};
}

juce::String CuePadEditorFlows::titleFor (const juce::String& padName)
{
    // The separator is written as UTF-8 bytes and wrapped in CharPointer_UTF8, because a
    // juce::String built from a plain char pointer expects ASCII. A pad without a name gets the
    // bare title.
    return padName.isEmpty() ? juce::String ("Cue Settings")
                             : "Cue Settings " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " " + padName;
}

// Gives 0 for an empty id, an asset the library doesn't know and a negative stored length, so
// callers need no separate check: -1 comes back as 0.
int CuePadEditorFlows::mediaDurationMsOf (const juce::String& assetId) const
{
    if (assetId.isEmpty())
        return 0;
    const auto asset = services.mediaLibrary.findAssetById (assetId);
    return asset.has_value() ? std::max (0, (int) asset->durationMs) : 0;
}

// Asks for the resolved behaviour, since the pad may take it from its Bank or from the Set
// defaults. Comparing the pad's own field alone would miss those cases.
bool CuePadEditorFlows::isLooped (const Cart& cart) const
{
    return resolveEffectiveCartPlayback (cart, findBankById (services.model.banks, cart.bankId),
                                         services.model.cartDefaults)
               .behavior
           == CartBehavior::looped;
}

// Collects what the editor needs about the pad in this slot, except the decoded audio, which the
// caller adds inside showPadAudio. An empty slot or a pad without a file returns false and leaves
// the context as it was.
bool CuePadEditorFlows::gatherContext (int bankIndex, int slot, CartEditorContext& context) const
{
    const auto* cart = services.model.findCart (bankIndex, slot);
    if (cart == nullptr || cart->filePath.isEmpty())
        return false;
    context.cart = *cart;
    const auto* bank = findBankById (services.model.banks, cart->bankId);
    context.bankCartSettings = bank != nullptr ? bank->cartDefaults : BankCartSettings {};
    context.setCartDefaults = services.model.cartDefaults;
    context.bankAudioDefaults = bank != nullptr ? bank->audioDefaults : BankAudioDefaults { 0.0f, 0, 250 };
    // The bus and the headphone flag are taken together from one source: the Bank if it overrides
    // routing, otherwise the Set. They are never mixed.
    if (bank != nullptr && isOverride (bank->defaultRoutingMode))
    {
        context.defaultOutputBus = bank->defaultOutputBus;
        context.defaultCueToHeadphones = bank->defaultCueToHeadphones;
    }
    else
    {
        context.defaultOutputBus = services.model.routing.outputBus;
        context.defaultCueToHeadphones = services.model.routing.cueToHeadphones;
    }
    context.outputDeviceName = callbacks.outputDeviceName ? callbacks.outputDeviceName() : juce::String();
    context.auxDeviceName = callbacks.auxDeviceName ? callbacks.auxDeviceName() : juce::String();
    // Stays square unless a visible panel shows this Bank with a pad that has been laid out.
    context.padAspect = 1.0f;
    if (bank != nullptr)
        for (int p = 0; p < services.cartwall.getPanelCount(); ++p)
        {
            auto& panel = services.cartwall.getPanel (p);
            if (! panel.isVisible() || panel.getBankIndex() != bank->index)
                continue;
            // The size test keeps the division away from zero. The ratio is clamped: a 200 by 50
            // pad is 4.0 and becomes 2.4, a 50 by 100 pad is 0.5 and becomes 0.55.
            if (auto* pad = panel.getPad (cart->slot); pad != nullptr && pad->getWidth() > 0 && pad->getHeight() > 0)
                context.padAspect = juce::jlimit (0.55f, 2.4f, (float) pad->getWidth() / (float) pad->getHeight());
            // The first visible panel on this Bank decides, even if its pad had no size to
            // measure.
            break;
        }
    context.mediaAssetId = cart->mediaAssetId;
    context.mediaDurationMs = mediaDurationMsOf (cart->mediaAssetId);
    context.hotCues = hotCueAccess;
    return true;
}

// Returns the fully decoded buffer, or null if there is none or it holds no samples. Null sends
// pollResidentAudio to the stored peaks instead.
const SampleBuffer* CuePadEditorFlows::drawableBufferOf (int cartId) const
{
    const auto* full = services.cache.findFull (cartId);
    return full != nullptr && full->audio.getNumSamples() > 0 ? full : nullptr;
}

// Pins the pad's buffer, then lets the callback hand the audio to the editor before returning, so
// callers may capture locals by reference. The new pin is taken before the old one goes: showing
// the same buffer again moves this object's share of the count from 1 to 2 and back to 1, never
// through 0.
void CuePadEditorFlows::showPadAudio (int cartId, const std::function<void (const WaveformAudio&)>& handOver)
{
    const auto* buffer = drawableBufferOf (cartId);
    // The pin on the buffer shown before goes at the end of this scope, once
    // the pages that drew it are gone.
    auto previous = std::exchange (shownPin, ReaderPin (buffer));
    // Called for a null buffer too, with empty audio, so the editor is told to replace the
    // pointers it had into the earlier buffer.
    handOver (waveformAudioOf (buffer));
}

//==============================================================================
void CuePadEditorFlows::editSlot (int bankIndex, int slot)
{
    CartEditorContext context;
    if (! gatherContext (bankIndex, slot, context))
        return;
    // Noted only after the context was gathered, so a click on an empty slot leaves an open editor
    // tied to the Set it came from.
    editorSetSequence = services.setSession.switching.getAppliedSetSequence();

    if (editor != nullptr)
    {
        // An open editor is reused for the new pad, so there is one editor window at a time.
        setEditorCart (context);
        window->toFront (true);
        return;
    }

    // The editor is built inside the callback because its constructor already takes the audio from
    // the context, and the pin must be in place by then.
    showPadAudio (context.cart.id, [&] (const WaveformAudio& audio)
    {
        context.decodedAudio = audio;
        openEditor (context);
    });
    applyEditLockToEditor();
}

void CuePadEditorFlows::openEditor (const CartEditorContext& context)
{
    // Every handler below captures this weak reference. The ones that return a bool answer false
    // once the flows are gone.
    juce::WeakReference<CuePadEditorFlows> weak (this);
    auto built = std::make_unique<CartEditorComponent> (
        context,
        [weak] (const Cart& cart, CartEditorComponent::AutoTrimCompletion done)
        {
            if (auto* self = weak.get())
                self->requestEditorAutoTrim (cart, std::move (done));
        });
    // Kept before built.release() passes the component to the window; from then on this pointer is
    // just a view of it.
    editor = built.get();
    editor->onApply = [weak] (const Cart& c) { if (auto* self = weak.get()) self->applyEdit (c); };
    editor->onClearPad = [weak] (const Cart& c) { if (auto* self = weak.get()) self->clearEditedPad (c); };
    editor->onApplyRoutingLive = [weak] (const Cart& c) { auto* self = weak.get(); return self != nullptr && self->applyRoutingLive (c); };
    editor->onClosed = [weak] { if (auto* self = weak.get()) self->onCueEditorClosed(); };
    editor->onTogglePreview = [weak] (const Cart& c) { if (auto* self = weak.get()) self->preview.toggleEditorPreview (c); };
    editor->onRestartPreview = [weak] (const Cart& c) { if (auto* self = weak.get()) self->preview.playEditorPreviewFromStart (c); };
    editor->onSeekPreview = [weak] (const Cart& c, double s, CartEditorSeekGesture g) { if (auto* self = weak.get()) self->preview.seekEditorPreview (c, s, g); };
    editor->setPreviewAvailable (preview.getPlayer() != nullptr);
    editor->onPollResidentAudio = [weak] { auto* self = weak.get(); return self != nullptr && self->pollResidentAudio(); };
    preview.syncEditorPreviewState();
    // MIDI learn and the note-conflict line go through the MIDI flows.
    NoteBindAccess noteBind;
    if (callbacks.fillNoteBind)
        callbacks.fillNoteBind (noteBind);
    // Set after fillNoteBind, so these two entries replace whatever the callback may have put
    // there.
    noteBind.isReservedKey = [weak] (const juce::String& key) { auto* self = weak.get(); return self != nullptr && self->isReservedKey (key); };
    noteBind.describeKeyConflict = [weak] (const juce::String& key, int cartId)
    {
        auto* self = weak.get();
        return self != nullptr && self->callbacks.describeKeyConflict ? self->callbacks.describeKeyConflict (key, cartId)
                                                                      : juce::String();
    };
    editor->setNoteBind (std::move (noteBind));

    auto* centre = callbacks.dialogParent ? callbacks.dialogParent() : nullptr;
    // The previous window goes first; otherwise it would still exist while its successor is being
    // constructed.
    window.reset();
    window = std::make_unique<EditorWindow> (built.release(), centre, titleFor (context.cart.name), [weak]
    {
        auto* self = weak.get();
        if (self == nullptr)
            return;
        // With an editor present, closing the window is a cancel and takes the editor's own route.
        // Without one there is nothing to cancel, so the clean-up runs directly.
        if (self->editor != nullptr)
            self->editor->cancelAndClose();
        else
            self->onCueEditorClosed();
    });
    if (callbacks.attachDetachedWindowShortcuts)
        callbacks.attachDetachedWindowShortcuts (*window);
}

// Needs both an editor and a window, which the callers make sure of by testing the editor first.
// The context is not const because the decoded audio is filled in here.
void CuePadEditorFlows::setEditorCart (CartEditorContext& context)
{
    showPadAudio (context.cart.id, [&] (const WaveformAudio& audio)
    {
        context.decodedAudio = audio;
        editor->setCart (context);
    });
    // The preview learns of the new pad after the editor has switched to it.
    preview.editorRetargeted (context.cart.id);
    window->setName (titleFor (context.cart.name));
}

// Follows a pad selection while the editor is open. Unlike editSlot it neither opens a window nor
// brings one to the front, and an empty slot leaves the editor on its present pad.
void CuePadEditorFlows::retargetEditorToPad (int bankIndex, int slot)
{
    if (editor == nullptr)
        return;
    CartEditorContext context;
    if (! gatherContext (bankIndex, slot, context))
        return;
    editorSetSequence = services.setSession.switching.getAppliedSetSequence();
    setEditorCart (context);
    applyEditLockToEditor();
}

bool CuePadEditorFlows::isReservedKey (const juce::String& keyDescription) const
{
    return isReservedCuePadKey (keyDescription, services.setSession.triggers.getSetTriggerKeys());
}

void CuePadEditorFlows::onCueEditorClosed()
{
    preview.editorClosed();
    if (callbacks.endMidiLearn)
        callbacks.endMidiLearn();
    if (editor != nullptr)
    {
        editor->onApply = nullptr;
        editor->onClearPad = nullptr;
        editor->onApplyRoutingLive = nullptr;
        editor->onClosed = nullptr;
        editor->onPollResidentAudio = nullptr;
    }
    editor = nullptr;
    // A repeated call finds the window already moved away and must not queue a second deletion.
    if (window == nullptr)
        return;
    // This may run inside one of the editor's own handlers: the window goes
    // out of sight now and is deleted once that handler has returned.
    window->setVisible (false);
    closingWindow = std::move (window);
    // The hidden pages still point into the samples, so the pin travels with their window.
    // shownPin is left empty for an editor opened before the deferred deletion runs.
    closingPin = std::move (shownPin);
    juce::MessageManager::callAsync ([weak = juce::WeakReference<CuePadEditorFlows> (this)]
    {
        if (auto* self = weak.get())
        {
            // Window first, pin second: the pages must be gone before their buffer loses its
            // reader.
            self->closingWindow.reset();
            self->closingPin = {};
        }
    });
}

// An open editor is cancelled, so unsaved edits don't carry over into the next Set. A window left
// without an editor is cleaned up directly.
void CuePadEditorFlows::closeForSetSwitch()
{
    if (editor != nullptr)
        editor->cancelAndClose();
    else if (window != nullptr)
        onCueEditorClosed();
}

void CuePadEditorFlows::showStatus (const juce::String& text) const
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

// Cart ids are looked up in whichever Set is open, so an id from the editor's Set could match a
// different pad after a switch. The action is only used in the log line.
bool CuePadEditorFlows::editorSetIsCurrent (const char* action) const
{
    if (services.setSession.switching.getAppliedSetSequence() == editorSetSequence)
        return true;
    juce::Logger::writeToLog (juce::String ("[cue-editor] ") + action + " skipped: the editor's Set is no longer open");
    return false;
}

//==============================================================================
void CuePadEditorFlows::clearEditorPreviewStateForCart (int cartId)
{
    preview.clearForCart (cartId);
}

void CuePadEditorFlows::setPreviewPlayer (IPreviewPlayer* player)
{
    preview.setPlayer (player);
    if (editor != nullptr)
        editor->setPreviewAvailable (player != nullptr);
}

// Upgrades the waveform as better data turns up. True means the decoded samples or the detail
// peaks are now shown; false means something better may still come, or that no editor is open.
bool CuePadEditorFlows::pollResidentAudio()
{
    if (editor == nullptr)
        return false;
    const int cartId = editor->getWorkingCart().id;
    if (drawableBufferOf (cartId) == nullptr)
        return showStoredPeaks();
    showPadAudio (cartId, [this] (const WaveformAudio& audio) { editor->showResidentAudio (audio); });
    return true;
}

bool CuePadEditorFlows::showStoredPeaks()
{
    const auto& assetId = editor->getMediaAssetId();
    if (waveformProvider == nullptr || assetId.isEmpty())
        return false;
    // The peaks are copied into two members because WaveformAudio holds pointers, and the data
    // passed in is a local of the caller. They stay valid until the next install overwrites them.
    auto install = [this] (const WaveformData& data) {
        storedPeakMin.resize (data.bins.size());
        storedPeakMax.resize (data.bins.size());
        for (size_t i = 0; i < data.bins.size(); ++i)
        {
            storedPeakMin[i] = data.bins[i].min;
            storedPeakMax[i] = data.bins[i].max;
        }
        WaveformAudio peaks;
        // Falls back to a usable rate if the stored data has none. The length below goes from
        // milliseconds to seconds, so 3500 becomes 3.5.
        peaks.sampleRate = data.sampleRate > 0 ? data.sampleRate : 48000.0;
        peaks.lengthSeconds = data.durationMs * 0.001;
        peaks.overviewMin = &storedPeakMin;
        peaks.overviewMax = &storedPeakMax;
        editor->showStoredPeaks (peaks);
    };
    const auto detail = waveformProvider->getWaveform (assetId, (int) WaveformResolution::detail);
    if (detail.valid)
    {
        install (detail);
        return true;
    }
    // The coarse overview is a stopgap: it is drawn, but the method still returns false so that
    // the detail peaks or the samples can replace it later.
    const auto overview = waveformProvider->getWaveform (assetId, (int) WaveformResolution::overview);
    if (overview.valid)
        install (overview);
    else
        editor->showWaveformMessage ("Generating waveform...");
    return false;
}

void CuePadEditorFlows::tickPreview()
{
    if (editor == nullptr)
        return;
    // The tick comes before the sync, so the editor is given the state as it is after this tick.
    preview.tickEditorPreview();
    preview.syncEditorPreviewState();
}

void CuePadEditorFlows::reloadEditorCart (int cartId)
{
    // Tests the working cart's id, so a change to some other pad leaves the editor and its pin
    // alone.
    if (editor == nullptr || editor->getWorkingCart().id != cartId)
        return;
    const auto* cart = services.model.findCartById (cartId);
    if (cart == nullptr || cart->filePath.isEmpty())
        return;
    showPadAudio (cartId, [&] (const WaveformAudio& audio)
    {
        editor->reloadFromModel (*cart, audio, cart->mediaAssetId, mediaDurationMsOf (cart->mediaAssetId));
    });
}

void CuePadEditorFlows::refreshEditorForCart (int cartId)
{
    // The preview state is cleared first, also for a pad the editor isn't showing; the reload then
    // applies only if it is the one on screen.
    clearEditorPreviewStateForCart (cartId);
    reloadEditorCart (cartId);
}

void CuePadEditorFlows::applyEditLockToEditor()
{
    if (editor == nullptr)
        return;
    const bool allowed = services.setSession.readOnly.isSetWritable();
    editor->setEditingAllowed (allowed, allowed ? juce::String() : services.setSession.readOnly.editLockNoticeText());
}

// After a drag the pad may sit in another Bank, whose audio defaults now apply. Just the Bank
// context is passed on, so the unsaved edits in the working copy are not overwritten.
void CuePadEditorFlows::followPadMoves()
{
    if (editor == nullptr)
        return;
    const auto* cart = services.model.findCartById (editor->getWorkingCart().id);
    if (cart == nullptr)
        return;
    const auto* bank = findBankById (services.model.banks, cart->bankId);
    editor->setBankContext (cart->bankId, bank != nullptr ? bank->audioDefaults : BankAudioDefaults { 0.0f, 0, 250 });
}

void CuePadEditorFlows::onHotCuesChanged (const juce::String& assetId)
{
    if (assetId.isEmpty())
        return;
    // The page is reloaded only if the pad being edited uses this asset. The preloads are told in
    // any case, because other pads may start from its hot cues.
    if (editor != nullptr && editor->getWorkingCart().mediaAssetId == assetId)
        if (auto* trim = editor->findPlaybackPage())
            trim->reloadHotCues();
    services.preload.onCanonicalHotCueChanged (assetId);
}

//==============================================================================
void CuePadEditorFlows::applyEdit (const Cart& edited)
{
    if (! editorSetIsCurrent ("apply"))
        return;
    if (services.setSession.readOnly.blockIfNotWritable ("cart.editor.apply"))
        return;
    // Found by id, not by slot, so a pad dragged elsewhere while the editor was open still
    // receives its edits.
    auto* cart = services.model.findCartById (edited.id);
    if (cart == nullptr)
    {
        // Its Bank (and so the pad) was deleted while the editor was open:
        // the editor closes, and the edits are lost, so say so.
        const auto name = cueDisplayName (edited);
        juce::Logger::writeToLog ("[cue-editor] apply skipped: cartId=" + juce::String (edited.id)
                                  + " no longer exists (its cue pad was deleted); the edits were not saved");
        showStatus ("\"" + name + "\" was not saved: its cue pad was deleted");
        return;
    }

    // The old values and the old loop state must be read before the assignments below, because
    // cart points into the model and is overwritten in place.
    const auto oldName = cart->name;
    const auto oldHotkey = cart->hotkey;
    const auto oldStart = cart->trimStartMs;
    const auto oldEnd = cart->trimEndMs;
    const auto oldHotCue = cart->activeHotCueUid;
    const bool loopedBefore = isLooped (*cart);
    const bool rearmProbe = callbacks.editRearmProbe && callbacks.editRearmProbe();
    const std::int32_t cueStateBefore = rearmProbe && callbacks.plannerCueState ? callbacks.plannerCueState (cart->id) : 6;

    // Copied field by field, not as a whole: file path, media asset, Bank and slot are left out,
    // so a move made while the editor was open isn't undone by its older copy.
    cart->name = edited.name;
    cart->audio = edited.audio;
    cart->playback = edited.playback;
    cart->exclGroup = edited.exclGroup;
    cart->colour = edited.colour;
    cart->nameFontSize = edited.nameFontSize;
    cart->midiNote = edited.midiNote;
    cart->midiChannel = edited.midiChannel;
    cart->hotkey = edited.hotkey;
    cart->notes = edited.notes;
    cart->followAction = edited.followAction;
    cart->trimStartMs = edited.trimStartMs;
    cart->trimEndMs = edited.trimEndMs;
    cart->activeHotCueUid = edited.activeHotCueUid;
    cart->outputBus = edited.outputBus;
    cart->role = edited.role;
    cart->routingMode = edited.routingMode;
    cart->cueToHeadphones = edited.cueToHeadphones;
    cart->normalisationEnabled = edited.normalisationEnabled;

    const bool rangeChanged = oldStart != cart->trimStartMs || oldEnd != cart->trimEndMs
                              || oldHotCue != cart->activeHotCueUid;
    if (rangeChanged)
    {
        // The head is retired before the preloads are scheduled, so that scheduling starts without
        // the one made for the old region.
        services.cache.retireHead (cart->id);
        services.preload.schedulePreloads();
    }
    // Resolved again after the write, since the edited playback settings may now defer to the Bank
    // or the Set. A voice already playing is given the result at once.
    const bool loopedAfter = isLooped (*cart);
    if (voices->isCartPlaying (cart->id) && callbacks.setCartLooping)
        callbacks.setCartLooping (cart->id, loopedAfter);

    const auto* bank = findBankById (services.model.banks, cart->bankId);
    juce::String hotkeyMoved;
    if (cart->hotkey.isNotEmpty() && cart->hotkey != oldHotkey && bank != nullptr)
    {
        // "The same key" as the key handler fires it: a letter with or
        // without Shift is one key, so both can never stay bound.
        int cleared = 0;
        juce::String firstClearedName;
        // A Bank without rows or columns gives 0 and the loop is skipped; a 4 by 5 grid gives
        // slots 0 to 19.
        const int slots = bank->gridRows > 0 && bank->gridCols > 0 ? bank->gridRows * bank->gridCols : 0;
        for (int s = 0; s < slots; ++s)
        {
            auto* other = services.model.findCart (bank->index, s);
            if (other == nullptr || other == cart || other->filePath.isEmpty() || other->hotkey.isEmpty())
                continue;
            if (keyDescriptionsMatch (other->hotkey, cart->hotkey))
            {
                other->hotkey = {};
                // Only the first name is kept for the message, the others are counted: with three
                // pads cleared it ends in that name and "+ 2 more".
                if (cleared++ == 0)
                    firstClearedName = cueDisplayName (*other);
            }
        }
        if (cleared > 0)
        {
            juce::Logger::writeToLog ("[cue-pad] hotkey override: cleared " + juce::String (cleared)
                                      + " other pad(s) for chord=" + cart->hotkey);
            hotkeyMoved = "Hotkey " + cart->hotkey + " moved to \"" + cueDisplayName (*cart) + "\" from \""
                          + firstClearedName + "\""
                          + (cleared > 1 ? " + " + juce::String (cleared - 1) + " more" : juce::String());
        }
    }

    // Sent after the pad and any cleared hotkeys are final, so listeners don't read a half-applied
    // edit.
    services.model.sendChangeMessage();
    services.setSession.saving.markDirty();
    if (callbacks.refreshPadsFromModel)
        callbacks.refreshPadsFromModel();

    auto details = std::make_unique<juce::DynamicObject>();
    int slotIndex = -1;
    // The slot counts only if the model really finds this pad there. Otherwise it stays -1, which
    // goes into the history entry and keeps the planner from being notified for a wrong slot.
    if (bank != nullptr && services.model.findCart (bank->index, cart->slot) == cart)
        slotIndex = cart->slot;
    details->setProperty ("bank_name", bank != nullptr ? bank->name : juce::String());
    details->setProperty ("stable_bank_id", bank != nullptr ? bank->stableBankId : juce::String());
    details->setProperty ("bank_index", bank != nullptr ? bank->index : -1);
    details->setProperty ("slot_index", slotIndex);
    details->setProperty ("cue_name", cart->name);
    if (oldName != cart->name)
    {
        details->setProperty ("old_name", oldName);
        details->setProperty ("new_name", cart->name);
    }

    // The planner follows the new region and loop flag.
    const bool loopChanged = loopedAfter != loopedBefore;
    if (rangeChanged && bank != nullptr && slotIndex >= 0 && callbacks.notifyPlannerCartChanged)
        callbacks.notifyPlannerCartChanged (*cart, bank->index, slotIndex);
    if (loopChanged && callbacks.rebindChangedCartsToPlanner)
        callbacks.rebindChangedCartsToPlanner();
    if (rangeChanged && callbacks.pushPlannerTopology)
        callbacks.pushPlannerTopology();
    // Comes last of the planner steps, so the re-arm begins after the planner has heard of the new
    // region and loop flag. It gets the cue state read before the edit.
    if (rearmProbe && (rangeChanged || loopChanged) && callbacks.beginEditRearm)
        callbacks.beginEditRearm (cart->id, cueStateBefore, rangeChanged, loopChanged);

    // juce::var takes over the reference-counted object, so the unique_ptr has to release it or it
    // would be deleted twice.
    services.history.append ("cue.settings_updated", cart->name,
                             juce::JSON::toString (juce::var (details.release()), true));

    auto& saving = services.setSession.saving;
    saving.cancelAutoSave();
    // Asked before the save, because the answer may differ afterwards. Together with isSetModified
    // it tells a save that ran and failed from one that wasn't due.
    const bool autoSaveRuns = saving.canAutoSaveNow();
    saving.autoSaveCurrentSet();
    // Said after the auto-save's own status, unless that save ran and left
    // the Set unsaved: its failure keeps the line.
    if (hotkeyMoved.isNotEmpty() && ! (autoSaveRuns && saving.isSetModified()))
        showStatus (hotkeyMoved);
}

void CuePadEditorFlows::clearEditedPad (const Cart& edited)
{
    if (! editorSetIsCurrent ("clear"))
        return;
    if (services.setSession.readOnly.blockIfNotWritable ("cart.editor.clear"))
        return;
    // A drag may have moved the pad since the editor took its copy: clear
    // it where it is now.
    const auto* cart = services.model.findCartById (edited.id);
    if (cart == nullptr)
        return;
    const auto* bank = findBankById (services.model.banks, cart->bankId);
    if (bank == nullptr || ! callbacks.clearPad)
        return;
    // Bank and slot come from the model, not from the edited copy. The cart pointer isn't used
    // after this call, which may change what it points to.
    callbacks.clearPad (bank->index, cart->slot);
    services.setSession.saving.cancelAutoSave();
    services.setSession.saving.autoSaveCurrentSet();
}

bool CuePadEditorFlows::applyRoutingLive (const Cart& edited)
{
    if (! editorSetIsCurrent ("live routing"))
        return false;
    // The model's cart supplies the current Bank, while the routing choice itself comes from the
    // edited copy. Where the edit defers, the Bank's or the Set's routing is resolved in its
    // place.
    const auto* cart = services.model.findCartById (edited.id);
    if (cart == nullptr)
        return false;
    // Only the running voices move. The Set model keeps the pad's saved
    // routing until Save, so no write of the Set meanwhile (auto-save,
    // Save, Save As) can store a routing that Cancel would take back.
    const auto routing = resolveEffectiveCartRouting (edited, findBankById (services.model.banks, cart->bankId),
                                                      services.model.routing);
    if (callbacks.setCartRouting)
        callbacks.setCartRouting (cart->id, routing.outputBus, routing.cueToHeadphones);
    return true;
}

void CuePadEditorFlows::requestEditorAutoTrim (const Cart& cart, CartEditorComponent::AutoTrimCompletion completion)
{
    if (! completion)
        return;
    // The samples the editor draws are in memory and pinned: no need to
    // read the file.
    const auto* shown = shownPin.get();
    // The pinned samples are used only if the editor still shows the pad asked about. On this
    // route the completion runs before the call returns; on the file route it arrives later.
    if (shown != nullptr && editor != nullptr && editor->getWorkingCart().id == cart.id)
        return completion (trimSuggestionOf (detectSilenceTrimInBuffer (*shown, editorAutoTrimOptions())));
    requestEditorFileAutoTrim (cart.filePath, [completion] (AutoTrimSilenceResult result)
    {
        completion (trimSuggestionOf (result));
    });
}

void CuePadEditorFlows::requestEditorFileAutoTrim (const juce::String& path,
                                                   std::function<void (AutoTrimSilenceResult)> completion)
{
    if (path.isEmpty() || ! completion)
        return;
    // The job captures copies and the shared stop flag but not this object, so it can outlive the
    // flows.
    services.autoTrimPool.addJob ([path, completion, stop = autoTrimStop]
    {
        if (stop->load())
            return;
        // Each job makes its own format manager, so nothing is shared between pool threads.
        juce::AudioFormatManager formats;
        registerAudioFormatSet (formats);
        auto result = analyseFileForAutoTrim (formats, juce::File (path), editorAutoTrimOptions());
        if (stop->load())
            return;
        // The completion leads back into the editor, so it is posted to the message thread instead
        // of being called from the pool.
        juce::MessageManager::callAsync ([completion, result, stop]
        {
            // Checked once more on delivery, since the flows may have been destroyed between
            // posting and running.
            if (! stop->load())
                completion (result);
        });
    });
}

} // namespace tarvelo
