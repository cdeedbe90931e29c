# Shared by the sanitizer trees (sourced, not run): configures a tree with one
# sanitizer applied to everything in it, JUCE included, builds the audio tests
# there and runs them through CTest.
# Usage: run_sanitizer_tree <address|thread> <tree folder> <folders> <test targets> <label regex> [ctest args...]
#   folders: src folders to build, e.g. "platform;model;audio"
#   test targets: space-separated, e.g. "audio_tests ui_tests"
run_sanitizer_tree() {
  local sanitizer="$1" tree="$2" folders="$3" targets="$4" labels="$5"
  shift 5
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  local dir="$root/$tree"
  local jobs="${TARVELO_JOBS:-$(nproc)}"
  export CCACHE_DIR="${CCACHE_DIR:-$root/.ccache}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
  export CCACHE_NOHASHDIR=true
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVELO_SANITIZE="$sanitizer" -DTARVELO_ONLY_FOLDERS="$folders" \
    -DTARVELO_BUILD_BENCH=OFF -DTARVELO_BUILD_APP=OFF >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$jobs" --target $targets
  ctest --test-dir "$dir" -L "$labels" -j "$jobs" --output-on-failure --timeout 900 "$@"
}
