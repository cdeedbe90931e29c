/*
 * Shows the MIDI inputs as tiles that switch on and off, and the control actions as rows that are
 * bound by learning. A click on Learn runs through the row to access.startLearn; when that reports
 * back, the row reads its binding again and tells the page, which changes the hint and refreshes
 * the other rows. The rows hold a reference to the page's access, so they must not outlive it.
 * Children of the tabs start hidden, and resized() alone decides which of them show, so a change
 * of tab, rows or tiles has to end there.
 */
#include "settings/views/MidiPage.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/TileGrid.h"

#include <cmath>

namespace tarvelo
{

const juce::String MidiPage::defaultHint =
    "Click Learn on a row, then use its control: a button for transport / deck / bank actions, or a knob or fader "
    "for the volume and tempo rows.";

namespace
{
// Sets the order in which rows are created, not their place on the page: resized() finds them by
// action number. An action added here also needs a place there, or its row stays hidden.
constexpr int midiPageRowOrder[] = { ccMasterVolume, ccPhoneVolume, ccStopCuePads, ccPanic, ccNextBank, ccPreviousBank,
                                     4, 5, 6, 7, 8, 9, 10, 11 };
constexpr int midiPageDeckRows[] = { 15, 16, 17, 18, 19 };

bool isBankSelectAction (int action) noexcept { return action >= 4 && action <= 11; }
// Chooses the wording of the learn hint only; it does not filter what a learn accepts.
bool readsController (int action) noexcept { return action == 1 || action == 12 || action == 18 || action == 19; }

juce::String rowName (int action)
{
    auto name = midiCcActionName (action);
    return isBankSelectAction (action) ? name.replace ("Select bank", "Bank") : name;
}

juce::Font midiTileFont (bool bold) { return uiFontOfHeight (16.0f, bold); }
} // namespace

//==============================================================================
MidiPage::BindingRow::BindingRow (int a, CcBindingsAccess& acc, bool bankRow)
    : action (a), access (acc), tile (bankRow ? 60 : 76)
{
    nameLabel.setText (rowName (action), juce::dontSendNotification);
    styleHeadingLabel (nameLabel);
    nameLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (tile);
    tile.onLearn = [this] { toggleLearn(); };
    tile.onClear = [this] { clear(); };
    // Safe before onLearnStateChanged is set, because refresh() only reads the binding and never
    // reports.
    refresh();
}

void MidiPage::BindingRow::clear()
{
    // A row that was listening stops listening for good: the pending learn
    // goes too, so the next control does not bind this action anyway.
    if (learning && access.cancelLearn)
        access.cancelLearn();
    // Has to come before refresh(), which reads the binding back through access and would
    // otherwise show the old one.
    if (access.clearBinding)
        access.clearBinding (action);
    learning = false;
    refresh();
    if (onLearnStateChanged)
        onLearnStateChanged (*this);
}

void MidiPage::BindingRow::toggleLearn()
{
    if (learning)
    {
        if (access.cancelLearn)
            access.cancelLearn();
        learning = false;
        refresh();
        if (onLearnStateChanged)
            onLearnStateChanged (*this);
        return;
    }
    // Set and reported before startLearn, so that a done callback run inside that call still has
    // the last word and leaves the row not listening.
    learning = true;
    refresh();
    if (onLearnStateChanged)
        onLearnStateChanged (*this);
    if (access.startLearn)
    {
        // The callback may be kept longer than the row, which rebuildBindingRows() destroys. Once
        // the row's token is gone, the callback returns before it touches `this`.
        std::weak_ptr<bool> weakAlive = alive;
        access.startLearn (action, [this, weakAlive] (CcBinding)
        {
            if (weakAlive.expired())
                return;
            learning = false;
            // The binding passed in is ignored and read again through access, so the new one shows
            // only if it is stored before done is called.
            refresh();
            if (onLearnStateChanged)
                onLearnStateChanged (*this);
        });
    }
}

void MidiPage::BindingRow::refresh()
{
    CcBinding binding;
    if (access.getBinding)
        binding = access.getBinding (action);
    // Zero or a negative channel stands for any channel; 3 gives "ch 3".
    const juce::String channelText = binding.channel <= 0 ? juce::String ("any ch") : "ch " + juce::String (binding.channel);
    auto& keycap = tile.getKeycap();
    // The order of the cases matters: listening hides the binding, and a binding with both a
    // controller and a note shows as a CC. Only negative numbers count as unset, so controller 0
    // shows as "CC0".
    if (learning)
        keycap.setContent ("listening", {}, true);
    else if (binding.controller < 0 && binding.note < 0)
        keycap.setContent (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), "not set", true);
    else if (binding.controller >= 0)
        keycap.setContent ("CC" + juce::String (binding.controller), channelText, false);
    else
    {
        // Only a note binding is checked for conflicts, and the warning then takes the place of
        // the channel text.
        const bool conflict = access.describeNoteConflict && access.describeNoteConflict (action).isNotEmpty();
        keycap.setContent ("Note " + juce::String (binding.note),
                           conflict ? juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0 conflict")) : channelText, false);
    }
    tile.getLearnButton().setButtonText (learning ? "Cancel" : "Learn");
}

void MidiPage::BindingRow::resized()
{
    auto area = getLocalBounds();
    nameLabel.setBounds (area.removeFromTop (std::min (18, area.getHeight())));
    area.removeFromTop (4);
    // Must match the size given to the tile in the constructor. With the 18 pixel name and the gap
    // of 4, a row is 98 high, or 82 for a bank row, the cell heights that MidiPage::resized()
    // uses.
    const int size = isBankSelectAction (action) ? 60 : 76;
    tile.setBounds (area.getX(), area.getY(), std::min (area.getWidth(), 2 * size + 8), std::min (area.getHeight(), size));
}

//==============================================================================
MidiPage::DeviceTile::DeviceTile (juce::String n, bool e, bool p) : name (std::move (n)), enabled (e && ! p), placeholder (p) {}

void MidiPage::DeviceTile::mouseDown (const juce::MouseEvent&)
{
    if (placeholder)
        return;
    // The tile flips its own flag first and passes on the new state; it does not wait for an
    // answer.
    enabled = ! enabled;
    if (onToggled)
        onToggled (enabled);
    repaint();
}

void MidiPage::DeviceTile::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
    const bool on = enabled && ! placeholder;
    g.setColour (on ? theme.controlBackground : theme.panelBackground);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (on ? theme.accent : theme.textMuted.withAlpha (0.6f));
    g.drawRoundedRectangle (bounds, 6.0f, on ? 1.5f : 1.0f);

