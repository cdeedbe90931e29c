/*
 * Renders deck scenes on the GL render thread, taking them from a mailbox. Each frame first draws
 * the scene held in current and only then adopts the newest one, which therefore appears on the
 * following frame. The replaced scene goes into a ring that releaseRetired empties, so its
 * reference is not dropped on the render thread. Size, GL state and counters cross threads as
 * atomics, and the GL description under a lock.
 */
#include "deck/views/DjDeckSurface.h"

#include "audio/engine/DeckPlayer.h"
#include "deck/views/DeckPainters.h"
#include "deck/views/DeckSurfaceSupervisor.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{
namespace
{
juce::String deckSurfaceGlString (juce::uint32 name)
{
    // Needs a current GL context; glGetString returns null on an error.
    const auto* text = reinterpret_cast<const char*> (juce::gl::glGetString (name));
    return text != nullptr ? juce::String (text) : juce::String ("?");
}
} // namespace

bool isSoftwareGlRenderer (const juce::String& renderer)
{
    // A substring match, since drivers append details such as the LLVM version to the name.
    for (const auto* name : { "llvmpipe", "softpipe", "swrast" })
        if (renderer.containsIgnoreCase (name))
            return true;
    return false;
}

juce::String describeDeckSurface (const DeckSurfaceSnapshot& s, int state)
{
    // State 0 reads as no live context and 2 as one with shaders, so 1 prints live=1 shaders=0
    // usable=0.
    const auto flag = [] (bool b) { return juce::String (b ? "1" : "0"); };
    return "attached=" + flag (s.attached) + " live=" + flag (state != 0) + " shaders=" + flag (state == 2)
           + " usable=" + flag (state == 2) + " frames=" + juce::String (s.frames) + " drawn="
           + juce::String (s.drawn) + " mtViolations=" + juce::String (s.mtViolations) + " ringFull="
           + juce::String (s.ringFull) + " over8=" + juce::String (s.over8) + " over16=" + juce::String (s.over16)
           + " maxMs=" + juce::String (s.maxMs, 2);
}

bool DeckSceneRetirementRing::retire (std::shared_ptr<const DeckScene>& scene) noexcept
{
    // One thread retires and one releases. Each loads its own index relaxed and the other's with
    // acquire, which pairs with the release store: a slot is seen emptied before it is filled
    // again.
    const int write = writeIndex.load (std::memory_order_relaxed);
    const int next = (write + 1) % size;
    // One slot stays free to tell a full ring from an empty one, so it holds size - 1 scenes. On
    // false the scene is left untouched and the caller still owns it.
    if (next == readIndex.load (std::memory_order_acquire))
        return false;
    entries[static_cast<size_t> (write)] = std::move (scene);
    // Stored only after the entry is in place, or releaseRetired could reset a slot that is still
    // being written.
    writeIndex.store (next, std::memory_order_release);
    return true;
}

void DeckSceneRetirementRing::releaseRetired() noexcept
{
    int read = readIndex.load (std::memory_order_relaxed);
    const int write = writeIndex.load (std::memory_order_acquire);
    while (read != write)
    {
        entries[static_cast<size_t> (read)].reset();
        read = (read + 1) % size;
    }
    readIndex.store (read, std::memory_order_release);
}

int DeckSceneRetirementRing::waiting() const noexcept
{
    // Adding size keeps the difference from going negative after a wrap: were size 8, write 1 and
    // read 6 would give 3 waiting.
    return (writeIndex.load() - readIndex.load() + size) % size;
}

DjDeckSurface::DjDeckSurface (DeckSceneMailbox* sceneMailbox, int surfaceKind)
    : mailbox (sceneMailbox), kind (surfaceKind)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    // The renderer and the painting mode must be set before the context is attached.
    context.setRenderer (this);
    context.setComponentPaintingEnabled (false);
    // Frames come on request (requestFrame): a surface with nothing moving
    // costs nothing.
    context.setContinuousRepainting (false);
    // With the surfaces forced off no context is ever made: the GL driver
    // (tens of MiB for a software renderer) is then never loaded.
    if (! DeckSurfaceSupervisor::forcesFallback (juce::SystemStats::getEnvironmentVariable ("TARVELO_FORCE_NO_GL", {})))
        context.attachTo (*this);
}

DjDeckSurface::~DjDeckSurface()
{
    // Detaching stops and joins the render thread before anything below goes.
    context.detach();
    // With the render thread joined, nothing can retire another scene, so this empties the ring
    // for good.
    ring.releaseRetired();
}

void DjDeckSurface::requestFrame()
{
    if (isShowing())
        context.triggerRepaint();
}

void DjDeckSurface::resized()
{
    const auto width = static_cast<std::uint64_t> (static_cast<std::uint32_t> (std::max (0, getWidth())));
    const auto height = static_cast<std::uint64_t> (static_cast<std::uint32_t> (std::max (0, getHeight())));
    // Both sizes travel in one atomic, so the render thread cannot pair a new width with an old
    // height.
    packedSize.store ((width << 32) | height);
}

void DjDeckSurface::newOpenGLContextCreated()
{
    const bool shaders = juce::OpenGLShaderProgram::getLanguageVersion() > 0.0;
    context.setSwapInterval (1);
    const auto renderer = deckSurfaceGlString (juce::gl::GL_RENDERER);
    softwareRenderer.store (isSoftwareGlRenderer (renderer));
    const auto description = "renderer=" + renderer + " version=" + deckSurfaceGlString (juce::gl::GL_VERSION);
    {
        const std::lock_guard guard (descriptionLock);
        if (glDescription.isEmpty())
            glDescription = description;
    }
    // Stored after softwareRenderer and the description, so a reader that sees a non-zero state
    // also finds those filled in.
    glState.store (shaders ? 2 : 1);
    juce::Logger::writeToLog ("[deckgl] context created " + description);
    if (! shaders)
        juce::Logger::writeToLog (
            "[deckgl] context reports NO SHADER SUPPORT (" + description
            + ") -- it cannot drive the deck renderer, so no GL frame will be drawn through it. Treating this as "
              "an unusable context and falling back to message-thread rendering (the weak-GPU / RDP / no-GL "
              "path). Deck visuals will stall during message-thread stalls; playback is unaffected.");
}

