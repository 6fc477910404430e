#!/usr/bin/env bash
# Builds the batch reader and its loader with clang's ThreadSanitizer into a
# folder of their own and runs their threaded tests there: zelk-read on many
# files with several threads, and the loader's memory budget shared by
# threads.  A data race or a lock taken in two orders ends the program that
# saw it with status 86, which fails its test.
#
#   ZELK_TSAN_BUILD  build folder (default build-tsan)
#   TSAN_CXX         compiler (default clang++; gcc's ThreadSanitizer runtime
#                    can't start on kernels with a large address-space layout
#                    randomisation)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${ZELK_TSAN_BUILD:-$top/build-tsan}
cxx=$(command -v "${TSAN_CXX:-clang++}" || command -v clang++-14)
# The C compiler of the same kind: gcc's would add its own runtime to the links.
cc=$(command -v "${cxx%++}" || command -v clang)
flags="-fsanitize=thread -fno-omit-frame-pointer"

# A cache made with another compiler would be reset by cmake, and with it
# the flags: start that folder afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DZELK_FRONTEND=OFF -DZELK_BENCH=OFF -DZELK_FUZZ=OFF > /dev/null
cmake --build "$build" -j "$jobs" --target zelk-read reader_tests scan_tests > /dev/null
# The checks must really be in.
symbols=$({ nm -D "$build/app/zelk-read"; nm "$build/app/zelk-read"; } 2> /dev/null || true)
grep -q __tsan_init <<< "$symbols" ||
  { echo "ci-tsan: $build/app/zelk-read is built without ThreadSanitizer" >&2; exit 1; }

export TSAN_OPTIONS="exitcode=86:halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^(ZelkRead|Loader)\.'
