# Sourced by the build and test scripts: the compiler cache settings every
# tree shares, and a timer that prints each phase on a line of its own.

# One compiler cache for every tree and every clone on the machine: ccache's
# own per-user folder unless CCACHE_DIR names another. Paths inside the
# checkout are hashed relative to it and the build folder's own path is left
# out of the hash, so a clone in another folder hits the same entries.
# Every unit that uses the precompiled JUCE header hashes that header's
# 277 MB image on each lookup, hit or miss: 1.2 s of a 1.3 s hit. The inode
# cache keeps each file's hash by device, inode and times, so the image is
# read once per build instead of once per unit (a warm build of the main
# tree on two cores: 99 s -> 41 s).
tarvelo_cache_env() {
  local root="$1"
  export CCACHE_BASEDIR="$root"
  export CCACHE_NOHASHDIR=true
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
  export CCACHE_INODECACHE="${CCACHE_INODECACHE:-true}"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
}

# How many of one build's compiles the cache answered: ccache appends each
# compile's counters to CCACHE_STATSLOG, so a tree's build can tell its own
# hits from those of other builds sharing the cache. A CI log then shows at
# once whether a fresh clone's build was warm.
tarvelo_cache_stats_begin() {
  mkdir -p "$1"
  # Absolute: the compiles run in the tree's own folders.
  export CCACHE_STATSLOG="$(cd "$1" && pwd)/.ccache-stats.log"
  rm -f "$CCACHE_STATSLOG"
}
tarvelo_cache_stats_end() {
  local log="$1/.ccache-stats.log" hits=0 misses=0
  if [[ -f "$log" ]]; then
    hits=$(grep -cE '^(direct|preprocessed)_cache_hit$' "$log" || true)
    misses=$(grep -cx 'cache_miss' "$log" || true)
  fi
  echo "== compiler cache ($(basename "$1")): $hits hits, $misses misses"
  unset CCACHE_STATSLOG
}

# True on a machine too small for the sanitizer trees' default sets: fewer
# than four cores, or TARVELO_JOBS below four. TARVELO_SANITIZER_SMALL=1 or
# =0 decides instead.
tarvelo_small_machine() {
  case "${TARVELO_SANITIZER_SMALL:-}" in
    1) return 0 ;;
    0) return 1 ;;
  esac
  (( $(nproc) < 4 || ${TARVELO_JOBS:-4} < 4 ))
}

# tarvelo_phase_start; ...; tarvelo_phase_end "name" prints "== name: N s".
# When TARVELO_PHASE_LOG names a file (scripts/test sets it), the line is
# also appended there, so the run can end with every phase in one list.
tarvelo_phase_start() { TARVELO_PHASE_T0=$(date +%s); }
tarvelo_phase_end() {
  local line="$1: $(( $(date +%s) - TARVELO_PHASE_T0 )) s"
  echo "== $line"
  if [[ -n "${TARVELO_PHASE_LOG:-}" ]]; then echo "$line" >> "$TARVELO_PHASE_LOG"; fi
}

# Disk: CI machines may have only a few gigabytes free. tarvelo_disk_line
# prints what the checkout's file system has free; tarvelo_prune_tree prints
# a tree's size and, when TARVELO_PRUNE_TREES=1 (.ci/run sets it), deletes
# the tree once nothing later in the run needs it. The compiler cache keeps
# what a later build would reuse.
tarvelo_disk_line() {
  echo "== disk: $(df -Pm "$1" | awk 'NR == 2 { print $4 }') MB free ($2)"
}
tarvelo_prune_tree() {
  local dir="$1"
  [[ -d "$dir" ]] || return 0
  local size
  size="$(du -sm "$dir" 2>/dev/null | cut -f1)"
  if [[ "${TARVELO_PRUNE_TREES:-0}" == 1 ]]; then
    rm -rf "$dir"
    echo "== $(basename "$dir"): ${size} MB, deleted (no later phase needs it)"
  else
    echo "== $(basename "$dir"): ${size} MB"
  fi
}
