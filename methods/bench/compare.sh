#!/usr/bin/env bash
# Times whole processes of the three recognizers side by side on typical
# digits, model loading included, with /bin/true as the cost of a bare process
# start, and prints the ratios:
#   zorivoriruziz and zirazuvedovu against zelk and against /bin/true
#   target: each recognizes a digit in a few milliseconds (mean <= 5 ms)
#
# Usage: methods/bench/compare.sh     (BUILD_DIR=... for another build folder,
#                                      RUNS=... for the number of timed runs)
# Exits 1 when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$top/build}
runs=${RUNS:-50}
limit_ms=${LIMIT_MS:-5}

command -v hyperfine > /dev/null || { echo "compare.sh: hyperfine is missing (scripts/install-deps.sh)" >&2; exit 2; }
if [ ! -x "$build/app/zelk" ] || [ ! -x "$build/app/zorivoriruziz" ] || [ ! -x "$build/app/zirazuvedovu" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$build" -j "$(nproc)" --target zelk zorivoriruziz zirazuvedovu > /dev/null
fi

# An installation folder of our own, so the runs leave build/app as it was.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/app/zelk" "$build/app/zorivoriruziz" "$build/app/zirazuvedovu" \
   "$build/app/prof.db" "$build/app/deficiency.dat" "$build/app/templates.dat" "$work/"
cd "$work"

# Typical digits: a sample of the repository, and a handwritten and a printed
# one when the training digits are at hand.
digits=("$top/samples/seven.pbm")
mnist=${ZELK_MNIST:-$top/../shared/digits/mnist-train}
[ -d "$mnist/4" ] && digits+=("$mnist/4/$(ls "$mnist/4" | sort | sed -n 5p)")

# Mean seconds of each command, in the order given.
means() {
  hyperfine -N -i --warmup 5 --runs "$runs" --export-csv times.csv "$@" > /dev/null 2>&1
  tail -n +2 times.csv | cut -d, -f2
}

failed=0
printf '%-14s %-16s %8s %9s %9s %6s\n' digit program "mean ms" "x zelk" "x true" "<=${limit_ms}ms"
for d in "${digits[@]}"; do
  read -r -d '' t z c v < <(means "/bin/true" "./zelk $d" "./zorivoriruziz $d" "./zirazuvedovu $d"; printf '\0') || true
  name=$(basename "$d")
  for pair in "zelk:$z" "zorivoriruziz:$c" "zirazuvedovu:$v"; do
    p=${pair%%:*}; m=${pair#*:}
    ok=$(awk -v m="$m" -v l="$limit_ms" 'BEGIN { exit !(m * 1000 <= l) }' && echo ok || echo MISSED)
    [ "$p" = zelk ] && ok=-
    [ "$ok" = MISSED ] && failed=1
    awk -v n="$name" -v p="$p" -v m="$m" -v z="$z" -v t="$t" -v ok="$ok" \
      'BEGIN { printf "%-14s %-16s %8.2f %9.2f %9.2f %6s\n", n, p, m * 1000, m / z, m / t, ok }'
  done
  awk -v n="$name" -v t="$t" 'BEGIN { printf "%-14s %-16s %8.2f\n", n, "/bin/true", t * 1000 }'
done
exit $failed
