#pragma once

// A real write failure for import tests: while one of these lives, no file
// of this process may grow past `bytes` (RLIMIT_FSIZE); a write beyond it
// fails with EFBIG ("File too large") instead of the signal ending the
// process. Tests run as root, so permissions cannot stop a write.
#include <csignal>
#include <sys/resource.h>

namespace tarvelo::test
{

class ScopedFileSizeLimit final
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &before);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = bytes;
        applied = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

    bool applied = false;

private:
    rlimit before {};
    void (*previousHandler) (int) = SIG_DFL;
};

// What `work` returns when run while no file may grow past `bytes`.
template <typename Work>
auto underFileSizeLimit (rlim_t bytes, Work&& work)
{
    const ScopedFileSizeLimit limit (bytes);
    return work();
}

} // namespace tarvelo::test
