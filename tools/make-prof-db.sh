#!/usr/bin/env bash
# Builds the shipped profile database data/prof.db, the same bytes on every
# run: the training digits of tools/make-data.sh (printed digits of 30 to 150
# pixels, handwritten digits scaled to 30 to 150 pixels), then zelk-mkdb's
# greedy selection of 1000 entries over them.
#
# Usage: tools/make-prof-db.sh [OUT]          (default OUT: data/prof.db)
# ZELK_BUILD names the build folder (default: build); the programs are built
# when missing, the training digits made when build/data lacks them
# (ZELK_DATA names another folder for them).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
root=$top
out=${1:-$root/data/prof.db}
data=${ZELK_DATA:-$build/data}
if [ ! -x "$build/app/zelk-mkdb" ] || [ ! -x "$build/app/zelk-render-digits" ]; then
  zelk_build_targets zelk-mkdb zelk-render-digits
fi
sets="printed mnist-x0.5 mnist-x0.75 mnist-x1 mnist-x1.35 mnist-x1.7 mnist-x2.1 mnist-x2.5"
for s in $sets; do
  if [ ! -f "$data/$s/manifest.csv" ]; then
    ZELK_BUILD=$build "$root/tools/make-data.sh" "$data"
    break
  fi
done
sources=()
for s in $sets; do sources+=("$data/$s"); done
"$build/app/zelk-mkdb" --entries 1000 --out "$out" "${sources[@]}"
