# What the project's scripts share; sourced, not run.
#
#   ZELK_BUILD   the build folder (default: build in the repository)
#   ZELK_JOBS    parallel jobs of builds and test runs (default: nproc)
#   ZELK_MNIST   the handwritten training digits (default: the repository's
#                archive data/digits/mnist-train.tar.xz, which configuring
#                the build unpacks into <build>/digits/mnist-train)
#   ZELK_SIDE_BUILD  a command that the builds of other folders (the
#                sanitizers', the fuzzers') run under, e.g. "nice -n 10"
#   ZELK_BUILT   a build folder already built: the scripts use it as it is
#                (scripts/test.sh sets it for the checks of its build)
#
# After sourcing: $top (the repository), $build, $jobs.  New build folders
# are made for Ninja (CMAKE_GENERATOR); one made before keeps its generator.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZELK_BUILD:-$top/build}
jobs=${ZELK_JOBS:-$(nproc)}
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
read -r -a side_build <<< "${ZELK_SIDE_BUILD:-}"

# Installs the package groups of scripts/install-deps.sh given, when missing.
zelk_deps() {
  "$top/scripts/install-deps.sh" "$@"
}

# Runs a command holding the build folder's lock: scripts running at once
# configure and build the folder in turn.
zelk_locked() {
  mkdir -p "$build"
  (
    flock 9
    "$@"
  ) 9> "$build/.build.lock"
}

# Configures the build folder and builds the targets given, quietly; not
# when ZELK_BUILT names the folder (it is built, and another build of it may
# be under way).
zelk_build_targets() {
  [ "${ZELK_BUILT:-}" != "$build" ] || return 0
  zelk_locked cmake -S "$top" -B "$build" > /dev/null
  zelk_locked cmake --build "$build" -j "$jobs" --target "$@" > /dev/null
}

# Prints the folder of the handwritten training digits (D/NNNNN.pbm and
# manifest.csv), unpacking the repository's archive when it is the one used.
zelk_digits() {
  if [ -n "${ZELK_MNIST:-}" ]; then
    echo "$ZELK_MNIST"
    return
  fi
  [ -f "$build/digits/mnist-train/manifest.csv" ] || zelk_locked cmake -S "$top" -B "$build" > /dev/null
  echo "$build/digits/mnist-train"
}

# The factors of the handwritten digits' scaled copies: glyphs from about
# 30 to 150 pixels tall.
zelk_digit_factors="0.5 0.75 1 1.35 1.7 2.1 2.5"

# Writes the handwritten digits scaled by each factor into OUT/mnist-xF
# (zelk-render-digits scale, built before), all sizes at once.
zelk_scaled_digits() {
  local out=$1 mnist f pid pids=()
  mnist=$(zelk_digits)
  mkdir -p "$out"
  for f in $zelk_digit_factors; do
    rm -rf "$out/mnist-x$f"
    QT_QPA_PLATFORM=offscreen "$build/app/zelk-render-digits" scale --factor "$f" --set "mnist-x$f" \
      --out "$out/mnist-x$f" "$mnist" > /dev/null &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || return 1; done
}
