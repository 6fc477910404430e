#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# into its own folder and runs every test under it.  Any report ends the
# program that made it, which fails its test.
#
#   ZELK_SANITIZE_BUILD  build folder (default build-sanitize)
#   SANITIZE_CXX         compiler (default g++, the project's own; clang++ 14
#                        works for everything but the window program's tests)
#   ZELK_FRONTEND        ON (default) or OFF
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${ZELK_SANITIZE_BUILD:-$top/build-sanitize}
cxx=${SANITIZE_CXX:-g++}
flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"

# A cache made with another compiler would be reset by cmake, and with it
# the flags: start that folder afresh.
cxx=$(command -v "$cxx")
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DZELK_FRONTEND="${ZELK_FRONTEND:-ON}" -DZELK_BENCH=OFF -DZELK_FUZZ=OFF > /dev/null
"${side_build[@]}" cmake --build "$build" -j "$jobs"
# The checks must really be in: zelk carries the address checker's runtime.
symbols=$({ nm -D "$build/app/zelk"; nm "$build/app/zelk"; } 2>/dev/null || true)
grep -q __asan_init <<< "$symbols" ||
  { echo "ci-sanitize: $build/app/zelk is built without AddressSanitizer" >&2; exit 1; }

# Every child that a test starts (zelk, the window program, the methods)
# inherits these.  A sanitizer report exits with 86, a status no program of
# the system gives, so that it can't pass for an expected status.  Storage
# that can't be had gives a null pointer, as the code under test expects,
# instead of a report.
export ASAN_OPTIONS="exitcode=86:abort_on_error=0:detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86"
export LSAN_OPTIONS="exitcode=86${LSAN_SUPPRESSIONS:+:suppressions=$LSAN_SUPPRESSIONS}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs"
