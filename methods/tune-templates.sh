#!/usr/bin/env bash
# Measures the settings of the templates' second look on the training data,
# never on the validation images: the template machines that the trainer
# learns without one fold of the training images (train-methods folds) look
# at that fold's images, the handwritten ones also at the sizes of
# tools/make-data.sh, and the errors of each setting are printed
# (train-methods --tune-rerank); the chosen one is kRerank in
# tools/src/train.cpp, made by train-methods --second-look.
#
# Usage: methods/tune-templates.sh
# ZELK_BUILD names the build folder (default: build), ZELK_MNIST the
# handwritten digits (default: the repository's archive), ZELK_JOBS the
# threads (default 4).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
zelk_deps fonts  # the faces it renders
root=$top
zelk_build_targets train-methods zelk-render-digits
mnist=$(zelk_digits)
printed=$build/data/faces-train
export QT_QPA_PLATFORM=offscreen
if [ ! -f "$printed/manifest.csv" ]; then
  "$build/app/zelk-render-digits" fonts --faces "$root/methods/faces-train.txt" \
    --variants 12 --seed 1 --set printed --out "$printed" > /dev/null
fi
folds=$build/data/fold-sets
zelk_scaled_digits "$folds"
fold_sets=()
for f in $zelk_digit_factors; do fold_sets+=(--fold-set "$folds/mnist-x$f"); done
"$build/tools/train-methods" --handwritten "$mnist" --printed "$printed" --printed-every 4 \
  "${fold_sets[@]}" --threads "${ZELK_JOBS:-4}" --tune-rerank
