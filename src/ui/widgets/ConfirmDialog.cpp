#include "ui/widgets/ConfirmDialog.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/LayoutHelpers.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{
namespace
{

int roundedUpWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

// A key press passed on as a window's peer passes it: from `target` up
// through its parents until one uses it. Nothing while a modal window
// blocks the target: the key would not have reached it either.
bool deliverKeyPress (juce::Component* target, const juce::KeyPress& key)
{
    if (target == nullptr || target->isCurrentlyBlockedByAnotherModalComponent())
        return false;
    for (auto* c = target; c != nullptr; c = c->getParentComponent())
    {
        const juce::WeakReference<juce::Component> alive (c);
        if (c->keyPressed (key) || alive == nullptr)
            return true;
    }
    return false;
}

bool deliverKeyStateChange (juce::Component* target, bool isKeyDown)
{
    if (target == nullptr || target->isCurrentlyBlockedByAnotherModalComponent())
        return false;
    for (auto* c = target; c != nullptr; c = c->getParentComponent())
    {
        const juce::WeakReference<juce::Component> alive (c);
        if (c->keyStateChanged (isKeyDown) || alive == nullptr)
            return true;
    }
    return false;
}

// The content of the program's main window: the active top-level window
// unless it is a dialog, else the first showing one that is none.
juce::Component* mainWindowContent()
{
    const auto contentOf = [] (juce::TopLevelWindow* window) -> juce::Component*
    {
        if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (window))
            if (auto* content = resizable->getContentComponent())
                return content;
        return window;
    };
    const auto isDialog = [] (juce::TopLevelWindow* window) { return dynamic_cast<juce::DialogWindow*> (window) != nullptr; };
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow(); active != nullptr && ! isDialog (active))
        return contentOf (active);
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i);
            window != nullptr && window->isShowing() && ! isDialog (window))
            return contentOf (window);
    return nullptr;
}

// The window of a notice: not modal, so the other windows keep their mouse
// and keyboard; always on top, so a click on them leaves it in sight. It
// takes Return (its button), Esc and Tab; every other key, down, up or
// typed, goes on to its key target. Deletes itself once hidden (its button,
// Esc, its close button), or at shutdown when it is still open.
class NoticeWindow final : public juce::DialogWindow, private juce::DeletedAtShutdown
{
public:
    NoticeWindow (const juce::String& title, juce::Component* centreOn, std::unique_ptr<juce::Component> content,
                  juce::Component* keysGoTo)
        : juce::DialogWindow (title, currentTheme().dialogBackground, true, true,
                              centreOn != nullptr ? juce::Component::getApproximateScaleFactorForComponent (centreOn)
                                                  : 1.0f),
          keyTarget (keysGoTo)
    {
        setContentOwned (content.release(), true);
        centreAroundComponent (centreOn, getWidth(), getHeight());
        setResizable (false, false);
        setUsingNativeTitleBar (true);
        setAlwaysOnTop (true);
    }

    // Where its keys go now: the component it was given while that still
    // shows, else the main window's content.
    juce::Component* getKeyTarget() const
    {
        if (auto* target = keyTarget.getComponent(); target != nullptr && target->isShowing())
            return target;
        return mainWindowContent();
    }

    void closeButtonPressed() override { setVisible (false); }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::escapeKey)
            return juce::DialogWindow::keyPressed (key);
        if (key.isKeyCode (juce::KeyPress::returnKey))
        {
            // Return with no button focused (a focused one took it already).
            if (auto* dialog = dynamic_cast<CustomConfirmDialog*> (getContentComponent()))
                if (auto* button = dialog->getDefaultButton())
                {
                    button->triggerClick();
                    return true;
                }
            return false;
        }
        if (key.isKeyCode (juce::KeyPress::tabKey))
            return false; // moves the focus within the notice
        return deliverKeyPress (getKeyTarget(), key);
    }

    bool keyStateChanged (bool isKeyDown) override { return deliverKeyStateChange (getKeyTarget(), isKeyDown); }

    void visibilityChanged() override
    {
        juce::DialogWindow::visibilityChanged();
        if (isVisible())
        {
            shown = true;
            return;
        }
        if (! shown || deletionPosted)
            return;
        deletionPosted = true;
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<NoticeWindow> (this)]
        {
            delete safe.getComponent();
        });
    }

