// Closing while pads play: the main component on a JACK server of the
// test's own is destroyed with a voice still playing a buffer of the sample
// cache. The device is shut first, every voice lets go of its buffers, and
// the cache frees them only after that; under AddressSanitizer a voice that
// kept its pin would unpin freed memory as the engine went.
#include "AppJackRig.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

TEST (MainComponentShutdownJackTest, ClosingWhileALongPadPlaysLetsGoOfEveryBufferFirst)
{
    if (! JackServer::available())
        GTEST_SKIP() << "jackd is not installed";
    JackServer server;
    ASSERT_TRUE (server.start());
    if (! ensureGuiSession())
        GTEST_SKIP() << "needs an X display";

    // A pad decoded whole at the press, and one long enough to start from a
    // hot-start head while its full decode is still running.
    struct Case
    {
        const char* what;
        double seconds;
    };
    for (const auto& k : { Case { "a 20 s pad", 20.0 }, Case { "a 90 s pad", 90.0 } })
    {
        SCOPED_TRACE (k.what);
        TempDir dir;
        const auto tone = dir.file ("long.wav");
        ASSERT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (k.seconds * deviceRate), sine (440.0, deviceRate, 0.3f)));
        const auto setFile = writeSetFile (dir.file ("closing.tarvelo"), [&] (SetModel& model)
        {
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = "Long";
            cart.filePath = tone.getFullPathName();
        });
        storeStartSettings ("system");
        auto main = openMainComponent (setFile);
        auto& engine = main->parts().audioEngine;
        // A first scan a busy server did not answer is made good by the watchdog.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.getCurrentDeviceName() == "system"; }))
            << engine.getCurrentDeviceName();
        const auto* cart = main->parts().setModel.findCart (0, 0);
        ASSERT_NE (cart, nullptr);
        const int cartId = cart->id;

        main->parts().cueLaunch.launchCart (*cart, false);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.isCartPlaying (cartId); }));
        const auto calls = engine.getCallbackCount();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.getCallbackCount() > calls + 20; }));
        ASSERT_TRUE (engine.isCartPlaying (cartId)) << "still playing when the program closes";
        // The voice holds its head until the full buffer takes over, then
        // the full one: either way a buffer is pinned when the program closes.
        const auto pinnedBuffer = [&]
        {
            for (const auto* b : { main->parts().sampleCache.findFull (cartId), main->parts().sampleCache.findHead (cartId) })
                if (b != nullptr && b->isPinned())
                    return true;
            return false;
        };
        EXPECT_TRUE (runMessageLoopUntil (pinnedBuffer));

        main.reset();
    }
}

} // namespace
