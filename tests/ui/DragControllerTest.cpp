#include "UiTest.h"

#include "support/TestEnvironment.h"
#include "support/XScreen.h"
#include "support/XvfbDisplay.h"
#include "ui/cartwall/DragController.h"
#include "ui/cartwall/DragPayloads.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// The main window stand-in: owns the controller and is the drag host.
struct HostWindow final : juce::Component, TarveloDragHost
{
    explicit HostWindow (juce::Colour fillColour) : fill (fillColour)
    {
        // paint fills the whole area, which is what an opaque component promises.
        setOpaque (true);
        // The tests below use fixed screen points such as (120, 120) and (150, 150), which depend
        // on this position and on the child bounds set in each test.
        setBounds (100, 100, 600, 400);
    }

    // Children are created with new and belong to the host, but only direct children are deleted
    // here; a nested component needs its own delete. The controller is a member, so it still
    // exists while this body runs.
    ~HostWindow() override { deleteAllChildren(); }

    void show()
    {
        // Style flags of 0 ask for no title bar, so positions on the screen follow directly from
        // the bounds set above.
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override { g.fillAll (fill); }
    TarveloDragController& getDragController() override { return controller; }

    TarveloDragController controller;
    juce::Colour fill;
};

// A drop target that records what happens to it.
struct Target final : juce::Component, juce::DragAndDropTarget
{
    explicit Target (juce::Colour fillColour) : fill (fillColour) {}

    void paint (juce::Graphics& g) override { g.fillAll (fill); }
    // Interest depends on the start of the description alone. The default prefix fits every
    // payload made in these tests, while "tarvelo-media:" turns away a cue pad's "tarvelo:2:5".
    bool isInterestedInDragSource (const SourceDetails& d) override
    {
        return d.description.toString().startsWith (acceptedPrefix);
    }
    void itemDragEnter (const SourceDetails&) override { ++enters; }
    void itemDragMove (const SourceDetails&) override { ++moves; }
    void itemDragExit (const SourceDetails&) override
    {
        // Counted before the callback runs, so the callback already sees the new number.
        ++exits;
        if (onExit)
            onExit();
    }
    void itemDropped (const SourceDetails& d) override
    {
        // Text and position are stored before onDrop, so they are kept whatever the callback does.
        dropped.add (d.description.toString());
        dropPosition = d.localPosition;
        if (onDrop)
            onDrop();
    }

    juce::Colour fill;
    juce::String acceptedPrefix = "tarvelo";
    int enters = 0, moves = 0, exits = 0;
    juce::StringArray dropped;
    juce::Point<int> dropPosition;
    // Empty unless a test sets them. They run inside the controller's notification, which lets a
    // test try to begin a drag at that very moment.
    std::function<void()> onDrop, onExit;
};

// A cue-pad-like source: starts a drag through its host once the pointer
// moves with the button down, and ends it when it is destroyed.
struct Source final : juce::Component
{
    explicit Source (juce::Colour fillColour) : fill (fillColour) {}
    // A running drag names this component as its source, so it has to end before the component is
    // gone. Without a host there is no controller to tell.
    ~Source() override
    {
        if (auto* host = findDragHost (this))
            host->getDragController().cancelDragFromSource (this);
    }

    void paint (juce::Graphics& g) override { g.fillAll (fill); }
    // Called again and again while the pointer moves with the button down. The started flag is set
    // whatever beginDrag answers, so each Source makes one attempt in its life and a refusal is
    // not retried.
    void mouseDrag (const juce::MouseEvent& e) override
    {
        auto* host = findDragHost (this);
        if (host == nullptr || host->getDragController().isDragActive() || started)
            return;
        DragRequest request;
        request.description = makeCartDragPayload (2, 5, false);
        request.source = this;
        // The pointer that is doing the dragging. A request naming a pointer with no button down
        // is refused, as RefusedStartsLeaveNoTrace checks.
        request.inputSource = &e.source;
        request.onFinished = [this] { ++finished; };
        beginResult = host->getDragController().beginDrag (request);
        started = true;
    }

