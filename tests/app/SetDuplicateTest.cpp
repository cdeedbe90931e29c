// "Duplicate Set..." and Save As of the open Set through the Set session
// flows, with real Set files, locks and sets.db: a copy is never written over
// the Set it copies (by whatever name reaches that file) nor over a Set file
// an instance holds, and another Set's file is still replaced only when the
// operator says so.
#include "AppTestSupport.h"
#include "SetSessionFixture.h"

#include "model/SQLiteSetStore.h"
#include "sets/SetSaveAs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

using namespace tarvelo;

namespace
{

// The tool prints the hash, a space and then the path, so the text before the first space is the
// hash alone. A missing file gives an empty string, which lets a write-ahead log that is absent
// before and after compare as equal, while one that appears or goes away shows as a change.
juce::String duplicateTestSha256 (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    return juce::String (test::runCommand ({ "sha256sum", file.getFullPathName().toStdString() }).output)
        .upToFirstOccurrenceOf (" ", false, false);
}

// Every byte a Set file keeps: the database and its write-ahead log.
juce::String setFileBytes (const juce::File& set)
{
    return duplicateTestSha256 (set) + "|" + duplicateTestSha256 (set.getSiblingFile (set.getFileName() + "-wal"));
}

// Read with the sqlite3 tool, so the rows come from the file and not from the program's model. The
// fixed order by id lets two dumps be compared as plain text.
juce::String historyRowsIn (const juce::File& set)
{
    return juce::String (test::runCommand ({ "sqlite3", "-batch", set.getFullPathName().toStdString(),
                                             "SELECT * FROM set_history_logs ORDER BY id;" }).output).trim();
}

// Each call writes a fresh SetModel and closes the store before returning. The ASSERT leaves only
// this helper, so a failure here is recorded but the calling test runs on.
void writeCopyTestSet (const juce::File& file, const juce::String& name)
{
    SetModel model;
    model.displayName = name;
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite) && store.save (model) && store.close())
        << file.getFullPathName();
}

// Replaces the Save Set As window with a preset answer and drives the asynchronous session calls
// to their end by pumping messages, so that a test body reads as a plain sequence of steps.
class SetDuplicateTest : public test::SetSessionFixture
{
public:
    void start()
    {
        startSession ([this]
        {
            saving().setSaveAsPrompt ([this] (const juce::String&, const juce::File&,
                                              std::function<void (const SaveSetAsDialog::Result&)> onResult)
            {
                // The answer is copied when the prompt is asked for and delivered by a later
                // message, so the caller must pump messages to get it. Changing saveAsAnswer after
                // that point has no effect on a prompt already under way.
                juce::MessageManager::callAsync ([answer = saveAsAnswer, onResult] { onResult (answer); });
            });
        });
    }

    // Loading ends in a later message, so this pumps until no switch is in progress and the file
    // asked for is the open one.
    void openSync (const juce::File& file)
    {
        main->getSetSession().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (test::pumpMessagesUntil ([&]
        {
            const auto& switching = main->getSetSession().switching;
            return ! switching.isSetSwitchInProgress() && switching.getOpenSetFile() == file;
        }));
    }

    // Duplicates the open Set under the name and file the Save Set As window
    // answers; the continuation's result.
    bool duplicateAs (const juce::File& file, const juce::String& name)
    {
        saveAsAnswer = { file, name, false };
        // Left empty until the continuation runs, which tells "no answer yet" from "answered
        // false". On a time-out the EXPECT fails the test and the function returns false.
        std::optional<bool> result;
        saving().saveSetAsThen ([&] (bool ok) { result = ok; });
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return result.has_value(); }));
        return result.value_or (false);
    }

    // One line per row with id, path, name and deletion mark, so comparing two of these strings
    // shows a row that was added, dropped, renamed, moved to another file or marked deleted.
    juce::String registryRows()
    {
        juce::StringArray rows;
        for (const auto& row : main->getSetsRegistry().listAll())
            rows.add (row.stableSetId + " " + row.file.getFullPathName() + " " + row.displayName + " deleted="
                      + row.deletedAt);
        return rows.joinIntoString ("\n");
    }

    // Another live instance (this very process under another instance id:
    // neither ours nor stale) holds the file's lock.
    void lockByAnotherInstance (const juce::File& set)
    {
        auto& locks = main->getRuntime().locks;
        auto info = locks.makeOwnLockInfo (set.getFullPathName(), {}, LockMode::readWrite);
        info.instanceId = "00000000-0000-4000-8000-00000000beef";
        info.instanceNumber = 7;
        info.instanceName = "Studio B";
        info.pid = (std::int64_t) getpid();
        // Written straight to the lock file's path, without acquire(), because acquire() would
        // take the lock for this instance.
        ASSERT_TRUE (SetLockService::writeLockFile (locks.lockFileForPath (set.getFullPathName()), info));
    }

    test::TempDir dir;
    SaveSetAsDialog::Result saveAsAnswer;
};

} // namespace

