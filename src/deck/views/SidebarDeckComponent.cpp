#include "deck/views/SidebarDeckComponent.h"

#include "deck/views/DeckScenePublishing.h"
#include "deck/views/DeckTimeText.h"
#include "ui/cartwall/DragPayloads.h"
#include "ui/widgets/HotCueMenus.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
constexpr double maxSeekFraction = 0.999999;

// The play/pause and headphones icons, built once and shared by every deck.
const juce::Path& playPauseGlyph()
{
    static const juce::Path path = []
    {
        juce::Path p;
        p.addTriangle (0.0f, 0.0f, 0.0f, 10.0f, 7.0f, 5.0f);
        p.addRectangle (8.5f, 0.0f, 2.0f, 10.0f);
        p.addRectangle (12.0f, 0.0f, 2.0f, 10.0f);
        return p;
    }();
    return path;
}

const juce::Path& headphonesGlyph()
{
    static const juce::Path path = []
    {
        juce::Path band;
        band.addCentredArc (12.0f, 13.0f, 9.0f, 9.0f, 0.0f, -juce::MathConstants<float>::halfPi * 1.05f,
                            juce::MathConstants<float>::halfPi * 1.05f, true);
        juce::Path p;
        juce::PathStrokeType (2.2f).createStrokedPath (p, band);
        p.addRoundedRectangle (2.0f, 13.0f, 5.0f, 8.0f, 1.5f);
        p.addRoundedRectangle (17.0f, 13.0f, 5.0f, 8.0f, 1.5f);
        return p;
    }();
    return path;
}

