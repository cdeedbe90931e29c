#pragma once

#include "deck/views/DjDeckSurface.h"

#include <functional>
#include <memory>

namespace tarvelo
{

// What the statistics log last wrote for one surface.
struct DeckGlStatsRecord
{
    bool attached = false;
    int glState = 0;
    std::int64_t mtViolations = 0, ringFull = 0, over16 = 0;
    bool overBudgetReported = false;
};

// Writes "[deckgl] <name> <statistics>" when the surface's attachment or GL
// state changed, an invariant broke (a scene acquired on the message thread,
// or a scene not adopted because the ring was full) or a first frame went
// over budget; then updates the record. Returns the line, or an empty text.
juce::String logDeckGlStats (const juce::String& name, const DeckSurfaceSnapshot& surface,
                             DeckGlStatsRecord& record, const std::function<void (const juce::String&)>& log);

// The deck view's control of its two GL surfaces: the reasons that keep them
// hidden (2 the GL fallback, 4 the saved-playlist editor over the deck), the
// fallback decision made on every tick until it engages (forced by
// TARVELO_FORCE_NO_GL, at once for a context without shaders or one that
// draws on the CPU, or after a 2000 ms grace without a context), the
// statistics log, and the restore posted from paint once the editor is gone.
// A software renderer (llvmpipe, softpipe, swrast) costs more than painting
// on the message thread, so the deck paints there unless
// TARVELO_DECK_GL_SOFTWARE asks for GL anyway. Owned by the deck view;
// message thread.
class DeckSurfaceSupervisor final
{
public:
    static constexpr int glFallbackReason = 2;
    static constexpr int overlayReason = 4;
    static constexpr double graceMs = 2000.0;

    // What a tick learns of one surface.
    struct Probe
    {
        bool showing = false;
        DeckSurfaceSnapshot surface;
    };

    DeckSurfaceSupervisor();
    ~DeckSurfaceSupervisor();

    // Shows or hides both surfaces.
    std::function<void (bool visible)> setSurfacesVisible;
    // Publishes a fresh scene (before the surfaces show again).
    std::function<void()> publishScene;
    std::function<juce::String()> readForceNoGl = []
    { return juce::SystemStats::getEnvironmentVariable ("TARVELO_FORCE_NO_GL", {}); };
    std::function<juce::String()> readKeepSoftwareGl = []
    { return juce::SystemStats::getEnvironmentVariable ("TARVELO_DECK_GL_SOFTWARE", {}); };
    std::function<void (const juce::String&)> log = [] (const juce::String& line)
    { juce::Logger::writeToLog (line); };

    // Any value but an empty text or "0" forces the fallback.
    static bool forcesFallback (const juce::String& value);

    // Every tick: decides the fallback; true when it engaged on this call.
    bool checkGlFallback (double nowMs, const Probe& jog, const Probe& overview);
    // Every tick, after the ring release: the statistics lines.
    void logStats (const DeckSurfaceSnapshot& jog, const DeckSurfaceSnapshot& overview);

    bool isFallbackEngaged() const noexcept { return fallbackEngaged; }
    int getHideReasons() const noexcept { return hideReasons; }
    // Scenes are published only while the deck is visible and nothing hides
    // the surfaces.
    bool maySurfacesShow() const noexcept { return hideReasons == 0; }

    // The saved-playlist editor covers the deck.
    void hideSurfacesForOverlay();
    // The editor went away: the next paint posts the restore.
    void requestRestore() noexcept { restorePending = true; }
    bool isRestorePending() const noexcept { return restorePending; }
    int getVisualsGeneration() const noexcept { return visualsGeneration; }
    // From the deck view's paint: posts one restore for the current
    // generation when one is pending.
    void postRestoreIfPending();
    // The posted restore: does nothing for an older generation.
    void restore (int generation);

private:
    struct Health
    {
        bool wasUsable = false;
        double sinceMs = 0.0;
    };
    struct HealthResult
    {
        bool engage = false;
        int state = 0;
        bool software = false;
    };

    HealthResult health (const char* name, Health& h, const Probe& probe, double nowMs);
    void engage();

    int hideReasons = 0;
    int visualsGeneration = 0;
    bool restorePending = false;
    bool fallbackEngaged = false;
    bool environmentChecked = false;
    bool forced = false;
    bool keepSoftwareGl = false;
    Health jogHealth, overviewHealth;
    DeckGlStatsRecord jogRecord, overviewRecord;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

} // namespace tarvelo