// Takes a baseline of the open Set's file, history and registry rows, tries a table of targets
// that must be refused, then one target that may be replaced after a question. The baseline is
// checked after each refusal.
TEST_F (SetDuplicateTest, ACopyIsNeverWrittenOverTheSetItCopiesNorOverAHeldSetFile)
{
    start();
    const auto folder = dir.file ("Shows");
    // The folder "sub" has to exist for the path "sub/../Show1.tarvelo" in the table to lead to
    // the file.
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    const auto show = folder.getChildFile ("Show1.tarvelo");
    writeCopyTestSet (show, "Show1");
    openSync (show);
    // A history of its own before the copy is tried.
    ASSERT_TRUE (main->getSetModel().renameBank (0, "Opener"));
    // renameBank() changes the model directly, so the session is told of the edit before the save.
    // That save gives the file the "set.saved" entry the history baseline is checked for below.
    saving().markDirty();
    std::optional<bool> saved;
    saving().saveSetThen ([&] (bool ok) { saved = ok; });
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return saved.has_value(); }));
    ASSERT_TRUE (*saved);

    const auto linkedFolder = dir.file ("Linked shows");
    ASSERT_TRUE (folder.createSymbolicLink (linkedFolder, true));
    const auto alias = dir.file ("Alias.tarvelo");
    ASSERT_TRUE (show.createSymbolicLink (alias, true));
    const auto held = folder.getChildFile ("Held.tarvelo");
    const auto elsewhere = folder.getChildFile ("Elsewhere.tarvelo");
    writeCopyTestSet (held, "Held");
    writeCopyTestSet (elsewhere, "Elsewhere");
    auto& locks = main->getRuntime().locks;
    // Locked by this instance without being the open Set, so the refusal for it can't come from a
    // comparison with the open file.
    ASSERT_EQ (locks.acquire (held.getFullPathName(), {}, LockMode::readWrite).status,
               SetLockService::LockStatus::acquired);
    lockByAnotherInstance (elsewhere);

    const auto stableId = main->getSetModel().stableSetId;
    const auto history = historyRowsIn (show);
    ASSERT_TRUE (history.contains ("set.saved")) << history;
    // Hashed after the sqlite3 tool has read the history, so whatever that tool's opening and
    // closing does to the files is already part of the baseline.
    const auto bytes = setFileBytes (show);
    const auto registry = registryRows();
    const juce::String ownFile = "Show1.tarvelo is this Set's own file: a duplicate needs a name of its own.";

    struct Case
    {
        const char* name;
        juce::File chosen;
        juce::String title;   // the refusal's
        juce::String message; // how it begins
        // The file the chosen path leads to: the open Set's own for the first five cases, the
        // locked file itself for the last two.
        juce::File untouched;
    };
    const std::vector<Case> cases {
        { "its own name", show, "Choose Another Name", ownFile, show },
        { "its name without the extension", folder.getChildFile ("Show1"), "Choose Another Name", ownFile, show },
        { "through \"..\"", juce::File (folder.getFullPathName() + "/sub/../Show1.tarvelo"), "Choose Another Name",
          ownFile, show },
        { "through a link to its folder", linkedFolder.getChildFile ("Show1.tarvelo"), "Choose Another Name", ownFile,
          show },
        { "a link to its file", alias, "Choose Another Name",
          "Alias.tarvelo is this Set's own file: a duplicate needs a name of its own.", show },
        { "a Set file this instance holds", held, "Choose Another Name",
          "Held.tarvelo is open in this instance: a duplicate needs a name of its own.", held },
        { "a Set file another instance holds", elsewhere, "Set Lock Failed", "\"Elsewhere\" is open in ", elsewhere },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto untouchedBytes = setFileBytes (c.untouched);
        boxes->shown.clear();
        // An answer that would let the copy go ahead: if the question were asked by mistake, the
        // target would be overwritten and the byte comparisons below would fail.
        boxes->answer = 0; // "Replace", were it asked
        EXPECT_FALSE (duplicateAs (c.chosen, "Show1"));
        ASSERT_EQ (boxes->shown.size(), 1u) << "the refusal, and no question";
        EXPECT_EQ (boxes->shown[0].title, c.title);
        EXPECT_TRUE (boxes->shown[0].message.startsWith (c.message)) << boxes->shown[0].message;
        EXPECT_TRUE (boxes->shown[0].message.contains ("Nothing was saved."));
        EXPECT_EQ (setFileBytes (c.untouched), untouchedBytes);
        EXPECT_EQ (setFileBytes (show), bytes) << "the Set's own file was written";
        EXPECT_EQ (historyRowsIn (show), history);
        EXPECT_EQ (registryRows(), registry);
        EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), show);
        // A copy takes an id of its own, as the Replace round below shows, so an unchanged id
        // means the model in memory did not become the copy.
        EXPECT_EQ (main->getSetModel().stableSetId, stableId);
    }
    EXPECT_FALSE (folder.getChildFile ("Show1.tarvelo.tmp").exists());

    // Another Set's file is replaced only once the operator says so; the Set
    // copied keeps its file and history either way.
    const auto other = folder.getChildFile ("Other.tarvelo");
    writeCopyTestSet (other, "Other");
    const auto otherBytes = setFileBytes (other);
    // Cancel has to come first: it is compared with the bytes of the untouched file, and Replace
    // then runs against that same file. After Replace the copy is the open Set.
    for (const int answer : { 1, 0 }) // Cancel, then Replace
    {
        SCOPED_TRACE (answer == 0 ? "Replace" : "Cancel");
        boxes->shown.clear();
        boxes->answer = answer;
        EXPECT_EQ (duplicateAs (other, "Show1 copy"), answer == 0);
        ASSERT_FALSE (boxes->shown.empty());
        EXPECT_EQ (boxes->shown[0].title, "Replace Set File?");
        EXPECT_EQ (setFileBytes (other) == otherBytes, answer == 1);
    }
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), other);
    EXPECT_NE (main->getSetModel().stableSetId, stableId);
    EXPECT_EQ (historyRowsIn (show), history);
    juce::String id, fingerprint, name;
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (show, id, fingerprint, name));
    EXPECT_EQ (id, stableId);
    for (const auto& row : main->getSetsRegistry().listAll())
        if (row.stableSetId == stableId)
            EXPECT_FALSE (row.isDeleted()) << "the Set copied is no ghost";
    locks.release (held.getFullPathName());
}
