#pragma once

namespace tarvelo::platform
{

// The program's version ("1.3.2") and build number, as every part of the
// program reports them: the splash, the window titles, the start-up
// diagnostics record, the loudness-fault journal, the instance records. Both
// are set in one place, the top-level CMakeLists.txt (the project version,
// which is also the framework's JUCE_APPLICATION_VERSION_STRING, and
// TARVELO_BUILD_NUMBER).
const char* programVersion() noexcept;
int programBuildNumber() noexcept;

} // namespace tarvelo::platform
