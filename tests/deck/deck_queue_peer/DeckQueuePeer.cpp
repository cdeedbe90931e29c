// Usage: deck_queue_peer <library-root> <asset-id>...
// Opens the media library under <library-root> as another instance would,
// reads the run order and appends the assets in one edit. Prints one line:
//   appended=<0|1> rows=<row ids in order, comma-separated> error=<text>
// Exit codes: 0 appended, 1 the edit was refused or failed, 2 usage,
// 3 the library did not open.
#include "deck/DeckQueueAdapter.h"
#include "library/MediaLibrary.h"

#include <iostream>

using namespace tarvelo;

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;
    juce::MessageManager::getInstance();
    int code = 0;
    {
        MediaLibrary library;
        if (! library.open (juce::File (juce::String::fromUTF8 (argv[1]))))
        {
            std::cout << "open failed: " << library.getLastError() << std::endl;
            code = 3;
        }
        else
        {
            deck::DeckQueueAdapter store (library);
            store.readAtStartup();
            juce::StringArray ids;
            for (int i = 2; i < argc; ++i)
                ids.add (juce::String::fromUTF8 (argv[i]));
            const bool appended = store.appendAssets (ids);
            juce::StringArray rowIds;
            for (const auto& row : store.storedRows())
                rowIds.add (juce::String (row.rowId));
            std::cout << "appended=" << (appended ? 1 : 0) << " rows=" << rowIds.joinIntoString (",")
                      << " error=" << (appended ? juce::String() : store.lastError()) << std::endl;
            code = appended ? 0 : 1;
            library.close();
        }
    }
    juce::MessageManager::deleteInstance();
    return code;
}
