# What the project's scripts share; sourced, not run.
#
#   ZELK_BUILD   the build folder (default: build in the repository)
#   ZELK_JOBS    parallel jobs of builds and test runs (default: nproc)
#   ZELK_MNIST   the handwritten training digits (default: the repository's
#                archive data/digits/mnist-train.tar.xz, which configuring
#                the build unpacks into <build>/digits/mnist-train)
#
# After sourcing: $top (the repository), $build, $jobs.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZELK_BUILD:-$top/build}
jobs=${ZELK_JOBS:-$(nproc)}

# Configures the build folder and builds the targets given, quietly.
zelk_build_targets() {
  cmake -S "$top" -B "$build" > /dev/null
  cmake --build "$build" -j "$jobs" --target "$@" > /dev/null
}

# Prints the folder of the handwritten training digits (D/NNNNN.pbm and
# manifest.csv), unpacking the repository's archive when it is the one used.
zelk_digits() {
  if [ -n "${ZELK_MNIST:-}" ]; then
    echo "$ZELK_MNIST"
    return
  fi
  [ -f "$build/digits/mnist-train/manifest.csv" ] || cmake -S "$top" -B "$build" > /dev/null
  echo "$build/digits/mnist-train"
}
