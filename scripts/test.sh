#!/usr/bin/env bash
# Builds everything and runs every check.  Each check is a phase, one script;
# phases that don't need each other run at the same time, each with its
# output in a log of its own (<build>/test-logs/NAME.log), shown whole when
# the phase fails and by its last lines when it passes.  At the end it prints
# each phase's time and result; a failed phase fails the whole, by name.
#
#   ZELK_BUILD, ZELK_JOBS  as for build.sh (every phase gets ZELK_JOBS)
#   ZELK_REBUILD_TEST=0    leaves out the rebuild of the database and models
#   ZELK_ROBUSTNESS=0      leaves out the sanitizers, fuzzers, valgrind and
#                          the hostile inputs
#   ZELK_SERVE_TEST=0      leaves out zelk-serve's and zelk.dask's tests
#   ZELK_PACKAGE_TEST=0    leaves out the Debian package (it installs into
#                          the system)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
export ZELK_BUILD=$build
logs=$build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
start=$SECONDS

# Every package any phase needs, before the phases start: two installs at
# once would wait for each other's lock.
groups=(build test)
[ "${ZELK_REBUILD_TEST:-1}" = 0 ] || groups+=(fonts)
zelk_deps "${groups[@]}"

names=()
# phase NAME AFTER COMMAND...: runs the command in the background once the
# phase AFTER has passed ("-": at once); skipped when AFTER failed.  Its
# status and time go to logs/NAME.status as "STATUS SECONDS".
phase() {
  local name=$1 after=$2
  shift 2
  names+=("$name")
  (
    if [ "$after" != - ]; then
      while [ ! -f "$logs/$after.status" ]; do sleep 1; done
      read -r status _ < "$logs/$after.status"
      if [ "$status" != 0 ]; then
        echo "skipped: $after failed" > "$logs/$name.log"
        echo "skipped 0" > "$logs/$name.status"
        exit 0
      fi
    fi
    began=$SECONDS status=0
    "$@" > "$logs/$name.log" 2>&1 < /dev/null || status=$?
    echo "$status $((SECONDS - began))" > "$logs/$name.status.new"
    mv "$logs/$name.status.new" "$logs/$name.status"
  ) &
}
trap 'kill $(jobs -p) 2> /dev/null || true' INT TERM

# The main build, and what runs on it once it is made (ZELK_BUILT: the
# scripts don't build it again, so that no two builds of one folder meet).
built() { ZELK_BUILT=$build "$@"; }
# The build and the rebuild are the longest way to the end: the builds of
# the other phases yield the processors to them (ZELK_SIDE_BUILD).
export ZELK_SIDE_BUILD="nice -n 10"
phase build - "$top/scripts/build.sh"
phase suite build env QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$jobs"
# The shipped database and models rebuilt from the repository alone, byte
# for byte.
[ "${ZELK_REBUILD_TEST:-1}" = 0 ] || phase rebuild build built "$top/scripts/ci-rebuild.sh"
# Robustness (docs/robustness.md): the suite under the address and
# undefined-behaviour sanitizers and a bounded run of each fuzz target, each
# in a build folder of its own; valgrind over zelk and the replay of hostile
# inputs on the main build.
if [ "${ZELK_ROBUSTNESS:-1}" != 0 ]; then
  phase sanitizers - "$top/scripts/ci-sanitize.sh"
  phase tsan - "$top/scripts/ci-tsan.sh"
  phase fuzz - "$top/scripts/ci-fuzz.sh"
  phase valgrind build built "$top/scripts/ci-valgrind.sh"
  phase hostile build built "$top/scripts/ci-hostile.sh"
fi
# zelk-serve and zelk.dask (docs/serve.md, docs/dask.md).
[ "${ZELK_SERVE_TEST:-1}" = 0 ] || phase serve build built "$top/scripts/ci-serve.sh"
# The Debian package: built, checked with lintian, installed, tried and
# purged again.
[ "${ZELK_PACKAGE_TEST:-1}" = 0 ] || phase package build built "$top/scripts/ci-package.sh"

# Each phase's output as it ends, then the table.
shown=() failed=()
while [ ${#shown[@]} -lt ${#names[@]} ]; do
  for name in "${names[@]}"; do
    [[ " ${shown[*]} " == *" $name "* ]] && continue
    [ -f "$logs/$name.status" ] || continue
    shown+=("$name")
    read -r status seconds < "$logs/$name.status"
    if [ "$status" = skipped ]; then
      echo "== $name: $(cat "$logs/$name.log")"
    elif [ "$status" = 0 ]; then
      echo "== $name: passed in $seconds s (last lines; all in $logs/$name.log)"
      tail -n 5 "$logs/$name.log"
    else
      failed+=("$name")
      echo "== $name: FAILED ($status) after $seconds s; its output:"
      cat "$logs/$name.log"
    fi
  done
  [ ${#shown[@]} -ge ${#names[@]} ] || sleep 1
done
wait

echo "test.sh, time of each phase (all at once where they can):"
for name in "${names[@]}"; do
  read -r status seconds < "$logs/$name.status"
  case $status in
    0) result=passed ;;
    skipped) result="skipped (what it needs failed)" ;;
    *) result="FAILED ($status)" ;;
  esac
  printf '  %-12s %4d s  %s\n' "$name" "$seconds" "$result"
done
printf '  %-12s %4d s\n' total $((SECONDS - start))
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