    auto inner = getLocalBounds().reduced (12, 8);
    if (on)
    {
        // A keyboard badge at the right.
        const int badge = juce::jlimit (38, 46, (int) std::round (inner.getWidth() * 0.34));
        // Cut from `inner`, so the name cannot run under the badge. An inner width of 120 gives a
        // badge of 41 (40.8 rounded); the limits are 38 and 46.
        auto box = inner.removeFromRight (badge).withSizeKeepingCentre (badge, badge).toFloat();
        g.setColour (theme.accent.withAlpha (0.18f));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (theme.accent);
        auto keys = box.reduced (badge * 0.2f, badge * 0.3f);
        g.drawRect (keys, 1.5f);
        for (int k = 1; k < 4; ++k)
        {
            const float x = keys.getX() + keys.getWidth() * k / 4.0f;
            g.drawLine (x, keys.getY(), x, keys.getBottom(), 1.0f);
        }
        inner.removeFromRight (6);
    }
    const auto bold = midiTileFont (! placeholder);
    // Three lines are kept even for a short name, so the status line sits at the same height on
    // each tile. tileHeight() counts on the same three lines.
    const int nameHeight = (int) std::ceil (bold.getHeight()) * 3;
    g.setColour (placeholder ? theme.textMuted : theme.textPrimary);
    g.setFont (bold);
    g.drawFittedText (name, inner.removeFromTop (nameHeight), juce::Justification::topLeft, 3, 1.0f);
    if (! placeholder)
    {
        const auto plain = midiTileFont (false);
        g.setFont (plain);
        g.setColour (enabled ? theme.accent : theme.textMuted);
        g.drawText (statusText(), inner.removeFromTop ((int) std::ceil (plain.getHeight())), juce::Justification::topLeft);
    }
}

