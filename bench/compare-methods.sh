#!/usr/bin/env bash
# Times whole processes of the three recognizers side by side on typical
# digits, model loading included, with /bin/true as the cost of a bare process
# start, and prints the ratios:
#   zorivoriruziz and zirazuvedovu against zelk and against /bin/true
#   target: each recognizes a digit in at most 2 ms (mean), on a bit map and
#   on the same digit as a PNG file
#
# Usage: bench/compare-methods.sh     (ZELK_BUILD=... for another build folder,
#                                      RUNS=... for the number of timed runs,
#                                      LIMIT_MS=... for the target)
# Exits 1 when a target is missed.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
. "$top/bench/timing.sh"
runs=${RUNS:-50}
warmup=5
limit_ms=${LIMIT_MS:-2}

need_tools hyperfine pnmtopng
need_programs app/zelk app/zorivoriruziz app/zirazuvedovu

# An installation folder of our own, so the runs leave build/app as it was.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/app/zelk" "$build/app/zorivoriruziz" "$build/app/zirazuvedovu" \
   "$build/app/prof.db" "$build/app/deficiency.dat" "$build/app/templates.dat" "$work/"
cd "$work"

# Typical digits: a sample of the repository, as a bit map and as a PNG file
# (the image decoders are loaded only for such a file), and a handwritten one
# when the training digits are at hand.
pnmtopng "$top/samples/seven.pbm" > seven.png 2> /dev/null
digits=("$top/samples/seven.pbm" "$work/seven.png")
mnist=$(zelk_digits)
[ -d "$mnist/4" ] && digits+=("$mnist/4/$(ls "$mnist/4" | sort | sed -n 5p)")

failed=0
printf '%-14s %-16s %8s %9s %9s %6s\n' digit program "mean ms" "x zelk" "x true" "<=${limit_ms}ms"
for d in "${digits[@]}"; do
  # zelk reads no PNG file: its figure is that of the same digit's bit map.
  bitmap=$d
  [ "$d" = "$work/seven.png" ] && bitmap=$top/samples/seven.pbm
  read -r -d '' t z c v < <(means "/bin/true" "./zelk $bitmap" "./zorivoriruziz $d" "./zirazuvedovu $d"; printf '\0') || true
  name=$(basename "$d")
  for pair in "zelk:$z" "zorivoriruziz:$c" "zirazuvedovu:$v"; do
    p=${pair%%:*}; m=${pair#*:}
    ok=$(verdict "$(awk -v m="$m" 'BEGIN { print m * 1000 }')" "$limit_ms")
    [ "$p" = zelk ] && ok=-
    [ "$ok" = MISSED ] && failed=1
    awk -v n="$name" -v p="$p" -v m="$m" -v z="$z" -v t="$t" -v ok="$ok" \
      'BEGIN { printf "%-14s %-16s %8.2f %9.2f %9.2f %6s\n", n, p, m * 1000, m / z, m / t, ok }'
  done
  awk -v n="$name" -v t="$t" 'BEGIN { printf "%-14s %-16s %8.2f\n", n, "/bin/true", t * 1000 }'
done
# What each program links at start (the image decoders are opened only when a
# file of their format comes).
if command -v readelf > /dev/null; then
  for p in zelk zorivoriruziz zirazuvedovu; do
    printf '%-14s linked at start: %s\n' "$p" \
      "$(readelf -d "$p" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')"
  done
fi
exit $failed
