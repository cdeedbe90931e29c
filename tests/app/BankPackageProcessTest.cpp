// The real program under Xvfb on a JACK dummy server of the test's own, on
// two machines (a HOME each). On A, Banks "Jingles" (three pads on two sox
// WAVs, one used twice; a gain override, a loop), "Beds" and "Spare": the
// Jingles tab's right-click "Export bank...", "Include Media Files", a
// ".zip" name typed into the chooser; the package is "Jingles.tarvelobankpkg"
// with its entries in order, passing its own sha256sum -c, its version a
// string and two media, and the Set records "bank.exported". On B, whose
// Bank " jingles" matches by name, the package chosen as the operator does
// (File, "Import bank...", its path typed into the program's chooser) is
// previewed (screenshot) and replaces that Bank: its id, index, name and
// stable id stay, its three pads play from "imported-media/by-key" with
// their details, the Set passes integrity_check, the journal folder is
// empty; the Bank Collection, handed over by a second start, skips the
// matching Bank; and a pad sounds on the JACK output. A collection imported
// with Skip Matching into a Set with an empty Bank of a matching name and a
// non-empty matching one keeps every Bank the Set had and writes no media
// of the Banks it skipped.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "PopupMenuDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "model/SetModel.h"
#include "packages/BankCollectionPackage.h"
#include "packages/SetPackageExport.h"
#include "packages/views/BankCollectionExportComponent.h"
#include "ui/cartwall/BankTabsLayout.h"

#include "support/ChildProcess.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The centre of Bank tab `index` on the screen.
juce::Point<int> bankTabOnScreen (juce::Rectangle<int> mainWindow, const juce::StringArray& names, int index)
{
    std::vector<BankTabSource> sources;
    for (const auto& name : names)
        sources.push_back ({ name, -1 });
    MainLayoutInput input;
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = names.size();
    const auto area = layoutMainWindow (input).bankTabs;
    return mainWindow.getPosition() + area.getPosition() + layoutBankTabs (sources, area.getWidth()).tabs[(size_t) index].getCentre();
}

juce::String shellIn (const juce::File& folder, const std::string& script)
{
    const auto result = runCommand ({ "sh", "-c", "cd \"$0\" && " + script, folder.getFullPathName().toStdString() });
    return juce::String (result.output).trim() + (result.exitCode == 0 ? "" : "\n<exit " + juce::String (result.exitCode) + ">");
}

// The test process (and the programs it starts) on another machine's HOME.
void useHome (const juce::File& home)
{
    const auto set = [&] (const char* variable, const juce::String& sub)
    {
        const auto folder = sub.isEmpty() ? home : home.getChildFile (sub);
        folder.createDirectory();
        ::setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    };
    set ("HOME", {});
    set ("XDG_CONFIG_HOME", ".config");
    set ("XDG_STATE_HOME", ".local/state");
    set ("XDG_DATA_HOME", ".local/share");
    set ("XDG_CACHE_HOME", ".cache");
    home.getChildFile ("Documents").createDirectory();
}

bool soxTone (const juce::File& file, int frequency, double seconds)
{
    file.getParentDirectory().createDirectory();
    return runCommand ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.getFullPathName().toStdString(), "synth",
                         std::to_string (seconds), "sine", std::to_string (frequency), "vol", "0.5" })
               .exitCode
           == 0;
}
} // namespace

