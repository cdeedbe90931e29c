// The output settings flows on a real engine, a real settings file and a Set
// model, with the controller's cue voices played by a fake: what the stored
// mode and preset do to the engine at start-up, a preset change and what it
// does to the voices playing, the output channel mode, the normalisation
// gains, and Restore Defaults on a machine without the standard device.
#include "app/audio/AudioSettingsFlows.h"
#include "settings/SettingsKeys.h"

#include "audio/DeviceTestSupport.h"

#include "FakeCueVoiceEngine.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{
using namespace tarvelo::test;

// Holds the collaborators by value and hands references to them to the flows object, so one test's
// settings file, engine and model are never shared with another. The counters and the status list
// record which callbacks the flows fired. Member order matters: flows comes last because its
// initialiser binds the members above it.
struct FlowsRig
{
    explicit FlowsRig (std::vector<FakeAudioDevice::Traits> list = { deviceTraits ("Desk", 8) })
        : devices (std::move (list))
    {
        // The store and the flows already exist when this body runs, so the storage location has
        // to be set here, before any test reads or writes a setting.
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (folder.path()));
        model.resetToNewSet();
    }

    // Runs while flows is being initialised. The lambdas capture this and touch the status list
    // and counters, which are declared earlier and so already constructed.
    AudioSettingsFlows::Callbacks callbacks()
    {
        AudioSettingsFlows::Callbacks c;
        c.showStatusMessage = [this] (const juce::String& text) { statuses.push_back (text.toStdString()); };
        c.saveBusRouting = [this] { ++routingSaves; };
        c.saveAudioDeviceState = [this] { ++deviceStateSaves; };
        c.updateCueLedger = [this] { ++ledgerUpdates; };
        // A fixed path that stands for the open Set. Ledger entries carrying the same path belong
        // to it; entries with another path do not.
        c.openSetPath = [] { return juce::String ("/sets/open.tarvelo"); };
        c.noteOperatorSetup = [this] { ++operatorSetups; };
        return c;
    }

    // The fallback text separates a key that was never written from one holding a value, which is
    // how tests prove that nothing was stored.
    juce::String stored (const char* key) { return settings.getString (key, "<none>"); }

    FakeDeviceRig devices;
    TempDir folder;
    juce::ApplicationProperties properties;
    AppSettingsStore settings { properties };
    SetModel model;
    CueLedger ledger;
    VoiceAudioMap voiceAudio;
    FakeCueVoiceEngine voices;
    std::vector<std::string> statuses;
    int routingSaves = 0, deviceStateSaves = 0, ledgerUpdates = 0, operatorSetups = 0;
    // The voice engine goes in as a function returning a reference, unlike the other
    // collaborators, which are bound directly.
    AudioSettingsFlows flows { { *devices.engine, model, settings, ledger, voiceAudio,
                                 [this]() -> ICueVoiceEngine& { return voices; } },
                               callbacks() };
};

// What the engine's processing holds: (output gain target, compressor on,
// its threshold, leveler on, its target), as a preset leaves them.
struct EngineProcessing
{
    float outputGain;
    bool compressor;
    float threshold;
    bool leveler;
    float levelerTarget;
};

// Copies the values held at this moment, so a result does not follow later changes. The braces
// fill EngineProcessing by position: reordering its fields without reordering these loads would
// swap values silently.
EngineProcessing processingOf (AudioEngine& engine)
{
    auto& m = engine.cartMixer;
    return { m.outputGainTarget.load(), m.compressor.enabled.load(), m.compressor.thresholdDb.load(),
             m.leveler.enabled.load(), m.leveler.targetDb.load() };
}

