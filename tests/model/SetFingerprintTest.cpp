/*
 * Pins the exact text that the Set and Bank fingerprints are hashed from, and then the hashes
 * themselves. Small builders assemble the expected lines by hand, so a change in line order,
 * number format or default value shows up as a readable text difference and not just as another
 * digest. The digest is compared with what sha256sum gives for the same text, so the tests need
 * that tool installed. Later tests edit a two-pad Set one case at a time and check which of the
 * two fingerprints reacts.
 */
#include "ModelTestSupport.h"
#include "model/SetFingerprint.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace tarvelo;
using tarvelo::test::putPad;

namespace
{
// SHA-256 of the UTF-8 text as the system's sha256sum computes it.
std::string sha256ByTool (const juce::String& text)
{
    tarvelo::test::TempDir dir;
    const auto file = dir.file ("lines.txt");
    // Writes the bare UTF-8 bytes, without a terminator or a final newline. One extra byte would
    // give a digest other than the one the model computes.
    EXPECT_TRUE (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    const auto result = tarvelo::test::runCommand ({ "sha256sum", file.getFullPathName().toStdString() }, false);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    // sha256sum prints 64 hex digits and then the file name, so the first 64 characters are the
    // digest.
    return result.output.substr (0, 64);
}

// Decodes the bytes as UTF-8 explicitly, because a juce::String made from a plain char pointer is
// meant for ASCII text and would not carry a name such as "ärger" correctly.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Gives the 16 lines of an untouched Bank without a trailing newline, so callers add the
// separators. Index and id are separate values: index 3 with id 4 gives "bank.3.id=4" and
// "bank.3.name=Bank 4".
juce::String defaultBankLines (int index, int id, const char* colour)
{
    const auto p = "bank." + juce::String (index) + ".";
    juce::StringArray lines {
        p + "id=" + juce::String (id), p + "name=Bank " + juce::String (index + 1), p + "colour=" + colour,
        p + "gridRows=4", p + "gridCols=6", p + "defRoutingMode=0", p + "defOutBus=0", p + "defCueHp=0",
        p + "autoColMode=1", p + "autoColIdx=0", p + "cart.playModeS=inherit", p + "cart.playModeV=restart",
        p + "cart.behaviorS=inherit", p + "cart.behaviorV=normal", p + "cart.concurrencyS=inherit",
        p + "cart.concurrencyV=multi",
    };
    return lines.joinIntoString ("\n");
}

// The canonical text of a new Set: 70 lines.
juce::String newSetText()
{
    // Six Set lines and four Banks of 16 lines make the 70. No MIDI, key or audio lines appear,
    // because a Bank writes those only when their values are set or leave the defaults.
    return "v2\n"
           "set.playMode=restart\n"
           "set.behavior=normal\n"
           "set.concurrency=single\n"
           "set.outBus=0\n"
           "set.cueHp=0\n"
         + defaultBankLines (0, 1, "ffd95252") + "\n" + defaultBankLines (1, 2, "ffd97a52") + "\n"
         + defaultBankLines (2, 3, "ffd9a252") + "\n" + defaultBankLines (3, 4, "ffd9cb52");
}

// Pad "Intro" lines after "id=", as it sits in the -6 dB Bank below: inherits
// everything, so its implied gain state (1) differs from its stored one and
// all three audio state lines appear.
juce::String introPadLines (const juce::String& c)
{
    // The prefix lets the same lines serve both fingerprints: "cart.4.2." (Bank id and slot) for
    // the Set, "cart.2." (slot alone) for the Bank. The gain is the resolved one, -6 dB taken from
    // the Bank, and not a value stored in the pad.
    return c + "name=Intro\n" + c + "file=/Music/Intro.WAV\n" + c + "gainDb=-6.000\n" + c + "fadeIn=0\n"
         + c + "fadeOut=250\n" + c + "audio.gainS=inherit\n" + c + "audio.fadeInS=inherit\n"
         + c + "audio.fadeOutS=inherit\n" + c + "excl=0\n" + c + "colour=ff2e2e33\n" + c + "hotkey=\n"
         + c + "midi=-1\n" + c + "notes=\n" + c + "follow=0\n" + c + "trimStart=0\n" + c + "trimEnd=-1\n"
         + c + "outBus=0\n" + c + "role=0\n" + c + "routingMode=0\n" + c + "cueHp=0\n" + c + "norm=1\n"
         + c + "pb.playModeS=inherit\n" + c + "pb.playModeV=restart\n" + c + "pb.behaviorS=inherit\n"
         + c + "pb.behaviorV=normal\n" + c + "pb.concurrencyS=inherit\n" + c + "pb.concurrencyV=multi";
}

// A Set with two pads: "Intro" on the last Bank (-6 dB default, index 3,
// id 4), made first; "Jingle" on Bank index 1 (id 2), made second, with
// most fields set.
void buildTwoPadSet (SetModel& model)
{
    // Only the gain leaves the neutral defaults, yet it makes the Bank write its gain line and
    // both fade lines.
    model.banks[3].audioDefaults.gainDb = -6.0f;

    auto& intro = putPad (model, 3, 2, "Intro");
    intro.filePath = "/Music/Intro.WAV";

    // Made second, so it gets pad id 2, but its Bank id 2 sorts before Intro's Bank id 4. In the
    // expected text its lines therefore come first.
    auto& jingle = putPad (model, 1, 0, "Jingle");
    jingle.filePath = "C:\\Music\\Jingle.wav";
    jingle.audio.gainState = InheritState::override;
    jingle.audio.gainOverrideDb = 3.0f;
    jingle.exclGroup = 3;
    jingle.colour = 0x00ABCDEF;
    jingle.hotkey = "ctrl + J";
    jingle.midiNote = 60;
    jingle.midiChannel = 2;
    jingle.notes = "on air";
    jingle.trimStartMs = 150;
    jingle.trimEndMs = 9000;
    jingle.outputBus = 4;
    jingle.role = 1;
    jingle.routingMode = 1;
    jingle.cueToHeadphones = true;
    jingle.normalisationEnabled = false;
    jingle.playback.playModeState = InheritState::override;
    jingle.playback.playModeOverride = CartPlayMode::piano;
    jingle.mediaAssetId = "media_abc";
    jingle.activeHotCueUid = "cue-1";
}

// Some values change form on the way out: backslashes in the path become slashes, colour
// 0x00ABCDEF loses its leading zeros and booleans become 0 or 1. There are no audio state lines,
// because a gain of 3 dB already implies the override that the pad stores.
const char* jingleLines =
    "cart.2.0.id=2\n"
    "cart.2.0.name=Jingle\n"
    "cart.2.0.file=C:/Music/Jingle.wav\n"
    "cart.2.0.gainDb=3.000\n"
    "cart.2.0.fadeIn=0\n"
    "cart.2.0.fadeOut=250\n"
    "cart.2.0.excl=3\n"
    "cart.2.0.colour=abcdef\n"
    "cart.2.0.hotkey=ctrl + J\n"
    "cart.2.0.midi=60\n"
    "cart.2.0.midiCh=2\n"
    "cart.2.0.notes=on air\n"
    "cart.2.0.follow=0\n"
    "cart.2.0.trimStart=150\n"
    "cart.2.0.trimEnd=9000\n"
    "cart.2.0.outBus=4\n"
    "cart.2.0.role=1\n"
    "cart.2.0.routingMode=1\n"
    "cart.2.0.cueHp=1\n"
    "cart.2.0.norm=0\n"
    "cart.2.0.pb.playModeS=override\n"
    "cart.2.0.pb.playModeV=piano\n"
    "cart.2.0.pb.behaviorS=inherit\n"
    "cart.2.0.pb.behaviorV=normal\n"
    "cart.2.0.pb.concurrencyS=inherit\n"
    "cart.2.0.pb.concurrencyV=multi\n"
    "cart.2.0.mediaAssetId=media_abc\n"
    "cart.2.0.activeHotCueUid=cue-1";

// The keys carry no Bank index and there is no id line, so neither can influence a Bank
// fingerprint. The test puts the trimmed, lower-case name in place of %NAME%.
const char* lastBankHeader =
    "v2\n"
    "bank.name=%NAME%\n"
    "bank.colour=ffd9cb52\n"
    "bank.gridRows=4\n"
    "bank.gridCols=6\n"
    "bank.defRoutingMode=0\n"
    "bank.defOutBus=0\n"
    "bank.defCueHp=0\n"
    "bank.autoColMode=1\n"
    "bank.autoColIdx=0\n"
    "bank.cart.playModeS=inherit\n"
    "bank.cart.playModeV=restart\n"
    "bank.cart.behaviorS=inherit\n"
    "bank.cart.behaviorV=normal\n"
    "bank.cart.concurrencyS=inherit\n"
    "bank.cart.concurrencyV=multi\n"
    "bank.audio.gainDb=-6.000\n"
    "bank.audio.fadeIn=0\n"
    "bank.audio.fadeOut=250";

// Runs a body under the given C library locale and puts the old one back.
template <typename Fn>
void underLocale (const char* name, Fn&& body)
{
    // setlocale may reuse the storage of the string it returns, so the name is copied before the
    // next call changes the locale.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    // If the machine lacks the locale, the test fails here without running the body. A failed
    // setlocale leaves the old locale in place, so nothing needs restoring.
    ASSERT_NE (std::setlocale (LC_ALL, name), nullptr) << name;
    body();
    std::setlocale (LC_ALL, previous.c_str());
}
} // namespace

TEST (SetFingerprintTest, NewSetMatchesTheGoldenText)
{
    SetModel model;
    const auto expected = newSetText();
    EXPECT_EQ (contentFingerprintLines (model).joinIntoString ("\n"), expected);
    // The joined text would look the same if one element held several lines. The count shows that
    // the 70 lines are 70 separate elements.
    EXPECT_EQ (contentFingerprintLines (model).size(), 70);
    EXPECT_EQ (model.computeContentFingerprint(), "fp2:" + juce::String (sha256ByTool (expected)));
}

TEST (SetFingerprintTest, PadsMatchTheGoldenText)
{
    SetModel model;
    buildTwoPadSet (model);

    // Bank audio lines only for the Bank away from 0 dB / 0 / 250; pads in
    // (bankId, slot) order whatever their ids; the path keeps its case.
    const auto expected = newSetText() + "\n"
                        + "bank.3.audio.gainDb=-6.000\nbank.3.audio.fadeIn=0\nbank.3.audio.fadeOut=250\n"
                        + jingleLines + "\n"
                        + "cart.4.2.id=1\n" + introPadLines ("cart.4.2.");
    EXPECT_EQ (contentFingerprintLines (model).joinIntoString ("\n"), expected);
    EXPECT_EQ (model.computeContentFingerprint(), "fp2:" + juce::String (sha256ByTool (expected)));
}

// Spellings that differ only in case and surrounding blanks must give the same Bank text. The
// letters outside ASCII matter because case conversion in the C library depends on the locale, and
// under "C" it changes ASCII letters only.
TEST (SetFingerprintTest, BankFingerprintFoldsNameCaseWhateverTheLocale)
{
    SetModel model;
    buildTwoPadSet (model);
    auto& bank = model.banks[3];

    const auto expected = juce::String (lastBankHeader).replace ("%NAME%", utf8 ("ärger σαλατα песня ǆ"))
                        + "\n" + introPadLines ("cart.2.");

    // The last letter exists in lower, upper and title case, and each name uses another of these
    // forms. The second name is padded with ASCII spaces and a tab, the third with spaces outside
    // ASCII, so trimming has to handle both kinds.
    const juce::String names[] = {
        utf8 ("ärger σαλατα песня ǆ"),
        utf8 ("  ÄRGER ΣΑΛΑΤΑ ПЕСНЯ Ǆ\t"),
        utf8 ("\xe3\x80\x80" "Ärger Σαλατα Песня ǅ" "\xc2\xa0"),
    };
    for (auto* locale : { "C", "C.UTF-8" })
    {
        underLocale (locale, [&]
        {
            for (auto& name : names)
            {
                bank.name = name;
                EXPECT_EQ (bankFingerprintLines (model, bank).joinIntoString ("\n"), expected) << locale;
                EXPECT_EQ (model.computeBankFingerprint (bank), "bankfp2:" + juce::String (sha256ByTool (expected))) << locale;
            }
        });
    }

    // The Set fingerprint carries the name as written.
    bank.name = names[0];
    const auto lower = model.computeContentFingerprint();
    bank.name = names[1];
    EXPECT_NE (model.computeContentFingerprint(), lower);
}

// The second model repeats the name, colour and -6 dB default on index 0, id 1. It has no Jingle
// pad, so the test also shows that pads of other Banks stay out of a Bank fingerprint.
TEST (SetFingerprintTest, BankFingerprintIgnoresPositionAndIds)
{
    SetModel model;
    buildTwoPadSet (model);
    const auto before = model.computeBankFingerprint (model.banks[3]);

    // Same content on another Bank index and id, pad with another id.
    SetModel other;
    other.banks[0].audioDefaults.gainDb = -6.0f;
    other.banks[0].name = "Bank 4";
    other.banks[0].colour = model.banks[3].colour;
    other.getOrCreateCart (0, 9).name = "filler"; // a later id for Intro
    other.removeCart (0, 9);
    auto& intro = putPad (other, 0, 2, "Intro");
    intro.filePath = "/Music/Intro.WAV";
    // Guards the premise, since with equal ids the comparison below would prove nothing about
    // them. Intro has id 1 in the first model, and here the filler pad has already used that
    // number.
    ASSERT_NE (intro.id, model.findCart (3, 2)->id);
    EXPECT_EQ (other.computeBankFingerprint (other.banks[0]), before);
}

TEST (SetFingerprintTest, OnlyContentFieldsChangeTheFingerprints)
{
    using Edit = std::function<void (SetModel&)>;
    // The flags say whether an edit must change the Set fingerprint and that of Bank index 3. A
    // raw override of 5 dB has no effect while the pad inherits, as its resolved gain stays -6. An
    // override of 250 ms equal to the Bank's value does change the text, because audio.fadeOutS
    // turns from inherit to override.
    const struct { const char* what; Edit edit; bool setChanges, bankChanges; } cases[] = {
        { "nameFontSize", [] (SetModel& m) { m.findCart (3, 2)->nameFontSize = 20; }, false, false },
        { "analysis figures", [] (SetModel& m) { auto* c = m.findCart (3, 2); c->analysisValid = true; c->lufsDb = -14.0f; c->peakDb = -1.0f; c->rmsDb = -20.0f; c->truePeakDb = -0.5f; c->suggestedGainDb = 2.0f; }, false, false },
        { "sourceRevision", [] (SetModel& m) { m.findCart (3, 2)->sourceRevision = 9; }, false, false },
        { "keyboard override", [] (SetModel& m) { m.keyboard = { "layout", true }; }, false, false },
        { "Set identity", [] (SetModel& m) { m.stableSetId = "x"; m.displayName = "Show"; m.setId = "s"; m.sourcePackageId = "p"; m.contentFingerprint = "fp2:0"; }, false, false },
        { "Bank identity", [] (SetModel& m) { auto& b = m.banks[3]; b.stableBankId = "u"; b.bankFingerprint = "f"; b.sourcePackageId = "p"; b.lastFingerprintedAt = "t"; }, false, false },
        { "raw override of an inheriting axis", [] (SetModel& m) { m.findCart (3, 2)->audio.gainOverrideDb = 5.0f; }, false, false },
        { "override equal to the Bank value", [] (SetModel& m) { auto* c = m.findCart (3, 2); c->audio.fadeOutState = InheritState::override; c->audio.fadeOutOverrideMs = 250; }, true, true },
        { "Bank gain", [] (SetModel& m) { m.banks[3].audioDefaults.gainDb = -7.0f; }, true, true },
        { "pad name", [] (SetModel& m) { m.findCart (3, 2)->name = "intro"; }, true, true },
        { "path case", [] (SetModel& m) { m.findCart (3, 2)->filePath = "/music/intro.wav"; }, true, true },
        { "pad id", [] (SetModel& m) { m.findCart (3, 2)->id = 40; }, true, false },
        { "Bank index", [] (SetModel& m) { m.banks[3].index = 7; }, true, false },
        { "pad in another Bank", [] (SetModel& m) { m.findCart (1, 0)->notes = "x"; }, true, false },
        { "Set routing", [] (SetModel& m) { m.routing.cueToHeadphones = true; }, true, false },
    };
    for (auto& c : cases)
    {
        // A fresh model for each case keeps the edits from adding up, so a failure belongs to the
        // case named in the message.
        SetModel model;
        buildTwoPadSet (model);
        const auto set = model.computeContentFingerprint();
        const auto bank = model.computeBankFingerprint (model.banks[3]);
        c.edit (model);
        // Comparing with the flag makes an unwanted change fail just as a missing one does.
        EXPECT_EQ (model.computeContentFingerprint() != set, c.setChanges) << c.what;
        EXPECT_EQ (model.computeBankFingerprint (model.banks[3]) != bank, c.bankChanges) << c.what;
    }
}

TEST (SetFingerprintTest, ConditionalLinesFollowTheirConditions)
{
    // On the list, contains matches a whole line; on the joined text it matches any part. Presence
    // is checked the first way and absence the second, so a line with the unwanted key is found
    // whatever its value.
    auto linesOf = [] (const SetModel& m) { return contentFingerprintLines (m); };

    SetModel model;
    auto& bank = model.banks[0];
    auto& pad = putPad (model, 0, 0, "p");

    // MIDI and key lines of a Bank.
    bank.midiNote = -1;
    // Note and channel are separate conditions. With note -1 the channel 5 is left out as well,
    // while with note 36 a channel of 0 drops only the channel line.
    bank.midiChannel = 5;
    EXPECT_FALSE (linesOf (model).joinIntoString ("\n").contains ("bank.0.midi"));
    bank.midiNote = 36;
    bank.midiChannel = 0;
    EXPECT_TRUE (linesOf (model).contains ("bank.0.midiNote=36"));
    EXPECT_FALSE (linesOf (model).joinIntoString ("\n").contains ("bank.0.midiCh"));
    bank.midiChannel = 5;
    bank.keyboardKey = 65;
    EXPECT_TRUE (linesOf (model).contains ("bank.0.midiCh=5"));
    EXPECT_TRUE (linesOf (model).contains ("bank.0.kbdKey=65"));

    // A NaN Bank gain is away from neutral and written as printf writes it;
    // the pad inheriting it plays 0 dB.
    bank.audioDefaults.gainDb = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (linesOf (model).contains ("bank.0.audio.gainDb=nan"));
    EXPECT_TRUE (linesOf (model).contains ("cart.1.0.gainDb=0.000"));
    // Negative zero compares equal to 0, so the Bank counts as neutral again and its audio lines
    // disappear.
    bank.audioDefaults.gainDb = -0.0f;
    EXPECT_FALSE (linesOf (model).joinIntoString ("\n").contains ("bank.0.audio"));

    // Audio state lines: an override of 3 dB with inheriting neutral fades
    // agrees with what the values imply; an override back at 0 dB does not.
    pad.audio.gainState = InheritState::override;
    pad.audio.gainOverrideDb = 3.0f;
    EXPECT_FALSE (linesOf (model).joinIntoString ("\n").contains ("audio.gainS"));
    // A gain of 0 implies inherit while the pad stores override, so the state must be written out.
    // Without it this pad would read the same as an inheriting one.
    pad.audio.gainOverrideDb = 0.0f;
    EXPECT_TRUE (linesOf (model).contains ("cart.1.0.audio.gainS=override"));
    // The implied state comes from the float and not from its three printed decimals, so 0.0004
    // still implies override and agrees with the stored state.
    pad.audio.gainOverrideDb = 0.0004f; // rounds to 0.000 but is not 0
    EXPECT_TRUE (linesOf (model).contains ("cart.1.0.gainDb=0.000"));
    EXPECT_FALSE (linesOf (model).joinIntoString ("\n").contains ("audio.gainS"));

    // Unknown enumeration numbers write the value-0 text; a pad without a
    // Bank resolves against the neutral defaults.
    pad.playback.playModeOverride = (CartPlayMode) 7;
    pad.playback.behaviorState = (InheritState) 5;
    pad.bankId = 99;
    // Back to inheriting, so the 0 dB and 250 ms below can only be the neutral defaults, as no
    // Bank has id 99. The line prefix still uses the 99.
    pad.audio = {};
    // Unlike a Bank, a pad writes its channel even when it has no note.
    pad.midiChannel = 3;
    const auto lines = linesOf (model);
    EXPECT_TRUE (lines.contains ("cart.99.0.pb.playModeV=restart"));
    EXPECT_TRUE (lines.contains ("cart.99.0.pb.behaviorS=inherit"));
    EXPECT_TRUE (lines.contains ("cart.99.0.gainDb=0.000"));
    EXPECT_TRUE (lines.contains ("cart.99.0.fadeOut=250"));
    EXPECT_TRUE (lines.contains ("cart.99.0.midiCh=3"));
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("audio.gainS"));
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("mediaAssetId"));
}
