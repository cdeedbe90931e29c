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
#include <functional>
#include <set>
#include <vector>

namespace tarvelo::platform
{

namespace
{
WindowRepaintClock* currentClock = nullptr;
// Told of each repaint that reaches one of the program's windows.
std::function<void()> repaintNoticeTarget;
// Asked first: false for a window known to be off screen, whose repaints
// are then dropped (the whole window is painted once it is mapped again).
std::function<bool (juce::Component&)> repaintReachesWindow;

// JUCE hands every repaint of a window's components to the window
// component's cached image before its window: this one passes the notice
// on, so that the clock's frames come while something waits to be painted
// and rest while nothing does, and keeps a repaint from a window that is not
// on screen, where JUCE's resting timer would still paint it. A window's
// component is painted by its window, not through its cached image; should
// the component ever be put inside another, it paints itself as it would
// without one.
struct RepaintNotice final : juce::CachedComponentImage
{
    explicit RepaintNotice (juce::Component& c) : owner (c) {}
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { return notice(); }
    bool invalidate (const juce::Rectangle<int>&) override { return notice(); }
    void releaseResources() override {}

    bool notice()
    {
        if (repaintReachesWindow && ! repaintReachesWindow (owner))
            return false;
        if (repaintNoticeTarget)
            repaintNoticeTarget();
        return true;
    }
    juce::Component& owner;
};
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
        repaintNoticeTarget = [this] { repaintWaiting(); };
        repaintReachesWindow = [this] (juce::Component& component) { return reachesWindow (component); };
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
        repaintNoticeTarget = nullptr;
        repaintReachesWindow = nullptr;
        forEachPeer ([this] (juce::ComponentPeer& peer, ::Window window)
        {
            auto& component = peer.getComponent();
            if (dynamic_cast<RepaintNotice*> (component.getCachedComponentImage()) != nullptr)
                component.setCachedComponentImage (nullptr);
            // JUCE's timers paint it from here on.
            if (owedRepaint.count (window) != 0)
                component.repaint();
        });
        owedRepaint.clear();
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

