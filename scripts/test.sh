#!/usr/bin/env bash
# Builds everything and runs every test; the parts after the test suite can
# be left out for a quick local run.  At the end it prints the time of each
# part.  ZELK_BUILD and ZELK_JOBS as for build.sh.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
times=()
timed() {  # NAME COMMAND...: runs the command and notes its time
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  times+=("$(printf '%-12s %4d s' "$name" $((SECONDS - start)))")
  return $status
}
report() { printf '%s\n' "test.sh, time of each part:" "${times[@]/#/  }"; }
trap report EXIT

timed build "$top/scripts/build.sh"
timed suite env QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$jobs"
# The shipped database and models rebuilt from the repository alone, byte
# for byte.  ZELK_REBUILD_TEST=0 leaves it out.
[ "${ZELK_REBUILD_TEST:-1}" = 0 ] || timed rebuild "$top/scripts/ci-rebuild.sh"
# Robustness (docs/robustness.md): the test suite under the address and
# undefined-behaviour sanitizers, a bounded run of each fuzz target, valgrind
# over zelk, the replay of hostile inputs; all run, then any failure fails.
# ZELK_ROBUSTNESS=0 leaves them out.
if [ "${ZELK_ROBUSTNESS:-1}" != 0 ]; then
  failed=()
  timed sanitizers "$top/scripts/ci-sanitize.sh" || failed+=(ci-sanitize)
  timed tsan "$top/scripts/ci-tsan.sh" || failed+=(ci-tsan)
  timed fuzz "$top/scripts/ci-fuzz.sh" || failed+=(ci-fuzz)
  timed valgrind env ZELK_BUILD="$build" "$top/scripts/ci-valgrind.sh" || failed+=(ci-valgrind)
  timed hostile env ZELK_BUILD="$build" "$top/scripts/ci-hostile.sh" || failed+=(ci-hostile)
  [ ${#failed[@]} -eq 0 ] || { echo "robustness checks failed: ${failed[*]}" >&2; exit 1; }
fi
# zelk-serve and zelk.dask (docs/serve.md, docs/dask.md); ZELK_SERVE_TEST=0 leaves them out.
[ "${ZELK_SERVE_TEST:-1}" = 0 ] || timed serve env ZELK_BUILD="$build" "$top/scripts/ci-serve.sh"
# The Debian package: built, checked with lintian, installed, tried and
# purged again (it installs into the system; ZELK_PACKAGE_TEST=0 leaves it
# out).
[ "${ZELK_PACKAGE_TEST:-1}" = 0 ] || timed package env ZELK_BUILD="$build" "$top/scripts/ci-package.sh"
