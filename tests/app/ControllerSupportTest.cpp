/*
 * Checks the helpers around the main component: how bus routing is read from and written to stored
 * settings, how playlist text sizes are parsed, the re-entrancy guard, the weak lookup of the main
 * component and the normalisation gain. The routing tests turn a BusRouting into a plain list of
 * placements, so that one comparison covers all buses, including those a stored value should have
 * left alone. Most tests work on values in memory; one writes the settings file first and then
 * builds a MainComponent, to see the older routing form read and replaced on disk.
 */
#include "app/shell/AppPaths.h"
#include "app/shell/MainComponent.h"
#include "app/support/BusRoutingSettings.h"
#include "app/support/ControllerHelpers.h"
#include "app/support/NormalisationGain.h"
#include "settings/SettingsKeys.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
juce::String key (int bus, BusRoutingField field)
{
    return busRoutingKey (bus, field);
}

// One bus as plain values; the defaulted comparison lets whole vectors of them be compared with
// EXPECT_EQ.
struct Placement
{
    int start, count;
    bool enabled;
    bool operator== (const Placement&) const = default;
};

std::vector<Placement> placements (const BusRouting& routing)
{
    std::vector<Placement> all;
    for (int bus = 0; bus < outputBusCount; ++bus)
        all.push_back ({ routing.start (bus), routing.count (bus), routing.isEnabled (bus) });
    return all;
}

// Buses sit side by side in stereo pairs, all enabled: bus 0 starts at channel 0, bus 3 at channel
// 6.
std::vector<Placement> defaultPlacements()
{
    std::vector<Placement> all;
    for (int bus = 0; bus < outputBusCount; ++bus)
        all.push_back ({ 2 * bus, 2, true });
    return all;
}
} // namespace

TEST (BusRoutingSettingsTest, StoredPlacementsAreReadByTheirSchemaAndBadOnesKeepTheBus)
{
    // The expected value describes only the named bus; the others must come out at their defaults.
    // olderSchema is the expected return value of readBusRouting.
    struct Row
    {
        const char* what;
        std::vector<std::pair<juce::String, juce::var>> stored;
        bool olderSchema;
        int bus;
        Placement expected;
    };
    // A schema 1 pair counts in twos, so pair 5 starts at channel 10, and pair 12 would be 24 but
    // is held to 14. In schema 2 a start of 20 is held to 14 as well, while an odd start (7) or a
    // count of 4 is refused and the bus keeps its default. In the last row pair 3 would give
    // channel 6, but the stored start 0 wins.
    const Row rows[] = {
        { "empty file", {}, true, 0, { 0, 2, true } },
        { "schema 1 pair 5", { { key (3, BusRoutingField::pair), 5 } }, true, 3, { 10, 2, true } },
        { "schema 1 ignores enabled", { { key (2, BusRoutingField::enabled), false } }, true, 2, { 4, 2, true } },
        { "schema 1 pair clamped", { { key (4, BusRoutingField::pair), 12 } }, true, 4, { 14, 2, true } },
        { "schema 2 odd start", { { settings_key::busSchemaVersion, 2 }, { key (4, BusRoutingField::startChannel), 7 },
                                  { key (4, BusRoutingField::channelCount), 2 } },
          false, 4, { 8, 2, true } },
        { "schema 2 start 20 clamped", { { settings_key::busSchemaVersion, 2 },
                                         { key (4, BusRoutingField::startChannel), 20 },
                                         { key (4, BusRoutingField::channelCount), 2 } },
          false, 4, { 14, 2, true } },
        { "schema 2 four channels", { { settings_key::busSchemaVersion, 2 },
                                      { key (1, BusRoutingField::startChannel), 6 },
                                      { key (1, BusRoutingField::channelCount), 4 } },
          false, 1, { 2, 2, true } },
        { "schema 2 start wins over pair and enabled is read",
          { { settings_key::busSchemaVersion, 2 }, { key (5, BusRoutingField::startChannel), 0 },
            { key (5, BusRoutingField::pair), 3 }, { key (5, BusRoutingField::enabled), false } },
          false, 5, { 0, 2, false } },
    };

    for (const auto& row : rows)
    {
        juce::PropertySet settings;
        for (const auto& [k, v] : row.stored)
            settings.setValue (k, v);
        // A fresh routing for each row, so that a bus which "keeps" its placement keeps the
        // default and not the row before.
        BusRouting routing;
        EXPECT_EQ (readBusRouting (settings, routing), row.olderSchema) << row.what;
        auto expected = defaultPlacements();
        expected[(size_t) row.bus] = row.expected;
        EXPECT_EQ (placements (routing), expected) << row.what;
    }
}

