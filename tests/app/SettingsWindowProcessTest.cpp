// The Application Settings window in the real program under Xvfb, driven by
// X events: the title bar's settings button opens it (one window, however
// often it is clicked), and a theme card on its Appearance page repaints the
// main window at once and stores the choice in the settings file; Escape
// closes it. On a JACK server of eight channels, the Audio tab's "Speaker + Headphones / Cue"
// turns the headphone bus on in the settings file, and Restore Defaults
// followed by Close leaves the audio settings as they were.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "settings/SettingsKeys.h"
#include "settings/views/SettingsView.h"
#include "ui/theme/Theme.h"

#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The stored value of a key in the program's settings file, read fresh.
juce::String storedSetting (const juce::String& key)
{
    const auto xml = juce::XmlDocument::parse (app::appDataRoot().getChildFile ("Tarvelo.settings"));
    if (xml == nullptr)
        return {};
    for (auto* value : xml->getChildIterator())
        if (value->getStringAttribute ("name") == key)
            return value->getStringAttribute ("val");
    return {};
}

juce::Colour screenPixel (const juce::File& png, juce::Point<int> at)
{
    const auto image = juce::ImageFileFormat::loadFrom (png);
    return image.isValid() ? image.getPixelAt (at.x, at.y) : juce::Colour();
}

bool isSettingsWindow (const TopLevelWindow& w)
{
    return w.name == "Application Settings";
}

// Every stored key starting "bus.", and the output mode and preset, as one
// text; plus the device state's type, device, rate and buffer.
juce::String storedAudioSettings()
{
    const auto xml = juce::XmlDocument::parse (app::appDataRoot().getChildFile ("Tarvelo.settings"));
    if (xml == nullptr)
        return {};
    juce::StringArray lines;
    for (auto* value : xml->getChildIterator())
    {
        const auto name = value->getStringAttribute ("name");
        if (name.startsWith ("bus.") || name == settings_key::outputChannelMode || name == settings_key::processingPreset)
            lines.add (name + "=" + value->getStringAttribute ("val"));
        if (name == settings_key::audioDeviceState)
            if (const auto state = juce::parseXML (value->getStringAttribute ("val")))
                for (const char* attribute : { "deviceType", "audioOutputDeviceName", "audioDeviceRate", "audioDeviceBufferSize" })
                    lines.add (juce::String (attribute) + "=" + state->getStringAttribute (attribute));
    }
    lines.sort (false);
    return lines.joinIntoString ("\n");
}
} // namespace

TEST (SettingsWindowProcessTest, TheSettingsButtonOpensOneWindowAndAThemeCardRepaintsAndStores)
{
    if (const auto missing = ProgramUnderTest::missingTools (false, { "xdotool" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    // From the default theme, with a log of this run only.
    app::appDataRoot().getChildFile ("Tarvelo.settings").deleteFile();
    isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    ASSERT_TRUE (program.start());
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    // The title bar's buttons, 38 wide each from the right: close, maximise,
    // minimise, settings.
    const auto frame = ProgramUnderTest::boundsOf (*main);
    const auto& light = findThemeById ("tarvelo.theme.light");
    const juce::Point<int> titleBarSpot (frame.getX() + frame.getWidth() / 2 - 100, frame.getY() + 3);
    EXPECT_NE (screenPixel (program.screenshot ("settings-window-before.png"), titleBarSpot).getARGB(),
               light.titleBarBackground.withAlpha (1.0f).getARGB());
    const juce::Point<int> settingsButton (frame.getRight() - 4 * 38 + 19, frame.getY() + 15);
    ASSERT_TRUE (program.click (settingsButton));
    const auto window = program.waitForWindow (isSettingsWindow);
    ASSERT_TRUE (window.has_value()) << program.log();
    program.screenshot ("settings-window-open.png");

    // A second click brings the same window forward and adds none.
    ASSERT_TRUE (program.click (settingsButton));
    ASSERT_TRUE (pollProgramUntil ([&] { return program.findWindow (isSettingsWindow).has_value(); }));
    int settingsWindows = 0;
    for (const auto& w : listTopLevelWindows (program.displayName(), program.process().pid()))
        settingsWindows += w.viewable && isSettingsWindow (w) ? 1 : 0;
    EXPECT_EQ (settingsWindows, 1);

    // The Appearance tab (third row of the tab list, after Audio and
    // Instance), then the card of Broadcast Light (second card of the first
    // row of three).
    const juce::Point<int> origin (window->x, window->y);
    ASSERT_TRUE (program.click (origin + juce::Point<int> (80, 2 * SettingsView::TabList::rowHeight + 17)));
    const int work = 900 - SettingsView::tabColumnWidth - 32;
    const int cardWidth = (work - 24) / 3;
    const int cardHeight = juce::roundToInt (cardWidth * 0.8);
    const juce::Point<int> lightCard (SettingsView::tabColumnWidth + 16 + cardWidth + 12 + cardWidth / 2,
                                      16 + 20 + 8 + cardHeight / 2);
    ASSERT_TRUE (program.click (origin + lightCard));

    EXPECT_TRUE (pollProgramUntil ([&] { return storedSetting (settings_key::themeId) == light.id; }))
        << storedSetting (settings_key::themeId).toStdString();
    // The main window's title bar, clear of its text and buttons, in the
    // new theme's colour.
    juce::Colour seen;
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        seen = screenPixel (program.screenshot ("settings-window-light-theme.png"), titleBarSpot);
        return seen.getARGB() == light.titleBarBackground.withAlpha (1.0f).getARGB();
    })) << seen.toDisplayString (true) << " expected " << light.titleBarBackground.toDisplayString (true);

    // Escape closes the window. Without a window manager nothing gives a new
    // window the X focus: it is given to the settings window directly.
    ASSERT_TRUE (program.xdotool ({ "windowfocus", std::to_string (window->id) }));
    ASSERT_TRUE (program.xdotool ({ "key", "Escape" }));
    EXPECT_TRUE (pollProgramUntil ([&] { return ! program.findWindow (isSettingsWindow).has_value(); }))
        << "the settings window is still open after Escape";
}

