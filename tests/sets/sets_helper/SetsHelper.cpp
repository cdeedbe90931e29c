// Another instance, for the Sets tests.
//
//   tarvelo_sets_helper hold-write-lock <database> <ready-file>
//     Opens the database, begins a write transaction (SQLite's write lock)
//     and writes <ready-file>; keeps the lock until it is killed.
//
//   tarvelo_sets_helper store-trigger <settings-folder> <stable-set-id> <key> <note>
//     Loads the Set triggers from the settings in the folder and stores one
//     Set's binding, as the Set Settings dialog does. Exit code 0 when the
//     write committed, 1 when it did not.
//
// Exit code 2 on bad usage or when the lock could not be taken.
#include "model/SQLiteDatabase.h"
#include "sets/SetTriggerStore.h"
#include "settings/AppSettingsStore.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{

int holdWriteLock (const juce::File& database, const juce::File& ready)
{
    tarvelo::SQLiteDatabase db;
    if (! db.open (database) || ! db.beginImmediate())
    {
        std::cerr << "could not take the write lock: " << db.lastError() << "\n";
        return 2;
    }
    if (! ready.replaceWithText ("locked"))
        return 2;
    for (;;)
        juce::Thread::sleep (1000);
}

int storeTrigger (const juce::File& folder, const juce::String& stableSetId, const juce::String& key, int note)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (tarvelo::AppSettingsStore::makeStorageOptions (folder));
    tarvelo::AppSettingsStore settings (properties);
    tarvelo::SetTriggerStore triggers (settings, [] (const juce::String& text) { std::cerr << text << "\n"; });
    triggers.loadSetTriggers();
    return triggers.saveSetTriggerBinding ({ stableSetId, key, 0, note }) ? 0 : 1;
}

} // namespace

int main (int argc, char** argv)
{
    const juce::String mode (argc > 1 ? argv[1] : "");
    if (mode == "hold-write-lock" && argc == 4)
        return holdWriteLock (juce::File (argv[2]), juce::File (argv[3]));
    if (mode == "store-trigger" && argc == 6)
        return storeTrigger (juce::File (argv[2]), argv[3], argv[4], juce::String (argv[5]).getIntValue());
    std::cerr << "usage: tarvelo_sets_helper hold-write-lock <database> <ready-file>\n"
                 "       tarvelo_sets_helper store-trigger <settings-folder> <stable-set-id> <key> <note>\n";
    return 2;
}