private:
    juce::Component::SafePointer<juce::Component> keyTarget;
    bool shown = false, deletionPosted = false;
};

} // namespace

bool CustomConfirmDialog::isCancelText (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    for (auto* word : { "cancel", "close", "no", "dismiss", "later", "not now" })
        if (t == word)
            return true;
    return false;
}

CustomConfirmDialog::CustomConfirmDialog (int iconToUse, const juce::String& titleText,
                                          const juce::String& messageText, std::vector<Button> buttonRecords,
                                          std::function<void (int)> resultCallback)
    : icon (iconToUse), title (titleText), message (messageText), onResult (std::move (resultCallback))
{
    // The cancel buttons: those the caller gave the cancel kind ("Keep
    // Open"), else those whose texts say cancel.
    const auto givenCancelKind = [] (const Button& b) { return b.kind.has_value() && *b.kind == FooterButton::cancel; };
    const bool cancelKindGiven = std::any_of (buttonRecords.begin(), buttonRecords.end(), givenCancelKind);
    const auto isCancel = [&] (const Button& b) { return cancelKindGiven ? givenCancelKind (b) : isCancelText (b.text); };

    int primaryIndex = -1;
    for (int i = (int) buttonRecords.size(); --i >= 0;)
        if (! isCancelText (buttonRecords[(size_t) i].text) && ! givenCancelKind (buttonRecords[(size_t) i]))
        {
            primaryIndex = i;
            break;
        }

    int buttonsWidth = 32;
    for (size_t i = 0; i < buttonRecords.size(); ++i)
    {
        const auto& record = buttonRecords[i];
        int kind = isCancelText (record.text) ? FooterButton::cancel
                 : (int) i == primaryIndex    ? FooterButton::primary
                                              : FooterButton::secondary;
        if (record.kind.has_value())
            kind = *record.kind;

        auto button = std::make_unique<FooterButton> (kind, record.text);
        button->onClick = [this, index = (int) i] { buttonPressed (index); };
        buttonsWidth += footerButtonWidth (*button) + 8;
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    // Keyboard focus comes first to the last cancel button: a click on the
    // dialog's text hands focus to the first button in the focus order, and
    // Return presses the focused button, so without this a stray click and
    // Return would delete or replace.
    for (int i = (int) buttonRecords.size(); --i >= 0;)
        if (isCancel (buttonRecords[(size_t) i]))
        {
            buttons[(size_t) i]->setExplicitFocusOrder (1);
            defaultIndex = i;
            break;
        }
    if (defaultIndex < 0 && buttons.size() == 1)
        defaultIndex = 0;

    // Once the dialog shows, its default button has the keyboard, so that
    // Return presses it; no component of the dialog takes it by itself.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<CustomConfirmDialog> (this)]
    {
        if (auto* dialog = safe.getComponent())
            if (auto* button = dialog->getDefaultButton(); button != nullptr && button->isShowing())
                button->grabKeyboardFocus();
    });

    int naturalWidth = roundedUpWidth (uiFontOfPoints (18.0f, true), title);
    const auto bodyFont = uiFontOfPoints (12.0f, false);
    for (auto& line : juce::StringArray::fromLines (message))
        naturalWidth = juce::jmax (naturalWidth, roundedUpWidth (bodyFont, line));

    const int width = juce::jlimit (320, 600, juce::jmax (naturalWidth + (icon != none ? 116 : 44), buttonsWidth));
    setSize (width, 120);
}

