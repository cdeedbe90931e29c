// TarveloLookAndFeel: its set-up and theme colours, the buttons' hover fade,
// the alert windows' fonts and button widths, and the drawing helpers its
// parts share. The parts are in TarveloLookAndFeelButtons.cpp,
// TarveloLookAndFeelMenus.cpp, TarveloLookAndFeelControls.cpp and
// TarveloLookAndFeelWindows.cpp.
#include "ui/theme/TarveloLookAndFeel.h"

#include "platform/MonotonicClock.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{
namespace
{
// The time for one fade, also for one that starts from a partly faded value.
constexpr double hoverFadeMs = 150.0;
} // namespace

// Only a colour set on the component itself counts as specified. The defaults from
// applyThemeColours do not, so with those alone the caller's fallback wins.
juce::Colour TarveloLookAndFeel::specifiedOr (const juce::Component& component, int colourId, juce::Colour fallback)
{
    return component.isColourSpecified (colourId) ? component.findColour (colourId) : fallback;
}

// Looks at the direct parent only; a component without a parent gives false.
bool TarveloLookAndFeel::isInsideSlider (const juce::Component& component)
{
    return dynamic_cast<const juce::Slider*> (component.getParentComponent()) != nullptr;
}

// Rounding up keeps a box sized by this from being narrower than its text: 41.2 becomes 42.
int TarveloLookAndFeel::textWidthRoundedUp (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

void TarveloLookAndFeel::strokeChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b,
                                        juce::Point<float> c, float thickness)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    p.lineTo (c);
    g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Repaints the buttons whose hover fade still runs; each repaint advances the
// fade through drawButtonBackground, which removes the button once it is done.
class TarveloLookAndFeel::HoverFader final : private juce::Timer
{
public:
    // Ends the callbacks before the list they walk is destroyed.
    ~HoverFader() override { stopTimer(); }

    // Called again on each paint during a fade, so a button already listed is not added twice and
    // a running timer is not restarted, which would put off its next tick. At 30 ms a fade gets
    // about five repaints.
    void add (juce::Component& c)
    {
        if (indexOf (c) < 0)
            buttons.push_back (&c);
        if (! isTimerRunning())
            startTimer (30);
    }

    // Harmless for a button that is not listed.
    void remove (juce::Component& c)
    {
        const auto i = indexOf (c);
        if (i >= 0)
            buttons.erase (buttons.begin() + i);
        if (buttons.empty())
            stopTimer();
    }

    bool contains (juce::Component& c) const { return indexOf (c) >= 0; }
    // May still count a deleted button until the next timer tick drops it.
    int size() const { return (int) buttons.size(); }

private:
    // A deleted button's pointer reads as null and so never matches, even if a new component has
    // the same address.
    int indexOf (juce::Component& c) const
    {
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].getComponent() == &c)
                return (int) i;
        return -1;
    }

    void timerCallback() override
    {
        // Runs backwards so that erasing an entry does not skip the next one. repaint() only
        // requests a paint, so hoverAmount does not change the list during this loop.
        for (auto i = (int) buttons.size(); --i >= 0;)
        {
            if (auto* c = buttons[(size_t) i].getComponent())
                c->repaint();
            else
                buttons.erase (buttons.begin() + i);
        }
        if (buttons.empty())
            stopTimer();
    }

    // Not owned; the entries turn null when their component is deleted.
    std::vector<juce::Component::SafePointer<juce::Component>> buttons;
};

TarveloLookAndFeel::TarveloLookAndFeel (std::function<double()> clockMs)
    : clock (std::move (clockMs)), fader (std::make_unique<HoverFader>())
{
    setDefaultSansSerifTypefaceName (uiFontFamily());
    applyThemeColours();
}

// Defined here because destroying the unique_ptr needs the complete HoverFader, which the header
// only declares.
TarveloLookAndFeel::~TarveloLookAndFeel() = default;

double TarveloLookAndFeel::nowMs() const
{
    return clock ? clock() : platform::nowMs();
}

