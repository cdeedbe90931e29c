/*
 * Builds a settings page whose switch decides how much of it is on show: a short card with a hint
 * when off, or the same card grown around a bordered coordination panel when on. The constructor
 * fills the controls from the CoordinationAccess snapshot and wires each handler to its optional
 * callback. The switch's toggle state drives the hint text, control visibility, layout and panel
 * border, so a click has to refresh all of them. Layout stores the panel rectangle that painting
 * later outlines, and so must run before the repaint.
 */
#include "settings/views/StartupPage.h"

#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <algorithm>
#include <tuple>

namespace tarvelo
{
namespace
{
// Must cover the rows resized hands out: 14 + 32 + 2 + 26 + 10 above the panel leave it 408
// pixels, and its 18-pixel insets leave 372, of which the rows and gaps use 352. Growing a row by
// more than the 20 spare pixels cuts into the last hint.
constexpr int cardHeightOn = 492;
// Only the switch row and hint are laid out when off: 14 + 32 + 2 + 26 = 74 pixels, and the rest
// of the card stays empty.
constexpr int cardHeightOff = 148;

// The top `height` pixels of what is left (never more, never negative).
juce::Rectangle<int> take (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (std::clamp (height, 0, std::max (0, area.getHeight())));
}

// Shrinks by dx and dy on both sides, with the size stopping at 0: a width of 20 with dx 18 gives
// 0, not -16. The origin still moves by the full dx and dy.
juce::Rectangle<int> inset (juce::Rectangle<int> r, int dx, int dy)
{
    return { r.getX() + dx, r.getY() + dy, std::max (0, r.getWidth() - 2 * dx), std::max (0, r.getHeight() - 2 * dy) };
}

// The page's action list: items 1..4 for independent, status only, stop
// others and pause others; duck others and unknown values show item 1.
int actionItemFor (std::int32_t action)
{
    return action >= 0 && action <= 3 ? action + 1 : 1;
}

// Levels 0..2 become items 1..3, because a ComboBox reserves id 0 for "nothing selected". Any
// other level, such as 3 or -1, shows item 1.
int protectionItemFor (std::int32_t level)
{
    return level >= 0 && level <= 2 ? level + 1 : 1;
}
} // namespace

// Each starting value is set without notification and before its handler is assigned, so building
// the page reports no change through the callbacks.
StartupPage::StartupPage (const juce::String& pageName, bool allowMultipleInstances,
                          std::function<void (bool)> onChanged, CoordinationAccess accessToUse)
    : onAllowMultipleChanged (std::move (onChanged)), access (std::move (accessToUse))
{
    const auto addLabel = [this] (juce::Label& label, const juce::String& text, void (*style) (juce::Label&))
    {
        label.setText (text, juce::dontSendNotification);
        style (label);
        addAndMakeVisible (label);
    };

    addLabel (titleLabel, pageName, styleTitleLabel);
    addLabel (descriptionLabel,
              "Startup behaviour, instancing, and how this copy of Tarvelo coordinates playback with other running copies.",
              styleHintLabel);

    multipleInstancesSwitch.setButtonText ("Allow multiple Tarvelo instances");
    // The button flips its own state before onClick runs, so switchClicked reads the new state and
    // must not toggle it again.
    multipleInstancesSwitch.setClickingTogglesState (true);
    multipleInstancesSwitch.setWantsKeyboardFocus (true);
    multipleInstancesSwitch.setTooltip (
        "When OFF (default), launching Tarvelo while it's already running brings the existing window to front and "
        "opens the file in it. When ON, a second Tarvelo process starts; the Set-lock layer prevents two instances "
        "from editing the same Set at the same time.");
    multipleInstancesSwitch.setToggleState (allowMultipleInstances, juce::dontSendNotification);
    multipleInstancesSwitch.onClick = [this] { switchClicked(); };
    addAndMakeVisible (multipleInstancesSwitch);

    addLabel (switchCaption, "Allow multiple Tarvelo instances", styleFieldLabel);
    addLabel (hintLabel, {}, styleHintLabel);

    addLabel (coordinationHeading, "Linked playback coordination", styleTitleLabel);
    addLabel (badgeLabel, "Per-Instance", styleHeadingLabel);
    badgeLabel.setColour (juce::Label::textColourId, currentTheme().colour (ThemeColourIndex::warning));
    badgeLabel.setJustificationType (juce::Justification::centred);
    addLabel (coordinationHint,
              "Instances in the same coordination group can share status or stop each other's cues. Use this for "
              "main, backup, monitor, or SFX rigs.",
              styleHintLabel);

    addLabel (profileHeading, "Instance profile", styleHeadingLabel);
    markComboBoxAsFormControl (profileList);
    // Item ids count from 1 in list order, and profileIdByItem maps them back to profile ids, so
    // the display names need not be unique.
    int item = 1;
    for (const auto& [id, name] : access.profiles)
    {
        profileList.addItem (name, item);
        profileIdByItem[item] = id;
        if (id == access.activeProfileId)
            profileList.setSelectedId (item, juce::dontSendNotification);
        ++item;
    }
    // When no profile matches the active id, the first one is shown. This changes the display
    // only: setActiveProfile is not called until the user picks another entry.
    if (profileList.getSelectedId() == 0 && profileList.getNumItems() > 0)
        profileList.setSelectedId (1, juce::dontSendNotification);
    profileList.onChange = [this]
    {
        // An id with no entry in the map, such as 0 for no selection, is dropped instead of being
        // reported as a profile.
        const auto found = profileIdByItem.find (profileList.getSelectedId());
        if (found != profileIdByItem.end() && access.setActiveProfile)
            access.setActiveProfile (found->second);
    };
    addAndMakeVisible (profileList);

    addLabel (lastSetLabel,
              access.profileLastSetPath.isEmpty() ? juce::String ("Profile last Set: (none yet)")
                                                  : "Profile last Set: " + access.profileLastSetPath,
              styleSecondaryLabel);

    addLabel (actionHeading, "Coordination action", styleHeadingLabel);
    markComboBoxAsFormControl (actionList);
    actionList.addItem ("Independent", 1);
    actionList.addItem ("Status Only", 2);
    actionList.addItem ("Stop Others", 3);
    actionList.addItem ("Pause Others (later phase)", 4);
    // The user can't pick this item, but a stored action of 3 still selects it through
    // actionItemFor.
    actionList.setItemEnabled (4, false);
    actionList.setSelectedId (actionItemFor (access.coordinationAction), juce::dontSendNotification);
    actionList.onChange = [this]
    {
        const int id = actionList.getSelectedId();
        // Reverses actionItemFor: item 3 reports action 2, and no selection (id 0) reports 0. A
        // stored action of 4 is displayed as item 1, yet nothing is written back unless the
        // selection changes.
        if (access.setCoordinationAction)
            access.setCoordinationAction (id >= 1 && id <= 4 ? id - 1 : 0);
    };
    addAndMakeVisible (actionList);

    addLabel (groupHeading, "Coordination group", styleHeadingLabel);
    styleTextEditor (groupEditor);
    styleTextEditorFont (groupEditor);
    groupEditor.setMultiLine (false);
    groupEditor.setReturnKeyStartsNewLine (false);
    groupEditor.setTextToShowWhenEmpty ("(e.g. Main Show, Backup, SFX)", currentTheme().colour (ThemeColourIndex::textMuted));
    groupEditor.setText (access.coordinationGroup, juce::dontSendNotification);
    // Reports on each edit, so the callback also receives half-typed group names. Return reports
    // the current text once more.
    groupEditor.onTextChange = [this] { reportGroup(); };
    groupEditor.onReturnKey = [this] { reportGroup(); };
    addAndMakeVisible (groupEditor);

    addLabel (protectionHeading, "Protection", styleHeadingLabel);
    markComboBoxAsFormControl (protectionList);
    protectionList.addItem ("Normal", 1);
    protectionList.addItem ("Protected", 2);
    protectionList.addItem ("Emergency", 3);
    protectionList.setSelectedId (protectionItemFor (access.protectionLevel), juce::dontSendNotification);
    protectionList.onChange = [this]
    {
        // Reverses protectionItemFor: item 3 reports level 2, and an id outside 1..3 reports 0.
        const int id = protectionList.getSelectedId();
        if (access.setProtectionLevel)
            access.setProtectionLevel (id >= 1 && id <= 3 ? id - 1 : 0);
    };
    addAndMakeVisible (protectionList);

    addLabel (bottomHint,
              "Independent (default): this instance does not send or obey linked playback commands. Stop Others: "
              "starting a cue here stops any cue playing in other instances that share the same coordination group. "
              "Protected instances ignore linked stop commands. Set takes effect immediately for new triggers.",
              styleHintLabel);

    // Has to come after all the controls are added, since addAndMakeVisible has just shown them;
    // with the switch off, this call hides the coordination controls again.
    updateMultipleInstancesHint();
}

StartupPage::~StartupPage() = default;

// The list through which the coordination controls are shown and hidden together. A control added
// to the panel must be added here too, or it ignores the switch.
std::vector<juce::Component*> StartupPage::getCoordinationControls()
{
    return { &coordinationHeading, &badgeLabel,   &coordinationHint, &profileHeading, &profileList,
             &lastSetLabel,        &actionHeading, &actionList,       &groupHeading,   &groupEditor,
             &protectionHeading,   &protectionList, &bottomHint };
}

void StartupPage::updateMultipleInstancesHint()
{
    const bool on = multipleInstancesSwitch.getToggleState();
    hintLabel.setText (on ? "On: a second launch starts another process with its own runtime identity and Set lock."
                          : "Off (recommended): file-association double-clicks reuse the running Tarvelo.",
                       juce::dontSendNotification);
    for (auto* control : getCoordinationControls())
        control->setVisible (on);
}

void StartupPage::switchClicked()
{
    // The owner hears of the new state before the page changes its own hint, visibility and
    // layout.
    if (onAllowMultipleChanged)
        onAllowMultipleChanged (multipleInstancesSwitch.getToggleState());
    updateMultipleInstancesHint();
    // Called directly because the page's own size has not changed, so JUCE would not lay it out
    // again, while the card has to go from 148 to 492 pixels or back.
    resized();
    repaint();
}

// Only the reported value is trimmed; the editor keeps its text, so spaces being typed are not
// taken away under the caret.
void StartupPage::reportGroup()
{
    if (access.setCoordinationGroup)
        access.setCoordinationGroup (groupEditor.getText().trim());
}

// Cuts rows off the top of a shrinking rectangle, so the order of the take calls is the order on
// screen. On a page that is too short, the lower rows end up with less height or none, never a
// negative one.
void StartupPage::resized()
{
    auto area = inset (getLocalBounds(), 18, 16);
    titleLabel.setBounds (take (area, 24));
    take (area, 4);
    descriptionLabel.setBounds (take (area, 24));
    take (area, 8);

    const bool on = multipleInstancesSwitch.getToggleState();
    card = take (area, on ? cardHeightOn : cardHeightOff);
    const int innerX = card.getX() + 16;
    const int innerWidth = std::max (0, card.getWidth() - 32);

    auto cardLeft = card.withX (innerX).withWidth (innerWidth);
    take (cardLeft, 14);
    // Keeps 14 pixels above and below the row when the card is squeezed: a 40-pixel card gives a
    // row of 12. At either full card height it is 32.
    const auto row = take (cardLeft, std::min (32, std::max (0, card.getHeight() - 28)));
    auto rowLeft = row;
    const auto switchBox = rowLeft.removeFromLeft (std::min (38, innerWidth));
    // Centres the 34 x 18 switch in a 38-pixel box, shrinking it when the box is smaller.
    multipleInstancesSwitch.setBounds (juce::Rectangle<int> (std::min (34, switchBox.getWidth()),
                                                             std::min (18, switchBox.getHeight()))
                                           .withCentre (switchBox.getCentre()));
    rowLeft.removeFromLeft (std::min (10, rowLeft.getWidth()));
    switchCaption.setBounds (rowLeft.withSizeKeepingCentre (rowLeft.getWidth(), std::min (20, rowLeft.getHeight())));

    take (cardLeft, 2);
    hintLabel.setBounds (take (cardLeft, 26));

    if (! on)
    {
        // Clears the panel left from an earlier layout, so the getter returns an empty rectangle
        // while the switch is off. The hidden controls keep their old bounds until the next layout
        // with the switch on.
        coordinationPanel = {};
        return;
    }
    take (cardLeft, 10);
    // The panel takes all the height left in the card, so it reaches the card's bottom edge.
    coordinationPanel = cardLeft;

    auto inner = inset (coordinationPanel, 18, 18);
    const int pw = inner.getWidth();
    {
        auto headingRow = take (inner, 22);
        coordinationHeading.setBounds (headingRow.removeFromLeft (std::min (230, pw)));
        headingRow.removeFromLeft (std::min (8, headingRow.getWidth()));
        badgeLabel.setBounds (headingRow.getX(), headingRow.getY() + 1, std::min (96, headingRow.getWidth()),
                              std::min (20, headingRow.getHeight()));
    }
    take (inner, 4);
    coordinationHint.setBounds (take (inner, 40));
    take (inner, 8);
    profileHeading.setBounds (take (inner, 18));
    take (inner, 4);
    profileList.setBounds (take (inner, 30));
    lastSetLabel.setBounds (take (inner, 16));
    take (inner, 8);
    groupHeading.setBounds (take (inner, 18));
    take (inner, 4);
    groupEditor.setBounds (take (inner, 28));
    take (inner, 8);
    {
        auto block = take (inner, 52);
        // Two columns with a 12-pixel gap: a width of 400 gives 194 and 194, and 401 gives 194 and
        // 195, since the right column takes the rounding remainder. The 52-pixel block is exactly
        // heading 18, gap 4 and list 30.
        auto left = block.removeFromLeft (std::max (0, (pw - 12) / 2));
        block.removeFromLeft (std::min (12, block.getWidth()));
        auto right = block;
        // The tuples hold pointers to the two column rectangles, so each take shortens left or
        // right itself and the list lands below its heading.
        for (auto [column, heading, list] : { std::tuple { &left, &actionHeading, &actionList },
                                              std::tuple { &right, &protectionHeading, &protectionList } })
        {
            heading->setBounds (take (*column, 18));
            take (*column, 4);
            list->setBounds (take (*column, 30));
        }
    }
    take (inner, 8);
    bottomHint.setBounds (take (inner, 84));
}

void StartupPage::paint (juce::Graphics& g)
{
    const auto& theme = currentTheme();
    // The empty check covers a paint before the first layout with the switch on, and a page too
    // small to leave any panel.
    if (multipleInstancesSwitch.getToggleState() && ! coordinationPanel.isEmpty())
    {
        g.setColour (theme.colour (ThemeColourIndex::divider));
        g.drawRect (coordinationPanel, 1);
    }
    // The badge's tint and outline are painted by the page, behind the label, which as a child
    // draws its text on top. The frame sits 1 pixel inside the label: 96 x 20 gives 94 x 18.
    if (badgeLabel.isVisible() && badgeLabel.getWidth() > 0 && badgeLabel.getHeight() > 0)
    {
        const auto b = badgeLabel.getBounds();
        const juce::Rectangle<float> r ((float) b.getX() + 1.0f, (float) b.getY() + 1.0f,
                                        (float) std::max (0, b.getWidth() - 2), (float) std::max (0, b.getHeight() - 2));
        const auto colour = theme.colour (ThemeColourIndex::warning);
        g.setColour (colour.withAlpha (0.1f));
        g.fillRect (r);
        g.setColour (colour);
        g.drawRect (r, 1.0f);
    }
}

} // namespace tarvelo
