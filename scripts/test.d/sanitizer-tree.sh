# Shared by the sanitizer trees (sourced, not run): configures a tree with one
# sanitizer applied to everything in it, JUCE included, builds the given test
# targets there and runs them through CTest, timing both phases. The tree
# compiles only what those targets link: the program and the other tests are
# configured but never built.
# Usage: run_sanitizer_tree <address|thread> <tree folder> <test targets> <label regex> [ctest args...]
#   test targets: space-separated, e.g. "audio_tests ui_tests"
# TARVELO_SANITIZER_CMAKE_ARGS adds configure arguments (the compiler, say).
# TARVELO_EXTRA_BUILD_ONLY=1 builds and stops there (scripts/test builds the
# extra trees beside the main tree's tests that way, then runs each script
# again for its tests).
# Cases labelled long-under-asan / long-under-tsan (tests/TestSchedule.cmake)
# are left out unless TARVELO_SANITIZER_FULL=1 asks for the full tree. On a
# small machine (fewer than four cores, or TARVELO_JOBS below four) the
# small-machine set also leaves out the cases labelled
# small-machine-skip-asan / small-machine-skip-tsan; TARVELO_SANITIZER_SMALL=1
# picks that set on any machine, =0 never.
run_sanitizer_tree() {
  local sanitizer="$1" tree="$2" targets="$3" labels="$4"
  shift 4
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  source "$root/scripts/lib/common.sh"
  local dir="$root/$tree"
  local jobs="${TARVELO_JOBS:-$(nproc)}"
  local test_jobs="${TARVELO_TEST_JOBS:-$(( jobs < 4 ? 4 : jobs ))}"
  local short="${sanitizer:0:1}san"
  tarvelo_cache_env "$root"

  # A tree configured earlier with another compiler starts again.
  if [[ -n "${CXX:-}" && -f "$dir/CMakeCache.txt" ]] \
     && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$(basename "$CXX")\$" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi

  tarvelo_phase_start
  # Line tables are all a sanitizer report needs, and they keep the objects
  # and links of these trees small. -O1 is the level the sanitizers' own
  # guides advise: reports keep their frames, and these trees (JUCE
  # included) compile markedly faster than at -O2.
  # Test sources compile unoptimised here: instrumented at -Og, a unit of
  # gtest bodies took three times as long as at -O0, and the test bodies
  # only drive the code under test, which keeps -O1.
  # The caller may test this function's status (`|| status=$?`), which
  # turns off errexit in here: every step checks its own.
  local built=0
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DTARVELO_SANITIZE="$sanitizer" -DTARVELO_TEST_CODE_OPTIMIZATION=-O0 \
    -DTARVELO_BUILD_BENCH=OFF -DTARVELO_BUILD_APP=OFF ${TARVELO_SANITIZER_CMAKE_ARGS:-} >/dev/null || built=$?
  # shellcheck disable=SC2086
  tarvelo_cache_stats_begin "$dir"
  [[ $built -ne 0 ]] || cmake --build "$dir" -j "$jobs" --target $targets || built=$?
  tarvelo_cache_stats_end "$dir"
  if [[ "${TARVELO_EXTRA_BUILD_ONLY:-0}" == 1 ]]; then
    tarvelo_phase_end "$tree build (beside the main tree's tests)"
    return $built
  fi
  tarvelo_phase_end "$tree build"
  if [[ $built -ne 0 ]]; then
    echo "== $tree: the build failed (status $built); its tests did not run"
    return 1
  fi

  local left_out=() set_name="full"
  if [[ "${TARVELO_SANITIZER_FULL:-0}" != 1 ]]; then
    set_name="default"
    left_out=(-LE "^long-under-${short}\$")
    if tarvelo_small_machine; then
      set_name="small-machine"
      left_out=(-LE "^(long-under-${short}|small-machine-skip-${short})\$")
    fi
  fi
  local status=0
  tarvelo_phase_start
  ctest --test-dir "$dir" -L "$labels" "${left_out[@]}" -j "$test_jobs" --output-on-failure --timeout 900 --no-tests=error "$@" 2>&1 \
    | tee -a "${TARVELO_CTEST_LOG:-/dev/null}" || status=$?
  tarvelo_phase_end "$tree tests ($set_name set)"
  return $status
}
