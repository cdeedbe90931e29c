/*
 * Lets the operator choose how one pad plays, writing each choice straight into the cart and
 * keeping the cards and the summary line in step with it. Building the page resolves each
 * inherited axis to a concrete override, so afterwards the cards read and write only the override
 * values. A card click follows one path: change the cart, refresh the display, then tell the owner
 * through onChanged. The cart is held by reference, so it must outlive the page.
 */
#include "ui/editor/CuePadsCuePage.h"

#include "ui/theme/TextStyles.h"

namespace tarvelo
{

namespace
{
// Any mode other than piano or toggle reads as Play Restart, the same fallback refresh() uses for
// the restart card, so the summary and the lit card agree.
const char* playModeName (CartPlayMode mode)
{
    return mode == CartPlayMode::piano ? "Piano" : mode == CartPlayMode::toggle ? "Toggle" : "Play Restart";
}
} // namespace

juce::String cuePadPlaybackSummary (const CartPlaybackSettings& p)
{
    return juce::String ("Effective Cue Pad Playback: ") + playModeName (p.playModeOverride) + " + "
           + (p.behaviorOverride == CartBehavior::looped ? "Looped" : "Normal") + " + "
           + (p.concurrencyOverride == CartConcurrency::single ? "One at a Time" : "Multi Pad")
           + "  (from Cue Pad Override)";
}

// Writes to the cart while building, without calling onChanged; that callback runs only after a
// card click.
CuePadsCuePage::CuePadsCuePage (Cart& c, BankCartSettings bank, SetCartDefaults set, std::function<void()> changed)
    : cart (c), bankCartSettings (bank), setCartDefaults (set), onChanged (std::move (changed))
{
    titleLabel.setText ("Cue Pad", juce::dontSendNotification);
    styleTitleLabel (titleLabel);
    sectionLabel.setText ("Cue Pad Playback", juce::dontSendNotification);
    styleHeadingLabel (sectionLabel);
    sectionLabel.setBorderSize ({});
    playModeLabel.setText ("Play Mode", juce::dontSendNotification);
    behaviorLabel.setText ("Behavior", juce::dontSendNotification);
    concurrencyLabel.setText ("Concurrency", juce::dontSendNotification);
    for (auto* l : { &playModeLabel, &behaviorLabel, &concurrencyLabel })
        styleHeadingLabel (*l);
    styleHintLabel (summaryLabel);
    for (auto* l : { &titleLabel, &sectionLabel, &playModeLabel, &behaviorLabel, &concurrencyLabel, &summaryLabel })
        addAndMakeVisible (l);

    // Every axis becomes a pad override holding its effective value.
    auto& p = cart.playback;
    // An axis the pad already overrides is left alone; otherwise a Bank override wins over the Set
    // default. For a pad that inherits, with a Bank override of piano and a Set default of toggle,
    // the result is piano.
    if (! isOverride (p.playModeState))
        p.playModeOverride = isOverride (bank.playModeState) ? bank.playModeOverride : set.playMode;
    if (! isOverride (p.behaviorState))
        p.behaviorOverride = isOverride (bank.behaviorState) ? bank.behaviorOverride : set.behavior;
    if (! isOverride (p.concurrencyState))
        p.concurrencyOverride = isOverride (bank.concurrencyState) ? bank.concurrencyOverride : set.concurrency;
    // Must follow the three tests above: marking the states first would make every axis look
    // overridden already and keep its old override value.
    p.playModeState = p.behaviorState = p.concurrencyState = InheritState::override;

    const auto card = [this] (CuePadOptionCard& cardToSet, const char* title, const char* description,
                              const char* badge, std::function<void()> action)
    {
        cardToSet.configure (title, description, badge);
        cardToSet.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // The action is copied into the handler because the parameter is gone once card() returns.
        // It runs first so that refresh() and the owner both see the new value.
        cardToSet.onClick = [this, action]
        {
            action();
            refresh();
            if (onChanged)
                onChanged();
        };
        addAndMakeVisible (cardToSet);
    };
    card (restartCard, "Play Restart", "Restarts from the top each press.", "R", [this] { cart.playback.playModeOverride = CartPlayMode::restart; });
    card (pianoCard, "Piano", "Hold to play; release stops.", "P", [this] { cart.playback.playModeOverride = CartPlayMode::piano; });
    card (toggleCard, "Toggle", "First press starts, next stops.", "T", [this] { cart.playback.playModeOverride = CartPlayMode::toggle; });
    card (normalCard, "Normal", "Plays once and stops at the end.", "N", [this] { cart.playback.behaviorOverride = CartBehavior::normal; });
    card (loopedCard, "Looped", "Loops back until stopped.", "L", [this] { cart.playback.behaviorOverride = CartBehavior::looped; });
    card (multiCard, "Multi Pad", "Multiple pads play together.", "M", [this] { cart.playback.concurrencyOverride = CartConcurrency::multi; });
    card (oneAtATimeCard, "One at a Time", "Stops other playing pads.", "O", [this] { cart.playback.concurrencyOverride = CartConcurrency::single; });
    refresh();
}

void CuePadsCuePage::refresh()
{
    const auto& p = cart.playback;
    const auto select = [] (CuePadOptionCard& c, bool on)
    {
        if (c.selected != on)
        {
            c.selected = on;
            c.repaint();
        }
    };
    // One card per axis is chosen by exclusion (restart, normal, multi), so exactly one card in
    // each row is lit whatever the cart holds.
    select (restartCard, p.playModeOverride != CartPlayMode::piano && p.playModeOverride != CartPlayMode::toggle);
    select (pianoCard, p.playModeOverride == CartPlayMode::piano);
    select (toggleCard, p.playModeOverride == CartPlayMode::toggle);
    select (normalCard, p.behaviorOverride != CartBehavior::looped);
    select (loopedCard, p.behaviorOverride == CartBehavior::looped);
    select (multiCard, p.concurrencyOverride != CartConcurrency::single);
    select (oneAtATimeCard, p.concurrencyOverride == CartConcurrency::single);
    summaryLabel.setText (cuePadPlaybackSummary (p), juce::dontSendNotification);
}

void CuePadsCuePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    // Three cards and two 6-pixel gaps fill the widest row, up to 200 pixels a card: a 500-pixel
    // page leaves 468 inside the margins, so (468 - 12) / 3 = 152. The two-card rows use the same
    // width, which keeps the columns aligned.
    const int cardWidth = std::min (200, (area.getWidth() - 12) / 3);
    titleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (10);
    sectionLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (8);
    const auto row = [&] (juce::Label& label, std::initializer_list<CuePadOptionCard*> cards, bool gapFirst)
    {
        if (gapFirst)
            area.removeFromTop (14);
        label.setBounds (area.removeFromTop (18));
        area.removeFromTop (6);
        // The full layout needs a page 420 pixels high, margins included; on a shorter one the
        // lower rows shrink towards zero height.
        auto cardsRow = area.removeFromTop (std::min (64, area.getHeight()));
        for (auto* c : cards)
        {
            c->setBounds (cardsRow.removeFromLeft (cardWidth));
            cardsRow.removeFromLeft (6);
        }
    };
    row (playModeLabel, { &restartCard, &pianoCard, &toggleCard }, false);
    row (behaviorLabel, { &normalCard, &loopedCard }, true);
    row (concurrencyLabel, { &oneAtATimeCard, &multiCard }, true);
    area.removeFromTop (14);
    summaryLabel.setBounds (area.removeFromTop (std::min (22, area.getHeight())));
}

} // namespace tarvelo