void styleLabel (juce::Label& label, float size, bool bold, int colourIndex, juce::Justification justification)
{
    label.setFont (juce::Font ("Segoe UI", size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::textColourId, currentTheme().colour (colourIndex));
    label.setJustificationType (justification);
    label.setInterceptsMouseClicks (false, false);
    label.setBorderSize ({ 0, 0, 0, 0 });
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

//==============================================================================
SidebarDeckLayout SidebarDeckLayout::compute (int w, int h, int badgeWidth, int badgeHeight)
{
    SidebarDeckLayout l;
    if (w < 21 || h < 21)
        return l;
    const int W = w - 20;
    int left = h - 20;
    auto take = [&left] (int wanted)
    {
        const int got = juce::jlimit (0, juce::jmax (0, left), wanted);
        left -= got;
        return got;
    };

    // 1. Header panel.
    const int T = take (162);
    l.header = { 10, 10, W, T };
    {
        const int Wi = juce::jmax (0, W - 18);
        int inner = juce::jmax (0, T - 18);
        auto takeInner = [&inner] (int wanted)
        {
            const int got = juce::jlimit (0, juce::jmax (0, inner), wanted);
            inner -= got;
            return got;
        };
        const int Ho = takeInner (82);
        l.overview = { 19, 19, Wi, Ho };
        const int gap = takeInner (3);
        const int Ry = 19 + Ho + gap;
        const int Hr = takeInner (28);
        l.infoRow = { 19, Ry, Wi, Hr };
        const int Wr = juce::jmin (Wi, 92);
        const int Wl = Wi - Wr;
        const int tempoH = juce::jmin (Hr, 16);
        l.tempo = { 19 + Wl, Ry, Wr, tempoH };
        l.time = { 19 + Wl, Ry + tempoH, Wr, Hr - tempoH };
        const int titleH = juce::jmin (Hr, 17);
        l.title = { 19, Ry, Wl, titleH };
        const int restH = Hr - titleH;
        const int bx = Wl < badgeWidth ? 19 + (Wl - badgeWidth) / 2 : 19;
        l.loadingBadge = { bx, Ry + titleH + (restH - badgeHeight) / 2, badgeWidth, badgeHeight };
        const int usedW = juce::jmin (Wl, badgeWidth);
        const int subGap = juce::jmin (4, juce::jmax (0, Wl - usedW));
        l.subtitle = { 19 + usedW + subGap, Ry + titleH, juce::jmax (0, Wl - usedW - subGap), restH };
        l.waveform = { 19, Ry + Hr, Wi, takeInner (31) };
    }

    // 2. Jog block.
    take (8);
    const int Jy = h - 10 - left;
    const int D = W >= 95 ? juce::jmin (W - 94, 162) : 0;
    const int Jh = take (D + 4);
    l.jogBlock = { 10, Jy, W, Jh };
    const int A = juce::jmax (0, W - 4);
    const int Lw = juce::jmin (A, 42);
    const int Rw = juce::jmin (A - Lw - juce::jmin (A - Lw, 6), 42);
    const int Rx = 10 + A - Rw + 2;
    const int v = juce::jmin (juce::jmax (Jh - 4, 0), D);
    const int jogLeft = 10 + Lw + 2;
    l.jog = { jogLeft + (Rx - jogLeft - v) / 2, Jy + 2, v, v };
    l.pitch = { Rx + Rw / 2 - 21, Jy + 2, 42, v };
    l.gain = { 10 + Lw / 2 - 19, Jy + 2, 42, v };
    l.listen = { l.gain.getRight() + 2, l.gain.getBottom() - 20, 15, 15 };
    if (l.listen.intersects (l.jog))
        l.listen.setX (l.jog.getX() - 15);
    l.modeBadge = { l.pitch.getX() - 16, l.gain.getBottom() - 20, 14, 14 };
    if (l.modeBadge.intersects (l.jog))
        l.modeBadge.setX (l.jog.getRight());

    // 3. Transport block.
    take (8);
    const int Ty = h - 10 - left;
    const int Th = take (93);
    l.transportBlock = { 10, Ty, W, Th };
    const int Tw = juce::jmin (W, 54);
    const int cx = 10 + Tw / 2;
    l.cue = { cx - 20, Ty, 40, 40 };
    l.play = { cx - 24, Ty + 45, 48, 48 };
    int P = W - Tw - juce::jmax (0, Tw / 2 - 24);
    const int g = juce::jmin (P, 7);
    const int padStart = 10 + Tw + g;
    const int Pw = P - g;
    l.padArea = { padStart, Ty, juce::jmax (0, Pw), Th };
    const int K = juce::jmax (0, (Pw - 15) / 4);
    const int L = juce::jmax (0, Pw - 4 * K - 15);
    for (int i = 0; i < 8; ++i)
        l.pads[(size_t) i] = { padStart + juce::jmin (L, i % 4) + (i % 4) * (K + 5), Ty + (i / 4) * 49, K, 44 };

    // 4. Playlist area.
    const int gap = take (juce::jmax (8, Ty - l.gain.getBottom()));
    const int py = l.transportBlock.getBottom() + gap;
    l.playlist = { 10, py, W, juce::jmax (0, left) };

    // 5. The card.
    juce::Rectangle<int> card;
    for (auto r : { l.header, l.jogBlock, l.transportBlock, l.playlist })
        if (! r.isEmpty())
            card = card.isEmpty() ? r : card.getUnion (r);
    l.card = card.expanded (4);
    return l;
}

std::vector<WaveformBin> waveformBinsFromPoll (const WaveformBins& values)
{
    std::vector<WaveformBin> bins;
    bins.reserve (values.size() / 7);
    for (size_t i = 0; i + 7 <= values.size(); i += 7)
    {
        auto v = [&] (size_t k) { return (float) values[i + k] / 32767.0f; };
        bins.push_back ({ v (0), v (1), v (2), v (3), v (4), v (5), v (6) });
    }
    return bins;
}

int peakStateForPoll (int pollState) noexcept
{
    switch (pollState)
    {
        case DeckWaveformPoll::waiting: return 2;
        case DeckWaveformPoll::shown: return 1;
        default: return 0;
    }
}

//==============================================================================
SidebarDeckComponent::SidebarDeckComponent()
{
    styleLabel (titleLabel, 12.5f, true, 21, juce::Justification::centredLeft);
    styleLabel (subtitleLabel, 11.0f, true, 22, juce::Justification::centredLeft);
    styleLabel (timeLabel, 10.0f, false, 22, juce::Justification::centredRight);
    styleLabel (loadingBadge, 10.0f, true, 21, juce::Justification::centred);
    styleLabel (tempoLabel, 10.0f, false, 12, juce::Justification::centredRight);
    titleLabel.setText ("No track loaded", juce::dontSendNotification);
    tempoLabel.setText ("BPM --", juce::dontSendNotification);
    loadingBadge.setText ("Empty", juce::dontSendNotification);

    cueButton.accentColour = juce::Colour (0xffffa726u);
    cueButton.style = GradientTransportButton::circular;
    playButton.accentColour = juce::Colour (0xff2ecc71u);
    playButton.style = GradientTransportButton::circular;
    playButton.icon = &playPauseGlyph();
    listenButton.setButtonText ({});
    listenButton.setTooltip ("Listen on headphones");
    listenButton.accentColour = juce::Colour (0xffffc107u);
    listenButton.style = GradientTransportButton::iconToggle;
    listenButton.icon = &headphonesGlyph();
    cueButton.setEnabled (false);
    playButton.setEnabled (false);

    modeBadge.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    modeBadge.setInterceptsMouseClicks (true, false);
    modeBadge.setTooltip ("Independent: the deck and Cue Pads play together. Click for O.");

    jogSurface.setInterceptsMouseClicks (false, false);
    overviewSurface.setInterceptsMouseClicks (false, false);
    jogSurface.setClearColour (currentTheme().colour (33));
    overviewSurface.setClearColour (currentTheme().colour (20));

    for (auto* label : { &titleLabel, &subtitleLabel, &timeLabel, &loadingBadge, &tempoLabel })
        addAndMakeVisible (label);
    loadingBadge.setVisible (false);
    addAndMakeVisible (cueButton);
    addAndMakeVisible (playButton);
    for (int i = 0; i < 8; ++i)
    {
        auto pad = std::make_unique<HotCuePad> (i);
        pad->setName ("hotcue" + juce::String (i + 1));
        pad->setEnabled (false);
        pad->onClick = [this, i]
        {
            hotCueClicked (i, juce::ModifierKeys::getCurrentModifiers().isShiftDown());
        };
        pad->onContextMenu = [this, i] (const juce::MouseEvent&) { showHotCueMenu (i); };
        addAndMakeVisible (*pad);
        hotCuePads[(size_t) i] = std::move (pad);
    }
    addAndMakeVisible (modeBadge);
    addAndMakeVisible (listenButton);
    addAndMakeVisible (overviewStrip);
    addAndMakeVisible (waveformStrip);
    addAndMakeVisible (gainStrip);
    addAndMakeVisible (jogWheel);
    addAndMakeVisible (pitchRail);
    addAndMakeVisible (playlistPanel);
    addAndMakeVisible (jogSurface);
    addAndMakeVisible (overviewSurface);

    supervisor.setSurfacesVisible = [this] (bool visible)
    {
        jogSurface.setVisible (visible);
        overviewSurface.setVisible (visible);
    };
    supervisor.publishScene = [this] { publishDeckScene(); };

    waveformPoll.publishDeckScene = [this] { publishDeckScene(); };

    wireChildren();
    wirePlaylistPanel();
    // Forced message-thread drawing: the surfaces never show, so no GL
    // context is ever made.
    if (DeckSurfaceSupervisor::forcesFallback (supervisor.readForceNoGl()))
        supervisor.checkGlFallback (nowMs(), {}, {});
    refreshDeckView();
}

SidebarDeckComponent::~SidebarDeckComponent()
{
    stopPlaylistExportWorker();
    supervisor.setSurfacesVisible = nullptr;
    supervisor.publishScene = nullptr;
    waveformPoll.publishDeckScene = nullptr;
}

//==============================================================================
void SidebarDeckComponent::setController (deck::DeckUiController* c)
{
    controller = c != nullptr ? c : &nullController;
    playback.setController (*controller);
}

void SidebarDeckComponent::setQueueStore (deck::DeckQueueStore* store)
{
    queueStore = store;
    playback.setQueueStore (store);
}

void SidebarDeckComponent::setMarkerStore (deck::DeckMarkerStore* store)
{
    markerStore = store;
    reloadHotCues (playback.getLoadedAssetId());
}

bool SidebarDeckComponent::trackLoaded() const
{
    return viewState.state != deck::DeckLoadState::Empty && viewState.title.isNotEmpty()
           && viewState.title != "No track loaded";
}

//==============================================================================
void SidebarDeckComponent::wireChildren()
{
    cueButton.onPress = [this]
    {
        if (const auto token = pressCue(); token != 0)
            cueToken = token;
    };
    cueButton.onRelease = [this]
    {
        const auto token = std::exchange (cueToken, 0);
        releaseCue (token);
    };
    playButton.onClick = [this]
    {
        playback.clearTrackEndHold();
        controller->togglePlayPause();
        refreshDeckView();
    };
    listenButton.onClick = [this] { toggleListen(); };
    modeBadge.onClick = [this]
    {
        controller->setExclusivityMode (viewState.exclusivityMode == deck::DeckExclusivityMode::Independent
                                            ? deck::DeckExclusivityMode::OneAtATime
                                            : deck::DeckExclusivityMode::Independent);
        refreshDeckView();
    };
    gainStrip.onChange = [this] (float dB)
    {
        controller->setOutputGainDb (dB);
        refreshDeckView();
    };
    pitchRail.onChange = [this] (float percent)
    {
        controller->setPitchRatio (1.0 + percent / 100.0);
        refreshDeckView();
    };

    jogWheel.onDragStart = [this]
    {
        if (viewState.durationSeconds <= 0.0)
            return;
        playback.clearTrackEndHold();
        playback.clearAutomixArmed();
        scrubPosition = viewState.positionSeconds;
        lastJogAngle = 0.0;
        jogTouching = true;
        controller->beginJog();
    };
    jogWheel.onDragDegrees = [this] (double angle)
    {
        if (! jogTouching)
            return;
        scrubPosition = juce::jlimit (0.0, viewState.durationSeconds,
                                      scrubPosition + (angle - lastJogAngle) / 360.0 * 1.8);
        lastJogAngle = angle;
        controller->setJogTarget (scrubPosition);
    };
    jogWheel.onDragEnd = [this]
    {
        if (! jogTouching)
            return;
        jogTouching = false;
        controller->releaseJog();
        refreshDeckView();
    };

    waveformStrip.onSeek = [this] (double fraction)
    {
        if (viewState.durationSeconds <= 0.0)
            return;
        controller->seekToFraction (juce::jlimit (0.0, maxSeekFraction, fraction));
        refreshDeckView();
    };
    waveformStrip.onMarkerClick = [this] (const deck::DeckMarker& m) { jumpToMarker (m); };
    auto deleteMarker = [this] (const deck::DeckMarker& m)
    {
        const auto assetId = playback.getLoadedAssetId();
        if (markerStore == nullptr || assetId.isEmpty())
            return;
        if (markerStore->deleteMarker (assetId, m))
        {
            reloadHotCues (assetId);
            if (onHotCuesChanged)
                onHotCuesChanged (assetId);
        }
    };
    waveformStrip.onMarkerRightClick = deleteMarker;
    overviewStrip.onMarkerRightClick = deleteMarker;
    waveformStrip.onAddHotCue = [this] (double x)
    {
        if (markerStore == nullptr || playback.getLoadedAssetId().isEmpty() || viewState.durationSeconds <= 0.0)
            return;
        for (int slot = 0; slot < 8; ++slot)
        {
            const bool used = std::any_of (markers.begin(), markers.end(), [slot] (const deck::DeckMarker& m)
            { return m.markerType == deck::DeckMarker::hotCueType && m.hotIndex == slot; });
            if (! used)
            {
                setMarker (deck::DeckMarker::hotCueType, slot,
                           juce::jlimit (0.0, viewState.durationSeconds, viewState.durationSeconds * x),
                           juce::String (slot + 1), deck::hotCuePalette[slot]);
                return;
            }
        }
    };

    overviewStrip.onScrubStart = [this] (double seconds)
    {
        if (viewState.durationSeconds <= 0.0)
            return;
        seekDragging = true;
        seekWasPlaying = viewState.isPlaying;
        if (seekWasPlaying)
        {
            controller->togglePlayPause();
            refreshDeckView();
        }
        seekFraction = juce::jlimit (0.0, maxSeekFraction, seconds / viewState.durationSeconds);
        lastLiveSeekMs = nowMs();
        waveformStrip.setHoverFraction (seekFraction);
        overviewStrip.setOverridePosition (seconds);
        publishDeckScene();
    };
    overviewStrip.onScrub = [this] (double seconds)
    {
        if (! seekDragging || viewState.durationSeconds <= 0.0)
            return;
        seekFraction = juce::jlimit (0.0, maxSeekFraction, seconds / viewState.durationSeconds);
        waveformStrip.setHoverFraction (seekFraction);
        overviewStrip.setOverridePosition (viewState.durationSeconds * seekFraction);
        publishDeckScene();
        // One live seek per 250 ms; the release seeks exactly.
        if (const auto now = nowMs(); now - lastLiveSeekMs >= 250.0)
        {
            controller->seekToFraction (seekFraction);
            lastLiveSeekMs = now;
        }
    };
    overviewStrip.onScrubEnd = [this]
    {
        if (! seekDragging)
            return;
        controller->seekToFraction (seekFraction);
        if (seekWasPlaying)
            controller->togglePlayPause();
        seekDragging = false;
        seekWasPlaying = false;
        seekFraction = -1.0;
        waveformStrip.setHoverFraction (-1.0);
        overviewStrip.setOverridePosition (-1.0);
        refreshDeckView();
    };
}

//==============================================================================
void SidebarDeckComponent::appendToRunOrder (const juce::StringArray& ids)
{
    if (queueStore == nullptr)
    {
        if (onPlaylistAddFailed)
            onPlaylistAddFailed (ids.size());
        return;
    }
    if (ids.isEmpty())
        return;
    const bool ok = queueStore->appendAssets (ids);
    refreshPlaylist();
    if (! ok && onPlaylistAddFailed)
        onPlaylistAddFailed (ids.size());
}

void SidebarDeckComponent::wirePlaylistPanel()
{
    auto& panel = playlistPanel;
    panel.onTextSizeChanged = [this] (int px)
    {
        if (onPlaylistFontSizeChanged)
            onPlaylistFontSizeChanged (px);
    };
    panel.onPlayRow = [this] (int row) { playback.playRow (row); };
    panel.onFilesDropped = [this] (const juce::StringArray& paths)
    {
        if (onFilesDroppedOnPlaylist)
            onFilesDroppedOnPlaylist (paths);
    };
    panel.onMediaDropped = [this] (const juce::StringArray& ids) { appendToRunOrder (ids); };
    panel.onMediaFolderDropped = [this] (const juce::String& folderId)
    {
        if (libraryFolderAssetIds)
            appendToRunOrder (libraryFolderAssetIds (folderId));
    };
    panel.onCartDropped = [this] (int bank, int slot)
    {
        if (queueStore == nullptr || ! mediaAssetIdForCue)
            return;
        if (const auto id = mediaAssetIdForCue (bank, slot); id.isNotEmpty())
        {
            queueStore->appendAsset (id);
            refreshPlaylist();
        }
    };

    // The loaded row is followed by its row id and asset id when the rows are
    // read again, so each edit below only has to reach the store: the current
    // row moves exactly as far as the store committed, and stays put when it
    // refused.
    panel.onRemoveRows = [this] (const std::vector<int>& indices)
    {
        if (queueStore == nullptr)
            return;
        auto sorted = indices;
        std::sort (sorted.begin(), sorted.end());
        sorted.erase (std::unique (sorted.begin(), sorted.end()), sorted.end());
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
            queueStore->removeAt (*it);
        refreshPlaylist();
    };
    panel.onRemoveAll = [this]
    {
        if (queueStore == nullptr)
            return;
        queueStore->clear();
        refreshPlaylist();
    };
    panel.onMoveRow = [this] (int from, int to)
    {
        if (queueStore == nullptr)
            return;
        queueStore->move (from, to);
        refreshPlaylist();
    };
    panel.onSortRequested = [this] (const juce::String& key, bool ascending) { sortPlaylist (key, ascending); };
    panel.onDuplicateRows = [this] (const std::vector<int>& indices)
    {
        if (queueStore == nullptr)
            return;
        const int before = (int) playback.getRows().size();
        auto sorted = indices;
        std::sort (sorted.begin(), sorted.end());
        sorted.erase (std::unique (sorted.begin(), sorted.end()), sorted.end());
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        {
            const int index = *it;
            if (index < 0 || index >= before)
                continue;
            const auto rows = queueStore->rows();
            if (index >= (int) rows.size())
                break;
            if (! queueStore->appendAsset (rows[(size_t) index].mediaAssetId))
                break;
            const int appended = (int) queueStore->rows().size() - 1;
            if (appended != index + 1)
                queueStore->move (appended, index + 1);
        }
        refreshPlaylist();
    };
    panel.onPauseRow = [this] (int row)
    {
        if (row == playback.getCurrentRow() && viewState.isPlaying)
        {
            controller->togglePlayPause();
            refreshDeckView();
        }
    };
    panel.onStopRow = [this] (int row)
    {
        if (row == playback.getCurrentRow())
        {
            controller->stop();
            refreshDeckView();
        }
    };
    panel.onPlayNext = [this] (int i)
    {
        const int current = playback.getCurrentRow();
        const int n = (int) playback.getRows().size();
        if (queueStore == nullptr || i < 0 || i >= n || i == current || i == current + 1)
            return;
        if (current < 0 && i == 0)
            return;
        const int target = current < 0 ? 0 : (i < current ? current : current + 1);
        queueStore->move (i, target);
        refreshPlaylist();
    };
    panel.onLoopPlaylistClicked = [this] { setRepeatMode (playback.getRepeatMode() == 2 ? 0 : 2); };
    panel.onLoopTrackToggled = [this] { setRepeatMode (playback.getRepeatMode() == 1 ? 0 : 1); };
    panel.onPlaylistModeToggled = [this]
    {
        playback.setPlaylistMode (! playback.isPlaylistMode());
        mirrorModesIntoPanel();
    };
    panel.onShuffleClicked = [this] { shufflePlaylist(); };
    panel.onAutoMixClicked = [this] { toggleAutomix(); };
    panel.onAutomixModeChosen = [this] (int mode)
    {
        playback.setAutomixMode (mode == 1 ? deck::DeckAutomixMode::FullTrack : deck::DeckAutomixMode::SkipSilence);
        mirrorModesIntoPanel();
    };
    panel.onAutomixDurationChosen = [this] (double seconds)
    {
        playback.setAutomixDurationSeconds (seconds);
        mirrorModesIntoPanel();
    };
    panel.onSavedPlaylistsClicked = [this] { showSavedPlaylistsMenu(); };
}

void SidebarDeckComponent::mirrorModesIntoPanel()
{
    auto& panel = playlistPanel;
    panel.repeatModeShown = playback.getRepeatMode();
    panel.playlistModeShown = playback.isPlaylistMode();
    panel.automixModeShown = playback.getAutomixMode() == deck::DeckAutomixMode::FullTrack ? 1 : 0;
    panel.automixDurationShown = playback.getAutomixDurationSeconds();
    panel.setLoopPlaylistShownOn (playback.getRepeatMode() == 2);
    panel.setAutoMixShownOn (playback.isAutomixEnabled());
    panel.repaint();
}

void SidebarDeckComponent::setRepeatMode (int mode)
{
    playback.setRepeatMode (mode);
    mirrorModesIntoPanel();
}

void SidebarDeckComponent::sortPlaylist (const juce::String& key, bool ascending)
{
    if (queueStore == nullptr || playback.getRows().size() < 2)
        return;
    queueStore->reorder (deck::DeckPlaylistPlayback::sortedOrder (playback.getRows(), key, ascending));
    refreshPlaylist();
}

void SidebarDeckComponent::shufflePlaylist()
{
    const int n = (int) playback.getRows().size();
    if (queueStore == nullptr || n < 2)
        return;
    const int current = playback.getCurrentRow();
    std::vector<int> movable;
    for (int i = 0; i < n; ++i)
        if (i != current)
            movable.push_back (i);
    auto& random = juce::Random::getSystemRandom();
    for (int i = (int) movable.size() - 1; i > 0; --i)
        std::swap (movable[(size_t) i], movable[(size_t) random.nextInt (i + 1)]);
    std::vector<int> order;
    size_t next = 0;
    for (int i = 0; i < n; ++i)
        order.push_back (i == current ? current : movable[next++]);
    if (queueStore->reorder (order))
        refreshPlaylist();
}

void SidebarDeckComponent::toggleAutomix()
{
    playback.setAutomixEnabled (! playback.isAutomixEnabled());
    mirrorModesIntoPanel();
}

void SidebarDeckComponent::removeRowsForMediaAssets (const juce::StringArray& assetIds)
{
    if (queueStore == nullptr || assetIds.isEmpty())
        return;
    const auto rows = playback.getRows();
    for (int i = (int) rows.size() - 1; i >= 0; --i)
        if (assetIds.contains (rows[(size_t) i].mediaAssetId))
            queueStore->removeAt (i);
    refreshPlaylist();
}

//==============================================================================
void SidebarDeckComponent::tick()
{
    playback.tick (jogTouching);

    for (auto& pad : hotCuePads)
        if (pad->flashLevel > 0.0f)
        {
            pad->flashLevel = juce::jmax (0.0f, pad->flashLevel - 0.12f);
            pad->repaint();
        }

    jogSurface.releaseRetiredScenes();
    overviewSurface.releaseRetiredScenes();
    const auto jogShot = jogSurface.snapshot();
    const auto overviewShot = overviewSurface.snapshot();
    supervisor.logStats (jogShot, overviewShot);
    supervisor.checkGlFallback (nowMs(), { jogSurface.isShowing(), jogShot },
                                { overviewSurface.isShowing(), overviewShot });

    refreshWaveformPeaks();
    refreshTrackInfo();
}

void SidebarDeckComponent::refreshWaveformPeaks()
{
    const auto before = waveformPoll.getState();
    const auto beforePeaks = waveformPoll.getPeaks();
    waveformPoll.pollWaveform();
    const auto state = waveformPoll.getState();
    const auto peaks = waveformPoll.getPeaks();
    if (state == before && peaks == beforePeaks)
        return;
    std::shared_ptr<const DeckScenePeaks> scenePeaks;
    if (peaks != nullptr)
        scenePeaks = std::make_shared<const DeckScenePeaks> (
            DeckScenePeaks { waveformBinsFromPoll (peaks->overview), waveformBinsFromPoll (peaks->detail) });
    const int peakState = peakStateForPoll (state);
    overviewStrip.setPeaks (scenePeaks, peakState);
    waveformStrip.setPeaks (scenePeaks, peakState);
    publishDeckScene();
}

void SidebarDeckComponent::refreshTrackInfo()
{
    if (! tempoAnalysis)
        return;
    const auto assetId = playback.getLoadedAssetId();
    if (assetId.isEmpty())
    {
        if (tempo.status != 0)
            tempo = {};
        return;
    }
    if (assetId != tempo.assetId)
        resetTempoState (assetId, queueStore != nullptr ? queueStore->playableFileFor (assetId) : juce::String());

    const bool wrapped = ++tempo.tickCounter >= 30;
    if (wrapped)
    {
        tempo.tickCounter = 0;
        playback.prepareNextTrackTempo();
    }
    if (tempo.status == 2 || tempo.status == 3 || (tempo.status == 0 && ! wrapped))
        return;

    const auto reading = tempoAnalysis (assetId, tempo.file);
    if (assetId != playback.getLoadedAssetId())
        return;
    if (reading.status != tempo.status || (reading.status == 2 && reading.bpm != tempo.reading.bpm))
    {
        tempo.status = reading.status;
        tempo.reading = reading.status == 2 ? reading : DeckTempoReading { reading.status };
        refreshDeckView();
        publishDeckScene();
    }
}

void SidebarDeckComponent::resetTempoState (const juce::String& assetId, const juce::String& file)
{
    tempo = {};
    tempo.assetId = assetId;
    tempo.file = file;
}

//==============================================================================
std::int64_t SidebarDeckComponent::pressCue()
{
    if (controller->isCueHeld())
        return 0;
    const double duration = viewState.durationSeconds;
    const double position = viewState.positionSeconds;
    const double cue = juce::jmax (0.0, cuePointSeconds());
    const double cueFraction = duration > 0.0 ? juce::jlimit (0.0, maxSeekFraction, cue / duration) : 0.0;
    const bool atEnd = duration > 0.0 && position >= duration - deck::DeckPlaylistPlayback::endToleranceSeconds;

    if (viewState.isPlaying || atEnd)
    {
        playback.clearTrackEndHold();
        controller->stopAtFraction (cueFraction);
        refreshDeckView();
        return 0;
    }
    if (std::abs (position - cue) < 0.05)
    {
        playback.clearTrackEndHold();
        return controller->cuePress (cueFraction);
    }
    if (markerStore != nullptr && playback.getLoadedAssetId().isNotEmpty() && duration > 0.0)
        setMarker (deck::DeckMarker::cuePointType, -1, position, "CUE", 0xffff4136u);
    return 0;
}

void SidebarDeckComponent::releaseCue (std::int64_t token)
{
    controller->cueRelease (token);
    refreshDeckView();
}

void SidebarDeckComponent::setHeadphonesAvailable (bool available)
{
    if (headphonesAvailable == available)
        return;
    headphonesAvailable = available;
    listenButton.unavailable = ! available;
    listenButton.repaint();
}

void SidebarDeckComponent::toggleListen()
{
    if (! headphonesAvailable && ! listening)
    {
        if (onListenUnavailable)
            onListenUnavailable();
        return;
    }
    listening = ! listening;
    listenButton.setToggleState (listening, juce::dontSendNotification);
    if (onListenChanged)
        onListenChanged (listening);
}

//==============================================================================
double SidebarDeckComponent::cuePointSeconds()
{
    for (const auto& m : markers)
        if (m.markerType == deck::DeckMarker::cuePointType)
            return m.positionSeconds;
    return -1.0;
}

void SidebarDeckComponent::reloadHotCues (const juce::String& assetId)
{
    if (markerStore != nullptr && assetId.isNotEmpty())
    {
        auto read = markerStore->markersOf (assetId);
        hotCueEditingDisabled = ! read.ok;
        if (read.ok)
            markers = std::move (read.markers);
        else if (markersAssetId != assetId)
            markers.clear(); // a failure on the same track keeps its last good hot cues on screen
    }
    else
    {
        hotCueEditingDisabled = false;
        markers.clear();
    }
    markersAssetId = assetId;

    sharedMarkers = std::make_shared<const DeckMarkerList> (markers);
    overviewStrip.setMarkers (sharedMarkers);
    waveformStrip.setMarkers (sharedMarkers);
    publishDeckScene();

    updateHotCuePadsEnabled();
    for (auto& pad : hotCuePads)
    {
        const auto* found = findHotCue (pad->index);
        if (pad->show (found != nullptr, found != nullptr ? found->label : juce::String(),
                       found != nullptr ? found->colour : 0u))
            pad->repaint();
    }

    if (hotCueEditingDisabled)
    {
        disableHotCueEditing();
        return;
    }
    for (auto& pad : hotCuePads)
        pad->setTooltip ({});
    // The recovery note only while the warning is still the latest message.
    if (const int token = std::exchange (unreadableWarningToken, 0); token != 0 && onTrackedStatusMessage)
        onTrackedStatusMessage ("Hot cues are readable again - hot cue editing is back on", token);
}

void SidebarDeckComponent::disableHotCueEditing()
{
    hotCueEditingDisabled = true;
    for (auto& pad : hotCuePads)
    {
        pad->setEnabled (false);
        pad->setTooltip ("Hot cues could not be read from the Media Library. Editing is off until they can be read "
                         "again - reload the track to retry.");
    }
    juce::Logger::writeToLog ("[deck] hot cues of " + markersAssetId + " could not be read");
    if (onTrackedStatusMessage)
        unreadableWarningToken =
            onTrackedStatusMessage ("Hot cues could not be read from the Media Library - hot cue editing is off for "
                                    "this track",
                                    0);
}

void SidebarDeckComponent::updateHotCuePadsEnabled()
{
    const bool enabled = markerStore != nullptr && playback.getLoadedAssetId().isNotEmpty()
                         && viewState.durationSeconds > 0.0 && ! hotCueEditingDisabled;
    for (auto& pad : hotCuePads)
        pad->setEnabled (enabled);
}

const deck::DeckMarker* SidebarDeckComponent::findHotCue (int index) const
{
    for (const auto& m : markers)
        if (m.markerType == deck::DeckMarker::hotCueType && m.hotIndex == index)
            return &m;
    return nullptr;
}

bool SidebarDeckComponent::hotCueMenuApplies (int index, const juce::String& assetId) const
{
    return assetId.isNotEmpty() && assetId == playback.getLoadedAssetId() && markerStore != nullptr
           && viewState.durationSeconds > 0.0 && ! hotCueEditingDisabled && findHotCue (index) != nullptr;
}

void SidebarDeckComponent::openPadMenu (int index, juce::PopupMenu menu, std::function<void (int)> chosen)
{
    auto& pad = *hotCuePads[(size_t) index];
    if (showPadMenu)
        showPadMenu (menu, pad, std::move (chosen));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&pad), std::move (chosen));
}