CustomConfirmDialog::~CustomConfirmDialog()
{
    // Closed without a button (Esc, the window's close button, the window
    // torn down): the caller still hears once, so whatever waits on the
    // answer can resume.
    if (! resultGiven && onResult)
        juce::MessageManager::callAsync ([callback = std::move (onResult)] { callback (-1); });
}

FooterButton* CustomConfirmDialog::getDefaultButton() const noexcept
{
    return defaultIndex >= 0 ? buttons[(size_t) defaultIndex].get() : nullptr;
}

void CustomConfirmDialog::parentHierarchyChanged()
{
    // The window must not keep the keyboard for itself: when the window
    // system hands it the focus (without a window manager often after the
    // default button was focused), JUCE gives the focus to the window if it
    // wants it, and Return then presses nothing. Not wanting it, the window
    // passes it on to the first button in the focus order: the default one.
    // A dialog without a default button leaves its window as it is.
    if (getDefaultButton() != nullptr)
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->setWantsKeyboardFocus (false);
}

void CustomConfirmDialog::buttonPressed (int index)
{
    if (resultGiven)
        return;
    resultGiven = true;

    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
    {
        window->exitModalState (index);
        window->setVisible (false);
    }

    if (auto callback = onResult)
        callback (index);
}

CustomConfirmDialog::MessageParts CustomConfirmDialog::splitMessage (const juce::String& message)
{
    const int blank = message.indexOf ("\n\n");
    if (blank < 0)
        return { message, {} };

    // A paragraph set out in lines (a line break inside it, or an indented
    // first line such as a file or instance name on its own) keeps its blank
    // lines: run into the next sentence, the name would no longer stand out.
    const auto setOutInLines = [] (const juce::String& paragraph)
    { return paragraph.containsChar ('\n') || paragraph.startsWithChar (' ') || paragraph.startsWithChar ('\t'); };

    juce::StringArray paragraphs;
    for (auto rest = message.substring (blank + 2);;)
    {
        const int next = rest.indexOf ("\n\n");
        if (next < 0)
        {
            paragraphs.add (rest);
            break;
        }
        paragraphs.add (rest.substring (0, next));
        rest = rest.substring (next + 2);
    }

    juce::String rest = paragraphs[0];
    for (int i = 1; i < paragraphs.size(); ++i)
        rest << (setOutInLines (paragraphs[i - 1]) || setOutInLines (paragraphs[i]) ? "\n\n" : " ") << paragraphs[i];
    return { message.substring (0, blank) + "\n\n", rest };
}

juce::String CustomConfirmDialog::breakOverlongWords (const juce::String& text, const juce::Font& font, float width)
{
    juce::String out;
    juce::String word;
    const auto flushWord = [&]
    {
        while (word.isNotEmpty() && font.getStringWidthFloat (word) > width)
        {
            int fits = 1;
            while (fits < word.length() && font.getStringWidthFloat (word.substring (0, fits + 1)) <= width)
                ++fits;
            const int slash = word.substring (0, fits).lastIndexOfChar ('/');
            const int cut = slash > 0 ? slash + 1 : fits;
            out << word.substring (0, cut) << "\n";
            word = word.substring (cut);
        }
        out << word;
        word.clear();
    };
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
        {
            flushWord();
            out << juce::String::charToString (c);
        }
        else
        {
            word << juce::String::charToString (c);
        }
    }
    flushWord();
    return out;
}

juce::TextLayout CustomConfirmDialog::layoutMessageText (float width) const
{
    const auto font = uiFontOfPoints (12.0f, false);
    const auto text = currentTheme().textPrimary;

    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);

    const auto parts = splitMessage (message);
    s.append (breakOverlongWords (parts.lead, font, width), font, text);
    if (parts.rest.isNotEmpty())
        s.append (breakOverlongWords (parts.rest, font, width), font, text.withAlpha (0.5f));

    juce::TextLayout layout;
    layout.createLayout (s, width);
    return layout;
}

