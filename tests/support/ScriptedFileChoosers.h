#pragma once

#include "platform/FileChoosers.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <vector>

namespace tarvelo::test
{

// The program's file dialogs without a screen: every request is recorded and
// answered on the next turn of the message loop with the next scripted file
// (an empty file, i.e. cancelled, when the script is used up).
class ScriptedFileChoosers final : public platform::FileChoosers
{
public:
    std::deque<juce::File> answers;
    std::vector<Request> requests;

    void choose (const Request& request, std::function<void (const juce::File&)> onResult) override
    {
        requests.push_back (request);
        juce::File answer;
        if (! answers.empty())
        {
            answer = answers.front();
            answers.pop_front();
        }
        ++showing;
        juce::MessageManager::callAsync ([alive = aliveFlag, this, answer, onResult]
        {
            if (! *alive)
                return;
            --showing;
            if (onResult)
                onResult (answer);
        });
    }

    bool isShowing() const override { return showing > 0; }

    ~ScriptedFileChoosers() override { *aliveFlag = false; }

private:
    int showing = 0;
    std::shared_ptr<bool> aliveFlag = std::make_shared<bool> (true);
};

} // namespace tarvelo::test
