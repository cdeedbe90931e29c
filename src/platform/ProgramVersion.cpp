/*
 * Hands out the version text and build number that the build defines as macros, and stops
 * compilation with an #error when either is undefined.
 */
#include "platform/ProgramVersion.h"

#ifndef TARVELO_PROGRAM_VERSION
 #error "TARVELO_PROGRAM_VERSION comes from the project version in CMakeLists.txt"
#endif
#ifndef TARVELO_PROGRAM_BUILD_NUMBER
 #error "TARVELO_PROGRAM_BUILD_NUMBER comes from TARVELO_BUILD_NUMBER in CMakeLists.txt"
#endif

namespace tarvelo::platform
{

const char* programVersion() noexcept
{
    return TARVELO_PROGRAM_VERSION;
}

int programBuildNumber() noexcept
{
    return TARVELO_PROGRAM_BUILD_NUMBER;
}

} // namespace tarvelo::platform
