#pragma once

#include <string>
#include <vector>

// A small Xlib helper for the real-process tests: there is no window manager
// under Xvfb, so the tests list the program's top-level windows themselves
// and close them politely with WM_DELETE_WINDOW, as a window manager would.
namespace tarvelo::test
{

struct TopLevelWindow
{
    unsigned long id = 0;
    int pid = 0;        // from _NET_WM_PID, 0 when absent
    std::string name;   // WM_NAME
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};

// The mapped (viewable) top-level windows of the display; with `pid` above 0
// only that process's windows.
std::vector<TopLevelWindow> listTopLevelWindows (const std::string& display, int pid = 0);

// Those windows as "title" WxH+X+Y lines, for a failure message.
std::string describeWindows (const std::string& display, int pid = 0);

// What the display told of a top-level window: it was mapped, or moved or
// resized to the geometry given.
struct TopLevelNotice
{
    unsigned long window = 0;
    bool mapped = false; // else a move or resize
    int x = 0, y = 0, width = 0, height = 0;
};

// Makes the atoms a window manager would have made (WM_PROTOCOLS,
// WM_DELETE_WINDOW, WM_STATE, ...). JUCE looks them up once, when it opens
// the display, without creating them; on a bare Xvfb they do not exist yet
// and JUCE would then ignore WM_DELETE_WINDOW. Call right after the display
// starts; the server keeps them (it runs with -noreset).
bool internWindowManagerAtoms (const std::string& display);

// JUCE installs its forgiving X error handlers only inside a real
// application; a test that opens JUCE windows itself calls this first, or
// Xlib's default handler ends the process on the first harmless error (a
// window-manager atom that does not exist without a window manager).
void ignoreXErrorsInThisProcess();

// The top-level window that holds the keyboard focus (the focus window or
// its top-level ancestor); 0 when none does.
unsigned long focusedTopLevelWindow (const std::string& display);

// Sends WM_DELETE_WINDOW to the window, as a window manager's close does.
bool sendDeleteWindow (const std::string& display, unsigned long window);

// Listens on the root window for what a client asks of a window manager.
// Without a window manager nobody acts on the requests, but a test can see
// that they were made: a minimise is a WM_CHANGE_STATE message to the root
// asking for the iconic state. It also hears every top-level window being
// mapped, moved and resized, which nothing but the client itself does there.
class RootWindowRequests final
{
public:
    explicit RootWindowRequests (const std::string& display);
    ~RootWindowRequests();

    bool isListening() const noexcept { return connection != nullptr; }
    // Waits up to `timeoutMs` for an iconify request of `window`.
    bool waitForIconifyRequest (unsigned long window, int timeoutMs);
    // The maps, moves and resizes of top-level windows since the listening
    // began or the last call, in order (other notices are dropped).
    std::vector<TopLevelNotice> takeTopLevelNotices();

private:
    void* connection = nullptr; // Display*
};

} // namespace tarvelo::test
