#pragma once

namespace tarvelo::app
{

// The program's name, version and build number, as the window titles, the
// splash, the start-up log event and the instance records show them.
constexpr const char* applicationName = "Tarvelo";
constexpr const char* applicationVersion = "1.3.2";
constexpr int buildNumber = 23;

} // namespace tarvelo::app
