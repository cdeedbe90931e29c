#pragma once

#include "deck/views/DeckJogWheel.h"
#include "deck/views/DeckOverviewWaveformStrip.h"
#include "deck/views/DjDeckSurface.h"

namespace tarvelo
{

// The beat grid of the loaded track as a ready tempo analysis gives it.
struct DeckSceneTempo
{
    bool ready = false;
    double bpm = 0.0;
    double anchorSeconds = 0.0;
    double confidence = 0.0;
    double analysisRate = 0.0;
    int beatsPerBar = 4;
    int downbeatOffset = 0;
    bool hasDownbeat = false;
};

// The scene the deck view publishes to its surfaces: the jog wheel's
// timeline and playhead source, the zoomed strip's peaks, markers, zoom,
// scrub position and theme colours, and the beat grid only while the
// analysis is ready (else bpm 0, four beats a bar, no downbeat). Message
// thread.
DeckScene composeDeckScene (const DeckJogWheel& jog, const DeckOverviewWaveformStrip& zoomed,
                            const DeckSceneTempo& tempo);

// The surfaces' clear colours for a published scene: the zoomed surface
// takes the scene's background, the jog surface theme colour 33.
void applyDeckSurfaceClearColours (const DeckScene& scene, DjDeckSurface& jogSurface, DjDeckSurface& zoomedSurface);

} // namespace tarvelo
