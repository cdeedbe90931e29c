# Applies one sanitizer to every target of the tree, JUCE included, so that
# JUCE's own atomics are instrumented too (otherwise ThreadSanitizer reports
# false races inside the framework).
if(TARVELO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TARVELO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(TARVELO_SANITIZE)
  message(FATAL_ERROR "Unknown TARVELO_SANITIZE value: ${TARVELO_SANITIZE}")
endif()
if(TARVELO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARVELO_BUILD_FUZZ needs clang")
  endif()
  # Coverage guidance goes only into the code the fuzz targets walk (the
  # audio library, see src/audio/CMakeLists.txt); the rest of the tree keeps
  # the speed its sanitizer tests need.
endif()