    juce::Colour fill;
    bool started = false;
    // Stays -1 until mouseDrag has called beginDrag.
    int beginResult = -1;
    int finished = 0;
};

// Goes through all desktop windows rather than asking one controller, so it also finds a
// presentation left behind by a controller that no longer exists.
int presentationsOnDesktop()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<TarveloDragPresentation*> (desktop.getComponent (i)) != nullptr)
            ++count;
    return count;
}

juce::Image solidImage (juce::Colour colour, int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

class DragControllerTest : public UiTest {};

// Tests that move the real pointer or read the screen run on a display of
// their own, so that windows of other tests never cover theirs.
class DragUnderXvfbTest : public UiTest
{
protected:
    bool wantsOwnDisplay() const override { return true; }

    void SetUp() override
    {
        if (! haveProgram ("xdotool"))
            GTEST_SKIP() << "xdotool is needed";
        // Reached only if xdotool is there: the skip above returns from SetUp, and the test body
        // is then not run.
        UiTest::SetUp();
    }

    // Takes the arguments by value because the program name is put in front of them. ASSERT_EQ
    // returns only from this function, so after a failed command the calling test is marked as
    // failed but goes on.
    static void xdotool (std::vector<std::string> args)
    {
        args.insert (args.begin(), "xdotool");
        ASSERT_EQ (runCommand (args).exitCode, 0);
    }

    static void movePointer (juce::Point<int> p)
    {
        xdotool ({ "mousemove", std::to_string (p.x), std::to_string (p.y) });
        // Lets the windows handle this step before the next one, so that a series of calls looks
        // like a movement and not a jump.
        runMessageLoopFor (30);
    }

    // The colour the screen shows at a point.
    static juce::Colour screenColourAt (juce::Point<int> p)
    {
        // Reads the real display and not a component's own drawing, so it sees whichever window is
        // on top at that point.
        return juce::Colour (screenPixel (guiDisplayName(), p.x, p.y));
    }

    // Waits until the screen shows the colour at the point. The pointer is
    // wiggled there on each try, as a user's hand would: JUCE reads X events
    // only when new ones arrive on its connection, so an expose event already
    // pulled into Xlib's queue could otherwise wait for ever in a test.
    static bool screenShows (juce::Point<int> p, juce::Colour colour)
    {
        const auto x = std::to_string (p.x), y = std::to_string (p.y);
        return runMessageLoopUntil ([&] {
            // Jumps to the point and then one pixel to the right, so each try causes movement even
            // if the pointer was already there. The pointer is left at that spot, away from where
            // the test last put it.
            runCommand ({ "xdotool", "mousemove", x, y, "mousemove_relative", "--", "1", "0" });
            runMessageLoopFor (40);
            return coloursClose (screenColourAt (p), colour, 8);
        }, 10000);
    }
};

} // namespace

TEST_F (DragControllerTest, RefusedStartsLeaveNoTrace)
{
    HostWindow host (juce::Colours::darkgrey);
    auto* source = new Source (juce::Colours::magenta);
    host.addAndMakeVisible (source);
    source->setBounds (20, 20, 100, 60);
    host.show();

    DragRequest noSource;
    noSource.description = makeMediaDragPayload ("a1");
    EXPECT_EQ (host.controller.beginDrag (noSource), TarveloDragController::refused);

    // Has a source, but names a pointer whose button is up, so there is no press to follow.
    DragRequest idlePointer;
    idlePointer.description = makeMediaDragPayload ("a1");
    idlePointer.source = source;
    idlePointer.inputSource = juce::Desktop::getInstance().getMouseSource (0);
    ASSERT_NE (idlePointer.inputSource, nullptr);
    EXPECT_EQ (host.controller.beginDrag (idlePointer), TarveloDragController::refused);

    EXPECT_FALSE (host.controller.isDragActive());
    EXPECT_EQ (presentationsOnDesktop(), 0);
    // With nothing running, both ways of cancelling must answer false and the details must be
    // empty.
    EXPECT_FALSE (host.controller.cancelActiveDrag());
    EXPECT_FALSE (cancelDragViaHost (source));
    EXPECT_TRUE (host.controller.getActiveDragDetails().description.isVoid());
}