TEST (AudioSettingsFlowsTest, StoredModeAndPresetReachTheEngineAtStartUpWithoutAWrite)
{
    struct Case
    {
        int mode, preset;
        std::int32_t engineMode;
        bool compressor;
        float threshold;
        float outputGain;
        const char* text;
    };
    // Stored numbers outside their range are handled in two ways: mode 5 is clamped to the highest
    // mode, 1, while preset 9 falls back to the default, 1, and not to the nearest valid number.
    // The gain 1.9952623 is +6 dB as a linear factor, 10^(6/20).
    const Case cases[] = {
        { 0, 1, 0, true, -12.0f, 1.0f, "" },                                      // Clean, the default
        { 1, 4, 1, true, -9.0f, 1.9952623f, AudioSettingsFlows::dualMonoText },   // Radio: +6 dB in
        { 0, 0, 0, false, -18.0f, 1.0f, "" },                                     // Off
        { 5, 9, 1, true, -12.0f, 1.0f, AudioSettingsFlows::dualMonoText },        // out of range: 1 and Clean
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (k.mode) + " preset " + std::to_string (k.preset));
        // A new rig for each case, so neither an engine value nor a stored key can leak from the
        // case before.
        FlowsRig rig;
        rig.flows.applyStoredSettings (k.mode, k.preset);
        EXPECT_EQ (rig.devices.engine->cartMixer.outputChannelMode.load(), k.engineMode);
        const auto p = processingOf (*rig.devices.engine);
        EXPECT_EQ (p.compressor, k.compressor);
        // The leveler is compared with the compressor's expectation because both are on or both
        // are off in these four cases.
        EXPECT_EQ (p.leveler, k.compressor);
        EXPECT_FLOAT_EQ (p.threshold, k.threshold);
        EXPECT_NEAR (p.outputGain, k.outputGain, 1e-5f);
        EXPECT_EQ (rig.flows.getOutputModeText(), k.text);
        // Start-up hands in values that come from the settings file, so applying them must not
        // write them back, even when an out-of-range number was corrected on the way.
        EXPECT_EQ (rig.stored (settings_key::processingPreset), "<none>");
        EXPECT_EQ (rig.stored (settings_key::outputChannelMode), "<none>");
    }
}

TEST (AudioSettingsFlowsTest, APresetChangeWritesTheEngineAndTheFileAndRegainsTheVoicesPlaying)
{
    FlowsRig rig;
    // Starts from preset 1 so that choosing 4 below is a real change; choosing the preset already
    // in force is ignored.
    rig.flows.applyStoredSettings (0, 1);
    // Bank 1's pads play at -6 dB unless they say otherwise.
    rig.model.banks[0].audioDefaults.gainDb = -6.0f;
    // This pad sets no gain of its own, so its voices resolve to the bank's -6 dB.
    auto& openCart = rig.model.getOrCreateCart (0, 0);
    openCart.filePath = "/media/bed.wav";
    const int openCartId = openCart.id;

    // Four voices in the ledger: one with its launch's audio kept, one of
    // the open Set without it, one whose voice has ended, one of another Set.
    const auto entry = [] (int cart, const char* set)
    {
        CueLedgerEntry e;
        e.cartId = cart;
        e.owningSetPath = set;
        return e;
    };
    // Cart 99 and the foreign Set path show that a voice with kept launch audio needs neither the
    // open Set nor its pad to find its gain.
    rig.ledger[{ 1, 11 }] = entry (99, "/sets/other.tarvelo");
    LaunchAudio kept;
    kept.gainDb = -3.0f;
    rig.voiceAudio[{ 1, 11 }] = kept;
    rig.ledger[{ 2, 21 }] = entry (openCartId, "/sets/open.tarvelo");
    rig.ledger[{ 3, 31 }] = entry (openCartId, "/sets/open.tarvelo");
    rig.ledger[{ 4, 41 }] = entry (openCartId, "/sets/other.tarvelo");
    // Instance 31 is left out here although the ledger lists it: that is the voice that has ended.
    for (const auto& [voice, instance] : std::vector<std::pair<int, int>> { { 1, 11 }, { 2, 21 }, { 4, 41 } })
        rig.voices.voices.push_back ({ openCartId, voice, instance, 1, 0, 0, false });

    // The generation is compared for being different, not for a given number, so the test does not
    // depend on how it is counted.
    const auto generation = rig.flows.getProcessingGeneration();
    rig.flows.applyProcessingPreset (4);
    EXPECT_EQ (rig.flows.getProcessingPreset(), 4);
    EXPECT_NE (rig.flows.getProcessingGeneration(), generation);
    EXPECT_FLOAT_EQ (processingOf (*rig.devices.engine).threshold, -9.0f);
    EXPECT_EQ (rig.stored (settings_key::processingPreset), "4");
    EXPECT_EQ (rig.ledgerUpdates, 1);
    std::vector<std::tuple<int, int, float>> posts;
    for (const auto& p : rig.voices.gainPosts)
        posts.emplace_back (p.voiceIndex, p.instance, p.gainDb);
    // Voice 1 gets the -3 dB kept from its launch and voice 2 gets -6 dB through its pad and bank.
    // Voice 3 is no longer playing, and voice 4 belongs to a Set that is not open and has no kept
    // audio, so neither is posted. The order of the posts is left free.
    EXPECT_THAT (posts, testing::UnorderedElementsAre (std::tuple { 1, 11, -3.0f }, std::tuple { 2, 21, -6.0f }));

    // The same preset again, or one that does not exist, changes nothing.
    rig.voices.gainPosts.clear();
    const auto after = rig.flows.getProcessingGeneration();
    rig.flows.applyProcessingPreset (4);
    // Presets run from 0 to 5, so 6 is the first number past the end. Unlike at start-up, an
    // unknown preset is ignored here and does not turn into the default.
    rig.flows.applyProcessingPreset (6);
    EXPECT_EQ (rig.flows.getProcessingPreset(), 4);
    EXPECT_EQ (rig.flows.getProcessingGeneration(), after);
    EXPECT_TRUE (rig.voices.gainPosts.empty());
    EXPECT_EQ (rig.stored (settings_key::processingPreset), "4");
}