TEST (BusRoutingSettingsTest, WritingStoresSchemaTwoAndDropsTheOldPairs)
{
    juce::PropertySet settings;
    settings.setValue (key (3, BusRoutingField::pair), 5);
    BusRouting routing;
    // True means the older form was found; pair 5 now stands in the routing as start 10 for bus 3.
    ASSERT_TRUE (readBusRouting (settings, routing));
    routing.setBus (2, 12, 2, false);
    writeBusRouting (settings, routing);

    // One schema version, plus a start, a count and an enabled flag for each bus. A pair key left
    // behind would make the total one too many.
    EXPECT_EQ (settings.getAllProperties().size(), 1 + 3 * outputBusCount);
    EXPECT_EQ (settings.getIntValue (settings_key::busSchemaVersion), 2);
    EXPECT_FALSE (settings.containsKey (key (3, BusRoutingField::pair)));
    EXPECT_EQ (settings.getIntValue (key (3, BusRoutingField::startChannel)), 10);
    // The fallback is true, so a flag that was never written would fail here as well.
    EXPECT_FALSE (settings.getBoolValue (key (2, BusRoutingField::enabled), true));

    // What was written is read back as the current form and gives the same placements, with bus 2
    // still off.
    BusRouting again;
    EXPECT_FALSE (readBusRouting (settings, again));
    EXPECT_EQ (placements (again), placements (routing));
}

