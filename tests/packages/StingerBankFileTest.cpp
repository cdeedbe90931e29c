// Reading BSI Stinger bank files (".stg"): the size and file checks, the
// five text encodings, the syntax steps, and how the buttons become the cue
// pads of an 8 x 9 Bank.
#include "packages/StingerBankFile.h"
#include "packages/StingerBankLayout.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

using namespace tarvelo;

namespace stinger_bank_file_test
{

// Hands the text straight to the parser with the fixed name "Show", so neither decoding nor the
// file checks take part. The callers compare bankName with that name even for texts that are
// refused.
BsiStingerBankFile parse (const juce::String& text)
{
    return parseBsiStingerBankText (text, "Show");
}

// Returns a pointer into bank.buttons, so the bank must outlive it and must not be a temporary.
// With a number that occurs twice the first button wins, and a number that is absent gives
// nullptr, which the caller has to check before reading.
const BsiStingerButton* buttonNumbered (const BsiStingerBankFile& bank, int number)
{
    for (const auto& button : bank.buttons)
        if (button.number == number)
            return &button;
    return nullptr;
}

// The parentheses matter: they pick the constructor that takes a count and a character, where
// braces would be read as a list of characters.
std::string repeated (std::size_t size, char c) { return std::string (size, c); }

// The bytes of `utf8` in another encoding, by iconv.
std::string recoded (const test::TempDir& dir, const std::string& utf8, const char* encoding)
{
    // Each call overwrites the same source file, so calls must follow one another, not overlap.
    // iconv reads it by path and the result is taken from its output as a std::string, which can
    // carry the zero bytes that UTF-16 text contains.
    const auto file = dir.file ("recode-source");
    EXPECT_TRUE (file.replaceWithData (utf8.data(), utf8.size()));
    const auto r = test::runCommand ({ "iconv", "-f", "UTF-8", "-t", encoding, file.getFullPathName().toStdString() }, false);
    // A non-fatal check, because ASSERT macros return without a value and so can't be used in a
    // function that returns a string.
    EXPECT_EQ (r.exitCode, 0) << encoding;
    return r.output;
}

TEST (StingerBankFileTest, TheSyntaxStepsDecideWhatIsRead)
{
    // Each row holds one whole bank text. The rows with an error stop at the error text. The
    // others name one button that must come out with exactly this file and caption. For "12
    // Caption = Jingle" the blanks around the key go and the one after the equals sign stays,
    // giving " Jingle", while the blanks at the end of the file line are dropped.
    const struct
    {
        const char* name;
        const char* text;
        // An empty string means that the text must be accepted, since the loop derives the
        // expected ok flag from it.
        const char* error;
        int number;          // a button expected in the result, or -1
        const char* file;    // its file
        const char* caption; // its caption
    } cases[] = {
        { "empty", "", "No [Buttons] section found in the Stinger file.", -1, "", "" },
        { "other sections only", "[General]\nName=x\nfree text\n1file=a.wav\n",
          "No [Buttons] section found in the Stinger file.", -1, "", "" },
        { "captions only", "[Buttons]\n1caption=A\n2caption=B\n",
          "No usable button entries found in the [Buttons] section.", -1, "", "" },
        { "header and keys in capitals", "[BUTTONS]\r\n3FILE=x.wav\r\n", "", 3, "x.wav", "x" },
        { "blanks inside the brackets", "[  Buttons ]\r4file=y.wav\r", "", 4, "y.wav", "y" },
        { "keys starting with a letter and lines starting with = are ignored",
          "[Buttons]\nFile3=a.wav\n=b.wav\n 5file=c.wav\n", "", 5, "c.wav", "c" },
        { "a key without a property is ignored", "[Buttons]\n6=a.wav\n7file=b.wav\n", "", 7, "b.wav", "b" },
        { "the blank after = stays part of the value", "[Buttons]\n12 Caption = Jingle\n12file= C:\\x.wav  \n", "", 12,
          " C:\\x.wav", " Jingle" },
        { "[BLANK] is emptied and the file's name taken", "[Buttons]\n5caption=[BLANK]\n5file=C:\\Audio\\Horn.wav\n", "",
          5, "C:\\Audio\\Horn.wav", "Horn" },
        { "[blank] in lower case stays", "[Buttons]\n5caption=[blank]\n5file=a.wav\n", "", 5, "a.wav", "[blank]" },
        { "a name that starts with its dot keeps it", "[Buttons]\n1file=C:\\Audio\\.wav\n", "", 1, "C:\\Audio\\.wav", ".wav" },
        { "a name without a dot", "[Buttons]\n1file=C:\\Audio\\intro\n", "", 1, "C:\\Audio\\intro", "intro" },
        { "a later section ends the buttons", "[Buttons]\n1file=a.wav\n[Other]\n2file=b.wav\n[buttons]\n3file=c.wav\n", "",
          3, "c.wav", "c" },
        { "a 20-digit number saturates", "[Buttons]\n99999999999999999999file=big.wav\n", "", 2147483647, "big.wav",
          "big" },
    };
    // The name of the row is streamed into each check, because the line number of a failure is the
    // same for all rows.
    for (const auto& c : cases)
    {
        const auto bank = parse (juce::CharPointer_UTF8 (c.text));
        // Ties the two results together: ok must be true exactly when the row expects no error
        // text.
        EXPECT_EQ (bank.ok, juce::String (c.error).isEmpty()) << c.name;
        EXPECT_EQ (bank.error, juce::String (c.error)) << c.name;
        EXPECT_EQ (bank.bankName, "Show") << c.name;
        // Rows that expect an error carry -1 and have no button to look up.
        if (c.number < 0)
            continue;
        const auto* button = buttonNumbered (bank, c.number);
        // Has to be fatal, because the next checks read through the pointer. It ends the whole
        // test, so rows after a failing one are not tried.
        ASSERT_NE (button, nullptr) << c.name;
        EXPECT_EQ (button->file, juce::String (c.file)) << c.name;
        EXPECT_EQ (button->caption, juce::String (c.caption)) << c.name;
    }

    // Only the later section's buttons, and only those with a file.
    const auto sections = parse ("[Buttons]\n1file=a.wav\n[Other]\n2file=b.wav\n[buttons]\n3file=c.wav\n4caption=x\n");
    // Of the four numbers in the text, 2 lies in [Other] and 4 has only a caption, which leaves 1
    // and 3. The size is asserted first so that the indexing below stays in range.
    ASSERT_EQ (sections.buttons.size(), 2u);
    EXPECT_EQ (sections.buttons[0].number, 1);
    EXPECT_EQ (sections.buttons[1].number, 3);
}

TEST (StingerBankFileTest, PropertiesAreReadByTheirRules)
{
    // A property that is absent or can't be read is expected to keep its default: -1 for the
    // color, 0 for the start, -1 for the end. So "red", "&H00FF00", a lone "-" and "12ms" all end
    // in the default, while "+16711680" is read with its sign and 99999999999 saturates at
    // 2147483647.
    const struct
    {
        // Property lines without their button number, which the loop adds, separated by newlines.
        const char* lines;
        std::int32_t color, start, end;
        bool loop, absolute;
    } cases[] = {
        { "color=255\nloopaudio=TRUE", 255, 0, -1, true, false },
        { "color=-1\nloopaudio=1", -1, 0, -1, true, false },
        { "color=red\nloopaudio= true ", -1, 0, -1, true, false },
        { "color=&H00FF00\nloopaudio=yes", -1, 0, -1, false, false },
        { "color=+16711680\nstartposition=1500\nendposition=3000", 16711680, 1500, 3000, false, false },
        { "color=-\nstartposition= 12 \nendposition=12ms", -1, 12, -1, false, false },
        { "color=99999999999", 2147483647, 0, -1, false, false },
    };
    for (const auto& c : cases)
    {
        // Builds a bank with the single button 7: the row "color=255" becomes the line
        // "7color=255", and each further line gets the same prefix.
        juce::String text = "[Buttons]\n";
        for (const auto& line : juce::StringArray::fromLines (c.lines))
            text << "7" << line << "\n";
        // The file entry is what makes the button usable; without it the bank would be refused and
        // no property could be checked. Unescaped, the path reads \\server\a.wav, a network path,
        // which the last check of the loop expects to count as absolute.
        text << "7file=\\\\server\\a.wav\n";
        const auto bank = parse (text);
        ASSERT_EQ (bank.buttons.size(), 1u) << c.lines;
        const auto& b = bank.buttons[0];
        EXPECT_EQ (b.color, c.color) << c.lines;
        EXPECT_EQ (b.startPosition, c.start) << c.lines;
        EXPECT_EQ (b.endPosition, c.end) << c.lines;
        EXPECT_EQ (b.loopAudio, c.loop) << c.lines;
        EXPECT_EQ (b.absoluteFile, "\\\\server\\a.wav") << c.lines;
    }

    // Covers the properties the table leaves out. The value "2x" is expected to switch superButton
    // on, so it need not be a plain number or "true".
    const auto kept = parse ("[Buttons]\n1icon=I.ico\n1fontcolor=65280\n1superbutton=2x\n1file=Audio\\a.wav\n");
    ASSERT_EQ (kept.buttons.size(), 1u);
    EXPECT_EQ (kept.buttons[0].icon, "I.ico");
    EXPECT_EQ (kept.buttons[0].fontColor, 65280);
    EXPECT_TRUE (kept.buttons[0].superButton);
    EXPECT_TRUE (kept.buttons[0].absoluteFile.isEmpty()); // relative
    // A drive letter, a leading backslash and a leading slash each make a path absolute. A
    // separator further inside, as in the two false cases, does not.
    EXPECT_TRUE (isBsiStingerAbsolutePath ("C:\\a.wav"));
    EXPECT_TRUE (isBsiStingerAbsolutePath ("\\a.wav"));
    EXPECT_TRUE (isBsiStingerAbsolutePath ("/srv/show/a.wav"));
    EXPECT_FALSE (isBsiStingerAbsolutePath ("a\\b.wav"));
    EXPECT_FALSE (isBsiStingerAbsolutePath ("a/b.wav"));
    // Being absolute is not enough to name a file on this machine: the path with a leading slash
    // maps to a juce::File, while the one with a drive letter gives the empty juce::File.
    EXPECT_EQ (localFileOfBsiStingerPath ("/srv/show/a.wav"), juce::File ("/srv/show/a.wav"));
    EXPECT_EQ (localFileOfBsiStingerPath ("C:\\show\\a.wav"), juce::File());
    // The same slash path taken through the parser, which must fill absoluteFile with it
    // unchanged.
    const auto thisMachine = parse ("[Buttons]\n4file=/srv/show/a.wav\n");
    ASSERT_EQ (thisMachine.buttons.size(), 1u);
    EXPECT_EQ (thisMachine.buttons[0].absoluteFile, "/srv/show/a.wav");
}

TEST (StingerBankFileTest, BankNamesLoseControlCharactersAndBlanks)
{
    // The two outer blanks, the character 0x01 and the character 0x7F go, but the blank between
    // the words stays.
    EXPECT_EQ (makeBsiStingerBankName ("  Morning\x01 Show\x7F "), "Morning Show");
    // Nothing is left of this name once control characters and blanks are gone, so it must end in
    // the same fallback as the empty name below.
    EXPECT_EQ (makeBsiStingerBankName ("\x01\x02  \t"), "Imported Stinger Bank");
    EXPECT_EQ (makeBsiStingerBankName (""), "Imported Stinger Bank");
    // Non-ASCII text goes through CharPointer_UTF8, because the juce::String constructor for a
    // plain char pointer expects ASCII. The accented letter must survive the removal of control
    // characters.
    EXPECT_EQ (makeBsiStingerBankName (juce::CharPointer_UTF8 ("Caf\xC3\xA9")), juce::String (juce::CharPointer_UTF8 ("Caf\xC3\xA9")));
    // The extension is compared without regard to case. The test creates neither of these files,
    // so the name alone has to decide.
    EXPECT_TRUE (isBsiStingerBankFile (juce::File ("/x/bank.STG")));
    EXPECT_FALSE (isBsiStingerBankFile (juce::File ("/x/bank.txt")));
}

TEST (StingerBankFileTest, EveryEncodingReadsTheSameCaptions)
{
    // The UTF-16 and Windows-1252 samples are made with iconv, so without it the whole test is
    // skipped rather than failed.
    if (! test::haveProgram ("iconv"))
        GTEST_SKIP() << "iconv is not installed";
    test::TempDir dir;
    // The literal is split before the 5 because a hex escape takes in every hex digit that
    // follows, and \xAC5 would not fit in a char. The euro sign and the curved apostrophe are the
    // telling characters: Windows-1252 has them at 0x80 and 0x92, where Latin-1 has control codes.
    const std::string utf8 = "[Buttons]\r\n0caption=Caf\xC3\xA9 \xE2\x82\xAC" "5\r\n0file=a.wav\r\n1caption=Don\xE2\x80\x99t\r\n1file=b.wav\r\n";
    const std::string bom8 = "\xEF\xBB\xBF";
    // The same text five times over. The byte order marks are added by hand, because iconv writes
    // none when the target is named UTF-16LE or UTF-16BE.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "UTF-8", utf8 },
        { "UTF-8 with its mark", bom8 + utf8 },
        { "UTF-16LE with its mark", "\xFF\xFE" + recoded (dir, utf8, "UTF-16LE") },
        { "UTF-16BE with its mark", "\xFE\xFF" + recoded (dir, utf8, "UTF-16BE") },
        { "Windows-1252", recoded (dir, utf8, "CP1252") },
    };
    for (const auto& c : cases)
    {
        // The file name is not ASCII either, so the bank name taken from it is checked along with
        // the contents. Each row overwrites the same file.
        const auto file = dir.file (juce::CharPointer_UTF8 ("Caf\xC3\xA9 bank.stg"));
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto bank = loadBsiStingerBankFile (file);
        ASSERT_TRUE (bank.ok) << c.name << ": " << bank.error;
        ASSERT_EQ (bank.buttons.size(), 2u) << c.name;
        // Compared as UTF-8 bytes, whatever encoding the file had.
        EXPECT_EQ (bank.buttons[0].caption.toStdString(), "Caf\xC3\xA9 \xE2\x82\xAC" "5") << c.name;
        EXPECT_EQ (bank.buttons[1].caption.toStdString(), "Don\xE2\x80\x99t") << c.name;
        EXPECT_EQ (bank.bankName.toStdString(), "Caf\xC3\xA9 bank") << c.name;
    }

