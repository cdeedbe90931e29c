#pragma once

#include "XWindowProbe.h"
#include "ui/widgets/ConfirmDialog.h"

#include <optional>
#include <string>
#include <vector>

// Answers the program's question dialog in a program under test, as the
// operator would: a mouse click on one of its buttons. There is no window
// manager under Xvfb, so the dialog's X window is exactly its content; the
// button is found by laying out the same dialog in the test process (same
// fonts, same code) at the window's width, its footer at the window's bottom:
// the message given need not be the program's word for word (only its
// buttons must be). Needs a JUCE GUI session here.
namespace tarvelo::test
{

struct QuestionDialog
{
    int icon = CustomConfirmDialog::warning;
    juce::String title, message;
    std::vector<CustomConfirmDialog::Button> buttons;
};

// The program's window titled `title` (of process `pid`), once it shows.
std::optional<TopLevelWindow> waitForWindowTitled (const std::string& display, int pid, const std::string& title,
                                                   int timeoutMs = 60000);

// Clicks button `index` of `question`, shown in `window`.
bool clickQuestionButton (const std::string& display, const TopLevelWindow& window, const QuestionDialog& question,
                          int index);

// Clicks button `index` of `question` in `window` (of process `pid`) and
// waits until the window is gone. A loaded machine can show the window
// before its content takes clicks: a click that closed nothing is sent again.
bool answerQuestion (const std::string& display, int pid, const TopLevelWindow& window, const QuestionDialog& question,
                     int index);

// "Close Tarvelo?" as the program asks it when its window is closed.
QuestionDialog closeTarveloQuestion();

// "Export Set Package", the export's question of what to pack.
QuestionDialog exportSetPackageQuestion();

} // namespace tarvelo::test