TEST_F (DragControllerTest, DragsEndSafelyHoweverTheyStop)
{
    HostWindow host (juce::Colours::darkgrey);
    auto* target = new Target (juce::Colours::teal);
    host.addAndMakeVisible (target);
    target->setBounds (10, 10, 300, 200);
    auto* source = new Source (juce::Colours::magenta);
    target->addAndMakeVisible (source);  // the drag starts over the target
    source->setBounds (20, 20, 100, 60);
    host.show();

    // Counts the finish notices of the whole test. Each drag adds exactly one, so the expected
    // values 1 to 6 depend on the order of the sections.
    int finished = 0;
    // Leaves inputSource unset, so no pointer steers the drag and it runs until something below
    // ends it.
    const auto startFromSource = [&] (juce::Component* from) {
        DragRequest request;
        request.description = makeCartDragPayload (1, 7, true);
        request.source = from;
        request.onFinished = [&] { ++finished; };
        return host.controller.beginDrag (request);
    };

    // A drag without a pointer starts at the source's centre.
    ASSERT_EQ (startFromSource (source), TarveloDragController::started);
    EXPECT_TRUE (host.controller.isDragActive());
    EXPECT_EQ (host.controller.getActiveDragDetails().description.toString(), juce::String ("tarvelo-cart:1:7"));
    // The target has been notified by the time beginDrag returns; no message loop runs in between.
    EXPECT_EQ (target->enters, 1);
    ASSERT_NE (host.controller.getPresentation(), nullptr);
    EXPECT_TRUE (host.controller.getPresentation()->isOnDesktop());
    EXPECT_EQ (host.controller.getPresentation()->getBounds().getCentre(), source->getScreenBounds().getCentre());

    // A second drag ends the first with an exit notice to its target.
    ASSERT_EQ (startFromSource (source), TarveloDragController::started);
    // The first drag's finish notice arrives during the second beginDrag, and only the new
    // presentation remains.
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (target->exits, 1);
    EXPECT_EQ (presentationsOnDesktop(), 1);

    // Cancelling through the host.
    EXPECT_TRUE (cancelDragViaHost (source));
    EXPECT_EQ (finished, 2);
    EXPECT_EQ (target->exits, 2);
    // A cancelled drag takes its window away at once, so this is checked without waiting.
    EXPECT_EQ (presentationsOnDesktop(), 0);

    // A target that starts a drag from its callback is refused.
    int startedFromCallback = -1;
    // Runs while endDrag is still sending its notices. The refusal keeps finished at 3 below and
    // leaves no new drag behind.
    target->onExit = [&] { startedFromCallback = startFromSource (source); };
    ASSERT_EQ (startFromSource (source), TarveloDragController::started);
    host.controller.endDrag (TarveloDragController::cancelledByUser);
    EXPECT_EQ (startedFromCallback, TarveloDragController::refused);
    // Must be cleared before source is deleted: the later drags also send exits, and the callback
    // would then start a drag from a deleted component.
    target->onExit = nullptr;
    EXPECT_EQ (finished, 3);

    // The source going away ends the drag: no drop, one finish.
    ASSERT_EQ (startFromSource (source), TarveloDragController::started);
    // The destructor of Source cancels the drag through the host, so the checks that follow need
    // no message loop.
    delete source;
    EXPECT_FALSE (host.controller.isDragActive());
    EXPECT_EQ (finished, 4);
    EXPECT_TRUE (target->dropped.isEmpty());

    // A source that forgets to say so is caught by the watchdog.
    auto* careless = new juce::Component();
    target->addAndMakeVisible (careless);
    careless->setBounds (150, 20, 100, 60);
    ASSERT_EQ (startFromSource (careless), TarveloDragController::started);
    delete careless;
    // A plain Component tells the controller nothing when it is deleted, so the drag ends only
    // once the message loop has run. The long limit is an upper bound; the wait stops as soon as
    // the drag is over.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! host.controller.isDragActive(); }, 60000));
    EXPECT_EQ (finished, 5);
    EXPECT_EQ (presentationsOnDesktop(), 0);
    EXPECT_TRUE (target->dropped.isEmpty());

    // The controller going away ends a running drag.
    auto* last = new Source (juce::Colours::magenta);
    target->addAndMakeVisible (last);
    last->setBounds (20, 100, 100, 60);
    {
        // A separate controller that lives only in this block, so it is destroyed while its drag
        // is still running. Its finish notice writes to finished, which outlives the block.
        auto controller = std::make_unique<TarveloDragController>();
        DragRequest request;
        request.description = makeMediaDragPayload ("m1");
        request.source = last;
        request.onFinished = [&] { ++finished; };
        ASSERT_EQ (controller->beginDrag (request), TarveloDragController::started);
    }
    EXPECT_EQ (finished, 6);
    EXPECT_EQ (presentationsOnDesktop(), 0);
    delete last;  // a grandchild of the host: its deleteAllChildren does not reach it
}

