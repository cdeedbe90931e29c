#pragma once

// What the whole-program benchmarks share: a profile (a home folder of its
// own) with a Set of four Banks, two pads and a deck run order holding a
// 10-minute track, the audio device state that opens a JACK dummy server,
// and the built program started on it under an Xvfb display.
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/ChildProcess.h"
#include "support/JackServer.h"
#include "support/XvfbDisplay.h"
#include "support/DeckRunOrderFixture.h"
#include "support/TestEnvironment.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo::bench
{

// A home folder with the program's profile in it.
struct ProgramProfile
{
    juce::File home;
    juce::File root() const { return home.getChildFile (".config").getChildFile ("Tarvelo"); }
    juce::File setFile() const { return root().getChildFile ("sets").getChildFile ("Bench Show.tarvelo"); }
    juce::File debugLog() const { return home.getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log"); }
};

// The media of every profile, made once: a 10-minute MP3 for the deck, a
// five-minute MP3 and a 5 s WAV for the pads.
struct BenchMedia
{
    juce::File deckTrack, longPad, shortPad;
};

inline bool makeBenchMedia (const juce::File& folder, BenchMedia& media)
{
    media = { folder.getChildFile ("deck track.mp3"), folder.getChildFile ("long pad.mp3"),
              folder.getChildFile ("short pad.wav") };
    return test::writeLoudTone (media.deckTrack, 440, 600, 48000).exitCode == 0
           && test::writeLoudTone (media.longPad, 550, 300, 48000).exitCode == 0
           && test::writeWav (media.shortPad, 48000.0, 2, 48000 * 5, test::sine (660.0, 48000.0, 0.5f));
}

// Writes the profile: the settings (the JACK device, one Bank shown, the deck
// in the right sidebar), the media library with the run order, the Set.
inline bool writeProgramProfile (const ProgramProfile& profile, const BenchMedia& media)
{
    const auto root = profile.root();
    if (! root.createDirectory() || ! profile.setFile().getParentDirectory().createDirectory())
        return false;
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (root));
        AppSettingsStore store (properties);
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", "JACK");
        state.setAttribute ("audioOutputDeviceName", "system");
        state.setAttribute ("audioInputDeviceName", "");
        if (! store.setString (settings_key::audioDeviceState, state.toString())
            || ! store.setString (settings_key::cartWallLayout, "1"))
            return false;
    }
    {
        MediaLibrary library;
        if (! library.open (root))
            return false;
    }
    if (test::runCommand ({ "sqlite3", root.getChildFile ("media.db").getFullPathName().toStdString(),
                            test::deckRunOrderSql (media.deckTrack, 600000).toStdString() })
            .exitCode != 0)
        return false;

    SetModel model;
    model.resetToNewSet(); // four Banks
    model.displayName = "Bench Show";
    for (const auto& [slot, file] : { std::pair (0, media.shortPad), std::pair (1, media.longPad) })
    {
        auto& cart = model.getOrCreateCart (0, slot);
        cart.name = file.getFileNameWithoutExtension();
        cart.filePath = file.getFullPathName();
    }
    SQLiteSetStore store;
    return store.open (profile.setFile(), SQLiteSetStore::OpenMode::ReadWrite) && store.save (model);
}

// What every run of a whole-program benchmark uses: an Xvfb display, a JACK
// dummy server (JACK_DEFAULT_SERVER, inherited by the program) and the media.
struct ProgramBenchRig
{
    test::XvfbDisplay display;
    test::JackServer server;
    test::TempDir scratch;
    BenchMedia media;

    // Empty when everything started; otherwise what is missing.
    std::string start()
    {
        if (! test::builtExecutable ("tarvelo").existsAsFile() || ! test::XvfbDisplay::available()
            || ! test::JackServer::available() || ! test::haveProgram ("ffmpeg") || ! test::haveProgram ("sqlite3")
            || ! test::haveProgram ("xdotool"))
            return "needs the built program, Xvfb, jackd, ffmpeg, sqlite3 and xdotool";
        if (! display.start())
            return "no display";
        if (! server.start())
            return "no JACK server";
        if (! makeBenchMedia (scratch.path(), media))
            return "could not make the media (ffmpeg)";
        return {};
    }
};

// Starts the built program on the profile's Set, with the display and the
// environment given ("TARVELO_FORCE_NO_GL=1", ...).
inline bool startProgram (test::ChildProcess& child, const ProgramProfile& profile, const std::string& display,
                          const std::vector<std::string>& environment)
{
    std::vector<std::string> env { "DISPLAY=" + display, "HOME=" + profile.home.getFullPathName().toStdString(),
                                   "XDG_CONFIG_HOME=" + profile.home.getChildFile (".config").getFullPathName().toStdString(),
                                   "LP_NUM_THREADS=1" };
    env.insert (env.end(), environment.begin(), environment.end());
    return child.start ({ test::builtExecutable ("tarvelo").getFullPathName().toStdString(),
                          profile.setFile().getFullPathName().toStdString() },
                        env, true);
}

// Polls the program's debug log until it holds `text`; false after `seconds`.
inline bool waitForLogLine (const ProgramProfile& profile, const juce::String& text, int seconds = 120)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    while (std::chrono::steady_clock::now() < until)
    {
        if (profile.debugLog().loadFileAsString().contains (text))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

// Median, minimum and maximum of some figures.
struct Spread
{
    double median = 0.0, minimum = 0.0, maximum = 0.0;
};

inline Spread spreadOf (std::vector<double> figures)
{
    if (figures.empty())
        return {};
    std::sort (figures.begin(), figures.end());
    const auto n = figures.size();
    const double median = n % 2 == 1 ? figures[n / 2] : 0.5 * (figures[n / 2 - 1] + figures[n / 2]);
    return { median, figures.front(), figures.back() };
}

} // namespace tarvelo::bench
