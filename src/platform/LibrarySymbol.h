#pragma once

#include <dlfcn.h>

namespace tarvelo::platform
{

// Sets `function` to the named function of a library opened with dlopen
// (null when the library lacks it) and answers whether it was found. For
// the libraries loaded at run time rather than linked (libjack, libcurl),
// whose functions are kept as pointers of their own declared types.
template <typename Function>
bool lookUpSymbol (void* library, Function& function, const char* name) noexcept
{
    function = reinterpret_cast<Function> (::dlsym (library, name));
    return function != nullptr;
}

} // namespace tarvelo::platform