void SidebarDeckComponent::showHotCueMenu (int index)
{
    const auto assetId = playback.getLoadedAssetId();
    if (index < 0 || index > 7 || ! hotCueMenuApplies (index, assetId))
        return;
    // The choice arrives later: it carries the hot cue and the track as
    // they were, and is dropped when the deck has loaded something else.
    openPadMenu (index, makeHotCueMenu (true),
                 [safe = juce::WeakReference<SidebarDeckComponent> (this), index, marker = *findHotCue (index),
                  assetId] (int choice)
                 {
                     if (auto* view = safe.get())
                         view->hotCueMenuChosen (index, marker, assetId, choice);
                 });
}

void SidebarDeckComponent::hotCueMenuChosen (int index, const deck::DeckMarker& marker, const juce::String& assetId,
                                             int choice)
{
    if (choice <= 0 || ! hotCueMenuApplies (index, assetId))
        return;
    switch (choice)
    {
        case hot_cue_menu::rename:
            return promptRenameHotCue (index, marker);
        case hot_cue_menu::changeColour:
            return promptRecolourHotCue (index, marker);
        case hot_cue_menu::moveToCurrent:
            return finishHotCueChange (
                markerStore->moveMarker (assetId, marker,
                                         juce::jlimit (0.0, viewState.durationSeconds, viewState.positionSeconds)),
                assetId);
        case hot_cue_menu::clear:
            return finishHotCueChange (markerStore->deleteMarker (assetId, marker), assetId);
        default:
            return;
    }
}

