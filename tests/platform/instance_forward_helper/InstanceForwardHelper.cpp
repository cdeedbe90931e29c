// Usage:
//   tarvelo_instance_forward_helper forward <folder> <command line> <timeout ms> [uid]
//       forwards the command line to the primary listening in <folder>,
//       first dropping to the user id when one is given.
//       Exit codes: 0 delivered, 3 no primary, 4 refused, 5 unreachable.
//   tarvelo_instance_forward_helper raw <folder> <text> <uid>
//       as that user, connects without any check, sends the text and reads
//       the one-byte reply. Exit codes: 0 'A', 4 'R', 6 closed without reply.
// Exit code 2: bad arguments or a failed system call.
#include "platform/SingleInstanceChannel.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
bool becomeUser (const char* uidText)
{
    const auto uid = (uid_t) std::atoi (uidText);
    return ::setgid ((gid_t) uid) == 0 && ::setuid (uid) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    using tarvelo::platform::SingleInstanceChannel;
    if (argc < 5)
        return 2;
    const juce::File folder { juce::String (juce::CharPointer_UTF8 (argv[2])) };
    const std::string text (argv[3]);

    if (std::strcmp (argv[1], "raw") == 0)
    {
        if (! becomeUser (argv[4]))
            return 2;
        const int fd = SingleInstanceChannel::connectRaw (folder);
        if (fd < 0)
            return 2;
        ::send (fd, text.data(), text.size(), MSG_NOSIGNAL);
        ::shutdown (fd, SHUT_WR);
        pollfd p { fd, POLLIN, 0 };
        char reply = 0;
        const bool answered = ::poll (&p, 1, 10000) > 0 && ::recv (fd, &reply, 1, 0) == 1;
        ::close (fd);
        return ! answered ? 6 : (reply == 'A' ? 0 : 4);
    }

    if (std::strcmp (argv[1], "forward") != 0)
        return 2;
    if (argc >= 6 && ! becomeUser (argv[5]))
        return 2;

    SingleInstanceChannel channel { folder };
    switch (channel.forwardToPrimary (juce::String (juce::CharPointer_UTF8 (argv[3])), std::atoi (argv[4])))
    {
        case SingleInstanceChannel::ForwardResult::delivered:   return 0;
        case SingleInstanceChannel::ForwardResult::noPrimary:   return 3;
        case SingleInstanceChannel::ForwardResult::refused:     return 4;
        case SingleInstanceChannel::ForwardResult::unreachable: return 5;
    }
    return 2;
}
