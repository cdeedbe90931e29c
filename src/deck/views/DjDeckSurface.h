#pragma once

#include "deck/views/DeckSceneMailbox.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvelo
{

// What a surface reports about itself, read on the message thread.
struct DeckSurfaceSnapshot
{
    bool attached = false;
    int glState = 0; // 0 no context, 1 a context without shader support, 2 usable
    bool softwareRenderer = false; // the context draws on the CPU (llvmpipe, softpipe, swrast)
    std::int64_t frames = 0, drawn = 0, mtViolations = 0, ringFull = 0, over8 = 0, over16 = 0;
    double maxMs = 0.0;
};

// "attached=1 live=1 shaders=1 usable=1 frames=… maxMs=0.00", reporting the
// given GL state.
juce::String describeDeckSurface (const DeckSurfaceSnapshot& surface, int glState);

// Scenes a render thread replaced, waiting for the message thread to free
// them (with their shared peaks and markers). One producer (the render
// thread puts an entry, then moves the write index) and one consumer (the
// message thread clears entries up to the write index, then moves the read
// index). Holds at most 31 scenes: it is full when the next write index
// would equal the read index.
class DeckSceneRetirementRing final
{
public:
    static constexpr int size = 32;

    // Render thread: false, keeping the scene with the caller, when full.
    bool retire (std::shared_ptr<const DeckScene>& scene) noexcept;
    // Message thread: frees every waiting scene.
    void releaseRetired() noexcept;
    int waiting() const noexcept;

private:
    std::array<std::shared_ptr<const DeckScene>, size> entries;
    std::atomic<int> writeIndex { 0 }; // render thread writes
    std::atomic<int> readIndex { 0 };  // message thread writes
};

// Whether a GL_RENDERER text names a renderer that draws on the CPU
// (Mesa's llvmpipe, softpipe or swrast).
bool isSoftwareGlRenderer (const juce::String& renderer);

// An OpenGL surface laid over the deck's jog wheel (kind 0) or zoomed
// waveform (kind 1). Its render thread draws the newest scene of the deck's
// mailbox with the shared painters, one frame for each request (at most one
// a display refresh: requests made before a frame starts make one frame),
// reading the deck player's playhead itself, so the picture keeps moving
// while the message thread is busy. The deck view asks for frames while
// something on the surface moves and once for each new scene; idle, the
// surface draws nothing. Replaced scenes go to a ring that the message
// thread empties on every deck tick, so nothing the scenes share is freed
// on the render thread. Owned by the deck view, which hides it for good
// when GL cannot draw.
class DjDeckSurface final : public juce::Component, public juce::OpenGLRenderer
{
public:
    static constexpr int jogKind = 0;
    static constexpr int zoomedKind = 1;
    static constexpr juce::uint32 defaultClearColour = 0xff0a0a0b;

    DjDeckSurface (DeckSceneMailbox* mailbox, int kind);
    ~DjDeckSurface() override;

    int getKind() const noexcept { return kind; }

    // Message thread, at every publication; read by the render thread each
    // frame.
    void setClearColour (juce::Colour colour) noexcept { clearColour.store (colour.getARGB()); }
    juce::Colour getClearColour() const noexcept { return juce::Colour (clearColour.load()); }

    // Message thread, on every deck tick.
    void releaseRetiredScenes() noexcept { ring.releaseRetired(); }

    // Message thread: one more frame, unless one is already due.
    void requestFrame();
    int waitingRetiredScenes() const noexcept { return ring.waiting(); }

    // Render thread: adopts the mailbox's newest scene when the ring has
    // room for the current one. Public for tests.
    void acquireNewestScene();

    int getGlState() const noexcept { return glState.load(); }
    DeckSurfaceSnapshot snapshot() const;
    juce::String getGlDescription() const;
    juce::OpenGLContext& getContext() noexcept { return context; }

    void resized() override;
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

private:
    void drawCurrentScene (juce::Graphics& g, int width, int height, double nowMs);

    DeckSceneMailbox* const mailbox;
    const int kind;
    std::atomic<juce::uint32> clearColour { defaultClearColour };
    std::shared_ptr<const DeckScene> current; // render thread
    std::atomic<int> glState { 0 };
    std::atomic<bool> softwareRenderer { false };
    std::atomic<std::uint64_t> packedSize { 0 };
    DeckSceneRetirementRing ring;

    std::atomic<std::int64_t> frames { 0 }, drawn { 0 }, mtViolations { 0 }, ringFull { 0 }, over8 { 0 },
        over16 { 0 };
    std::atomic<double> maxMs { 0.0 };

    mutable std::mutex descriptionLock;
    juce::String glDescription;

    juce::OpenGLContext context;

    JUCE_DECLARE_NON_COPYABLE (DjDeckSurface)
};

} // namespace tarvelo
