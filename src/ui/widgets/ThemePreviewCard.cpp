#include "ui/widgets/ThemePreviewCard.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

ThemePreviewCard::ThemePreviewCard (const Theme& previewed) : theme (&previewed)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ThemePreviewCard::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ThemePreviewCard::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ThemePreviewCard::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

void ThemePreviewCard::paint (juce::Graphics& g)
{
    const auto& now = currentTheme();
    const auto& p = theme != nullptr ? *theme : now;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (now.dialogBackground);
    g.fillRoundedRectangle (bounds.reduced (1.0f), 6.0f);

    auto area = getLocalBounds().reduced (8, 0);
    const auto nameStrip = area.removeFromTop (juce::jmin (area.getHeight(), 22));
    g.setColour (now.textPrimary);
    g.setFont (uiFontOfHeight (16.0f, true));
    g.drawText (p.displayName, nameStrip, juce::Justification::centredLeft, true);

    const auto mini = area.withTrimmedBottom (juce::jmin (area.getHeight(), 8)).toFloat();
    if (! mini.isEmpty())
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (mini, 4.0f);
        g.reduceClipRegion (clip);
        g.fillAll (p.windowBackground);

        auto m = mini;
        const auto titleStrip = m.removeFromTop (juce::jmin (m.getHeight(), 12.0f));
        g.setColour (p.titleBarBackground);
        g.fillRect (titleStrip);
        g.setColour (p.accent);
        for (int i = 0; i < 2; ++i)
            g.fillEllipse (titleStrip.getX() + 4.0f + (float) i * 7.0f, titleStrip.getCentreY() - 2.4f, 4.8f, 4.8f);

        auto body = m.reduced (5.0f, 4.0f);
        const auto side = body.removeFromRight (body.getWidth() * 0.28f);
        body.removeFromRight (4.0f);

        g.setColour (p.padSurface);
        g.fillRect (body.getX(), body.getY(), body.getWidth() * 0.7f, 4.0f);
        g.setColour (p.success);
        g.fillRect (body.getX(), body.getY() + 6.0f, body.getWidth() * 0.4f, 3.0f);
        body.removeFromTop (12.0f);

        auto tiles = body.removeFromTop (juce::jmin (body.getHeight(), 10.0f));
        const float tileWidth = (tiles.getWidth() - 8.0f) / 3.0f;
        for (int i = 0; i < 3; ++i)
        {
            const auto tile = juce::Rectangle<float> (tiles.getX() + (float) i * (tileWidth + 4.0f), tiles.getY(),
                                                      tileWidth, tiles.getHeight());
            auto fill = p.controlBackground;
            if (i == 0)
                fill = fill.overlaidWith (p.accent.withAlpha (0.55f));
            if (i == 2)
                fill = fill.overlaidWith (p.success.withAlpha (0.45f));
            g.setColour (fill);
            g.fillRect (tile);
        }
        body.removeFromTop (4.0f);

        auto footer = body.removeFromBottom (juce::jmin (body.getHeight(), 5.0f));
        body.removeFromBottom (3.0f);
        const float padWidth = (body.getWidth() - 3.0f) / 2.0f;
        const float padHeight = (body.getHeight() - 3.0f) / 2.0f;
        for (int i = 0; i < 4; ++i)
        {
            const auto pad = juce::Rectangle<float> (body.getX() + (float) (i % 2) * (padWidth + 3.0f),
                                                     body.getY() + (float) (i / 2) * (padHeight + 3.0f), padWidth,
                                                     padHeight);
            g.setColour (i == 3 ? p.padSurface : p.padSurfaceAlt);
            g.fillRect (pad);
            if (i == 0)
            {
                g.setColour (p.accent);
                g.drawRect (pad, 1.0f);
            }
        }

        const float stripWidth = (footer.getWidth() - 6.0f) / 3.0f;
        const juce::Colour strips[] = { p.buttonBackground, p.success, p.buttonBackground };
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (strips[i]);
            g.fillRect (footer.getX() + (float) i * (stripWidth + 3.0f), footer.getY(), stripWidth, footer.getHeight());
        }

        g.setColour (p.deckPanelBackground);
        g.fillRect (side);
        const float knob = juce::jmin (side.getWidth() * 0.6f, 14.0f);
        const auto knobArea = juce::Rectangle<float> (knob, knob).withCentre ({ side.getCentreX(), side.getY() + knob });
        g.setColour (p.knobBody);
        g.fillEllipse (knobArea);
        g.setColour (p.knobRim);
        g.drawEllipse (knobArea, 1.0f);
        g.setColour (p.accent);
        g.fillEllipse (juce::Rectangle<float> (2.5f, 2.5f).withCentre ({ knobArea.getCentreX(), knobArea.getY() + 3.0f }));
    }

    const auto border = bounds.reduced (0.5f);
    if (selected)
    {
        g.setColour (now.accent);
        g.drawRoundedRectangle (border, 6.0f, 2.0f);
    }
    else if (hovered)
    {
        g.setColour (now.accent.withAlpha (0.5f));
        g.drawRoundedRectangle (border, 6.0f, 1.4f);
    }
    else
    {
        g.setColour (now.controlBorder);
        g.drawRoundedRectangle (border, 6.0f, 1.0f);
    }
}

} // namespace tarvelo