void TarveloLookAndFeel::applyThemeColours()
{
    // The colours are copied into the table, so a changed theme shows in these defaults only after
    // another call.
    const auto& t = currentTheme();
    const auto white = juce::Colours::white;
    const auto transparent = juce::Colours::transparentBlack;

    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, t.windowBackground },
        { juce::DocumentWindow::textColourId, t.titleBarText },
        { juce::Label::textColourId, t.textPrimary },
        { juce::TextButton::buttonColourId, t.buttonBackground },
        { juce::TextButton::buttonOnColourId, t.accent },
        { juce::TextButton::textColourOnId, white },
        { juce::TextButton::textColourOffId, t.buttonText },
        { juce::ComboBox::backgroundColourId, t.controlBackground },
        { juce::ComboBox::textColourId, t.textPrimary },
        { juce::ComboBox::outlineColourId, transparent },
        { juce::ComboBox::arrowColourId, t.textSecondary },
        { juce::TextEditor::backgroundColourId, t.inputBackground },
        { juce::TextEditor::textColourId, t.textPrimary },
        { juce::TextEditor::outlineColourId, t.controlBorder },
        { juce::TextEditor::focusedOutlineColourId, t.accent },
        { juce::TextEditor::highlightColourId, t.accent.withAlpha (0.3f) },
        { juce::CaretComponent::caretColourId, t.accent },
        { juce::Slider::backgroundColourId, t.inputBackground },
        { juce::Slider::trackColourId, t.accent },
        { juce::Slider::thumbColourId, t.textPrimary },
        { juce::Slider::textBoxTextColourId, t.textPrimary },
        { juce::Slider::textBoxBackgroundColourId, t.inputBackground },
        { juce::Slider::textBoxOutlineColourId, t.controlBorder },
        { juce::ScrollBar::thumbColourId, t.scrollbarThumb },
        { juce::PopupMenu::backgroundColourId, t.controlBackground },
        { juce::PopupMenu::textColourId, t.textPrimary },
        { juce::PopupMenu::highlightedBackgroundColourId, t.selection },
        { juce::PopupMenu::highlightedTextColourId, white },
        { juce::ToggleButton::textColourId, t.textPrimary },
        { juce::ToggleButton::tickColourId, t.accent },
        { juce::ToggleButton::tickDisabledColourId, t.controlBorder },
    };
    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

//==============================================================================
float TarveloLookAndFeel::hoverAmount (juce::Component& button, bool highlighted)
{
    auto& props = button.getProperties();
    const auto now = nowMs();

    // The first paint stores the current state as already reached, so a button that appears under
    // the pointer does not fade in.
    if (! props.contains ("hf_wasHover"))
    {
        props.set ("hf_wasHover", highlighted);
        props.set ("hf_t0", now);
        props.set ("hf_startAlpha", highlighted ? 1.0 : 0.0);
        return highlighted ? 1.0f : 0.0f;
    }

    // The stored flag is the end the fade is heading for, t0 its start time and startAlpha the
    // amount it had then.
    const bool wasHover = props["hf_wasHover"];
    const double t0 = props["hf_t0"];
    const double startAlpha = props["hf_startAlpha"];
    // The limits hold the amount at its target long after the fade, and at its start should the
    // clock give an earlier time.
    const auto p = juce::jlimit (0.0, 1.0, (now - t0) / hoverFadeMs);
    const auto target = wasHover ? 1.0 : 0.0;
    const auto value = startAlpha + (target - startAlpha) * p;

    // No change of direction: the properties stay as they are, so extra paints do not disturb the
    // fade. The paint that finds p at 1 takes the button off the list.
    if (highlighted == wasHover)
    {
        if (p < 1.0)
            fader->add (button);
        else
            fader->remove (button);
        return (float) value;
    }

    // A change of direction starts from the current amount, so nothing jumps. Entering at 0 ms and
    // leaving at 75 ms stores 0.5 as the start; 75 ms later the amount is 0.25, and it reaches 0
    // after the full 150 ms.
    props.set ("hf_wasHover", highlighted);
    props.set ("hf_t0", now);
    props.set ("hf_startAlpha", value);
    fader->add (button);
    return (float) value;
}

bool TarveloLookAndFeel::isFading (juce::Component& button) const { return fader->contains (button); }
int TarveloLookAndFeel::numFadingButtons() const { return fader->size(); }

//==============================================================================
juce::Array<int> TarveloLookAndFeel::getWidthsForTextButtons (juce::AlertWindow& window,
                                                             const juce::Array<juce::TextButton*>& buttons)
{
    auto widths = LookAndFeel_V4::getWidthsForTextButtons (window, buttons);
    // Raises narrow buttons to 90 pixels and leaves wider ones as the base class measured them.
    for (auto& w : widths)
        w = juce::jmax (w, 90);
    return widths;
}

juce::Font TarveloLookAndFeel::getAlertWindowTitleFont()   { return uiFontOfHeight (24.0f, true); }
juce::Font TarveloLookAndFeel::getAlertWindowMessageFont() { return uiFontOfHeight (19.333334f); }
juce::Font TarveloLookAndFeel::getAlertWindowFont()        { return uiFontOfHeight (18.666668f); }

} // namespace tarvelo
