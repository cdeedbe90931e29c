/*
 * Drives single cart pads with made-up mouse events and compares the callbacks they fire, in
 * order, with expected text lines. The main rule is pairing: a press that fired owes exactly one
 * release, reported for the Bank and slot where it began, even if the pad is renumbered in
 * between. Other tests cover the drag threshold, the meter timer and the pad's own copy of its
 * cart. The last test paints pads into images and looks for the colours of their marks.
 */
#include "CartwallFixtures.h"
#include "KeyPresses.h"
#include "UiTest.h"
#include "ui/cartwall/CartButtonComponent.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Mods = juce::ModifierKeys;

using namespace test::keys;

// Turns pad callbacks into lines such as "press 5" or "release 2/5"; only a release names the Bank
// as well. The callbacks capture this object, so it must stay in place and outlive the pads
// attached to it.
struct PadLog
{
    std::vector<std::string> lines;

    void attach (CartButtonComponent& pad)
    {
        auto one = [this] (const char* what) { return [this, what] (int s) { add (what, std::to_string (s)); }; };
        pad.onPress = one ("press");
        pad.onAssign = one ("assign");
        pad.onEdit = one ("edit");
        pad.onStop = one ("stop");
        pad.onRemove = one ("remove");
        pad.onRelease = [this] (int b, int s) { add ("release", std::to_string (b) + "/" + std::to_string (s)); };
    }
    void add (const char* what, const std::string& args) { lines.push_back (std::string (what) + " " + args); }
};

class CartButtonTest : public test::UiTest
{
protected:

    static Cart loadedCart()
    {
        Cart cart;
        cart.id = 7;
        cart.name = "Jingle";
        // A path that is not empty is what makes the pad count as loaded; the gesture table clears
        // it to get a pad that behaves as empty.
        cart.filePath = "/media/jingle.wav";
        return cart;
    }

    // A 120 x 90 pad of Bank 2, slot 5; the add mark sits at its centre.
    std::unique_ptr<CartButtonComponent> makePad (const Cart* cart)
    {
        auto pad = std::make_unique<CartButtonComponent>();
        pad->setBounds (0, 0, 120, 90);
        pad->setSlot (2, 5, {});
        pad->showCart (cart, "0:12", false, 0, 0);
        // Attached last, so a callback fired during the setup above would not reach the log.
        log.attach (*pad);
        return pad;
    }

    void down (CartButtonComponent& pad, juce::Point<float> at, int mods)
    {
        pad.mouseDown (test::makeMouseEvent (pad, at, Mods (mods)));
    }
    void up (CartButtonComponent& pad, juce::Point<float> at, int mods)
    {
        pad.mouseUp (test::makeMouseEvent (pad, at, Mods (mods)));
    }

    PadLog log;
};

