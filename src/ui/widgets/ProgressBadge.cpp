#include "ui/widgets/ProgressBadge.h"
#include "ui/theme/BuiltInIcons.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{

constexpr int tickMs = 24;
constexpr juce::uint32 minimumShownMs = 700;

const char* const statusWords[] = {
    "Brewing...", "Cooking...", "Whisking...", "Stirring...", "Marinating...", "Folding...",
    "Plating...", "Reducing...", "Tasting...", "Crisping...", "Glazing...", "Garnishing...",
};
constexpr int numStatusWords = (int) std::size (statusWords);

} // namespace

ProgressBadgeComponent::ProgressBadgeComponent()
{
    setInterceptsMouseClicks (false, true);
    setVisible (false);
}

ProgressBadgeComponent::~ProgressBadgeComponent()
{
    stopTimer();
}

juce::uint32 ProgressBadgeComponent::now() const
{
    return clockMs ? clockMs() : juce::Time::getMillisecondCounter();
}

void ProgressBadgeComponent::hideBadge()
{
    stopTimer();
    progressSource.reset();
    hidePending = false;
    hiddenByUser = false;
    setVisible (false);
}

void ProgressBadgeComponent::timerCallback()
{
    phase += 0.04f;
    if (phase > 1.0f)
        phase -= 1.0f;

    if (hidePending && now() - shownAt >= minimumShownMs)
    {
        hideBadge();
        return;
    }

    if (progressSource != nullptr)
    {
        const auto v = progressSource->load (std::memory_order_relaxed);
        if (v > 0.0)
        {
            progress = juce::jmax (initialFraction, juce::jmin (v, 1.0));
            determinate = true;
        }
        else if (initialFraction > 0.0)
        {
            progress = initialFraction;
            determinate = true;
        }
        else
        {
            determinate = false;
        }
    }

    if (++tickCount > 11)
    {
        tickCount = 0;
        wordIndex = (wordIndex + 1) % numStatusWords;
    }
    repaint();
}

juce::String ProgressBadgeComponent::percentageText (double value)
{
    const int percent = juce::jlimit (0, 100, juce::roundToInt (value * 100.0));
    if (percent == 0 && value > 0.0)
        return "<1%";
    return juce::String (percent) + "%";
}

juce::String ProgressBadgeComponent::currentStatusWord() const
{
    return statusWords[juce::jlimit (0, numStatusWords - 1, wordIndex)];
}

void ProgressBadgeComponent::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    const int w = getWidth(), h = getHeight();

    g.fillAll (t.barBackground.withAlpha (0.9f));
    g.setColour (t.divider);
    g.drawRect (getLocalBounds(), 1);

    g.setColour (t.accent);
    g.setFont (uiFontOfHeight (20.0f, true));
    g.drawText (title, 16, 14, w - 112, 20, juce::Justification::centredLeft, true);

    if (determinate)
    {
        g.setFont (uiFontOfHeight (16.0f));
        g.drawText (percentageText (progress), w - 96, 14, 56, 20, juce::Justification::centredRight, false);
    }

    g.setFont (uiFontOfHeight (16.0f));
    g.setColour (t.textPrimary);
    g.drawText (detail, 16, 42, w - 32, 18, juce::Justification::centredLeft, true);
    g.setColour (t.textMuted);
    g.drawText (currentStatusWord(), 16, 64, w - 32, 14, juce::Justification::centredLeft, true);

    const juce::Rectangle<float> track (16.0f, (float) (h - footerHeight() - 22), (float) (w - 32), 8.0f);
    g.setColour (t.divider);
    g.fillRect (track);

    g.setColour (t.accent);
    if (determinate)
    {
        g.fillRect (track.withWidth (track.getWidth() * (float) juce::jlimit (0.0, 1.0, progress)));
    }
    else
    {
        const float segment = 0.35f * track.getWidth();
        const float end = (segment + track.getWidth()) * phase + 16.0f;
        const float start = juce::jmax (16.0f, end - segment);
        const float clippedEnd = juce::jmin (end, track.getRight());
        if (clippedEnd > start)
            g.fillRect (juce::Rectangle<float> (start, track.getY(), clippedEnd - start, track.getHeight()));
    }
}

