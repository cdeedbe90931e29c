/*
 * Gathers the views' current state into one DeckScene by value and matches the surfaces' clear
 * colours to it.
 */
#include "deck/views/DeckScenePublishing.h"

#include "ui/theme/Theme.h"

namespace tarvelo
{

DeckScene composeDeckScene (const DeckJogWheel& jog, const DeckOverviewWaveformStrip& zoomed,
                            const DeckSceneTempo& tempo)
{
    DeckScene scene;
    jog.fillTimeline (scene);
    zoomed.fillScene (scene);
    // Until the analysis is ready the scene keeps its default bpm of 0, which the painters treat
    // as no usable grid, so neither beat lines nor the band appear.
    if (tempo.ready)
    {
        scene.bpm = tempo.bpm;
        scene.anchorSeconds = tempo.anchorSeconds;
        scene.confidence = tempo.confidence;
        scene.analysisRate = tempo.analysisRate;
        scene.beatsPerBar = tempo.beatsPerBar;
        scene.downbeatOffset = tempo.downbeatOffset;
        scene.hasDownbeat = tempo.hasDownbeat;
    }
    scene.overridePosition = zoomed.getOverridePosition();
    return scene;
}

void applyDeckSurfaceClearColours (const DeckScene& scene, DjDeckSurface& jogSurface, DjDeckSurface& zoomedSurface)
{
    zoomedSurface.setClearColour (juce::Colour (scene.backgroundColour));
    jogSurface.setClearColour (currentTheme().colour (33));
}

} // namespace tarvelo
