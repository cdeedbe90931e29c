#pragma once

#include "platform/ProgramVersion.h"

namespace tarvelo::app
{

// The program's name, version and build number, as the window titles, the
// splash, the start-up log event and the instance records show them. The
// version and build number are set once, in the project (see
// platform/ProgramVersion.h).
constexpr const char* applicationName = "Tarvelo";
inline const char* applicationVersion() noexcept { return platform::programVersion(); }
inline int buildNumber() noexcept { return platform::programBuildNumber(); }

} // namespace tarvelo::app
