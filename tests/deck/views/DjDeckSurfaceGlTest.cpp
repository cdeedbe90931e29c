// A deck GL surface on a real window: the software GL of the X display
// creates its context, and the render thread draws the published jog scene.
#include "deck/views/DjDeckSurface.h"
#include "support/CapturingLogger.h"
#include "support/GuiSession.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarvelo
{
namespace
{

struct DeckGlSurfaceWindow final : juce::Component
{
    explicit DeckGlSurfaceWindow (DeckSceneMailbox& mailbox) : surface (&mailbox, DjDeckSurface::jogKind)
    {
        addAndMakeVisible (surface);
        setOpaque (true);
    }

    void resized() override { surface.setBounds (getLocalBounds()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    DjDeckSurface surface;
};

TEST (DjDeckSurfaceGlTest, ASurfaceOnScreenCreatesAContextAndDrawsThePublishedScene)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the system's GL library is not instrumented for ThreadSanitizer";
#endif
    // One llvmpipe thread, on a shared machine.
    ::setenv ("LP_NUM_THREADS", "1", 1);
    ASSERT_TRUE (test::ensureGuiSession()) << "no X display for GUI tests";
    test::CapturingLogger log;

    DeckSceneMailbox mailbox;
    auto scene = std::make_shared<DeckScene>();
    scene->duration = 100.0;
    scene->position = 25.0;
    mailbox.publish (scene);

    auto window = std::make_unique<DeckGlSurfaceWindow> (mailbox);
    window->surface.setClearColour (juce::Colour (0xff000000));
    window->setBounds (40, 40, 160, 160);
    window->addToDesktop (0);
    window->setVisible (true);

    auto& surface = window->surface;
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return surface.getGlState() != 0 || surface.snapshot().frames > 0; },
                                            60000))
        << "no GL context on the display";
    ASSERT_EQ (surface.getGlState(), 2) << surface.getGlDescription();
    // Each request makes a frame; requests made before a frame starts make one.
    for (int i = 0; i < 3; ++i)
    {
        const auto before = surface.snapshot().drawn;
        surface.requestFrame();
        surface.requestFrame();
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return surface.snapshot().drawn > before; }, 60000));
    }
    // With nothing asked for, the surface draws nothing: an idle deck costs
    // no frames. Settled once the frames asked for and the window's late
    // expose (a loaded machine maps it late) are drawn: half a second
    // without one.
    auto settled = surface.snapshot().frames;
    // (A surface that never stops drawing fails below after a minute.)
    for (int quiet = 0, polls = 0; quiet < 5 && polls < 600; ++polls)
    {
        test::runMessageLoopUntil ([] { return false; }, 100);
        const auto now = surface.snapshot().frames;
        quiet = now == settled ? quiet + 1 : 0;
        settled = now;
    }
    test::runMessageLoopUntil ([] { return false; }, 1500);
    EXPECT_LE (surface.snapshot().frames, settled + 1) << "frames drawn while nothing was asked for";

    bool sawContextLine = false;
    for (const auto& line : log.lines())
        sawContextLine = sawContextLine || line.startsWith ("[deckgl] context created renderer=");
    EXPECT_TRUE (sawContextLine);
    EXPECT_TRUE (surface.getGlDescription().startsWith ("renderer="));
    const auto stats = surface.snapshot();
    EXPECT_TRUE (stats.attached);
    EXPECT_EQ (stats.mtViolations, 0);

    // The centre cap of the jog wheel, drawn by the render thread, is on screen.
    EXPECT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            const auto pixel = juce::Colour (test::screenPixel (test::guiDisplayName(), 120, 120));
            return test::coloursClose (pixel, juce::Colour (0xffff1515), 8);
        },
        30000))
        << juce::String::toHexString (test::screenPixel (test::guiDisplayName(), 120, 120));

    window.reset(); // detaches the context and joins its render thread
    EXPECT_TRUE (log.contains ("[deckgl] context closing"));
}

} // namespace
} // namespace tarvelo
