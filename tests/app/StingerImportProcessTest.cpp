// The real program under Xvfb on a JACK dummy server of the test's own, its
// Set's first Bank in use. A Windows-1252 "Show Stingers.stg" made by iconv
// lies beside its audio: "Audio\Horn.wav" (stored as "audio/horn.wav", found
// by case-blind matching, named twice) and "beep.wav"; button 36 does not
// fit the grid. The File menu's "Import BSI Stinger bank..." gets the path
// typed into the program's chooser; the preview (screenshot) is answered
// "Import". The Set then holds a new 8 x 9 Bank
// named after the file with the pads at slots 0, 1 and 35, their captions
// as UTF-8, the first one red, looped and playing to its end, a
// "bank.imported" history row; "media.db" holds one asset per distinct file;
// and the first pad sounds on the JACK output.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "PopupMenuDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SetModel.h"

#include "support/AudioFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
juce::String utf8Text (const char* bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes));
}
} // namespace

TEST (StingerImportProcessTest, AWindowsStingerBankBecomesANewBankWhosePadsPlay)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "iconv" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ASSERT_TRUE (ensureDialogAnsweringSession());
    ProgramUnderTest program;
    JackServer server;
    ASSERT_TRUE (program.prepareOnJack (server));
    ASSERT_TRUE (ProgramUnderTest::freshProfile());
    TempDir media;
    const auto own = media.file ("studio/own.wav");
    ASSERT_TRUE (writeWav (own, deviceRate, 2, (juce::int64) deviceRate, sine (330.0, deviceRate, 0.5f)));
    const auto setFile = writeListedSet ("Stinger Show", [&] (SetModel& model)
    {
        model.banks[0].name = "Cues";
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = "Own";
        cart.filePath = own.getFullPathName();
    });
    ASSERT_TRUE (setFile.existsAsFile());

    // The bank file as a Windows machine wrote it: CRLF lines, Windows-1252.
    const auto show = media.file ("show");
    ASSERT_TRUE (writeWav (show.getChildFile ("audio/horn.wav"), deviceRate, 2, (juce::int64) (deviceRate * 2),
                           sine (440.0, deviceRate, 0.5f)));
    ASSERT_TRUE (writeWav (show.getChildFile ("beep.wav"), deviceRate, 2, (juce::int64) deviceRate, sine (660.0, deviceRate, 0.5f)));
    const juce::String cafe = utf8Text ("Caf\xC3\xA9 \xE2\x82\xAC" "5"), dont = utf8Text ("Don\xE2\x80\x99t");
    juce::String source;
    source << "[General]\r\nTitle=Show\r\n[Buttons]\r\n"
           << "0caption=" << cafe << "\r\n0file=Audio\\Horn.wav\r\n0color=255\r\n0loopaudio= TRUE\r\n0endposition=0\r\n"
           << "1caption=" << dont << "\r\n1file=beep.wav\r\n"
           << "35caption=Horn again\r\n35file=audio\\HORN.WAV\r\n"
           << "36caption=Spare\r\n36file=beep.wav\r\n";
    ASSERT_TRUE (media.file ("source.txt").replaceWithText (source, false, false, nullptr));
    EXPECT_EQ (shellOutput ("iconv -f UTF-8 -t CP1252 source.txt > 'show/Show Stingers.stg' && od -An -tx1 'show/Show Stingers.stg' "
                            "| tr -d ' \\n' | grep -o '436166e92080'",
                            media.path()),
               "436166e92080");
    const auto stinger = show.getChildFile ("Show Stingers.stg");

    const auto opened = program.startOnSet (setFile);
    ASSERT_TRUE (opened.has_value());
    const auto window = *opened;
    const auto pid = program.process().pid();
    const auto& display = program.displayName();

    ASSERT_TRUE (chooseFromFileMenu (display, pid, window, "Import BSI Stinger bank...")) << program.log();

    // The chooser: the name box clicked, the path typed; the first Return
    // picks the file, the second confirms it.
    const auto chooser = waitForWindowTitled (display, pid, "Import BSI/Stinger Bank");
    ASSERT_TRUE (chooser.has_value()) << program.log();
    ASSERT_TRUE (program.typeIntoChooser (*chooser, stinger));

    // The preview has the chooser's title: it is another window.
    std::optional<TopLevelWindow> preview;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        preview = program.findWindow ([&] (const TopLevelWindow& w)
                                      { return w.name == "Import BSI/Stinger Bank" && w.id != chooser->id; });
        return preview.has_value();
    })) << program.log();
    program.screenshot ("stinger-import-preview.png");
    const QuestionDialog previewDialog { CustomConfirmDialog::information, "Import BSI/Stinger Bank",
                                         "New bank: \"Show Stingers\"  (9 x 8 grid)\nCues to import: 3\n"
                                         "Did not fit (surplus): 1\n\nA new Bank takes the place of the empty Bank "
                                         "\"Bank 2\": its name, colour and triggers are replaced by the imported Bank's.",
                                         { { "Import", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display, pid, *preview, previewDialog, 0)) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Imported Bank \"Show Stingers\""); }))
        << program.log();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return querySqlite (setFile, "SELECT count(*) FROM set_history_logs WHERE event_type = 'bank.imported';") == "1";
    })) << program.log();

    // The Set: the second Bank, the first without pads, became the imported one.
    EXPECT_EQ (querySqlite (setFile, "SELECT idx || '|' || name || '|' || grid_rows || '|' || grid_cols FROM banks "
                                     "WHERE name = 'Show Stingers';"),
               "1|Show Stingers|8|9");
    EXPECT_EQ (querySqlite (setFile, "SELECT name FROM banks WHERE idx = 0;"), "Cues");
    const auto padsOf = [&] (const juce::String& columns)
    {
        return querySqlite (setFile, "SELECT group_concat(" + columns + ", '\n') FROM (SELECT c.* FROM carts c JOIN banks b "
                                     "ON b.id = c.bank_id WHERE b.name = 'Show Stingers' ORDER BY c.slot);");
    };
    EXPECT_EQ (padsOf ("slot || '|' || name"), "0|" + cafe + "\n1|" + dont + "\n35|Horn again");
    EXPECT_EQ (padsOf ("printf('%08X', colour)").upToFirstOccurrenceOf ("\n", false, false), "FFFF0000");
    EXPECT_EQ (padsOf ("loop || '|' || cart_behavior_state || '|' || trim_end_ms"), "1|override|-1\n0|inherit|-1\n0|inherit|-1");
    EXPECT_EQ (padsOf ("cart_behavior_override").upToFirstOccurrenceOf ("\n", false, false), "looped");
    // The two spellings of the horn are one file: its pads share a path.
    const auto paths = juce::StringArray::fromLines (padsOf ("file_path"));
    ASSERT_EQ (paths.size(), 3) << paths.joinIntoString ("\n");
    EXPECT_EQ (paths[0], paths[2]);
    EXPECT_NE (paths[0], paths[1]);
    for (const auto& path : paths)
        EXPECT_TRUE (juce::File (path).existsAsFile()) << path;
    EXPECT_EQ (querySqlite (setFile, "SELECT event_message || '|' || json_extract(details_json, '$.imported_bank_name') || '|' || "
                                     "json_extract(details_json, '$.cue_pad_count') FROM set_history_logs "
                                     "WHERE event_type = 'bank.imported';"),
               "Show Stingers.stg|Show Stingers|3");

    // The library: one asset per distinct file.
    const auto mediaDb = app::appDataRoot().getChildFile ("media.db");
    EXPECT_EQ (querySqlite (mediaDb, "SELECT group_concat(original_filename, ',') FROM (SELECT original_filename FROM media_assets "
                                     "WHERE original_filename IN ('horn.wav', 'beep.wav') ORDER BY original_filename);"),
               "beep.wav,horn.wav");

    // The first pad of the new Bank (the second of the four panels) sounds.
    JackRecorder recorder ("stinger-import-recorder", 1, 30.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    const auto pad = padOnScreen (window, 1, 0, 4, 8, 9).getCentre();
    recorder.startRecording();
    EXPECT_TRUE (program.clickUntilHeard (pad, recorder, (long) (deviceRate / 4), 60000)) << program.log();
    recorder.stopRecording();
    program.screenshot ("stinger-import-bank.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
