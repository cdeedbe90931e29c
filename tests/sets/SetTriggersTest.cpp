// Set trigger storage: the stored text of "set.triggers", its lenient
// reading, one key chord per Set, and writes that keep what other instances
// stored (a second settings store on the same file, and a real second
// process).
#include "settings/SettingsTestSupport.h"
#include "sets/SetTriggerStore.h"
#include "support/CapturingLogger.h"
#include "support/ChildProcess.h"
#include "support/LockHolderProcess.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using Binding = SetTriggerBinding;
using Bindings = std::vector<SetTriggerBinding>;

TEST (SetTriggerJsonTest, StoredTextIsOneLineOfLiveBindingsInListOrder)
{
    // Each row reads Set id, key, channel, note. A note of -1 means no note, so a row is live when
    // it names a Set and has a key or a note of 0 or more.
    const Bindings bindings {
        { "set-b", "ctrl + F5", 0, -1 },
        { "", "ctrl + F6", 0, -1 },     // no Set: left out
        { "set-a", "", 2, 40 },         // a note without a key
        { "set-c", "", 0, -1 },         // neither key nor note: left out
        { "set-d", "numpad 7", 16, 127 },
    };
    // The comparison is exact, so member order, the space after each colon and the ", " between
    // elements are part of the format. The adjacent literals join into one line, and "ch" and
    // "note" are written even when they hold 0 and -1.
    EXPECT_EQ (setTriggersToJson (bindings),
               R"([{"set": "set-b", "key": "ctrl + F5", "ch": 0, "note": -1}, )"
               R"({"set": "set-a", "key": "", "ch": 2, "note": 40}, )"
               R"({"set": "set-d", "key": "numpad 7", "ch": 16, "note": 127}])");
    // A list with nothing to store still gives a JSON array, never an empty text; the same holds
    // when its one binding is dropped for having neither key nor note.
    EXPECT_EQ (setTriggersToJson ({}), "[]");
    EXPECT_EQ (setTriggersToJson ({ { "x", "", 0, -1 } }), "[]");

    // What is written reads back unchanged, the note-only binding included.
    const Bindings live { bindings[0], bindings[2], bindings[4] };
    EXPECT_EQ (parseSetTriggers (setTriggersToJson (bindings)), live);
}