TEST_F (DragUnderXvfbTest, TheFloatingImageAppearsAndACancelledDragLeavesNone)
{
    const auto windowColour = juce::Colour (0xff204060);
    const auto imageColour = juce::Colour (0xff20e020);
    HostWindow host (windowColour);
    auto* source = new Source (juce::Colours::magenta);
    host.addAndMakeVisible (source);
    source->setBounds (40, 40, 120, 80);
    host.show();
    // Waits until the window is really on the screen. The point is (20, 20) inside the host, where
    // the source does not cover it.
    ASSERT_TRUE (screenShows ({ 120, 120 }, windowColour));

    DragRequest request;
    request.description = makeMediaDragPayload ("a1");
    request.source = source;
    request.image = solidImage (imageColour, 80, 60);
    request.imageOffset = { -10, -10 };  // hotspot 10 pixels in from the top left
    request.hasImageOffset = true;
    ASSERT_EQ (host.controller.beginDrag (request), TarveloDragController::started);

    const auto centre = source->getScreenBounds().getCentre();
    auto* presentation = host.controller.getPresentation();
    ASSERT_NE (presentation, nullptr);
    // The source's centre is at (200, 180) on the screen, so the offset of -10 puts the 80 x 60
    // image at (190, 170).
    EXPECT_EQ (presentation->getBounds(), juce::Rectangle<int> (centre.x - 10, centre.y - 10, 80, 60));
    // This point, (240, 210), lies inside both the image and the source below it: it shows the
    // image colour during the drag and magenta once the image is gone. The request names no
    // pointer, so the pointer movement in screenShows does not carry the image away.
    EXPECT_TRUE (screenShows (centre.translated (40, 30), imageColour));

    EXPECT_TRUE (host.controller.cancelActiveDrag());
    EXPECT_EQ (presentationsOnDesktop(), 0);
    EXPECT_TRUE (screenShows (centre.translated (40, 30), juce::Colours::magenta));
}

