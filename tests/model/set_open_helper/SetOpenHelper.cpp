// Usage: model_set_open_helper <uid> <rw|ro> <set-file>
// Becomes user <uid> (group <uid> too, no supplementary groups), opens the
// Set file through the store in the mode given and prints one line:
//   opened=<0|1> kind=<SetOpenFailure> fault=<SetFileFault> message=<text on one line>
// Exit codes: 0 done, 2 usage, 3 the user could not be changed.
#include "model/SQLiteSetStore.h"

#include <grp.h>
#include <iostream>
#include <unistd.h>

using namespace tarvelo;

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const auto uid = (uid_t) std::atoi (argv[1]);
    if (::setgroups (0, nullptr) != 0 || ::setgid ((gid_t) uid) != 0 || ::setuid (uid) != 0)
        return 3;

    const bool readWrite = std::string (argv[2]) == "rw";
    SQLiteSetStore store;
    const bool opened = store.open (juce::File (juce::String::fromUTF8 (argv[3])),
                                    readWrite ? SQLiteSetStore::OpenMode::ReadWrite : SQLiteSetStore::OpenMode::ReadOnly);
    std::cout << "opened=" << (opened ? 1 : 0) << " kind=" << (int) store.openFailureKind()
              << " fault=" << (int) store.openFileFault()
              << " message=" << (opened ? juce::String() : store.openFailureMessage()).replace ("\n", " ").toStdString()
              << std::endl;
    store.close();
    return 0;
}
