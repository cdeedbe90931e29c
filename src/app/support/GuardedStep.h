#pragma once

#include <functional>

namespace tarvelo
{

// Runs one step of a sequence that must go on whatever happens (the
// shutdown): an exception thrown by the step is caught and logged as
// "[<sequence>] step=<name> failed: <reason>", and false is returned so the
// caller carries on with the next step.
bool runGuardedStep (const char* sequence, const char* name, const std::function<void()>& step) noexcept;

} // namespace tarvelo