        hookWindows();
        // While the frames rest, what reached a window without a notice (an
        // uncovering JUCE heard of before this clock did) is painted here,
        // at the heartbeat's rate.
        if (running && ! frames.isRunning())
        {
            bool everyWindowTells = true;
            if (paintWhatWaits (everyWindowTells) || ! everyWindowTells)
                repaintWaiting();
        }
        auto now = windowsOfPeers();
        if (now == watched)
            return;
        // A window made since the last look: its first paint may wait.
        repaintWaiting();
        for (auto it = mapped.begin(); it != mapped.end();)
            it = std::binary_search (now.begin(), now.end(), *it) ? std::next (it) : mapped.erase (it);
        for (auto it = owedRepaint.begin(); it != owedRepaint.end();)
            it = std::binary_search (now.begin(), now.end(), *it) ? std::next (it) : owedRepaint.erase (it);
        for (const auto window : now)
        {
            if (std::binary_search (watched.begin(), watched.end(), window))
                continue;
            // Notices first, then the state: a map between the two arrives
            // as a notice.
            XSelectInput (display, window, StructureNotifyMask | ExposureMask);
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state != IsUnmapped)
                markMapped (window);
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
                        markMapped (event.xmap.window);
                    repaintWaiting();
                    break;
                // A part of a window uncovered, or its size or place changed:
                // JUCE paints it at the next frame.
                case Expose:
                case ConfigureNotify: repaintWaiting(); break;
                case UnmapNotify: mapped.erase (event.xunmap.window); break;
                case DestroyNotify:
                {
                    // Nothing is sent to a window that is gone.
                    const auto gone = event.xdestroywindow.window;
                    mapped.erase (gone);
                    owedRepaint.erase (gone);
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
        restingFrames = 0;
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
    //
    // The frames rest once three in a row found nothing to paint and no
    // listener: the next repaint asked for, window mapped, uncovered or
    // moved, or window made, brings them back at the next point of the
    // frames' grid. While a window on screen cannot tell of its repaints (its
    // component has a cached image of its own), they do not rest.
    //
    // JUCE paints a window through shared memory and paints it again only
    // once the server has said it took the last one (a completion event):
    // until then what waits stays waiting, so the frames go on while any
    // paint is under way. As JUCE's own repaint timer does, each frame first
    // takes the completions Xlib already holds.
    void frame()
    {
        repaintAsked = false;
        bool everyWindowTells = true;
        const bool paintUnderWay = paintWhatWaits (everyWindowTells);
        callDisplayFrameAttachments();
        if (repaintAsked || paintUnderWay || ! everyWindowTells || anyDisplayFrameAttachment())
            restingFrames = 0;
        else if (++restingFrames >= framesBeforeRest)
            frames.stop();
    }

    // Paints what each window on screen (and each one made since the last
    // look) has waiting. True while a paint of one is under way.
    bool paintWhatWaits (bool& everyWindowTells)
    {
        bool paintUnderWay = false;
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        forEachPeer ([&] (juce::ComponentPeer& peer, ::Window window)
        {
            if (mapped.count (window) == 0 && std::binary_search (watched.begin(), watched.end(), window))
                return;
            if (windowSystem != nullptr)
                windowSystem->processPendingPaintsForWindow (window);
            peer.performAnyPendingRepaintsNow();
            if (windowSystem != nullptr && windowSystem->getNumPaintsPendingForWindow (window) > 0)
                paintUnderWay = true;
            if (dynamic_cast<RepaintNotice*> (peer.getComponent().getCachedComponentImage()) == nullptr)
                everyWindowTells = false;
        });
        return paintUnderWay;
    }

    // Whether a repaint of this component reaches its window: not while the
    // window is known to be off screen (watched and not mapped). The whole
    // window is then painted once it is mapped.
    bool reachesWindow (juce::Component& component)
    {
        auto* peer = component.getPeer();
        if (peer == nullptr)
            return true;
        const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        if (mapped.count (window) != 0 || ! std::binary_search (watched.begin(), watched.end(), window))
            return true;
        owedRepaint.insert (window);
        return false;
    }

    // A window on screen (again): what was kept from it while it was not is
    // painted, the whole window, as it is now.
    void markMapped (::Window window)
    {
        mapped.insert (window);
        if (owedRepaint.erase (window) == 0)
            return;
        forEachPeer ([window] (juce::ComponentPeer& peer, ::Window w)
        {
            if (w == window)
                peer.getComponent().repaint();
        });
    }

    // A repaint is waiting: frames again, if they rest.
    void repaintWaiting()
    {
        repaintAsked = true;
        restingFrames = 0;
        if (running && ! frames.isRunning())
            frames.start (juce::roundToInt (frameHz), true);
    }

    // Each window's component tells of its repaints, where it has no cached
    // image of its own.
    static void hookWindows()
    {
        forEachPeer ([] (juce::ComponentPeer& peer, ::Window)
        {
            auto& component = peer.getComponent();
            if (component.getCachedComponentImage() == nullptr)
                component.setCachedComponentImage (new RepaintNotice (component));
        });
    }

    template <typename Visit>
    static void forEachPeer (Visit&& visit)
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                visit (*peer, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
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
    // Windows off screen whose repaints were kept from them.
    std::set<::Window> owedRepaint;
    bool running = false;
    bool repaintAsked = false;
    int restingFrames = 0;
    static constexpr int framesBeforeRest = 3;
    double frameHz = commonDisplayRefreshHz;
    std::vector<DisplayRate> savedRates;
    MessageThreadTicker frames { [this] { frame(); } };
    bool framesComing() const noexcept { return frames.isRunning(); }
#else
    void follow() {}
    bool framesComing() const noexcept { return false; }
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

bool WindowRepaintClock::framesComing() const noexcept
{
    return state->framesComing();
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