void SidebarDeckComponent::promptRenameHotCue (int index, const deck::DeckMarker& marker)
{
    auto done = [safe = juce::WeakReference<SidebarDeckComponent> (this), index, marker,
                 assetId = playback.getLoadedAssetId()] (juce::String text)
    {
        auto* view = safe.get();
        if (view == nullptr || text.isEmpty() || ! view->hotCueMenuApplies (index, assetId))
            return;
        view->finishHotCueChange (view->markerStore->setLabel (assetId, marker, text), assetId);
    };
    if (showRenamePrompt)
        showRenamePrompt (index, marker.label, std::move (done));
    else
        showHotCueRenamePrompt (this, index, marker.label, std::move (done));
}

void SidebarDeckComponent::promptRecolourHotCue (int index, const deck::DeckMarker& marker)
{
    openPadMenu (index, makeHotCueColourMenu (marker.colour),
                 [safe = juce::WeakReference<SidebarDeckComponent> (this), index, marker,
                  assetId = playback.getLoadedAssetId()] (int choice)
                 {
                     auto* view = safe.get();
                     const auto colour = hotCueColourForChoice (choice);
                     if (view == nullptr || colour == 0u || ! view->hotCueMenuApplies (index, assetId))
                         return;
                     view->finishHotCueChange (view->markerStore->setColour (assetId, marker, colour), assetId);
                 });
}

