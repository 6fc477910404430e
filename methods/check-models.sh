#!/usr/bin/env bash
# Measures the models of the deficiency and template methods and their
# combined answer on digits no model was trained on: the handwritten
# validation digits at the seven sizes of tools/make-data.sh (each size
# alone, and all pooled by glyph height) and six damaged renderings of each
# digit of the faces of methods/faces-heldout.txt.
#
# Usage: methods/check-models.sh [MODELS]   (default MODELS: data, the shipped models)
# ZELK_BUILD names the build folder (default: build), ZELK_MNIST the
# handwritten digits (default: the repository's archive).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
zelk_deps fonts  # the faces it renders
root=$top
models=${1:-$root/data}
zelk_build_targets train-methods zelk-render-digits
mnist=$(zelk_digits)
sets=$build/data/check-models
rm -rf "$sets"
mkdir -p "$sets"
export QT_QPA_PLATFORM=offscreen
"$build/app/zelk-render-digits" fonts --faces "$root/methods/faces-heldout.txt" --variants 6 --seed 1 \
  --set heldout --out "$sets/heldout" > /dev/null
checks=()
echo "path,digit,set" > "$sets/pooled.csv"
zelk_scaled_digits "$sets"
for f in $zelk_digit_factors; do
  tail -n +2 "$sets/mnist-x$f/manifest.csv" | sed "s|^|$sets/mnist-x$f/|" >> "$sets/pooled.csv"
  checks+=(--check "$sets/mnist-x$f")
done
"$build/tools/train-methods" --handwritten "$mnist" --db "$root/data/prof.db" --models "$models" \
  "${checks[@]}" --check "$sets/pooled.csv" --check-all "$sets/heldout"
