/*
 * Lets the user pick one of six processing presets and draws what the choice means: a description,
 * a strip of chain nodes and four stage cards. A button click goes to choose, which stores the
 * preset, updates the text, lays out and repaints, and then tells the owner. resized works out
 * chainArea and cardArea, and paint draws into them, so layout has to come before painting. No
 * configuration is kept: paint makes it anew from currentPreset. The stage numbers 0 to 3 mean the
 * same in all the helpers and cards.
 */
#include "settings/views/ProcessingPresetsView.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{

// The position is the preset number, shared by the buttons, processingPresetDescription and
// makeProcessingPresetConfig, so reordering the names alone would mismatch them.
const char* const presetNames[] = { "Off", "Clean", "DJ", "Party", "Radio", "Office" };

juce::Colour themeColour (int index) { return currentTheme().colour (index); }

struct StageLook
{
    const char* title;
    juce::uint32 colour;
};

// Indexed by stage, in the order that stageOn and presetStageRows use. The titles are UTF-8 bytes,
// so paintCard wraps them in CharPointer_UTF8.
const StageLook stageLooks[] = {
    { "AGC \xc2\xb7 AUTO GAIN", 0xFF9BD0FF },
    { "COMPRESSOR", 0xFFC4A4EC },
    { "LIMITER", 0xFFFF8C8C },
    { "GAIN & PSYCHOACOUSTIC", 0xFF86E8B4 },
};

// The limiter has no switch in the configuration and counts as on in every preset. The default
// branch serves stage 3.
bool stageOn (int stage, const ProcessingConfig& c)
{
    switch (stage)
    {
        case 0: return c.levelerEnabled;
        case 1: return c.compressorEnabled;
        case 2: return true;
        default: return c.gainStageEnabled;
    }
}

} // namespace

// The figures in these texts are literals, not read from the configuration, so a change to a
// preset's values has to be repeated here. A number outside 0 to 5 gives an empty text.
juce::String processingPresetDescription (int preset)
{
    switch (preset)
    {
        case 0: return "No preset normalisation. Carts play at their stored gain.";
        case 1: return "Balanced, safe default. Sits close to Off. Gentle 2.0:1.";
        case 2: return "Louder music playback. +3 dB in, 2.0:1.";
        case 3: return "Loud and energetic. +3 dB in, 2.6:1.";
        case 4: return "Broadcast-style, tightly controlled. +6 dB in, 9.0:1 fast.";
        case 5: return "Cuts through a room. +6 dB in, 6.0:1 with a very soft knee.";
        default: return {};
    }
}

juce::String formatPresetDb (float db) { return juce::String (db, 1) + " dB"; }

// 250 gives "250 ms", 1500 gives "1.5 s" and 90000 gives "1.5 min". Below one second the fraction
// is cut off, not rounded: 2.7 gives "2 ms".
juce::String formatPresetTime (float ms)
{
    if (ms < 1000.0f)
        return juce::String ((int) ms) + " ms";
    if (ms < 60000.0f)
        return juce::String (ms / 1000.0f, 1) + " s";
    return juce::String (ms / 60000.0f, 1) + " min";
}