void SidebarDeckComponent::finishHotCueChange (bool changed, const juce::String& assetId)
{
    reloadHotCues (playback.getLoadedAssetId());
    if (changed && assetId.isNotEmpty() && onHotCuesChanged)
        onHotCuesChanged (assetId);
}

bool SidebarDeckComponent::setMarker (std::int32_t markerType, std::int32_t hotIndex, double seconds,
                                      const juce::String& label, std::uint32_t colour)
{
    const auto assetId = playback.getLoadedAssetId();
    if (markerStore == nullptr || assetId.isEmpty())
        return false;
    const auto read = markerStore->markersOf (assetId);
    if (! read.ok)
    {
        disableHotCueEditing();
        return false;
    }
    bool ok = false;
    const auto existing = std::find_if (read.markers.begin(), read.markers.end(), [&] (const deck::DeckMarker& m)
    { return m.markerType == markerType && m.hotIndex == hotIndex; });
    if (existing != read.markers.end())
        ok = markerStore->moveMarker (assetId, *existing, seconds);
    else
    {
        deck::DeckMarker marker;
        marker.markerType = markerType;
        marker.hotIndex = hotIndex;
        marker.positionSeconds = seconds;
        marker.label = label;
        marker.colour = colour;
        ok = markerStore->addMarker (assetId, marker);
    }
    reloadHotCues (assetId);
    if (ok && onHotCuesChanged)
        onHotCuesChanged (assetId);
    return ok;
}

