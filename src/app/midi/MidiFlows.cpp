/*
 * Turns MIDI notes and controller moves into pad launches, bank changes, deck and volume actions
 * and Set loads, and sends the playing state back to the controller. The router's callbacks lead
 * to the note and controller handlers, which first serve a waiting learn and otherwise look up
 * what the message is bound to. Presses that need a matching release are remembered in
 * heldTriggers or heldPads until the release arrives, and an unbound input or a Set switch clears
 * entries too. Bindings, disabled inputs and the feedback channel live in the settings, while
 * volume changes are applied at once and stored later by a timer. start loads the disabled inputs
 * before the router runs, and shutdown stops the router before the rest.
 */
#include "app/midi/MidiFlows.h"

#include "deck/views/DeckFaders.h"

#include "deck/DeckUiController.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "settings/views/MidiPage.h"

#include <algorithm>
#include <map>
#include <utility>

#include <cmath>

namespace tarvelo
{

// Finds and removes in one step, so a press is released at most once. Callers looking for a
// release pass 0 as action and token; the returned copy carries the values stored at the press.
// Empty when nothing matching is held.
std::optional<HeldMidiTrigger> takeHeldMidiTrigger (std::vector<HeldMidiTrigger>& held, const HeldMidiTrigger& key)
{
    for (auto it = held.begin(); it != held.end(); ++it)
        if (it->sameKey (key))
        {
            auto found = *it;
            held.erase (it);
            return found;
        }
    return std::nullopt;
}

// Reduces the ledger to one entry per pad of the open Set, in ascending pad id. Two voices of pad
// 5 with start sequences 10 and 14 become the single entry 5 with stamp 14.
std::vector<FeedbackPlayingPad> feedbackPlayingPadsOf (const CueLedger& ledger, const juce::String& openSetPath)
{
    std::map<int, std::uint64_t> newest;
    for (const auto& [key, entry] : ledger)
    {
        juce::ignoreUnused (key);
        if (entry.owningSetPath != openSetPath)
            continue;
        // A pad met for the first time starts at 0, so the maximum below needs no special case.
        auto& stamp = newest[entry.cartId];
        stamp = std::max (stamp, entry.startSequence);
    }
    std::vector<FeedbackPlayingPad> playing;
    for (const auto& [cartId, stamp] : newest)
        playing.push_back ({ cartId, true, stamp });
    return playing;
}

namespace
{
// Packs the channel into the low 8 bits and the note above them: channel 2 with note 60 gives 2 +
// 60 * 256 = 15362.
constexpr int heldPadKey (int channel, int note) noexcept { return (channel & 0xFF) | (note << 8); }
constexpr int volumeStorePollMs = 100;
} // namespace

// storeVolume may be left empty, but clock is called without a check and must be set.
MidiFlows::MidiFlows (Services s, Callbacks c)
    : services (std::move (s)),
      callbacks (std::move (c)),
      volumeStore ([this] (bool phone, float gain) { if (callbacks.storeVolume) callbacks.storeVolume (phone, gain); },
                   [this] { return callbacks.clock(); })
{
    auto makeTransport = callbacks.makeFeedbackTransport;
    if (! makeTransport)
        makeTransport = [] (FeedbackWakeEvent* wake) -> std::unique_ptr<IMidiTransport>
        { return std::make_unique<WinRtMidiTransport> (wake, platform::makeLinuxMidiOutputOps ("Tarvelo MIDI out")); };
    feedback = std::make_unique<MidiFeedbackController> (std::move (makeTransport));
    router = std::make_unique<MidiRouter> (*services.inputs);
    // Each router callback goes through this weak reference, so a message that arrives after this
    // object has gone does nothing.
    juce::WeakReference<MidiFlows> weak (this);
    router->onNoteOn = [weak] (const juce::String& input, int note, int channel, float)
    {
        if (auto* self = weak.get())
            self->handleMidiNoteOn (input, note, channel);
    };
    router->onNoteOff = [weak] (const juce::String& input, int note, int channel)
    {
        if (auto* self = weak.get())
            self->handleMidiNoteOff (input, note, channel);
    };
    router->onController = [weak] (const juce::String& input, int channel, int number, float value)
    {
        if (auto* self = weak.get())
            self->handleMidiControlChange (input, channel, number, value);
    };
    router->onInputUnbound = [weak] (const juce::String& input)
    {
        if (auto* self = weak.get())
            self->releaseHeldTriggersForInput (input);
    };
    router->onActivity = [weak]
    {
        if (auto* self = weak.get(); self != nullptr && self->callbacks.onActivity)
            self->callbacks.onActivity();
    };
    router->onInputsChanged = [weak]
    {
        if (auto* self = weak.get(); self != nullptr && self->callbacks.onInputCountChanged)
            self->callbacks.onInputCountChanged ((int) self->router->getBoundInputIds().size());
        // Looked up a second time in case the callback above ended this object.
        if (auto* self = weak.get())
            self->inputChanges.sendChangeMessage();
    };
}

// shutdown needs the router and the feedback controller, so it runs while both exist. It may have
// been called before by the owner, so it has to bear a second call.
MidiFlows::~MidiFlows()
{
    shutdown();
    router.reset();
    masterReference.clear();
}

void MidiFlows::start()
{
    disabledInputs = linesToStringSet (services.settings.getString (settings_key::disabledMidiInputs, {}));
    // Handed over before the start, so the router knows from the outset which inputs to leave
    // alone.
    router->setDisabledInputs (disabledInputs);
    router->start();
}

void MidiFlows::shutdown()
{
    // The router stops first: a fader message arriving after the flush would leave a volume
    // waiting with no timer to store it.
    if (router != nullptr)
        router->stop();
    stopTimer();
    volumeStore.flush();
    feedback->shutdown();
}

//==============================================================================
void MidiFlows::applyMidiFeedbackChannel()
{
    // A missing setting means channel 1, and anything below 1 becomes 0. A stored -3 is rewritten
    // as 0, while a stored 0 is left without another write.
    auto channel = services.settings.getInt (settings_key::midiFeedbackChannel, 1);
    if (channel < 1)
    {
        channel = 0;
        if (services.settings.getInt (settings_key::midiFeedbackChannel, 1) != 0)
            services.settings.setInt (settings_key::midiFeedbackChannel, 0);
    }
    feedback->setChannel (channel);
}

// Tells the feedback controller which devices the bound inputs belong to. It is called on every
// feedback update, so the endpoint queries run only when the set of bound inputs has changed or a
// retry is due.
void MidiFlows::refreshMidiControllerIdentity()
{
    // Nothing is bound and nothing was before. When the last input goes, inputsWereBound is still
    // true, so one inactive identity gets through before this exit applies.
    const bool bound = ! router->getBoundInputIds().empty();
    if (! bound && ! inputsWereBound && ! identityIncomplete)
        return;
    auto ids = router->getBoundInputIds();
    // Sorted so that the same inputs reported in another order do not count as a change.
    std::sort (ids.begin(), ids.end());
    juce::String text;
    for (const auto& id : ids)
        text << id << "\n";
    const auto now = (std::uint64_t) juce::Time::getMillisecondCounter();
    if (text == lastBoundInputText && ! (identityIncomplete && now >= identityRetryAt))
        return;
    lastBoundInputText = text;
    inputsWereBound = ! ids.empty();
    MidiControllerIdentity identity;
    identity.active = inputsWereBound;
    int resolved = 0;
    for (const auto& id : ids)
    {
        MidiContainerId container;
        if (queryMidiEndpointContainerId (id, container))
        {
            identity.addContainerId (container);
            ++resolved;
        }
    }
    // With two inputs bound and one resolved the identity is sent as it is and marked incomplete;
    // calls within the next 2000 ms return early, and the first one after that queries again.
    identityIncomplete = inputsWereBound && resolved < (int) ids.size();
    identityRetryAt = now + 2000;
    feedback->setControllerIdentity (identity);
}

void MidiFlows::updateMidiFeedback (const CueLedger& ledger, const juce::String& openSetPath)
{
    refreshMidiControllerIdentity();
    const bool busy = feedback->isActive() || feedback->hasWorker() || feedback->isRetiring();
    // True on the first call after the feedback falls idle, which lets one last update through.
    // Busy, busy, idle, idle gives three updates and then a return.
    const bool settling = std::exchange (feedbackWasBusy, busy);
    if (! busy && ! settling)
        return;
    // The path is remembered only past the idle exit above, so a Set opened while feedback was
    // idle still causes a resync at the next update.
    if (openSetPath != lastPushedSetPath)
    {
        lastPushedSetPath = openSetPath;
        feedback->requestResync();
    }
    const auto playing = feedbackPlayingPadsOf (ledger, openSetPath);
    feedback->update (services.model.banks, services.model.carts, bindings, playing);
}

//==============================================================================
void MidiFlows::loadMidiBindings()
{
    bindings = parseCcBindings (services.settings.getString (settings_key::midiBindings, {}));
}

void MidiFlows::saveMidiBindings()
{
    services.settings.setString (settings_key::midiBindings, formatCcBindings (bindings));
}

CcBinding MidiFlows::getMidiCcBinding (int action) const
{
    for (const auto& b : bindings)
        if (b.action == action)
            return b;
    // The unbound form: channel 0 stands for any channel, and -1 for no controller and no note.
    return { action, 0, -1, -1 };
}

void MidiFlows::assignMidiCcBinding (int action, CcBinding binding)
{
    assignCcBinding (bindings, action, binding);
    saveMidiBindings();
}

void MidiFlows::clearMidiCcBinding (int action)
{
    assignCcBinding (bindings, action, { action, 0, -1, -1 });
    saveMidiBindings();
}

void MidiFlows::startMidiCcLearn (int action, std::function<void (CcBinding)> done)
{
    // Note learn and action learn exclude each other, so a message never has two takers. A learn
    // that is still waiting is dropped without its callback being called.
    cancelMidiLearn();
    pendingAction = action;
    pendingAcceptsNote = ccActionAcceptsNote (action);
    ccLearnDone = std::move (done);
}

void MidiFlows::cancelMidiCcLearn()
{
    pendingAction = ccNoAction;
    pendingAcceptsNote = false;
    ccLearnDone = nullptr;
}

void MidiFlows::startMidiLearn (std::function<void (int, int)> done)
{
    // The counterpart of the exclusion in startMidiCcLearn.
    cancelMidiCcLearn();
    noteLearnPending = true;
    noteLearnDone = std::move (done);
}

void MidiFlows::cancelMidiLearn()
{
    noteLearnPending = false;
    noteLearnDone = nullptr;
}

// Looks for another user of a note among pads, banks, actions and Set triggers in that order, and
// returns the first. kind becomes 1 to 4 in the same order, or 0 for none, which tells a match
// from no match even when a pad's name is empty. The excluded arguments keep the item being edited
// from conflicting with itself.
juce::String MidiFlows::describeTriggerBinding (int note, int channel, int excludedCartId, int excludedBankIndex,
                                                int excludedAction, const juce::String& excludedSetId, int* kind) const
{
    if (kind != nullptr)
        *kind = 0;
    if (note < 0)
        return {};
    // Channel 0 on either side matches every channel: note 60 on channel 0 clashes with note 60 on
    // channel 5, while channels 3 and 5 do not clash.
    const auto matches = [note, channel] (int storedNote, int storedChannel)
    { return storedNote >= 0 && storedNote == note && (channel == 0 || storedChannel == 0 || storedChannel == channel); };
    const auto found = [kind] (int k, const juce::String& text)
    {
        if (kind != nullptr)
            *kind = k;
        return text;
    };

    // Pads without a file are passed over, so their stored notes do not count as taken.
    for (const auto& cart : services.model.carts)
        if (cart->filePath.isNotEmpty() && cart->id != excludedCartId && matches (cart->midiNote, cart->midiChannel))
            return found (1, cart->name);
    for (size_t i = 0; i < services.model.banks.size(); ++i)
    {
        const auto& bank = services.model.banks[i];
        if ((int) i != excludedBankIndex && matches (bank.midiNote, bank.midiChannel))
            return found (2, "Bank: " + bank.name);
    }
    for (const auto& b : bindings)
        if (b.action != excludedAction && ccActionAcceptsNote (b.action) && matches (b.note, b.channel))
            return found (3, "Action: " + midiCcActionName (b.action));
    if (callbacks.setTriggers)
        for (const auto& trigger : callbacks.setTriggers())
            if ((excludedSetId.isEmpty() || trigger.stableSetId != excludedSetId) && matches (trigger.note, trigger.channel))
                return found (4, "a Set trigger");
    return {};
}

juce::String MidiFlows::describeMidiActionNoteConflict (int action) const
{
    const auto binding = getMidiCcBinding (action);
    if (binding.note < 0)
        return {};
    // Only kinds 1 to 3 are reported. A Set trigger gives an empty text, because handleMidiNoteOn
    // tries Set triggers after bound actions and so one cannot take the note from the action.
    int kind = 0;
    const auto text = describeTriggerBinding (binding.note, binding.channel, -1, -1, action, {}, &kind);
    if (kind == 1)
        return "Cue Pad: " + text;
    if (kind == 2 || kind == 3)
        return text;
    return {};
}

void MidiFlows::fillNoteBind (NoteBindAccess& access)
{
    // The access object may be kept longer than this one; its functions then do nothing or return
    // an empty text.
    juce::WeakReference<MidiFlows> weak (this);
    access.beginNoteLearn = [weak] (std::function<void (int, int)> done)
    {
        if (auto* self = weak.get())
            self->startMidiLearn (std::move (done));
    };
    access.cancelNoteLearn = [weak]
    {
        if (auto* self = weak.get())
            self->cancelMidiLearn();
    };
    access.describeNoteConflict = [weak] (int note, int channel, int excludedCartId) -> juce::String
    {
        if (auto* self = weak.get())
            return self->describeTriggerBinding (note, channel, excludedCartId, -1, ccNoAction, {});
        return {};
    };
}

//==============================================================================
void MidiFlows::setMidiInputEnabled (const juce::String& name, bool enabled)
{
    // Only disabled inputs are recorded, by name, so a device not seen before starts out enabled.
    if (enabled)
        disabledInputs.erase (name);
    else
        disabledInputs.insert (name);
    saveDisabledMidiInputs();
    router->setDisabledInputs (disabledInputs);
}

void MidiFlows::saveDisabledMidiInputs()
{
    services.settings.setString (settings_key::disabledMidiInputs, stringSetToLines (disabledInputs));
}

//==============================================================================
void MidiFlows::handleMidiNoteOn (const juce::String& input, int note, int channel)
{
    const auto target = resolveMidiNoteTarget (note, channel, learnState(), services.model.banks, services.model.carts,
                                               bindings);
    switch (target.kind)
    {
        case MidiNoteTarget::learnAction:
        {
            // Copied because cancelMidiCcLearn below resets pendingAction.
            const int action = pendingAction;
            const CcBinding binding { action, channel, -1, note };
            // Stored before the conflict check, which reads the action's binding back from the
            // list.
            assignMidiCcBinding (action, binding);
            if (const auto other = describeMidiActionNoteConflict (action); other.isNotEmpty() && callbacks.showStatusMessage)
                callbacks.showStatusMessage ("Note " + juce::String (note) + " also triggers " + other
                                             + ". It takes priority, so " + midiCcActionName (action)
                                             + " won't fire. Pick another button.");
            // Moved out before the cancel, which would clear it, and called last, so that the
            // callback may start a new learn without having it wiped.
            auto done = std::move (ccLearnDone);
            cancelMidiCcLearn();
            if (done)
                done (getMidiCcBinding (action));
            return;
        }
        // The learn stays pending here, so the operator can go on and move a knob or fader.
        case MidiNoteTarget::learnNeedsControl:
            if (callbacks.showStatusMessage)
                callbacks.showStatusMessage (midiCcActionName (pendingAction)
                                             + " needs a knob or fader. Move a control, not a button.");
            return;
        case MidiNoteTarget::learnNote:
        {
            juce::Logger::writeToLog ("[midi] learnt note " + juce::String (note) + " channel " + juce::String (channel));
            auto done = std::move (noteLearnDone);
            cancelMidiLearn();
            if (done)
                done (note, channel);
            return;
        }
        case MidiNoteTarget::bank:
            if (callbacks.setActiveBank)
                callbacks.setActiveBank (target.bankIndex);
            return;
        case MidiNoteTarget::cuePad:
            if (const auto* cart = services.model.findCartById (target.cartId))
            {
                // The pad's id is kept rather than looked up again at note-off, so the release
                // reaches the pad that was pressed even if banks or bindings change in between.
                // The second argument of launchCart is false for the press and true for the
                // release.
                heldPads[heldPadKey (channel, note)] = target.cartId;
                if (callbacks.launchCart)
                    callbacks.launchCart (*cart, false);
            }
            return;
        // The note is used up although nothing starts; it does not go on to the Set triggers
        // below.
        case MidiNoteTarget::cuePadOutsideGrid:
            return;
        case MidiNoteTarget::boundAction:
            if (target.action == ccDeckCue)
            {
                HeldMidiTrigger trigger { input, 0, note, channel, ccDeckCue, 0 };
                // A repeated note-on without a note-off is ignored, so one press holds one entry
                // and one deck token.
                for (const auto& held : heldTriggers)
                    if (held.sameKey (trigger))
                        return;
                pressDeckCue (trigger);
            }
            else
            {
                // Other actions get a full press and are not held, so their note-off finds nothing
                // to release.
                performMidiCcAction (target.action, 1.0f);
            }
            return;
        default:
            break;
    }
    // Reached only when no learn, bank, pad or action took the note. The first matching trigger
    // loads its Set and ends the search.
    if (callbacks.setTriggers && callbacks.triggerLoadSet)
        for (const auto& trigger : callbacks.setTriggers())
            if (trigger.note >= 0 && trigger.note == note && midiChannelMatches (trigger.channel, channel))
            {
                callbacks.triggerLoadSet (trigger.stableSetId);
                return;
            }
}

// Presses the deck's cue and remembers the token it returns, which the release has to hand back.
// The pressDeckCue callback is preferred over the deck itself. With neither present the trigger is
// still held, keeping the token it came with.
void MidiFlows::pressDeckCue (HeldMidiTrigger trigger)
{
    if (callbacks.pressDeckCue)
    {
        trigger.deckToken = callbacks.pressDeckCue();
    }
    else if (auto* deck = callbacks.deck ? callbacks.deck() : nullptr)
    {
        const auto state = deck->viewState();
        // The position as a share of the length: 30 s into 120 s gives 0.25. An unknown length
        // gives 0 instead of a division by zero.
        const double fraction = state.durationSeconds > 0.0 ? state.positionSeconds / state.durationSeconds : 0.0;
        trigger.deckToken = deck->cuePress (fraction);
    }
    heldTriggers.push_back (std::move (trigger));
}

void MidiFlows::handleMidiNoteOff (const juce::String& input, int note, int channel)
{
    // Held actions are tried before pads, and a match ends the call, so one note-off releases one
    // thing.
    if (const auto held = takeHeldMidiTrigger (heldTriggers, { input, 0, note, channel, 0, 0 }))
    {
        releaseMidiAction (held->action, held->deckToken);
        return;
    }
    const auto it = heldPads.find (heldPadKey (channel, note));
    if (it == heldPads.end())
        return;
    const int cartId = it->second;
    heldPads.erase (it);
    // The pad may have been removed since the press; then only the held entry goes.
    if (const auto* cart = services.model.findCartById (cartId); cart != nullptr && callbacks.launchCart)
        callbacks.launchCart (*cart, true);
}

void MidiFlows::handleMidiControlChange (const juce::String& input, int channel, int controller, float value)
{
    // Releases are served before a waiting learn. Otherwise letting go of a held button after
    // starting a learn would bind that button to the new action.
    if (value <= 0.5f)
        if (const auto held = takeHeldMidiTrigger (heldTriggers, { input, 1, controller, channel, 0, 0 }))
        {
            releaseMidiAction (held->action, held->deckToken);
            return;
        }

    if (pendingAction != ccNoAction)
    {
        const int action = pendingAction;
        // Any value of the controller completes the learn, and the note is set to -1, so the
        // action no longer answers to a note it had before.
        assignMidiCcBinding (action, { action, channel, controller, -1 });
        auto done = std::move (ccLearnDone);
        cancelMidiCcLearn();
        if (done)
            done (getMidiCcBinding (action));
        return;
    }

    // Every binding of the controller runs; a copy, since an action may
    // change the list.
    const auto current = bindings;
    for (const auto& b : current)
    {
        if (b.controller != controller || ! midiChannelMatches (b.channel, channel))
            continue;
        // The cue is a press and release pair, so it gets the value as a button state, with 0.5
        // itself counting as released; other actions get the raw value.
        if (b.action == ccDeckCue)
            handleMomentaryMidiTrigger (input, channel, controller, ccDeckCue, value > 0.5f);
        else
            performMidiCcAction (b.action, value);
    }
}

void MidiFlows::handleMomentaryMidiTrigger (const juce::String& input, int channel, int number, int action, bool pressed)
{
    // The 1 marks a controller where the note handlers use 0, so controller 20 and note 20 of one
    // device are held apart.
    const HeldMidiTrigger key { input, 1, number, channel, action, 0 };
    if (pressed)
    {
        // A moving control sends many values above the threshold: 0.6, 0.7 and 0.8 make one press,
        // and a following 0.4 releases it.
        for (const auto& held : heldTriggers)
            if (held.sameKey (key))
                return;
        if (action == ccDeckCue)
        {
            pressDeckCue (key);
        }
        else
        {
            performMidiCcAction (action, 1.0f);
            heldTriggers.push_back (key);
        }
        return;
    }
    if (const auto held = takeHeldMidiTrigger (heldTriggers, key))
        releaseMidiAction (held->action, held->deckToken);
}

// Ends a held action. The cue needs the token from its press; any other action is told by the
// value 0.
void MidiFlows::releaseMidiAction (int action, std::int64_t deckToken)
{
    if (action == ccDeckCue)
    {
        if (callbacks.releaseDeckCue)
            callbacks.releaseDeckCue (deckToken);
        else if (auto* deck = callbacks.deck ? callbacks.deck() : nullptr)
            deck->cueRelease (deckToken);
        return;
    }
    performMidiCcAction (action, 0.0f);
}

// An input that has gone can no longer send its releases, so they are made up for here; otherwise
// a held cue would stay pressed.
void MidiFlows::releaseHeldTriggersForInput (const juce::String& input)
{
    // Entries leave the list before any release runs, so a release that changes heldTriggers
    // cannot upset the walk.
    std::vector<HeldMidiTrigger> released;
    for (auto it = heldTriggers.begin(); it != heldTriggers.end();)
        if (it->input == input)
        {
            released.push_back (*it);
            it = heldTriggers.erase (it);
        }
        else
        {
            ++it;
        }
    for (const auto& t : released)
        releaseMidiAction (t.action, t.deckToken);
}

void MidiFlows::performMidiCcAction (int action, float value)
{
    // Button-like actions act on the press alone: the 0 sent at a release fails this test and does
    // nothing for them.
    const bool pressed = value > 0.5f;
    auto* deck = callbacks.deck ? callbacks.deck() : nullptr;
    switch (action)
    {
        case ccMasterVolume:
        case ccPhoneVolume:
        {
            // Applied at once; stored once the fader rests (a settings write
            // takes the inter-process lock and must not run per message).
            const bool phone = action == ccPhoneVolume;
            const float gain = juce::jlimit (0.0f, 1.0f, value);
            if (callbacks.applyVolume)
                callbacks.applyVolume (phone, gain);
            volumeStore.changed (phone, gain);
            // Started only when idle, so a steady stream of fader messages does not keep putting
            // off the next poll.
            if (! isTimerRunning())
                startTimer (volumeStorePollMs);
            return;
        }
        case ccStopCuePads:
            if (pressed && callbacks.stopAllCueVoices)
                callbacks.stopAllCueVoices();
            return;
        case ccPanic:
            if (pressed && callbacks.panicStop)
                callbacks.panicStop();
            return;
        case ccNextBank:
        case ccPreviousBank:
            if (pressed && callbacks.stepActiveBank)
                callbacks.stepActiveBank (action == ccNextBank ? 1 : -1);
            return;
        case ccDeckPlayPause:
            if (pressed && deck != nullptr)
            {
                juce::Logger::writeToLog ("[midi] deck play/pause");
                deck->togglePlayPause();
            }
            return;
        case ccDeckStop:
            if (pressed && deck != nullptr)
                deck->stop();
            return;
        case ccDeckTempo:
            if (deck != nullptr)
                deck->setPitchRatio (1.0 + (2.0 * (double) value - 1.0) * 0.16);
            return;
        case ccDeckVolume:
            if (deck != nullptr)
                deck->setOutputGainDb (faderPositionToDecibels (value));
            return;
        default:
            break;
    }
    // The eight bank actions have consecutive numbers, so ccSelectBank1 + 2 selects index 2. An
    // index at or past the bank count is ignored.
    if (action >= ccSelectBank1 && action < ccSelectBank1 + 8 && pressed)
    {
        const int index = action - ccSelectBank1;
        const int count = callbacks.bankCount ? callbacks.bankCount() : (int) services.model.banks.size();
        if (index < count && callbacks.setActiveBank)
            callbacks.setActiveBank (index);
    }
}

void MidiFlows::timerCallback()
{
    // Polls until the pending volumes are stored, then the timer stops itself; the next volume
    // change starts it again.
    volumeStore.poll();
    if (! volumeStore.hasPending())
        stopTimer();
}

// Drops what belongs to the Set being left. A held deck cue stays in the list, so the button's own
// release still ends it with the right token.
void MidiFlows::resetForSetSwitch()
{
    // Cleared without releasing the pads, so a late note-off cannot reach a pad of the new Set
    // that has the same id.
    heldPads.clear();
    std::vector<HeldMidiTrigger> released;
    for (auto it = heldTriggers.begin(); it != heldTriggers.end();)
        if (it->action != ccDeckCue)
        {
            released.push_back (*it);
            it = heldTriggers.erase (it);
        }
        else
        {
            ++it;
        }
    for (const auto& t : released)
        performMidiCcAction (t.action, 0.0f);
    cancelMidiLearn();
    cancelMidiCcLearn();
}

} // namespace tarvelo

