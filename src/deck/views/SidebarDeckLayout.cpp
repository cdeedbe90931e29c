/*
 * Computes the deck's rectangles from its size and the loading badge's size, top to bottom:
 * header, jog block, transport, playlist. Each block takes its height from what is left, so a
 * short deck shrinks or empties the lower blocks first. The order of the take calls is therefore
 * the layout itself, and each block's top is worked out from the height still left.
 */
#include "deck/views/SidebarDeckLayout.h"

namespace tarvelo
{

SidebarDeckLayout SidebarDeckLayout::compute (int w, int h, int badgeWidth, int badgeHeight)
{
    SidebarDeckLayout l;
    if (w < 21 || h < 21)
        return l;
    // A margin of 10 on each side; the test above keeps both sizes at 1 or more.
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
        // The 18 of padding plus 82, 3, 28 and 31 fill the header's 162 exactly.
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
        // A badge wider than its column is centred over it and sticks out on both sides.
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
    // The 94 is two 42 wide sliders, a gap of 6 and 4 of inset. A width W of 200 gives a jog of
    // 106.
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
    // Pushed clear of the jog's left edge when they overlap; the mode badge does the same on the
    // right.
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
    // Four pads and three gaps of 5 share Pw. For 216, K is 50 and the spare pixel L shifts
    // columns 1 to 3, so the last pad ends flush.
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
    // Empty blocks are skipped, so the card wraps only what has an area.
    for (auto r : { l.header, l.jogBlock, l.transportBlock, l.playlist })
        if (! r.isEmpty())
            card = card.isEmpty() ? r : card.getUnion (r);
    l.card = card.expanded (4);
    return l;
}

} // namespace tarvelo
