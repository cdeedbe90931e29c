#pragma once

#include "app/pads/CuePlayback.h"
#include "midi/MidiBindings.h"
#include "midi/MidiFeedbackController.h"
#include "midi/MidiNoteTarget.h"
#include "midi/MidiRouter.h"
#include "midi/PendingVolumeStore.h"
#include "model/SetModel.h"
#include "sets/SetTriggerBinding.h"
#include "ui/widgets/NoteBindAccess.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;

namespace deck
{
class DeckUiController;
}

// A button action held down by a note or controller until its release.
struct HeldMidiTrigger
{
    juce::String input;
    int kind = 0; // 0 note, 1 controller
    int number = 0;
    int channel = 0;
    int action = ccNoAction;
    std::int64_t deckToken = 0; // what the deck's cue press returned

    bool sameKey (const HeldMidiTrigger& o) const noexcept
    {
        return input == o.input && kind == o.kind && number == o.number && channel == o.channel;
    }
};

// Takes the first held trigger with the key's input, kind, number and
// channel out of the list; none when no trigger matches.
std::optional<HeldMidiTrigger> takeHeldMidiTrigger (std::vector<HeldMidiTrigger>& held, const HeldMidiTrigger& key);

// The pads whose lights are on: one entry per cart of the open Set (by its
// file path) with a voice in the ledger, stamped with its newest voice's
// start, in cart id order. Voices of a Set opened before play on until they
// end, and cart ids start again in every Set: those never light.
std::vector<FeedbackPlayingPad> feedbackPlayingPadsOf (const CueLedger& ledger, const juce::String& openSetPath);

// What a MIDI controller does to the program: the router over the input
// layer, the control bindings ("midi.bindings") and switched-off inputs
// ("midi.disabled_inputs"), control and note learn, and the dispatch of
// notes and controllers to pads, Banks, Sets, volumes and the deck.
// Owned by the main component, which lends it the services below and
// outlives it. Message thread only.
class MidiFlows final : private juce::Timer
{
public:
    struct Services
    {
        SetModel& model;
        AppSettingsStore& settings;
        std::unique_ptr<platform::MidiInputs> inputs;
    };