TEST (AudioSettingsFlowsTest, TheOutputChannelModeIsClampedWrittenOnceAndLabelled)
{
    FlowsRig rig;
    // Must exist before the first mode change, because the log lines are part of what is checked.
    CapturingLogger lines;
    rig.flows.setOutputChannelMode (7);
    EXPECT_EQ (rig.flows.getOutputChannelMode(), 1);
    EXPECT_EQ (rig.devices.engine->cartMixer.outputChannelMode.load(), 1);
    EXPECT_EQ (rig.stored (settings_key::outputChannelMode), "1");
    EXPECT_EQ (rig.flows.getOutputModeText(), "Dual Mono: Master L / Phones R");
    // Mode 1 is already in force, so this call leaves no trace; the next one clamps -2 to 0.
    rig.flows.setOutputChannelMode (1);
    rig.flows.setOutputChannelMode (-2);
    EXPECT_EQ (rig.stored (settings_key::outputChannelMode), "0");
    EXPECT_EQ (rig.flows.getOutputModeText(), "");
    // The match is exact and ordered: three calls give two lines, since the repeated mode logs
    // nothing.
    EXPECT_THAT (lines.textLines(), testing::ElementsAre ("OutputChannelMode set to DualMono",
                                                       "OutputChannelMode set to NormalStereo"));
}

TEST (AudioSettingsFlowsTest, NormalisationGainsFollowThePresetOnlyForPadsThatNormalise)
{
    FlowsRig rig;
    auto& normalised = rig.model.getOrCreateCart (0, 0);
    normalised.lufsDb = -20.0f;
    normalised.truePeakDb = -3.0f;
    normalised.analysisValid = true;
    // Starts away from zero so that the 0 dB expected later proves the gain was rewritten and not
    // merely left alone.
    normalised.suggestedGainDb = 1.998f;
    auto& own = rig.model.getOrCreateCart (0, 1);
    // A pad that opts out keeps whatever gain it holds, here 4 dB, when the preset is applied to
    // the Set.
    own.normalisationEnabled = false;
    own.suggestedGainDb = 4.0f;
    int broadcasts = 0;
    struct Counter final : juce::ChangeListener
    {
        explicit Counter (int& n) : count (n) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int& count;
    } counter { broadcasts };
    rig.model.addChangeListener (&counter);

    // Every named preset keeps its cue-pad gain stage off: no pad is lifted.
    rig.flows.applyStoredSettings (0, 4);
    // Works from the preset already in force, so the stored settings have to be applied first.
    rig.flows.applyPresetToLoadedSet();
    EXPECT_FLOAT_EQ (normalised.suggestedGainDb, 0.0f);
    EXPECT_FLOAT_EQ (own.suggestedGainDb, 4.0f);
    EXPECT_FALSE (rig.flows.isNormalisationStageOn());
    EXPECT_FLOAT_EQ (rig.flows.normalisationGainDb (-20.0f, -3.0f), 0.0f);
    // A ChangeBroadcaster delivers its message asynchronously, so the count can rise only while
    // messages are pumped.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return broadcasts > 0; }));
    // The counter is destroyed before the rig and its model, so it has to be taken off the model's
    // listener list by hand.
    rig.model.removeChangeListener (&counter);

    const auto& bank = rig.model.banks[1];
    EXPECT_EQ (rig.flows.bankAudioDefaultsOf (bank.id), bank.audioDefaults);
    // An id that no bank has yields a fixed set of defaults, so callers need not check the id
    // first.
    EXPECT_EQ (rig.flows.bankAudioDefaultsOf (-5), (BankAudioDefaults { 0.0f, 0, 250 }));
}