//==============================================================================
MidiPage::MidiPage (MidiPageInputs in, CcBindingsAccess acc) : inputs (std::move (in)), access (std::move (acc))
{
    title.setText ("MIDI", juce::dontSendNotification);
    styleTitleLabel (title);
    heading.setText ("Active MIDI Inputs", juce::dontSendNotification);
    styleHeadingLabel (heading);
    hint.setText (defaultHint, juce::dontSendNotification);
    styleHintLabel (hint);
    addAndMakeVisible (title);
    addChildComponent (heading);
    addChildComponent (hint);
    addAndMakeVisible (tabs);
    // False because the container is a member: the viewport must not delete it.
    viewport.setViewedComponent (&tileContainer, false);
    viewport.setScrollBarsShown (true, false);
    addChildComponent (viewport);
    tabs.onTabSelected = [this] (int index) { selectTab (index); };
    if (inputs.changes != nullptr)
        inputs.changes->addChangeListener (this);
    rebuildBindingRows();
    refreshDeviceTiles();
}

MidiPage::~MidiPage()
{
    // Drops a learn still pending, so that a control moved later does not bind an action for a
    // closed page.
    if (access.cancelLearn)
        access.cancelLearn();
    // The broadcaster outlives the page and would otherwise call a destroyed listener.
    if (inputs.changes != nullptr)
        inputs.changes->removeChangeListener (this);
    rows.clear();
    deviceTiles.clear();
}

void MidiPage::selectTab (int index)
{
    selectedTab = index;
    tabs.setSelectedIndex (index);
    resized();
}

void MidiPage::rebuildBindingRows()
{
    rows.clear();
    std::vector<int> order (std::begin (midiPageRowOrder), std::end (midiPageRowOrder));
    if (access.deckStreamEnabled)
        order.insert (order.end(), std::begin (midiPageDeckRows), std::end (midiPageDeckRows));
    for (const int action : order)
    {
        auto row = std::make_unique<BindingRow> (action, access, isBankSelectAction (action));
        row->onLearnStateChanged = [this] (BindingRow& r) { learnStateChanged (r); };
        addChildComponent (*row);
        rows.push_back (std::move (row));
    }
    // resized() tests these positions by number: 0, 1 and 2 are fixed, and the deck tab is 3 when
    // present. Without it deckTabIndex stays -1.
    juce::StringArray names { "Inputs", "Transport", "Banks" };
    deckTabIndex = -1;
    if (access.deckStreamEnabled)
    {
        deckTabIndex = names.size();
        names.add ("DJ Deck");
    }
    tabs.setTabNames (names);
    // Read back from the tab bar after its names change, so that the layout follows the tab the
    // bar reports.
    selectedTab = tabs.getSelectedIndex();
    resized();
}

MidiPage::BindingRow* MidiPage::findRow (int action) const
{
    for (const auto& row : rows)
        if (row->getAction() == action)
            return row.get();
    // Happens for the deck actions when the deck stream is off, so callers must check the result.
    return nullptr;
}

void MidiPage::learnStateChanged (BindingRow& row)
{
    const auto name = midiCcActionName (row.getAction());
    if (row.isLearning())
        hint.setText (readsController (row.getAction())
                          ? "Move a knob or fader to bind " + name + " (this row reads a CC; a button won't bind it)."
                          : "Press a button or move a control to bind " + name + ".",
                      juce::dontSendNotification);
    else
        hint.setText (defaultHint, juce::dontSendNotification);
    // A changed binding can alter what another row shows, such as its conflict mark. refresh()
    // does not report back, so this cannot loop.
    for (auto& r : rows)
        r->refresh();
}

void MidiPage::refreshDeviceTiles()
{
    for (auto& tile : deviceTiles)
        tileContainer.removeChildComponent (tile.get());
    deviceTiles.clear();
    if (inputs.listInputs)
        for (const auto& input : inputs.listInputs())
            addDeviceTile (input.name, input.enabled, false);
    // One input gets three placeholders; four or more get none.
    while (deviceTiles.size() < 4)
        addDeviceTile ("No Device", false, true);
    resized();
}