TEST_F (DragUnderXvfbTest, APointerDragDropsOnTheTarget)
{
    const auto windowColour = juce::Colour (0xff204060);
    HostWindow host (windowColour);
    auto* source = new Source (juce::Colour (0xffe0e020));
    auto* target = new Target (juce::Colour (0xff802020));
    host.addAndMakeVisible (source);
    host.addAndMakeVisible (target);
    source->setBounds (40, 40, 120, 80);
    target->setBounds (340, 200, 200, 150);
    host.show();
    ASSERT_TRUE (screenShows ({ 150, 150 }, source->fill));

    int startedInsideDrop = -1;
    // Tries to begin a drag while the drop is still being delivered; the answer is checked at the
    // end.
    target->onDrop = [&] {
        DragRequest again;
        again.description = makeMediaDragPayload ("x");
        again.source = target;
        startedInsideDrop = host.controller.beginDrag (again);
    };

    const auto from = source->getScreenBounds().getCentre();
    const auto to = target->getScreenBounds().getCentre();
    movePointer (from);
    xdotool ({ "mousedown", "1" });
    // Goes half of the way in six of twelve steps with the button held. Multiplying before
    // dividing matters with whole numbers, as i / 12 alone would be 0.
    for (int i = 1; i <= 6; ++i)
        movePointer (from + (to - from) * i / 12);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.controller.isDragActive(); }, 60000));
    EXPECT_EQ (source->beginResult, TarveloDragController::started);

    // Half way, the snapshot of the source floats under the pointer.
    const auto halfWay = from + (to - from) / 2;
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        auto* p = host.controller.getPresentation();
        return p != nullptr && p->getScreenBounds().contains (halfWay);
    }));
    // Half way is (370, 277), right of the source and left of the target, where only bare window
    // lies. Any other colour there must come from the floating image.
    EXPECT_FALSE (coloursClose (screenColourAt (halfWay), windowColour, 8));
    screenshotRoot (guiDisplayName(), artifactDir ("ui").getChildFile ("drag-in-flight.png").getFullPathName().toStdString());

    for (int i = 7; i <= 12; ++i)
        movePointer (from + (to - from) * i / 12);
    // The button is released only after the target has seen the drag enter and move, so the drop
    // has a target to go to.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return target->enters == 1 && target->moves > 0; }));
    xdotool ({ "mouseup", "1" });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return target->dropped.size() == 1; }));

    // The payload is the one built in Source::mouseDrag from 2, 5 and false.
    EXPECT_EQ (target->dropped[0], juce::String ("tarvelo:2:5"));
    // The pointer stopped at the centre of the 200 x 150 target, so about (100, 75) is expected in
    // the target's own coordinates.
    EXPECT_NEAR (target->dropPosition.x, 100, 3);
    EXPECT_NEAR (target->dropPosition.y, 75, 3);
    // A drop takes the place of the exit notice; the target does not get both.
    EXPECT_EQ (target->exits, 0);
    EXPECT_EQ (source->finished, 1);
    EXPECT_EQ (startedInsideDrop, TarveloDragController::refused);
    EXPECT_FALSE (host.controller.isDragActive());
    // After a drop the window may stay for a moment although the drag is over, so its end is
    // waited for.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return presentationsOnDesktop() == 0; }, 60000));
    EXPECT_TRUE (screenShows (to, target->fill));
}

TEST_F (DragUnderXvfbTest, ADropThatMissesGoesHome)
{
    HostWindow host (juce::Colour (0xff204060));
    auto* source = new Source (juce::Colour (0xffe0e020));
    auto* target = new Target (juce::Colour (0xff802020));
    target->acceptedPrefix = "tarvelo-media:";  // not interested in cue pads
    host.addAndMakeVisible (source);
    host.addAndMakeVisible (target);
    source->setBounds (40, 40, 120, 80);
    target->setBounds (340, 200, 200, 150);
    host.show();
    ASSERT_TRUE (screenShows ({ 150, 150 }, source->fill));

    const auto from = source->getScreenBounds().getCentre();
    const juce::Point<int> outside (1400, 900);  // empty desktop
    movePointer (from);
    xdotool ({ "mousedown", "1" });
    // From (200, 180) each step moves by (150, 90), so the second lands on (500, 360), inside the
    // target. That enters stays 0 below shows that an uninterested target hears nothing.
    for (int i = 1; i <= 8; ++i)
        movePointer (from + (outside - from) * i / 8);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.controller.isDragActive(); }, 60000));
    xdotool ({ "mouseup", "1" });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! host.controller.isDragActive(); }));

    EXPECT_EQ (source->finished, 1);
    EXPECT_EQ (target->enters, 0);
    EXPECT_TRUE (target->dropped.isEmpty());
    // The drag counts as over while its image may still be settling, so the end of that phase and
    // of the window has a wait of its own.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! host.controller.isSettling() && presentationsOnDesktop() == 0; },
                                      5000));
}
