// JUCE's X11 window-system class is declared only with the X headers, so this
// file includes JUCE itself with them (and skips the precompiled header).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WindowRepaintClock.h"

#include "platform/DisplayFrameAttachment.h"
#include "platform/DisplayRefreshRate.h"
#include "platform/MessageThreadTicker.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace tarvelo::platform
{

namespace
{
WindowRepaintClock* currentClock = nullptr;
} // namespace

struct WindowRepaintClock::State
{
    explicit State (WindowRepaintClock& o) : owner (o) {}

#if JUCE_LINUX
    ~State() { close(); }

    // Our own connection to the display JUCE uses, made at the first look
    // that finds JUCE's, and the take-over of the windows' repaints. False
    // while there is none (no X, or it failed).
    bool connect()
    {
        if (display != nullptr)
            return true;
        if (connectFailed)
            return false;
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* juceDisplay = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (juceDisplay == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr
            || currentClock != nullptr)
            return false;
        juce::String name;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            name = XDisplayString (juceDisplay);
        }
        // The frames must come from a kernel timer: one from a juce::Timer
        // would cost what JUCE's own repaint timers do.
        frames.start (1);
        const bool kernelTimer = frames.usesKernelTimer();
        frames.stop();
        display = kernelTimer ? XOpenDisplay (name.toRawUTF8()) : nullptr;
        if (display == nullptr)
        {
            connectFailed = true;
            juce::Logger::writeToLog ("[display] repaints stay with JUCE's timers: "
                                      + juce::String (kernelTimer ? "no connection of our own to " + name
                                                                  : juce::String ("no kernel timer")));
            return false;
        }
        // A flag of its own for this connection: a callback the message loop
        // has already taken up in this turn finds it cleared after a close.
        auto flag = std::make_shared<bool> (true);
        live = flag;
        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this, flag] (int)
        {
            if (*flag)
                readNotices();
        });

        currentClock = &owner;
        savedRates = giveEveryDisplayTheRate (desktopDisplayList(), restingRepaintHz);
        frameHz = fastestRate (savedRates);
        nudgeWindows();
        juce::Logger::writeToLog ("[display] repaints: " + juce::String (frameHz, 0)
                                  + " Hz from a kernel timer while a window is on screen, none while none is "
                                    "(JUCE's repaint timers at "
                                  + juce::String (restingRepaintHz, 0) + " Hz)");
        return true;
    }

    void close()
    {
        if (display == nullptr)
            return;
        frames.stop();
        running = false;
        giveBackDisplayRates (desktopDisplayList(), savedRates, restingRepaintHz);
        nudgeWindows();
        if (currentClock == &owner)
            currentClock = nullptr;
        *live = false;
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
        XCloseDisplay (display);
        display = nullptr;
    }

    void follow()
    {
        if (! connect())
            return;
        // JUCE made the list of displays anew (a screen came or went): its
        // rates are the real ones now, which JUCE's timers would take at the
        // next move of a window.
        auto& displays = desktopDisplayList();
        if (std::any_of (displays.begin(), displays.end(), [] (const juce::Displays::Display& d)
                         { return d.verticalFrequencyHz != restingRepaintHz; }))
        {
            savedRates = giveEveryDisplayTheRate (displays, restingRepaintHz);
            frameHz = fastestRate (savedRates);
            if (running)
                frames.start (juce::roundToInt (frameHz));
            nudgeWindows();
            juce::Logger::writeToLog ("[display] the displays changed: repaints at " + juce::String (frameHz, 0) + " Hz");
        }

        auto now = windowsOfPeers();
        if (now == watched)
            return;
        for (auto it = mapped.begin(); it != mapped.end();)
            it = std::binary_search (now.begin(), now.end(), *it) ? std::next (it) : mapped.erase (it);
        for (const auto window : now)
        {
            if (std::binary_search (watched.begin(), watched.end(), window))
                continue;
            // Notices first, then the state: a map between the two arrives
            // as a notice.
            XSelectInput (display, window, StructureNotifyMask);
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state != IsUnmapped)
                mapped.insert (window);
        }
        // A window made since the last look took JUCE's resting rate from
        // the list as it was made: nothing to tell it.
        watched = std::move (now);
        // What the query read with its answer is in Xlib's queue, where the
        // message loop's wait on the socket does not see it.
        readNotices();
    }

    // The windows of JUCE's peers now, sorted.
    static std::vector<::Window> windowsOfPeers()
    {
        std::vector<::Window> windows;
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                windows.push_back ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
        std::sort (windows.begin(), windows.end());
        windows.erase (std::unique (windows.begin(), windows.end()), windows.end());
        return windows;
    }

    static double fastestRate (const std::vector<DisplayRate>& rates)
    {
        double fastest = 0.0;
        for (const auto& rate : rates)
            if (const auto hz = rate.hz.value_or (0.0); std::isfinite (hz) && juce::roundToInt (hz) > 0)
                fastest = std::max (fastest, hz);
        return fastest > 0.0 ? fastest : commonDisplayRefreshHz;
    }

    void readNotices()
    {
        while (display != nullptr && XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);
            const auto isWatched = [this] (::Window w) { return std::binary_search (watched.begin(), watched.end(), w); };
            switch (event.type)
            {
                case MapNotify:
                    if (isWatched (event.xmap.window))
                        mapped.insert (event.xmap.window);
                    break;
                case UnmapNotify: mapped.erase (event.xunmap.window); break;
                case DestroyNotify:
                {
                    // Nothing is sent to a window that is gone.
                    const auto gone = event.xdestroywindow.window;
                    mapped.erase (gone);
                    watched.erase (std::remove (watched.begin(), watched.end(), gone), watched.end());
                    break;
                }
                default: break; // the gravity notices this sends, and the rest
            }
        }
        decide();
    }

    void decide()
    {
        const bool onScreen = ! mapped.empty();
        if (onScreen == running)
            return;
        running = onScreen;
        if (running)
            frames.start (juce::roundToInt (frameHz));
        else
            frames.stop();
        juce::Logger::writeToLog (running ? "[display] a window is on screen: repaints at " + juce::String (frameHz, 0) + " Hz"
                                          : juce::String ("[display] no window on screen: repaints rest"));
    }

    // One frame: what each window on screen has waiting is painted (and
    // what a window made since the last look has: its state is not known
    // yet), then the frame listeners run.
    void frame()
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
            {
                const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
                if (mapped.count (window) != 0 || ! std::binary_search (watched.begin(), watched.end(), window))
                    peer->performAnyPendingRepaintsNow();
            }
        callDisplayFrameAttachments();
    }

    // Each window takes its display's rate again when it hears that its
    // place may have changed. Only to windows there now: one whose peer went
    // since the last look is gone.
    void nudgeWindows()
    {
        if (display == nullptr)
            return;
        for (const auto window : windowsOfPeers())
        {
            XEvent event {};
            event.xgravity.type = GravityNotify;
            event.xgravity.send_event = True;
            event.xgravity.display = display;
            event.xgravity.event = window;
            event.xgravity.window = window;
            XSendEvent (display, window, False, StructureNotifyMask, &event);
        }
        XFlush (display);
    }

    ::Display* display = nullptr;
    bool connectFailed = false;
    std::shared_ptr<bool> live;
    // The program's windows as last followed (sorted), and those mapped.
    std::vector<::Window> watched;
    std::set<::Window> mapped;
    bool running = false;
    double frameHz = commonDisplayRefreshHz;
    std::vector<DisplayRate> savedRates;
    MessageThreadTicker frames { [this] { frame(); } };
#else
    void follow() {}
    bool running = false;
    double frameHz = commonDisplayRefreshHz;
    std::vector<int> watched;
#endif
    WindowRepaintClock& owner;
};

WindowRepaintClock::WindowRepaintClock() : state (std::make_unique<State> (*this)) {}

WindowRepaintClock::~WindowRepaintClock() = default;

void WindowRepaintClock::followWindows()
{
    state->follow();
}

bool WindowRepaintClock::drivesRepaints() const noexcept
{
    return currentClock == this;
}

bool WindowRepaintClock::isRunning() const noexcept
{
    return state->running;
}

double WindowRepaintClock::frameRateHz() const noexcept
{
    return state->frameHz;
}

int WindowRepaintClock::watchedWindowCount() const noexcept
{
    return (int) state->watched.size();
}

WindowRepaintClock* WindowRepaintClock::current() noexcept
{
    return currentClock;
}

} // namespace tarvelo::platform
