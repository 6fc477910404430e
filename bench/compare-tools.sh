#!/usr/bin/env bash
# Times the database tools as whole processes:
#   1. zelk-mkdb building the shipped database (tools/make-prof-db.sh's sources)
#   2. zelk-eval measuring that database on 10,000 labelled images
#   3. zelk-eval --recognize on 500 files beside 500 zelk processes on them,
#      with the ratio
# Usage: bench/compare-tools.sh  (ZELK_BUILD=... for another build folder,
#                                 RUNS=... for the number of timed runs)
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
. "$top/bench/timing.sh"
root=$top
data=${ZELK_DATA:-$build/data}
runs=${RUNS:-3}
need_tools hyperfine
need_programs app/zelk app/zelk-mkdb app/zelk-eval app/zelk-render-digits
[ -f "$data/mnist-x2.5/manifest.csv" ] || ZELK_BUILD=$build "$root/tools/make-data.sh" "$data"
data=$(cd "$data" && pwd)
app=$(cd "$build/app" && pwd)
sets="printed mnist-x0.5 mnist-x0.75 mnist-x1 mnist-x1.35 mnist-x1.7 mnist-x2.1 mnist-x2.5"
sources=""
for s in $sets; do sources="$sources $data/$s"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/data/prof.db" "$work/prof.db"

# 10,000 labelled images: the first lines of the manifests, as one manifest.
{
  echo "path,digit,set"
  for s in $sets; do awk -v dir="$data/$s/" 'NR > 1 && NR <= 1251 { print dir $0 }' "$data/$s/manifest.csv"; done
} > "$work/ten-thousand.csv"
find "$data/printed" -name '*.pbm' | sort | awk 'NR <= 500' > "$work/files.txt"

hyperfine --runs "$runs" --export-markdown "$work/build.md" \
  -n "zelk-mkdb, shipped database" "$app/zelk-mkdb -q -o $work/built.db $sources" \
  -n "zelk-eval, 10000 images" "$app/zelk-eval --db $work/prof.db --split all --no-references $work/ten-thousand.csv"
cmp "$work/built.db" "$root/data/prof.db" && echo "the database built equals data/prof.db"
hyperfine --runs "$runs" --export-markdown "$work/bulk.md" \
  -n "zelk-eval --recognize, 500 files" "$app/zelk-eval --db $work/prof.db --recognize - < $work/files.txt" \
  -n "500 zelk processes" "cd $work && xargs -n 1 $app/zelk < files.txt > /dev/null 2>&1 || true"
cat "$work/build.md" "$work/bulk.md"