//==============================================================================
class ImportProgressBadge::CloseButton final : public juce::Button
{
public:
    CloseButton() : juce::Button ("Hide progress") { setTooltip ("Hide progress"); }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto& t = currentTheme();
        const auto inner = getLocalBounds().reduced (1).toFloat();
        if (down || highlighted)
        {
            g.setColour (down ? t.controlBorder : t.controlBackground);
            g.fillRect (inner);
        }
        if (highlighted)
            drawBuiltInIcon (g, BuiltInIcon::close, inner.reduced (3.0f), t.textPrimary.brighter (0.35f));
        else
            drawBuiltInIcon (g, BuiltInIcon::close, inner.reduced (4.0f), t.textSecondary.brighter (0.15f));
    }
};

ImportProgressBadge::ImportProgressBadge() : closeButton (std::make_unique<CloseButton>())
{
    addChildComponent (*closeButton);
    addChildComponent (cancelButton);
    closeButton->onClick = [this] { hideByUser(); };
    cancelButton.onClick = [this] {
        if (auto handler = cancelHandler)
            handler();
        cancelButton.setVisible (false);
    };
}

ImportProgressBadge::~ImportProgressBadge() = default;

void ImportProgressBadge::begin (const juce::String& newTitle)
{
    title = newTitle;
    detail.clear();
    progress = 0.0;
    determinate = false;
    hiddenByUser = false;
    progressSource.reset();
    initialFraction = 0.0;
    phase = 0.0f;
    shownAt = now();
    hidePending = false;

    placeInParent();
    setVisible (true);
    toFront (false);
    startTimer (tickMs);
    repaint();
    if (onHiddenChanged)
        onHiddenChanged (false);

    closeButton->setVisible (true);
    cancelButton.setVisible (cancelHandler != nullptr);
    closeButton->toFront (false);
    cancelButton.toFront (false);
}

void ImportProgressBadge::setProgressSource (SharedProgress source, double initialFractionToShow)
{
    progressSource = std::move (source);
    initialFraction = juce::jlimit (0.0, 1.0, initialFractionToShow);
    if (progressSource != nullptr && initialFraction > 0.0)
    {
        determinate = true;
        progress = initialFraction;
    }
}

void ImportProgressBadge::setCancelHandler (std::function<void()> handler)
{
    cancelHandler = std::move (handler);
    cancelButton.setVisible (cancelHandler != nullptr && isVisible() && ! hiddenByUser);
    placeInParent();
    resized();
}

void ImportProgressBadge::finish()
{
    if (determinate)
        progress = 1.0;

    if (isVisible() && ! hiddenByUser && now() - shownAt < minimumShownMs)
        hidePending = true;
    else
        hideBadge();

    if (isVisible())
        return;
    hideButtons();
    if (onHiddenChanged)
        onHiddenChanged (false);
}

void ImportProgressBadge::placeInParent()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getWidth() - 354, parent->getHeight() - bottomInset - preferredHeight() - 10, 340,
                   preferredHeight());
}

void ImportProgressBadge::resized()
{
    closeButton->setBounds (getWidth() - 24, 6, 18, 18);
    cancelButton.setBounds (getWidth() - 86, getHeight() - 38, 72, 24);
}

void ImportProgressBadge::hideButtons()
{
    closeButton->setVisible (false);
    cancelButton.setVisible (false);
}

void ImportProgressBadge::showAgain()
{
    if (! hiddenByUser)
        return;
    hiddenByUser = false;
    placeInParent();
    setVisible (true);
    toFront (false);
    startTimer (tickMs);
    closeButton->setVisible (true);
    cancelButton.setVisible (cancelHandler != nullptr);
    closeButton->toFront (false);
    cancelButton.toFront (false);
    repaint();
    if (onHiddenChanged)
        onHiddenChanged (false);
}

void ImportProgressBadge::hideByUser()
{
    if (isVisible())
    {
        hideButtons();
        hiddenByUser = true;
        hidePending = false;
        stopTimer();
        setVisible (false);
    }
    if (onHiddenChanged)
        onHiddenChanged (true);
}

} // namespace tarvelo
