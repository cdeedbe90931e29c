/*
 * Checks the text and file formats that the runtime records rest on: times as text, value lists as
 * names, and JSON files that are written whole and read within limits. Conversions are tested in
 * both directions, since what one instance writes another has to read back. The file tests work in
 * a temporary folder, and a capturing logger is used where the number of log lines matters.
 */
#include "RuntimeTestSupport.h"

#include "runtime/RuntimeFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (RuntimeFilesTest, TimeTextCarriesMillisecondsAndTheLocalOffset)
{
    // 2026-03-01T17:04:05.120 UTC
    const std::int64_t ms = 1772384645120;
    // The sign in a POSIX TZ string counts westwards, the reverse of the offset in the text:
    // "CET-1" lies one hour ahead of UTC and gives +01:00, while "NST+3:30" lies behind it, so
    // 17:04 becomes 13:34 with -03:30. The half-hour row catches code that handles whole hours
    // only.
    const struct { const char* tz; const char* text; } cases[] = {
        { "UTC0", "2026-03-01T17:04:05.120Z" },
        { "CET-1", "2026-03-01T18:04:05.120+01:00" },
        { "NST+3:30", "2026-03-01T13:34:05.120-03:30" },
    };
    for (auto& c : cases)
    {
        ::setenv ("TZ", c.tz, 1);
        ::tzset();
        EXPECT_EQ (formatRuntimeTime (ms), c.text) << c.tz;
        EXPECT_EQ (parseRuntimeTime (c.text), ms) << c.tz;
    }
    // Text that cannot be parsed yields 0 and no error, which as a time means the start of 1970.
    EXPECT_EQ (parseRuntimeTime ("yesterday"), 0);
    EXPECT_EQ (parseRuntimeTime (""), 0);
}

TEST (RuntimeFilesTest, ValueListsAreWrittenByNameAndReadIgnoringCase)
{
    EXPECT_EQ (instanceModeName (InstanceMode::emergency), "emergency");
    EXPECT_EQ (instanceModeName (InstanceMode::protected_), "protected");
    EXPECT_EQ (protectionLevelName (InstanceProtectionLevel::protected_), "protected");
    EXPECT_EQ (protectionLevelName (InstanceProtectionLevel::emergency), "emergency");
    EXPECT_EQ (coordinationActionName (CoordinationAction::duckOthers), "duck_others");
    EXPECT_EQ (lockModeName (LockMode::temporaryCopy), "temporary_copy");

    // Outside the list: the name of 0.
    EXPECT_EQ (instanceModeName ((InstanceMode) 7), "normal");
    // A negative value has to be caught as well as one past the end; a check against the upper
    // bound alone would let it through.
    EXPECT_EQ (lockModeName ((LockMode) -1), "none");
    EXPECT_EQ (coordinationActionName ((CoordinationAction) 99), "independent");

    EXPECT_EQ (instanceModeFromName ("monitor_only"), InstanceMode::monitorOnly);
    EXPECT_EQ (coordinationActionFromName ("stop_others"), CoordinationAction::stopOthers);
    EXPECT_EQ (coordinationActionFromName ("Stop_Others"), CoordinationAction::stopOthers) << "case does not matter";
    // Matching ignores case and nothing else: a space in place of the underscore makes an unknown
    // name, which falls back to the value 0.
    EXPECT_EQ (coordinationActionFromName ("stop others"), CoordinationAction::independent);
    const struct { const char* name; InstanceProtectionLevel level; } protections[] = {
        { "normal", InstanceProtectionLevel::normal },       { "Protected", InstanceProtectionLevel::protected_ },
        { "PROTECTED", InstanceProtectionLevel::protected_ }, { "Emergency", InstanceProtectionLevel::emergency },
        { "eMeRgEnCy", InstanceProtectionLevel::emergency },  { "Normal", InstanceProtectionLevel::normal },
    };
    for (const auto& p : protections)
        EXPECT_EQ (protectionLevelFromName (p.name), p.level) << p.name;
    EXPECT_EQ (instanceModeFromName ("Read_Only"), InstanceMode::readOnly);
    EXPECT_EQ (lockModeFromName ("TEMPORARY_COPY"), LockMode::temporaryCopy);
    EXPECT_EQ (protectionLevelFromName (""), InstanceProtectionLevel::normal);
    EXPECT_EQ (lockModeFromName ("read_write"), LockMode::readWrite);
}

