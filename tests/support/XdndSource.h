#pragma once

#include <string>
#include <vector>

namespace tarvelo::test
{

// Stands in for a file manager that drags files onto a window of another
// program under Xvfb: an XDND source on its own X connection. It owns the
// XdndSelection, announces "text/uri-list", moves over the target at root
// coordinates, drops, and answers the target's selection requests from its
// own event loop from the first position on (JUCE asks for the list as soon
// as the drag enters, not only at the drop). The list is CRLF-separated
// "file://" URIs with every byte outside the unreserved set and "/"
// percent-encoded. Owned by one test; not thread-safe.
class XdndSource final
{
public:
    explicit XdndSource (const std::string& display);
    ~XdndSource();
    XdndSource (const XdndSource&) = delete;
    XdndSource& operator= (const XdndSource&) = delete;

    bool isOpen() const noexcept { return connection != nullptr; }

    // Drags `paths` over the top-level window `target` to the root point
    // (rootX, rootY) and drops them there. True once the target accepted the
    // position and answered the drop with XdndFinished, false when it did
    // not within `timeoutMs`. `error` says what went wrong.
    bool dropFiles (unsigned long target, int rootX, int rootY, const std::vector<std::string>& paths,
                    int timeoutMs = 30000);
    const std::string& lastError() const noexcept { return error; }

    // The uri list for `paths`, as it is sent.
    static std::string makeUriList (const std::vector<std::string>& paths);

private:
    void* connection = nullptr; // Display*
    unsigned long source = 0;
    std::string error;
};

} // namespace tarvelo::test
