#!/usr/bin/env bash
# Times zelk-read and the method programs on scans as whole processes and
# prints the figures against the targets:
#   (a) one single-digit PNG, the whole process: at most 3 ms
#   (b) a method program on a PNG digit against the same run on the bit map
#       of the same digit: at most 1 ms more
#   (c) a list of 10,000 files on 4 threads: at least 5,000 digits a second
#       (single-digit scans, and scans of numbers of 2 to 10 digits)
#   (d) peak memory over 1,000, 10,000 and 50,000 files: flat (50,000 files
#       at most 10 % above 10,000)
#   (e) the methods' decision on cropped glyphs in one process, one core
#       (bench/methods_bench): the templates at least 2,000 digits a second
#
# Usage: bench/read.sh    (ZELK_BUILD=... for another build folder, RUNS=...
#                          for the number of timed runs)
# Exits 1 when a target is missed.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
. "$top/bench/timing.sh"
runs=${RUNS:-200}

need_tools hyperfine pnmtopng /usr/bin/time
need_programs app/zelk-read app/zirazuvedovu app/zorivoriruziz scan/zelk-make-scans bench/methods_bench
read=$build/app/zelk-read
mnist=$(zelk_digits)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Grey scans of the handwritten validation digits and numbers, as the
# accuracy figures use them.
"$build/scan/zelk-make-scans" make --out scans --seed 3 --numbers 1000 --singles 1000 "handwritten:$mnist"
digit_png=$(awk -F'\t' '$4 == 1 && $6 == "grey" && $1 ~ /\.png$/ { print $1; exit }' scans/manifest.tsv)
cp "$top/samples/seven.pbm" seven.pbm
pnmtopng seven.pbm > seven.png 2>/dev/null

failed=0
check() { [ "$1" = ok ] || failed=1; }

echo "(a) one single-digit PNG, whole process"
read -r t < <(means "$read $digit_png")
ms=$(awk -v t="$t" 'BEGIN { printf "%.2f", t * 1000 }')
v=$(verdict "$ms" 3); check "$v"
printf '  zelk-read %s: %s ms (<= 3: %s)\n' "$(basename "$digit_png")" "$ms" "$v"

echo "(b) method programs, PNG against bit map of the same digit"
for p in zirazuvedovu zorivoriruziz; do
  read -r -d '' a b < <(means "$build/app/$p seven.png" "$build/app/$p seven.pbm"; printf '\0') || true
  d=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (a - b) * 1000 }')
  v=$(verdict "$d" 1); check "$v"
  printf '  %-14s png %.2f ms, pbm %.2f ms, difference %s ms (<= 1: %s)\n' "$p" \
    "$(awk -v a="$a" 'BEGIN { print a * 1000 }')" "$(awk -v b="$b" 'BEGIN { print b * 1000 }')" "$d" "$v"
done

# A list of n paths, cycling through the scans of one kind.
list() { awk -F'\t' -v kind="$1" -v n="$2" 'NR > 1 && $6 == "grey" && (kind == "single" ? $4 == 1 : $4 > 1) { p[c++] = $1 }
  END { for (i = 0; i < n; ++i) print p[i % c] }' scans/manifest.tsv; }

echo "(c) 10,000 files on 4 threads"
for kind in single numbers; do
  list "$kind" 10000 > "$kind.txt"
  "$read" --threads 4 - < "$kind.txt" > /dev/null || true   # warm the page cache
  start=$(date +%s.%N)
  "$read" --threads 4 - < "$kind.txt" > out.tsv || true
  end=$(date +%s.%N)
  digits=$(awk -F'\t' '{ n += length($2) } END { print n }' out.tsv)
  rate=$(awk -v d="$digits" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", d / (e - s) }')
  v=$(awk -v r="$rate" 'BEGIN { print (r >= 5000 ? "ok" : "MISSED") }'); check "$v"
  printf '  %-8s %d digits in %.2f s: %s digits a second (>= 5000: %s)\n' "$kind" "$digits" \
    "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" "$rate" "$v"
done

echo "(d) peak memory"
peaks=()
for n in 1000 10000 50000; do
  list numbers "$n" > many.txt
  /usr/bin/time -f '%M' -o rss.txt "$read" --threads 4 - < many.txt > /dev/null || true
  peaks+=("$(tail -n 1 rss.txt)")
  printf '  %6d files: %s KiB\n' "$n" "${peaks[-1]}"
done
# The first thousand files still fill the allocator's pools and the window
# of results held back; from there on the peak must stay where it is.
growth=$(awk -v a="${peaks[1]}" -v b="${peaks[2]}" 'BEGIN { printf "%.2f", b / a }')
v=$(verdict "$growth" 1.1); check "$v"
printf '  50,000 against 10,000 files: x%s (<= 1.1: %s)\n' "$growth" "$v"

echo "(e) decisions on cropped glyphs, one core"
"$build/bench/methods_bench" --benchmark_filter='BM_Templates|BM_Deficiencies' --benchmark_format=csv \
  2> /dev/null > methods.csv
while IFS=, read -r name _ _ cpu unit _ _ _ _ _ rate; do
  name=${name//\"/}
  [ "$name" = BM_Templates ] || [ "$name" = BM_Deficiencies ] || continue
  line=$(printf '  %-16s %s %s a digit, %.0f digits a second' "${name#BM_}" "$(awk -v t="$cpu" 'BEGIN { printf "%.1f", t }')" "$unit" "$rate")
  if [ "$name" = BM_Templates ]; then
    v=$(awk -v r="$rate" 'BEGIN { print (r >= 2000 ? "ok" : "MISSED") }'); check "$v"
    line+=" (>= 2000: $v)"
  fi
  echo "$line"
done < methods.csv
exit $failed