void SidebarDeckComponent::jumpToMarker (const deck::DeckMarker& marker)
{
    if (viewState.durationSeconds <= 0.0)
        return;
    controller->seekToFraction (juce::jlimit (0.0, maxSeekFraction, marker.positionSeconds / viewState.durationSeconds));
    refreshDeckView();
}

void SidebarDeckComponent::hotCueClicked (int index, bool shiftHeld)
{
    if (index < 0 || index > 7)
        return;
    if (markerStore == nullptr || playback.getLoadedAssetId().isEmpty() || viewState.durationSeconds <= 0.0
        || hotCueEditingDisabled)
        return;
    const auto found = std::find_if (markers.begin(), markers.end(), [index] (const deck::DeckMarker& m)
    { return m.markerType == deck::DeckMarker::hotCueType && m.hotIndex == index; });
    if (found != markers.end() && ! shiftHeld)
        jumpToMarker (*found);
    else
        setMarker (deck::DeckMarker::hotCueType, index,
                   juce::jlimit (0.0, viewState.durationSeconds, viewState.positionSeconds), juce::String (index + 1),
                   deck::hotCuePalette[index]);
    auto& pad = *hotCuePads[(size_t) index];
    pad.flashLevel = 1.0f;
    pad.repaint();
}

//==============================================================================
void SidebarDeckComponent::showPlaylistRows (const std::vector<deck::DeckQueueEntry>& rows, int currentRow)
{
    playlistPanel.setRows (rows, currentRow);
}