void CustomConfirmDialog::resized()
{
    const bool hasIcon = icon != none;
    messageWidth = juce::jmax (40, getWidth() - 104 + (hasIcon ? 0 : 72));
    const auto layout = layoutMessageText ((float) messageWidth);

    textHeight = juce::jmax ((int) std::ceil (layout.getHeight()) + 4, 24);
    const int needed = juce::jmax (textHeight, hasIcon ? 56 : 0) + 78;
    if (getHeight() != needed)
    {
        setSize (getWidth(), needed);
        return;
    }

    auto content = getLocalBounds().reduced (16);
    std::vector<juce::Button*> footer;
    for (auto& b : buttons)
        footer.push_back (b.get());
    auto area = layoutFooterButtons (content, footer, 14);

    iconArea = {};
    if (hasIcon)
    {
        const int shortfall = juce::jmax (0, 56 - area.getWidth());
        iconArea = { area.getX() - shortfall / 2, area.getCentreY() - 28, 56, 56 };
        area.removeFromLeft (juce::jmin (area.getWidth(), 56));
        area.removeFromLeft (juce::jmin (area.getWidth(), 16));
    }

    const int h = juce::jmin (textHeight, area.getHeight());
    messageArea = { area.getX(), area.getCentreY() - h / 2, area.getWidth(), h };
}

void CustomConfirmDialog::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    g.fillAll (t.dialogBackground);

    if (icon != none && ! iconArea.isEmpty())
    {
        const float d = (float) juce::jmin (iconArea.getWidth(), iconArea.getHeight()) - 1.0f;
        const auto circle = juce::Rectangle<float> (d, d).withCentre (iconArea.toFloat().getCentre()).translated (0.5f, 0.5f);
        g.setColour ((icon == warning ? t.accent : t.success).withAlpha (0.9f));
        g.fillEllipse (circle);
        g.setColour (t.dialogBackground);
        g.setFont (uiFontOfHeight (29.333334f, true));
        g.drawText (icon == warning ? "!" : "i", circle, juce::Justification::centred, false);
    }

    // Laid out again here so that a theme change needs only a repaint.
    layoutMessageText ((float) messageWidth).draw (g, messageArea.toFloat());
}

juce::DialogWindow* launchThemedDialog (juce::Component* centreOn, const juce::String& title,
                                        std::unique_ptr<juce::Component> content, int flags)
{
    if (content == nullptr)
        return nullptr;
    applyThemeColoursToTree (*content);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = currentTheme().dialogBackground;
    options.content.setOwned (content.release());
    options.componentToCentreAround = centreOn;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    auto* window = options.launchAsync();
    if (window != nullptr && flags == dialogWithoutTransitions)
        disableWindowTransitions (*window);
    return window;
}

juce::DialogWindow* showConfirmDialog (juce::Component* centreOn, int icon, const juce::String& title,
                                       const juce::String& message, std::vector<CustomConfirmDialog::Button> buttons,
                                       std::function<void (int)> onResult, int flags)
{
    return launchThemedDialog (centreOn, title,
                               std::make_unique<CustomConfirmDialog> (icon, title, message, std::move (buttons),
                                                                      std::move (onResult)),
                               flags);
}

juce::Component* noticeKeyTarget()
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
    {
        if (auto* notice = dynamic_cast<NoticeWindow*> (focused->getTopLevelComponent()))
            return notice->getKeyTarget();
        return focused;
    }
    return mainWindowContent();
}

juce::DialogWindow* showNotice (juce::Component* centreOn, int icon, const juce::String& title,
                                const juce::String& message, const juce::String& buttonText, int flags)
{
    auto content = std::make_unique<CustomConfirmDialog> (
        icon, title, message, std::vector<CustomConfirmDialog::Button> { { buttonText, std::nullopt } }, nullptr);
    applyThemeColoursToTree (*content);
    auto* window = new NoticeWindow (title, centreOn, std::move (content), noticeKeyTarget());
    window->setVisible (true);
    window->toFront (true);
    if (flags == dialogWithoutTransitions)
        disableWindowTransitions (*window);
    return window;
}

} // namespace tarvelo
