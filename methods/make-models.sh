#!/usr/bin/env bash
# Rebuilds the models of the deficiency and template methods and the weights
# of their combined answer, the same bytes on every run on the same machine
# image: renders the printed training digits from the faces of
# methods/faces-train.txt (the font packages of scripts/install-deps.sh) and
# draws seven-segment and dot-matrix digits (zelk-render-digits displays),
# then trains on the training split of them and of the handwritten digits,
# and learns the combination's weights, with the profile database
# data/prof.db, on answers of the training split that the models answering
# them never learned from (the machines learned four times more, each time
# without a fold of the training split; the handwritten digits answered at
# the seven sizes of methods/check-models.sh).  The validation split stays
# out of all learning.
#
# Usage: methods/make-models.sh [OUT]      (default OUT: data, the shipped models)
# ZELK_BUILD names the build folder (default: build), ZELK_MNIST the
# handwritten digits (default: the repository's archive, unpacked into the
# build folder), ZELK_JOBS the threads of rendering and learning (default:
# every processor; the models are the same bytes whatever the count).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
zelk_deps fonts  # the faces it renders
root=$top
out=${1:-$root/data}
zelk_build_targets train-methods zelk-render-digits
mnist=$(zelk_digits)
faces=$build/data/faces-train displays=$build/data/displays-train printed=$build/data/printed-train
rm -rf "$faces" "$displays" "$printed"
QT_QPA_PLATFORM=offscreen "$build/app/zelk-render-digits" fonts --faces "$root/methods/faces-train.txt" --threads "$jobs" \
  --variants 12 --seed 1 --set printed --out "$faces"
# The seven-segment and dot-matrix digits drawn from their parts, printed
# digits too: one manifest of both.
"$build/app/zelk-render-digits" displays --variants 12 --seed 1 --set printed --out "$displays"
mkdir -p "$printed"
{
  echo "path,digit,set"
  tail -n +2 "$faces/manifest.csv" | sed 's|^|../faces-train/|'
  tail -n +2 "$displays/manifest.csv" | sed 's|^|../displays-train/|'
} > "$printed/manifest.csv"
folds=$build/data/fold-sets
zelk_scaled_digits "$folds"
fold_sets=()
for f in $zelk_digit_factors; do fold_sets+=(--fold-set "$folds/mnist-x$f"); done
# The models are made in a folder of their own beside the old ones, then
# renamed over them: a program that has the old model open keeps reading it.
mkdir -p "$out"
fresh=$(mktemp -d "$out/.models.XXXXXX")
trap 'rm -rf "$fresh"' EXIT
"$build/tools/train-methods" --handwritten "$mnist" --printed "$printed" --printed-every 4 \
  --db "$root/data/prof.db" "${fold_sets[@]}" --threads "$jobs" --out "$fresh"
for model in deficiency.dat templates.dat combination.txt; do
  chmod 644 "$fresh/$model"
  mv -f "$fresh/$model" "$out/$model"
done
echo "renamed into place: $out/deficiency.dat, $out/templates.dat, $out/combination.txt"
