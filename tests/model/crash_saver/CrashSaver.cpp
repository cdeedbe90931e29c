// Saves a Set file over and over until it is killed. Each save writes one
// "generation": the display name "gen N" and 10 + N % 7 pads named
// "gen N pad K". After each committed save the generation is written to the
// acknowledgement file (atomically), so the test knows what must survive.
//
// Usage: model_crash_saver <set file> <acknowledgement file>
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"

#include <cstdio>

using namespace tarvelo;

int main (int argc, char** argv)
{
    if (argc != 3)
        return 64;
    const juce::File file (juce::String::fromUTF8 (argv[1]));
    const juce::File ack (juce::String::fromUTF8 (argv[2]));

    SQLiteSetStore store;
    if (! store.open (file, SQLiteSetStore::OpenMode::ReadWrite))
    {
        std::fprintf (stderr, "open: %s\n", store.openFailureMessage().toRawUTF8());
        return 2;
    }
    SetModel model;
    if (! store.loadInto (model))
        return 3;

    for (int generation = model.displayName.fromFirstOccurrenceOf ("gen ", false, false).getIntValue() + 1;; ++generation)
    {
        const juce::String tag ("gen " + juce::String (generation));
        model.displayName = tag;
        model.carts.clear();
        for (int k = 0; k < 10 + generation % 7; ++k)
        {
            auto& pad = model.getOrCreateCart (k % 4, k);
            pad.name = tag + " pad " + juce::String (k);
            pad.audio.gainState = InheritState::override;
            pad.audio.gainOverrideDb = -(float) (generation % 50);
        }
        model.banks[1].audioDefaults.fadeOutMs = generation % 5000;
        if (! store.save (model))
            return 4;
        // Written beside and renamed over: JUCE's own replace deletes the
        // target first, and a kill in that gap would hide the last ack.
        const auto pending = ack.getSiblingFile (ack.getFileName() + ".pending");
        if (! pending.replaceWithText (juce::String (generation))
            || std::rename (pending.getFullPathName().toRawUTF8(), ack.getFullPathName().toRawUTF8()) != 0)
            return 5;
    }
}
