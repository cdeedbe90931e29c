#pragma once

#include "ui/widgets/ThemePreviewCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

// The "Appearance" page of the application settings: one preview card per
// built-in theme; a click on a card marks it chosen and hands its id on at
// once (the whole program, this window included, switches). Owned by the
// settings window.
class AppearancePage final : public juce::Component
{
public:
    AppearancePage (const juce::String& currentThemeId, std::function<void (const juce::String&)> onThemeSelected);
    ~AppearancePage() override;

    void resized() override;

    // A card's click: the marks follow, then the callback.
    void themeClicked (const juce::String& themeId);

    const std::vector<std::unique_ptr<ThemePreviewCard>>& getCards() const noexcept { return cards; }

    std::function<void (const juce::String&)> onThemeSelected;

private:
    juce::Label titleLabel;
    juce::Label hintLabel;
    std::vector<std::unique_ptr<ThemePreviewCard>> cards;
};

} // namespace tarvelo