TEST (SettingsWindowProcessTest, AudioTabRoutesTheHeadphonesAndRestoreDefaultsThenCloseKeepsEverything)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    JackServer server;   // eight playback channels
    // The program's slot before the server's, in the order every other
    // whole-program test takes them: two tests taking them in opposite
    // orders would each wait for the other's.
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    ASSERT_TRUE (server.start());
    app::appDataRoot().getChildFile ("Tarvelo.settings").deleteFile();
    // The device as the server runs it, rate and block size included.
    const auto device = juce::parseXML (jackDeviceState());
    device->setAttribute ("audioDeviceRate", 48000);
    device->setAttribute ("audioDeviceBufferSize", 256);
    storeSettings ({ { settings_key::audioDeviceState, device->toString() },
                     { settings_key::busSchemaVersion, "2" },
                     { "bus.1.enabled", "0" },
                     { settings_key::processingPreset, "4" } });
    ASSERT_TRUE (program.start());
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();

    const auto frame = ProgramUnderTest::boundsOf (*main);
    ASSERT_TRUE (program.click ({ frame.getRight() - 4 * 38 + 19, frame.getY() + 15 }));
    const auto window = program.waitForWindow (isSettingsWindow);
    ASSERT_TRUE (window.has_value()) << program.log();
    const juce::Point<int> origin (window->x, window->y);

    // The window opens on Audio, its Device page: the second output card,
    // in the row below the page's title, tab bar, heading and hint.
    const int pageLeft = SettingsView::tabColumnWidth + 16, pageTop = 16 + 24 + 8 + 38 + 6 + 16;
    const int cardWidth = (900 - SettingsView::tabColumnWidth - 32 - 20) / 3;
    const juce::Point<int> headphonesCard (pageLeft + cardWidth + 10 + cardWidth / 2, pageTop + 18 + 4 + 20 + 16 + 36);
    // The card selects (never toggles): it is clicked until the choice is
    // stored, where the window is now.
    const bool headphonesStored = pollProgramUntil ([&]
    {
        if (const auto now = program.findWindow (isSettingsWindow))
            program.click (juce::Point<int> (now->x, now->y) + headphonesCard);
        return storedSetting ("bus.1.enabled") == "1";
    });
    if (! headphonesStored)
        program.screenshot ("settings-audio-headphones-not-stored.png");
    ASSERT_TRUE (headphonesStored) << program.log() << describeWindows (program.displayName())
                                   << program.threadStacks();
    program.screenshot ("settings-audio-headphones.png");
    EXPECT_TRUE (storedSetting (settings_key::busSchemaVersion).isNotEmpty());
    const auto settingsText = app::appDataRoot().getChildFile ("Tarvelo.settings").loadFileAsString();
    EXPECT_FALSE (settingsText.contains (".pair")) << settingsText;
    const auto before = storedAudioSettings();
    EXPECT_TRUE (before.contains ("audio.processingPreset=4")) << before;

    // Restore Defaults (the footer's left button), then Close (left of Save).
    const int footerMiddle = 600 - SettingsView::footerHeight + 10 + 16;
    ASSERT_TRUE (program.click (origin + juce::Point<int> (16 + 66, footerMiddle)));
    const bool restored = pollProgramUntil ([&] { return storedSetting ("bus.1.enabled") == "0"
                                                         && storedSetting (settings_key::processingPreset) == "1"; });
    if (! restored)
        program.screenshot ("settings-audio-not-restored.png");
    ASSERT_TRUE (restored) << storedAudioSettings() << program.log() << describeWindows (program.displayName())
                           << program.threadStacks();
    program.screenshot ("settings-audio-restored.png");
    ASSERT_TRUE (program.click (origin + juce::Point<int> (900 - 16 - 96 - 8 - 48, footerMiddle)));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findWindow (isSettingsWindow).has_value(); }));
    EXPECT_TRUE (pollProgramUntil ([&] { return storedAudioSettings() == before; }))
        << storedAudioSettings() << "\nexpected\n" << before;
}