TEST (BankPackageProcessTest, ABankExportedOnOneMachineReplacesItsNamesakeOnAnother)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "unzip", "jq", "sha256sum", "sox" });
        ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ASSERT_TRUE (ensureDialogAnsweringSession());
    // The program slot first, held across both machines' programs, then the
    // JACK server's: the order every whole-program test takes them in.
    MachineSlot programs { "app-process", appProcessSlots() };
    ASSERT_TRUE (programs.acquire());
    JackServer server;
    ASSERT_TRUE (server.start());
    TempDir machines;
    const auto homeA = isolatedHome();
    const auto homeB = machines.file ("home-b");
    const auto exchange = machines.file ("exchange");
    ASSERT_TRUE (exchange.createDirectory());
    const auto sting = machines.file ("studio/sting.wav");
    const auto bed = machines.file ("studio/bed.wav");
    ASSERT_TRUE (soxTone (sting, 440, 2.0));
    ASSERT_TRUE (soxTone (bed, 220, 3.0));
    const auto package = exchange.getChildFile ("Jingles.tarvelobankpkg");

    // Machine A.
    {
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
        const auto setA = writeListedSet ("Show A", [&] (SetModel& model)
        {
            model.banks[0].name = "Jingles";
            model.banks[1].name = "Beds";
            model.banks[2].name = "Spare";
            const juce::File files[] = { sting, bed, sting };
            for (int slot = 0; slot < 3; ++slot)
            {
                auto& cart = model.getOrCreateCart (0, slot);
                cart.name = "Jingle " + juce::String (slot + 1);
                cart.filePath = files[slot].getFullPathName();
            }
            auto& gained = *model.findCart (0, 0);
            gained.audio.gainState = InheritState::override;
            gained.audio.gainOverrideDb = -6.0f;
            auto& looped = *model.findCart (0, 1);
            looped.playback.behaviorState = InheritState::override;
            looped.playback.behaviorOverride = CartBehavior::looped;
            model.getOrCreateCart (1, 0).filePath = bed.getFullPathName();
            model.getOrCreateCart (2, 0).filePath = sting.getFullPathName();
        });
        ASSERT_TRUE (setA.existsAsFile());

        ProgramUnderTest program;
        ASSERT_TRUE (program.prepare());
        const auto opened = program.startOnSet (setA);
        ASSERT_TRUE (opened.has_value());
        const auto window = *opened;
        const auto pid = program.process().pid();
        const auto& display = program.displayName();

        // The Jingles tab's menu (a right click), "Export bank...".
        const auto tab = bankTabOnScreen (window, { "Jingles", "Beds", "Spare", "Bank 4" }, 0);
        ASSERT_TRUE (chooseFromBankTabMenu (display, pid, tab, "Export bank...")) << program.log();
        const auto question = waitForWindowTitled (display, pid, "Export Bank Package");
        ASSERT_TRUE (question.has_value()) << program.log();
        program.screenshot ("bank-export-mode.png");
        const QuestionDialog mode { CustomConfirmDialog::information, "Export Bank Package", "Exporting Bank: Jingles (3 cue pads).",
                                    { { "Metadata Only", {} }, { "Include Media Files", {} }, { "Cancel", {} } } };
        ASSERT_TRUE (answerQuestion (display, pid, *question, mode, 1)) << program.log();

        const auto chooser = waitForWindowTitled (display, pid, "Export Bank Package (with media)");
        ASSERT_TRUE (chooser.has_value()) << program.log();
        ASSERT_TRUE (program.typeIntoChooser (*chooser, exchange.getChildFile ("Jingles.zip")));

        const auto done = waitForWindowTitled (display, pid, "Bank Export Complete");
        ASSERT_TRUE (done.has_value()) << program.log();
        program.screenshot ("bank-export-complete.png");
        EXPECT_TRUE (program.log().contains ("[status] Exported Bank \"Jingles\"" + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "))
                                             + "Jingles.tarvelobankpkg (2 media)"))
            << program.log();
        const QuestionDialog complete { CustomConfirmDialog::information, "Bank Export Complete", "Bank Package written to:",
                                        { { "OK", {} } } };
        EXPECT_TRUE (answerQuestion (display, pid, *done, complete, 0));

        ASSERT_TRUE (package.existsAsFile()) << program.log();
        const auto quoted = "\"" + package.getFileName().toStdString() + "\"";
        EXPECT_EQ (shellIn (exchange, "unzip -Z1 " + quoted + " | sed 's#media/assets/[^/]*/#media/assets/K/#'"),
                   "tarvelo-bank.json\nmanifest.json\nbank-data/bank.json\nmedia/media-manifest.json\n"
                   "media/assets/K/sting.wav\nmedia/assets/K/bed.wav\nchecksums/files.sha256");
        EXPECT_EQ (shellIn (exchange, "mkdir -p x && cd x && unzip -q ../" + quoted
                                          + " && sha256sum -c --quiet checksums/files.sha256 && echo verified"),
                   "verified");
        EXPECT_EQ (shellIn (exchange, "jq -c '[.package_format_version, (.package_format_version|type)]' x/tarvelo-bank.json"),
                   "[\"1\",\"string\"]");
        EXPECT_EQ (shellIn (exchange, "jq -c '[.media_count, .missing_media_count, .media_included]' x/manifest.json"), "[2,0,true]");
        EXPECT_EQ (shellIn (exchange, "jq -c '[.carts[0].audio_gain_state, .carts[0].gain_db, .carts[1].pb_behavior_override]' "
                                      "x/bank-data/bank.json"),
                   "[\"override\",-6,\"looped\"]");
        EXPECT_EQ (querySqlite (setA, "SELECT event_message FROM set_history_logs WHERE event_type = 'bank.exported';"),
                   "Jingles.tarvelobankpkg");
        EXPECT_FALSE (shellIn (exchange, "ls -a").contains (".tmp-"));

        // The tab's "Export bank collection...": its window (PNG), "Spare"
        // unticked, "Export", a name typed.
        ASSERT_TRUE (chooseFromBankTabMenu (display, pid, tab, "Export bank collection...")) << program.log();
        const auto selection = waitForWindowTitled (display, pid, "Export Bank Collection Package");
        ASSERT_TRUE (selection.has_value()) << program.log();
        BankCollectionExportComponent twin;
        twin.setBanks ({ { "Jingles", 0, 3 }, { "Beds", 1, 1 }, { "Spare", 2, 1 }, { "Bank 4", 3, 0 } }, "Show A");
        twin.setSize (selection->width, selection->height);
        const juce::Point<int> origin (selection->x, selection->y);
        const auto list = twin.getList().getBounds();
        const auto rowCentre = [&] (int row)
        { return origin + juce::Point<int> (list.getX() + 60, list.getY() + 1 + row * BankCollectionExportComponent::rowHeight + 11); };
        ASSERT_TRUE (program.click (rowCentre (2)));
        ASSERT_TRUE (program.click (rowCentre (3)));
        juce::Thread::sleep (300);
        program.screenshot ("bank-collection-export.png");
        ASSERT_TRUE (program.click (origin + twin.getExportButton().getBounds().getCentre()));
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto found = program.findWindow ([&] (const TopLevelWindow& w)
            { return w.name == "Export Bank Collection Package" && w.id != selection->id; });
            return found.has_value();
        })) << program.log();
        const auto fileChooser = program.findWindow ([&] (const TopLevelWindow& w)
                                                     { return w.name == "Export Bank Collection Package" && w.id != selection->id; });
        ASSERT_TRUE (fileChooser.has_value());
        ASSERT_TRUE (program.typeIntoChooser (*fileChooser, exchange.getChildFile ("Pack.tarvelopkg")));
        const auto collectionDone = waitForWindowTitled (display, pid, "Bank Collection Export Complete");
        ASSERT_TRUE (collectionDone.has_value()) << program.log();
        const QuestionDialog collectionComplete { CustomConfirmDialog::information, "Bank Collection Export Complete",
                                                  "Bank Collection Package written to:", { { "OK", {} } } };
        EXPECT_TRUE (answerQuestion (display, pid, *collectionDone, collectionComplete, 0));
        EXPECT_EQ (shellIn (exchange, "unzip -Z1 Pack.tarvelopkg | grep '^bank-collection/'"),
                   "bank-collection/collection-export.json\nbank-collection/banks/bank-001.json\n"
                   "bank-collection/banks/bank-002.json");
        EXPECT_EQ (shellIn (exchange, "unzip -p Pack.tarvelopkg bank-collection/collection-export.json | "
                                      "jq -c '[.collection_name, [.banks[].name]]'"),
                   "[\"Show A collection\",[\"Jingles\",\"Beds\"]]");
        EXPECT_TRUE (querySqlite (setA, "SELECT details_json FROM set_history_logs WHERE event_type = 'bank_collection.exported';")
                         .contains ("\"bank_count\": 2"));

        program.process().signal (SIGTERM);
        EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    }

    // Machine B: its own HOME, an empty Bank "Cues" and the namesake.
    useHome (homeB);
    ASSERT_TRUE (ProgramUnderTest::freshProfile());
    const auto own = machines.file ("b-studio/own.wav");
    ASSERT_TRUE (soxTone (own, 330, 1.0));
    const auto setB = writeListedSet ("Show B", [&] (SetModel& model)
    {
        model.banks[0].name = "Cues";
        model.banks[0].midiNote = 60;
        model.banks[1].name = " jingles";
        model.getOrCreateCart (1, 5).filePath = own.getFullPathName();
        model.getOrCreateCart (2, 0).filePath = own.getFullPathName();
        model.getOrCreateCart (3, 0).filePath = own.getFullPathName();
    });
    ASSERT_TRUE (setB.existsAsFile());
    const auto identityBefore = querySqlite (setB, "SELECT id || '|' || idx || '|' || name || '|' || stable_bank_id FROM banks "
                                                   "WHERE name = ' jingles';");
    ASSERT_FALSE (identityBefore.startsWith ("<error>")) << identityBefore;

    // The program's log is machine B's: its debug log lies under B's HOME.
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    const auto opened = program.startOnSet (setB);
    ASSERT_TRUE (opened.has_value());
    const auto window = *opened;
    const auto pid = program.process().pid();
    const auto& display = program.displayName();

    // The operator's route: File, "Import bank...", the package's path typed
    // into the program's "Import Package" chooser.
    ASSERT_TRUE (chooseFromFileMenu (display, pid, window, "Import bank...")) << program.log();
    const auto importChooser = waitForWindowTitled (display, pid, "Import Package");
    ASSERT_TRUE (importChooser.has_value()) << program.log();
    ASSERT_TRUE (program.typeIntoChooser (*importChooser, package));
    auto preview = waitForWindowTitled (display, pid, "Import Tarvelo Bank Package");
    ASSERT_TRUE (preview.has_value()) << program.log();
    program.screenshot ("bank-import-preview.png");
    EXPECT_TRUE (program.log().contains ("buttons=New Copy|Replace|Merge|Cancel")) << program.log();
    const QuestionDialog previewDialog { CustomConfirmDialog::information, "Import Tarvelo Bank Package",
                                         "Imported Package: Jingles.tarvelobankpkg",
                                         { { "New Copy", {} }, { "Replace", {} }, { "Merge", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display, pid, *preview, previewDialog, 1)) << program.log();
    auto confirm = waitForWindowTitled (display, pid, "Replace Bank \" jingles\"?");
    ASSERT_TRUE (confirm.has_value()) << program.log();
    const QuestionDialog replace { CustomConfirmDialog::warning, "Replace Bank \" jingles\"?",
                                   "This will replace the Bank's cue pads and settings with the imported Bank. The Bank keeps "
                                   "its position in the tab strip and its stable identity. Existing media files will not be "
                                   "deleted.",
                                   { { "Replace", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display, pid, *confirm, replace, 0)) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("Replaced Bank \" jingles\" with 3 cue pad(s) from package."); }))
        << program.log();

    EXPECT_EQ (querySqlite (setB, "SELECT id || '|' || idx || '|' || name || '|' || stable_bank_id FROM banks WHERE idx = 1;"),
               identityBefore);
    EXPECT_EQ (querySqlite (setB, "SELECT count(*) FROM carts c JOIN banks b ON b.id = c.bank_id WHERE b.idx = 1 "
                                  "AND c.file_path LIKE '%/imported-media/by-key/%';"),
               "3");
    EXPECT_EQ (querySqlite (setB, "SELECT count(*) FROM carts c JOIN banks b ON b.id = c.bank_id WHERE b.idx = 1;"), "3");
    EXPECT_EQ (querySqlite (setB, "SELECT group_concat(c.slot || ':' || c.name, ',') FROM (SELECT * FROM carts ORDER BY slot) c "
                                  "JOIN banks b ON b.id = c.bank_id WHERE b.idx = 1;"),
               "0:Jingle 1,1:Jingle 2,2:Jingle 3");
    EXPECT_EQ (querySqlite (setB, "SELECT json_extract(details_json, '$.cue_pad_count') || ',' || "
                                  "json_extract(details_json, '$.existing_bank_name') FROM set_history_logs "
                                  "WHERE event_type = 'bank.replaced_from_package';"),
               "3, jingles");
    EXPECT_EQ (querySqlite (setB, "PRAGMA integrity_check;"), "ok");
    EXPECT_TRUE (app::appDataRoot().getChildFile ("package-operations").findChildFiles (juce::File::findFiles, false, "*.json").isEmpty());

    // The collection, handed over by a second start, Skip Matching:
    // "Jingles" matches " jingles" and stays out; "Beds" takes the empty
    // "Cues", which the preview names.
    {
        ChildProcess second;
        ASSERT_TRUE (second.start ({ builtExecutable ("tarvelo").getFullPathName().toStdString(),
                                     exchange.getChildFile ("Pack.tarvelopkg").getFullPathName().toStdString() },
                                   { "DISPLAY=" + display }));
        EXPECT_GE (second.wait (programWaitMs), 0);
    }
    auto collectionPreview = waitForWindowTitled (display, pid, "Import Tarvelo Bank Collection Package");
    ASSERT_TRUE (collectionPreview.has_value()) << program.log();
    program.screenshot ("bank-collection-import-preview.png");
    EXPECT_TRUE (program.log().contains ("matching=1 mediaNotFound=0 buttons=Import All as New|Skip Matching|Cancel")) << program.log();
    const QuestionDialog collectionDialog { CustomConfirmDialog::information, "Import Tarvelo Bank Collection Package",
                                            "Imported Package: Pack.tarvelopkg",
                                            { { "Import All as New", {} }, { "Skip Matching", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display, pid, *collectionPreview, collectionDialog, 1)) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Imported Bank Collection \"Show A collection\""); }))
        << program.log();
    EXPECT_EQ (querySqlite (setB, "SELECT name || '|' || midi_note FROM banks WHERE idx = 0;"), "Beds|-1");
    EXPECT_EQ (querySqlite (setB, "SELECT count(*) FROM banks;"), "4");
    EXPECT_EQ (querySqlite (setB, "SELECT json_extract(details_json, '$.skipped_matching_count') || ',' || "
                                  "json_extract(details_json, '$.imported_bank_count') FROM set_history_logs "
                                  "WHERE event_type = 'bank_collection.imported';"),
               "1,1");

    // The replaced Bank's first pad, in the second of the four panels, sounds.
    JackRecorder recorder ("bank-package-recorder", 1, 30.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    const auto pad = padOnScreen (window, 1, 0, 4).getCentre();
    recorder.startRecording();
    EXPECT_TRUE (program.clickUntilHeard (pad, recorder, (long) (deviceRate / 4), 60000)) << program.log();
    recorder.stopRecording();
    program.screenshot ("bank-import-replaced.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    useHome (homeA);
}

// A Bank Collection imported with "Skip Matching" into a Set that already
// has a non-empty "Jingles", an empty Bank named "Spare" and an empty
// placeholder "Bank 3" (a default name, which matches nothing), through the
// operator's route (File, "Import bank...", the path typed into the
// program's chooser, the preview's "Skip Matching"). The package's
// "Jingles" and "Spare" are skipped: the Set keeps its own "Jingles" and
// "Spare" as they were, and the skipped Banks' media are not written into
// the media cache. "Bank 3" takes the placeholder's place, "Other" is
// added. sqlite3 on the saved Set file shows every Bank the Set had and
// every Bank not skipped.
TEST (BankPackageProcessTest, SkipMatchingKeepsEveryBankOfTheSetAndWritesNoSkippedMedia)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "sox" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ASSERT_TRUE (ensureDialogAnsweringSession());
    ProgramUnderTest program;
    JackServer server;
    ASSERT_TRUE (program.prepareOnJack (server));
    ASSERT_TRUE (ProgramUnderTest::freshProfile());
    TempDir studio;
    // One file per packaged Bank, so that the cache shows whose media came.
    const auto jingle = studio.file ("jingle.wav");
    const auto spare = studio.file ("spare.wav");
    const auto bed = studio.file ("bed.wav");
    const auto other = studio.file ("other.wav");
    ASSERT_TRUE (soxTone (jingle, 440, 1.0));
    ASSERT_TRUE (soxTone (spare, 550, 1.0));
    ASSERT_TRUE (soxTone (bed, 220, 1.0));
    ASSERT_TRUE (soxTone (other, 330, 1.0));

    // The collection, written by the program's own exporter.
    const auto package = studio.file ("Pack.tarvelopkg");
    {
        BankCollectionPackage::ExportRequest request;
        request.destination = package;
        request.temporaryPackage = SetPackage::makeExportTemporaries (package, {}, "op").temporaryPackage;
        request.sourceSetName = "Elsewhere";
        request.sourceSetStableId = "set-elsewhere";
        const std::vector<std::pair<juce::String, std::vector<juce::File>>> banks {
            { "Jingles", { jingle } }, { "Spare", { spare } }, { "Bank 3", { bed, bed } }, { "Other", { other } } };
        for (const auto& [name, files] : banks)
        {
            Bank bank;
            bank.name = name;
            bank.stableBankId = "stable-" + name;
            bank.bankFingerprint = "fingerprint-" + name;
            request.banks.push_back (bank);
            std::vector<Cart> carts;
            for (const auto& file : files)
            {
                Cart cart;
                cart.slot = (int) carts.size();
                cart.name = name + " " + juce::String (cart.slot + 1);
                cart.filePath = file.getFullPathName();
                carts.push_back (cart);
            }
            request.carts.push_back (std::move (carts));
        }
        request.options.includeMedia = true;
        request.options.collectionName = "Pack";
        BankCollectionPackage::ExportResult result;
        juce::String error;
        ASSERT_TRUE (BankCollectionPackage::exportCollection (request, result, error, {})) << error;
    }

    const auto own = studio.file ("own.wav");
    ASSERT_TRUE (soxTone (own, 660, 1.0));
    const auto set = writeListedSet ("Target", [&] (SetModel& model)
    {
        model.banks[0].name = "Jingles";
        model.banks[1].name = "Spare";
        model.banks[2].name = "Bank 3";
        model.banks[3].name = "Live";
        model.getOrCreateCart (0, 0).filePath = own.getFullPathName();
        model.getOrCreateCart (3, 0).filePath = own.getFullPathName();
    });
    ASSERT_TRUE (set.existsAsFile());
    const auto banksOnDisk = [&]
    {
        return querySqlite (set, "SELECT group_concat(name || ':' || pads, ', ') FROM (SELECT b.name, (SELECT count(*) "
                                 "FROM carts c WHERE c.bank_id = b.id) AS pads FROM banks b ORDER BY b.idx);");
    };
    ASSERT_EQ (banksOnDisk(), "Jingles:1, Spare:0, Bank 3:0, Live:1");
    const auto ownJingles = querySqlite (set, "SELECT b.id || '|' || b.stable_bank_id || '|' || c.file_path FROM banks b "
                                              "JOIN carts c ON c.bank_id = b.id WHERE b.idx = 0;");

    const auto opened = program.startOnSet (set);
    ASSERT_TRUE (opened.has_value());
    const auto window = *opened;
    const auto pid = program.process().pid();
    const auto& display = program.displayName();
    ASSERT_TRUE (chooseFromFileMenu (display, pid, window, "Import bank...")) << program.log();
    const auto chooser = waitForWindowTitled (display, pid, "Import Package");
    ASSERT_TRUE (chooser.has_value()) << program.log();
    ASSERT_TRUE (program.typeIntoChooser (*chooser, package));
    const auto preview = waitForWindowTitled (display, pid, "Import Tarvelo Bank Collection Package");
    ASSERT_TRUE (preview.has_value()) << program.log();
    program.screenshot ("bank-collection-skip-matching-preview.png");
    EXPECT_TRUE (program.log().contains ("matching=2 mediaNotFound=0 buttons=Import All as New|Skip Matching|Cancel"))
        << program.log();
    const QuestionDialog question { CustomConfirmDialog::information, "Import Tarvelo Bank Collection Package",
                                    "Imported Package: Pack.tarvelopkg",
                                    { { "Import All as New", {} }, { "Skip Matching", {} }, { "Cancel", {} } } };
    ASSERT_TRUE (answerQuestion (display, pid, *preview, question, 1)) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Imported Bank Collection \"Pack\""); }))
        << program.log();
    program.screenshot ("bank-collection-skip-matching-imported.png");

    EXPECT_EQ (banksOnDisk(), "Jingles:1, Spare:0, Bank 3:2, Live:1, Other:1");
    EXPECT_EQ (querySqlite (set, "SELECT b.id || '|' || b.stable_bank_id || '|' || c.file_path FROM banks b "
                                 "JOIN carts c ON c.bank_id = b.id WHERE b.idx = 0;"),
               ownJingles);
    EXPECT_EQ (querySqlite (set, "SELECT json_extract(details_json, '$.skipped_matching_count') || ',' || "
                                 "json_extract(details_json, '$.imported_bank_count') FROM set_history_logs "
                                 "WHERE event_type = 'bank_collection.imported';"),
               "2,2");
    EXPECT_EQ (querySqlite (set, "PRAGMA integrity_check;"), "ok");
    // The media cache holds what the imported Banks play, and nothing of the
    // skipped ones.
    juce::StringArray cached;
    for (const auto& file : app::appDataRoot().getChildFile ("imported-media/by-key").findChildFiles (juce::File::findFiles, true))
        cached.add (file.getFileName());
    cached.sort (false);
    EXPECT_EQ (cached, juce::StringArray ({ "bed.wav", "other.wav" })) << cached.joinIntoString (", ");
    EXPECT_EQ (querySqlite (set, "SELECT count(*) FROM carts WHERE file_path LIKE '%jingle.wav' OR file_path LIKE '%spare.wav';"),
               "0");
    EXPECT_TRUE (app::appDataRoot().getChildFile ("package-operations").findChildFiles (juce::File::findFiles, false, "*.json").isEmpty());

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
