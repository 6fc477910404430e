#!/usr/bin/env bash
# Rebuilds the models of the deficiency and template methods and the weights
# of their combined answer, the same bytes on every run on the same machine
# image: renders the printed training digits from the faces of
# methods/faces-train.txt (the font packages of scripts/install-deps.sh),
# then trains on the training split of them and of the handwritten digits,
# and learns the combination's weights on the validation split with the
# profile database data/prof.db.
#
# Usage: methods/make-models.sh [OUT]      (default OUT: data, the shipped models)
# ZELK_BUILD names the build folder (default: build), ZELK_MNIST the
# handwritten digits (default: the repository's archive, unpacked into the
# build folder).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
root=$top
out=${1:-$root/data}
zelk_build_targets train-methods zelk-render-digits
mnist=$(zelk_digits)
printed=$build/data/faces-train
rm -rf "$printed"
QT_QPA_PLATFORM=offscreen "$build/app/zelk-render-digits" fonts --faces "$root/methods/faces-train.txt" \
  --variants 12 --seed 1 --set printed --out "$printed"
# The models are made in a folder of their own beside the old ones, then
# renamed over them: a program that has the old model open keeps reading it.
mkdir -p "$out"
fresh=$(mktemp -d "$out/.models.XXXXXX")
trap 'rm -rf "$fresh"' EXIT
"$build/tools/train-methods" --handwritten "$mnist" --printed "$printed" --printed-every 4 \
  --db "$root/data/prof.db" --out "$fresh"
for model in deficiency.dat templates.dat combination.txt; do
  chmod 644 "$fresh/$model"
  mv -f "$fresh/$model" "$out/$model"
done
echo "renamed into place: $out/deficiency.dat, $out/templates.dat, $out/combination.txt"
