#pragma once

#include "app/support/MessageBoxes.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarvelo::test
{

// Stands in for the program's message boxes: records every box and
// question, answers questions with a preset index (or never).
class RecordingMessageBoxes final : public MessageBoxes
{
public:
    struct Shown
    {
        int icon; // a CustomConfirmDialog::Icon
        juce::String title, message;
        juce::StringArray buttons; // empty for a plain box
    };

    // The records outlive the layer the main component owns.
    struct Log
    {
        std::vector<Shown> shown;
        int answer = -1; // what questions answer; -1 as when dismissed
        // With `answer` set to heldAnswer a question stays open: its callback
        // waits here until the test answers it (as an operator who takes a
        // while).
        static constexpr int heldAnswer = -2;
        std::function<void (int)> held;
        // What the Set lock conflict card answers (a SetLockConflictDialog
        // result); -1 closes it with Escape (no answer), heldAnswer holds it
        // in `held` like a question.
        int lockConflictAnswer = -1;
        SetLockConflictDialog::Params lockConflictParams;

        void answerHeld (int index)
        {
            if (auto callback = std::exchange (held, nullptr))
                callback (index);
        }

        bool hasTitle (const juce::String& title) const
        {
            for (const auto& s : shown)
                if (s.title == title)
                    return true;
            return false;
        }
        juce::String messageOf (const juce::String& title) const
        {
            for (const auto& s : shown)
                if (s.title == title)
                    return s.message;
            return {};
        }
    };

    explicit RecordingMessageBoxes (std::shared_ptr<Log> logToFill) : log (std::move (logToFill)) {}

    void show (Icon icon, const juce::String& title, const juce::String& message) override
    {
        log->shown.push_back ({ icon == Icon::warning ? CustomConfirmDialog::warning : CustomConfirmDialog::information,
                                title, message, {} });
    }

    void ask (juce::Component*, int icon, const juce::String& title, const juce::String& message,
              std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult) override
    {
        juce::StringArray texts;
        for (const auto& b : buttons)
            texts.add (b.text);
        log->shown.push_back ({ icon, title, message, texts });
        if (log->answer == Log::heldAnswer)
            log->held = std::move (onResult);
        else if (onResult)
            onResult (log->answer);
    }

    void askSetLockConflict (juce::Component*, const SetLockConflictDialog::Params& params,
                             std::function<void (SetLockConflictDialog::Result)> onResult) override
    {
        log->lockConflictParams = params;
        log->shown.push_back ({ CustomConfirmDialog::warning, SetLockConflictDialog::titleText,
                                SetLockConflictDialog::ownerText (params) + "\n"
                                    + SetLockConflictDialog::subtitleText (params.staleLock),
                                { "Cancel", "Open Read-Only", "Open Playback-Only", "Create Temporary Copy",
                                  "Take Over Lock" } });
        // Answered on a later turn, as the card's window answers.
        const auto answerWith = [callback = std::move (onResult)] (int index)
        {
            if (callback && index >= 0 && index <= 4)
                juce::MessageManager::callAsync ([callback, index] { callback ((SetLockConflictDialog::Result) index); });
        };
        if (log->lockConflictAnswer == Log::heldAnswer)
            log->held = answerWith;
        else
            answerWith (log->lockConflictAnswer);
    }

private:
    std::shared_ptr<Log> log;
};

} // namespace tarvelo::test
