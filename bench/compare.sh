#!/usr/bin/env bash
# Times whole zelk processes side by side with netpbm's `pamsumm -sum` reading
# the same file, measures zelk's peak memory, and prints the ratios against
# the targets:
#   (b) page.pbm, (c) ink.pbm, (d) page-ascii.pbm and page-ascii.pgm:
#       zelk time <= 2 x pamsumm time, peak memory < 6 bytes per pixel
#   (a) digit.pbm: zelk time (database loading included) <= 3 x /bin/true
#
# Usage: bench/compare.sh        (ZELK_BUILD=... for another build folder,
#                                 RUNS=... for the number of timed runs)
# Exits 1 when a target is missed.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
. "$top/bench/timing.sh"
runs=${RUNS:-20}

need_tools hyperfine pamsumm /usr/bin/time
need_programs app/zelk bench/make_bench_images
zelk=$build/app/zelk

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bench_images" "$work"
# zelk reads prof.db from its working folder.
cp "$build/app/prof.db" "$work/prof.db"
cd "$work"

# Peak resident set of one zelk run, in bytes.
peak_bytes() {
  /usr/bin/time -f '%M' -o rss.txt "$zelk" "$1" > /dev/null 2>&1 || true
  echo $(( $(tail -n 1 rss.txt) * 1024 ))
}

failed=0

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
v=$(verdict "$ratio" 3)
[ "$v" = ok ] || failed=1
awk -v z="$z" -v t="$t" -v r="$ratio" -v v="$v" \
  'BEGIN { printf "%-16s %10.2f %10.2f %7s %6s\n", "digit.pbm", z * 1000, t * 1000, r, v }'
exit $failed
