# What the whole-process benchmarks share; sourced, not run.  Needs
# scripts/lib.sh first ($top, $build, $jobs).
#
#   RUNS   timed runs of each command (each script has its own default)

# Ends the script with status 2 when one of the tools given is missing.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null ||
      { echo "$(basename "$0"): $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
  done
}

# Builds the targets given when one of the programs given as app/NAME or
# bench/NAME is missing from the build folder.
need_programs() {
  local program
  for program in "$@"; do
    if [ ! -x "$build/$program" ]; then
      zelk_build_targets "${@##*/}"
      return
    fi
  done
}

# Mean seconds of each command, one a line, in the order given.  Runs in the
# working folder, where it leaves times.csv.
means() {
  hyperfine -N -i --warmup "${warmup:-3}" --runs "$runs" --export-csv times.csv "$@" > /dev/null 2>&1
  tail -n +2 times.csv | cut -d, -f2
}

# "ok" when the ratio is at most the limit, else "MISSED".
verdict() {
  if awk -v r="$1" -v l="$2" 'BEGIN { exit !(r <= l) }'; then echo ok; else echo MISSED; fi
}