TEST_F (CartButtonTest, GestureTable)
{
    // The add mark is about 13.7 px wide around the centre, so the corner point lies well outside
    // it and tells the two areas of an empty pad apart.
    const juce::Point<float> centre { 60, 45 }, corner { 8, 8 };
    struct Case
    {
        const char* what;
        bool loaded;
        bool emptyFile;  // a cue pad without a file behaves as empty
        bool rightClickStop;
        juce::Point<float> at;
        int mods;
        std::vector<std::string> afterDown;
        bool drawnPressed;
        std::vector<std::string> afterUp;
    };
    const std::vector<Case> cases {
        { "plain press fires and releases", true, false, true, corner, left, { "press 5" }, true, { "release 2/5" } },
        { "right press stops", true, false, true, corner, right, { "stop 5" }, false, {} },
        { "right press with right-click stop off", true, false, false, corner, right, {}, false, {} },
        { "right press on an empty pad", false, false, true, centre, right, {}, false, {} },
        { "Ctrl+Alt removes", true, false, true, corner, left | ctrl | alt, { "remove 5" }, false, {} },
        { "Ctrl+Alt on an empty pad", false, false, true, centre, left | ctrl | alt, {}, false, {} },
        { "Alt edits, not drawn pressed", true, false, true, corner, left | alt, { "edit 5" }, false, {} },
        { "Shift edits, drawn pressed, no release", true, false, true, corner, left | shift, { "edit 5" }, true, {} },
        { "Ctrl arms a drag and fires nothing", true, false, true, corner, left | ctrl, {}, true, {} },
        { "Ctrl+Shift arms a drag and fires nothing", true, false, true, corner, left | ctrl | shift, {}, true, {} },
        { "add mark of an empty pad assigns", false, false, true, centre, left, { "assign 5" }, true, {} },
        { "empty pad outside the add mark", false, false, true, corner, left, {}, false, {} },
        { "pad without a file is empty", true, true, true, centre, left, { "assign 5" }, true, {} },
        { "pad without a file ignores Shift", true, true, true, corner, left | shift, {}, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto cart = loadedCart();
        if (c.emptyFile)
            cart.filePath.clear();
        auto pad = makePad (c.loaded ? &cart : nullptr);
        pad->setRightClickStopEnabled (c.rightClickStop);
        // The log is emptied before the press and again before the release, so each half is
        // compared by itself and a line fired in the wrong half is caught.
        log.lines.clear();

        down (*pad, c.at, c.mods);
        EXPECT_THAT (log.lines, ElementsAreArray (c.afterDown));
        EXPECT_EQ (pad->isPressed(), c.drawnPressed);

        log.lines.clear();
        // The up event keeps the modifier keys but carries no mouse button.
        up (*pad, c.at, c.mods & ~(left | right));
        EXPECT_THAT (log.lines, ElementsAreArray (c.afterUp));
        EXPECT_FALSE (pad->isPressed());
        // Holds for each row, also where the press fired nothing: no gesture leaves a release
        // behind for a later one.
        EXPECT_FALSE (pad->isReleaseOwed());
    }
}

// The place is taken at the press, not at the release. The pad moves from Bank 2, slot 5 to Bank
// 9, slot 1 while held, yet the release still says 2/5. The second mouse up finds nothing owed.
TEST_F (CartButtonTest, ReleaseReportsThePlaceOfItsPressExactlyOnce)
{
    const auto cart = loadedCart();
    auto pad = makePad (&cart);

    down (*pad, { 10, 10 }, left);
    // The panel switched Bank and renumbered the pad before the mouse went up.
    pad->setSlot (9, 1, {});
    up (*pad, { 10, 10 }, 0);
    up (*pad, { 10, 10 }, 0);
    EXPECT_THAT (log.lines, ElementsAre ("press 5", "release 2/5"));

    // A second press without a mouse up in between still pairs every press.
    log.lines.clear();
    down (*pad, { 10, 10 }, left);
    // This press first pays the release owed by the one before it, so the log alternates. The
    // first flush then pays the last release and the second has nothing to do.
    down (*pad, { 10, 10 }, left);
    pad->flushOwedRelease();
    pad->flushOwedRelease();
    EXPECT_THAT (log.lines, ElementsAre ("press 1", "release 9/1", "press 1", "release 9/1"));
}

TEST_F (CartButtonTest, CtrlPressWithoutDragHostStaysQuiet)
{
    const auto cart = loadedCart();
    auto pad = makePad (&cart);

    down (*pad, { 20, 20 }, left | ctrl);
    pad->mouseDrag (test::makeMouseEvent (*pad, { 23, 20 }, Mods (left | ctrl)));
    EXPECT_TRUE (pad->isPressed()) << "a 3 px move is not a drag yet";
    // From x = 20 the threshold lies at 4 px, so 23 still counts as a click and 24 as a drag. With
    // no drag host the armed press just ends, and since it never fired it owes no release.
    pad->mouseDrag (test::makeMouseEvent (*pad, { 24, 20 }, Mods (left | ctrl)));
    EXPECT_FALSE (pad->isPressed()) << "a 4 px move ends the armed press";
    up (*pad, { 24, 20 }, 0);
    EXPECT_THAT (log.lines, IsEmpty());
}

TEST_F (CartButtonTest, MeterTimerRunsOnlyWhilePlaying)
{
    const auto cart = loadedCart();
    auto pad = makePad (&cart);
    EXPECT_FALSE (pad->isMeterTimerRunning());
    pad->setPlaying (true);
    EXPECT_TRUE (pad->isMeterTimerRunning());
    pad->setPlaying (false);
    EXPECT_FALSE (pad->isMeterTimerRunning());
}

// The pads get a pointer to a cart that lives in the model. After the removals and moves below
// that pointer may no longer be valid, so a pad that kept it instead of a copy would read freed or
// changed memory when it paints.
TEST_F (CartButtonTest, PadKeepsItsOwnCopyWhenTheModelDropsTheCuePad)
{
    SetModel model;
    std::vector<std::unique_ptr<CartButtonComponent>> pads;
    for (int slot = 0; slot < 8; ++slot)
    {
        const auto& cart = test::placeCart (model, 0, slot, "Cue " + juce::String (slot));
        auto pad = makePad (&cart);
        // Playing and progress are set so that painting also goes through the parts that show a
        // running cart.
        pad->setPlaying (true);
        pad->setProgress (0.5f);
        pads.push_back (std::move (pad));
    }

    // The model deletes and moves pads without telling anyone; the pads paint
    // on at their meter rate before any refresh reaches them.
    for (int slot = 0; slot < 8; slot += 2)
        model.removeCart (0, slot);
    model.moveCart (0, 1, 1, 0);
    model.moveCart (0, 3, 0, 12);
    for (int round = 0; round < 3; ++round)
        for (auto& pad : pads)
            pad->createComponentSnapshot (pad->getLocalBounds());

    // Slot 2 was among the removed ones, so its name can only come from the pad's own copy.
    ASSERT_NE (pads[2]->getShownCart(), nullptr);
    EXPECT_EQ (pads[2]->getShownCart()->name, "Cue 2");
    EXPECT_TRUE (pads[2]->isLoaded());
}

} // namespace

