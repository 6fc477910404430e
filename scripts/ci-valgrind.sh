#!/usr/bin/env bash
# Runs zelk under valgrind's memory checker on the sample digits and on every
# broken-file fixture (the image seeds of the fuzzers and the regression
# fixtures), each in a fresh folder holding the shipped database.  Any invalid
# access or use of an uninitialised value fails the script, and so does an
# exit status that zelk never gives (a signal, a program that didn't start).
#
#   ZELK_BUILD   the build whose app/zelk is checked (default build)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=$(cd "$build" && pwd)
zelk=$build/app/zelk
[ -x "$zelk" ] || { echo "no $zelk: build first" >&2; exit 2; }
command -v valgrind > /dev/null || { echo "valgrind is missing (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# zelk's statuses include 1 (the digit 1), so valgrind reports with a status
# of its own that zelk never gives.
verror=99
failed=0 checked=0
for f in "$top"/samples/*.pbm "$top"/fuzz/corpus/images/* "$top"/fuzz/regressions/*.p?m; do
  [ -f "$f" ] || continue
  dir=$work/run
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$top/data/prof.db" "$dir/"
  rc=0
  (cd "$dir" && valgrind -q --tool=memcheck --error-exitcode=$verror --track-origins=yes \
     --log-file="$work/vg.log" "$zelk" "$f" > "$work/out.txt" 2> "$work/err.txt") || rc=$?
  checked=$((checked + 1))
  if [ "$rc" -eq $verror ] || [ -s "$work/vg.log" ]; then
    failed=$((failed + 1))
    echo "valgrind found errors in zelk on ${f#$top/} (status $rc):"
    cat "$work/vg.log"
  elif [ "$rc" -gt 9 ] && [ "$rc" -ne 255 ]; then
    failed=$((failed + 1))
    echo "zelk on ${f#$top/} ended with status $rc:"
    tail -5 "$work/err.txt"
  fi
done
echo "valgrind: zelk on $checked files, $failed with errors"
[ "$failed" -eq 0 ]
