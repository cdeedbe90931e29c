// The key producer on sine triads, its refusals, and the built-in producer
// set's fixed registrations.
#include "analysis/BpmAnalysisProducer.h"
#include "analysis/BuiltInAnalysisProducers.h"
#include "analysis/KeyAnalysisProducer.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The returned generator captures the frequencies and rate by value, so it stays usable after this
// function returns. Each note adds at most 0.25, so three notes peak at 0.75 and stay under full
// scale. The channel argument is ignored.
SampleGenerator triad (std::vector<double> frequencies, double rate)
{
    return [=] (int, juce::int64 i) {
        double v = 0.0;
        for (double f : frequencies)
            v += 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) i / rate);
        return (float) v;
    };
}

IngestAnalysisResult keyOf (const juce::File& file)
{
    KeyAnalysisProducer producer;
    return producer.produce ({ "a1", file.getFullPathName() }, {});
}
} // namespace

TEST (KeyAnalysisProducerTest, SineTriadsGiveTheirKeys)
{
    TempDir dir;
    struct Case
    {
        std::vector<double> notes;
        const char* key;
        const char* tonic;
        const char* mode;
    };
    // The two triads share 261.63 and 329.63 Hz and differ in one note, 220.0 against 392.0, so
    // the estimate has to weigh the whole chord to tell them apart.
    for (const auto& c : { Case { { 220.0, 261.63, 329.63 }, "A minor", "A", "minor" },
                           Case { { 261.63, 329.63, 392.0 }, "C major", "C", "major" } })
    {
        const auto file = dir.file (juce::String (c.tonic) + ".wav");
        ASSERT_TRUE (writeWav (file, 44100.0, 1, 44100 * 5, triad (c.notes, 44100.0)));
        const auto r = keyOf (file);
        ASSERT_EQ (r.status, ingestStatusReady) << r.error;
        const auto json = juce::JSON::parse (r.scalarJson);
        EXPECT_EQ (json["producer"].toString(), "tarvelo.analysis.key");
        EXPECT_EQ ((int) json["version"], 1);
        EXPECT_EQ (json["key"].toString(), c.key);
        // With the key and mode checks around it, this fixes the tonic too: "A minor" can only be
        // "A" joined to "minor".
        EXPECT_EQ (json["key"].toString(), json["tonic"].toString() + " " + json["mode"].toString());
        EXPECT_EQ (json["mode"].toString(), c.mode);
        // 44100 * 5 frames at 44100 Hz are 5 seconds, written with two decimals. Matching the end
        // of the text also pins this field as the last in the object, which a parsed lookup would
        // not show.
        EXPECT_TRUE (r.scalarJson.endsWith (",\"analysis_seconds\":5.00}")) << r.scalarJson;
    }
}

TEST (KeyAnalysisProducerTest, SilenceAndTooFewSamplesFail)
{
    TempDir dir;
    const auto quiet = dir.file ("quiet.wav");
    ASSERT_TRUE (writeWav (quiet, 44100.0, 1, 44100, silence()));
    EXPECT_EQ (keyOf (quiet).error, "Could not estimate key");
    const std::vector<float> few (4095, 0.5f);
    EXPECT_FALSE (estimateKey (few, 44100.0, {}).ok);
    // The callback asks for a stop at its first poll, and the result must say so in its own flag,
    // apart from a plain failure.
    EXPECT_TRUE (estimateKey (std::vector<float> (8192, 0.5f), 44100.0, [] { return true; }).cancelled);
}

TEST (KeyAnalysisProducerTest, OnePitchClassIsItsMajorKey)
{
    // All energy on E: tonic 4, major (6.35 / 41.79 beats 6.33 / 44.51).
    const double rate = 8000.0;
    // 16384 samples at 8000 Hz are about two seconds of tone. Pitch classes count up from C as 0,
    // which makes E 4 and B flat 10.
    std::vector<float> tone (16384);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 329.63 * (double) i / rate);
    const auto e = estimateKey (tone, rate, {});
    ASSERT_TRUE (e.ok);
    EXPECT_EQ (e.tonic, 4);
    EXPECT_TRUE (e.major);
    EXPECT_EQ (keyTonicName (10), "Bb");
}

TEST (BuiltInAnalysisProducersTest, TheSixRegistrationsFollowTheRegistryRules)
{
    IngestAnalysisProducerRegistry fresh;
    EXPECT_EQ (registerBuiltInAnalysisProducers (fresh), 6);
    // The return value counts what was newly added, so a second pass over the same registry adds
    // nothing.
    EXPECT_EQ (registerBuiltInAnalysisProducers (fresh), 0);
    struct Row
    {
        const char* id;
        int version, outputClass;
        const char* name;
        bool producer;
    };
    // Rows are in ascending id order because the list is compared by index. A row with false has a
    // descriptor but no producer object to find.
    const Row rows[] = { { "tarvelo.analysis.bpm", 2, 0, "BPM Analysis Producer", true },
                         { "tarvelo.analysis.key", 1, 0, "Key Analysis Producer", true },
                         { "tarvelo.analysis.stems", 1, 2, "Tarvelo Stem Artifacts", false },
                         { "tarvelo.auto-trim", 2, 1, "Tarvelo Auto Trim", false },
                         { "tarvelo.loudness", 1, 0, "Tarvelo Loudness", false },
                         { "tarvelo.waveform", 3, 2, "Tarvelo Waveform Peaks", false } };
    const auto list = fresh.listDescriptors();
    // This has to stop the test on a mismatch, since the loop indexes rows with the list's size.
    ASSERT_EQ (list.size(), 6u);
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].id, rows[i].id);
        EXPECT_EQ (list[i].version, rows[i].version) << rows[i].id;
        EXPECT_EQ (list[i].outputClass, rows[i].outputClass) << rows[i].id;
        EXPECT_EQ (list[i].displayName, rows[i].name) << rows[i].id;
        EXPECT_EQ (fresh.findProducer (rows[i].id) != nullptr, rows[i].producer) << rows[i].id;
    }

    IngestAnalysisProducerRegistry serviceLike;
    ASSERT_TRUE (serviceLike.registerProducer (std::make_shared<BpmAnalysisProducer>()));
    // The BPM id is already taken, so it is passed over and only the other five are added.
    EXPECT_EQ (registerBuiltInAnalysisProducers (serviceLike), 5);
}
