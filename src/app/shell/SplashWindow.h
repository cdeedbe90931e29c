#pragma once

#include "platform/WindowFrame.h"
#include "ui/theme/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tarvelo
{

// The splash's content: logo, product name, version, tagline, a spinner and
// a status line, all painted here (no child components). Its timer turns the
// spinner at 30 Hz while it exists.
class SplashScreenComponent final : public juce::Component,
                                    private juce::Timer
{
public:
    static constexpr int width = 480;
    static constexpr int height = 320;
    static constexpr float spinnerStep = 0.075f;
    static constexpr float fullTurn = 6.2831855f;

    // Sets its size to 480 x 320 and starts the spinner.
    explicit SplashScreenComponent (const juce::String& applicationVersion);
    ~SplashScreenComponent() override;

    void paint (juce::Graphics&) override;

    // Posted once, after the first paint: the application then builds the
    // main component behind the splash.
    std::function<void()> onFirstPaint;

    // One spinner step (what each timer tick does), then a repaint.
    void advanceSpinner();
    float getSpinnerPhase() const noexcept { return spinnerPhase; }
    const juce::String& getVersionText() const noexcept { return versionText; }

    // The rows of the layout, top to bottom, for a component of `bounds`
    // (tests compare them with what paint draws).
    struct Layout
    {
        juce::Rectangle<int> logoBand, title, version, tagline, spinnerBand, status;
        juce::Rectangle<float> logoBox, spinnerBox;
    };
    static Layout layoutFor (juce::Rectangle<int> bounds);

private:
    void timerCallback() override { advanceSpinner(); }

    const juce::String productName { "Tarvelo" };
    const juce::String versionText;
    const juce::String tagline { "Instant carts for live shows." };
    const juce::String statusText { "Starting Tarvelo" };
    std::unique_ptr<juce::Drawable> logo;
    float spinnerPhase = 0.0f;
    // The colours of the theme current when the splash was made (the
    // built-in dark theme): the main component, built behind the splash,
    // applies the saved theme meanwhile.
    const Theme colours { currentTheme() };
};

// The borderless window that holds the splash: no caption, no buttons, no
// resize zones, always on top, centred on the primary display.
class SplashWindow final : public juce::ResizableWindow,
                           public platform::WindowControlSource
{
public:
    explicit SplashWindow (const juce::String& applicationVersion);

    SplashScreenComponent* getSplashScreen() const;

    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }
    platform::WindowControlKind findControlAtPoint (juce::Point<float>) override
    {
        return platform::WindowControlKind::client;
    }
};

} // namespace tarvelo
