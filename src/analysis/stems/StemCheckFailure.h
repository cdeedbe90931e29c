#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo::stems
{

// Thrown inside the stem checks to end a chain of rules with one message;
// every public function catches it and answers (false, message).
struct StemCheckFailure
{
    juce::String message;
};

inline bool cancelRequested (const std::function<bool()>& cancel)
{
    return cancel && cancel();
}

inline void throwIfCanceled (const std::function<bool()>& cancel, const char* message)
{
    if (cancelRequested (cancel))
        throw StemCheckFailure { message };
}

} // namespace tarvelo::stems