    struct Callbacks
    {
        std::function<void (const Cart&, bool release)> launchCart;
        std::function<void (int bankIndex)> setActiveBank;
        std::function<void (int delta)> stepActiveBank;
        std::function<int()> bankCount;
        std::function<void()> stopAllCueVoices;
        std::function<void()> panicStop;
        // Applies a volume (engine and knob) without storing it.
        std::function<void (bool phone, float gain)> applyVolume;
        // Stores a volume as "app.master_volume" or "app.phone_volume".
        std::function<void (bool phone, float gain)> storeVolume;
        // The deck controller, or null while there is none.
        std::function<deck::DeckUiController*()> deck;
        // The deck view's CUE press (its decision: back to the cue point while
        // playing, a cue preview at the cue point, else a new cue point),
        // returning the preview's token or 0; and the release of that token.
        // Without them the controller's own cue press and release are used.
        std::function<std::int64_t()> pressDeckCue;
        std::function<void (std::int64_t token)> releaseDeckCue;
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<std::vector<SetTriggerBinding>()> setTriggers;
        std::function<void (const juce::String& stableSetId)> triggerLoadSet;
        // A note-on or controller arrived (the status bar's MIDI dot).
        std::function<void()> onActivity;
        // The number of inputs listened to changed.
        std::function<void (int count)> onInputCountChanged;
        // The millisecond clock the volume store waits with.
        std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };
        // Makes the feedback worker's transport; none: the ALSA sequencer's
        // output where there is one, else JACK's.
        MidiFeedbackController::TransportFactory makeFeedbackTransport;
    };

    MidiFlows (Services services, Callbacks callbacks);
    ~MidiFlows() override;

    // Start-up, after loadMidiBindings(): the switched-off inputs read, then
    // the router starts listening. Shutdown: the router stops, a resting volume is stored.
    void start();
    void shutdown();

    // Bindings
    void loadMidiBindings();
    void saveMidiBindings();
    const std::vector<CcBinding>& getBindings() const noexcept { return bindings; }
    CcBinding getMidiCcBinding (int action) const;
    void assignMidiCcBinding (int action, CcBinding binding);
    void clearMidiCcBinding (int action);

    // Learn
    void startMidiCcLearn (int action, std::function<void (CcBinding)> done);
    void cancelMidiCcLearn();
    void startMidiLearn (std::function<void (int note, int channel)> done);
    void cancelMidiLearn();
    MidiLearnState learnState() const noexcept { return { pendingAction, pendingAcceptsNote, noteLearnPending }; }

    // What else a note triggers; `kind` gets 1 pad, 2 Bank, 3 action, 4 Set
    // trigger (0 none).
    juce::String describeTriggerBinding (int note, int channel, int excludedCartId, int excludedBankIndex,
                                         int excludedAction, const juce::String& excludedSetId,
                                         int* kind = nullptr) const;
    juce::String describeMidiActionNoteConflict (int action) const;
    // The cue pad editor's learn and note-conflict members.
    void fillNoteBind (NoteBindAccess& access);

    // Inputs
    void setMidiInputEnabled (const juce::String& name, bool enabled);
    const std::set<juce::String>& getDisabledInputs() const noexcept { return disabledInputs; }
    MidiRouter& getRouter() noexcept { return *router; }

    // Dispatch (the router's callbacks)
    void handleMidiNoteOn (const juce::String& input, int note, int channel);
    void handleMidiNoteOff (const juce::String& input, int note, int channel);
    void handleMidiControlChange (const juce::String& input, int channel, int controller, float value);
    void handleMomentaryMidiTrigger (const juce::String& input, int channel, int number, int action, bool pressed);
    void releaseMidiAction (int action, std::int64_t deckToken);
    void releaseHeldTriggersForInput (const juce::String& input);
    void performMidiCcAction (int action, float value);

    // Before another Set takes over: held pads forgotten, held triggers but
    // Deck cue released, learns cancelled without their callbacks.
    void resetForSetSwitch();

    // Stores a resting volume whose quiet time passed (the timer's step).
    void pollVolumeStore() { volumeStore.poll(); }

    // Feedback lights: the channel from "midi.feedback.channel" (values
    // below 1 stored as 0), then every heartbeat tick the controller's
    // identity from the bound inputs and the lights of what plays.
    void applyMidiFeedbackChannel();
    void refreshMidiControllerIdentity();
    void updateMidiFeedback (const CueLedger& ledger, const juce::String& openSetPath);
    MidiFeedbackController& getFeedback() noexcept { return *feedback; }

    // The settings window's "MIDI" page over these flows: the router's
    // inputs, their change notices and the control bindings.
    std::unique_ptr<juce::Component> makeMidiPage();

private:
    void timerCallback() override;
    void saveDisabledMidiInputs();
    void pressDeckCue (HeldMidiTrigger trigger);

    Services services;
    Callbacks callbacks;
    std::unique_ptr<MidiRouter> router;

    std::vector<CcBinding> bindings;
    std::set<juce::String> disabledInputs;

    int pendingAction = ccNoAction;
    bool pendingAcceptsNote = false;
    std::function<void (CcBinding)> ccLearnDone;
    bool noteLearnPending = false;
    std::function<void (int, int)> noteLearnDone;

    // (channel & 0xFF) | (note << 8) -> the pad a note-on fired.
    std::unordered_map<int, int> heldPads;
    std::vector<HeldMidiTrigger> heldTriggers;

    PendingVolumeStore volumeStore;

    std::unique_ptr<MidiFeedbackController> feedback;
    juce::ChangeBroadcaster inputChanges; // the MIDI page listens
    juce::String lastBoundInputText;
    bool inputsWereBound = false;
    bool identityIncomplete = false;
    // The feedback had a worker, a retire or an active controller at the
    // last tick: it is updated once more after that ends, so that it says
    // why it stopped (a worker that lost its port is retired before the
    // controller's inputs are found gone).
    bool feedbackWasBusy = false;
    std::uint64_t identityRetryAt = 0;
    juce::String lastPushedSetPath;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiFlows)
};

} // namespace tarvelo