std::vector<PresetStageRow> presetStageRows (int stage, const ProcessingConfig& c)
{
    // Stages outside 0 to 3 give no rows, which leaves a card with only its heading.
    switch (stage)
    {
        case 0:
            return { { "Threshold", formatPresetDb (c.levelerMinGainDb) },
                     { "Target", formatPresetDb (c.levelerTargetDb) },
                     { "Boost", formatPresetDb (c.levelerMaxGainDb) },
                     { "Attack", formatPresetTime (c.levelerAttackMs) },
                     { "Release", formatPresetTime (c.levelerReleaseMs) } };
        case 1:
            return { { "Threshold", formatPresetDb (c.compressorThresholdDb) },
                     { "Knee", formatPresetDb (c.compressorKneeDb) },
                     { "Ratio", juce::String (c.compressorRatio, 2) + ":1" },
                     { "Attack", formatPresetTime (c.compressorAttackMs) },
                     { "Release", formatPresetTime (c.compressorReleaseMs) },
                     { "Makeup", formatPresetDb (c.compressorMakeupDb) } };
        case 2:
            // Fixed text that does not depend on the configuration, so these rows read the same in
            // every preset.
            return { { "Style", "Brick-wall" }, { "Threshold", "-1 dBFS" }, { "Lookahead", "2 ms" },
                     { "Safety", "always-on" } };
        case 3:
            // The first three values follow the preset; the Fletcher range is fixed text.
            return { { "Target", juce::String (c.targetLufs, 1) + " LUFS" },
                     { "Max boost", formatPresetDb (c.maxBoostDb) },
                     { "Max cut", formatPresetDb (c.maxCutDb) },
                     { "Fletcher", "40 to 80 dB SPL" } };
        default:
            return {};
    }
}

ProcessingPresetsView::ProcessingPresetsView (int preset, std::function<void (int)> onChosen)
    : onPresetChosen (std::move (onChosen)), currentPreset (preset)
{
    heading.setText ("Processing Preset", juce::dontSendNotification);
    styleHeadingLabel (heading);
    addAndMakeVisible (heading);

    for (int i = 0; i < 6; ++i)
    {
        auto button = std::make_unique<juce::TextButton> (presetNames[i]);
        // The shared group id makes switching one button on switch the others off.
        button->setRadioGroupId (radioGroupId, juce::dontSendNotification);
        button->setClickingTogglesState (true);
        button->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        // Set without notification, so opening the view does not report a choice. A preset outside
        // 0 to 5 leaves all six buttons off.
        button->setToggleState (i == currentPreset, juce::dontSendNotification);
        // The button that the radio group switches off gets a click callback too, so the toggle
        // state is tested to let only the newly chosen one through. The pointer b stays valid when
        // the unique_ptr moves into the array, because the button itself stays where it is.
        button->onClick = [this, i, b = button.get()]
        {
            if (b->getToggleState())
                choose (i);
        };
        addAndMakeVisible (*button);
        buttons[(size_t) i] = std::move (button);
    }

    styleFieldLabel (description);
    description.setJustificationType (juce::Justification::topLeft);
    description.setText (processingPresetDescription (currentPreset), juce::dontSendNotification);
    addAndMakeVisible (description);

    chainHeading.setText ("Processing Chain", juce::dontSendNotification);
    styleHeadingLabel (chainHeading);
    addAndMakeVisible (chainHeading);
    note.setText ("The master safety soft-clip stays on in every preset, including Off. Per-cart gain offset "
                  "still applies on top of the preset. Gain & Psychoacoustic target values are shown for "
                  "reference. Preset normalisation is not active in this version.",
                  juce::dontSendNotification);
    styleHintLabel (note);
    addAndMakeVisible (note);
}

void ProcessingPresetsView::choose (int preset)
{
    currentPreset = preset;
    // The new text must be in place before resized, which takes the label's height from it and
    // shifts everything below.
    description.setText (processingPresetDescription (preset), juce::dontSendNotification);
    resized();
    // The chain and the cards are painted by this component, not by children, so changing the
    // label alone would not redraw them.
    repaint();
    // Called last, when the view already shows the new preset.
    if (onPresetChosen)
        onPresetChosen (preset);
}