TEST (ControllerHelpersTest, PlaylistTextSizeFromItsStoredText)
{
    // Text that gives no positive number falls back to 10, and so does "-5". Positive numbers are
    // held to 8 to 16: "7" becomes 8 and "017" is read as 17 and becomes 16. The eleven-digit row
    // does not fit an int and must still end at 16 rather than wrap round.
    const std::pair<const char*, int> rows[] = {
        { "", 10 },   { "abc", 10 }, { "0", 10 },           { "7", 8 },   { "12", 12 },
        { "017", 16 }, { "16", 16 },  { "99999999999", 16 }, { "-5", 10 }, { "8", 8 },
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ (parsePlaylistFontSize (text), expected) << '"' << text << '"';
}

// The caller raises the counter and the guard only lowers it when its scope ends, so each guard
// needs one increment before it. Here the count goes 1, 2, back to 1 after the inner scope, then
// 0.
TEST (ControllerHelpersTest, ReentrancyCountIsLoweredWhenTheCallEnds)
{
    std::int32_t running = 0;
    {
        ++running;
        ScopedReentrancyCount count (&running);
        {
            ++running;
            ScopedReentrancyCount inner (&running);
            EXPECT_EQ (running, 2);
        }
        EXPECT_EQ (running, 1);
    }
    EXPECT_EQ (running, 0);
    ScopedReentrancyCount none (nullptr); // a null counter is allowed
}

TEST (ControllerHelpersTest, MainComponentRoutingAndAuxDevicesFromTheSettingsFile)
{
    juce::ScopedJuceInitialiser_GUI gui;
    {
        // The store and its properties end with this block, before MainComponent opens the same
        // settings.
        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore store (properties);
        ASSERT_TRUE (store.setString ("matrix1.aux.device", "Desk"));
        ASSERT_TRUE (store.setString ("headphones.aux.device", "Phones box"));
        // The pair is stored as text, as a settings file holds it, and must still be read as the
        // number 5, giving channel 10 below.
        ASSERT_TRUE (store.setString (key (3, BusRoutingField::pair), "5"));
    }

    auto main = std::make_unique<MainComponent> (juce::File());
    // Index 1 answers from the headphones key and index 2 from the matrix1 key; 0 and 9 give an
    // empty name.
    EXPECT_EQ (storedAuxDeviceName (main->parts().settingsStore, 0), "");
    EXPECT_EQ (storedAuxDeviceName (main->parts().settingsStore, 1), "Phones box");
    EXPECT_EQ (storedAuxDeviceName (main->parts().settingsStore, 2), "Desk");
    EXPECT_EQ (storedAuxDeviceName (main->parts().settingsStore, 9), "");
    EXPECT_EQ (main->parts().audioEngine.busRouting.start (3), 10);

    // The older block was written back at once in the current form.
    main.reset();
    // Opened separately after the component is gone, so these checks see what reached the disk and
    // not values held in memory.
    juce::PropertiesFile file (app::appDataRoot().getChildFile ("Tarvelo.settings"), {});
    EXPECT_EQ (file.getIntValue (settings_key::busSchemaVersion), 2);
    EXPECT_EQ (file.getIntValue (key (3, BusRoutingField::startChannel)), 10);
    EXPECT_FALSE (file.containsKey (key (3, BusRoutingField::pair)));
}

TEST (ControllerHelpersTest, SafeMainComponentFollowsTheComponentAndItsType)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto main = std::make_unique<MainComponent> (juce::File());
    juce::WeakReference<juce::Component> weak (main.get());
    EXPECT_EQ (safeMainComponent (weak), main.get());
    // A live component of another type gives null too, so a caller needs only the one null check.
    juce::Component other;
    EXPECT_EQ (safeMainComponent (juce::WeakReference<juce::Component> (&other)), nullptr);
    main.reset();
    // The weak reference does not keep the component alive; it reads as null once the component is
    // destroyed.
    EXPECT_EQ (safeMainComponent (weak), nullptr);
}

TEST (ControllerHelpersTest, NormalisationGainTowardsThePresetTarget)
{
    const auto stageOn = makeProcessingPresetConfig (7); // the common defaults: -12 LUFS, +9 / -18 dB
    struct Row
    {
        float lufs, truePeak, expected;
    };
    // The wanted gain is -12 minus the loudness: -20 LUFS gives 8 dB. At -30 it would be 18, cut
    // to 9 by the range and then to 3.998 by the headroom above a true peak of -5, which puts the
    // ceiling near -1.002 dBTP. A peak of 0 leaves negative headroom, and that becomes 0 rather
    // than a cut. Cuts ignore the peak and stop at -18, where 10 LUFS would ask for -22.
    const Row rows[] = {
        { -20.0f, -10.0f, 8.0f },    // plain boost
        { -30.0f, -5.0f, 3.998f },   // boost held to the true-peak headroom
        { -20.0f, 0.0f, 0.0f },      // no headroom at all: no boost, never a cut
        { -40.0f, -30.0f, 9.0f },    // largest boost
        { 0.0f, 0.0f, -12.0f },      // cut
        { 10.0f, 0.0f, -18.0f },     // largest cut
        { -119.0f, -30.0f, 0.0f },   // never measured
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (computeNormalisationGainDb (row.lufs, row.truePeak, stageOn), row.expected, 1.0e-4f)
            << row.lufs << " LUFS, " << row.truePeak << " dBTP";

    // Every named preset leaves the stage off: no gain at all.
    for (int preset = 0; preset <= 5; ++preset)
        EXPECT_EQ (computeNormalisationGainDb (-30.0f, -20.0f, makeProcessingPresetConfig (preset)), 0.0f) << preset;
}