void DjDeckSurface::openGLContextClosing()
{
    glState.store (0);
    juce::Logger::writeToLog ("[deckgl] context closing");
}

void DjDeckSurface::renderOpenGL()
{
    const auto packed = packedSize.load();
    const int width = static_cast<int> (packed >> 32);
    const int height = static_cast<int> (packed & 0xffffffffu);
    // Decided once per frame: current may change in acquireNewestScene below, and the timing must
    // still match what was drawn.
    const bool willDraw = glState.load() == 2 && current != nullptr && width > 0 && height > 0;
    const double startMs = willDraw ? juce::Time::getMillisecondCounterHiRes() : 0.0;

    juce::OpenGLHelpers::clear (getClearColour());

    if (willDraw)
    {
        const double scale = context.getRenderingScale();
        // The size is in logical units and the target in physical pixels: at scale 1.5, 400 x 100
        // becomes 600 x 150. The transform below lets the painters keep logical coordinates.
        const int pixelWidth = std::max (1, juce::roundToInt (width * scale));
        const int pixelHeight = std::max (1, juce::roundToInt (height * scale));
        std::unique_ptr<juce::LowLevelGraphicsContext> glContext (
            juce::createOpenGLGraphicsContext (context, pixelWidth, pixelHeight));
        if (glContext != nullptr)
        {
            juce::Graphics g (*glContext);
            g.addTransform (juce::AffineTransform::scale (static_cast<float> (scale)));
            drawCurrentScene (g, width, height, startMs);
        }
    }

    // Runs on frames that drew nothing too; the first scene can only arrive this way.
    acquireNewestScene();

    if (willDraw)
    {
        const double took = juce::Time::getMillisecondCounterHiRes() - startMs;
        drawn.fetch_add (1);
        if (took > 8.0)
            over8.fetch_add (1);
        if (took > 16.7)
            over16.fetch_add (1);
        auto slowest = maxMs.load();
        // A failed exchange reloads slowest, so the loop ends once the stored maximum is at least
        // this frame's time.
        while (took > slowest && ! maxMs.compare_exchange_weak (slowest, took))
        {
        }
    }
}

void DjDeckSurface::drawCurrentScene (juce::Graphics& g, int width, int height, double nowMs)
{
    // Works on a copy, because the published scene is const and shared.
    DeckScene scene = *current;
    if (scene.player != nullptr && scene.sampleRate > 0.0)
    {
        const auto playhead = scene.player->readPlayhead();
        const double playheadMs = juce::Time::highResolutionTicksToSeconds (playhead.ticks) * 1000.0;
        // The player's live playhead replaces the published position only when no override is set,
        // scene and player both play, and its stamp is later than the last seek and no older than
        // the scene. Without the stamp tests a position from before a seek could be drawn.
        if (scene.overridePosition < 0.0 && scene.playing && scene.player->isPlaying() && playhead.active
            && playhead.ticks != 0 && playhead.ticks > scene.seekStamp && playheadMs >= scene.publishedAtMs)
        {
            // The time moves together with the position, so both describe the same instant. At
            // 48000 Hz, frame 96000 gives 2.0 s.
            scene.publishedAtMs = playheadMs;
            scene.position = static_cast<double> (playhead.frame) / scene.sampleRate;
            scene.advanceSeconds = static_cast<double> (playhead.advance) / scene.sampleRate;
            scene.blockSeconds = static_cast<double> (playhead.blockMicros) * 1.0e-6;
        }
    }
    if (kind == zoomedKind)
        paintZoomedWaveform (g, scene, { 0, 0, width, height }, nowMs);
    else
        paintJogWheel (g, scene, juce::Rectangle<int> (0, 0, width, height).toFloat(), nowMs);
}

void DjDeckSurface::acquireNewestScene()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        mtViolations.fetch_add (1);
    auto newest = mailbox != nullptr ? mailbox->load() : nullptr;
    if (newest != current)
    {
        // The first scene replaces nothing and needs no slot. When the ring is full the old scene
        // stays in use, and the next frame tries again with whatever the mailbox then holds.
        if (current == nullptr)
            current = std::move (newest);
        else if (ring.retire (current))
            current = std::move (newest);
        else
            ringFull.fetch_add (1);
    }
    frames.fetch_add (1);
}

DeckSurfaceSnapshot DjDeckSurface::snapshot() const
{
    // The counters are read one by one while frames may be running, so they can belong to
    // neighbouring frames.
    DeckSurfaceSnapshot s;
    s.attached = context.getTargetComponent() == this;
    s.glState = glState.load();
    s.softwareRenderer = softwareRenderer.load();
    s.frames = frames.load();
    s.drawn = drawn.load();
    s.mtViolations = mtViolations.load();
    s.ringFull = ringFull.load();
    s.over8 = over8.load();
    s.over16 = over16.load();
    s.maxMs = maxMs.load();
    return s;
}

juce::String DjDeckSurface::getGlDescription() const
{
    const std::lock_guard guard (descriptionLock);
    return glDescription;
}

} // namespace tarvelo
