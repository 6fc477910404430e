#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time from the seed
# corpora in fuzz/corpus, all targets at the same time.  The corpora are copied to a temporary folder, so
# the run never grows the repository's.  Any crash, hang, leak, sanitizer
# report or exit fails the script; the offending input is kept in the
# artifacts folder and shown as a hex dump.
#
#   ZELK_FUZZ_BUILD  build folder (default build-fuzz)
#   FUZZ_SECONDS     run time of each target (default 60)
#   FUZZ_ARTIFACTS   where offending inputs go (default <build>/artifacts)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=${ZELK_FUZZ_BUILD:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
artifacts=${FUZZ_ARTIFACTS:-$build/artifacts}
clang=$(command -v clang++ || command -v clang++-14)

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$clang" \
  -DZELK_FUZZ=ON -DZELK_TESTS=OFF -DZELK_FRONTEND=OFF -DZELK_BENCH=OFF > /dev/null
"${side_build[@]}" cmake --build "$build" -j "$jobs" --target fuzz_input_pbm fuzz_database fuzz_recognize fuzz_load_scan
# Each target with the seed folder it starts from.
targets=(input_pbm:images database:database recognize:images load_scan:scans)

# The corpora, logs and the targets' own files (TMPDIR) live in one
# temporary folder, in memory when /dev/shm can be written; it goes at the
# end whatever happened.
if [ -w /dev/shm ]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
rm -rf "$artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# fuzz NAME CORPUS: one target's run, its report in $work/NAME.report.
fuzz() {
  local name=$1 corpus=$2 log=$work/$1.log
  mkdir -p "$work/$name" "$work/tmp/$name"
  cp "$top/fuzz/corpus/$corpus"/* "$work/$name"/
  # The files that once made zelk fail are seeds of the image targets too.
  if [ "$corpus" = images ]; then cp "$top"/fuzz/regressions/*.p?m "$work/$name"/; fi
  echo "== fuzz_$name: ${seconds}s from $(ls "$work/$name" | wc -l) seeds"
  # -close_fd_mask=3: the targets' own output is dropped; libFuzzer and the
  # sanitizers still report on standard error.  -timeout: a single input
  # that runs longer counts as a hang.
  if TMPDIR=$work/tmp/$name "$build/fuzz/fuzz_$name" "$work/$name" -max_total_time="$seconds" -timeout=25 \
       -rss_limit_mb=2560 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" > "$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
    grep -E "^#[0-9]+[[:space:]]+DONE" "$log" | tail -1 || true
  else
    echo "fuzz_$name FOUND A FAULT:"
    grep -vE '^#[0-9]+ ' "$log" | tail -60
    for a in "$artifacts/$name-"*; do
      [ -f "$a" ] || continue
      echo "-- $a"
      od -A d -t x1z -v "$a" | head -40
    done
    return 1
  fi
}
pids=()
for t in "${targets[@]}"; do
  fuzz "${t%%:*}" "${t#*:}" > "$work/${t%%:*}.report" 2>&1 &
  pids+=($!)
done
# The reports in the targets' order, whichever ends first.
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$work/${targets[$i]%%:*}.report"
done
exit $status
