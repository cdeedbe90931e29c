// The cue pad editor drawing a buffer of the real sample cache while the
// cache evicts and reaps it. The editor's controller holds a reader pin on
// the buffer it hands the editor; with that pin held, eviction and the
// reaper leave the samples alone and every repaint reads live memory (the
// AddressSanitizer tree runs this test to prove it); once the editor is gone
// and the pin let go, the reaper frees the buffer.
#include "UiTest.h"
#include "audio/cache/SampleCache.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/PlaybackCuePage.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

using namespace tarvelo;

namespace
{
constexpr double rate = 48000.0;
} // namespace

class EditorWaveformCacheTest : public test::UiTest
{
protected:
    test::TempDir dir;
    std::atomic<std::uint64_t> callbacks { 0 };
    SampleCache cache;

    void SetUp() override
    {
        test::UiTest::SetUp();
        cache.setDeviceSampleRate (rate);
        cache.setEpochSource ([this] { return callbacks.load(); });
    }

    // Reaps as the audio engine's callbacks go by until the reaper has freed
    // `count` buffers in all.
    bool reapUntilFreed (std::uint64_t count)
    {
        return test::waitUntil ([&]
        {
            cache.reapRetiredBuffers (++callbacks);
            return cache.buffersReaped() >= count;
        });
    }
};

TEST_F (EditorWaveformCacheTest, AnEvictedBufferTheEditorDrawsIsReapedOnlyOnceItsPinIsGone)
{
    const auto shownFile = dir.file ("shown.wav");
    const auto otherFile = dir.file ("other.wav");
    ASSERT_TRUE (test::writeWav (shownFile, rate, 2, 48000 * 3, test::sine (440.0, rate)));
    ASSERT_TRUE (test::writeWav (otherFile, rate, 2, 48000, test::sine (220.0, rate)));
    auto* shown = cache.getOrDecodeFull (1, shownFile);
    ASSERT_NE (shown, nullptr);
    ASSERT_NE (cache.getOrDecodeFull (2, otherFile), nullptr);

    // The controller's part: pin the buffer, hand its samples over.
    shown->readerPins.fetch_add (1, std::memory_order_acq_rel);
    CartEditorContext context;
    context.cart.filePath = shownFile.getFullPathName();
    context.decodedAudio.samples = &shown->audio;
    context.decodedAudio.sampleRate = shown->sampleRate;
    context.decodedAudio.lengthSeconds = shown->lengthSeconds;
    context.decodedAudio.overviewMin = &shown->overviewMin;
    context.decodedAudio.overviewMax = &shown->overviewMax;
    auto editor = std::make_unique<CartEditorComponent> (context);
    editor->setSize (CartEditorComponent::editorWidth, CartEditorComponent::editorHeight);
    editor->selectPage (editor->getTabNames().indexOf ("Trim"));
    auto* trim = editor->findPlaybackPage();
    ASSERT_NE (trim, nullptr);
    ASSERT_EQ (trim->getWaveformView().getAudio().samples, &shown->audio);
    const auto before = editor->createComponentSnapshot (editor->getLocalBounds());

    // Both evicted; the reaper frees the unpinned one and keeps the shown.
    cache.evict (1);
    cache.evict (2);
    ASSERT_TRUE (reapUntilFreed (1));
    for (int i = 0; i < 4; ++i)
        cache.reapRetiredBuffers (++callbacks);
    EXPECT_EQ (cache.buffersReaped(), 1u);
    EXPECT_TRUE (shown->isInUse());

    // Repainted from the same samples: the same picture.
    const auto after = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_EQ (after.getBounds(), before.getBounds());
    int differing = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            differing += after.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // The editor goes, then its pin: the reaper frees the buffer.
    editor.reset();
    shown->readerPins.fetch_sub (1, std::memory_order_acq_rel);
    EXPECT_TRUE (reapUntilFreed (2));
}