void MidiPage::addDeviceTile (const juce::String& name, bool enabled, bool placeholder)
{
    auto tile = std::make_unique<DeviceTile> (name, enabled, placeholder);
    // The name is captured by value, since the parameter is a reference that may be gone by the
    // time of a click.
    tile->onToggled = [this, name] (bool on)
    {
        if (access.setInputEnabled)
            access.setInputEnabled (name, on);
    };
    tileContainer.addAndMakeVisible (*tile);
    deviceTiles.push_back (std::move (tile));
}

void MidiPage::changeListenerCallback (juce::ChangeBroadcaster*) { refreshDeviceTiles(); }

int MidiPage::tileHeight()
{
    const int boldLine = (int) std::ceil (midiTileFont (true).getHeight());
    const int plainLine = (int) std::ceil (midiTileFont (false).getHeight());
    // Three name lines, one status line and the 8 pixels that paint() trims at top and bottom:
    // with lines of 16 this is 80.
    return 3 * boldLine + plainLine + 16;
}

void MidiPage::resized()
{
    auto area = getLocalBounds().reduced (16);
    title.setBounds (area.removeFromTop (24));
    area.removeFromTop (8);
    tabs.setBounds (area.removeFromTop (38));
    area.removeFromTop (12);

    heading.setVisible (false);
    hint.setVisible (false);
    viewport.setVisible (false);
    for (auto& row : rows)
        row->setVisible (false);

    auto firstLine = area.removeFromTop (20);
    if (selectedTab == 0)
    {
        heading.setBounds (firstLine);
        heading.setVisible (true);
        area.removeFromTop (10);
        viewport.setBounds (area);
        viewport.setVisible (true);
        const int height = tileHeight();
        // Found from the tile count without the width, so it is known whether a scroll bar will
        // take room before the columns are measured.
        const int needed = tileGridHeight ((int) deviceTiles.size(), 4, 14, height);
        const int width = viewport.getWidth() - (needed > viewport.getHeight() ? viewport.getScrollBarThickness() : 0);
        const auto cells = layoutTileGrid ((int) deviceTiles.size(), width, 4, 14, height);
        for (size_t i = 0; i < deviceTiles.size(); ++i)
            deviceTiles[i]->setBounds (cells[i]);
        tileContainer.setSize (width, std::max (viewport.getHeight(), needed));
        return;
    }

    hint.setBounds (firstLine);
    hint.setVisible (true);
    area.removeFromTop (std::min (12, area.getHeight()));
    auto placePairs = [&] (const std::vector<int>& actions, juce::Rectangle<int> space)
    {
        const auto cells = layoutTileGrid ((int) actions.size(), space.getWidth(), 2, 22, 98);
        for (size_t i = 0; i < actions.size(); ++i)
            if (auto* row = findRow (actions[i]))
            {
                // The grid gives x and size; y is set here because rows are 14 apart while columns
                // are 22 apart. The step is 98 + 14 = 112, so the third action (i = 2) starts 112
                // down.
                row->setBounds (cells[i].withY (space.getY() + (int) (i / 2) * 112).translated (space.getX(), 0));
                row->setVisible (true);
            }
        return space.getY() + tileGridHeight ((int) actions.size(), 2, 14, 98);
    };
    if (selectedTab == 1)
        placePairs ({ ccMasterVolume, ccPhoneVolume, ccStopCuePads, ccPanic }, area);
    else if (selectedTab == 2)
    {
        const int bottom = placePairs ({ ccNextBank, ccPreviousBank }, area);
        const auto cells = layoutTileGrid (8, area.getWidth(), 4, 22, 82);
        for (int i = 0; i < 8; ++i)
            if (auto* row = findRow (4 + i))
            {
                // Same idea with bank rows: 82 + 14 = 96. For i = 5, action 9 lands in the second
                // row, second column.
                row->setBounds (cells[(size_t) i].withY (bottom + 4 + (i / 4) * 96).translated (area.getX(), 0));
                row->setVisible (true);
            }
    }
    else if (selectedTab == deckTabIndex)
        placePairs ({ 15, 16, 17, 18, 19 }, area);
}

} // namespace tarvelo
