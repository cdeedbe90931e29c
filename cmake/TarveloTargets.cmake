# Helpers shared by every folder.
#
# tarvelo_add_library(<folder> [DEPENDS <folder>...] [LIBS <target>...])
#   Builds src/<folder>/**.cpp into the static library tarvelo_<folder>.
#   Sources are globbed so that adding a file needs no CMake edit.
#   Includes are written from src/: #include "model/SetModel.h".
#
# tarvelo_add_tests(<folder> [LIBS <target>...] [EXCLUDE <file>...] [TIMEOUT <s>])
#   Builds tests/<folder>/*.cpp (but the EXCLUDE files) into <folder>_tests,
#   linked with the test support library and its main, and registers each
#   test case with CTest under the label <folder>. Sub-folders of
#   tests/<folder> that hold a CMakeLists.txt are added too, for special
#   binaries (helper processes, fuzz targets, GUI harnesses).
#
# tarvelo_add_test_binary(<name> SOURCES <file>... [LIBS <target>...] [TIMEOUT <s>])
#   One more test binary, <name>_tests, labelled <name>, from the given
#   sources: tests of a folder that a tree builds without the rest of that
#   folder's tests (the sanitizer trees).

# How many sources compile as one unit (0: a whole target at once, which
# shows every name two files of a target both define). Each unit loads the
# precompiled JUCE headers (the sanitizer trees parse them) and parses the
# project headers its files share once: 24 took a quarter less compile time
# for the app tests than 12, whose units parsed the controller's headers
# twice as often.
set(TARVELO_UNITY_BATCH 24 CACHE STRING "Sources per unity batch")

set(TARVELO_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

function(tarvelo_common_target_setup target)
  target_compile_options(${target} PRIVATE ${TARVELO_WARNINGS})
  if(TARGET tarvelo_pch AND NOT target STREQUAL "tarvelo_pch")
    target_precompile_headers(${target} REUSE_FROM tarvelo_pch)
  endif()
  # Sources compile in batches: each batch parses the JUCE headers once,
  # which is most of the time a file takes. A file that cannot share a batch
  # sets SKIP_UNITY_BUILD_INCLUSION.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVELO_UNITY_BATCH})
endfunction()

function(tarvelo_add_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp"
    "${CMAKE_SOURCE_DIR}/src/${folder}/*.h")
  # src/<folder>/main/ holds executables' entry points, not library code.
  list(FILTER srcs EXCLUDE REGEX "/src/${folder}/main/")
  set(target tarvelo_${folder})
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC juce_static ${ARG_LIBS})
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(${target} PUBLIC tarvelo_${dep})
  endforeach()
  tarvelo_common_target_setup(${target})
endfunction()

function(tarvelo_add_tests folder)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;EXCLUDE" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  # Sub-folders without a CMakeLists.txt of their own group this folder's
  # tests by concern; sub-folders with one are separate helper programs.
  file(GLOB groups LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(group IN LISTS groups)
    if(IS_DIRECTORY "${group}" AND NOT EXISTS "${group}/CMakeLists.txt")
      file(GLOB groupSrcs CONFIGURE_DEPENDS "${group}/*.cpp")
      list(APPEND srcs ${groupSrcs})
    endif()
  endforeach()
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${ARG_EXCLUDE})
  endif()
  if(srcs)
    tarvelo_add_test_binary(${folder} SOURCES ${srcs} LIBS ${ARG_LIBS} TIMEOUT ${ARG_TIMEOUT})
  endif()
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

function(tarvelo_add_test_binary name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE tarvelo_test_support tarvelo_test_main
    ${ARG_LIBS} GTest::gmock GTest::gtest)
  tarvelo_common_target_setup(${target})
  # Grouped tests include their folder's shared support headers by name.
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${name} TIMEOUT ${ARG_TIMEOUT})
  # CTest reads this once it has listed the tests: the order, locks and
  # extra labels some of them get by name (tests/TestSchedule.cmake).
  set(schedule "${CMAKE_CURRENT_BINARY_DIR}/${target}_schedule.cmake")
  file(WRITE "${schedule}"
    "set(tarvelo_schedule_tests \"\${${target}_TESTS}\")\n"
    "set(tarvelo_schedule_label \"${name}\")\n"
    "include(\"${CMAKE_SOURCE_DIR}/tests/TestSchedule.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${schedule}")
endfunction()
