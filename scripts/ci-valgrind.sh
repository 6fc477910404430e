#!/usr/bin/env bash
# Runs zelk under valgrind's memory checker on the sample digits and on every
# broken-file fixture (the image seeds of the fuzzers and the regression
# fixtures), each in a fresh folder holding the shipped database, then the
# reader zelk-read on the loader's scans, their halves and those fixtures in
# one batch.  Any invalid access or use of an uninitialised value fails the
# script, and so does an exit status that the program never gives (a signal,
# a program that didn't start).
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

# The reader on the scans of the loader's fuzz corpus, each also cut in half,
# the same broken-file fixtures, and files that reached memory the decoders
# never filled: a BMP with a colour index past its palette, JPEGs cut or
# zeroed inside.  One batch on two threads, so that the pool is checked too.
read_bin=$build/app/zelk-read
[ -x "$read_bin" ] || { echo "no $read_bin: build first" >&2; exit 2; }
made=$work/made
mkdir -p "$made"
for f in "$top"/fuzz/corpus/scans/*; do
  head -c $(($(stat -c %s "$f") / 2)) "$f" > "$made/half-$(basename "$f")"
done
printf 'BM\102\0\0\0\0\0\0\0\076\0\0\0\050\0\0\0\004\0\0\0\001\0\0\0\001\0\010\0\0\0\0\0\004\0\0\0\023\013\0\0\023\013\0\0\002\0\0\0\0\0\0\0\0\0\0\0\377\377\377\0\0\001\007\001' \
  > "$made/past-palette.bmp"
jpeg=$top/fuzz/corpus/scans/grey.jpg
size=$(stat -c %s "$jpeg")
{ head -c $((size * 4 / 10)) "$jpeg"; printf '\377\331'; } > "$made/cut.jpg"
{ head -c $((size / 2)) "$jpeg"; head -c 200 /dev/zero; tail -c +$((size / 2 + 201)) "$jpeg"; } > "$made/zeroed.jpg"
files=("$top"/fuzz/corpus/scans/* "$top"/fuzz/corpus/images/* "$top"/fuzz/regressions/*.p?m "$made"/*)
rc=0
(cd "$work" && valgrind -q --tool=memcheck --error-exitcode=$verror --track-origins=yes \
   --log-file="$work/vg-read.log" "$read_bin" --threads 2 "${files[@]}" > "$work/out.txt" 2> "$work/err.txt") || rc=$?
if [ "$rc" -eq $verror ] || [ -s "$work/vg-read.log" ]; then
  failed=$((failed + 1))
  echo "valgrind found errors in zelk-read (status $rc):"
  cat "$work/vg-read.log"
elif [ "$rc" -gt 2 ]; then
  failed=$((failed + 1))
  echo "zelk-read ended with status $rc:"
  tail -5 "$work/err.txt"
fi
echo "valgrind: zelk-read on ${#files[@]} files in one batch, $(grep -c $'\terror: ' "$work/out.txt") of them refused, status $rc"
[ "$failed" -eq 0 ]
