/*
 * Builds, lays out, hides and destroys the one drawer that fills its host. showDrawer replaces the
 * drawer that is there and makes a new token with it. hideDrawer leaves the drawer alive and hands
 * out that token, so a caller can later compare it with getDrawerToken before it calls
 * closeDrawer, which drops both.
 */
#include "deck/views/SavedPlaylistEditorDrawer.h"

#include "ui/theme/Theme.h"

namespace tarvelo
{

SavedPlaylistEditorDrawerHost::Drawer::Drawer (const juce::String& title,
                                               std::unique_ptr<SavedPlaylistManagementDialog> dialogToOwn,
                                               std::function<void()> onClose)
    : dialog (std::move (dialogToOwn))
{
    const auto& theme = currentTheme();
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setFont (juce::Font ("Segoe UI", 17.333334f, juce::Font::plain));
    titleLabel.setColour (juce::Label::textColourId, theme.colour (57));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    closeButton.iconColour = theme.colour (57);
    closeButton.backgroundInset = 3.0f;
    closeButton.iconInset = 0.3f;
    closeButton.setTooltip ("Close playlist editor");
    closeButton.onClick = std::move (onClose);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (closeButton);
    if (dialog != nullptr)
        addAndMakeVisible (*dialog);
}

SavedPlaylistEditorDrawerHost::Drawer::~Drawer()
{
    // Button and label go first, then the dialog, still in the window so
    // that it can cancel a drag of its rows with the drag controller.
    removeChildComponent (&closeButton);
    removeChildComponent (&titleLabel);
    closeButton.onClick = nullptr;
    dialog.reset();
}

void SavedPlaylistEditorDrawerHost::Drawer::paint (juce::Graphics& g)
{
    g.fillAll (currentTheme().colour (3));
}

void SavedPlaylistEditorDrawerHost::Drawer::resized()
{
    const int w = getWidth();
    const int headerHeight = juce::jmin (getHeight(), 36);
    // The button is square until the width runs short. At 300 by 500 the side is 36, the button
    // starts at 256 and the label spans 8 to 252, a gap of 4. At width 40 the side shrinks to 24
    // and the label gets width 0.
    const int side = juce::jmin (headerHeight, juce::jmax (0, w - 16));
    closeButton.setBounds (w - 8 - side, 0, side, headerHeight);
    const int room = juce::jmax (0, w - 16 - side);
    titleLabel.setBounds (8, 0, room - juce::jmin (room, 4), headerHeight);
    if (dialog != nullptr)
        dialog->setBounds (0, headerHeight, w, juce::jmax (0, getHeight() - headerHeight));
}

//==============================================================================
SavedPlaylistEditorDrawerHost::SavedPlaylistEditorDrawerHost()
{
    setInterceptsMouseClicks (false, true);
}

SavedPlaylistEditorDrawerHost::~SavedPlaylistEditorDrawerHost()
{
    closeDrawer();
}

void SavedPlaylistEditorDrawerHost::showDrawer (const juce::String& title,
                                                std::unique_ptr<SavedPlaylistManagementDialog> dialog,
                                                std::function<void()> onClose)
{
    // Built before the old drawer goes, so a title that refers to text inside that drawer is still
    // valid while it is copied.
    auto fresh = std::make_unique<Drawer> (title, std::move (dialog), std::move (onClose));
    closeDrawer();
    drawer = std::move (fresh);
    // The pointer is the identity, not the number. While someone holds a copy, its address cannot
    // be reused for a later drawer's token.
    drawerToken = std::make_shared<const int> (0);
    addAndMakeVisible (*drawer);
    drawer->setBounds (getLocalBounds());
}

std::shared_ptr<const int> SavedPlaylistEditorDrawerHost::hideDrawer()
{
    if (drawer == nullptr)
        return {};
    // Hiding destroys nothing, so this can run inside a callback of the drawer's own button or
    // dialog; closeDrawer would destroy the caller there.
    drawer->setVisible (false);
    return drawerToken;
}

void SavedPlaylistEditorDrawerHost::closeDrawer()
{
    // Destroyed while still a child: a component leaves its parent as it goes.
    drawer.reset();
    drawerToken.reset();
}

bool SavedPlaylistEditorDrawerHost::hitTest (int x, int y)
{
    // Outside a visible drawer the answer is false, and the mouse reaches what lies beneath the
    // host.
    return drawer != nullptr && drawer->isVisible() && drawer->getBounds().contains (x, y);
}

void SavedPlaylistEditorDrawerHost::resized()
{
    if (drawer != nullptr)
        drawer->setBounds (getLocalBounds());
}

} // namespace tarvelo