TEST (AudioSettingsFlowsTest, RestoreDefaultsWithoutTheStandardDeviceKeepsTheRestAndCloseBringsAllBack)
{
    FlowsRig rig;
    // The rig offers just this one device, so the standard device that a restore tries to open
    // does not exist and that step fails.
    rig.devices.open ("Desk");
    ASSERT_EQ (rig.devices.deviceName(), "Desk");
    rig.flows.applyStoredSettings (1, 4);
    auto& routing = rig.devices.engine->busRouting;
    // Both buses are moved away from their defaults, so the loop below proves a reset and the
    // checks after Close prove the return.
    routing.setBus (masterBus, 6, 2, true);
    routing.setBus (matrix1Bus, 4, 2, false);
    CapturingLogger lines;

    const auto first = rig.flows.restoreAudioDefaults();
    // A failed device step does not fail the whole restore: the result still counts as restored,
    // and the message names the exception.
    EXPECT_TRUE (first.restored);
    EXPECT_EQ (first.message, "Audio defaults restored except device setup; Save keeps the rest, Close reverts.");
    ASSERT_FALSE (rig.statuses.empty());
    EXPECT_THAT (rig.statuses.back(), testing::StartsWith ("Audio defaults restored except device setup: "));
    EXPECT_THAT (lines.textLines(), testing::Contains (testing::StartsWith ("settings.restore.audio_device_failed ")));
    EXPECT_TRUE (rig.flows.isRestorePending());
    // Everything but the device is the default now.
    EXPECT_EQ (rig.flows.getOutputChannelMode(), 0);
    EXPECT_EQ (rig.flows.getProcessingPreset(), 1);
    // By default bus b starts at channel 2 * b with two channels, so bus 0 uses 0 and 1 and bus 2
    // uses 4 and 5. Headphones is the one bus that is off.
    for (int b = 0; b < outputBusCount; ++b)
    {
        EXPECT_EQ (routing.start (b), 2 * b);
        EXPECT_EQ (routing.count (b), 2);
        EXPECT_EQ (routing.isEnabled (b), b != headphonesBus);
    }
    EXPECT_EQ (rig.stored (settings_key::processingPreset), "1");
    EXPECT_EQ (rig.deviceStateSaves, 0) << "a device that did not open is not saved";

    // A second restore keeps the first snapshot; Close puts all of it back.
    rig.flows.restoreAudioDefaults();
    rig.flows.finishAudioDefaultsRestore (false);
    EXPECT_FALSE (rig.flows.isRestorePending());
    EXPECT_EQ (rig.statuses.back(), "Audio defaults reset was cancelled.");
    EXPECT_EQ (rig.flows.getOutputChannelMode(), 1);
    EXPECT_EQ (rig.flows.getProcessingPreset(), 4);
    EXPECT_EQ (rig.stored (settings_key::processingPreset), "4");
    EXPECT_EQ (rig.stored (settings_key::outputChannelMode), "1");
    EXPECT_EQ (routing.start (masterBus), 6);
    EXPECT_FALSE (routing.isEnabled (matrix1Bus));
    // The test never set this bus. It was on before the restore turned it off, so the snapshot
    // covers the untouched buses as well.
    EXPECT_TRUE (routing.isEnabled (headphonesBus));
    EXPECT_EQ (rig.devices.deviceName(), "Desk");
    // The two failed restores saved no device state; the single save comes from Close reopening
    // "Desk". All three attempts count as operator setups.
    EXPECT_EQ (rig.deviceStateSaves, 1);
    EXPECT_EQ (rig.operatorSetups, 3) << "each device setup applied was the operator's";

    // Without a pending restore, Save and Close do nothing.
    const auto shown = rig.statuses.size();
    rig.flows.finishAudioDefaultsRestore (true);
    EXPECT_EQ (rig.statuses.size(), shown);
}

TEST (AudioSettingsFlowsTest, SaveAfterRestoreKeepsTheDefaultsAndStoresTheRouting)
{
    FlowsRig rig;
    rig.devices.open ("Desk");
    rig.flows.applyStoredSettings (1, 4);
    rig.flows.restoreAudioDefaults();
    // Taken after the restore, so the difference checked below belongs to Save alone, whatever the
    // restore itself stored.
    const auto routingSaves = rig.routingSaves;
    rig.flows.finishAudioDefaultsRestore (true);
    EXPECT_FALSE (rig.flows.isRestorePending());
    EXPECT_EQ (rig.statuses.back(), "Audio defaults saved.");
    EXPECT_EQ (rig.routingSaves, routingSaves + 1);
    EXPECT_EQ (rig.flows.getProcessingPreset(), 1);
    EXPECT_EQ (rig.flows.getOutputChannelMode(), 0);
}

} // namespace
} // namespace tarvelo