    // Bytes that are not UTF-8 are Windows-1252 by its full table, gaps included.
    EXPECT_EQ (decodeBsiStingerBankBytes ("\x80\x92\x81\xE9").toStdString(), "\xE2\x82\xAC\xE2\x80\x99\xC2\x81\xC3\xA9");
    // Overlong forms and surrogates are not UTF-8.
    EXPECT_EQ (decodeBsiStingerBankBytes ("\xC0\xAF").toStdString(), "\xC3\x80\xC2\xAF");
    // ED A0 80 would be the surrogate U+D800, which UTF-8 forbids. Read byte by byte as
    // Windows-1252 it becomes U+00ED, U+00A0 and the euro sign, which are the seven bytes expected
    // here.
    EXPECT_EQ (decodeBsiStingerBankBytes ("\xED\xA0\x80").toStdString(), "\xC3\xAD\xC2\xA0\xE2\x82\xAC");
}

TEST (StingerBankFileTest, SizeAndKindOfFileAreCheckedBeforeReading)
{
    test::TempDir dir;
    // The head is a complete bank with one button. It ends in a semicolon so that the padding
    // forms one long line without an equals sign, which adds no entry.
    const std::string head = "[Buttons]\n1file=a.wav\n;";
    // The head counts towards the size, so the padding is the limit less its length and the file
    // has exactly maxBsiStingerBankFileBytes bytes. One more byte below makes it too large.
    const auto exact = head + repeated (maxBsiStingerBankFileBytes - head.size(), 'x');
    ASSERT_TRUE (dir.file ("exact.stg").replaceWithData (exact.data(), exact.size()));
    const auto over = exact + "x";
    ASSERT_TRUE (dir.file ("over.stg").replaceWithData (over.data(), over.size()));
    // Opening a FIFO for reading normally blocks until a writer opens it, and this one never gets
    // a writer. The loader therefore has to look at the kind of file before it opens it.
    ASSERT_EQ (::mkfifo (dir.file ("x.stg").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (dir.file ("folder.stg").createDirectory());

    // The limit is inclusive: a file of exactly that size is still read.
    const auto atLimit = loadBsiStingerBankFile (dir.file ("exact.stg"));
    EXPECT_TRUE (atLimit.ok) << atLimit.error;
    EXPECT_EQ (atLimit.bankName, "exact");

    const auto tooLarge = loadBsiStingerBankFile (dir.file ("over.stg"));
    EXPECT_FALSE (tooLarge.ok);
    EXPECT_EQ (tooLarge.error, "The Stinger file is too large to import safely.");
    // The bank name comes from the file name and is filled in even when the file is refused.
    EXPECT_EQ (tooLarge.bankName, "over");

    // A FIFO without a writer is refused at once, as is a folder or a missing file.
    for (const auto* name : { "x.stg", "folder.stg", "missing.stg" })
    {
        const auto started = std::chrono::steady_clock::now();
        const auto refused = loadBsiStingerBankFile (dir.file (name));
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (20)) << name;
        EXPECT_FALSE (refused.ok) << name;
        // The three kinds share one error text, which includes the full path.
        EXPECT_EQ (refused.error, "Stinger file not found: " + dir.file (name).getFullPathName()) << name;
        EXPECT_EQ (refused.bankName, dir.file (name).getFileNameWithoutExtension()) << name;
    }
}

TEST (StingerBankFileTest, ButtonsFillRowsOneToFourAndFiveToEight)
{
    std::vector<BsiStingerButton> buttons;
    // The values sit on both sides of each edge: 0 to 35 fill the upper four rows, 576 to 611 the
    // lower four, and 36, 575, 612 and the largest int fall outside. The negative number is
    // expected in neither list of the result.
    for (const auto number : { -3, 0, 8, 35, 36, 575, 576, 611, 612, 2147483647 })
    {
        BsiStingerButton b;
        b.number = number;
        buttons.push_back (b);
    }
    const auto layout = layoutBsiStingerButtons (buttons);
    EXPECT_EQ (layout.rows, 8);
    EXPECT_EQ (layout.columns, 9);
    const struct
    {
        // The index is the position in the vector above, not the button's number. Number 35 is 3 *
        // 9 + 8, so row 3, column 8. Number 611 is 35 past 576, so the same place four rows lower,
        // row 7, column 8.
        int index, row, column;
    } placed[] = { { 1, 0, 0 }, { 2, 0, 8 }, { 3, 3, 8 }, { 6, 4, 0 }, { 7, 7, 8 } };
    ASSERT_EQ (layout.placed.size(), std::size (placed));
    for (std::size_t i = 0; i < std::size (placed); ++i)
    {
        EXPECT_EQ (layout.placed[i].buttonIndex, placed[i].index) << i;
        EXPECT_EQ (layout.placed[i].row, placed[i].row) << i;
        EXPECT_EQ (layout.placed[i].column, placed[i].column) << i;
    }
    // Also positions in the vector: they stand for the numbers 36, 575, 612 and 2147483647.
    EXPECT_EQ (layout.surplus, (std::vector<std::int32_t> { 4, 5, 8, 9 }));
}

TEST (StingerBankFileTest, AButtonBecomesACuePad)
{
    // The color has red in its lowest byte, so 255 becomes opaque red 0xFFFF0000 and 16711680
    // opaque blue. Concurrency depends on the length played: 4000 - 1000 = 3000 ms still gives
    // multi, 3001 ms gives single. With an end of 9000 in a file of 2000 ms the length counts as
    // 2000, though the trim end stays 9000.
    const struct
    {
        const char* name;
        std::int32_t color, start, end;
        bool loop;
        // The length of the file in milliseconds; the rows with 0 expect no concurrency to be set.
        std::int32_t duration;
        juce::uint32 colour;
        // A trim end of -1 means playing to the end of the file.
        int trimStart, trimEnd;
        // False when the pad must leave concurrency inherited. The last row shows that a known
        // duration is not enough: its end equals its start at 3000, so the setting stays inherited
        // although the file has 9000 ms.
        bool concurrencySet;
        CartConcurrency concurrency;
    } cases[] = {
        { "pure red, 4000 ms from 1000 is three seconds: multi", 255, 1000, -1, false, 4000, 0xFFFF0000, 1000, -1, true,
          CartConcurrency::multi },
        { "4001 ms from 1000 is more: single", 16711680, 1000, -1, false, 4001, 0xFF0000FF, 1000, -1, true,
          CartConcurrency::single },
        { "only the low 24 bits count", 0x7F00FF00, 0, -1, false, 0, 0xFF00FF00, 0, -1, false, CartConcurrency::multi },
        { "no colour, a negative start", -1, -500, 2500, true, 10000, 0xFF2E2E33, 0, 2500, true, CartConcurrency::multi },
        { "an end past the duration is cut to it", -1, 0, 9000, false, 2000, 0xFF2E2E33, 0, 9000, true,
          CartConcurrency::multi },
        { "end 0 plays to the end", -1, 0, 0, false, 5000, 0xFF2E2E33, 0, -1, true, CartConcurrency::single },
        { "an end before the start plays to the end", -1, 3000, 2000, false, 0, 0xFF2E2E33, 3000, -1, false,
          CartConcurrency::multi },
        { "an end at the start plays to the end", -1, 3000, 3000, false, 9000, 0xFF2E2E33, 3000, -1, false,
          CartConcurrency::multi },
    };
    for (const auto& c : cases)
    {
        BsiStingerButton button;
        button.caption = "Horn";
        button.color = c.color;
        button.startPosition = c.start;
        button.endPosition = c.end;
        button.loopAudio = c.loop;
        // The slot, asset id and path must pass through unchanged, while the pad's own id and bank
        // id stay -1.
        const auto cart = makeCartFromStingerButton (button, 17, "media_0123456789ab", "/lib/x.wav", c.duration);
        EXPECT_EQ (cart.id, -1) << c.name;
        EXPECT_EQ (cart.bankId, -1) << c.name;
        EXPECT_EQ (cart.slot, 17) << c.name;
        EXPECT_EQ (cart.name, "Horn") << c.name;
        EXPECT_EQ (cart.mediaAssetId, "media_0123456789ab") << c.name;
        EXPECT_EQ (cart.filePath, "/lib/x.wav") << c.name;
        EXPECT_EQ (cart.colour, c.colour) << c.name;
        EXPECT_EQ (cart.trimStartMs, c.trimStart) << c.name;
        EXPECT_EQ (cart.trimEndMs, c.trimEnd) << c.name;
        EXPECT_EQ (cart.playback.behaviorState, c.loop ? InheritState::override : InheritState::inherit) << c.name;
        // The override value is looked at only when its state says override; the same goes for the
        // concurrency below.
        if (c.loop)
            EXPECT_EQ (cart.playback.behaviorOverride, CartBehavior::looped) << c.name;
        EXPECT_EQ (cart.playback.concurrencyState, c.concurrencySet ? InheritState::override : InheritState::inherit)
            << c.name;
        if (c.concurrencySet)
            EXPECT_EQ (cart.playback.concurrencyOverride, c.concurrency) << c.name;
        EXPECT_EQ (cart.playback.playModeState, InheritState::inherit) << c.name;
        // The audio settings must equal a default-constructed set, so nothing from the button may
        // reach them.
        EXPECT_EQ (cart.audio, CartAudioSettings {}) << c.name;
    }
}

TEST (StingerBankFileTest, TheBankKeepsItsDefaultsAndOnePadPerValidPlacement)
{
    std::vector<BsiStingerButton> buttons (2);
    buttons[0].caption = "A";
    buttons[1].caption = "B";
    // Each placement gives the button's index, the slot, the asset, the path and the duration.
    // Index 5 is past the two buttons, so that placement must be dropped. The others are listed
    // with button 1 first, to show that the pads follow the placements and not the buttons.
    const std::vector<BsiStingerCuePlacement> placements {
        { 1, 0, "media_00000000000b", "/lib/b.wav", 1000 },
        { 5, 1, "media_00000000000c", "/lib/c.wav", 1000 },
        { 0, 71, "media_00000000000a", "/lib/a.wav", 1000 },
    };
    const auto record = makeBankFromStingerLayout ("Show", 8, 9, buttons, placements);
    EXPECT_EQ (record.bank.name, "Show");
    EXPECT_EQ (record.bank.gridRows, 8);
    EXPECT_EQ (record.bank.gridCols, 9);
    EXPECT_EQ (record.bank.id, -1);
    EXPECT_EQ (record.bank.index, 0);
    EXPECT_EQ (record.bank.colour, 0xFFE23B36u);
    EXPECT_EQ (record.bank.autoColourMode, AutoColourMode::paletteCycle);
    EXPECT_EQ (record.bank.audioDefaults.fadeOutMs, 250);
    EXPECT_EQ (record.bank.midiNote, -1);
    ASSERT_EQ (record.carts.size(), 2u);
    EXPECT_EQ (record.carts[0].name, "B");
    EXPECT_EQ (record.carts[0].slot, 0);
    EXPECT_EQ (record.carts[1].name, "A");
    EXPECT_EQ (record.carts[1].slot, 71);

    // Zero and negative grid sizes are raised to 1, and an empty list of placements is accepted.
    const auto small = makeBankFromStingerLayout ("x", 0, -4, buttons, {});
    EXPECT_EQ (small.bank.gridRows, 1);
    EXPECT_EQ (small.bank.gridCols, 1);
}

} // namespace stinger_bank_file_test