void ProcessingPresetsView::resized()
{
    auto area = getLocalBounds().reduced (16);
    const int w = area.getWidth();
    // Never takes more than what is left, so in a low view the later parts shrink to zero height.
    auto take = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    heading.setBounds (take (18));
    take (8);
    auto row = take (30);
    for (auto& button : buttons)
    {
        // Six buttons of 80 with gaps of 6 need 510 pixels. In a narrower row the last ones are
        // squeezed, down to no width at all.
        button->setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 80)));
        row.removeFromLeft (juce::jmin (row.getWidth(), 6));
    }
    take (12);
    description.setBounds (take (description.getHeightForWidth (w)));
    take (10);
    chainHeading.setBounds (take (18));
    take (6);
    // Only reserves the strip; paintChain fills it later.
    chainArea = take (36);
    take (10);

    const auto border = note.getBorderSize();
    juce::AttributedString text;
    // Measures the wrapped note with a 16 pixel font, so this size has to stay in step with the
    // font the label draws with. The width is kept at 1 or more for very narrow views.
    text.append (note.getText(), uiFontOfHeight (16.0f));
    juce::TextLayout layout;
    layout.createLayout (text, (float) juce::jmax (1, w - border.getLeftAndRight()));
    // Rounds the text height up and adds the label's border and 5 spare pixels: a height of 54.3
    // counts as 55 before those additions.
    const int noteHeight = juce::jmin (area.getHeight(),
                                       (int) std::ceil (layout.getHeight()) + border.getTopAndBottom() + 5);
    // The note takes its space from the bottom before the cards get the rest, so the cards are the
    // first to go when height is short.
    note.setBounds (area.removeFromBottom (noteHeight));
    area.removeFromBottom (juce::jmin (area.getHeight(), 6));
    cardArea = area;
}

void ProcessingPresetsView::paint (juce::Graphics& g)
{
    const auto config = makeProcessingPresetConfig (currentPreset);
    if (chainArea.getWidth() > 0 && chainArea.getHeight() > 0)
        paintChain (g, config);
    if (cardArea.getWidth() > 0 && cardArea.getHeight() > 0)
    {
        // Two columns and two rows with a gap of 10. An area of 610 by 210 gives cards of 300 by
        // 100, and stage 3 sits 310 to the right and 110 down.
        const int cw = (cardArea.getWidth() - 10) / 2, ch = (cardArea.getHeight() - 10) / 2;
        for (int stage = 0; stage < 4; ++stage)
            paintCard (g, { cardArea.getX() + (stage % 2) * (cw + 10), cardArea.getY() + (stage / 2) * (ch + 10), cw, ch },
                       stage, config);
    }
}

void ProcessingPresetsView::paintChain (juce::Graphics& g, const ProcessingConfig& c) const
{
    g.setColour (themeColour (48));
    g.fillRect (chainArea);
    const int x0 = chainArea.getX() + 12, nw = chainNodeWidth (chainArea.getWidth());
    const int cy = chainArea.getY() + chainArea.getHeight() / 2;
    struct Node
    {
        juce::String text;
        juce::Colour colour;
        bool active;
    };
    // The input node lights up and shows a figure only when the gain is not zero: 3 gives "IN 3.0
    // dB". LIMITER and OUT are lit in every preset. The four stage colours repeat those in
    // stageLooks, so both places have to change together.
    const Node nodes[] = {
        { c.outputGainDb != 0.0f ? "IN " + juce::String (c.outputGainDb, 1) + " dB" : juce::String ("IN"),
          themeColour (12), c.outputGainDb != 0.0f },
        { "AGC", juce::Colour (0xFF9BD0FF), c.levelerEnabled },
        { "COMP", juce::Colour (0xFFC4A4EC), c.compressorEnabled },
        { "LIMITER", juce::Colour (0xFFFF8C8C), true },
        { "MASTER", juce::Colour (0xFF86E8B4), c.gainStageEnabled },
        { "OUT", themeColour (12), true },
    };
    for (int i = 0; i < 6; ++i)
    {
        // Nodes are 12 pixels apart and 24 high, centred on the strip. With a node width of 80 the
        // second one starts 92 after the first.
        const juce::Rectangle<int> r (x0 + i * (nw + 12), cy - 12, nw, 24);
        const auto& node = nodes[i];
        if (node.active)
        {
            g.setColour (node.colour.withAlpha (0.2f));
            g.fillRect (r);
            g.setColour (node.colour);
            g.drawRect (r, 1);
            g.setColour (themeColour (52));
        }
        else
        {
            g.setColour (themeColour (49));
            g.fillRect (r);
            g.setColour (themeColour (13));
        }
        g.setFont (uiFontOfHeight (14.0f, true));
        g.drawText (node.text, r, juce::Justification::centred, true);
        // The last node has nothing to point at. The triangle spans 4 to 10 pixels past the node's
        // right edge, which keeps it inside the 12 pixel gap.
        if (i < 5)
        {
            // The arrow between two stages, drawn as a small right-pointing
            // triangle: the interface font has no glyph for it.
            const juce::Rectangle<float> arrow ((float) r.getRight() + 2.0f, (float) cy - 8.0f, 10.0f, 16.0f);
            juce::Path triangle;
            triangle.addTriangle (arrow.getCentreX() - 3.0f, arrow.getCentreY() - 4.0f, arrow.getCentreX() - 3.0f,
                                  arrow.getCentreY() + 4.0f, arrow.getCentreX() + 3.0f, arrow.getCentreY());
            g.setColour (themeColour (13));
            g.fillPath (triangle);
        }
    }
}

