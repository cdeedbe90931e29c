# JUCE's modules compiled once into one static library, juce_static, which
# every other target links. Debian's JUCE carries no bundled codecs or image
# libraries, so those come from the system through pkg-config. libcurl is
# not linked: JUCE opens it at its first web request (none of ours go through
# JUCE), so no process loads it and the libraries it brings at start.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JUCE_SYSDEPS REQUIRED IMPORTED_TARGET
  flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib alsa jack
  freetype2 fontconfig gl x11)

add_library(juce_static STATIC)
target_link_libraries(juce_static
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_devices
    juce::juce_audio_processors juce::juce_audio_utils juce::juce_cryptography
    juce::juce_dsp juce::juce_opengl
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::JUCE_SYSDEPS
    Threads::Threads ${CMAKE_DL_LIBS})
find_package(Threads REQUIRED)
target_compile_definitions(juce_static PUBLIC
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_JACK=1
  JUCE_ALSA=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  JUCE_APPLICATION_NAME_STRING="Tarvelo"
  JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}"
  "$<$<CONFIG:Debug>:DEBUG=1;_DEBUG=1>"
  "$<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>")
# Consumers see JUCE's include paths and module definitions too.
target_include_directories(juce_static INTERFACE
  $<TARGET_PROPERTY:juce_static,INCLUDE_DIRECTORIES>)
target_compile_definitions(juce_static INTERFACE
  $<TARGET_PROPERTY:juce_static,COMPILE_DEFINITIONS>)
# JUCE's own sources are not ours to warn about.
target_compile_options(juce_static PRIVATE -w)
# JUCE opens libcurl at its first web request. An option rather than a
# definition: only JUCE's own network code reads it, and the definitions
# above reach every consumer's command line (and compiler cache key).
target_compile_options(juce_static PRIVATE -DJUCE_LOAD_CURL_SYMBOLS_LAZILY=1)

# In a sanitizer tree, the JUCE modules its tests do little work in (windows
# and components, the GL glue, plug-in hosting, the device selector, the
# crypto helpers, the message loop and value trees) compile unoptimised.
# Instrumented at -O1, juce_gui_basics alone was a quarter of the
# AddressSanitizer tree's compile; at -O0 it takes a quarter of that time.
# The sanitizers instrument unoptimised code all the same, so no check is
# lost. The modules the tests run hard (core, graphics, audio buffers,
# formats and devices, and the FFT the stem separation tests run) keep the
# tree's own level.
if(TARVELO_SANITIZE)
  foreach(module IN ITEMS juce_gui_basics juce_gui_extra juce_opengl
      juce_audio_processors juce_audio_utils juce_events
      juce_data_structures juce_cryptography)
    set_source_files_properties("${JUCE_MODULES_DIR}/${module}/${module}.cpp"
      TARGET_DIRECTORY juce_static PROPERTIES COMPILE_OPTIONS -O0)
  endforeach()
endif()

# One precompiled header of the JUCE module headers, reused by every target.
file(WRITE "${CMAKE_BINARY_DIR}/tarvelo_pch_stub.cpp" "// precompiled header host\n")
add_library(tarvelo_pch STATIC "${CMAKE_BINARY_DIR}/tarvelo_pch_stub.cpp")
target_link_libraries(tarvelo_pch PUBLIC juce_static)
target_compile_options(tarvelo_pch PRIVATE ${TARVELO_WARNINGS})
target_precompile_headers(tarvelo_pch PRIVATE
  <juce_core/juce_core.h>
  <juce_events/juce_events.h>
  <juce_data_structures/juce_data_structures.h>
  <juce_graphics/juce_graphics.h>
  <juce_gui_basics/juce_gui_basics.h>
  <juce_audio_basics/juce_audio_basics.h>
  <juce_audio_formats/juce_audio_formats.h>
  <juce_audio_devices/juce_audio_devices.h>
  <atomic> <memory> <vector> <string> <functional> <optional> <mutex>)
