// MainComponent: what MIDI messages reach through the MIDI flows.
#include "app/shell/MainComponent.h"

namespace tarvelo
{

// Builds the MIDI flows: incoming messages end in cue launches, Bank changes, volumes, deck cues
// and Set loads through these lambdas. The Set model, settings store and platform inputs are
// handed over beside them.
MidiFlows MainComponent::makeMidiFlows()
{
    MidiFlows::Callbacks c;
    c.launchCart = [this] (const Cart& cart, bool release) { cueLaunch.launchCart (cart, release); };
    c.setActiveBank = [this] (int index) { bankActions.setActiveBank (index); };
    c.stepActiveBank = [this] (int delta) { bankActions.stepActiveBank (delta); };
    c.bankCount = [this] { return (int) setModel.banks.size(); };
    c.stopAllCueVoices = [this] { cueLaunch.stopAllCueVoices(); };
    c.panicStop = [this] { cueLaunch.panicStop(); };
    // Applies without storing: phone true and gain 0.5 become setPhoneVolume (0.5, false).
    // storeVolume below makes the same choice of output but passes true.
    c.applyVolume = [this] (bool phone, float gain)
    {
        if (phone)
            audioOutput.setPhoneVolume (gain, false);
        else
            audioOutput.setMasterVolume (gain, false);
    };
    c.storeVolume = [this] (bool phone, float gain)
    {
        if (phone)
            audioOutput.setPhoneVolume (gain, true);
        else
            audioOutput.setMasterVolume (gain, true);
    };
    // Asked for afresh on each call, so the MIDI flows need not keep a controller pointer that
    // might go stale.
    c.deck = [this]() -> deck::DeckUiController* { return deckFlows.getStreamController(); };
    c.pressDeckCue = [this] { return deckView.pressCue(); };
    c.releaseDeckCue = [this] (std::int64_t token) { deckView.releaseCue (token); };
    c.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    c.setTriggers = [this] { return setSession.triggers.getSetTriggers().getBindings(); };
    c.triggerLoadSet = [this] (const juce::String& stableSetId) { setSession.triggers.triggerLoadSet (stableSetId); };
    c.onActivity = [this]
    {
        // The counter is 32 bits of milliseconds and wraps after about 49 days, so an age must be
        // taken by unsigned subtraction.
        statusBar.lastMidiActivityMs = juce::Time::getMillisecondCounter();
        statusBar.repaint();
    };
    c.onInputCountChanged = [this] (int count)
    {
        statusBar.midiInputCount = count;
        statusBar.repaint();
    };
    // The inputs listen through the ALSA sequencer where there is one, else
    // through JACK while the audio device is JACK's.
    auto inputs = platform::makeLinuxMidiInputs (midiInputClientName, [this]
    {
        // Evaluated when the inputs ask, so a later change of audio device type is seen.
        return audioEngine.deviceManager.getCurrentAudioDeviceType() == platform::JackAudioDeviceType::typeName;
    });
    return MidiFlows ({ setModel, settingsStore, std::move (inputs) }, std::move (c));
}

} // namespace tarvelo
