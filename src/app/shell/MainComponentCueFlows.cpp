// MainComponent: the callbacks the cue pads' classes get into the rest of
// the main component: the cue ledger, the launch and the Bank actions. Each
// captures the main component, which owns them and outlives them. Also the
// fake voice engine a test puts in place of the engine's voices.
#include "app/shell/MainComponent.h"

namespace tarvelo
{

// Gives the cue ledger, cue usage, launch and Bank action classes their ways into each other and
// into the pads, planner, editor and deck. They hold lambdas rather than references to one
// another, so a launch can reach the Bank actions, and these the pad editor, with this component
// as the only link. The last method swaps the voice engine under all the classes that use one.
CueLedgerFlows::Callbacks MainComponent::makeCueLedgerCallbacks()
{
    CueLedgerFlows::Callbacks c;
    c.openSetPath = [this] { return setSession.switching.getOpenSetFile().getFullPathName(); };
    // Takes the same range as the launch does, but passes null for the flags, which only the
    // launch callback below asks for.
    c.playRange = [this] (const Cart& cart) { return padStatus.effectivePlayRange (cart, nullptr); };
    c.durationSeconds = [this] (const Cart& cart) { return padStatus.cartDurationSeconds (&cart); };
    c.processingGeneration = [this] { return audioSettings.getProcessingGeneration(); };
    c.normalisationGainDb = [this] (float lufs, float truePeak) { return audioSettings.normalisationGainDb (lufs, truePeak); };
    c.recordCueUsage = [this] (const juce::String& setFilePath, int cartId, std::int64_t nowMs)
    {
        cueUsage.recordCueUsage (setFilePath, cartId, nowMs);
    };
    c.linkedLocalStart = [this] (int cartId, std::int64_t pressSequence)
    {
        instanceFlows.linkedLocalStart (cartId, "user", pressSequence);
    };
    c.deckPlaybackStarted = [this] { deckFlows.onCartPlaybackStarted(); };
    return c;
}

CueUsageFlows::Callbacks MainComponent::makeCueUsageCallbacks()
{
    CueUsageFlows::Callbacks c;
    c.mayWriteOpenSet = [this]
    {
        // Both conditions must hold, and their order matters: for a Set that is not writable the
        // first answers false and the lock is not checked at all.
        return setSession.readOnly.isSetWritable() && setSession.saving.confirmOpenSetLockBeforeWrite();
    };
    return c;
}

CueLaunchFlows::Callbacks MainComponent::makeCueLaunchCallbacks()
{
    CueLaunchFlows::Callbacks c;
    c.playRange = [this] (const Cart& cart, LaunchRangeFlags* flags) { return padStatus.effectivePlayRange (cart, flags); };
    c.durationSeconds = [this] (const Cart& cart) { return padStatus.cartDurationSeconds (&cart); };
    c.openSetPath = [this] { return setSession.switching.getOpenSetFile().getFullPathName(); };
    c.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    c.noteLoudnessFault = [this] (std::int32_t cartId, const juce::String& path, const SampleBuffer& buffer)
    {
        loudnessFaults.noteLoudnessFault (cartId, path, buffer);
    };
    // The launch goes through the Bank actions here; their own retargetEditor callback below leads
    // on to the cue pad editor.
    c.retargetEditorToPad = [this] (int bankIndex, int slot) { bankActions.retargetEditorToPad (bankIndex, slot); };
    c.plannerContract = [this] (std::int32_t cartId) { return plannerFlows.launchContractOf (cartId); };
    c.stopPreview = [this] { previewFlows.stop(); };
    c.linkedLocalPress = [this] { return instanceFlows.linkedLocalPress(); };
    return c;
}

BankActionFlows::Callbacks MainComponent::makeBankActionCallbacks()
{
    BankActionFlows::Callbacks c;
    c.refreshPad = [this] (int bankIndex, int slot) { padStatus.refreshPad (bankIndex, slot); };
    c.refreshPadsFromModel = [this] { padStatus.refreshPadsFromModel(); };
    c.schedulePreloads = [this] { schedulePreloads(); };
    c.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    c.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    c.clearSlot = [this] (int bankIndex, int slot, bool stopPlayback) { padRemoval.clearSlot (bankIndex, slot, stopPlayback); };
    c.editPad = [this] (int bankIndex, int slot) { cuePadEditor.editSlot (bankIndex, slot); };
    c.retargetEditor = [this] (int bankIndex, int slot) { cuePadEditor.retargetEditorToPad (bankIndex, slot); };
    c.padsMoved = [this] { cuePadEditor.followPadMoves(); };
    c.assignSlot = [this] (int bankIndex, int slot) { padMedia.assignSlot (bankIndex, slot); };
    c.refreshViewsFromModel = [this] { setViews.refreshCartwallFromModel(); };
    // An unbind that has to wait for the cart's voices is finished later by the heartbeat, which
    // drains the planner's pending cart changes.
    c.unbindCart = [this] (int cartId) { plannerFlows.unbindCartOrDefer (cartId, false); };
    c.showBankSettings = [this] (int bankIndex) { bankSettings.showForBank (bankIndex); };
    return c;
}

// Switches every holder in one go. If one were left out, voices started in one engine would be
// looked for or stopped in the other, so a further class that uses the voices needs its line here
// too.
void MainComponent::useCueVoiceEngine (ICueVoiceEngine& engine) noexcept
{
    // Only the address is kept, so the engine stays the caller's and must live as long as this
    // component may use it.
    cueVoices = &engine;
    preloadFlows.setCueVoices (engine);
    cueLedger.setCueVoices (engine);
    cueLaunch.setCueVoices (engine);
    bankActions.setCueVoices (engine);
    padRemoval.setCueVoices (engine);
    cuePadEditor.setCueVoices (engine);
    padMedia.setCueVoices (engine);
}

} // namespace tarvelo