TEST (SetTriggerJsonTest, ReadingIsLenient)
{
    struct Case
    {
        const char* what;
        const char* text;
        Bindings expected;
    };
    // Text that is not a JSON array yields an empty list, while a bad element costs only itself.
    // In the last row six of the seven elements lack a Set, a trigger or the object form, so only
    // "c" survives, with the missing note read as -1 and its channel 5 kept.
    const Case cases[] = {
        { "empty text", "", {} },
        { "not JSON", "ctrl + F5", {} },
        { "an object instead of an array", R"({"set": "a", "key": "F5", "ch": 0, "note": -1})", {} },
        { "any member order; missing ch and note", R"([{"key": "F5", "set": "a"}])", { { "a", "F5", 0, -1 } } },
        { "a note alone, channel 0", R"([{"set": "a", "note": 40}])", { { "a", "", 0, 40 } } },
        { "invalid elements dropped, the rest kept in order",
          R"([{"set": "a"}, 7, "text", {"key": "F1"}, {"set": "", "key": "F2"}, {"set": "b", "key": "", "note": -1},)"
          R"( {"set": "c", "key": "F3", "ch": 5}])",
          { { "c", "F3", 5, -1 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseSetTriggers (c.text), c.expected) << c.what;
}

// Each case checks both results of the call: the returned number of other Sets that lost the
// chord, and the list it edits in place. That edit also replaces the stored Set's own earlier
// entry.
TEST (SetTriggerChordTest, AChordBelongsToOneSet)
{
    struct Case
    {
        const char* what;
        Bindings before;
        Binding stored;
        int cleared;
        Bindings after;
    };
    // In the first row A loses its key but note 36 keeps the entry alive, at its old place. In the
    // second nothing would be left of A, so the entry goes and C moves up; both count as 1. An
    // empty key is no chord, so two note-only bindings never take anything from each other.
    const Case cases[] = {
        { "Ctrl+K from A, which keeps its note",
          { { "A", "ctrl + K", 0, 36 } }, { "B", "ctrl + K", 0, -1 }, 1,
          { { "A", "", 0, 36 }, { "B", "ctrl + K", 0, -1 } } },
        { "Ctrl+K from A, which had only that key and goes",
          { { "A", "ctrl + K", 0, -1 }, { "C", "F3", 0, -1 } }, { "B", "ctrl + K", 0, -1 }, 1,
          { { "C", "F3", 0, -1 }, { "B", "ctrl + K", 0, -1 } } },
        { "ctrl + shift + A names A's ctrl + A: Shift is carried by the character",
          { { "A", "ctrl + A", 0, -1 } }, { "B", "ctrl + shift + A", 0, -1 }, 1,
          { { "B", "ctrl + shift + A", 0, -1 } } },
        { "Shift+1 names 1 (the characters differ on a keyboard, the chord rule does not)",
          { { "A", "1", 0, -1 } }, { "B", "shift + 1", 0, -1 }, 1, { { "B", "shift + 1", 0, -1 } } },
        { "Shift+F5 is not F5", { { "A", "F5", 0, -1 } }, { "B", "shift + F5", 0, -1 }, 0,
          { { "A", "F5", 0, -1 }, { "B", "shift + F5", 0, -1 } } },
        { "a note is shared, not taken", { { "A", "", 0, 40 } }, { "B", "", 0, 40 }, 0,
          { { "A", "", 0, 40 }, { "B", "", 0, 40 } } },
        { "storing moves the Set's binding to the end",
          { { "B", "F1", 0, -1 }, { "A", "F2", 0, -1 } }, { "B", "F3", 0, -1 }, 0,
          { { "A", "F2", 0, -1 }, { "B", "F3", 0, -1 } } },
        { "clearing key and note removes the Set's entry",
          { { "B", "F1", 0, 3 }, { "A", "F2", 0, -1 } }, { "B", "", 0, -1 }, 0, { { "A", "F2", 0, -1 } } },
    };
    for (const auto& c : cases)
    {
        auto list = c.before;
        EXPECT_EQ (clearTriggerChordFromOtherSets (list, c.stored), c.cleared) << c.what;
        EXPECT_EQ (list, c.after) << c.what;
    }
}

// Gives each test its own settings folder and collects the status messages of every trigger store
// it makes. "dir" has to be declared before "folder", whose initializer uses it.
class SetTriggerStoreTest : public testing::Test
{
protected:
    test::TempDir dir;
    juce::File folder = dir.file ("appdata");
    std::unique_ptr<test::SettingsInstance> settings;
    juce::StringArray statuses;

    void SetUp() override
    {
        folder.createDirectory();
        settings = std::make_unique<test::SettingsInstance> (folder);
    }

    // Loads at once, so a store starts from what the settings hold at this call. The tests with
    // several writers depend on that: a store made before another's write begins with an outdated
    // list.
    std::unique_ptr<SetTriggerStore> makeStore (AppSettingsStore& s)
    {
        auto store = std::make_unique<SetTriggerStore> (s, [this] (const juce::String& t) { statuses.add (t); });
        store->loadSetTriggers();
        return store;
    }

    // Reads the settings file instead of asking a store, so a binding that was only changed in
    // memory would not pass.
    juce::String storedText() { return test::readSettingsFile (folder)["set.triggers"]; }
};

TEST_F (SetTriggerStoreTest, StoresTheExactTextAndLogsAChordTakenFromAnotherSet)
{
    auto triggers = makeStore (settings->store);
    ASSERT_TRUE (triggers->saveSetTriggerBinding ({ "set-a", "ctrl + A", 0, 36 }));
    EXPECT_EQ (storedText(), R"([{"set": "set-a", "key": "ctrl + A", "ch": 0, "note": 36}])");

    test::CapturingLogger log;
    // Shift is not compared for a letter, so this is the chord set-a already has. Set-a keeps its
    // entry for note 36, with an empty key.
    ASSERT_TRUE (triggers->saveSetTriggerBinding ({ "set-b", "ctrl + shift + A", 0, -1 }));
    EXPECT_EQ (storedText(), R"([{"set": "set-a", "key": "", "ch": 0, "note": 36}, )"
                             R"({"set": "set-b", "key": "ctrl + shift + A", "ch": 0, "note": -1}])");
    EXPECT_TRUE (log.contains ("[set.trigger] key override: cleared chord=ctrl + shift + A from 1 other Set(s)"));
    // A note-only binding holds its place with an empty string, which keeps positions in this list
    // equal to positions in the bindings.
    EXPECT_EQ (triggers->getSetTriggerKeys(), juce::StringArray ({ "", "ctrl + shift + A" }));

    // The chord that was moved now fires the later Set only.
    const juce::KeyPress ctrlA ('a', juce::ModifierKeys::ctrlModifier, 0);
    EXPECT_EQ (triggers->stableSetIdForChord (ctrlA), "set-b");
    // The binding was stored with channel 0 and still answers to channel 9, so 0 does not tie a
    // note to one channel. A note without a binding gives an empty id.
    EXPECT_EQ (triggers->stableSetIdForNote (9, 36), "set-a");
    EXPECT_EQ (triggers->stableSetIdForNote (9, 37), "");

    // Removing the last binding stores an empty array; a Set without one
    // needs no write at all.
    std::optional<SetTriggerBinding> removed;
    // The optional second argument receives the binding as it was before removal; the next removal
    // leaves it out.
    ASSERT_TRUE (triggers->removeSetTriggerForSet ("set-b", &removed));
    ASSERT_TRUE (removed.has_value());
    EXPECT_EQ (removed->key, "ctrl + shift + A");
    ASSERT_TRUE (triggers->removeSetTriggerForSet ("set-a"));
    EXPECT_EQ (storedText(), "[]");
    EXPECT_TRUE (triggers->removeSetTriggerForSet ("set-z"));
    EXPECT_TRUE (statuses.isEmpty());
}

TEST_F (SetTriggerStoreTest, TwoInstancesStoringDifferentSetsBothKeepTheirs)
{
    test::SettingsInstance other (folder);
    auto mine = makeStore (settings->store);
    auto theirs = makeStore (other.store);

    // Both started with no triggers; each stores another Set's binding.
    ASSERT_TRUE (mine->saveSetTriggerBinding ({ "set-a", "ctrl + F5", 0, -1 }));
    // This store's own list is still empty here. Writing that list plus set-b would erase set-a,
    // so the save has to start from the file: it then holds a, b; after the next two calls b; then
    // b, c.
    ASSERT_TRUE (theirs->saveSetTriggerBinding ({ "set-b", "ctrl + F6", 0, -1 }));
    ASSERT_TRUE (mine->removeSetTriggerForSet ("set-a"));
    ASSERT_TRUE (mine->saveSetTriggerBinding ({ "set-c", "ctrl + F7", 0, -1 }));

    const auto onDisk = parseSetTriggers (storedText());
    const Bindings expected { { "set-b", "ctrl + F6", 0, -1 }, { "set-c", "ctrl + F7", 0, -1 } };
    EXPECT_EQ (onDisk, expected);
    EXPECT_EQ (mine->getBindings(), expected); // adopted what the file holds

    // A chord stored by the other instance is taken from the Set that had it
    // there, although this instance never saw it.
    ASSERT_TRUE (theirs->saveSetTriggerBinding ({ "set-d", "ctrl + F8", 0, -1 }));
    // Set-d had only this key, so its entry disappears and set-e is appended after b and c.
    ASSERT_TRUE (mine->saveSetTriggerBinding ({ "set-e", "ctrl + F8", 0, -1 }));
    EXPECT_EQ (parseSetTriggers (storedText()),
               (Bindings { { "set-b", "ctrl + F6", 0, -1 }, { "set-c", "ctrl + F7", 0, -1 }, { "set-e", "ctrl + F8", 0, -1 } }));
}

TEST_F (SetTriggerStoreTest, ASecondProcessStoringAnotherSetKeepsBoth)
{
    const auto helper = test::builtExecutable ("tarvelo_sets_helper");
    ASSERT_TRUE (helper.existsAsFile());
    auto mine = makeStore (settings->store); // loaded before the other process writes

    test::ChildProcess other;
    ASSERT_TRUE (other.start ({ helper.getFullPathName().toStdString(), "store-trigger",
                                folder.getFullPathName().toStdString(), "set-b", "ctrl + F5", "-1" }));
    // Waiting for the helper to exit fixes the order of the two writes, which is why set-b comes
    // first in the expected list.
    ASSERT_EQ (other.wait (60000), 0);

    ASSERT_TRUE (mine->saveSetTriggerBinding ({ "set-a", "ctrl + F6", 0, -1 }));
    const Bindings expected { { "set-b", "ctrl + F5", 0, -1 }, { "set-a", "ctrl + F6", 0, -1 } };
    EXPECT_EQ (parseSetTriggers (storedText()), expected);
    EXPECT_EQ (mine->getBindings(), expected);
}

TEST_F (SetTriggerStoreTest, AWriteThatCannotTakeTheSettingsLockChangesNothing)
{
    auto triggers = makeStore (settings->store);
    ASSERT_TRUE (triggers->saveSetTriggerBinding ({ "set-a", "F5", 0, -1 }));
    const auto before = storedText();

    test::ChildProcess holder;
    ASSERT_TRUE (test::startLockHolder (holder, folder, AppSettingsStore::lockName));
    test::CapturingLogger log;
    // Uses the same key as set-a on purpose: a save that changed the list before failing to get
    // the lock would show up below as set-a without its key.
    EXPECT_FALSE (triggers->saveSetTriggerBinding ({ "set-b", "F5", 0, -1 }));
    EXPECT_FALSE (triggers->removeSetTriggerForSet ("set-a"));
    // The holder stays alive until both the save and the removal have been refused.
    holder.kill();

    EXPECT_EQ (storedText(), before);
    EXPECT_EQ (triggers->getBindings(), (Bindings { { "set-a", "F5", 0, -1 } }));
    EXPECT_TRUE (log.contains (SetTriggerStore::saveFailedLogLine));
    // Every refused write reports once, hence the same status twice.
    EXPECT_EQ (statuses, juce::StringArray ({ SetTriggerStore::saveFailedStatus, SetTriggerStore::saveFailedStatus }));
}

} // namespace
} // namespace tarvelo
