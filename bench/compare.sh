#!/usr/bin/env bash
# Times whole zelk processes side by side with netpbm's `pamsumm -sum` reading
# the same file, measures zelk's peak memory, and prints the ratios against
# the targets:
#   (b) page.pbm, (c) ink.pbm, (d) page-ascii.pbm and page-ascii.pgm:
#       zelk time <= 2 x pamsumm time, peak memory < 6 bytes per pixel
#   (a) digit.pbm: zelk time (database loading included) <= 3 x /bin/true
#
# Usage: bench/compare.sh        (BUILD_DIR=... for another build folder,
#                                 RUNS=... for the number of timed runs)
# Exits 1 when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
runs=${RUNS:-20}

for tool in hyperfine pamsumm /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "compare.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
if [ ! -x "$build/app/zelk" ] || [ ! -x "$build/bench/make_bench_images" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELK_BENCH=ON > /dev/null
  cmake --build "$build" -j "$(nproc)" --target zelk make_bench_images > /dev/null
fi
zelk=$build/app/zelk

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_images" "$work"
# zelk reads prof.db from its working folder.
cp "$build/app/prof.db" "$work/prof.db"
cd "$work"

# Mean seconds of each command, in the order given.
means() {
  hyperfine -N -i --warmup 3 --runs "$runs" --export-csv times.csv "$@" > /dev/null 2>&1
  tail -n +2 times.csv | cut -d, -f2
}

# Peak resident set of one zelk run, in bytes.
peak_bytes() {
  /usr/bin/time -f '%M' -o rss.txt "$zelk" "$1" > /dev/null 2>&1 || true
  echo $(( $(tail -n 1 rss.txt) * 1024 ))
}

failed=0
verdict() {  # ratio limit -> "ok" or "MISSED"
  if awk -v r="$1" -v l="$2" 'BEGIN { exit !(r <= l) }'; then echo ok; else echo MISSED; fi
}

printf '%-16s %10s %10s %7s %6s %12s %6s\n' image "zelk ms" "pamsumm ms" ratio "<=2" "bytes/pixel" "<6"
pixels=$((4000 * 4000))
for f in page.pbm ink.pbm page-ascii.pbm page-ascii.pgm; do
  read -r -d '' z p < <(means "$zelk $f" "pamsumm -sum $f"; printf '\0') || true
  ratio=$(awk -v z="$z" -v p="$p" 'BEGIN { printf "%.2f", z / p }')
  v1=$(verdict "$ratio" 2)
  bpp=$(awk -v b="$(peak_bytes "$f")" -v n="$pixels" 'BEGIN { printf "%.2f", b / n }')
  v2=$(awk -v r="$bpp" 'BEGIN { exit !(r < 6) }' && echo ok || echo MISSED)
  [ "$v1" = ok ] && [ "$v2" = ok ] || failed=1
  awk -v f="$f" -v z="$z" -v p="$p" -v r="$ratio" -v v1="$v1" -v b="$bpp" -v v2="$v2" \
    'BEGIN { printf "%-16s %10.1f %10.1f %7s %6s %12s %6s\n", f, z * 1000, p * 1000, r, v1, b, v2 }'
done

printf '\n%-16s %10s %10s %7s %6s\n' image "zelk ms" "true ms" ratio "<=3"
read -r -d '' z t < <(means "$zelk digit.pbm" "/bin/true"; printf '\0') || true
ratio=$(awk -v z="$z" -v t="$t" 'BEGIN { printf "%.2f", z / t }')
v=$(awk -v r="$ratio" 'BEGIN { exit !(r <= 3) }' && echo ok || echo MISSED)
[ "$v" = ok ] || failed=1
awk -v z="$z" -v t="$t" -v r="$ratio" -v v="$v" \
  'BEGIN { printf "%-16s %10.2f %10.2f %7s %6s\n", "digit.pbm", z * 1000, t * 1000, r, v }'
exit $failed
