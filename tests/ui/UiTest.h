#pragma once

#include "support/GuiSession.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/Theme.h"

#include <gtest/gtest.h>

namespace tarvelo::test
{

// A GUI test with TarveloLookAndFeel installed as the default and Broadcast
// Dark current; both are put back afterwards.
class UiTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ensureGuiSession (wantsOwnDisplay())) << "no X display for GUI tests";
        builtInDarkTheme().makeCurrent();
        lookAndFeel = std::make_unique<TarveloLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    }

    void TearDown() override
    {
        if (lookAndFeel == nullptr)
            return;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
        builtInDarkTheme().makeCurrent();
    }

    virtual bool wantsOwnDisplay() const { return false; }

    // Makes a theme current and refreshes the look-and-feel, as a theme
    // change does.
    void useTheme (const Theme& theme)
    {
        theme.makeCurrent();
        lookAndFeel->applyThemeColours();
    }

    // A short file-name-friendly name of a theme ("dark", "win11", ...).
    static juce::String shortName (const Theme& theme) { return theme.id.fromLastOccurrenceOf (".", false, false); }

    std::unique_ptr<TarveloLookAndFeel> lookAndFeel;
};

} // namespace tarvelo::test
