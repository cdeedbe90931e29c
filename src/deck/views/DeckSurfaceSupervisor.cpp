/*
 * Decides when the deck's GL surfaces must give way to message-thread painting, and hides or shows
 * them. checkGlFallback judges probes of both surfaces and, once it engages, stays engaged. Hiding
 * is tracked as a set of reasons, so an overlay and the fallback can overlap, and the surfaces
 * return only when no reason is left. Restoring after an overlay goes through the message queue,
 * where a generation number discards outdated requests.
 */
#include "deck/views/DeckSurfaceSupervisor.h"

namespace tarvelo
{

// Compares the snapshot with what the record kept from the previous call, and returns the logged
// line, or an empty string when there was nothing to report.
juce::String logDeckGlStats (const juce::String& name, const DeckSurfaceSnapshot& surface,
                             DeckGlStatsRecord& record, const std::function<void (const juce::String&)>& log)
{
    const bool changed = surface.attached != record.attached || surface.glState != record.glState;
    const bool broken = surface.mtViolations > record.mtViolations || surface.ringFull > record.ringFull;
    // Reported once for the life of the record, however many slow frames follow.
    const bool firstOverBudget = surface.over16 > 0 && ! record.overBudgetReported;

    juce::String line;
    if (changed || broken || firstOverBudget)
    {
        juce::String marker;
        // Only one marker is added, the broken invariant first. An over-budget frame seen in the
        // same call still counts as reported.
        if (broken)
            marker = "  <-- INVARIANT BROKEN";
        else if (firstOverBudget)
            marker = juce::CharPointer_UTF8 ("  (frame over budget \xe2\x80\x94 reported once)");
        else if (surface.attached && surface.glState == 1)
            marker = juce::CharPointer_UTF8 (
                "  (GL context unusable \xe2\x80\x94 no shader support \xe2\x80\x94 software fallback)");
        else if (surface.attached && surface.glState == 0)
            marker = juce::CharPointer_UTF8 ("  (no GL context \xe2\x80\x94 software fallback)");
        line = "[deckgl] " + name + " " + describeDeckSurface (surface, surface.glState) + marker;
        if (log)
            log (line);
    }
    // Updated on every call, logged or not, so the next comparison is with the last snapshot and
    // not with the last line.
    record.attached = surface.attached;
    record.glState = surface.glState;
    record.mtViolations = surface.mtViolations;
    record.ringFull = surface.ringFull;
    record.over16 = surface.over16;
    record.overBudgetReported = record.overBudgetReported || surface.over16 > 0;
    return line;
}

DeckSurfaceSupervisor::DeckSurfaceSupervisor() = default;

// A restore may still be queued with a raw this; the cleared flag and the expiring weak pointer
// keep it from running on a destroyed object.
DeckSurfaceSupervisor::~DeckSurfaceSupervisor()
{
    *alive = false;
}

bool DeckSurfaceSupervisor::forcesFallback (const juce::String& value)
{
    // Any text but "0" switches the option on, even "false".
    return value.isNotEmpty() && value != "0";
}

DeckSurfaceSupervisor::HealthResult DeckSurfaceSupervisor::health (const char* name, Health& h, const Probe& probe,
                                                                   double nowMs)
{
    // A surface that is not showing is not judged, and its history is dropped so that the grace
    // period starts afresh when it shows again.
    if (! probe.showing)
    {
        h = {};
        return {};
    }
    const int state = probe.surface.glState;
    // Losing a working context restarts the timer; without this, a surface that had run longer
    // than graceMs would fall back on its first lost probe.
    if (h.wasUsable && state == 0)
    {
        h.wasUsable = false;
        h.sinceMs = nowMs;
        log ("[deckgl] " + juce::String (name)
             + " context LOST after having been usable -- allowing one grace period for recovery before falling "
               "back");
        return {};
    }
    h.wasUsable = state == 2;
    // 0.0 stands for a timer not yet started.
    if (h.sinceMs == 0.0)
        h.sinceMs = nowMs;
    const bool software = state == 2 && probe.surface.softwareRenderer && ! keepSoftwareGl;
    // State 1 and an unwanted software renderer engage at once, while other states short of usable
    // wait out graceMs. A detached surface never engages, though its timer runs.
    const bool engageNow = probe.surface.attached
                           && (state == 1 || software || (state != 2 && nowMs - h.sinceMs >= graceMs));
    return { engageNow, state, software };
}

void DeckSurfaceSupervisor::engage()
{
    fallbackEngaged = true;
    // The callback runs only when the first reason appears, so surfaces already hidden by an
    // overlay are not hidden twice. The fallback bit is not cleared by restore, which keeps them
    // hidden afterwards.
    const bool wasHidden = hideReasons != 0;
    hideReasons |= glFallbackReason;
    if (! wasHidden && setSurfacesVisible)
        setSurfacesVisible (false);
}

bool DeckSurfaceSupervisor::checkGlFallback (double nowMs, const Probe& jog, const Probe& overview)
{
    // Returns true only from the call that engages, so a caller can react exactly once.
    if (fallbackEngaged)
        return false;
    // The settings are read once, on the first check, and before health needs keepSoftwareGl. A
    // missing reader counts as an unset variable.
    if (! environmentChecked)
    {
        environmentChecked = true;
        forced = forcesFallback (readForceNoGl ? readForceNoGl() : juce::String());
        keepSoftwareGl = forcesFallback (readKeepSoftwareGl ? readKeepSoftwareGl() : juce::String());
    }
    if (forced)
    {
        engage();
        log ("[deckgl] TARVELO_FORCE_NO_GL set -- message-thread rendering forced; this is the weak-GPU / RDP / "
             "no-GL path");
        return true;
    }

    // Both run before either result is tested, because each call also updates its surface's timer.
    // One failing surface is enough to move both to the fallback.
    const auto jogResult = health ("jog", jogHealth, jog, nowMs);
    const auto overviewResult = health ("overview", overviewHealth, overview, nowMs);
    if (! jogResult.engage && ! overviewResult.engage)
        return false;
    // Only a surface that engaged may supply the reason; a detached one in state 1 did not cause
    // it.
    const bool immediate = (jogResult.engage && jogResult.state == 1)
                           || (overviewResult.engage && overviewResult.state == 1);
    const bool software = (jogResult.engage && jogResult.software) || (overviewResult.engage && overviewResult.software);
    engage();

    juce::String line = software ? juce::String ("[deckgl] SOFTWARE GL RENDERER -- engaged immediately (the context "
                                                 "draws on the CPU: llvmpipe, softpipe or swrast; the message thread "
                                                 "paints the deck for less; TARVELO_DECK_GL_SOFTWARE=1 keeps GL)")
                      : immediate ? juce::String ("[deckgl] GL CONTEXT UNUSABLE -- engaged immediately (a context "
                                                  "exists but reports no shader support: GDI Generic / OpenGL 1.1 "
                                                  "-- RDP, a GPU-less VM, or no usable display driver)")
                                  : "[deckgl] NO GL CONTEXT after the " + juce::String (juce::roundToInt (graceMs))
                                        + " ms grace";
    if (jogResult.engage)
        line << " [jog]";
    if (overviewResult.engage)
        line << " [overview]";
    line << " (jog " << describeDeckSurface (jog.surface, jog.surface.glState) << " | overview "
         << describeDeckSurface (overview.surface, overview.surface.glState)
         << ") -- falling back to message-thread rendering for the rest of this session."
         << " Deck visuals will stall during message-thread stalls; playback is unaffected.";
    log (line);
    return true;
}

void DeckSurfaceSupervisor::logStats (const DeckSurfaceSnapshot& jog, const DeckSurfaceSnapshot& overview)
{
    logDeckGlStats ("jog", jog, jogRecord, log);
    logDeckGlStats ("overview", overview, overviewRecord, log);
}

void DeckSurfaceSupervisor::hideSurfacesForOverlay()
{
    // Invalidates a restore already posted, which would otherwise show the surfaces over the new
    // overlay.
    ++visualsGeneration;
    restorePending = false;
    if ((hideReasons & overlayReason) == 0)
    {
        const bool wasHidden = hideReasons != 0;
        hideReasons |= overlayReason;
        if (! wasHidden && setSurfacesVisible)
            setSurfacesVisible (false);
    }
}

void DeckSurfaceSupervisor::postRestoreIfPending()
{
    if (! restorePending)
        return;
    // Cleared before posting, so repeated calls queue a single restore.
    restorePending = false;
    std::weak_ptr<bool> weakAlive = alive;
    const int generation = visualsGeneration;
    juce::MessageManager::callAsync (
        [this, weakAlive, generation]
        {
            if (const auto stillAlive = weakAlive.lock(); stillAlive != nullptr && *stillAlive)
                restore (generation);
        });
}

void DeckSurfaceSupervisor::restore (int generation)
{
    if (generation != visualsGeneration)
        return;
    // Removes the overlay's reason alone; with the fallback engaged the surfaces stay hidden.
    hideReasons &= ~overlayReason;
    if (hideReasons != 0)
        return;
    // Published before showing, so that the surfaces have a current scene to draw when they
    // reappear.
    if (publishScene)
        publishScene();
    if (setSurfacesVisible)
        setSurfacesVisible (true);
}

} // namespace tarvelo