TEST_F (CartButtonTest, ReadinessAndRouteDiagnosticEachDrawTheirOwnMark)
{
    // Whether a painted area holds a pixel within a few levels of `colour`,
    // and whether it holds a near-white one.
    const auto holds = [] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The channels are bytes promoted to int, so the differences can go negative
                // without wrapping. The 3 levels allow for rounding when translucent colours are
                // blended.
                if (std::abs (p.getRed() - colour.getRed()) <= 3 && std::abs (p.getGreen() - colour.getGreen()) <= 3
                    && std::abs (p.getBlue() - colour.getBlue()) <= 3)
                    return true;
            }
        return false;
    };
    const auto holdsWhite = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        // The limit is 170 rather than 255 because thin smoothed strokes and text blend with what
        // lies behind them.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getRed() > 170 && p.getGreen() > 170 && p.getBlue() > 170)
                    return true;
        return false;
    };
    const auto& theme = currentTheme();
    auto cart = loadedCart();
    cart.name = "A"; // a short title stays clear of both marks
    cart.colour = 0xff2e2e33;
    // The expected colours are blended over the face as painted, not over the cart's raw colour.
    // Its red value 46 brightens to about 61, and the dark chip brings that to about 42, far
    // enough apart for the 3 levels of tolerance.
    const auto body = juce::Colour (cart.colour).brighter (0.08f);
    const auto chip = body.overlaidWith (juce::Colour (0x52000000));
    // Two separate search areas, so that a readiness mark cannot be taken for a route pill or the
    // other way round.
    const juce::Rectangle<int> topRight (84, 3, 34, 26);
    const juce::Rectangle<int> aboveBottomRow (2, 50, 90, 22);

    // Readiness: nothing; a hollow white dot on a dark chip (queued); a half
    // (head) and a whole (full) dot in the theme's colours; the warning mark
    // (failed).
    struct Readiness
    {
        int state;
        bool chip, white, head, full, failed;
    };
    const Readiness readiness[] {
        { padSampleStateNone, false, false, false, false, false },
        { padSampleStateQueued, true, true, false, false, false },
        { padSampleStateHead, true, false, true, false, false },
        { padSampleStateFull, true, false, false, true, false },
        { padSampleStateFailed, false, true, false, false, true },
    };
    for (const auto& r : readiness)
    {
        SCOPED_TRACE (r.state);
        auto pad = makePad (&cart);
        pad->setSampleState (r.state);
        EXPECT_EQ (pad->getSampleState(), r.state);
        const auto image = test::paintComponent (*pad);
        // The saved picture is for looking at; the checks below use the image in memory.
        test::savePicture (image, "ui", "pad-readiness-" + juce::String (r.state));
        EXPECT_EQ (holds (image, topRight, chip), r.chip);
        EXPECT_EQ (holdsWhite (image, topRight), r.white);
        EXPECT_EQ (holds (image, topRight, theme.warning), r.head);
        EXPECT_EQ (holds (image, topRight, theme.success), r.full);
        EXPECT_EQ (holds (image, topRight, body.overlaidWith (theme.accent.withAlpha (0.85f))), r.failed);
        EXPECT_EQ (pad->getRouteDiagnostic(), 0);
        EXPECT_FALSE (holds (image, aboveBottomRow, body.overlaidWith (theme.selection.withAlpha (0.9f))));
    }

    // Route diagnostics: a pill in its own colour below the title, whatever
    // the readiness; none for 0.
    for (int diagnostic = 0; diagnostic <= 8; ++diagnostic)
    {
        SCOPED_TRACE (diagnostic);
        auto pad = makePad (&cart);
        pad->setSampleState (padSampleStateFull);
        pad->setRouteDiagnostic (diagnostic);
        const auto image = test::paintComponent (*pad);
        if (diagnostic == 0)
        {
            // With no diagnostic, each of the eight pill colours is searched for, so a pill drawn
            // in the wrong colour would also be noticed.
            for (int other = 1; other <= 8; ++other)
                EXPECT_FALSE (holds (image, aboveBottomRow,
                                     body.overlaidWith (padRouteDiagnosticColour (other).withAlpha (0.9f))));
            EXPECT_FALSE (holdsWhite (image, aboveBottomRow));
        }
        else
        {
            EXPECT_TRUE (holds (image, aboveBottomRow,
                                body.overlaidWith (padRouteDiagnosticColour (diagnostic).withAlpha (0.9f))));
            EXPECT_TRUE (holdsWhite (image, aboveBottomRow)) << "its text " << padRouteDiagnosticText (diagnostic);
        }
        EXPECT_TRUE (holds (image, topRight, theme.success)) << "the readiness mark stays";
    }
}

} // namespace tarvelo