void ProcessingPresetsView::paintCard (juce::Graphics& g, juce::Rectangle<int> r, int stage,
                                       const ProcessingConfig& config) const
{
    const auto look = stageLooks[stage];
    const juce::Colour colour (look.colour);
    const bool on = stageOn (stage, config);
    g.setColour (themeColour (48));
    g.fillRect (r);
    g.setColour (themeColour (51));
    g.drawRect (r, 1);

    const juce::Rectangle<int> badge (r.getX() + 10, r.getY() + 8, 16, 16);
    g.setColour (colour.withAlpha (0.22f));
    g.fillRect (badge);
    g.setColour (colour);
    g.setFont (uiFontOfHeight (16.0f, true));
    g.drawText (juce::String (stage + 1), badge, juce::Justification::centred, false);
    g.setFont (uiFontOfHeight (14.0f, true));
    g.drawText (juce::String (juce::CharPointer_UTF8 (look.title)),
                juce::Rectangle<int> (r.getX() + 32, r.getY() + 6, r.getWidth() - 42, 20),
                juce::Justification::centredLeft, true);

    // The fourth card has no ON or OFF mark; its state shows only in the colours of its rows.
    if (stage < 3)
    {
        const juce::Rectangle<int> pill (r.getRight() - 48, r.getY() + 8, 30, 14);
        g.setColour (on ? themeColour (16).withAlpha (0.22f) : themeColour (49));
        g.fillRect (pill);
        g.setColour (on ? themeColour (16) : themeColour (13));
        g.setFont (uiFontOfHeight (12.0f, true));
        g.drawText (on ? "ON" : "OFF", pill, juce::Justification::centred, false);
    }

    // The rows start 36 below the card's top and stop 6 above its bottom. The compressor's six
    // rows of 14 therefore need a card at least 126 high.
    auto rows = juce::Rectangle<int> (r.getX(), r.getY() + 36, r.getWidth(), juce::jmax (r.getHeight() - 42, 0));
    g.setFont (uiFontOfHeight (14.666667f));
    for (const auto& row : presetStageRows (stage, config))
    {
        // Rows that no longer fit get the height that is left, down to zero, so they do not run
        // past the card.
        const auto line = rows.removeFromTop (juce::jmin (rows.getHeight(), 14));
        g.setColour (on ? themeColour (12) : themeColour (13));
        g.drawText (row.label, juce::Rectangle<int> (r.getX() + 10, line.getY(), r.getWidth() - 18, line.getHeight()),
                    juce::Justification::centredLeft, true);
        g.setColour (on ? themeColour (11) : themeColour (13));
        g.drawText (row.value, juce::Rectangle<int> (r.getX(), line.getY(), r.getWidth() - 10, line.getHeight()),
                    juce::Justification::centredRight, true);
    }
}

} // namespace tarvelo