bool SidebarDeckComponent::isWaveformPeaksRequestPending (const juce::String& assetId)
{
    return assetId == polledAssetId && waveformPoll.getState() == DeckWaveformPoll::waiting;
}

void SidebarDeckComponent::restartWaveformPeaksRequest (const juce::String& assetId)
{
    polledAssetId = assetId;
    waveformPoll.loadTrack (assetId);
}

void SidebarDeckComponent::clearWaveformPeaks()
{
    const int state = polledAssetId.isEmpty() ? 0 : peakStateForPoll (waveformPoll.getState());
    overviewStrip.setPeaks (nullptr, state);
    waveformStrip.setPeaks (nullptr, state);
}

void SidebarDeckComponent::trackFinished()
{
    if (onTrackFinished)
        onTrackFinished();
}

void SidebarDeckComponent::publishDeckScene()
{
    if (! isVisible() || ! supervisor.maySurfacesShow())
        return;
    DeckSceneTempo sceneTempo;
    if (tempo.status == 2)
    {
        sceneTempo.ready = true;
        sceneTempo.bpm = tempo.reading.bpm;
        sceneTempo.anchorSeconds = tempo.reading.anchorSeconds;
        sceneTempo.confidence = tempo.reading.confidence;
        sceneTempo.analysisRate = tempo.reading.analysisRate;
        sceneTempo.beatsPerBar = tempo.reading.beatsPerBar;
        sceneTempo.downbeatOffset = tempo.reading.downbeatOffset;
        sceneTempo.hasDownbeat = tempo.reading.hasDownbeat;
    }
    auto scene = std::make_shared<DeckScene> (composeDeckScene (jogWheel, overviewStrip, sceneTempo));
    applyDeckSurfaceClearColours (*scene, jogSurface, overviewSurface);
    sceneMailbox.publish (std::move (scene));
}

void SidebarDeckComponent::applyDeckViewState (const deck::DeckViewState& state, const juce::String& displayTitle)
{
    const bool modeChanged = state.exclusivityMode != viewState.exclusivityMode;
    const bool hadDuration = viewState.durationSeconds > 0.0;
    viewState = state;
    // The pads take edits only once the track has a length.
    if (hadDuration != (state.durationSeconds > 0.0))
        updateHotCuePadsEnabled();
    if (modeChanged)
    {
        const bool one = state.exclusivityMode == deck::DeckExclusivityMode::OneAtATime;
        modeBadge.mode = one ? 1 : 0;
        modeBadge.setTooltip (one ? "One at a time: the deck and Cue Pads never play together. Click for M."
                                  : "Independent: the deck and Cue Pads play together. Click for O.");
        modeBadge.repaint();
    }

    const bool error = state.state == deck::DeckLoadState::Error;
    juce::String title = displayTitle.isNotEmpty() && state.state != deck::DeckLoadState::Empty && ! error
                             ? displayTitle
                             : state.title;
    if (title.isEmpty())
        title = "No track loaded";
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, currentTheme().colour (error ? 14 : 21));

    loadingBadge.setVisible (state.state == deck::DeckLoadState::Loading);
    loadingBadge.setText (deck::deckLoadStateText (state.state), juce::dontSendNotification);
    subtitleLabel.setText (state.subtitle, juce::dontSendNotification);

    const bool loaded = trackLoaded();
    juce::String tempoText = "BPM --";
    if (loaded && playback.getLoadedAssetId().isNotEmpty())
    {
        const double ratio = std::isfinite (state.effectiveRatio) && state.effectiveRatio > 0.0 ? state.effectiveRatio
                                                                                                 : 1.0;
        switch (tempo.status)
        {
            case 1: tempoText = "BPM ..."; break;
            case 2: tempoText = "BPM " + juce::String (tempo.reading.bpm * ratio, 2); break;
            case 3: tempoText = "BPM n/a"; break;
            default: break;
        }
    }
    tempoLabel.setText (tempoText, juce::dontSendNotification);
    timeLabel.setText (formatDeckTime (state.positionSeconds) + " / " + formatDeckTime (state.durationSeconds),
                       juce::dontSendNotification);

    if (! gainStrip.dragging)
    {
        const float dB = state.outputGainDb <= -99.5f ? -100.0f : juce::jlimit (-100.0f, 12.0f, state.outputGainDb);
        if (gainStrip.value != dB)
        {
            gainStrip.value = dB;
            gainStrip.repaint();
        }
    }
    if (gainStrip.enabled != state.canSeek)
    {
        gainStrip.setFaderEnabled (state.canSeek);
        gainStrip.repaint();
    }
    if (! pitchRail.dragging)
    {
        const float percent = juce::jlimit (-16.0f, 16.0f, state.pitchPercent);
        if (pitchRail.value != percent)
        {
            pitchRail.value = percent;
            pitchRail.repaint();
        }
    }
    if (pitchRail.enabled != state.canPitch)
    {
        pitchRail.setFaderEnabled (state.canPitch);
        pitchRail.repaint();
    }

    if (playlistPanel.deckPlaying != state.isPlaying)
    {
        playlistPanel.deckPlaying = state.isPlaying;
        playlistPanel.repaint();
    }

    overviewStrip.setTimeline (state.positionSeconds, state.durationSeconds, state.isPlaying, state.publishedAtMs,
                               state.advanceSeconds, state.blockSeconds);
    overviewStrip.setHasTrack (loaded);
    overviewStrip.setPlayedFraction (state.durationSeconds > 0.0 ? state.positionSeconds / state.durationSeconds : 0.0);
    waveformStrip.setDuration (state.durationSeconds);
    waveformStrip.setProgress (state.durationSeconds > 0.0 ? state.positionSeconds / state.durationSeconds : 0.0);
    waveformStrip.setHasTrack (loaded);
    jogWheel.setTimeline (state.positionSeconds, state.durationSeconds, state.isPlaying, state.publishedAtMs,
                          state.advanceSeconds, state.blockSeconds);
    jogWheel.setPlayheadSource (state.player, state.sampleRate, state.seekStamp);

    publishDeckScene();

    cueButton.setEnabled (state.canTransport);
    playButton.setEnabled (state.canTransport);
    playButton.setButtonText (state.isPlaying ? "PAUSE" : "PLAY");
    playButton.setToggleState (state.isPlaying || (seekDragging && seekWasPlaying), juce::dontSendNotification);
    repaint();
}