namespace tarvelo
{

std::unique_ptr<juce::Component> MidiFlows::makeMidiPage()
{
    // The page's functions go through this weak reference and answer with empty values once this
    // object has gone.
    juce::WeakReference<MidiFlows> weak (this);
    MidiPageInputs in;
    // A plain pointer to a member, unlike the functions below, so this object must outlive the
    // page's use of it.
    in.changes = &inputChanges;
    in.listInputs = [weak]
    {
        std::vector<MidiPageInput> out;
        if (auto* self = weak.get())
        {
            const auto bound = self->router->getBoundInputIds();
            // The flag tells whether the input is bound at this moment, not whether the settings
            // allow it; an enabled device that could not be bound shows as off.
            for (const auto& source : self->router->getAvailableInputs())
                out.push_back ({ source.name, std::find (bound.begin(), bound.end(), source.identifier) != bound.end() });
        }
        return out;
    };
    CcBindingsAccess access;
    access.getBinding = [weak] (int action) { auto* self = weak.get(); return self != nullptr ? self->getMidiCcBinding (action) : CcBinding {}; };
    access.clearBinding = [weak] (int action) { if (auto* self = weak.get()) self->clearMidiCcBinding (action); };
    access.startLearn = [weak] (int action, std::function<void (CcBinding)> done)
    { if (auto* self = weak.get()) self->startMidiCcLearn (action, std::move (done)); };
    access.cancelLearn = [weak] { if (auto* self = weak.get()) self->cancelMidiCcLearn(); };
    access.describeNoteConflict = [weak] (int action)
    { auto* self = weak.get(); return self != nullptr ? self->describeMidiActionNoteConflict (action) : juce::String(); };
    // Read once as the page is made, so a later change of the setting shows only in a new page.
    access.deckStreamEnabled = services.settings.getBool (settings_key::deckStreamEnabled, true);
    access.setInputEnabled = [weak] (const juce::String& name, bool enabled)
    { if (auto* self = weak.get()) self->setMidiInputEnabled (name, enabled); };
    return std::make_unique<MidiPage> (std::move (in), std::move (access));
}

} // namespace tarvelo