TEST (RuntimeFilesTest, AFileIsOneLineOfJsonAndOneZeroByte)
{
    TempDir dir;
    const auto target = dir.file ("sub/abc.session.json");
    auto* o = new juce::DynamicObject();
    o->setProperty ("b", 1);
    // The line break inside the value has to be written as an escape. A raw one would break the
    // rule of one line per file.
    o->setProperty ("a", "x\ny");
    ASSERT_TRUE (writeJsonFileAtomically (target, juce::var (o)));

    const auto bytes = rawBytes (target);
    ASSERT_FALSE (bytes.empty());
    EXPECT_EQ (bytes.back(), '\0');
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), '\0'), 1);
    EXPECT_EQ (bytes.find ('\n'), std::string::npos);
    EXPECT_LT (bytes.find ("\"b\""), bytes.find ("\"a\"")) << "keys in the order written";

    juce::var back;
    ASSERT_EQ (readRuntimeJsonFile (target, back), RuntimeFileRead::ok);
    EXPECT_EQ (back["a"].toString(), "x\ny");
    // Exactly one file in the folder shows that the write left no temporary file behind.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_FALSE (writeJsonFileAtomically (juce::File(), back));
}

TEST (RuntimeFilesTest, RecordsFromOutsideAreBoundedAndBadOnesLoggedOnce)
{
    TempDir dir;
    CapturingLogger log;
    juce::var value;

    EXPECT_EQ (readRuntimeJsonFile (dir.file ("missing.lock"), value), RuntimeFileRead::missing);

    const auto big = dir.file ("big.lock");
    // The text is valid JSON of 70010 bytes, so its size is the sole reason to refuse it.
    big.replaceWithText ("{\"pad\":\"" + juce::String::repeatedString ("x", 70000) + "\"}");
    const auto broken = dir.file ("broken.lock");
    broken.replaceWithText ("{\"instance_id\": ");
    // Repeated reads stand for a heartbeat that meets the same bad file again and again: the
    // result stays the same each time, but the log must not grow with it.
    for (int heartbeat = 0; heartbeat < 3; ++heartbeat)
    {
        EXPECT_EQ (readRuntimeJsonFile (big, value), RuntimeFileRead::tooLarge);
        EXPECT_EQ (readRuntimeJsonFile (broken, value), RuntimeFileRead::malformed);
    }
    EXPECT_EQ (linesContaining (log, "big.lock").size(), 1);
    EXPECT_EQ (linesContaining (log, "broken.lock").size(), 1);

    // A file that changes and is still bad is reported again.
    broken.replaceWithText ("not json at all, and longer");
    // The new text has 27 characters where the old one had 16, so the change shows in the file's
    // size even if both writes carry the same time stamp.
    EXPECT_EQ (readRuntimeJsonFile (broken, value), RuntimeFileRead::malformed);
    EXPECT_EQ (linesContaining (log, "broken.lock").size(), 2);

    // Zero bytes anywhere are dropped before parsing; exactly 64 KiB is fine.
    const auto padded = dir.file ("padded.json");
    // The JSON around the value takes 8 bytes and the two zero bytes added below take 2, hence
    // 65536 - 10 = 65526 characters of value and a file of exactly 64 KiB.
    std::string bytes = "{\"k\":\"" + std::string (65536 - 10, 'v') + "\"}";
    // Position 3 lies inside the quoted key, just after the k. Unless the zero byte is dropped
    // before parsing, the lookup of "k" below finds nothing.
    bytes.insert (3, 1, '\0');
    bytes.push_back ('\0');
    ASSERT_EQ (bytes.size(), 65536u);
    padded.replaceWithData (bytes.data(), bytes.size());
    ASSERT_EQ (readRuntimeJsonFile (padded, value), RuntimeFileRead::ok);
    EXPECT_EQ (value["k"].toString().length(), 65526);
}
