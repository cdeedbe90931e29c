/*
 * Presses a button in another process's question dialog by measuring a twin of that dialog laid
 * out here and sending a pointer click through xdotool. A test gets the window from
 * waitForWindowTitled, then hands it with a QuestionDialog to answerQuestion, which clicks through
 * clickQuestionButton and polls the window list until that window is gone. The two builders at the
 * end supply the texts and the buttons, whose order gives the index to pass.
 */
#include "ConfirmDialogDriver.h"

#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <thread>

namespace tarvelo::test
{

std::optional<TopLevelWindow> waitForWindowTitled (const std::string& display, int pid, const std::string& title,
                                                   int timeoutMs)
{
    // The list is read before the deadline is checked, so even a timeout of 0 looks once.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    do
    {
        // A window with the title that is not yet viewable or has no width is passed over: the
        // caller lays out the twin at this window's size.
        for (const auto& w : listTopLevelWindows (display, pid))
            if (w.name == title && w.viewable && w.width > 0)
                return w;
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    } while (juce::Time::getMillisecondCounterHiRes() < deadline);
    return std::nullopt;
}

bool clickQuestionButton (const std::string& display, const TopLevelWindow& window, const QuestionDialog& question,
                          int index)
{
    CustomConfirmDialog twin (question.icon, question.title, question.message, question.buttons, {});
    // The size must be set before the buttons are read, since their bounds come from the layout at
    // this width.
    twin.setSize (window.width, window.height);
    const auto& buttons = twin.getButtons();
    // Checked before the cast below, which would turn -1 into a huge index.
    if (index < 0 || index >= (int) buttons.size())
        return false;
    // The twin takes the height its own message needs; the footer strip sits
    // at the bottom of either, so a message of other lines moves it by the
    // difference in height and nothing else.
    const auto centre = buttons[(size_t) index]->getBounds().getCentre().translated (0, window.height - twin.getHeight());
    // With --window the coordinates count from the dialog's own top-left corner, wherever it is on
    // the screen. The exit code tells that xdotool ran through, not that the dialog took the
    // click; answerQuestion finds that out.
    return runCommand ({ "env", "DISPLAY=" + display, "xdotool", "mousemove", "--window", std::to_string (window.id),
                         std::to_string (centre.x), std::to_string (centre.y), "click", "1" })
               .exitCode
           == 0;
}

bool answerQuestion (const std::string& display, int pid, const TopLevelWindow& window, const QuestionDialog& question,
                     int index)
{
    // Compared by window id, so another dialog with the same title does not pass for this one.
    const auto stillShown = [&]
    {
        for (const auto& w : listTopLevelWindows (display, pid))
            if (w.id == window.id)
                return true;
        return false;
    };
    // Up to three clicks, each given 20 seconds to close the window, so a dialog that never closes
    // costs about a minute.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // A bad index or a failed xdotool run ends the attempts at once; only a click that was
        // sent and closed nothing is repeated.
        if (! clickQuestionButton (display, window, question, index))
            return false;
        if (waitUntil ([&] { return ! stillShown(); }, 20000))
            return true;
    }
    return false;
}

QuestionDialog closeTarveloQuestion()
{
    return { CustomConfirmDialog::information, "Close Tarvelo?",
             "Your Set is saved and ready when you come back.\n\nClosing Tarvelo will stop any playing cues and media.",
             { { "Close Tarvelo", FooterButton::primaryLike }, { "Keep Open", FooterButton::cancel } } };
}

QuestionDialog exportSetPackageQuestion()
{
    return { CustomConfirmDialog::information, "Export Set Package",
             "Metadata Only packages just the Set's banks, cue pads, settings, and references to audio files. Other "
             "machines won't have those files unless they already exist there.\n\nInclude Media Files packs every "
             "audio file referenced by a cue pad into the package so it plays anywhere. Watched folders and unused "
             "media library files are NOT copied.",
             { { "Metadata Only", {} }, { "Include Media Files", {} }, { "Cancel", {} } } };
}

} // namespace tarvelo::test