//==============================================================================
void SidebarDeckComponent::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    g.fillAll (theme.colour (5));
    supervisor.postRestoreIfPending();
    if (! layout.card.isEmpty())
    {
        g.setColour (theme.colour (33));
        g.fillRect (layout.card);
        g.setColour (theme.colour (2));
        g.drawRect (layout.card, 1);
    }
    if (! layout.header.isEmpty())
    {
        const auto header = layout.header.toFloat();
        g.setColour (theme.colour (81));
        g.fillRoundedRectangle (header, 5.0f);
        g.setColour (theme.colour (82));
        g.drawRoundedRectangle (header.reduced (0.5f).withSize (header.getWidth() - 1.0f, header.getHeight() - 1.0f),
                                5.0f, 1.0f);
    }
    if (loadingBadge.isVisible())
    {
        int index = 13;
        switch (viewState.state)
        {
            case deck::DeckLoadState::Loading:
            case deck::DeckLoadState::Buffering: index = 17; break;
            case deck::DeckLoadState::Ready: index = 16; break;
            case deck::DeckLoadState::Error: index = 14; break;
            default: break;
        }
        const auto colour = theme.colour (index);
        const auto box = loadingBadge.getBounds().expanded (1).toFloat();
        g.setColour (colour.withAlpha (0.2f));
        g.fillRect (box);
        g.setColour (colour.withAlpha (0.75f));
        g.drawRect (box, 1.0f);
    }
}

void SidebarDeckComponent::resized()
{
    const auto font = loadingBadge.getFont();
    const int badgeW = (int) std::ceil (font.getStringWidthFloat ("Loading")) + 12;
    const int badgeH = (int) std::ceil (font.getHeight()) + 4;
    layout = SidebarDeckLayout::compute (getWidth(), getHeight(), badgeW, badgeH);

    overviewStrip.setBounds (layout.overview);
    overviewSurface.setBounds (layout.overview);
    titleLabel.setBounds (layout.title);
    subtitleLabel.setBounds (layout.subtitle);
    loadingBadge.setBounds (layout.loadingBadge);
    tempoLabel.setBounds (layout.tempo);
    timeLabel.setBounds (layout.time);
    waveformStrip.setBounds (layout.waveform);
    jogWheel.setBounds (layout.jog);
    jogSurface.setBounds (layout.jog);
    gainStrip.setBounds (layout.gain);
    pitchRail.setBounds (layout.pitch);
    listenButton.setBounds (layout.listen);
    modeBadge.setBounds (layout.modeBadge);
    cueButton.setBounds (layout.cue);
    playButton.setBounds (layout.play);
    for (size_t i = 0; i < 8; ++i)
        hotCuePads[i]->setBounds (layout.pads[i].getWidth() > 7 ? layout.pads[i] : juce::Rectangle<int>());
    playlistPanel.setBounds (layout.playlist);
}

void SidebarDeckComponent::visibilityChanged()
{
    if (isVisible())
        publishDeckScene();
}

//==============================================================================
bool SidebarDeckComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty();
}

void SidebarDeckComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (onFilesDroppedOnDeck && ! files.isEmpty())
        onFilesDroppedOnDeck (files);
}

bool SidebarDeckComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    return text.startsWith (dragPayload::media) || text.startsWith (dragPayload::mediaMulti)
           || text.startsWith (dragPayload::deckQueueRow) || decodeCartDragPayload (text).has_value();
}

void SidebarDeckComponent::itemDropped (const SourceDetails& details)
{
    if (queueStore == nullptr)
        return;
    const auto text = details.description.toString();
    if (text.startsWith (dragPayload::deckQueueRow))
    {
        juce::StringArray ids;
        for (const auto& row : playback.getRows())
            ids.add (row.mediaAssetId);
        if (const auto row = decodeDeckQueueRowDragPayload (text, ids))
            playback.loadRow (*row);
        return;
    }
    if (const auto cart = decodeCartDragPayload (text))
    {
        if (! mediaAssetIdForCue)
            return;
        const auto id = mediaAssetIdForCue (cart->bank, cart->slot);
        if (id.isEmpty())
            return;
        if (const auto file = queueStore->playableFileFor (id); file.isNotEmpty())
            playback.loadTrackOutsidePlaylist (file, id);
        return;
    }
    const auto ids = decodeMediaDragPayload (text);
    if (ids.isEmpty())
        return;
    if (const auto file = queueStore->playableFileFor (ids[0]); file.isNotEmpty())
        playback.loadTrackOutsidePlaylist (file, ids[0]);
    const bool fromOwnPanel = details.sourceComponent.get() == &playlistPanel
                              || playlistPanel.isParentOf (details.sourceComponent.get());
    if (fromOwnPanel || ids.size() < 2)
        return;
    juce::StringArray rest;
    for (int i = 1; i < ids.size(); ++i)
        rest.add (ids[i]);
    const bool ok = queueStore->appendAssets (rest);
    refreshPlaylist();
    if (! ok && onPlaylistAddFailed)
        onPlaylistAddFailed (juce::jmax (ids.size() - 1, 1));
}

} // namespace tarvelo
