#pragma once

// The main component on a JACK server of the test's own (dummy driver), with
// its settings file written first and a Set read from its file, and a
// recorder client on the engine's ports: for tests that listen to what the
// whole controller plays.

#include "app/shell/AppPaths.h"
#include "app/shell/MainComponent.h"
#include "model/SQLiteSetStore.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvelo::test
{

// Writes the settings the program starts with: the JACK device `output`,
// then whatever `edit` adds (a missing key keeps its default).
inline void storeStartSettings (const juce::String& output, const std::function<void (AppSettingsStore&)>& edit = {})
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    AppSettingsStore store (properties);
    ASSERT_TRUE (store.applyBatch ([] (juce::PropertiesFile& file) { file.clear(); }));
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "JACK");
    state.setAttribute ("audioOutputDeviceName", output);
    state.setAttribute ("audioInputDeviceName", "");
    ASSERT_TRUE (store.setString (settings_key::audioDeviceState, state.toString()));
    if (edit)
        edit (store);
}

// The settings file as it is on disk now.
inline juce::String storedSetting (const juce::String& key)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    AppSettingsStore store (properties);
    return store.getString (key, "<none>");
}

// A Set file whose pads the test describes, each on the file it names.
inline juce::File writeSetFile (const juce::File& file, const std::function<void (SetModel&)>& fill)
{
    SetModel model;
    model.resetToNewSet();
    fill (model);
    SQLiteSetStore store;
    EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
    EXPECT_TRUE (store.save (model));
    return file;
}

// A main component that opened the stored device and shows `setFile`.
inline std::unique_ptr<MainComponent> openMainComponent (const juce::File& setFile)
{
    auto main = std::make_unique<MainComponent> (juce::File());
    auto store = std::make_unique<SQLiteSetStore>();
    EXPECT_TRUE (store->open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
    EXPECT_TRUE (store->loadInto (main->parts().setModel));
    main->showLoadedSetForTesting (std::move (store));
    return main;
}

// Records the first `channels` ports of the engine's JACK client for
// `frames` frames, once every port it needs is connected.
inline std::vector<std::vector<float>> recordEngine (MainComponent& main, int channels, size_t frames,
                                                     int firstPort = 1)
{
    const auto client = main.parts().audioEngine.deviceManager.getJackClientName().toStdString();
    // A busy server may refuse a client's open now and then: try again
    // until it answers.
    std::unique_ptr<JackRecorder> opened;
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        opened = std::make_unique<JackRecorder> ("settings-recorder", channels, 20.0);
        return opened->isOpen();
    }, 60000));
    auto& recorder = *opened;
    // So may a connection: each is asked for again until the server shows it.
    for (int i = 0; i < channels; ++i)
    {
        const auto source = client + ":out_" + std::to_string (firstPort + i);
        EXPECT_TRUE (runMessageLoopUntil ([&]
        {
            return recorder.connectFrom (source, i) && recorder.isConnectedFrom (source, i);
        }, 60000)) << source;
    }
    recorder.startRecording();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return recorder.recordedFrames() >= frames; }, 60000));
    recorder.stopRecording();
    std::vector<std::vector<float>> recorded;
    for (int i = 0; i < channels; ++i)
        recorded.push_back (recorder.channel (i));
    return recorded;
}

} // namespace tarvelo::test
